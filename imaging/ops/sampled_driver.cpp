// Warps: each destination block filled by a proc that reads the source layer wherever it needs.
#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

namespace {
// Fills a fresh block through the proc and inserts it into the layer; false on any failure.
bool FillAndInsert(PixHandle into, PixHandle from, SampleTileProc proc, int32_t bits, intptr_t parameter,
                   int32_t x, int32_t y, int32_t w, int32_t h) {
    BlockRecord* b = NewBlock(x, y, w, h, bits / 8);
    if (!b) return false;
    if (!proc(b, from, bits, parameter)) {
        pixDestroyBlock(b);
        return false;
    }
    BlockRecord* placed = pixInsertBlock(b, into, nullptr);
    if (!placed) {
        pixDestroyBlock(b);
        return false;
    }
    if (placed != b) pixDestroyBlock(placed);
    pixUnlockBlock(b, 1);
    return true;
}

// The proc's block for the mask written through the mask's own grid (its blocks may be of another
// size than the layer's); false on any failure.
bool FillAndWrite(PixHandle into, PixHandle from, SampleTileProc proc, intptr_t parameter, int32_t x,
                  int32_t y, int32_t w, int32_t h) {
    BlockRecord* b = NewBlock(x, y, w, h, 1);
    if (!b) return false;
    const bool ok =
        proc(b, from, 8, parameter) && pixSetLayerBits(b->data, into, x, y, x + w, y + h, b->stride, -1) == 0;
    pixDestroyBlock(b);
    return ok;
}

// True when the source holds a block at the point (looked at, released clean).
bool HoldsBlock(PixHandle layer, int32_t x, int32_t y) {
    BlockRecord* b = pixLockBlock(layer, x, y, nullptr);
    if (!b) return false;
    pixUnlockBlock(b, 0);
    return true;
}
}  // namespace

PixHandle ProcessSampledLayer(PixHandle layer, SampleOpRecord* record) {
    LayerInfo info;
    if (!layer || !record || !record->proc || !ReadLayerInfo(layer, info)) return 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    const PixHandle mask = LayerMask(layer);
    PixHandle maskOut = 0;
    if (mask) {
        LayerOwner m(pixCloneLayer(mask, record->keepMask ? 1 : 0, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        const PixHandle attached = m.release();
        if (!record->keepMask) maskOut = attached;
    }
    ProgressRecord* progress = record->progress;
    const int32_t cols = (info.width + info.tileWidth - 1) / info.tileWidth;
    const int32_t rows = (info.height + info.tileHeight - 1) / info.tileHeight;
    int64_t done = record->done;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = r * info.tileHeight;
        const int32_t h = r == rows - 1 ? info.height - y : info.tileHeight;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t x = c * info.tileWidth;
            const int32_t w = c == cols - 1 ? info.width - x : info.tileWidth;
            if (c % 15 == 0 && Cancelled(progress)) return 0;
            if (HoldsBlock(layer, x, y)) {
                if (!FillAndInsert(result.get(), layer, record->proc, info.bits, record->parameter, x, y, w,
                                   h))
                    return 0;
                if (maskOut && !FillAndWrite(maskOut, mask, record->proc, record->parameter, x, y, w, h))
                    return 0;
            }
            if (HasProgress(progress)) {
                ++done;
                ReportProgress(progress, done, record->total);
                record->done = static_cast<int32_t>(done);
            }
        }
    }
    return result.release();
}

}  // namespace imaging::ops
