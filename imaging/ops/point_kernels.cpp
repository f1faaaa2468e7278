/*
 * These are per-byte row transforms: inversion, a grey threshold, a weighted colour threshold and
 * a table lookup. Each exists in a plain scalar form and in a faster SSE2 or unrolled form, and
 * both give the same bytes. A fast version handles whole groups of pixels or bytes and passes what
 * is left at the end of the row to its scalar twin. Two constant tables of function pointers hold
 * the two sets. The environment is read once to pick a table, and later callers share that choice.
 */
#include "imaging/ops/point_kernels.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

namespace imaging::ops {

namespace {

void NegateScalar(uint8_t* d, const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(255 - s[i]);
}

void Threshold8Scalar(uint8_t* d, const uint8_t* s, size_t n, uint8_t t) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i] > t ? 255 : 0;
}

void Threshold24Scalar(uint8_t* d, const uint8_t* s, size_t pixels, int32_t t) {
    // The weights add up to 255, so comparing the sum with 255 * t replaces a division. For the
    // pixel 10, 200, 30 the sum is 290 + 30000 + 2280 = 32570; with t = 128 the limit is 32640, so
    // the pixel turns black.
    const int32_t limit = 255 * t;
    for (size_t i = 0; i < pixels; ++i, s += 3, d += 3) {
        const uint8_t v = 29 * s[0] + 150 * s[1] + 76 * s[2] > limit ? 255 : 0;
        d[0] = d[1] = d[2] = v;
    }
}

void MapScalar(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table) {
    for (size_t i = 0; i < n; ++i) d[i] = table[s[i]];
}

void NegateSse2(uint8_t* d, const uint8_t* s, size_t n) {
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xff));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Flipping all eight bits equals 255 - x: 15 (0x0f) becomes 240 (0xf0).
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_xor_si128(v, ones));
    }
    NegateScalar(d + i, s + i, n - i);
}

void Threshold8Sse2(uint8_t* d, const uint8_t* s, size_t n, uint8_t t) {
    const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xff));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // v > t exactly when the saturated v - t is not 0.
        const __m128i notAbove = _mm_cmpeq_epi8(_mm_subs_epu8(v, tv), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_xor_si128(notAbove, ones));
    }
    Threshold8Scalar(d + i, s + i, n - i, t);
}

// Sixteen pixels (48 bytes) at a time without shuffles: the bytes widened to 16-bit lanes and
// weighted by their place (29, 150, 76 repeating; the largest sum, 255 x 255, fits 16 bits
// unsigned), each lane summed with the two after it, the sums of the lanes that start a pixel
// compared, and each answer spread over its pixel's three lanes.
__m128i DownLanes(__m128i cur, __m128i next, int n) {
    // Lanes i + n of the pair (cur, next); n is 1 or 2.
    return n == 1 ? _mm_or_si128(_mm_srli_si128(cur, 2), _mm_slli_si128(next, 14))
                  : _mm_or_si128(_mm_srli_si128(cur, 4), _mm_slli_si128(next, 12));
}

__m128i UpLanes(__m128i prev, __m128i cur, int n) {
    // Lanes i - n of the pair (prev, cur).
    return n == 1 ? _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14))
                  : _mm_or_si128(_mm_slli_si128(cur, 4), _mm_srli_si128(prev, 12));
}

void Threshold24Sse2(uint8_t* d, const uint8_t* s, size_t pixels, int32_t t) {
    static const auto kWeights = [] {
        struct Table {
            alignas(16) uint16_t w[48];
            alignas(16) uint16_t start[48];
        } table{};
        // 48 lanes are sixteen whole pixels, so the pattern of three starts afresh with each block
        // and one table serves them all.
        for (int j = 0; j < 48; ++j) {
            table.w[j] = j % 3 == 0 ? 29 : j % 3 == 1 ? 150 : 76;
            table.start[j] = j % 3 == 0 ? 0xffff : 0;
        }
        return table;
    }();
    const __m128i zero = _mm_setzero_si128();
    // Needs t in 0 to 255: the largest limit, 65025, still fits 16 unsigned bits, and the casts
    // only carry those bits into the signed parameter.
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(255 * t)));
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8_t* p = s + i * 3;
        __m128i u[6];
        for (int k = 0; k < 3; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            u[2 * k] = _mm_unpacklo_epi8(b, zero);
            u[2 * k + 1] = _mm_unpackhi_epi8(b, zero);
        }
        __m128i prod[6], above[6];
        for (int k = 0; k < 6; ++k)
            prod[k] =
                _mm_mullo_epi16(u[k], _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.w + 8 * k)));
        for (int k = 0; k < 6; ++k) {
            // The last register has no successor and needs none: the last pixel starts at lane 45
            // and ends at lane 47. The incomplete sums in lanes 46 and 47 are masked out below.
            const __m128i next = k < 5 ? prod[k + 1] : zero;
            const __m128i sum = _mm_add_epi16(
                prod[k], _mm_add_epi16(DownLanes(prod[k], next, 1), DownLanes(prod[k], next, 2)));
            // SSE2 compares 16-bit lanes only as signed or for equality, so the unsigned test goes
            // through a saturated subtraction.
            const __m128i notAbove = _mm_cmpeq_epi16(_mm_subs_epu16(sum, limit), zero);
            // Sums that begin at a green or red lane mix two pixels; the start mask drops them.
            above[k] = _mm_andnot_si128(
                notAbove, _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights.start + 8 * k)));
        }
        uint8_t* q = d + i * 3;
        for (int k = 0; k < 6; k += 2) {
            __m128i spread[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i prev = k + h > 0 ? above[k + h - 1] : zero;
                const __m128i cur = above[k + h];
                // A pixel can straddle two registers: the one starting at lane 6 also owns lanes 7
                // and 8, and lane 8 takes its answer from the previous register.
                spread[h] = _mm_or_si128(cur, _mm_or_si128(UpLanes(prev, cur, 1), UpLanes(prev, cur, 2)));
            }
            // 0xffff packs to 0xff, 0 to 0.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8 * k), _mm_packs_epi16(spread[0], spread[1]));
        }
    }
    Threshold24Scalar(d + i * 3, s + i * 3, pixels - i, t);
}

// No gather in SSE2: the table map is unrolled, four lookups a step.
void MapUnrolled(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t v;
        // memcpy allows an unaligned read. On little-endian x86 the low byte is s[i], which the
        // order of the four stores relies on.
        std::memcpy(&v, s + i, 4);
        d[i] = table[v & 0xff];
        d[i + 1] = table[(v >> 8) & 0xff];
        d[i + 2] = table[(v >> 16) & 0xff];
        d[i + 3] = table[v >> 24];
    }
    MapScalar(d + i, s + i, n - i, table);
}

constexpr PointKernels kScalar{NegateScalar, Threshold8Scalar, Threshold24Scalar, MapScalar};
constexpr PointKernels kSimd{NegateSse2, Threshold8Sse2, Threshold24Sse2, MapUnrolled};

}  // namespace

const PointKernels& ScalarPointKernels() {
    return kScalar;
}
const PointKernels& SimdPointKernels() {
    return kSimd;
}

bool ScalarTwinsRequested() {
    const char* v = std::getenv("KV_PIX_SCALAR");
    // Unset, empty and exactly "0" mean no; any other text, even "00", asks for the twins.
    return v && *v && std::strcmp(v, "0") != 0;
}

const PointKernels& ActivePointKernels() {
    // A function-local static is initialised once, even with several threads calling, so later
    // changes to the environment have no effect.
    static const PointKernels& chosen = ScalarTwinsRequested() ? kScalar : kSimd;
    return chosen;
}

}  // namespace imaging::ops
