// Camera mode configuration: the camera's own mode in force, the alternate-setting choice, the
// negotiation with the effects module and the 12-byte mode command.
#pragma once

#include <cstdint>

#include "platform/base/ntstatus.h"

namespace driver::core {

struct CameraState;

// The camera's mode in force; part of CameraState and copied into the transport at each reconfiguration.
struct CameraModeBlock {
    int32_t cameraSizeIndex;  // 0 640x480, 2 320x240, 4 160x120
    uint16_t cameraWidth;
    uint16_t cameraHeight;
    int32_t cameraRateIndex;
    int32_t compressed;  // 0 raw frames, else compressed bands
    float ratio;         // 1.0 for raw modes
    uint16_t bandBits;
    uint16_t packetWord;  // command bytes 9-10
    uint16_t bandWord;    // command bytes 5-6
    uint16_t lastWord;    // low byte is command byte 11
    uint8_t compressionType;
    uint8_t modeByteA;
    uint8_t modeByteB;
    uint8_t tableIndex;
    uint8_t modeByteC;
    int32_t extraOutputs;  // further output frames per camera frame, 0..2
};

}  // namespace driver::core
