// The server module: registration of the class and the mapper entry, creation through the registry,
// and unregistration in reverse.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "camext/gainmeter/level_meter.h"
#include "platform/base/guid.h"
#include "platform/base/utf16.h"
#include "platform/com/ptr.h"
#include "platform/com/registration.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

namespace gainmeter::test {
namespace {

using namespace platform::win32;
using HRESULTFn = HRESULT (*)();

// Loads the built module as a client would and follows one class through its whole registered
// life. The helpers read HKEY_CLASSES_ROOT and answer a missing key with a marker value instead of
// asserting, so a gap shows up as a failed comparison at the call. The test registers, reads the
// keys back, creates a meter by class id, unregisters, and checks that creation then fails. The
// library handle stays open until the end because the two registration functions are called
// through pointers into it.
std::u16string text(const GUID& g) {
    return platform::base::toUtf16(platform::base::formatGuid(g));
}

bool keyExists(const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A null name reads the key's default value. Values of a type other than REG_SZ count as missing,
// so a wrong type fails the comparison as well.
std::u16string stringValue(const std::u16string& path, const char16_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<no key>";
    char16_t buf[512] = {};
    // Leaves one character unoffered: at most 1022 of the 1024 zeroed bytes can be filled, so the
    // buffer stays terminated even if the stored string is not.
    DWORD size = sizeof buf - sizeof(char16_t);
    DWORD type = 0;
    LSTATUS s = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return s == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buf) : u"<no value>";
}

DWORD dwordValue(const std::u16string& path, const char16_t* name) {
    HKEY k = nullptr;
    // All bits set is the answer for a missing key, and no value expected below equals it.
    DWORD v = 0xFFFFFFFF, size = sizeof v;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
    RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return v;
}

TEST(GainmeterModule, RegistersCreatesAndUnregisters) {
    Sandbox sandbox;
    ASSERT_EQ(platform::com::CoInitialize(nullptr), S_OK);
    void* module = dlopen(KV_GAINMETER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto doRegister = reinterpret_cast<HRESULTFn>(dlsym(module, "DllRegisterServer"));
    auto doUnregister = reinterpret_cast<HRESULTFn>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(doRegister && doUnregister);
    ASSERT_EQ(doRegister(), S_OK);

    std::u16string cls = u"CLSID\\" + text(CLSID_LevelMeterFilter);
    EXPECT_EQ(stringValue(cls, nullptr), u"Gain_meter");
    std::u16string path;
    ASSERT_TRUE(platform::com::FindInprocServer(CLSID_LevelMeterFilter, &path));
    // A leading slash means an absolute path, so loading the server does not depend on the current
    // directory.
    EXPECT_EQ(path[0], u'/');
    EXPECT_NE(path.find(u"Gainmeter.so"), std::u16string::npos);
    EXPECT_EQ(stringValue(cls + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(stringValue(u"Filter\\" + text(CLSID_LevelMeterFilter), nullptr), u"Gain_meter");
    EXPECT_EQ(dwordValue(cls, u"Merit"), 0x00200000u);
    struct PinCase {
        const char16_t* name;
        DWORD direction;
        const char16_t* peer;
    };
    // The directions follow PIN_DIRECTION, 0 for input and 1 for output, and each pin names the
    // other one as its peer.
    for (const PinCase& p : {PinCase{u"Input", 0, u"Output"}, PinCase{u"Output", 1, u"Input"}}) {
        std::u16string pin = cls + u"\\Pins\\" + p.name;
        EXPECT_EQ(dwordValue(pin, u"Direction"), p.direction);
        EXPECT_EQ(dwordValue(pin, u"IsRendered"), 0u);
        EXPECT_EQ(dwordValue(pin, u"AllowedZero"), 0u);
        EXPECT_EQ(dwordValue(pin, u"AllowedMany"), 0u);
        EXPECT_EQ(stringValue(pin, u"ConnectsToPin"), p.peer);
        EXPECT_EQ(stringValue(pin, u"ConnectsToFilter"), text(GUID{}));
        EXPECT_TRUE(
            keyExists(pin + u"\\Types\\" + text(platform::dshow::MEDIATYPE_Audio) + u"\\" + text(GUID{})));
    }

    // Created through the registry, by class id.
    platform::com::Ptr<ILevelMeter> meter;
    // Works only if the registered path leads back to a loadable module, so this tests the entries
    // above in use and not just their text.
    ASSERT_EQ(
        platform::com::CoCreateInstance(CLSID_LevelMeterFilter, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                        IID_ILevelMeter, meter.putVoid()),
        S_OK);
    LONG level = -1;
    EXPECT_EQ(meter->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(meter->SetMute(TRUE), S_OK);
    // The object's code lives in the module, so its last reference has to go before libraries are
    // freed and the handle is closed.
    meter.reset();

    ASSERT_EQ(doUnregister(), S_OK);
    EXPECT_FALSE(keyExists(u"Filter\\" + text(CLSID_LevelMeterFilter)));
    EXPECT_FALSE(keyExists(cls));
    platform::com::CoFreeUnusedLibraries();
    platform::com::CoUninitialize();
    meter.reset();
    // The runtime is started afresh so that the failure below speaks for the registry: without
    // this call the runtime itself would be uninitialised, and REGDB_E_CLASSNOTREG would prove
    // nothing.
    ASSERT_EQ(platform::com::CoInitialize(nullptr), S_OK);
    EXPECT_EQ(
        platform::com::CoCreateInstance(CLSID_LevelMeterFilter, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                        IID_ILevelMeter, meter.putVoid()),
        platform::com::REGDB_E_CLASSNOTREG);
    platform::com::CoUninitialize();
    dlclose(module);
}

}  // namespace
}  // namespace gainmeter::test
