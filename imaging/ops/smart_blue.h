// The smoothing's values derived from its strength and size.
#pragma once

#include <cstdint>

namespace imaging::ops {

struct SmartBlueValues {
    float f = 0;               // the compressed size
    int32_t g = 0;             // trunc(f + 0.5): a rectangle needs g + 2 pixels each way
    int32_t ak = 0;            // the edge and similarity threshold
    int32_t boxes = 0;         // box sizes used, largest first (at most 3)
    int32_t lo[3]{}, hi[3]{};  // box k spans [x - lo, x + hi]
    int32_t t = 0;             // the small box's side
};

SmartBlueValues DeriveSmartBlue(int32_t strength, int32_t size);

}  // namespace imaging::ops
