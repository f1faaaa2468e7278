// Seedable generator of values 0..32767, used wherever the system relies on that range.
#pragma once

#include <cstdint>

namespace platform::base {

class Random15 {
  public:
    static constexpr int kMax = 32767;
    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void seed(uint32_t s) { state_ = s; }
    // Linear congruential step; the high bits give the result.
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

  private:
    uint32_t state_;
};

// One process-wide generator, for code that has no object of its own to keep one in.
Random15& globalRandom();

}  // namespace platform::base
