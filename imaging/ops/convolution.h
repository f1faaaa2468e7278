// The custom filter's fixed-point steps, shared with the tests.
#pragma once

#include <cstdint>

namespace imaging::ops {

// Table entry of weight k for value v with divisor d: trunc(v 2^18 k / d + 0.5), in double.
int64_t CustomFilterEntry(int32_t v, int32_t k, int32_t d);
// A sum of entries divided by 2^18, halves rounded away from zero.
inline int64_t RoundFixed18(int64_t sum) {
    return sum >= 0 ? (sum + 131072) >> 18 : -((131072 - sum) >> 18);
}

}  // namespace imaging::ops
