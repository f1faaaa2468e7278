// Row-kernel template: one routine per temporal phase, kind and fraction pair, all by one formula.
// Internal to this folder: included only by the per-phase translation units (and tests).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/kernels/quarter_step.h"

namespace driver::interp::kernels::family {

inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Quarter-sample fetch of 8 samples at s: horizontal step on each row first, then vertical.
// Byte 8 is loaded only when fx != 0, the next row only when fy != 0.
template <int Frac>
inline __m128i fetch(const uint8_t* s, ptrdiff_t stride) {
    constexpr int fx = Frac & 3;
    constexpr int fy = Frac >> 2;
    __m128i h0 = load8(s);
    if constexpr (fx != 0) h0 = QuarterStep<fx>(h0, load8(s + 1));
    if constexpr (fy == 0) {
        return h0;
    } else {
        __m128i h1 = load8(s + stride);
        if constexpr (fx != 0) h1 = QuarterStep<fx>(h1, load8(s + stride + 1));
        return QuarterStep<fy>(h0, h1);
    }
}

// Temporal mix of phase V from the co-located rows; phase 0 never touches Q, phase 4 never P.
template <int V>
inline __m128i temporalMix(const uint8_t* P, const uint8_t* Q, ptrdiff_t x) {
    static_assert(V >= 0 && V < kTemporalPhaseCount);
    if constexpr (V == 0) {
        return load8(P + x);
    } else if constexpr (V == 4) {
        return load8(Q + x);
    } else {
        return QuarterStep<V>(load8(P + x), load8(Q + x));
    }
}

inline __m128i median3(__m128i a, __m128i b, __m128i t) {
    return _mm_min_epu8(_mm_max_epu8(a, b), _mm_max_epu8(_mm_min_epu8(a, b), t));
}

// Weighted mix in 16-bit lanes: (w16*T + c16*M) and +128 with unsigned saturation, logical >> 8.
struct BlendLanes {
    __m128i w16;
    __m128i c16;
    __m128i round;
    explicit BlendLanes(int32_t w)
        : w16(_mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(w)))),
          c16(_mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(256u - static_cast<uint16_t>(w))))),
          round(_mm_set1_epi16(128)) {}

    __m128i mix(__m128i m, __m128i t) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i t16 = _mm_unpacklo_epi8(t, zero);
        const __m128i m16 = _mm_unpacklo_epi8(m, zero);
        __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(t16, w16), _mm_mullo_epi16(m16, c16));
        sum = _mm_srli_epi16(_mm_adds_epu16(sum, round), 8);
        return _mm_packus_epi16(sum, sum);
    }
};

// The kernel of phase V, kind K and fetch fractions FP (from P) and FQ (from Q). The temporal
// kind is instantiated once per phase with FP = FQ = 0 and ignores both.
template <int V, int K, int FP, int FQ>
void interpKernel(const void* /*owner*/, const uint8_t* P, const uint8_t* Q, uint8_t* D, ptrdiff_t offP,
                  ptrdiff_t offQ, int32_t srcStride, int32_t dstStride, int32_t w, int32_t rows) {
    static_assert(K >= 0 && K < kKernelKindCount);
    static_assert(FP >= 0 && FP < kFractionCodeCount && FQ >= 0 && FQ < kFractionCodeCount);
    static_assert(K != kKernelKindTemporal || (FP == 0 && FQ == 0));
    if (rows <= 0) return;
    const ptrdiff_t s = srcStride;
    const ptrdiff_t ds = dstStride;
    if constexpr (K == kKernelKindTemporal) {
        (void)offP;
        (void)offQ;
        (void)w;
        for (int32_t r = 0; r < rows; ++r) {
            const ptrdiff_t x = r * s;
            store8(D + r * ds, temporalMix<V>(P, Q, x));
        }
    } else if constexpr (K == kKernelKindMedian) {
        (void)w;
        for (int32_t r = 0; r < rows; ++r) {
            const ptrdiff_t x = r * s;
            const __m128i t = temporalMix<V>(P, Q, x);
            const __m128i a = fetch<FP>(P + (offP + x), s);
            const __m128i b = fetch<FQ>(Q + (offQ + x), s);
            store8(D + r * ds, median3(a, b, t));
        }
    } else {
        const BlendLanes lanes(w);
        for (int32_t r = 0; r < rows; ++r) {
            const ptrdiff_t x = r * s;
            const __m128i t = temporalMix<V>(P, Q, x);
            const __m128i a = fetch<FP>(P + (offP + x), s);
            const __m128i b = fetch<FQ>(Q + (offQ + x), s);
            store8(D + r * ds, lanes.mix(median3(a, b, t), t));
        }
    }
}

template <int V, int K, size_t... I>
inline void fillSlots(InterpKernel* slots, std::index_sequence<I...>) {
    ((slots[I] = &interpKernel<V, K, static_cast<int>(I % kFractionCodeCount),
                               static_cast<int>(I / kFractionCodeCount)>),
     ...);
}

// Stores the 256 slots of the table of phase V and kind K, and nothing else.
template <int V, int K>
void fillTable(InterpKernel* slots) {
    if constexpr (K == kKernelKindTemporal) {
        for (int i = 0; i < kKernelSlotCount; ++i) slots[i] = &interpKernel<V, K, 0, 0>;
    } else {
        fillSlots<V, K>(slots, std::make_index_sequence<kKernelSlotCount>{});
    }
}

}  // namespace driver::interp::kernels::family
