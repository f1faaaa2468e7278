// Small helpers of the exported operations without a raising guard: the code straight into *out, the
// gray-or-24-bit test, and the process-wide generator's next draw (0..32767).
#pragma once

#include <cstdint>

#include "imaging/ops/frame.h"
#include "platform/base/random.h"

namespace imaging::ops {

// Writes the code when there is an out-cell; false, for `return Refuse(out, code), 0;`.
inline bool Refuse(int32_t* out, int32_t code) {
    if (out) *out = code;
    return false;
}

inline bool GrayOr24(PixHandle layer) {
    return IsGrayLayer(layer) || LayerBits(layer) == 24;
}

inline int Rand() {
    return platform::base::globalRandom().next();
}

}  // namespace imaging::ops
