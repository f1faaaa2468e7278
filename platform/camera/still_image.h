// Still PNG or JPEG pictures, converted to planar 4:2:0 with BT.601 studio-range matrices.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/camera/picture.h"

namespace platform::camera {

enum class ImageStatus { Ok, IoError, UnknownFormat, Corrupt, TooLarge };

inline constexpr int kMaxStillDimension = 8192;

// Reads a PNG or a JPEG file (told apart by its signature).
[[nodiscard]] ImageStatus LoadStillImage(const std::string& path, Picture& out);
[[nodiscard]] ImageStatus DecodeStillImage(std::span<const uint8_t> bytes, Picture& out);

// Packed RGB (3 bytes a pixel) to planar 4:2:0; chroma is the mean of each 2x2 block.
void RgbToPicture(std::span<const uint8_t> rgb, int width, int height, Picture& out);

}  // namespace platform::camera
