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

// Eight pixels at a time: the weighted sums in 32-bit lanes from 16-bit products.
void Threshold24Sse2(uint8_t* d, const uint8_t* s, size_t pixels, int32_t t) {
    size_t i = 0;
    const __m128i limit = _mm_set1_epi32(255 * t);
    for (; i + 8 <= pixels; i += 8) {
        alignas(16) uint16_t b[8], g[8], r[8];
        const uint8_t* p = s + i * 3;
        for (int k = 0; k < 8; ++k) {
            b[k] = p[3 * k];
            g[k] = p[3 * k + 1];
            r[k] = p[3 * k + 2];
        }
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i vg = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
        const __m128i vr = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
        // (b, g) pairs against (29, 150) and (r, 0) against (76, 0): madd gives 32-bit sums.
        const __m128i bgLo = _mm_unpacklo_epi16(vb, vg), bgHi = _mm_unpackhi_epi16(vb, vg);
        const __m128i rLo = _mm_unpacklo_epi16(vr, _mm_setzero_si128());
        const __m128i rHi = _mm_unpackhi_epi16(vr, _mm_setzero_si128());
        const __m128i wBg = _mm_set1_epi32((150 << 16) | 29), wR = _mm_set1_epi32(76);
        const __m128i sumLo = _mm_add_epi32(_mm_madd_epi16(bgLo, wBg), _mm_madd_epi16(rLo, wR));
        const __m128i sumHi = _mm_add_epi32(_mm_madd_epi16(bgHi, wBg), _mm_madd_epi16(rHi, wR));
        alignas(16) int32_t above[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(above), _mm_cmpgt_epi32(sumLo, limit));
        _mm_store_si128(reinterpret_cast<__m128i*>(above + 4), _mm_cmpgt_epi32(sumHi, limit));
        uint8_t* q = d + i * 3;
        for (int k = 0; k < 8; ++k) q[3 * k] = q[3 * k + 1] = q[3 * k + 2] = static_cast<uint8_t>(above[k]);
    }
    Threshold24Scalar(d + i * 3, s + i * 3, pixels - i, t);
}

// No gather in SSE2: the table map is unrolled, four lookups a step.
void MapUnrolled(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t v;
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
    return v && *v && std::strcmp(v, "0") != 0;
}

const PointKernels& ActivePointKernels() {
    static const PointKernels& chosen = ScalarTwinsRequested() ? kScalar : kSimd;
    return chosen;
}

}  // namespace imaging::ops
