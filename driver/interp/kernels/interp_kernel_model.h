// Scalar model of the interpolation kernels, one sample at a time: the oracle for tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "driver/interp/kernels/interp_kernel_table.h"

namespace driver::interp::kernels::model {

// avg(a, b) = (a + b + 1) >> 1.
constexpr int avg(int a, int b) {
    return (a + b + 1) >> 1;
}

// I(a, b, f): quarter step from a towards b; every average rounds on its own.
constexpr int quarterStep(int a, int b, int f) {
    switch (f) {
        case 0:
            return a;
        case 1:
            return avg(a, avg(a, b));
        case 2:
            return avg(a, b);
        default:
            return avg(avg(a, b), b);
    }
}

// Fetch at sub-sample phase frac whose top-left integer sample is *s: horizontal first.
// Reads s[1] only when fx != 0 and the row at s + stride only when fy != 0.
inline int fetch(const uint8_t* s, ptrdiff_t stride, int frac) {
    const int fx = frac & 3;
    const int fy = frac >> 2;
    const int h0 = fx == 0 ? s[0] : quarterStep(s[0], s[1], fx);
    if (fy == 0) return h0;
    const uint8_t* below = s + stride;
    const int h1 = fx == 0 ? below[0] : quarterStep(below[0], below[1], fx);
    return quarterStep(h0, h1, fy);
}

// Temporal mix of phase 0..4 from the co-located samples.
constexpr int temporalMix(int phase, int p, int q) {
    switch (phase) {
        case 0:
            return p;
        case 4:
            return q;
        default:
            return quarterStep(p, q, phase);
    }
}

constexpr int median3(int a, int b, int t) {
    return std::min(std::max(a, b), std::max(std::min(a, b), t));
}

// Weighted mix in 16-bit lanes: low 16 bits of w, products kept to 16 bits, saturating adds,
// logical shift. Equals ((256 - w) * m + w * t + 128) >> 8 for 0 <= w <= 256.
constexpr int blend(int32_t w, int m, int t) {
    const uint32_t w16 = static_cast<uint16_t>(w);
    const uint32_t c16 = static_cast<uint16_t>(256u - w16);
    const uint32_t tw = (w16 * static_cast<uint32_t>(t)) & 0xFFFFu;
    const uint32_t mc = (c16 * static_cast<uint32_t>(m)) & 0xFFFFu;
    const uint32_t sum = std::min<uint32_t>(std::min<uint32_t>(tw + mc, 0xFFFFu) + 128u, 0xFFFFu);
    return static_cast<int>(sum >> 8);
}

// One kernel call of the given phase, kind and fractions, as the table's routine would make it.
// Reads co-located P only in phases 0-3, co-located Q only in phases 1-4, fetches only in the
// median and blend kinds.
inline void kernel(int phase, int kind, int fracP, int fracQ, const uint8_t* P, const uint8_t* Q, uint8_t* D,
                   ptrdiff_t offP, ptrdiff_t offQ, int32_t srcStride, int32_t dstStride, int32_t w,
                   int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t out[kKernelColumns];
        for (int c = 0; c < kKernelColumns; ++c) {
            const ptrdiff_t x = static_cast<ptrdiff_t>(r) * srcStride + c;
            const int p = phase < 4 ? P[x] : 0;
            const int q = phase > 0 ? Q[x] : 0;
            const int t = temporalMix(phase, p, q);
            if (kind == kKernelKindTemporal) {
                out[c] = static_cast<uint8_t>(t);
                continue;
            }
            const int a = fetch(P + (offP + x), srcStride, fracP);
            const int b = fetch(Q + (offQ + x), srcStride, fracQ);
            const int m = median3(a, b, t);
            out[c] = static_cast<uint8_t>(kind == kKernelKindMedian ? m : blend(w, m, t));
        }
        uint8_t* row = D + static_cast<ptrdiff_t>(r) * dstStride;
        std::copy(out, out + kKernelColumns, row);
    }
}

// The same, addressed by flat table entry.
inline void kernelAt(int entry, const uint8_t* P, const uint8_t* Q, uint8_t* D, ptrdiff_t offP,
                     ptrdiff_t offQ, int32_t srcStride, int32_t dstStride, int32_t w, int32_t rows) {
    const int table = entry / kKernelSlotCount;
    const int slot = entry % kKernelSlotCount;
    kernel(table / kKernelKindCount, table % kKernelKindCount, slot % kFractionCodeCount,
           slot / kFractionCodeCount, P, Q, D, offP, offQ, srcStride, dstStride, w, rows);
}

}  // namespace driver::interp::kernels::model
