// Byte-moving converters between packed YUY2 and the planar pictures of the effect chain.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

// Strides count pixels: a YUY2 row is 2*stride bytes, a planar chroma row stride/2 bytes.
// Work goes 16 pixels per step with SSE2, the rest of a row two pixels at a time; an odd last
// pixel contributes (or receives) its Y only, the chroma byte of a lone YUY2 pixel being 128.

// YUY2 to planar 4:2:0: rows in pairs, the even row gives Y and chroma (byte 1 to U, byte 3 to V),
// the odd row its Y only. An odd last row gives its Y only.
void Yuy2ToPlanar420(int32_t width, int32_t height, const BYTE* src, int32_t srcStride, BYTE* dstY,
                     BYTE* dstU, BYTE* dstV, int32_t dstStride);

// YUY2 to planar 4:2:2: every row gives Y, U and V.
void Yuy2ToPlanar422(int32_t width, int32_t height, const BYTE* src, int32_t srcStride, BYTE* dstY,
                     BYTE* dstU, BYTE* dstV, int32_t dstStride);

// Planar 4:2:0 (chroma420 true: each chroma row serves two picture rows) or 4:2:2 to YUY2.
// For 4:2:0 an odd last row reuses the chroma row above it.
void PlanarToYuy2(int32_t width, int32_t height, const BYTE* srcY, const BYTE* srcU, const BYTE* srcV,
                  int32_t srcStride, bool chroma420, BYTE* dst, int32_t dstStride);

// dst = (a + b + 1) >> 1 byte by byte over `rows` rows of `width` bytes, 8 bytes per step.
void AverageRows(int32_t width, int32_t rows, const BYTE* a, const BYTE* b, int32_t srcPitch, BYTE* dst,
                 int32_t dstPitch);

}  // namespace driver::core
