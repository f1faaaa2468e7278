// Ptr<T>: the references it takes and gives back, through copies, moves, out parameters and QueryInterface.
#include "platform/com/ptr.h"

#include <gtest/gtest.h>

#include "platform/com/object.h"

using namespace platform::com;

namespace {

constexpr IID IID_ICounted{0x5E0B7A12, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_IOther{0x5E0B7A12, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr IID IID_INotAnswered{0x5E0B7A12, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 10}};

struct ICounted : IUnknown {
    virtual int Value() = 0;

  protected:
    ~ICounted() = default;
};
struct IOther : IUnknown {
    virtual int Other() = 0;

  protected:
    ~IOther() = default;
};

class Counted final : public RefCounted<ICounted, IOther> {
  public:
    explicit Counted(bool* deleted) : RefCounted(1), deleted_(deleted) {}
    ~Counted() override { *deleted_ = true; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(
            iid, object,
            {{IID_ICounted, static_cast<ICounted*>(this)}, {IID_IOther, static_cast<IOther*>(this)}});
    }
    int Value() override { return 7; }
    int Other() override { return 8; }
    // The count after one more reference and its release.
    ULONG count() {
        AddRef();
        return Release();
    }

  private:
    bool* deleted_;
};

// A function returning a new reference through an out parameter, as a COM method does.
HRESULT Make(bool* deleted, void** out) {
    *out = static_cast<ICounted*>(new Counted(deleted));
    return S_OK;
}

TEST(PtrTest, OwnsOneReferenceThroughCopiesMovesAndResets) {
    bool deleted = false;
    Ptr<ICounted> a;
    ASSERT_EQ(Make(&deleted, a.putVoid()), S_OK);
    auto* object = static_cast<Counted*>(a.get());
    EXPECT_EQ(object->count(), 1u);
    {
        Ptr<ICounted> b = a;  // a copy holds a reference of its own
        EXPECT_EQ(object->count(), 2u);
        Ptr<ICounted> c = std::move(b);  // a move hands the same one on
        EXPECT_EQ(object->count(), 2u);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->Value(), 7);
        c = a;  // assigning the object it holds keeps the count
        EXPECT_EQ(object->count(), 2u);
    }
    EXPECT_EQ(object->count(), 1u);
    EXPECT_FALSE(deleted);
    a.reset();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(a == nullptr);
}

TEST(PtrTest, PutReleasesTheOldObjectAndAdoptAndDetachMoveOwnership) {
    bool first = false, second = false;
    Ptr<ICounted> p;
    ASSERT_EQ(Make(&first, p.putVoid()), S_OK);
    ASSERT_EQ(Make(&second, p.putVoid()), S_OK);  // the first object is released before the slot is filled
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    ICounted* raw = p.detach();
    EXPECT_FALSE(p);
    EXPECT_FALSE(second);
    {
        Ptr<ICounted> back = Ptr<ICounted>::adopt(raw);  // no AddRef: the detached reference returns
        EXPECT_EQ(static_cast<Counted*>(raw)->count(), 1u);
    }
    EXPECT_TRUE(second);
}

TEST(PtrTest, AsQueriesAnotherInterfaceWithAReference) {
    bool deleted = false;
    Ptr<ICounted> p;
    ASSERT_EQ(Make(&deleted, p.putVoid()), S_OK);
    Ptr<IOther> other;
    ASSERT_EQ(p.as(IID_IOther, &other), S_OK);
    EXPECT_EQ(other->Other(), 8);
    EXPECT_EQ(static_cast<Counted*>(p.get())->count(), 2u);
    Ptr<IOther> none;
    EXPECT_EQ(p.as(IID_INotAnswered, &none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    Ptr<ICounted> empty;
    EXPECT_EQ(empty.as(IID_IOther, &none), E_POINTER);
    p.reset();
    EXPECT_FALSE(deleted);  // `other` still holds it
    other.reset();
    EXPECT_TRUE(deleted);
}

}  // namespace
