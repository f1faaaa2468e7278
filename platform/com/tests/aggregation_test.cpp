// The object base and class factory of this module: aggregation reference counts, factory rules,
// module counts.
#include <gtest/gtest.h>

#include <new>

#include "platform/com/ptr.h"
#include "platform/com/server.h"

using namespace platform::com;

namespace {

// Builds an aggregate of two objects through this module's own factory table and checks whose
// reference count moves, then walks through the refusals of the class factory and the unload
// answer. Outer asks ServerGetClassObject for the Inner class and has the factory create it with
// Outer as the owner, keeping the inner's non-delegating unknown. From then on, references taken
// on either part's interface land on Outer. The tests share gInnerDeleted, which counts Inner
// destructor runs, and the module-wide object count, so every object a test creates has to be gone
// when it ends.
constexpr IID IID_IInnerPart{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_IOuterPart{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr CLSID CLSID_Inner{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 10}};
constexpr CLSID CLSID_Failing{0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 11}};

// The protected, non-virtual destructor makes deleting through the interface pointer a compile
// error, so a holder can end the object's life only through Release.
struct IInnerPart : IUnknown {
    virtual int InnerValue() = 0;

  protected:
    ~IInnerPart() = default;
};
struct IOuterPart : IUnknown {
    virtual int OuterValue() = 0;

  protected:
    ~IOuterPart() = default;
};

// Runs on across tests in the same process, so a test sets it to 0 just before the deletions it
// wants to count.
int gInnerDeleted = 0;

class Inner final : public CUnknown, public IInnerPart {
  public:
    // Leaves the count at 0 and takes no reference on outer. A counted reference back to the owner
    // would form a cycle that keeps both objects alive.
    explicit Inner(IUnknown* outer) : CUnknown("Inner", outer) {}
    ~Inner() override { ++gInnerDeleted; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // GetInterface adds the reference through the part, whose AddRef goes to the owner. In an
        // aggregate the outer's count rises here and this object's own count does not.
        if (iid == IID_IInnerPart) return GetInterface(static_cast<IInnerPart*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int InnerValue() override { return 1; }
    static CUnknown* Create(IUnknown* outer, HRESULT*) { return new (std::nothrow) class Inner(outer); }
};

class Outer final : public CUnknown, public IOuterPart {
  public:
    Outer() : CUnknown("Outer", nullptr) {}
    ~Outer() override {
        // inner_ is the inner's non-delegating unknown, so this drops the inner's own count to 0
        // and deletes it. It is null when Build failed or never ran.
        if (inner_) inner_->Release();
    }
    // Made the platform's way: an artificial reference while the inner object is built.
    HRESULT Build() {
        // Keeps the count above 0 if the inner object queries and releases its owner during
        // construction. The caller must already hold a reference: starting from 0, the matching
        // release below would delete this object.
        NonDelegatingAddRef();
        HRESULT hr =
            ServerGetClassObject(CLSID_Inner, IID_IClassFactory, reinterpret_cast<void**>(&factory_));
        // With an outer the factory accepts only IID_IUnknown, and it answers with the
        // non-delegating unknown holding one reference.
        if (SUCCEEDED(hr))
            hr = factory_->CreateInstance(GetOwner(), IID_IUnknown, reinterpret_cast<void**>(&inner_));
        // A live factory counts as a module object, so it has to go before the test compares the
        // object count.
        SafeRelease(factory_);
        NonDelegatingRelease();
        return hr;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IOuterPart) return GetInterface(static_cast<IOuterPart*>(this), object);
        // Must ask the non-delegating unknown. A delegating pointer would send the query back to
        // this method without end.
        if (iid == IID_IInnerPart && inner_) return inner_->QueryInterface(iid, object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int OuterValue() override { return 2; }
    IUnknown* inner_ = nullptr;

  private:
    IClassFactory* factory_ = nullptr;
};

// Returns a live object together with a failure code, which takes the factory through its delete
// branch rather than its null branch.
CUnknown* CreateFailing(IUnknown* outer, HRESULT* result) {
    *result = E_UNEXPECTED;
    return new (std::nothrow) class Inner(outer);
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Inner", &CLSID_Inner, Inner::Create, nullptr, nullptr},
    {u"Failing", &CLSID_Failing, CreateFailing, nullptr, nullptr},
};
// Must match the number of entries in g_Templates, because the lookup and registration loops read
// exactly this many.
int g_cTemplates = 2;

TEST(Aggregation, InnerReferencesCountOnTheOuterObject) {
    LONG before = ModuleObjectCount();
    gInnerDeleted = 0;
    auto* outer = new Outer;
    IOuterPart* part = nullptr;
    // A new Outer has count 0; this query supplies the first reference, which Build relies on.
    ASSERT_EQ(outer->NonDelegatingQueryInterface(IID_IOuterPart, reinterpret_cast<void**>(&part)), S_OK);
    ASSERT_EQ(outer->Build(), S_OK);
    ASSERT_NE(outer->inner_, nullptr);
    EXPECT_EQ(outer->RefCount(), 1);
    // The outer and the inner make two; the factory used in Build is already gone.
    EXPECT_EQ(ModuleObjectCount(), before + 2);

    // The inner object's interface, asked through the outer: the outer's count rises, not the inner's.
    IInnerPart* inner = nullptr;
    ASSERT_EQ(part->QueryInterface(IID_IInnerPart, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(inner->InnerValue(), 1);
    EXPECT_EQ(outer->RefCount(), 2);
    // The inner object keeps the one reference of the outer object's non-delegating hold.
    Ptr<IUnknown> innerIdentity;
    // This reference lands on the inner's own count, 1 to 2 and back to 1 at the reset, so the
    // outer's count is unaffected.
    ASSERT_EQ(outer->inner_->QueryInterface(IID_IUnknown, innerIdentity.putVoid()), S_OK);
    EXPECT_EQ(innerIdentity.get(), outer->inner_);
    innerIdentity.reset();

    // IUnknown from the inner part is the outer object's identity.
    IUnknown* identity = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, outer->NonDelegatingUnknown());
    EXPECT_EQ(outer->RefCount(), 3);
    // And the outer's interfaces are reached from the inner part.
    IOuterPart* again = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IOuterPart, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, part);
    EXPECT_EQ(outer->RefCount(), 4);

    EXPECT_EQ(again->Release(), 3u);
    EXPECT_EQ(identity->Release(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    EXPECT_EQ(gInnerDeleted, 0);
    // The outer's last reference: its destructor releases inner_, so both objects go in this one
    // call.
    EXPECT_EQ(part->Release(), 0u);
    EXPECT_EQ(gInnerDeleted, 1);
    EXPECT_EQ(ModuleObjectCount(), before);
}

TEST(Aggregation, NonDelegatingQueryAnswers) {
    auto* o = new class Inner(nullptr);
    IUnknown* unk = o->NonDelegatingUnknown();
    unk->AddRef();
    EXPECT_EQ(o->GetOwner(), unk);  // without an outer the object owns itself
    // A non-null start value shows that the failing query itself writes the null.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(unk->QueryInterface(IID_IOuterPart, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(unk->QueryInterface(IID_IInnerPart, nullptr), E_POINTER);
    Ptr<IInnerPart> part;
    ASSERT_EQ(unk->QueryInterface(IID_IInnerPart, part.putVoid()), S_OK);
    EXPECT_EQ(o->RefCount(), 2);
    part.reset();
    EXPECT_EQ(unk->Release(), 0u);
}

TEST(ClassFactory, Rules) {
    LONG before = ModuleObjectCount();
    // CLSID_Failing still yields a factory, since its creation function runs only in
    // CreateInstance. IID_IOuterPart serves as a class id that no table entry has.
    struct Case {
        CLSID clsid;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {CLSID_Inner, IID_IClassFactory, S_OK},
        {CLSID_Inner, IID_IUnknown, S_OK},
        {CLSID_Inner, IID_IInnerPart, E_NOINTERFACE},
        {CLSID_Failing, IID_IClassFactory, S_OK},
        {IID_IOuterPart, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        void* f = nullptr;
        EXPECT_EQ(ServerGetClassObject(c.clsid, c.iid, &f), c.expected);
        EXPECT_EQ(f != nullptr, SUCCEEDED(c.expected));
        if (f) static_cast<IUnknown*>(f)->Release();
    }
    EXPECT_EQ(ServerGetClassObject(CLSID_Inner, IID_IClassFactory, nullptr), E_POINTER);

    Ptr<IClassFactory> factory;
    ASSERT_EQ(ServerGetClassObject(CLSID_Inner, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);  // the factory is an object of the module
    // Aggregated creation only through IID_IUnknown.
    auto* owner = new class Inner(nullptr);
    // Raises the count from 0 to 1 so that the release below reaches 0 and deletes the owner.
    owner->NonDelegatingAddRef();
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(owner->NonDelegatingUnknown(), IID_IInnerPart, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    owner->NonDelegatingRelease();
    // Stand-alone creation hands out the asked interface with one reference.
    IInnerPart* part = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInnerPart, reinterpret_cast<void**>(&part)), S_OK);
    // Inside CreateInstance the count went to 1, to 2 with the query and back to 1, so this
    // release is the last.
    EXPECT_EQ(part->Release(), 0u);

    // A failure left by the creation function deletes the object and is returned.
    Ptr<IClassFactory> failing;
    ASSERT_EQ(ServerGetClassObject(CLSID_Failing, IID_IClassFactory, failing.putVoid()), S_OK);
    gInnerDeleted = 0;
    EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, &object), E_UNEXPECTED);
    EXPECT_EQ(gInnerDeleted, 1);
    failing.reset();

    // Locks keep the module loaded.
    factory->LockServer(TRUE);
    // The lock is counted for the module, not the factory object, so it outlasts this factory and
    // a new one can undo it.
    factory.reset();
    EXPECT_EQ(ModuleObjectCount(), before);
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    ASSERT_EQ(ServerGetClassObject(CLSID_Inner, IID_IClassFactory, factory.putVoid()), S_OK);
    factory->LockServer(FALSE);
    factory.reset();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
}
