// The simulated camera's microphone for kvpages: its enumeration key, mixer device and capture device.
#include "tools/pages/microphone.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "platform/audio/mmsystem.h"
#include "platform/com/runtime.h"
#include "platform/dshow/audio_capture.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace tools::pages {

namespace {

// Makes the simulated machine look as if a USB microphone were plugged in: a registry key, mixer
// devices and an audio capture device, then a level meter module registered as a COM server. The
// source is tried out first, so an unusable one fails before anything is installed. Failures
// return false with a message in error.
constexpr char kKey[] = "System\\CurrentControlSet\\Enum\\USB\\VID_FFF0&PID_0001&MI_01\\0000";
constexpr char kDescription[] = "USB Audio Device";

// RTLD_NOW makes unresolved symbols fail at load, not during the call. A module without the export
// and one whose registration fails give the same message.
bool RegisterModule(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = "cannot load " + path + ": " + dlerror();
        return false;
    }
    auto reg = reinterpret_cast<platform::com::DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    const bool ok = reg && SUCCEEDED(reg());
    dlclose(handle);
    if (!ok) *error = path + " did not register";
    return ok;
}

}  // namespace

bool InstallMicrophone(const std::string& source, const std::string& pagesModule, std::string* error) {
    using namespace platform::win32;
    namespace ds = platform::dshow;
    // Created only to prove that the source opens, and released at once.
    ds::IBaseFilter* probe = nullptr;
    if (FAILED(ds::CreateAudioCaptureFilter(source, &probe))) {
        *error = "no microphone source " + source;
        return false;
    }
    probe->Release();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        *error = "cannot write the USB enumeration key";
        return false;
    }
    // The size includes the terminating zero that REG_SZ data carries: 16 characters give 17
    // bytes.
    RegSetValueExA(key, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDescription),
                   static_cast<DWORD>(sizeof kDescription));
    RegCloseKey(key);
    const platform::audio::MixerDeviceSetup mixers[] = {{u"USB Audio Device"}, {u"Sound Mixer"}};
    platform::audio::setMixerDevices(mixers, std::size(mixers));
    ds::addCategoryDevice(ds::CLSID_AudioInputDeviceCategory,
                          {u"Orvane USB Microphone", ds::CLSID_AudioCaptureSource, source});
    // The meter is found beside the page server: /a/pages.so gives /a/Gainmeter.so.
    const std::string meter = (std::filesystem::path(pagesModule).parent_path() / "Gainmeter.so").string();
    return RegisterModule(meter, error);
}

}  // namespace tools::pages
