/*
 * Turns n byte rows and n fixed-point taps into one row of rounded weighted sums, by a plain loop
 * or eight bytes at a time with SSE2. Both give the same bytes for non-negative taps summing to
 * 2^20, and the SSE2 routine hands its last few bytes to the plain one. The active set is chosen
 * on first use and then stays fixed.
 */
#include "imaging/ops/smoothing_kernels.h"

#include <emmintrin.h>

#include "imaging/ops/point_kernels.h"

namespace imaging::ops {

namespace {

void GaussTapsScalar(uint8_t* d, const uint8_t* const* rows, size_t count, const int32_t* taps, int32_t n) {
    for (size_t i = 0; i < count; ++i) {
        // Half of 2^20, so the shift rounds to nearest: two taps of 524288 on bytes 10 and 11 give
        // 11. Taps summing to 2^20 keep the result within a byte without clamping.
        int32_t acc = 524288;
        for (int32_t k = 0; k < n; ++k) acc += taps[k] * rows[k][i];
        d[i] = static_cast<uint8_t>(acc >> 20);
    }
}

// Each tap split as hi x 2^11 + lo with both parts below 2^15, so pmaddwd sums two taps at once in
// 16-bit lanes; the two partial sums are exact in 32 bits.
void GaussTapsSse2(uint8_t* d, const uint8_t* const* rows, size_t count, const int32_t* taps, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(524288);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i lo0 = zero, lo1 = zero, hi0 = zero, hi1 = zero;
        for (int32_t k = 0; k < n; k += 2) {
            // An odd n leaves the last tap without a partner; a zero row and a zero tap stand in,
            // so no pointer past the end is read.
            const bool pair = k + 1 < n;
            const __m128i a =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + i)), zero);
            const __m128i b =
                pair ? _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k + 1] + i)),
                                         zero)
                     : zero;
            const int32_t t0 = taps[k], t1 = pair ? taps[k + 1] : 0;
            // A tap of 300000 splits into 992 here and 146 below, as 146 * 2048 + 992 = 300000.
            const __m128i wl = _mm_set1_epi32((t0 & 2047) | ((t1 & 2047) << 16));
            const __m128i wh = _mm_set1_epi32((t0 >> 11) | ((t1 >> 11) << 16));
            const __m128i p0 = _mm_unpacklo_epi16(a, b), p1 = _mm_unpackhi_epi16(a, b);
            lo0 = _mm_add_epi32(lo0, _mm_madd_epi16(p0, wl));
            lo1 = _mm_add_epi32(lo1, _mm_madd_epi16(p1, wl));
            hi0 = _mm_add_epi32(hi0, _mm_madd_epi16(p0, wh));
            hi1 = _mm_add_epi32(hi1, _mm_madd_epi16(p1, wh));
        }
        // Joins the two partial sums before rounding. The total is non-negative, so a logical
        // shift equals the scalar code's arithmetic one.
        const __m128i s0 =
            _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi0, 11), lo0), round), 20);
        const __m128i s1 =
            _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi1, 11), lo1), round), 20);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(s0, s1), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), packed);
    }
    if (i < count) {
        // Holds at most 32 pointers, so n must not exceed 32.
        const uint8_t* rest[32];
        for (int32_t k = 0; k < n && k < 32; ++k) rest[k] = rows[k] + i;
        GaussTapsScalar(d + i, rest, count - i, taps, n);
    }
}

constexpr SmoothingKernels kScalar{GaussTapsScalar};
constexpr SmoothingKernels kSimd{GaussTapsSse2};

}  // namespace

const SmoothingKernels& ScalarSmoothingKernels() {
    return kScalar;
}
const SmoothingKernels& SimdSmoothingKernels() {
    return kSimd;
}
const SmoothingKernels& ActiveSmoothingKernels() {
    // The static is initialised once, so a later change of the request has no effect.
    static const SmoothingKernels& chosen = ScalarTwinsRequested() ? kScalar : kSimd;
    return chosen;
}

}  // namespace imaging::ops
