// What the band filters share: the guard pattern of the neighbourhood driver, the keep-mask flag, the
// rounded-mean division tables and the split of a band's progress into two passes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

// The layer's PIX_LAYER_KEEP_MASK, 1 when it cannot be read.
inline int32_t KeepMaskFlag(PixHandle layer) {
    int32_t v = 1;
    if (pixGetLayerProperty(layer, PIX_LAYER_KEEP_MASK, &v, sizeof(v), nullptr) !=
        static_cast<int32_t>(sizeof(v)))
        return 1;
    return v;
}

// The guard of the driver run: a raise gives *out = 1 and no layer; otherwise *out = 0 whether or not
// the driver made a layer (a cancelled run gives none).
template <class F>
PixHandle DriverGuard(int32_t* out, F&& body) noexcept {
    PixHandle result = 0;
    try {
        result = body();
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
    if (out) *out = 0;
    return result;
}

// D[s] = (s + n / 2) / n for s = 0 .. 256 n - 1: the rounded mean of n bytes from their sum. Raises
// when the table cannot be had.
inline void BuildMeanTable(WorkBuffer& buffer, int32_t n) {
    if (!buffer.Allocate(int64_t{256} * n)) platform::pixpltfm::pixThrow(1);
    uint8_t* d = buffer.data();
    for (int32_t s = 0; s < 256 * n; ++s) d[s] = static_cast<uint8_t>((s + n / 2) / n);
}

// The two halves of a band's progress: [start, mid] and [mid, end].
struct PassProgress {
    ProgressRecord first{}, second{};
    ProgressRecord* firstPtr = nullptr;
    ProgressRecord* secondPtr = nullptr;
    explicit PassProgress(const ProgressRecord* band) {
        if (!band) return;
        const int32_t mid = static_cast<int32_t>(band->start + (int64_t{band->end} - band->start) / 2);
        first = *band;
        first.end = mid;
        second = *band;
        second.start = mid;
        firstPtr = &first;
        secondPtr = &second;
    }
};

inline int32_t ClampIndex(int64_t i, int32_t n) {
    return static_cast<int32_t>(std::clamp<int64_t>(i, 0, n - 1));
}

}  // namespace imaging::ops
