// The renderers' random numbers: a per-thread generator of 0..32767 seeded 1, as rand() and srand().
#pragma once

#include <cstdint>

#include "platform/base/random.h"

namespace slidora {

int rand();
void srand(uint32_t seed);
// The calling thread's generator behind rand(), for loops that draw once a pixel.
platform::base::Random15& ThreadRandom();

// v % m for the generator's values (0..32767) without a division: exact for m up to 2^17, and values
// below m are their own remainder.
class RandomModulo {
  public:
    explicit RandomModulo(uint64_t m)
        : m_(m), magic_(m > 0 && m <= 32767 ? ((uint64_t{1} << 32) + m - 1) / m : 0) {}
    int64_t operator()(int v) const {
        if (magic_ == 0) return v;  // m above every value
        const uint64_t q = (static_cast<uint64_t>(v) * magic_) >> 32;
        return static_cast<int64_t>(static_cast<uint64_t>(v) - q * m_);
    }

  private:
    uint64_t m_, magic_;
};

}  // namespace slidora
