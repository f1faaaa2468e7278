// The point driver: a new block per source block, filled by the operation's tile proc, in the order
// of the grid (rows from the top, each from the left). The source's blocks are locked and released
// clean, so neither the layer nor its picture reads as changed.
#include "imaging/ops/frame.h"

namespace imaging::ops {
namespace {

struct BlockGuard {
    BlockRecord* block = nullptr;
    int32_t modified = 0;
    bool destroy = false;  // a block of our own not yet inserted
    ~BlockGuard() {
        if (!block) return;
        if (destroy)
            pixDestroyBlock(block);
        else
            pixUnlockBlock(block, modified);
    }
};

// Inserts the block into the layer; false when the layer refused it (the block is then destroyed).
bool Insert(BlockGuard& g, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(g.block, layer, nullptr);
    if (!placed) return false;
    if (placed != g.block) pixDestroyBlock(placed);  // a displaced block: none in a fresh layer
    g.destroy = false;
    g.modified = 1;
    return true;
}

// A block of the mask's pixels over the tile, read through the engine's clean read (cells the mask
// holds nothing for read 0).
BlockRecord* MaskSource(PixHandle mask, int32_t x, int32_t y, int32_t w, int32_t h) {
    BlockRecord* b = NewBlock(x, y, w, h, 1);
    if (b && pixGetLayerBits(b->data, mask, x, y, x + w, y + h, b->stride) != 0) {
        pixDestroyBlock(b);
        return nullptr;
    }
    return b;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle PxtProc_PixelUnCorrelation_Layer(PixHandle layer, PointTileProc proc, PointOpRecord* record,
                                           int32_t processMask) noexcept {
    LayerInfo info;
    if (!layer || !proc || !record || !ReadLayerInfo(layer, info)) return 0;
    const PixHandle mask = LayerMask(layer);
    const bool maskThrough = mask && processMask;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    PixHandle maskCopy = 0;
    if (mask) {
        LayerOwner m(pixCloneLayer(mask, maskThrough ? 0 : 1, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        maskCopy = m.release();
    }
    ProgressRecord* progress = record->progress;
    const int32_t bytes = info.bits / 8;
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
            BlockGuard src{pixLockBlock(layer, x, y, nullptr)};
            if (src.block) {
                BlockGuard dest{NewBlock(x, y, w, h, bytes), 0, true};
                if (!dest.block) return 0;
                BlockGuard maskDest{maskThrough ? NewBlock(x, y, w, h, 1) : nullptr, 0, true};
                BlockGuard maskSrc{maskThrough ? MaskSource(mask, x, y, w, h) : nullptr, 0, true};
                if (maskThrough && (!maskDest.block || !maskSrc.block)) return 0;
                const int32_t okLayer = proc(dest.block, src.block, info.bits, record->parameters);
                const int32_t okMask =
                    maskThrough ? proc(maskDest.block, maskSrc.block, 8, record->parameters) : 1;
                if (!okLayer || !okMask) return 0;
                if (!Insert(dest, result.get())) return 0;
                if (maskThrough && !Insert(maskDest, maskCopy)) return 0;
            }
            // A cell without a source block stays empty; it still counts.
            if (HasProgress(progress)) {
                ++done;
                ReportProgress(progress, done, record->total);
                record->done = static_cast<int32_t>(done);
            }
        }
    }
    return result.release();
}
