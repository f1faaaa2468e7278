// The server module against the driver with the simulated camera: registration through regsvr32, the
// control interface aggregated by the proxy, and the pages changing the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camext/io_control.h"
#include "camext/tests/run_regsvr32.h"
#include "platform/base/utf16.h"
#include "platform/com/ptr.h"
#include "platform/com/registration.h"
#include "platform/ksproxy/media_registry.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/ksproxy/tests/camera_fixture.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/property_frame.h"
#include "platform/user/user.h"

namespace kvtest {
namespace {

using namespace platform::com;
using camext::IOControlInterface;

const CLSID* const kClasses[] = {&camext::CLSID_IOControlInterface, &camext::CLSID_GeneralPage,
                                 &camext::CLSID_PicturePage, &camext::CLSID_AudioPage};
// A class id the module does not serve.
constexpr CLSID kForeignClass{0x9BC53EA7, 0x6F94, 0x4284, {0xA2, 0xF1, 0x0A, 0x54, 0x7B, 0xB9, 0x38, 0xF1}};

class OplixOnDriver : public CameraFixture {
  protected:
    // The registration is the installation: classes, the proxy's plug-in and the pages.
    void install() { ASSERT_EQ(RunRegsvr32({"/s", KV_OPLIX_MODULE}), 0); }
    IOControlInterface* control() {
        IOControlInterface* c = nullptr;
        EXPECT_EQ(CreateKsProxy(path_, camext::IID_IOControlInterface, reinterpret_cast<void**>(&c)), S_OK);
        return c;
    }
    HRESULT CreateKsProxy(const std::string& path, REFIID iid, void** object) {
        return platform::ksproxy::CreateKsProxy(path, iid, object);
    }
};

TEST_F(OplixOnDriver, RegistrationWritesTheClassesAndUnregistrationRemovesThem) {
    ASSERT_EQ(RunRegsvr32({"/s", KV_OPLIX_MODULE}), 0);
    ASSERT_EQ(RunRegsvr32({"/s", KV_OPLIX_MODULE}), 0);
    for (const CLSID* c : kClasses) {
        std::u16string server;
        ASSERT_TRUE(FindInprocServer(*c, &server));
        EXPECT_EQ(platform::base::toUtf8(server), KV_OPLIX_MODULE);
    }
    // A class the module does not have gets no factory; a factory is asked for as IClassFactory only.
    IClassFactory* factory = nullptr;
    EXPECT_EQ(CoGetClassObject(kForeignClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              REGDB_E_CLASSNOTREG);
    // Created alone, the control interface has no owner.
    IUnknown* alone = nullptr;
    EXPECT_EQ(CoCreateInstance(camext::CLSID_IOControlInterface, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&alone)),
              VFW_E_NEED_OWNER);
    // The proxy's entries for the effects set: the control interface as its plug-in, and the pages.
    const std::vector<GUID> sets = platform::ksproxy::interfaceHandlerSets();
    EXPECT_EQ(std::count(sets.begin(), sets.end(), PROPSETID_CAMEFFECTS), 1);
    std::vector<CLSID> pages = platform::ksproxy::propertyPagesOf(PROPSETID_CAMEFFECTS);
    ASSERT_EQ(pages.size(), 3u);
    for (const CLSID* page :
         {&camext::CLSID_GeneralPage, &camext::CLSID_PicturePage, &camext::CLSID_AudioPage})
        EXPECT_EQ(std::count(pages.begin(), pages.end(), *page), 1);
    // Another set's entries are left alone by the unregistration.
    ASSERT_EQ(
        platform::ksproxy::registerPropertyPage(PROPSETID_VIDCAP_VIDEOPROCAMP, camext::CLSID_PicturePage),
        S_OK);
    ASSERT_EQ(RunRegsvr32({"/u", "/s", KV_OPLIX_MODULE}), 0);
    for (const CLSID* c : kClasses) EXPECT_FALSE(FindInprocServer(*c, nullptr));
    const std::vector<GUID> left = platform::ksproxy::interfaceHandlerSets();
    EXPECT_EQ(std::count(left.begin(), left.end(), PROPSETID_CAMEFFECTS), 0);
    EXPECT_TRUE(platform::ksproxy::propertyPagesOf(PROPSETID_CAMEFFECTS).empty());
    EXPECT_EQ(platform::ksproxy::propertyPagesOf(PROPSETID_VIDCAP_VIDEOPROCAMP).size(), 1u);
}

TEST_F(OplixOnDriver, ControlInterfaceCarriesTheRequests) {
    install();
    auto c = Ptr<IOControlInterface>::adopt(control());
    ASSERT_NE(c.get(), nullptr);
    // Camera control: a set, then the get reads it back.
    LONG value = 255;
    EXPECT_EQ(c->AccessCameraProperty(camext::kPropSet, 15, &value, 0), S_OK);
    value = -7;
    EXPECT_EQ(c->AccessCameraProperty(camext::kPropGet, 15, &value, 0), S_OK);
    EXPECT_EQ(value, 255);
    // A refused request returns the driver's error and leaves the value as sent.
    value = 77;
    HRESULT hr = c->AccessCameraProperty(camext::kPropSet, 17, &value, 0);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(static_cast<ULONG>(hr) & 0xFFFF0000u, 0x80070000u);
    EXPECT_EQ(value, 77);
    // Effects: exactly the item's record travels; bytes behind it stay as they were.
    BYTE record[64];
    std::memset(record, 0xAB, sizeof record);
    ASSERT_EQ(c->AccessCameraProperty(camext::kPropGet, 0x11, record, 1), S_OK);
    for (size_t i = 20; i < sizeof record; ++i) ASSERT_EQ(record[i], 0xAB) << i;
    float factor;
    std::memcpy(&factor, record + 4, 4);
    EXPECT_GE(factor, 1.0f);
    LONG capabilities[5] = {};
    EXPECT_EQ(c->AccessCameraProperty(camext::kPropGet, 0x01, capabilities, 1), S_OK);
    // An item whose record this interface cannot carry copies nothing back.
    std::memset(record, 0xCD, sizeof record);
    c->AccessCameraProperty(camext::kPropGet, 0x43, record, 1);
    for (BYTE b : record) ASSERT_EQ(b, 0xCD);
    // Range queries answer into a 72-byte buffer.
    LONG minimum = 12345, maximum = 12345;
    hr = c->GetCameraPropertyRange(9, &minimum, &maximum);
    if (SUCCEEDED(hr)) {
        EXPECT_LE(minimum, maximum);
    }
    EXPECT_EQ(c->GetCameraPropertyRange(9, nullptr, nullptr), hr);
}

TEST_F(OplixOnDriver, SliderOnThePageChangesTheCamera) {
    using namespace platform::user;
    install();
    IUnknown* filter = nullptr;
    ASSERT_EQ(CreateKsProxy(path_, IID_IUnknown, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID pages[] = {camext::CLSID_GeneralPage, camext::CLSID_PicturePage};
    HWND frame = CreatePropertyFrameWindow(nullptr, 0, 0, u"Kovrid Camera", 1, &filter, 2, pages, 0);
    ASSERT_NE(frame, nullptr);
    pumpUntilIdle();
    SendMessageW(GetDlgItem(frame, kFrameTabId), TCM_SETCURSEL, 1, 0);
    NMHDR hdr{GetDlgItem(frame, kFrameTabId), static_cast<UINT_PTR>(kFrameTabId), TCN_SELCHANGE};
    SendMessageW(frame, WM_NOTIFY, kFrameTabId, reinterpret_cast<LPARAM>(&hdr));
    pumpUntilIdle();
    HWND page = GetWindow(GetDlgItem(frame, kFramePageAreaId), GW_CHILD);
    HWND gain = GetDlgItem(page, 1023);
    // Manual exposure first, so that the gain slider is live.
    click(GetDlgItem(page, 1037));
    pumpUntilIdle();
    ASSERT_TRUE(IsWindowEnabled(gain));
    SendMessageW(gain, TBM_SETPOS, TRUE, 40);
    SendMessageW(page, WM_HSCROLL, TB_THUMBPOSITION, reinterpret_cast<LPARAM>(gain));
    Ptr<IOControlInterface> c;
    ASSERT_EQ(filter->QueryInterface(camext::IID_IOControlInterface, c.putVoid()), S_OK);
    LONG value = -1;
    ASSERT_EQ(c->AccessCameraProperty(camext::kPropGet, 9, &value, 0), S_OK);
    EXPECT_EQ(value, 40);
    // The refresh shows what the camera holds.
    value = 12;
    ASSERT_EQ(c->AccessCameraProperty(camext::kPropSet, 9, &value, 0), S_OK);
    advanceTime(250);
    EXPECT_EQ(SendMessageW(gain, TBM_GETPOS, 0, 0), 12);
    c.reset();
    DestroyWindow(frame);
    pumpUntilIdle();
    EXPECT_EQ(filter->Release(), 0u);
}

}  // namespace
}  // namespace kvtest
