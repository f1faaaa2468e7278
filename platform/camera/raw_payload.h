// The raw payload: bands of 4 lines, each line w/4 groups of Y0 Y1 Y2 Y3 and two chroma samples;
// lines 0 and 2 of a band carry U (Cb), lines 1 and 3 carry V (Cr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/camera/picture.h"

namespace platform::camera {

constexpr size_t RawPayloadBytes(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

// Width a multiple of 4 and height a multiple of 4; false (nothing written) otherwise or when
// `out` is shorter than RawPayloadBytes.
[[nodiscard]] bool PackRawPayload(const Picture& picture, std::span<uint8_t> out);
// The inverse, for checking what the camera sent.
[[nodiscard]] bool UnpackRawPayload(std::span<const uint8_t> payload, int width, int height, Picture& out);

}  // namespace platform::camera
