// The feather's blurs, shared with the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging::ops {

// The largest feather radius and soft-edge width taken.
inline constexpr int32_t kMaxFeatherRadius = 29999;

// The 15-bit taps of the feather's Gaussian of radius r (empty: no kernel).
std::vector<int32_t> FeatherKernel(int32_t r);
// The plane (one byte a sample, packed rows) blurred along rows and then columns; samples beyond the
// plane count as 0.
void GaussianBlurSparse(uint8_t* plane, int32_t width, int32_t height, const std::vector<int32_t>& taps);
// Three box passes of width (61602 r + 16384) >> 15 in each direction over the plane enlarged by half
// that width with zeros; raises 1 when a pass's plane would pass 2^30 samples.
void BoxBlur3(uint8_t* plane, int32_t width, int32_t height, int32_t r);

}  // namespace imaging::ops
