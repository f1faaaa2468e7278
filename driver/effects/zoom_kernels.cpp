// Row kernels of the zoom scaler: SSE2 variants and their scalar twins.
#include "driver/effects/zoom_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace driver::effects {

namespace {

// Turns rows of 8-bit pixels into scaled output rows in 16-bit samples that carry four fractional
// bits. A row is widened by the convert or sharpen kernel, resampled horizontally with four taps
// per output, and either blended with three other rows or packed straight back to bytes. Two
// tables expose the same five operations, one scalar and one SSE2. The SSE2 loops hand leftover
// pixels to the scalar code, so both must agree bit for bit, including where 16-bit values wrap or
// saturate. The kernels keep no state between calls.
int16_t Wrap16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

int16_t Saturate16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Horizontal positions beyond the row ends: -1 and -2 read pixels 1 and 0, n and n+1 read n-2 and n-1.
int32_t PixelAt(const BYTE* row, int32_t pos, int32_t n) {
    // Just two positions past each end are remapped, so a distance above 2 would index outside the
    // row. The row also needs at least two pixels. With n = 8, position 8 reads row[6] and 9 reads
    // row[7].
    if (pos == -1) {
        return row[1];
    }
    if (pos == -2) {
        return row[0];
    }
    if (pos == n) {
        return row[n - 2];
    }
    if (pos == n + 1) {
        return row[n - 1];
    }
    return row[pos];
}

void SharpenPixel(const BYTE* up, const BYTE* cur, const BYTE* down, int16_t* out, int32_t i, int32_t n,
                  const SharpenParams& p) {
    out[i] = SharpenValue(cur[i], PixelAt(cur, i - p.distance, n), PixelAt(cur, i + p.distance, n), up[i],
                          down[i], p);
}

// Scalar twins.

void ConvertRowScalar(const BYTE* src, int16_t* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The largest result is 255 * 16 = 4080, which leaves headroom in 16 bits for sharpening
        // and filter overshoot.
        out[i] = static_cast<int16_t>(src[i] * 16);
    }
}

void SharpenRowScalar(const BYTE* up, const BYTE* cur, const BYTE* down, int16_t* out, int32_t n,
                      const SharpenParams& p) {
    for (int32_t i = 0; i < n; ++i) {
        SharpenPixel(up, cur, down, out, i, n, p);
    }
}

void FilterRowScalar(const int16_t* row, const int16_t* taps, const uint16_t* index, int16_t* out,
                     int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
        uint32_t sum = 0;  // 32-bit wrapping sum
        for (int32_t j = 0; j < 4; ++j) {
            // Adding as unsigned makes an overflow wrap as the SSE2 32-bit add does; a signed
            // overflow would be undefined.
            sum += static_cast<uint32_t>(static_cast<int32_t>(taps[4 * x + j]) * row[index[x] + j]);
        }
        // Taps that sum to 16384 keep the scale: 1600 * 16384 >> 14 is 1600. A larger result wraps
        // instead of saturating.
        out[x] = Wrap16(static_cast<int32_t>(sum) >> 14);
    }
}

void CombineRowsScalar(const int16_t* const rows[4], const int16_t* w, BYTE* out, int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
        int16_t v = 0;
        for (int32_t j = 0; j < 4; ++j) {
            // Each product loses its low 16 bits before the addition, as _mm_mulhi_epi16 does.
            // Summing first would differ: four samples of 3 with weight 16384 give 0 here, not 3.
            v = Wrap16(v + Wrap16((static_cast<int32_t>(rows[j][x]) * w[j]) >> 16));
        }
        // Weights summing to 65536 keep the scale, so four samples of 1600 at weight 16384 give 4
        // * 400 = 1600, then 100.
        out[x] = static_cast<BYTE>(std::min(255, std::max<int32_t>(0, v) >> 4));
    }
}

void PackRowScalar(const int16_t* in, BYTE* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The fraction is truncated, not rounded: 1615 becomes 100.
        out[i] = static_cast<BYTE>(std::clamp(in[i] >> 4, 0, 255));
    }
}

// SSE2 variants: eight 16-bit lanes; the tails fall back to the scalar formulas.

__m128i Load8(const BYTE* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

void ConvertRowSse2(const BYTE* src, int16_t* out, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_slli_epi16(Load8(src + i), 4));
    }
    ConvertRowScalar(src + i, out + i, n - i);
}

void SharpenRowSse2(const BYTE* up, const BYTE* cur, const BYTE* down, int16_t* out, int32_t n,
                    const SharpenParams& p) {
    const int32_t d = p.distance;
    const __m128i zero = _mm_setzero_si128();
    const __m128i g0 = _mm_set1_epi16(p.g0);
    const __m128i g1 = _mm_set1_epi16(p.g1);
    const __m128i t = _mm_set1_epi16(p.threshold);
    // Low 16 bits of (g0 - g1) * threshold, the same wrapped offset that SharpenValue subtracts
    // above the threshold.
    const __m128i coreOffset = _mm_mullo_epi16(_mm_sub_epi16(g0, g1), t);
    const __m128i k = _mm_set1_epi16(kSharpenBrightnessOffset);
    int32_t i = 0;
    // The first d pixels have left neighbours before the row start, which only PixelAt remaps.
    for (; i < d && i < n; ++i) {
        SharpenPixel(up, cur, down, out, i, n, p);
    }
    // The right-neighbour load reads up to i + d + 7, which must stay inside the row. With n = 20
    // and d = 2, blocks start at 2 and 10, and pixels 18 and 19 are left to the scalar loop.
    for (; i + 8 + d <= n; i += 8) {
        const __m128i c = Load8(cur + i);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(Load8(cur + i - d), Load8(cur + i + d)),
                                          _mm_add_epi16(Load8(up + i), Load8(down + i)));
        const __m128i lap = _mm_sub_epi16(_mm_slli_epi16(c, 2), sum);
        __m128i base = _mm_slli_epi16(c, 4);
        if (p.boost) {
            base = _mm_add_epi16(base, _mm_slli_epi16(lap, 2));
        }
        // All ones in lanes with a negative Laplacian; it later routes each lane's gain to either
        // pos or negative, leaving the other zero.
        const __m128i neg = _mm_cmpgt_epi16(zero, lap);
        __m128i pos;
        __m128i negative;
        if (p.coring) {
            const __m128i m = _mm_xor_si128(lap, neg);  // L, or -L-1 below zero
            const __m128i big = _mm_cmpgt_epi16(m, t);
            const __m128i low = _mm_mullo_epi16(g1, m);
            const __m128i high = _mm_sub_epi16(_mm_mullo_epi16(g0, m), coreOffset);
            const __m128i g = _mm_or_si128(_mm_andnot_si128(big, low), _mm_and_si128(big, high));
            pos = _mm_andnot_si128(neg, g);
            negative = _mm_and_si128(neg, g);
        } else {
            const __m128i prod = _mm_mullo_epi16(g0, lap);
            pos = _mm_andnot_si128(neg, prod);
            negative = _mm_and_si128(neg, _mm_sub_epi16(zero, prod));
        }
        const __m128i ck = _mm_add_epi16(c, k);
        const __m128i lo = _mm_mullo_epi16(ck, pos);
        const __m128i hi = _mm_mulhi_epi16(ck, pos);
        // Rebuilds the low 16 bits of product >> 9 from the two halves. For 100000, lo is 34464
        // and hi is 1, giving 67 + 128 = 195. Matching the scalar result needs c plus the offset
        // to fit in 16 bits.
        const __m128i weighted = _mm_or_si128(_mm_srli_epi16(lo, 9), _mm_slli_epi16(hi, 7));  // bits 9..24
        // This subtraction saturates while the final add to base wraps; SharpenValue follows the
        // same order.
        const __m128i s = _mm_subs_epi16(weighted, negative);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(base, s));
    }
    for (; i < n; ++i) {
        SharpenPixel(up, cur, down, out, i, n, p);
    }
}

__m128i Filter2(const int16_t* row, const int16_t* taps, const uint16_t* index, int32_t x) {
    const __m128i s0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[x]));
    const __m128i s1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + index[x + 1]));
    // An aligned load: taps must start on a 16-byte boundary and x must be even, as each output
    // takes 8 bytes of taps.
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(taps + 4 * x));
    return _mm_madd_epi16(_mm_unpacklo_epi64(s0, s1), w);
}

void FilterRowSse2(const int16_t* row, const int16_t* taps, const uint16_t* index, int16_t* out,
                   int32_t count) {
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128 a = _mm_castsi128_ps(Filter2(row, taps, index, x));
        const __m128 b = _mm_castsi128_ps(Filter2(row, taps, index, x + 2));
        // Each output arrives as two partial sums in neighbouring lanes. The shuffles collect the
        // first and second halves so that one add yields outputs x to x + 3 in order.
        const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                          _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        __m128i h = _mm_srai_epi32(sum, 14);
        // Without this, the pack would saturate where the scalar code wraps: 40000 must become
        // -25536, not 32767.
        h = _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);  // keep the low 16 bits
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(h, h));
    }
    // row is not advanced, because index holds positions from the start of the row.
    FilterRowScalar(row, taps + 4 * x, index + x, out + x, count - x);
}

void CombineRowsSse2(const int16_t* const rows[4], const int16_t* w, BYTE* out, int32_t count) {
    const __m128i w0 = _mm_set1_epi16(w[0]);
    const __m128i w1 = _mm_set1_epi16(w[1]);
    const __m128i w2 = _mm_set1_epi16(w[2]);
    const __m128i w3 = _mm_set1_epi16(w[3]);
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        // All four row pointers must be 16-byte aligned; x moves in steps of 8 samples, which
        // preserves that.
        __m128i v = _mm_mulhi_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[0] + x)), w0);
        v = _mm_add_epi16(v,
                          _mm_mulhi_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[1] + x)), w1));
        v = _mm_add_epi16(v,
                          _mm_mulhi_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[2] + x)), w2));
        v = _mm_add_epi16(v,
                          _mm_mulhi_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(rows[3] + x)), w3));
        // Negative lanes are zeroed first, so the logical shift cannot turn them into large
        // values.
        v = _mm_srli_epi16(_mm_max_epi16(v, zero), 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    if (x < count) {
        const int16_t* tail[4] = {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x};
        CombineRowsScalar(tail, w, out + x, count - x);
    }
}

void PackRowSse2(const int16_t* in, BYTE* out, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The arithmetic shift keeps the sign, so the unsigned pack clamps negatives to 0 and caps
        // the rest at 255.
        const __m128i v = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    PackRowScalar(in + i, out + i, n - i);
}

// Initialisation is positional, so the kernels must stay in the member order of ZoomKernels.
constexpr ZoomKernels kScalar{ConvertRowScalar, SharpenRowScalar, FilterRowScalar, CombineRowsScalar,
                              PackRowScalar};
constexpr ZoomKernels kSse2{ConvertRowSse2, SharpenRowSse2, FilterRowSse2, CombineRowsSse2, PackRowSse2};

}  // namespace

int16_t SharpenValue(int32_t c, int32_t left, int32_t right, int32_t up, int32_t down,
                     const SharpenParams& p) {
    const int16_t lap = Wrap16(4 * c - (left + right + up + down));
    int16_t base = Wrap16(16 * c);
    if (p.boost) {
        base = Wrap16(base + 4 * lap);
    }
    int16_t pos = 0;
    int16_t negative = 0;
    if (p.coring) {
        // One's complement magnitude, matching the SSE2 xor: a Laplacian of -5 gives 4.
        const int16_t m = lap >= 0 ? lap : Wrap16(-lap - 1);
        // Slope g1 up to the threshold and g0 beyond it, with the offset joining the two lines.
        // With g0 = 8, g1 = 2 and threshold 10, m = 10 gives 20 and m = 11 gives 88 - 60 = 28.
        const int16_t g = m <= p.threshold
                              ? Wrap16(p.g1 * m)
                              : Wrap16(Wrap16(p.g0 * m) - Wrap16(Wrap16(p.g0 - p.g1) * p.threshold));
        (lap >= 0 ? pos : negative) = g;
    } else {
        const int16_t prod = Wrap16(p.g0 * lap);
        if (lap >= 0) {
            pos = prod;
        } else {
            negative = Wrap16(-prod);
        }
    }
    // Only the positive part is weighted by pixel brightness; the negative part is subtracted at
    // full strength.
    const int32_t product = (c + kSharpenBrightnessOffset) * pos;
    const int16_t s = Saturate16(Wrap16(product >> 9) - negative);
    return Wrap16(base + s);
}

const ZoomKernels& ScalarZoomKernels() {
    return kScalar;
}

const ZoomKernels& Sse2ZoomKernels() {
    return kSse2;
}

// Picks SSE2 without a processor check, so callers must meet its alignment rules for taps and
// filtered rows.
const ZoomKernels& DefaultZoomKernels() {
    return kSse2;
}

}  // namespace driver::effects
