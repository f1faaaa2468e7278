// Built-in badge pictures of the picture enhancement, stored scrambled and unscrambled on attach.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

struct BadgePicture {
    int32_t width;
    int32_t height;
    BYTE* planeY;  // full-resolution planes, rows tight
    BYTE* planeU;
    BYTE* planeV;
    uint32_t seed;  // the seed the planes were scrambled with
};

// 88 x 48 for 1600-pixel-wide output, else 64 x 32. The planes live in static storage and are
// unscrambled in place by the first COverlayBlender::Attach; callers serialise that first attach.
BadgePicture LargeBadge();
BadgePicture SmallBadge();

}  // namespace driver::core
