// The plain object base: reference counts, deletion, and QueryInterface over a table of interfaces.
#include "platform/com/object.h"

#include <gtest/gtest.h>

using namespace platform::com;

namespace {

// Exercises RefCounted and QueryInterfaceTable with a small object that carries two interfaces.
// Pair passes its interface table to the base and reports its destruction through a bool owned by
// the test, so deletion can be observed without touching the freed object. The tests follow the
// count from different starting values, compare the pointers a query returns, and call the table
// function directly with no entries.
constexpr IID IID_IFirstPart{0x5E0B7A11, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_ISecondPart{0x5E0B7A11, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr IID IID_INotAnswered{0x5E0B7A11, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 10}};

struct IFirstPart : IUnknown {
    virtual int First() = 0;

  protected:
    ~IFirstPart() = default;
};
struct ISecondPart : IUnknown {
    virtual int Second() = 0;

  protected:
    ~ISecondPart() = default;
};

// Two interfaces, so the second answer is a different address than the object's first.
class Pair final : public RefCounted<IFirstPart, ISecondPart> {
  public:
    // The bool must outlive the object, because the destructor writes through this pointer.
    Pair(LONG initial, bool* deleted) : RefCounted(initial), deleted_(deleted) {}
    ~Pair() override { *deleted_ = true; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object,
                                   {{IID_IFirstPart, static_cast<IFirstPart*>(this)},
                                    {IID_ISecondPart, static_cast<ISecondPart*>(this)}});
    }
    int First() override { return 1; }
    int Second() override { return 2; }

  private:
    bool* deleted_;
};

TEST(RefCountedTest, CountsFromTheInitialValueAndDeletesAtTheLastRelease) {
    for (LONG initial : {0, 1}) {
        SCOPED_TRACE(initial);
        bool deleted = false;
        auto* p = new Pair(initial, &deleted);
        EXPECT_EQ(p->AddRef(), static_cast<ULONG>(initial + 1));
        EXPECT_EQ(p->AddRef(), static_cast<ULONG>(initial + 2));
        // Through the second interface: the same count.
        ISecondPart* second = p;
        EXPECT_EQ(second->Release(), static_cast<ULONG>(initial + 1));
        // Starting from 1, the count went 2, 3, 2, and this loop takes it to 1. Starting from 0 it
        // went 1, 2, 1, and the loop does not run. Either way one reference is left.
        for (LONG left = initial; left > 0; --left) EXPECT_EQ(p->Release(), static_cast<ULONG>(left));
        EXPECT_FALSE(deleted);
        EXPECT_EQ(p->Release(), 0u);
        EXPECT_TRUE(deleted);
    }
}

TEST(RefCountedTest, QueryInterfaceAnswersTheTableWithAReference) {
    bool deleted = false;
    auto* p = new Pair(1, &deleted);
    struct Case {
        const IID& iid;
        void* expected;
    } cases[] = {
        {IID_IUnknown, static_cast<IFirstPart*>(p)},  // the first entry
        {IID_IFirstPart, static_cast<IFirstPart*>(p)},
        {IID_ISecondPart, static_cast<ISecondPart*>(p)},
    };
    // If both interfaces shared an address, the comparisons below could not tell a right answer
    // from a wrong one.
    ASSERT_NE(cases[1].expected, cases[2].expected);
    ULONG refs = 1;
    for (const Case& c : cases) {
        void* object = nullptr;
        ASSERT_EQ(p->QueryInterface(c.iid, &object), S_OK);
        EXPECT_EQ(object, c.expected);
        // refs follows the references held, and the probing AddRef reads one higher: after the
        // first query refs is 2 and the call returns 3. After three queries refs is 4.
        EXPECT_EQ(p->AddRef(), ++refs + 1);
        p->Release();
    }
    EXPECT_EQ(static_cast<ISecondPart*>(p)->Second(), 2);

    // An unanswered id: null and E_NOINTERFACE, no reference.
    void* object = p;
    EXPECT_EQ(p->QueryInterface(IID_INotAnswered, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // No out pointer: E_POINTER, no reference.
    EXPECT_EQ(p->QueryInterface(IID_IFirstPart, nullptr), E_POINTER);
    EXPECT_EQ(p->AddRef(), refs + 1);
    p->Release();

    while (refs-- > 0) p->Release();
    // The loop gave back four references, the initial one and one for each successful query.
    EXPECT_TRUE(deleted);
}

TEST(RefCountedTest, AnEmptyTableAnswersNothing) {
    // Points at itself merely to be non-null, so the null check below proves that the call cleared
    // it.
    void* object = &object;
    EXPECT_EQ(QueryInterfaceTable(IID_IUnknown, &object, {}), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(QueryInterfaceTable(IID_IUnknown, nullptr, {}), E_POINTER);
}

}  // namespace
