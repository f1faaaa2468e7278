// Quarter-sample step between two vectors of samples, shared by the row kernels and the matcher.
#pragma once

#include <emmintrin.h>

namespace driver::interp::kernels {

// I(a, b, f): a, three-quarter a, half, three-quarter b, as nested rounding averages.
template <int F>
inline __m128i QuarterStep(__m128i a, __m128i b) {
    static_assert(F >= 0 && F <= 3);
    if constexpr (F == 0) {
        return a;
    } else if constexpr (F == 1) {
        return _mm_avg_epu8(a, _mm_avg_epu8(a, b));
    } else if constexpr (F == 2) {
        return _mm_avg_epu8(a, b);
    } else {
        return _mm_avg_epu8(_mm_avg_epu8(a, b), b);
    }
}

}  // namespace driver::interp::kernels
