// The camera's USB descriptors: one configuration, interface 0 with alternates 0..9, each with an
// interrupt IN endpoint and the isochronous video IN endpoint (packet size 0 at alternate 0).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::camera {

inline constexpr uint8_t kStatusEndpoint = 0x81;
inline constexpr uint8_t kVideoEndpoint = 0x82;

struct DescriptorIds {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t release;
};

std::vector<uint8_t> BuildDeviceDescriptor(const DescriptorIds& ids);
std::vector<uint8_t> BuildConfigurationDescriptor();

}  // namespace platform::camera
