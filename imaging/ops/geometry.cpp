/*
 * Builds new layers from existing ones and hands blocks over to them. Each layer under
 * construction sits in a LayerOwner until its last step succeeds, so an early return of 0 destroys
 * it. Masks are cloned separately, attached to the new layer and then released from their owner.
 */
#include "imaging/ops/geometry.h"

namespace imaging::ops {

// On false, out is untouched. The order of the edges is not checked.
bool MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom, PixRect& out) {
    if (!FitsInt32(left) || !FitsInt32(top) || !FitsInt32(right) || !FitsInt32(bottom)) return false;
    out = PixRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                  static_cast<int32_t>(bottom)};
    return true;
}

PixHandle CopyWithMask(PixHandle layer) {
    LayerOwner copy(pixCloneLayer(layer, 1, nullptr));
    if (!copy.get()) return 0;
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(copy.get(), m.get())) return 0;
        // Released after the attach, because the mask now goes with the copy and must outlive this
        // scope.
        m.release();
    }
    return copy.release();
}

PixHandle CloneOver(PixHandle layer, const PixRect& rect, bool withMask) {
    LayerOwner made(pixCloneLayer(layer, 0, nullptr));
    if (!made.get() || pixSetLayerProperty(made.get(), PIX_LAYER_RECT, &rect, sizeof(rect), 0) < 0) return 0;
    const PixHandle mask = withMask ? LayerMask(layer) : 0;
    if (mask) {
        LayerOwner m(pixCloneLayer(mask, 0, nullptr));
        const int32_t eight = 8;
        // The mask takes the layer's block size, so the two share one tile grid over rect.
        if (!m.get() || !CopyTiling(layer, m.get()) ||
            pixSetLayerProperty(m.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0 ||
            pixSetLayerProperty(m.get(), PIX_LAYER_RECT, &rect, sizeof(rect), 0) < 0 ||
            !AttachMask(made.get(), m.get()))
            return 0;
        m.release();
    }
    return made.release();
}

bool CopyTiling(PixHandle from, PixHandle to) {
    for (const int32_t id : {PIX_LAYER_BLOCK_WIDTH, PIX_LAYER_BLOCK_HEIGHT}) {
        int32_t v = 0;
        // A short read counts as failure; the width may already be set when the height fails.
        if (pixGetLayerProperty(from, id, &v, sizeof(v), nullptr) != sizeof(v) ||
            pixSetLayerProperty(to, id, &v, sizeof(v), 0) < 0)
            return false;
    }
    return true;
}

PixHandle NewLayer(const PixRect& rect, int32_t bits, PixHandle tilingOf) {
    LayerOwner made(pixCreateLayer(rect.left, rect.top, rect.right, rect.bottom, nullptr));
    if (!made.get() || pixSetLayerProperty(made.get(), PIX_LAYER_BITS, &bits, sizeof(bits), 0) < 0) return 0;
    // A failed tiling copy drops the whole layer, so no caller gets one with a different grid.
    if (tilingOf && !CopyTiling(tilingOf, made.get())) return 0;
    return made.release();
}

// On false the block stays owned and is destroyed with this object. After success get() returns
// null, so pointers to its data should be used before the insert.
bool BlockOwner::InsertInto(PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(b_, layer, nullptr);
    if (!placed) return false;
    if (placed != b_) pixDestroyBlock(placed);
    pixUnlockBlock(b_, 1);
    b_ = nullptr;
    return true;
}

}  // namespace imaging::ops
