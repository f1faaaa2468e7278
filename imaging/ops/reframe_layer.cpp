// A layer copied into a new rectangle with a mask of where it lay, and the reset of the import's
// special kind.
#include <algorithm>
#include <cstring>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

using platform::pixpltfm::PixRect;

namespace {
// Owns a freshly made block until InsertOwned hands it to a layer and sets b to null. Every early
// return in ReframeLayer relies on this: whichever of the two tile blocks was made but not
// inserted is destroyed on the way out.
struct NewBlockGuard {
    BlockRecord* b;
    ~NewBlockGuard() {
        if (b) pixDestroyBlock(b);
    }
};

// On a null return the guard still holds the block and destroys it later. If the call returns some
// other block, that one is destroyed here. Clearing g.b comes last, because the unlock still needs
// the pointer and the guard must not destroy a block the layer now holds.
bool InsertOwned(NewBlockGuard& g, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(g.b, layer, nullptr);
    if (!placed) return false;
    if (placed != g.b) pixDestroyBlock(placed);
    pixUnlockBlock(g.b, 1);
    g.b = nullptr;
    return true;
}

// True when a cell of the layer overlapping the area (layer coordinates) holds a block.
bool HoldsAny(PixHandle layer, const LayerInfo& info, int32_t left, int32_t top, int32_t right,
              int32_t bottom) {
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, info.width), bottom = std::min(bottom, info.height);
    // Starts on the cell boundary at or before the area, since blocks are looked up by cell
    // corner: with cells 256 high and top at 300, the first row probed is 256.
    for (int32_t y = top - top % info.tileHeight; y < bottom; y += info.tileHeight)
        for (int32_t x = left - left % info.tileWidth; x < right; x += info.tileWidth)
            if (BlockRecord* b = pixLockBlock(layer, x, y, nullptr)) {
                // The lock only tests for presence, so it is undone at once, and the first hit
                // settles the answer.
                pixUnlockBlock(b, 0);
                return true;
            }
    return false;
}
}  // namespace

PixHandle ReframeLayer(PixHandle layer, const PixRect* newRect, ProgressRecord* progress, bool heldOnly) {
    LayerInfo info;
    if (!layer || !newRect || !ReadLayerInfo(layer, info)) return 0;
    // Widened before subtracting, so rectangles with far-apart corners cannot overflow; empty,
    // inverted and oversized ones are then refused.
    const int64_t W = int64_t{newRect->right} - newRect->left, H = int64_t{newRect->bottom} - newRect->top;
    if (W < 1 || H < 1 || W > PIX_MAX_SIDE || H > PIX_MAX_SIDE) return 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    if (pixSetLayerProperty(result.get(), PIX_LAYER_RECT, newRect, sizeof(PixRect), 0) < 0) return 0;
    const PixHandle sourceMask = LayerMask(layer);
    LayerOwner m(sourceMask
                     ? pixCloneLayer(sourceMask, 0, nullptr)
                     : pixCreateLayer(newRect->left, newRect->top, newRect->right, newRect->bottom, nullptr));
    if (!m.get()) return 0;
    const int32_t eight = 8;
    // A newly created mask is set to 8 bits because its blocks are made below with one byte per
    // pixel.
    if (!sourceMask && pixSetLayerProperty(m.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0) return 0;
    if (pixSetLayerProperty(m.get(), PIX_LAYER_RECT, newRect, sizeof(PixRect), 0) < 0) return 0;
    // The mask's blocks go into the same cells as the pixels'.
    if (pixSetLayerProperty(m.get(), PIX_LAYER_BLOCK_WIDTH, &info.tileWidth, sizeof(int32_t), 0) < 0 ||
        pixSetLayerProperty(m.get(), PIX_LAYER_BLOCK_HEIGHT, &info.tileHeight, sizeof(int32_t), 0) < 0)
        return 0;
    if (!AttachMask(result.get(), m.get())) return 0;
    // The mask now belongs to the result, so the owner lets go of it; the plain handle is kept for
    // inserting mask blocks.
    const PixHandle mask = m.release();
    const int32_t bytes = info.bits / 8;
    // Added to a position in the new layer, these give the position in the source. With the
    // source's left at 100 and the new left at 60, dx is -40, so new column 40 reads source column
    // 0.
    const int32_t dx = newRect->left - info.rect.left, dy = newRect->top - info.rect.top;
    // The source's place in the new layer's coordinates.
    const PixRect old{info.rect.left - newRect->left, info.rect.top - newRect->top,
                      info.rect.right - newRect->left, info.rect.bottom - newRect->top};
    // Rounds up so that a partial last tile counts: a width of 600 with 256-wide tiles gives 3
    // columns, the last one 600 - 512 = 88 wide.
    const int32_t cols = static_cast<int32_t>((W + info.tileWidth - 1) / info.tileWidth);
    const int32_t rows = static_cast<int32_t>((H + info.tileHeight - 1) / info.tileHeight);
    const int64_t total = int64_t{cols} * rows;
    int64_t done = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = r * info.tileHeight;
        const int32_t h = r == rows - 1 ? static_cast<int32_t>(H) - y : info.tileHeight;
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t x = c * info.tileWidth;
            const int32_t w = c == cols - 1 ? static_cast<int32_t>(W) - x : info.tileWidth;
            // Polled at the first column of each row and at every 15th after it, not for every
            // tile.
            if (c % 15 == 0 && Cancelled(progress)) return 0;
            // With heldOnly, a tile whose source cells hold no block gets neither a pixel nor a
            // mask block, but it still counts as done so that progress reaches the total.
            if (heldOnly && !HoldsAny(layer, info, x + dx, y + dy, x + dx + w, y + dy + h)) {
                if (HasProgress(progress)) ReportProgress(progress, ++done, total);
                continue;
            }
            NewBlockGuard pixels{NewBlock(x, y, w, h, bytes)};
            NewBlockGuard maskBlock{NewBlock(x, y, w, h, 1)};
            if (!pixels.b || !maskBlock.b) return 0;
            if (pixGetLayerBits(pixels.b->data, layer, x + dx, y + dy, x + dx + w, y + dy + h,
                                pixels.b->stride) != 0)
                return 0;
            if (sourceMask) {
                if (pixGetLayerBits(maskBlock.b->data, sourceMask, x + dx, y + dy, x + dx + w, y + dy + h,
                                    maskBlock.b->stride) != 0)
                    return 0;
            } else {
                // Zeroed first: only the source's old rectangle reads 255.
                std::memset(maskBlock.b->data, 0, static_cast<size_t>(maskBlock.b->stride) * h);
                const PixRect tile{x, y, x + w, y + h};
                PixRect in{};
                // The overlap is in new-layer coordinates, hence the subtraction of x and y below.
                // If the old rectangle spans columns 40 to 340, the tile at 256 gets 84 bytes of
                // 255 per row, from its first column.
                if (platform::pixpltfm::pixRectIntersect(&in, &tile, &old)) {
                    for (int32_t yy = in.top; yy < in.bottom; ++yy)
                        std::memset(maskBlock.b->data + static_cast<size_t>(yy - y) * maskBlock.b->stride +
                                        (in.left - x),
                                    255, static_cast<size_t>(in.right - in.left));
                }
            }
            if (!InsertOwned(pixels, result.get()) || !InsertOwned(maskBlock, mask)) return 0;
            if (HasProgress(progress)) ReportProgress(progress, ++done, total);
        }
    }
    return result.release();
}

// Acts only when the kind reads back at full size and equals 2; other layers keep their kind and
// extra record. For kind 2 both are cleared together, so no old record stays behind under kind 0.
void ResetLayerKind(PixHandle layer) {
    if (!layer) return;
    int32_t kind = 0;
    if (pixGetLayerProperty(layer, PIX_LAYER_KIND, &kind, sizeof(kind), nullptr) != sizeof(kind) || kind != 2)
        return;
    const int32_t zero = 0;
    pixSetLayerProperty(layer, PIX_LAYER_KIND, &zero, sizeof(zero), 0);
    const LayerExtraRecord blank{};
    pixSetLayerProperty(layer, PIX_LAYER_EXTRA_RECORD, &blank, sizeof(blank), 0);
}

}  // namespace imaging::ops
