// The temporal enhancer's built-in label picture, stored scrambled and unscrambled on attach.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::interp {

inline constexpr int32_t kLabelWidth = 112;
inline constexpr int32_t kLabelHeight = 48;

struct LabelPicture {
    BYTE* planeY;  // kLabelWidth x kLabelHeight, rows tight, chroma at full resolution
    BYTE* planeU;
    BYTE* planeV;
    uint32_t seed;  // the seed the planes were scrambled with
};

// The planes live in static storage and are unscrambled in place by the first COverlayBlender::Attach;
// callers serialise that first attach.
LabelPicture EnhancerLabel();

}  // namespace driver::interp
