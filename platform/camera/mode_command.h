// The 12-byte mode command: what the camera streams (size, rate, raw or compressed, packet length).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/camera/camera_tables.h"

namespace platform::camera {

struct CameraMode {
    int sizeIndex = 0;  // 0 640x480, 2 320x240, 4 160x120
    int width = 0;
    int height = 0;
    bool compressed = false;
    int rateCode = 0;  // 5..0 for 5, 10, 15, 20, 25, 30 frames per second
    int framesPerSecond = 0;
    uint8_t modeByteC = 0;
    uint8_t compressionType = 0;
    uint8_t tableIndex = 0;
    uint16_t bandBits = 0;
    uint16_t bandWord = 0;
    uint8_t modeByteA = 0;
    uint8_t modeByteB = 0;
    uint16_t packetWord = 0;  // bytes per packet while a frame is sent
    uint8_t lastByte = 0;

    uint32_t frameBytes() const { return FrameBytes(width, height, compressed, bandBits); }
    uint32_t payloadBytes() const { return frameBytes() - 12; }
    bool operator==(const CameraMode&) const = default;
};

// Null for a command the camera refuses (unknown size or rate code, compressed without band size).
std::optional<CameraMode> ParseModeCommand(std::span<const uint8_t> bytes);

// The command for a camera size index (0, 2, 4), camera rate index and mode-table row.
std::array<uint8_t, 12> BuildModeCommand(int cameraSizeIndex, int cameraRateIndex, const CameraModeRow& row);

}  // namespace platform::camera
