// The proxy's plug-ins, property pages and the camera's still button, and the video devices of the system
// device enumerator.
#include <gtest/gtest.h>

#include <string>

#include "camera_fixture.h"
#include "platform/base/utf16.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/ptr.h"
#include "platform/com/registration.h"
#include "platform/com/runtime.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/media_registry.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/ksproxy/video_devices.h"
#include "platform/win32/sync.h"
#include "plugin/test_plugin.h"

namespace kvtest {
namespace {

using namespace platform::com;
using namespace platform::ksproxy;

// A manual-reset event's state, without changing it.
bool isSet(HANDLE event) {
    // A zero timeout polls without blocking. The wait would consume an auto-reset event, so the
    // tests create theirs as manual-reset.
    return platform::win32::WaitForSingleObject(event, 0) == platform::win32::WAIT_OBJECT_0;
}

// Only the ids matter: no page is ever created here, so no class has to be registered for them.
constexpr CLSID kPageA{0x5E048391, 0x5B2B, 0x4155, {0x9E, 0x60, 0x86, 0xE6, 0x1E, 0x69, 0xA0, 0xDD}};
constexpr CLSID kPageB{0x759B0FA9, 0x1425, 0x4A78, {0x9B, 0x2A, 0x4A, 0xBA, 0xF7, 0x44, 0xD5, 0x13}};
constexpr CLSID kPageC{0x9BC53EA6, 0x6F94, 0x4284, {0xA2, 0xF1, 0x0A, 0x54, 0x7B, 0xB9, 0x38, 0xF1}};
constexpr GUID kUnansweredSet{0x0F0F0F0F, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class ProxyPlugins : public CameraFixture {
  protected:
    // Both registrations are needed: the first tells COM which module serves the class, the second
    // puts the set among those the proxy looks at. A failing ASSERT leaves only this helper, not
    // the test that called it.
    void installPlugin() {
        ASSERT_EQ(RegisterInprocServer(PROPSETID_CAMCTRL, u"Test camera ids",
                                       platform::base::toUtf16(KV_KSPROXY_TEST_PLUGIN)),
                  S_OK);
        ASSERT_EQ(registerInterfaceHandler(PROPSETID_CAMCTRL), S_OK);
    }
    // Release returns the count left after it, which is the count from before the AddRef.
    ULONG refs(IUnknown* p) {
        p->AddRef();
        return p->Release();
    }
};

TEST_F(ProxyPlugins, PluginOfAnAnsweredSetIsAggregated) {
    installPlugin();
    // A plug-in registered for a set the filter does not answer is not created, and a set whose
    // plug-in is not installed is skipped.
    ASSERT_EQ(RegisterInprocServer(kUnansweredSet, u"never", platform::base::toUtf16(KV_KSPROXY_TEST_PLUGIN)),
              S_OK);
    ASSERT_EQ(registerInterfaceHandler(kUnansweredSet), S_OK);
    // The driver answers this set, but no server is registered under its GUID. Creating that
    // plug-in fails, and the proxy must still come up.
    ASSERT_EQ(registerInterfaceHandler(PROPSETID_VIDCAP_VIDEOCONTROL), S_OK);

    IUnknown* filter = nullptr;
    ASSERT_EQ(CreateKsProxy(path_, IID_IUnknown, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(refs(filter), 1u);  // the plug-in kept no reference on the proxy
    ITestCameraIds* ids = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ITestCameraIds, reinterpret_cast<void**>(&ids)), S_OK);
    EXPECT_EQ(refs(filter), 2u);  // the plug-in's interface holds the proxy
    LONG vendor = 0, product = 0;
    ASSERT_EQ(ids->GetIds(&vendor, &product), S_OK);
    // The ids are the ones the fixture set in the camera's options, so the request went all the
    // way to the simulated device.
    EXPECT_EQ(vendor, 0xFFF0);
    EXPECT_EQ(product, 0x0001);
    // From the plug-in's interface the proxy's own interfaces are reached.
    Ptr<IAMVideoProcAmp> amp;
    ASSERT_EQ(ids->QueryInterface(IID_IAMVideoProcAmp, amp.putVoid()), S_OK);
    amp.reset();
    // The filter pointer goes first on purpose: the plug-in's interface alone then keeps the proxy
    // alive, and releasing it brings the shared count from 1 to 0.
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_EQ(ids->Release(), 0u);
    CoFreeUnusedLibraries();
}

TEST_F(ProxyPlugins, WithoutPluginsTheInterfaceIsMissing) {
    Ptr<IUnknown> filter;
    ASSERT_EQ(CreateKsProxy(path_, IID_IUnknown, filter.putVoid()), S_OK);
    // Non-null at the start, so the check below shows that a failed query clears the output.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter->QueryInterface(IID_ITestCameraIds, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

// The answered sets register pages A, B and then B, C. The list comes back as A, B, C, with B
// once, at its first place.
TEST_F(ProxyPlugins, PagesOfTheAnsweredSets) {
    ASSERT_EQ(registerPropertyPage(PROPSETID_CAMCTRL, kPageA), S_OK);
    ASSERT_EQ(registerPropertyPage(PROPSETID_CAMCTRL, kPageB), S_OK);
    ASSERT_EQ(registerPropertyPage(PROPSETID_VIDCAP_VIDEOPROCAMP, kPageB), S_OK);
    ASSERT_EQ(registerPropertyPage(PROPSETID_VIDCAP_VIDEOPROCAMP, kPageC), S_OK);
    ASSERT_EQ(registerPropertyPage(kUnansweredSet, kPageC), S_OK);
    Ptr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(CreateKsProxy(path_, IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 3u);
    EXPECT_EQ(list.pElems[0], kPageA);
    EXPECT_EQ(list.pElems[1], kPageB);
    EXPECT_EQ(list.pElems[2], kPageC);
    // The array belongs to the caller, who frees it with the COM task allocator.
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    // The same proxy is asked again, so GetPages has to consult the registrations on each call.
    // The unanswered set still has its page registered, yet the list ends up empty with a null
    // array.
    ASSERT_EQ(unregisterPropertySet(PROPSETID_CAMCTRL), S_OK);
    ASSERT_EQ(unregisterPropertySet(PROPSETID_VIDCAP_VIDEOPROCAMP), S_OK);
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    EXPECT_EQ(list.cElems, 0u);
    EXPECT_EQ(list.pElems, nullptr);
}

TEST_F(ProxyPlugins, CameraButtonRaisesTheArmedEvent) {
    Ptr<IKsControl> control;
    ASSERT_EQ(CreateKsProxy(path_, IID_IKsControl, control.putVoid()), S_OK);
    namespace win32 = platform::win32;
    // Manual-reset and initially clear: a press stays visible until the test resets it, however
    // often it is polled.
    HANDLE handle = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE event = handle;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = handle;
    // As an application arms it: ids from 16 up to the first that succeeds.
    KSEVENT request{};
    request.Set = KSEVENTSETID_StillButton;
    request.Flags = KSEVENT_TYPE_ENABLE;
    ULONG returned = 0;
    HRESULT hr = E_FAIL;
    // The loop leaves request.Id at the id that succeeded, which is expected to be the very first
    // one.
    for (request.Id = 16; request.Id <= 23; ++request.Id) {
        hr = control->KsEvent(&request, sizeof request, &data, sizeof data, &returned);
        if (SUCCEEDED(hr)) break;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(request.Id, 16u);

    EXPECT_FALSE(isSet(event));
    // The press travels as an interrupt report over the simulated bus to the fixture's listener,
    // which raises the button on the device. The check after it does not wait, so the event has to
    // be set before this call returns.
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_TRUE(isSet(event));
    // Without the reset, the next check could not tell a new press from this one.
    win32::ResetEvent(event);

    // A second proxy on the video category's path of the same camera hears the same press; a proxy
    // that armed nothing is not disturbed by it.
    std::string video;
    // This path names another category but the same device and filter, so both proxies stand for
    // one camera.
    ASSERT_EQ(platform::ks::KsFindFilter(KSCATEGORY_VIDEO, u"Kovrid Camera", &video), STATUS_SUCCESS);
    Ptr<IKsControl> second;
    ASSERT_EQ(CreateKsProxy(video, IID_IKsControl, second.putVoid()), S_OK);
    HANDLE otherHandle = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE other = otherHandle;
    // A separate copy, because the address of the event data is what identifies an arming.
    KSEVENTDATA otherData = data;
    otherData.EventHandle.Event = otherHandle;
    // Armed under 20 while the first proxy used 16: a press does not distinguish between the ids,
    // so both events are set.
    request.Id = 20;
    ASSERT_EQ(second->KsEvent(&request, sizeof request, &otherData, sizeof otherData, &returned), S_OK);
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_TRUE(isSet(event));
    EXPECT_TRUE(isSet(other));
    win32::ResetEvent(event);
    win32::ResetEvent(other);
    // Dropping the last reference destroys the second proxy and disarms only its own event; the
    // first proxy's stays armed and is set by the next press.
    second.reset();
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_FALSE(isSet(other));  // released with its proxy
    win32::ResetEvent(event);

    // Outside the button's ids, other notifications, short data, basic support.
    request.Id = 24;
    // 24 is one past the last button id, and the request fails with ERROR_NOT_FOUND.
    EXPECT_EQ(control->KsEvent(&request, sizeof request, &data, sizeof data, &returned),
              HRESULT_FROM_WIN32(1168));
    request.Id = 16;
    KSEVENTDATA signal = data;
    // Only notification through an event handle is taken; another type fails with
    // ERROR_INVALID_PARAMETER.
    signal.NotificationType = 2;
    EXPECT_EQ(control->KsEvent(&request, sizeof request, &signal, sizeof signal, &returned),
              HRESULT_FROM_WIN32(87));
    // Eight bytes cannot hold the event data, hence ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(control->KsEvent(&request, sizeof request, &data, 8, &returned), HRESULT_FROM_WIN32(122));
    KSEVENT support = request;
    support.Flags = KSEVENT_TYPE_BASICSUPPORT;
    // A support query arms nothing and so needs no event data.
    EXPECT_EQ(control->KsEvent(&support, sizeof support, nullptr, 0, &returned), S_OK);
    // The driver's own still-image set is declared, so enabling it goes to the driver, which never
    // raises it: the button leaves it alone.
    HANDLE stiHandle = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KSEVENT sti{};
    sti.Set = KSEVENTSETID_VIDCAPTOSTI;
    sti.Id = 0;
    sti.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA stiData = data;
    stiData.EventHandle.Event = stiHandle;
    EXPECT_EQ(control->KsEvent(&sti, sizeof sti, &stiData, sizeof stiData, &returned), S_OK);
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_FALSE(isSet(stiHandle));
    // A null request means disable, and the address of the event data selects what to disable. It
    // must therefore be the same object that was passed when enabling, kept in place until then.
    EXPECT_EQ(control->KsEvent(nullptr, 0, &stiData, sizeof stiData, &returned), S_OK);
    win32::ResetEvent(event);

    // Disabled: the button sets nothing; disabling twice fails.
    EXPECT_EQ(control->KsEvent(nullptr, 0, &data, sizeof data, &returned), S_OK);
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_FALSE(isSet(event));
    // The first disable removed the arming, so nothing matches any more. Only failure is checked,
    // not the exact code.
    EXPECT_TRUE(FAILED(control->KsEvent(nullptr, 0, &data, sizeof data, &returned)));

    // Disabling everything reaches the button's events and the driver's.
    ASSERT_EQ(control->KsEvent(&request, sizeof request, &data, sizeof data, &returned), S_OK);
    ASSERT_EQ(control->KsEvent(&sti, sizeof sti, &stiData, sizeof stiData, &returned), S_OK);
    // Null event data as well means everything this proxy enabled.
    EXPECT_EQ(control->KsEvent(nullptr, 0, nullptr, 0, &returned), S_OK);
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_FALSE(isSet(event));
    // The driver's event cannot be seen through a button press, so the failing disable is the
    // proof that it is gone too.
    EXPECT_TRUE(FAILED(control->KsEvent(nullptr, 0, &stiData, sizeof stiData, &returned)));

    // Releasing the proxy disarms what it armed.
    ASSERT_EQ(control->KsEvent(&request, sizeof request, &data, sizeof data, &returned), S_OK);
    // This is the last reference, so the proxy is destroyed with its event still armed. The press
    // that follows must find nothing of it.
    control.reset();
    ASSERT_TRUE(camera_->pressStillButton());
    EXPECT_FALSE(isSet(event));
    win32::CloseHandle(stiHandle);
    win32::CloseHandle(otherHandle);
    win32::CloseHandle(handle);
}

TEST_F(ProxyPlugins, EnumeratorListsTheCameraWithItsIds) {
    InstallVideoCaptureCategory();
    Ptr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.putVoid()),
              S_OK);
    Ptr<IEnumMoniker> list;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_OK);
    Ptr<IMoniker> moniker;
    ULONG fetched = 0;
    ASSERT_EQ(list->Next(1, moniker.put(), &fetched), S_OK);
    IMoniker* second = nullptr;
    // S_FALSE with nothing fetched shows that the camera is listed exactly once.
    EXPECT_EQ(list->Next(1, &second, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    Ptr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid()), S_OK);
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(bag->Read(u"FriendlyName", &name, nullptr), S_OK);
    // Compared through a copy; VariantClear then frees the string held by the variant.
    EXPECT_EQ(std::u16string(name.bstrVal), u"Kovrid Camera");
    VariantClear(&name);
    VARIANT path;
    VariantInit(&path);
    ASSERT_EQ(bag->Read(u"DevicePath", &path, nullptr), S_OK);
    // Converted to a string of its own, because the path is needed again for the display name
    // after the variant is cleared.
    const std::string devicePath = platform::base::toUtf8(path.bstrVal);
    // rfind at position 0 tests for a prefix. The hexadecimal ids are those of the fixture's
    // camera, and the device number after "dev" is left open.
    EXPECT_EQ(devicePath.rfind("\\\\?\\usb#vid_fff0&pid_0001#dev", 0), 0u) << devicePath;
    EXPECT_NE(devicePath.find("#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"), std::string::npos)
        << devicePath;
    VariantClear(&path);
    bag.reset();

    LPOLESTR display = nullptr;
    ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &display), S_OK);
    // The display name is the device path behind a fixed prefix.
    EXPECT_EQ(platform::base::toUtf8(display), "@device:pnp:" + devicePath);
    CoTaskMemFree(display);

    Ptr<IAMVideoProcAmp> amp;
    // Binding yields a working proxy on the camera: 32 is the contrast default that the driver
    // reports.
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IAMVideoProcAmp, amp.putVoid()), S_OK);
    LONG value = 0, flags = 0;
    EXPECT_EQ(amp->Get(VideoProcAmp_Contrast, &value, &flags), S_OK);
    EXPECT_EQ(value, 32);
}

TEST_F(ProxyPlugins, NoCameraNoDevices) {
    // The device goes away while the driver stays loaded, which leaves the category empty.
    EXPECT_EQ(pnp_.removeDevice(device_), STATUS_SUCCESS);
    Ptr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.putVoid()),
              S_OK);
    IEnumMoniker* list = reinterpret_cast<IEnumMoniker*>(1);
    // S_FALSE is a success code, so callers must compare with S_OK before using the list, which is
    // null here.
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &list, 0), S_FALSE);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
}  // namespace kvtest
