// Resampling of interleaved pixel buffers: the fixed-step bilinear family (15-bit weights that add up
// to 32767, rounded) and the smooth family (8-bit linear taps up to a shrink of 2, truncating boxes
// beyond), each also with an 8-bit mask.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// The largest work copy of a layer area made in one piece.
constexpr int64_t kResampleWorkLimit = int64_t{9} << 20;

struct FixedStepEntry {
    uint16_t fraction;    // weight of the right neighbour, 0..32767
    uint16_t complement;  // 32767 - fraction
    uint32_t wholeStep;   // source pixels to advance after this column
    uint32_t byteStep;    // wholeStep x bytes per pixel
};
static_assert(sizeof(FixedStepEntry) == 12);

struct LinearTap {
    int32_t index;    // the first of the two source pixels blended
    uint16_t weight;  // its weight in 1/256, 1..256
};
static_assert(sizeof(LinearTap) == 8);

// Both edges rounded up: left = (left num + den - 1) / den, right = (right num - 1) / den + 1.
PixRect ScaleRectByRatio(const PixRect& r, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen);
// Near edge down, far edge up: left = left den / num, right = (right den - 1) / num + 1.
PixRect UnscaleRectByRatio(const PixRect& r, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen);

void BuildFixedStepTable(FixedStepEntry* table, int32_t first, int32_t count, uint32_t step, int32_t bytes);
void BuildLinearTaps(LinearTap* table, int32_t first, int32_t count, double ratio, int32_t origin);

// Destination pixel (x, y) of dstRect is at dst + (y - top) dstStride + (x - left) bytes; the scale
// comes from the two rectangles. The fixed-step source buffer starts at the column under the
// destination's left edge, the smooth one at the source rectangle's left column; row 0 is the source
// rectangle's top row. 1 on success, 0 on failure.
int32_t ResampleBufferFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                            int32_t srcStride, const PixRect& srcRect, int32_t bytes);
// The mask takes the byte of the upper-left source pixel of each destination pixel.
int32_t ResampleBufferFixedMasked(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                                  const PixRect& dstRect, const uint8_t* src, int32_t srcStride,
                                  const uint8_t* srcMask, int32_t srcMaskStride, const PixRect& srcRect,
                                  int32_t bytes);
int32_t ResampleBufferSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const uint8_t* src,
                             int32_t srcStride, const PixRect& srcRect, int32_t bytes);
// The mask is scaled as one more channel.
int32_t ResampleBufferSmoothMasked(uint8_t* dst, int32_t dstStride, uint8_t* dstMask, int32_t dstMaskStride,
                                   const PixRect& dstRect, const uint8_t* src, int32_t srcStride,
                                   const uint8_t* srcMask, int32_t srcMaskStride, const PixRect& srcRect,
                                   int32_t bytes);

// ---- Layers ----
class Layer;

// A scale ratio: destination size = source size x num / den; or, for the members below the entry
// points, the pair {a, b} of one axis (step (b << 15) / a, or ratio b / a).
struct Ratio {
    int32_t num, den;
};

// The whole layer scaled by the ratios, the part dstRect of the scaled image written (dst is its top
// left pixel). Work copies of the layer stay within kResampleWorkLimit: larger jobs are tiled, and
// read from the blocks when even a tile is too large. 1, or 0 on failure.
int32_t ResampleLayerFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, Ratio x, Ratio y,
                           PixHandle layer);
// Enlargements of 514 times or more go to the fixed-step family.
int32_t ResampleLayerSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, Ratio x, Ratio y,
                            PixHandle layer);

// On a locked layer: from a work copy of the source area, or with no copy from the layer's rows.
int32_t ResampleLayerAreaFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                               Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes);
int32_t ResampleLayerBlocksFixed(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                                 Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes);
int32_t ResampleLayerAreaSmooth(uint8_t* dst, int32_t dstStride, const PixRect& dstRect, const PixRect& area,
                                Ratio xPair, Ratio yPair, Layer& layer, int32_t bytes);

// The bytes of a work copy of w x h pixels: rows of w x bytes rounded up to 4.
constexpr int64_t WorkAreaBytes(int64_t w, int64_t h, int32_t bytes) {
    return ((w * bytes + 3) & ~int64_t{3}) * h;
}

}  // namespace imaging::engine
