// Colour row conversions: fixed-point planar Y'CbCr (Y, Cr, Cb planes in one block) to packed B, G, R, 0.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

// The source holds the luma plane (width x height bytes), then Cr, then Cb, without row padding; chroma
// planes are width / 2 wide and height / 2 (4:2:0) or height (4:2:2) tall. The destination gets 4 x width
// bytes per row. Each row is converted for (width / 16) x 16 pixels, the rest of the row is not written;
// a 4:2:0 picture of odd height converts its rows that have a chroma row (the last row stays untouched).
void YuvToBgrx420(int32_t width, int32_t height, const BYTE* source, BYTE* destination);
void YuvToBgrx422(int32_t width, int32_t height, const BYTE* source, BYTE* destination);

// The plain model of both: one row of `count` pixels from luma, Cr and Cb rows (chroma at x / 2).
void YuvRowToBgrxScalar(int32_t count, const BYTE* y, const BYTE* cr, const BYTE* cb, BYTE* destination);
// The SSE2 form of the same row; count a multiple of 16.
void YuvRowToBgrxSse2(int32_t count, const BYTE* y, const BYTE* cr, const BYTE* cb, BYTE* destination);

}  // namespace driver::core
