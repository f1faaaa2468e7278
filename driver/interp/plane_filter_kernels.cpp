// Pixel kernels of the plane temporal filter; the SSE2 routines match their scalar twins bit for bit.
#include "driver/interp/plane_filter_kernels.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "driver/interp/kernels/interp_kernel_model.h"

namespace driver::interp {

namespace {

// Fetches 8 x 8 blocks at quarter-sample positions, sums absolute differences and blends a current
// row with a previous one. Weights are parts of kUnit, so 0 keeps the current sample and 256 takes
// the previous one entirely. The vector blends work through 16 samples at a time and hand the
// remaining samples to their scalar twins, so a row of any length is written exactly to its end.
// Nothing is kept between calls, and buffers need no alignment.
constexpr int32_t kBlock = 8;
constexpr int32_t kUnit = 256;

__m128i LoadLow(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// I(a, b, f) on 16 lanes; _mm_avg_epu8 is exactly (a + b + 1) >> 1.
__m128i TapSse2(__m128i a, __m128i b, int32_t f) {
    // The quarter taps round up twice. For a = 10 and b = 20 the inner average is 15, giving 13
    // for f = 1 and 18 for f = 3. A single-step (3a + b + 2) >> 2 is not equivalent: a = 0, b = 1
    // gives 0 there but 1 here.
    switch (f) {
        case 1:
            return _mm_avg_epu8(a, _mm_avg_epu8(a, b));
        case 2:
            return _mm_avg_epu8(a, b);
        case 3:
            return _mm_avg_epu8(b, _mm_avg_epu8(a, b));
        default:
            return a;
    }
}

// Horizontal pass of one row; the ninth sample is read only when fx needs it.
__m128i TapRowSse2(const uint8_t* row, int32_t fx) {
    const __m128i a = LoadLow(row);
    return fx == 0 ? a : TapSse2(a, LoadLow(row + 1), fx);
}

__m128i BlendLanes(__m128i cur, __m128i prev, __m128i w, __m128i bias) {
    const __m128i unit = _mm_set1_epi16(kUnit);
    // Products stay below 65536 for weights 0..256, so the 16-bit lanes cannot wrap.
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(prev, w), _mm_mullo_epi16(cur, _mm_sub_epi16(unit, w)));
    // The largest sum is 255 * 256 + 128 = 65408, above the signed 16-bit range, so the shift has
    // to be the logical one. Example: cur 100, prev 200, w 64 gives 19200 + 12800 + 128 = 32128,
    // and 32128 >> 8 = 125.
    return _mm_srli_epi16(_mm_add_epi16(sum, bias), 8);
}

// Sixteen samples with the weight lanes of their low and high halves.
void Blend16(const uint8_t* cur, const uint8_t* prev, uint8_t* out, __m128i wLow, __m128i wHigh,
             __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev));
    const __m128i lo = BlendLanes(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(p, zero), wLow, bias);
    const __m128i hi = BlendLanes(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(p, zero), wHigh, bias);
    // Both inputs are loaded before this store, so out may be the same row as cur or prev. Lanes
    // are at most 255 here and the pack never saturates.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

}  // namespace

void QuarterPelBlockScalar(const uint8_t* src, ptrdiff_t srcStride, int32_t frac, uint8_t* dst,
                           ptrdiff_t dstStride) {
    for (int32_t r = 0; r < kBlock; ++r) {
        for (int32_t k = 0; k < kBlock; ++k) {
            dst[r * dstStride + k] =
                static_cast<uint8_t>(kernels::model::fetch(src + r * srcStride + k, srcStride, frac));
        }
    }
}

void QuarterPelBlockSse2(const uint8_t* src, ptrdiff_t srcStride, int32_t frac, uint8_t* dst,
                         ptrdiff_t dstStride) {
    const int32_t fx = frac & 3;
    const int32_t fy = (frac >> 2) & 3;
    // The tapped row is carried from one output row to the next, so each source row is filtered
    // horizontally once. With fy != 0 nine source rows are read.
    __m128i above = TapRowSse2(src, fx);
    for (int32_t r = 0; r < kBlock; ++r) {
        __m128i value = above;
        if (fy != 0) {
            const __m128i below = TapRowSse2(src + (r + 1) * srcStride, fx);
            value = TapSse2(above, below, fy);
            above = below;
        } else if (r + 1 < kBlock) {
            // Without a vertical fraction the ninth source row is not needed, and the guard keeps
            // it from being read.
            above = TapRowSse2(src + (r + 1) * srcStride, fx);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * dstStride), value);
    }
}

uint32_t BlockSadScalar(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                        int32_t columns, int32_t rows) {
    uint32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t k = 0; k < columns; ++k) {
            sum += static_cast<uint32_t>(std::abs(int32_t{a[r * aStride + k]} - b[r * bStride + k]));
        }
    }
    return sum;
}

uint32_t BlockSad8x8Sse2(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride) {
    __m128i sum = _mm_setzero_si128();
    for (int32_t r = 0; r < kBlock; r += 2) {
        const __m128i x = _mm_unpacklo_epi64(LoadLow(a + r * aStride), LoadLow(a + (r + 1) * aStride));
        const __m128i y = _mm_unpacklo_epi64(LoadLow(b + r * bStride), LoadLow(b + (r + 1) * bStride));
        // Two rows are compared per step, and the instruction leaves one partial sum in each
        // 64-bit half. The halves are added after the loop; the total is at most 64 * 255 = 16320.
        sum = _mm_add_epi32(sum, _mm_sad_epu8(x, y));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

void BlendFixedRowScalar(const uint8_t* cur, const uint8_t* prev, uint8_t* out, int32_t count, int32_t s) {
    for (int32_t k = 0; k < count; ++k) {
        out[k] = static_cast<uint8_t>((cur[k] * (kUnit - s) + prev[k] * s + 128) >> 8);
    }
}

void BlendFixedRowSse2(const uint8_t* cur, const uint8_t* prev, uint8_t* out, int32_t count, int32_t s) {
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(s));
    const __m128i bias = _mm_set1_epi16(128);
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        Blend16(cur + k, prev + k, out + k, w, w, bias);
    }
    BlendFixedRowScalar(cur + k, prev + k, out + k, count - k, s);
}

void BlendCellRowScalar(const uint8_t* cur, const uint8_t* prev, uint8_t* out, const int32_t* weights,
                        int32_t cells, int32_t cellSamples, int32_t bias) {
    for (int32_t c = 0; c < cells; ++c) {
        const int32_t w = weights[c];
        for (int32_t k = c * cellSamples; k < (c + 1) * cellSamples; ++k) {
            // With bias 0 the result is truncated: prev 100, cur 101, w 64 gives 25792 >> 8 = 100,
            // while bias 128 gives 101.
            out[k] = static_cast<uint8_t>((prev[k] * w + cur[k] * (kUnit - w) + bias) >> 8);
        }
    }
}

void BlendCellRowSse2(const uint8_t* cur, const uint8_t* prev, uint8_t* out, const int32_t* weights,
                      int32_t cells, int32_t cellSamples, int32_t bias) {
    const __m128i b = _mm_set1_epi16(static_cast<int16_t>(bias));
    // Four cells of 4 samples or eight cells of 2 fill one vector; the code below handles just
    // these two cell sizes.
    const int32_t cellsPer16 = 16 / cellSamples;
    int32_t c = 0;
    for (; c + cellsPer16 <= cells; c += cellsPer16) {
        const int32_t k = c * cellSamples;
        const auto load = [&](int32_t i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        };
        __m128i wLow;
        __m128i wHigh;
        if (cellSamples == 4) {
            const __m128i w = _mm_packs_epi32(load(c), load(c));
            // Doubling twice repeats each weight over its four samples: w0 w0 w0 w0 w1 w1 w1 w1 in
            // the low half, w2 and w3 likewise in the high half.
            const __m128i pairs = _mm_unpacklo_epi16(w, w);
            wLow = _mm_unpacklo_epi32(pairs, pairs);
            wHigh = _mm_unpackhi_epi32(pairs, pairs);
        } else {
            // Eight weights are needed for two-sample cells, so a second load is taken and one
            // doubling is enough. Packing to 16 bits leaves weights of 0..256 unchanged.
            const __m128i w = _mm_packs_epi32(load(c), load(c + 4));
            wLow = _mm_unpacklo_epi16(w, w);
            wHigh = _mm_unpackhi_epi16(w, w);
        }
        Blend16(cur + k, prev + k, out + k, wLow, wHigh, b);
    }
    const int32_t k = c * cellSamples;
    // All four pointers move on by the finished cells, because the scalar twin counts its cells
    // from zero.
    BlendCellRowScalar(cur + k, prev + k, out + k, weights + c, cells - c, cellSamples, bias);
}

}  // namespace driver::interp
