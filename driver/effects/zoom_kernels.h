// Row kernels of the zoom scaler: SSE2 variants and their scalar twins.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::effects {

// Brightness weight offset of the sharpening's positive lobe, the same for every pixel.
inline constexpr int16_t kSharpenBrightnessOffset = -1;

struct SharpenParams {
    int16_t g0;         // gain
    int16_t g1;         // gain below the coring threshold
    int16_t threshold;  // coring threshold T
    bool coring;
    bool boost;        // add 4L to the base (B-spline kinds, which blur)
    int32_t distance;  // neighbour distance d: 1 or 2
};

struct ZoomKernels {
    // out[i] = 16 * src[i].
    void (*convertRow)(const BYTE* src, int16_t* out, int32_t n);
    // out[i] = sharpened 16-bit value of cur[i] with neighbours at distance d (mirrored at the row ends).
    void (*sharpenRow)(const BYTE* up, const BYTE* cur, const BYTE* down, int16_t* out, int32_t n,
                       const SharpenParams& p);
    // out[x] = low 16 bits of (sum_j taps[4x+j] * row[index[x]+j]) >> 14; count a multiple of 4, out aligned.
    void (*filterRow)(const int16_t* row, const int16_t* taps, const uint16_t* index, int16_t* out,
                      int32_t count);
    // out[x] = min(255, max(0, sum_j (rows[j][x] * w[j]) >> 16) >> 4), 16-bit wrapping sums; count a
    // multiple of 8, rows aligned.
    void (*combineRows)(const int16_t* const rows[4], const int16_t* w, BYTE* out, int32_t count);
    // out[i] = clamp(in[i] >> 4, 0, 255).
    void (*packRow)(const int16_t* in, BYTE* out, int32_t n);
};

const ZoomKernels& ScalarZoomKernels();
const ZoomKernels& Sse2ZoomKernels();
// The variant the scaler uses unless told otherwise.
const ZoomKernels& DefaultZoomKernels();

// Sharpened value of one pixel c with its four neighbours; shared by both variants.
int16_t SharpenValue(int32_t c, int32_t left, int32_t right, int32_t up, int32_t down,
                     const SharpenParams& p);

}  // namespace driver::effects
