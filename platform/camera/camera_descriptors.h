// The camera's USB descriptors: one configuration, interface 0 with alternates 0..9, each with an
// interrupt IN endpoint and the isochronous video IN endpoint (packet size 0 at alternate 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::camera {

inline constexpr uint8_t kStatusEndpoint = 0x81;
inline constexpr uint8_t kVideoEndpoint = 0x82;

// The one-byte reports of the status endpoint.
inline constexpr uint8_t kStatusStillButtonPressed = 0x01;

// True for the report of a press of the camera's still button.
inline bool IsStillButtonReport(uint8_t endpointAddress, const uint8_t* data, size_t size) {
    return endpointAddress == kStatusEndpoint && size == 1 && data[0] == kStatusStillButtonPressed;
}

struct DescriptorIds {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t release;
};

std::vector<uint8_t> BuildDeviceDescriptor(const DescriptorIds& ids);
std::vector<uint8_t> BuildConfigurationDescriptor();

}  // namespace platform::camera
