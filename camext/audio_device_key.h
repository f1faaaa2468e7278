// Where the camera's audio interface is found in the registry: its device key name from the USB ids,
// the USB enumeration root for the system version, and the description of one instance of the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace camext {

// "VID_vvvv&PID_pppp&MI_01" (upper-case hex); "" when the product id is not one of the camera's.
std::string AudioInterfaceKeyName(uint16_t vendorId, uint32_t productId,
                                  const std::vector<uint32_t>& productIds);
// "Enum\USB" for version codes 2 to 5, "System\CurrentControlSet\Enum\USB" otherwise (HKEY_LOCAL_MACHINE).
const char* UsbEnumRoot(LONG windowsVersionCode);
// "DeviceDesc" of the instance-th subkey of root\keyName (at most 255 bytes, always terminated); false
// when the key, the subkey or the value is missing.
bool ReadDeviceDescription(const std::string& root, const std::string& keyName, DWORD instance,
                           std::string* description);

}  // namespace camext
