// SSE4.1 twins of the 24-bit masked mix, with and without an opacity: 16 pixels (48 bytes) a step,
// products rounded exactly as (t + (t >> 8)) >> 8 with t = a b + 128, which is (a b + 127) / 255 for
// bytes.
#include "imaging/engine/blit_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_BLIT_X86 1
#endif

namespace imaging::engine {

namespace {

bool Detect() {
#ifdef KV_BLIT_X86
    return __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

// Set once at start-up from the processor. SetBlitTwinsEnabled combines its argument with Detect
// again, so the twins cannot be switched on without SSE4.1.
bool gEnabled = Detect();

#ifdef KV_BLIT_X86
// The lanes must be treated as unsigned. At the top end, 255 * 255 + 128 = 65153 still fits 16
// bits; adding 254 gives 65407, and the logical shift gives 255.
__attribute__((target("sse4.1"))) inline __m128i Mul16(__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// 16 channel bytes of d and s under their 16 weights.
__attribute__((target("sse4.1"))) inline __m128i Mix16(__m128i d, __m128i s, __m128i a) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    // Bytes are widened to 16-bit lanes in two halves, because the products need 16 bits.
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i lo = _mm_add_epi16(Mul16(_mm_sub_epi16(full, alo), _mm_unpacklo_epi8(d, zero)),
                                     Mul16(alo, _mm_unpacklo_epi8(s, zero)));
    const __m128i hi = _mm_add_epi16(Mul16(_mm_sub_epi16(full, ahi), _mm_unpackhi_epi8(d, zero)),
                                     Mul16(ahi, _mm_unpackhi_epi8(s, zero)));
    // The two rounded products add up to 255 at most, so the saturating pack never clips; it also
    // puts the halves back in order.
    return _mm_packus_epi16(lo, hi);
}

// With Weighted, each mask byte m weighs Mul(k, m).
template <bool Weighted>
__attribute__((target("sse4.1"))) int32_t MixRow24Sse41(uint8_t* d, const uint8_t* s, const uint8_t* m,
                                                        int32_t opacity, int32_t width) {
    // each mask byte spread over its pixel's three channel bytes
    const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    // Pixels 5 and 10 straddle the 16-byte pieces: pixel 5 has byte 15 in the first and bytes 16
    // and 17 here, hence the two leading fives.
    const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int32_t i = 0;
    // Just whole groups of 16 are done, so no load or store passes the row's end. A width of 37
    // returns 32 and leaves 5 pixels to the caller.
    for (; i + 16 <= width; i += 16) {
        uint8_t* dp = d + i * 3;
        const uint8_t* sp = s + i * 3;
        __m128i mm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        if constexpr (Weighted) {
            // The opacity goes in before the spreading, so a pixel's three channels share one
            // rounded weight, as in the scalar loop. It must lie in 0..255 for Mul16's lanes to
            // hold.
            const __m128i zero = _mm_setzero_si128(), kk = _mm_set1_epi16(static_cast<int16_t>(opacity));
            mm = _mm_packus_epi16(Mul16(kk, _mm_unpacklo_epi8(mm, zero)),
                                  Mul16(kk, _mm_unpackhi_epi8(mm, zero)));
        }
        for (int32_t k = 0; k < 3; ++k) {
            const __m128i spread = k == 0 ? spread0 : k == 1 ? spread1 : spread2;
            __m128i* at = reinterpret_cast<__m128i*>(dp + 16 * k);
            // The destination is read before it is stored back, and unaligned access lets rows
            // start at any address.
            const __m128i dv = _mm_loadu_si128(at);
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * k));
            _mm_storeu_si128(at, Mix16(dv, sv, _mm_shuffle_epi8(mm, spread)));
        }
    }
    return i;
}
#endif

}  // namespace

void SetBlitTwinsEnabled(bool on) {
    gEnabled = on && Detect();
}
bool BlitTwinsEnabled() {
    return gEnabled;
}

// Returning 0 means no pixel was done, so the caller's scalar loop must start at pixel 0. The 255
// passed here is not read when Weighted is false.
int32_t MixRow24Twin(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t width) {
#ifdef KV_BLIT_X86
    if (gEnabled) return MixRow24Sse41<false>(d, s, m, 255, width);
#endif
    (void)d, (void)s, (void)m, (void)width;
    return 0;
}

int32_t MixRow24WeightedTwin(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t k, int32_t width) {
#ifdef KV_BLIT_X86
    if (gEnabled) return MixRow24Sse41<true>(d, s, m, k, width);
#endif
    (void)d, (void)s, (void)m, (void)k, (void)width;
    return 0;
}

}  // namespace imaging::engine
