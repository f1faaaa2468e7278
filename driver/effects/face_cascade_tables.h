// Trained tables of the frontal-face cascade, generated at build time from the cascade data file.
#pragma once

#include <cstdint>

namespace driver::effects {

inline constexpr int32_t kCascadeWindow = 24;
inline constexpr int32_t kCascadeStages = 25;
inline constexpr int32_t kCascadeFeatures = 2913;
inline constexpr int32_t kCascadeRectsPerFeature = 3;
// Bytes per rectangle: x, y, width, height, weight.
inline constexpr int32_t kCascadeRectBytes = 5;

// Features per stage, in stage order; they add up to kCascadeFeatures.
extern const int32_t kCascadeStageCounts[kCascadeStages];
extern const float kCascadeStageThresholds[kCascadeStages];
// Per feature, in feature order across the stages: threshold, left value, right value.
extern const float kCascadeFeatureValues[kCascadeFeatures * 3];
// Per feature three rectangles of five signed bytes; an absent third rectangle is all zero.
extern const int8_t kCascadeRects[kCascadeFeatures * kCascadeRectsPerFeature * kCascadeRectBytes];

}  // namespace driver::effects
