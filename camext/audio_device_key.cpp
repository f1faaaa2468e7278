// The camera's audio interface in the registry: its device key name, the enumeration root, descriptions.
#include "camext/audio_device_key.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace camext {

using namespace platform::win32;

// Finds a camera's audio interface under the USB enumeration keys and reads its description. The
// key name is built only for a product id in the given list. For any other id it is empty, which
// ReadDeviceDescription refuses before it touches the registry. The enumeration root depends on a
// numeric version code, and root and key name together form the path whose subkeys are the
// instances.
std::string AudioInterfaceKeyName(uint16_t vendorId, uint32_t productId,
                                  const std::vector<uint32_t>& productIds) {
    if (std::find(productIds.begin(), productIds.end(), productId) == productIds.end()) return {};
    char name[40];
    // The list is searched with the full 32-bit id, but only its low 16 bits are printed: vendor
    // 0x12AB and product 0x34 give "VID_12AB&PID_0034&MI_01".
    std::snprintf(name, sizeof name, "VID_%04X&PID_%04X&MI_01", unsigned(vendorId),
                  unsigned(productId & 0xFFFF));
    return name;
}

const char* UsbEnumRoot(LONG windowsVersionCode) {
    // ComputeWindowsVersionCode gives 2 to 5 only for platform id 1. Code 0, not yet computed, and
    // 12, unrecognised, take the longer path.
    return windowsVersionCode >= 2 && windowsVersionCode <= 5 ? "Enum\\USB"
                                                              : "System\\CurrentControlSet\\Enum\\USB";
}

bool ReadDeviceDescription(const std::string& root, const std::string& keyName, DWORD instance,
                           std::string* description) {
    if (!description || keyName.empty()) return false;
    std::string devicePath = root + "\\" + keyName;
    HKEY device = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, devicePath.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS)
        return false;
    char subkey[129] = {};
    DWORD length = 128;
    // `instance` is a zero-based position in the enumeration; one past the last subkey ends in
    // false.
    LSTATUS s = RegEnumKeyExA(device, instance, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(device);
    if (s != ERROR_SUCCESS) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (devicePath + "\\" + subkey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    // One byte more than the value may fill, so that an unterminated string still ends.
    char text[256] = {};
    // A longer value makes the query fail, so it is reported as missing rather than cut;
    // `*description` then keeps its old text.
    DWORD size = 255;
    DWORD type = 0;
    s = RegQueryValueExA(key, "DeviceDesc", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text[std::min<DWORD>(size, 255)] = '\0';
    *description = text;
    return true;
}

}  // namespace camext
