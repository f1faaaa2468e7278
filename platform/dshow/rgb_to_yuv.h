// Bottom-up 24-bit BGR pictures to full-range (JFIF) YUV 4:2:0 planes, the input of the JPEG encoder:
// Y of each pixel, Cb and Cr of each 2x2 block's mean (edge blocks of an odd size repeat their last
// column or row). Integer arithmetic, within 1 of the formula rounded.
#pragma once

#include <cstdint>

namespace platform::dshow {

void BgrToYuvj420(const uint8_t* rows, int stride, int width, int height, uint8_t* y, int yStride,
                  uint8_t* cb, int cbStride, uint8_t* cr, int crStride);

}  // namespace platform::dshow
