// A layer cut back to the cells its source holds blocks for: for drivers that write whole bands, so
// an empty cell of a sparse layer stays empty.
#include <algorithm>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

// Takes ownership of made at once, so it is released on every failing path; source is only read.
// The result is either made itself or a new layer holding only the wanted cells.
PixHandle KeepHeldCells(PixHandle made, PixHandle source) {
    LayerOwner full(made);
    LayerInfo info;
    if (!full.get() || !ReadLayerInfo(source, info)) return 0;
    // Rounded up so that a partial tile counts: width 100 with 64-pixel tiles gives 2 columns.
    const int32_t cols = (info.width + info.tileWidth - 1) / info.tileWidth;
    const int32_t rows = (info.height + info.tileHeight - 1) / info.tileHeight;
    bool every = true;
    for (int32_t r = 0; r < rows && every; ++r)
        for (int32_t c = 0; c < cols && every; ++c)
            if (BlockRecord* b = pixLockBlock(source, c * info.tileWidth, r * info.tileHeight, nullptr))
                pixUnlockBlock(b, 0);
            else
                every = false;
    // With no empty cell there is nothing to cut, so the layer goes back without a copy.
    if (every) return full.release();
    LayerOwner kept(pixCloneLayer(full.get(), 0, nullptr));
    if (!kept.get()) return 0;
    const int32_t B = LayerBits(full.get()) / 8;
    WorkBuffer tile;
    if (B <= 0 || !tile.Allocate(int64_t{info.tileWidth} * info.tileHeight * B)) return 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t left = c * info.tileWidth, top = r * info.tileHeight;
            // The lock only asks whether the source has a block here; the pixels copied come from
            // full.
            BlockRecord* b = pixLockBlock(source, left, top, nullptr);
            if (!b) continue;
            pixUnlockBlock(b, 0);
            const int32_t right = std::min(left + info.tileWidth, info.width);
            const int32_t bottom = std::min(top + info.tileHeight, info.height);
            // Rows are packed to the clipped width, so an edge tile uses a shorter stride than an
            // inner one.
            const int32_t stride = (right - left) * B;
            if (pixGetLayerBits(tile.data(), full.get(), left, top, right, bottom, stride) != 0 ||
                pixSetLayerBits(tile.data(), kept.get(), left, top, right, bottom, stride, -1) != 0)
                return 0;
        }
    if (const PixHandle mask = LayerMask(full.get())) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(kept.get(), m.get())) return 0;
        // Once attached, the mask belongs to kept, so this owner must let go or it would be freed
        // twice.
        m.release();
    }
    return kept.release();
}

}  // namespace imaging::ops
