// Quarter-sample candidate error of the motion estimator's refinement.
#pragma once

#include <cstdint>

namespace driver::interp {

// Error given to a candidate whose window or candidate origin leaves the safe area.
constexpr int32_t kCandidateOutside = 0x4000;

// SAD of the window of `current` at blockOffset + rowOffset rows (columns 0..15 of rows 0, 2, 4, 6)
// against the window of `reference` displaced by the packed quarter-sample vector (x low, y high
// 16 bits) and interpolated there. kCandidateOutside when either origin lies outside
// stride + 1 .. (height - 9) * stride - 17; the planes are then not read.
int32_t CandidateError(const uint8_t* reference, const uint8_t* current, uint32_t vector, int32_t blockOffset,
                       int32_t stride, int32_t height, int32_t rowOffset);

// SAD of one quarter-sample phase (fracX + 4 * fracY); 0 without reading for an index above 15.
// stepX is +1 or -1, stepY +stride or -stride: where the interpolation neighbours lie.
uint32_t QuarterPelSad(const uint8_t* block, const uint8_t* candidate, int32_t fracX, int32_t fracY,
                       int32_t stepX, int32_t stepY, int32_t stride);

}  // namespace driver::interp
