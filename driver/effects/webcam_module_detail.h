// Effects module internals shared by its source files (webcam_module.cpp, zoom_window.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/media/image_buffer.h"
#include "driver/media/result_codes.h"

namespace driver::core::module_detail {

// Feature bytes of the mask.
enum Feature : int32_t {
    kZoomFeature = 0,
    kFaceFeature = 1,
    kEnhanceFeature = 2,
    kSecurityFeature = 3,
    kLogoFeature = 4,
    kBackgroundFeature = 5,
    kStyleFeature = 6,
    kAttributeFeature = 7,
};

// The first failure of a sequence of steps wins.
inline void keep(ComponentResult& result, ComponentResult r) {
    if (result == kResultDone) {
        result = r;
    }
}

// A record narrowed to one half of a planar picture (mode 1: columns from `offset`, else rows).
inline CImageBuffer narrowed(const CImageBuffer& picture, int32_t mode, int32_t offset) {
    CImageBuffer half = picture;
    if (mode == 1) {
        half.width = picture.width / 2;
        half.planeY += offset;
        half.planeU += offset / 2;
        half.planeV += offset / 2;
    } else {
        half.height = picture.height / 2;
        const ptrdiff_t chroma =
            static_cast<ptrdiff_t>(offset / ChromaHeightDivisor(picture.pixelType)) * (picture.stride / 2);
        half.planeY += static_cast<ptrdiff_t>(offset) * picture.stride;
        half.planeU += chroma;
        half.planeV += chroma;
    }
    ComputePlaneSizes(&half);
    return half;
}

}  // namespace driver::core::module_detail
