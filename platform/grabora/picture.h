// I420 pictures made into packed 24-bit DIBs (bottom-up, BT.601 video range), for stills and preview.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/grabora/camera.h"

namespace platform::grabora {

// Header + rows of a 24-bit DIB of this size; 0 for an empty or too large size.
size_t packedDibBytes(int width, int height);
// Writes the header and rows into `out` (packedDibBytes(frame) bytes).
void writePackedDib(const Frame& frame, uint8_t* out);
// One pixel, the formula the rows follow.
void yuvToBgr(int y, int u, int v, uint8_t* bgr);

}  // namespace platform::grabora
