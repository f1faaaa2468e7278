// Snapshot-button registration in the camera's device keys.
#include "app/shell/camera/snapshot_registration.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace hubvane {

using namespace platform::win32;

namespace {

// Writes the main window's handle and message number into a camera's device key, where the driver
// side can find them. For each model key the first readable numbered value supplies a registry
// path, which is shortened to its System part and opened under the local machine root. Any step
// that fails ends the attempt for that model silently, and the other model is still tried.
constexpr int kDeviceValues = 99;
constexpr DWORD kValueBytes = 520;
constexpr char16_t kSystemPart[] = u"System\\";
constexpr const char16_t* kModelKeys[] = {u"SOFTWARE\\Orvane\\PCVIEW\\TLX600",
                                          u"SOFTWARE\\Orvane\\PCVIEW\\TLX700"};
constexpr const char16_t* kModelSettings[] = {u"Model1", u"Model2"};

std::u16string valueName(int n) {
    char name[16];
    // Pads the number to two digits: 7 gives "ii0007".
    std::snprintf(name, sizeof(name), "ii00%02d", n);
    return std::u16string(name, name + std::char_traits<char>::length(name));
}

void setDword(HKEY key, const char16_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

}  // namespace

void RegisterSnapshotWindow(const char16_t* modelKey) {
    if (!modelKey || !modelKey[0]) return;
    HKEY model = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modelKey, 0, KEY_READ, &model) != ERROR_SUCCESS) return;
    std::u16string path;
    for (int n = 0; n < kDeviceValues; ++n) {
        // The query may fill 520 bytes, or 260 characters. The zeroed extra element ends the text
        // even when the stored value has no terminator.
        char16_t buffer[kValueBytes / sizeof(char16_t) + 1] = {};
        DWORD size = kValueBytes, type = 0;
        if (RegQueryValueExW(model, valueName(n).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                             &size) == ERROR_SUCCESS) {
            path = buffer;
            break;
        }
    }
    RegCloseKey(model);
    // Whatever precedes "System\" is dropped, so "\Registry\Machine\System\X" is opened as
    // "System\X". The search is case-sensitive.
    size_t at = path.find(kSystemPart);
    if (at == std::u16string::npos) return;
    HKEY device = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str() + at, 0, KEY_ALL_ACCESS, &device) != ERROR_SUCCESS)
        return;
    setDword(device, u"SnapshotNotifyMsg", WM_SNAPSHOT_NOTIFY);
    // The value is a DWORD, and window handles carry only 32 significant bits, so the narrowing
    // loses nothing on 64-bit Windows.
    setDword(device, u"SnapshotNotifyWnd",
             static_cast<DWORD>(reinterpret_cast<uintptr_t>(AppContext::GetMainHwnd())));
    RegCloseKey(device);
}

void RegisterSnapshotWindowForModels() {
    for (int i = 0; i < 2; ++i) {
        char16_t key[260] = {};
        // The built-in key is the default when the setting is missing.
        CAppSettings::ReadSetString(u"Snapshot", kModelSettings[i], kModelKeys[i], key, 260);
        RegisterSnapshotWindow(key);
    }
}

}  // namespace hubvane
