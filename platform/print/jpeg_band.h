// JPEG data of a picture band for a PDF page (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <vector>

namespace platform::print {

// Rows of 0x00RRGGBB words (cairo's RGB24 layout), `stride` bytes apart; empty on failure.
std::vector<uint8_t> EncodeJpegRgb24(const uint8_t* pixels, int width, int height, int stride, int quality);

}  // namespace platform::print
