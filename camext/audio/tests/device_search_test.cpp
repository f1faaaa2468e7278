// The microphone search over a registry fixture shaped as the USB enumeration key and a fake audio
// capture category: the instance rounds, the friendly-name filter and the five error boxes.
#include "camext/audio/device_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

namespace kvtest {
namespace {

using namespace platform::com;
using namespace platform::win32;

// Runs SearchCameraAudio against a registry and a capture category that the test fills itself.
// PutDescription writes the USB instance keys, and ProvideAudioDevices turns g_devices into
// FakeMonikers whose property bag and filter can each be made to fail. The monikers that bind a
// filter all hand out the one g_filter, so its reference count shows whether a search kept or lost
// a reference. The provider reads its input from globals, which must therefore be set before each
// search.
struct FakeObject final : IUnknown {
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives in the test
};

struct DeviceSetup {
    const char16_t* name;  // none: the bag has no "FriendlyName"
    bool storage = true;   // the property bag binds
    bool object = true;    // the filter binds
};

// Shared by the provider and the tests; SetUp resets the list and the flag, since they outlive a
// single test.
std::vector<DeviceSetup> g_devices;
bool g_categoryFails = false;
FakeObject g_filter;

struct FakeMoniker final : IMoniker {
    DeviceSetup setup;
    std::atomic<ULONG> refs{1};
    explicit FakeMoniker(DeviceSetup s) : setup(s) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IMoniker) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        ULONG r = --refs;
        if (!r) delete this;
        return r;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** object) override {
        if (!setup.object) return E_FAIL;
        // The added reference belongs to the caller, who has to release it.
        g_filter.AddRef();
        *object = &g_filter;
        return S_OK;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** object) override {
        if (!setup.storage) return E_FAIL;
        IPropertyBag* bag = nullptr;
        EXPECT_EQ(CreateMemoryPropertyBag(&bag), S_OK);
        // A null name still gives a bag, only without the property, so binding succeeds and
        // reading the name is what fails.
        if (setup.name) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(setup.name);
            bag->Write(u"FriendlyName", &v);
            VariantClear(&v);
        }
        *object = bag;
        return S_OK;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
};

HRESULT ProvideAudioDevices(std::vector<IMoniker*>* monikers) {
    if (g_categoryFails) return E_FAIL;
    // A new moniker starts with one reference, which passes to whoever receives the list. An empty
    // g_devices is a success with no monikers, unlike g_categoryFails, yet both lead to the same
    // error box in the cases below.
    for (const DeviceSetup& d : g_devices) monikers->push_back(new FakeMoniker(d));
    return S_OK;
}

// Vendor 0A5C and product 0302 match SetUp's vendorId and one entry of its productIds, so only a
// search for 0x0302 can meet these keys.
const char kRoot[] = "System\\CurrentControlSet\\Enum\\USB\\VID_0A5C&PID_0302&MI_01";

void PutDescription(const std::string& instance, const char* description) {
    HKEY k = nullptr;
    const std::string path = std::string(kRoot) + "\\" + instance;
    // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Null creates the instance key without a DeviceDesc value. Otherwise the stored size counts
    // the terminating zero, as REG_SZ data should.
    if (description)
        RegSetValueExA(k, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                       static_cast<DWORD>(std::strlen(description) + 1));
    RegCloseKey(k);
}

class DeviceSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        registerDeviceCategory(platform::dshow::CLSID_AudioInputDeviceCategory, ProvideAudioDevices);
        g_devices.clear();
        g_categoryFails = false;
        settings.vendorId = 0x0A5C;
        // 0x0305 is left out on purpose: the "product not in the table" case searches for it.
        settings.productIds = {0x0301, 0x0302, 0x0303, 0x0304, 0x030A};
        settings.windowsVersionCode = 10;
    }
    void TearDown() override {
        g_devices.clear();
        platform::dshow::InstallMediaClasses();  // the media layer's own category provider again
        CoUninitialize();
    }
    Sandbox sandbox;
    camext::AudioSearchSettings settings;
};

const char kBoxEnumerator[] =
    "Can not search for device, AudioDevice enumerator failed. No audio functions are available";

TEST_F(DeviceSearchTest, RoundsFilterAndErrorBoxes) {
    struct Case {
        const char* what;
        std::vector<const char*> instances;  // DeviceDesc per instance key (null: no value)
        std::vector<DeviceSetup> devices;
        bool categoryFails;
        uint32_t productId;
        const char* description;
        bool found;
        const char* box;
        int rounds;
    };
    // The rounds tell the outcomes apart: a match ends the search in the round that finds it, an
    // error box ends it in round 1, and a search that finds nothing without an error runs 11. In
    // "second instance" inst0 has no description, so round 1 yields nothing and inst1 gives
    // "Second" in round 2. The device name has to contain "Orvane" in that case: "Other mic" is
    // passed over and "orvane lower case" never matches.
    const Case cases[] = {
        {"found at once",
         {"USB Audio"},
         {{u"Other mic"}, {u"Orvane USB Audio"}},
         false,
         0x0302,
         "USB Audio",
         true,
         nullptr,
         1},
        {"second instance",
         {nullptr, "Second"},
         {{u"Orvane mic"}},
         false,
         0x0302,
         "Second",
         true,
         nullptr,
         2},
        {"product not in the table", {"USB Audio"}, {{u"Orvane"}}, false, 0x0305, "", false, nullptr, 11},
        {"no instance key", {}, {{u"Orvane"}}, false, 0x0302, "", false, nullptr, 11},
        {"name lacks the camera's",
         {"USB Audio"},
         {{u"orvane lower case"}},
         false,
         0x0302,
         "USB Audio",
         false,
         nullptr,
         11},
        {"no capture device", {"USB Audio"}, {}, false, 0x0302, "USB Audio", false, kBoxEnumerator, 1},
        {"category fails", {"USB Audio"}, {{u"Orvane"}}, true, 0x0302, "USB Audio", false, kBoxEnumerator, 1},
        {"bag does not bind",
         {"USB Audio"},
         {{u"Orvane", false}},
         false,
         0x0302,
         "USB Audio",
         false,
         "Can not read device property record. No property pages can be displayed",
         1},
        {"no friendly name",
         {"USB Audio"},
         {{nullptr}},
         false,
         0x0302,
         "USB Audio",
         false,
         "Can not read device's name. No property pages can be displayed",
         1},
        {"filter does not bind",
         {"USB Audio"},
         {{u"Orvane", true, false}},
         false,
         0x0302,
         "USB Audio",
         false,
         "Can not get pointer to device. No property pages can be displayed",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty registry. The first leaves inst0 with "USB Audio"; if that
        // stayed, the second case's inst0 would no longer lack a description and would match in
        // round 1 instead of 2.
        Sandbox fresh;
        for (size_t i = 0; i < c.instances.size(); ++i)
            PutDescription("inst" + std::to_string(i), c.instances[i]);
        g_devices = c.devices;
        g_categoryFails = c.categoryFails;
        // Taken before the search so the check at the end of the loop can compare against it.
        const ULONG before = g_filter.refs;
        camext::AudioSearchResult r = camext::SearchCameraAudio(settings, &c.productId);
        // The description is reported even when no filter is found, as in "name lacks the
        // camera's", which still expects "USB Audio".
        EXPECT_EQ(r.description, c.description);
        EXPECT_EQ(r.filter != nullptr, c.found);
        if (c.box)
            EXPECT_STREQ(r.errorBox, c.box);
        else
            EXPECT_EQ(r.errorBox, nullptr);
        EXPECT_EQ(r.rounds, c.rounds);
        if (r.filter) {
            EXPECT_EQ(r.filter, static_cast<IUnknown*>(&g_filter));
            // A found filter comes with a reference the test owns. It goes back before the final
            // comparison, so a count of 1 rises to 2 during the search and must be 1 again; a
            // higher count means a leaked reference.
            r.filter->Release();
        }
        EXPECT_EQ(g_filter.refs, before);
    }
}

TEST_F(DeviceSearchTest, NoProductIdSearchesNothing) {
    // The key and the device would both match for product 0x0302, so the zero rounds come from the
    // null product id alone.
    PutDescription("inst0", "USB Audio");
    g_devices = {{u"Orvane"}};
    camext::AudioSearchResult r = camext::SearchCameraAudio(settings, nullptr);
    EXPECT_EQ(r.rounds, 0);
    EXPECT_EQ(r.description, "");
    EXPECT_EQ(r.filter, nullptr);
}

}  // namespace
}  // namespace kvtest
