// The control interface's creation rules under a stand-in proxy, and the Windows version codes.
#include "camext/control_interface.h"

#include <gtest/gtest.h>

#include "platform/com/ptr.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/win32/sysinfo.h"

namespace kvtest {
namespace {

using namespace platform::com;

// An outer object that may answer IKsObject, with a chosen handle.
class Outer final : public platform::ksproxy::IKsObject {
  public:
    // Acts as the aggregating owner: it answers IKsObject itself and forwards the control
    // interface to the inner object. While inner is null, as during creation, that request is
    // refused.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == platform::ksproxy::IID_IKsObject && answersKs) {
            *object = static_cast<IKsObject*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == camext::IID_IOControlInterface && inner) return inner->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, since the tests keep this object on the stack and read refs
    // afterwards.
    ULONG Release() override { return --refs; }
    HANDLE KsGetObjectHandle() override { return handle; }
    bool answersKs = true;
    HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
    IUnknown* inner = nullptr;
    // Starts at 1 for the test's own hold, so a return to 1 means that every reference taken was
    // given back.
    ULONG refs = 1;
};

// Creates the object as an aggregate and hands out its non-delegating unknown with one reference,
// which the caller must release. On failure the object is deleted here and *inner is left as it
// was.
HRESULT Create(Outer* outer, IUnknown** inner) {
    HRESULT hr = S_OK;
    CUnknown* o = camext::CIOControlInterface::CreateInstance(outer, &hr);
    if (FAILED(hr)) {
        delete o;
        return hr;
    }
    *inner = o->NonDelegatingUnknown();
    (*inner)->AddRef();
    return hr;
}

TEST(ControlInterface, CreationRules) {
    HRESULT hr = S_OK;
    CUnknown* alone = camext::CIOControlInterface::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, VFW_E_NEED_OWNER);
    delete alone;
    Outer noKs;
    noKs.answersKs = false;
    IUnknown* inner = nullptr;
    EXPECT_EQ(Create(&noKs, &inner), E_NOINTERFACE);
    Outer nullHandle;
    nullHandle.handle = nullptr;
    EXPECT_EQ(Create(&nullHandle, &inner), E_UNEXPECTED);
    EXPECT_EQ(nullHandle.refs, 1u) << "the IKsObject reference is released at once";
}

TEST(ControlInterface, InterfaceReferencesTheOwner) {
    Outer outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(Create(&outer, &inner), S_OK);
    // The aggregated object keeps no reference on its owner after creation; an owner that holds
    // the inner object would otherwise form a cycle with it.
    EXPECT_EQ(outer.refs, 1u);
    // Must be set before the interface is queried through c, because that query goes to the owner,
    // which forwards it back to inner.
    outer.inner = inner;
    Ptr<camext::IOControlInterface> c;
    ASSERT_EQ(inner->QueryInterface(camext::IID_IOControlInterface, c.putVoid()), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    Ptr<camext::IOControlInterface> again;
    ASSERT_EQ(c->QueryInterface(camext::IID_IOControlInterface, again.putVoid()), S_OK);
    // Interface references count on the owner: 1 at the start, 2 with c, 3 with again.
    EXPECT_EQ(outer.refs, 3u);
    again.reset();
    c.reset();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->QueryInterface(camext::IID_IOControlInterface, nullptr), E_POINTER);
    // The inner unknown has its own count, so the owner's refs do not show it. This drops the one
    // reference taken in Create, after both interface pointers are gone.
    EXPECT_EQ(inner->Release(), 0u);
}

TEST(ControlInterface, EffectsRecordSizes) {
    // Sizes are in bytes, and 0 marks an item with no record. The nonzero ones are multiples of 4,
    // which FakeFilter relies on when it keeps records as LONGs.
    struct {
        ULONG item, size;
    } cases[] = {{0x00, 80}, {0x01, 20}, {0x10, 36}, {0x11, 20}, {0x20, 12}, {0x21, 20},
                 {0x40, 24}, {0x41, 20}, {0x42, 8},  {0x80, 32}, {0x81, 24}, {0x82, 8},
                 {0x43, 0},  {0x44, 0},  {0x83, 0},  {0x84, 0}};
    for (const auto& c : cases) EXPECT_EQ(camext::EffectsRecordSize(c.item), c.size) << c.item;
}

TEST(ControlInterface, WindowsVersionCodes) {
    using platform::win32::VersionAnswer;
    // The product type matters for 6.0: type 3 gives 11 and type 1 gives 10. A build may carry the
    // version in its high word, as in the row whose low word 2222 gives 4. Build 1999 matches no
    // row of its platform and gives 12.
    struct {
        DWORD platform, major, minor, build;
        BYTE product;
        LONG code;
    } cases[] = {
        {2, 5, 2, 3790, 1, 9},
        {2, 6, 1, 7601, 1, 11},
        {2, 6, 0, 6000, 3, 11},
        {2, 6, 0, 6000, 1, 10},
        {2, 5, 1, 2600, 1, 8},
        {2, 5, 0, 2195, 1, 7},
        {2, 4, 0, 1381, 1, 6},
        {2, 3, 51, 0, 1, 1},
        {2, 5, 3, 0, 1, 11},
        {2, 10, 0, 19045, 1, 12},
        {1, 4, 10, (4u << 24) | (10u << 16) | 2222, 0, 4},
        {1, 4, 10, 1998, 0, 3},
        {1, 4, 0, 950, 0, 2},
        {1, 4, 90, 3000, 0, 5},
        {1, 4, 10, 1999, 0, 12},
        {1, 5, 0, 0, 0, 12},
        {3, 5, 1, 0, 0, 12},
    };
    for (const auto& c : cases) {
        VersionAnswer a;
        a.platformId = c.platform;
        a.major = c.major;
        a.minor = c.minor;
        a.build = c.build;
        a.productType = c.product;
        platform::win32::setVersionAnswer(a);
        // The code is stored by this call and only read by WindowsVersionCode, so the answer must
        // be set first.
        camext::ComputeWindowsVersionCode();
        EXPECT_EQ(camext::WindowsVersionCode(), c.code) << c.platform << " " << c.major << "." << c.minor;
    }
    // A failing call keeps the code.
    VersionAnswer failing;
    failing.fails = true;
    platform::win32::setVersionAnswer(failing);
    camext::ComputeWindowsVersionCode();
    // The last table row left 12, so that is the code kept.
    EXPECT_EQ(camext::WindowsVersionCode(), 12);
    platform::win32::setVersionAnswer(VersionAnswer{});
}

}  // namespace
}  // namespace kvtest
