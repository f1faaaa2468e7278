// The layer histogram: every block read where it lies, cell by cell, and released clean so neither
// the layer nor its picture reads as changed.
#include <algorithm>
#include <cstring>

#include "imaging/ops/colour_helpers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

// Returns 1 only after a complete count. Each table is optional and needs 256 entries. They are
// cleared before the layer is checked, so a refusal leaves zeros, while a cancel leaves partial
// counts.
int32_t LayerHistogram(PixHandle layer, int32_t* red, int32_t* green, int32_t* blue, int32_t* all,
                       const ProgressRecord* progress) {
    if (!red && !green && !blue && !all) return 0;
    for (int32_t* t : {red, green, blue, all})
        if (t) std::memset(t, 0, 256 * sizeof(int32_t));
    LayerInfo info;
    if (!ReadLayerInfo(layer, info) || (info.bits != 8 && info.bits != 24)) return 0;
    const int64_t total = LayerBlockCount(layer);
    int64_t counted = 0;
    for (int32_t y = 0; y < info.height; y += info.tileHeight) {
        for (int32_t x = 0; x < info.width; x += info.tileWidth) {
            BlockRecord* b = pixLockBlock(layer, x, y, nullptr);
            // Empty cells add nothing, not even to entry 0, and do not advance the progress count.
            if (!b) continue;
            // The block's pixels inside the layer.
            const int32_t w = std::min(b->right, info.width) - std::max(b->left, 0);
            const int32_t rows = std::min(b->bottom, info.height) - std::max(b->top, 0);
            // Skips the part of the block that lies above or left of the layer: a top of -4 moves
            // the start down 4 rows.
            const uint8_t* p = b->data + int64_t{std::max(-b->top, 0)} * b->stride +
                               int64_t{std::max(-b->left, 0)} * (info.bits / 8);
            bool stop = !b->data;
            for (int32_t i = 0; i < rows && !stop; ++i, p += b->stride) {
                if (i % 15 == 0 && Cancelled(progress)) {
                    stop = true;
                    break;
                }
                if (info.bits == 8) {
                    // A gray value goes once into every table supplied.
                    for (int32_t k = 0; k < w; ++k)
                        for (int32_t* t : {red, green, blue, all})
                            if (t) ++t[p[k]];
                    continue;
                }
                for (int32_t k = 0; k < w; ++k) {
                    const uint8_t* q = p + 3 * k;
                    // Pixels are stored blue, green, red. The combined table gets three counts per
                    // pixel, so its sum is three times the number of pixels.
                    if (blue) ++blue[q[0]];
                    if (green) ++green[q[1]];
                    if (red) ++red[q[2]];
                    if (all) ++all[q[0]], ++all[q[1]], ++all[q[2]];
                }
            }
            // Unlocking comes before the stop test, so a cancelled count leaves no block locked.
            pixUnlockBlock(b, 0);
            if (stop) return 0;
            ReportProgress(progress, ++counted, total);
        }
    }
    return 1;
}

}  // namespace imaging::ops
