// The interior of a turned 24-bit row: an SSE2 version and its scalar twin (KV_PIX_SCALAR=1 picks the
// twin).
#pragma once

#include <cstdint>

namespace imaging::ops {

// n pixels of 3 bytes into out from positions (x, y) in 1/1024 pixel relative to the block's corner,
// stepping by (dx, dy); every pixel's four taps, (x >> 10, y >> 10) to one more each way, lie inside
// the block (stride bytes a row, readable one pixel past the taps). Each byte is the bilinear blend
// ((p00 (1024 - fx) + p01 fx) (1024 - fy) + (p10 (1024 - fx) + p11 fx) fy + 2^19) >> 20.
using TurnInterior = void (*)(const uint8_t* block, int64_t stride, int64_t x, int64_t y, int64_t dx,
                              int64_t dy, int64_t n, uint8_t* out);

TurnInterior ScalarTurnInterior();
TurnInterior SimdTurnInterior();
TurnInterior ActiveTurnInterior();

}  // namespace imaging::ops
