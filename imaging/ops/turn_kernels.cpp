// The turned row's interior: whole taps, no edge rule.
#include "imaging/ops/turn_kernels.h"

#include <emmintrin.h>

#include <cstring>

#include "imaging/ops/point_kernels.h"

namespace imaging::ops {
namespace {

// Splits a position into a whole pixel (>> 10) and a 10-bit fraction, blends along both rows, then
// between them. The sums stay below 2^31, at most 255 * 2^20 plus the rounding half. The second
// column and row are read even at fraction 0.
void TurnInteriorScalar(const uint8_t* block, int64_t stride, int64_t x, int64_t y, int64_t dx, int64_t dy,
                        int64_t n, uint8_t* out) {
    for (int64_t i = 0; i < n; ++i, x += dx, y += dy, out += 3) {
        const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
        const int32_t gx = 1024 - fx, gy = 1024 - fy;
        const uint8_t* p = block + (y >> 10) * stride + (x >> 10) * 3;
        const uint8_t* q = p + stride;
        for (int b = 0; b < 3; ++b) {
            // Half way between 100 and 201, fx 512 gives a = 154112; with fy 0 the result is
            // (154112 * 1024 + 524288) >> 20 = 151.
            const int32_t a = p[b] * gx + p[3 + b] * fx, c = q[b] * gx + q[3 + b] * fx;
            out[b] = static_cast<uint8_t>((a * gy + c * fy + 524288) >> 20);
        }
    }
}

// Widens four bytes to 16-bit words. A pixel has three, so the fourth lies beyond it and must be
// readable; memcpy allows an unaligned address.
inline __m128i Words(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(v)), _mm_setzero_si128());
}

// The horizontal blends as pairs (p00, p01) against (1024 - fx, fx); the vertical one, whose terms
// reach 18 bits, as 64 x (its high parts) + (its low 6 bits), each pair product within 16-bit factors.
void TurnInteriorSse2(const uint8_t* block, int64_t stride, int64_t x, int64_t y, int64_t dx, int64_t dy,
                      int64_t n, uint8_t* out) {
    const __m128i round = _mm_set1_epi32(524288), low6 = _mm_set1_epi32(63);
    for (int64_t i = 0; i < n; ++i, x += dx, y += dy, out += 3) {
        const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
        const uint8_t* p = block + (y >> 10) * stride + (x >> 10) * 3;
        const uint8_t* q = p + stride;
        // The low word weighs the near tap and the high word the far one, matching the order of
        // the unpacks below.
        const __m128i wx = _mm_set1_epi32((fx << 16) | (1024 - fx)),
                      wy = _mm_set1_epi32((fy << 16) | (1024 - fy));
        const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(Words(p), Words(p + 3)), wx);
        const __m128i c = _mm_madd_epi16(_mm_unpacklo_epi16(Words(q), Words(q + 3)), wx);
        // a reaches 255 * 1024 = 261120, too big for a signed word, but its high part is at most
        // 4080 and its low part 63, so the packs lose nothing. For example, 102501 splits into
        // 1601 and 37.
        const __m128i ah = _mm_srli_epi32(a, 6), ch = _mm_srli_epi32(c, 6);
        const __m128i al = _mm_and_si128(a, low6), cl = _mm_and_si128(c, low6);
        const __m128i hi = _mm_unpacklo_epi16(_mm_packs_epi32(ah, ah), _mm_packs_epi32(ch, ch));
        const __m128i lo = _mm_unpacklo_epi16(_mm_packs_epi32(al, al), _mm_packs_epi32(cl, cl));
        const __m128i sum = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(hi, wy), 6), _mm_madd_epi16(lo, wy));
        __m128i r = _mm_srli_epi32(_mm_add_epi32(sum, round), 20);
        r = _mm_packs_epi32(r, r);
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
        // Single-byte stores drop the stray fourth lane; a four-byte store would run past the
        // pixel, and at the end past the row.
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
    }
}

}  // namespace

TurnInterior ScalarTurnInterior() {
    return TurnInteriorScalar;
}
TurnInterior SimdTurnInterior() {
    return TurnInteriorSse2;
}
TurnInterior ActiveTurnInterior() {
    // Chosen once, on the first call; a later change of the switch has no effect.
    static const TurnInterior chosen = ScalarTwinsRequested() ? TurnInteriorScalar : TurnInteriorSse2;
    return chosen;
}

}  // namespace imaging::ops
