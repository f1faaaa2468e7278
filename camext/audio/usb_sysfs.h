// The USB enumeration key as the kernel's device tree shows it: the instances of one interface of a
// device with the given ids, each with the description the registry would hold for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camext {

inline constexpr char kUsbDevicesFolder[] = "/sys/bus/usb/devices";

struct UsbInterfaceInstance {
    std::string name;         // the interface's folder name ("1-2:1.1")
    std::string description;  // the device's product string (at most 255 bytes), else "USB Audio Device"
};

// Interfaces numbered `interfaceNumber` of the devices with these ids, in name order; none when the
// folder cannot be read.
std::vector<UsbInterfaceInstance> UsbInterfaceInstances(const std::string& devicesFolder, uint16_t vendorId,
                                                        uint16_t productId, int interfaceNumber);

}  // namespace camext
