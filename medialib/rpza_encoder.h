// The 'rpza' picture encoder: 4x4 blocks of 15-bit colour, each written as one colour (runs of equal
// blocks), two colours or sixteen colours, so the decoded picture is the input reduced to 15 bits exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace medialib {

// 15-bit colour of an 8-bit red, green, blue triple (the top five bits of each).
constexpr uint16_t Rgb555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// One frame from bottom-up 24-bit BGR rows of `stride` bytes; false when the frame is too large for the
// chunk's 24-bit size.
bool EncodeRpza(const uint8_t* rows, int stride, int width, int height, std::vector<uint8_t>* out);

}  // namespace medialib
