// A layer's dependent layers (mask, float layer, extra mask), its shape (a rectangle mask through
// the shape matrix), rasterising a shape layer and cutting a layer with a selection.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/layer.h"
#include "imaging/engine/rect_mask.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

PixRect RectOf(PixHandle layer) {
    // Starts as an empty rectangle because the result of the property call is not looked at.
    PixRect r{};
    pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

}  // namespace

// Three cases: the same handle changes nothing, a new handle replaces and destroys the old mask,
// and 0 detaches the old mask but leaves it alive for whoever holds its handle.
void Layer::AttachMask(PixHandle mask) {
    // Must come before the destroy below, or attaching the current mask again would destroy it and
    // then store its dead handle.
    if (mask == mask_) return;
    DropLevels();  // the old mask's levels with the layer's
    if (mask_) {
        // The old rectangle has to be read while the old mask still exists.
        const PixRect old = RectOf(mask_);
        SendChangeNotice(PIX_NOTIFY_PIXELS, &old);
        if (mask) pixDestroyLayer(mask_);
    }
    mask_ = mask;
    SetPicture(mask, picture_);
    if (mask) SendChangeNotice(PIX_NOTIFY_PIXELS, &rect_);
}

// Attaching the current handle again is not a no-op as it is in AttachMask: both notices are sent
// again, and the comparison before the destroy keeps the layer alive. A handle of 0 detaches
// without destroying.
void Layer::AttachFloat(PixHandle floating) {
    if (floatLayer_) {
        const PixRect old = RectOf(floatLayer_);
        SendChangeNotice(PIX_NOTIFY_PIXELS, &old);
        if (floating && floating != floatLayer_) pixDestroyLayer(floatLayer_);
    }
    floatLayer_ = floating;
    SetPicture(floating, picture_);
    if (floating) {
        const PixRect now = RectOf(floating);
        SendChangeNotice(PIX_NOTIFY_PIXELS, &now);
    }
}

// Swaps handles and destroys neither layer: the previous extra mask, or 0, goes back to the
// caller, who has to deal with it.
PixHandle Layer::InsertMaskEx(PixHandle extra) {
    const PixHandle old = extraMask_;
    DropLevels();
    extraMask_ = extra;
    setTag(kTagLayerExtraMask);
    SendChangeNotice(PIX_NOTIFY_STRUCTURE, &rect_);
    return old;
}

PixHandle Layer::RemoveMaskEx() {
    const PixHandle old = InsertMaskEx(0);
    // InsertMaskEx has just set the extra mask tag even for 0, so the plain tag must be put back
    // after it.
    setTag(kTagLayer);
    return old;
}

// Kind 3 marks a shape. A layer also counts as one when its mask is a shape, or when its mask
// handle cannot be locked, so a result of 1 does not prove that this layer has a shape_ of its
// own.
int32_t Layer::IsShape() {
    if (kind_ == 3) return 1;
    if (!mask_) return 0;
    ObjectLock<Layer> m(mask_, 0);
    return !m || m->kind_ == 3 ? 1 : 0;
}

// The first call creates the rectangle mask from rect_, so the rectangle must be set before the
// matrix. That new mask is not given the matrix here; Raster and MoveShapeMask pass it on when
// they rasterise. Later calls hand it to the existing mask directly.
int32_t Layer::SetShapeMatrix(const double* m) {
    std::memcpy(shapeMatrix_.data(), m, sizeof(shapeMatrix_));
    hasShapeMatrix_ = true;
    if (shape_) {
        ObjectLock<RectMask> s(shape_, 1);
        if (s) s->SetTransform(m);
        return 1;
    }
    shape_ = RectMask::Create(&rect_);
    return shape_ ? 1 : 0;
}

bool Layer::GetShapeMatrix(double* out) const {
    // False leaves out untouched. LayerTransform::TransformLayer uses this answer to tell a mask
    // with a usable shape matrix from one it must sample as pixels.
    if (!hasShapeMatrix_ || !out) return false;
    std::memcpy(out, shapeMatrix_.data(), sizeof(shapeMatrix_));
    return true;
}

void Layer::MoveShapeMask(const PixRect& old, const PixRect& now) {
    if (!mask_) return;
    ObjectLock<Layer> m(mask_, 1);
    if (!m) return;
    if (!m->IsShape()) {
        // Moved by the layer's step, keeping its own size (its store is sized to it).
        const int64_t dx = int64_t{now.left} - old.left, dy = int64_t{now.top} - old.top;
        const PixRect r = m->rect_;
        // Worked in 64 bits so that a move past the int32 range is seen and skipped, leaving the
        // mask in place. With the layer going from left 10 to left 25, dx is 15 and a mask at left
        // 5 lands at 20.
        const int64_t l = r.left + dx, t = r.top + dy, rr = r.right + dx, b = r.bottom + dy;
        if (l >= INT32_MIN && t >= INT32_MIN && rr <= INT32_MAX && b <= INT32_MAX && (dx || dy)) {
            m->rect_ = PixRect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(rr),
                               static_cast<int32_t>(b)};
            m->DropLevels();  // its levels are those of the old place
        }
        return;
    }
    if (!m->shape_) return;
    ObjectLock<RectMask> s(m->shape_, 1);
    if (!s) return;
    // The offset below moves rasterised rows, so a shape without rows yet is first rasterised
    // against the old rectangle.
    if (!s->rasterised()) s->Rasterize(m->shapeMatrix_.data(), &old);
    s->Offset(now.left - old.left, now.top - old.top);
}

// Takes rect in the same coordinates as rect_ and leaves the block's record in them; Raster shifts
// the record to layer coordinates. The block comes back still held, so the caller must release it.
// Null means an empty rectangle, a size that does not fit, or a failed lock or allocation.
Block* Layer::ShapeRowsToBlock(const PixRect& rect) {
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    if (w <= 0 || h <= 0) return nullptr;
    ObjectLock<RectMask> s(shape_, 0);
    if (!s) return nullptr;
    const int32_t bpp = Block::BytesPerPixel(bits_),
                  stride = Block::RowStride(static_cast<int32_t>(w), bits_);
    // Computed in 64 bits so that a large rectangle is refused below and does not wrap to a small
    // allocation.
    const int64_t size = int64_t{stride} * h + 4;
    if (stride <= 0 || size > INT32_MAX) return nullptr;
    Block* b = Block::Create(static_cast<int32_t>(size), 1);
    if (!b) return nullptr;
    BlockRecord& r = b->record();
    r.left = rect.left;
    r.top = rect.top;
    r.right = rect.right;
    r.bottom = rect.bottom;
    r.stride = stride;
    r.bitsPerPixel = bits_;
    // One coverage byte per pixel, whatever the depth of the block; the row is widened to full
    // pixels at the end of each pass.
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        std::fill(row.begin(), row.end(), 0);
        // Drops positions outside rect, so spans that stick out on either side need no clipping of
        // their own.
        auto put = [&](int64_t x, uint8_t v) {
            if (x >= rect.left && x < rect.right) row[static_cast<size_t>(x - rect.left)] = v;
        };
        // A row the shape does not touch has no record and stays all 0.
        if (const MaskRow* mr = s->GetRow(y)) {
            for (int32_t i = 0; i < std::min(mr->spanCount, 2); ++i) {
                const MaskSpan& sp = mr->spans[i];
                for (int32_t k = 0; k < sp.count; ++k) put(int64_t{sp.x} + k, sp.coverage[k]);
            }
            // The two spans are the partly covered left and right edges, and everything between
            // them is fully covered. With span 0 at x 10 holding 2 values and span 1 at x 20,
            // columns 12 to 19 become 255.
            if (mr->spanCount >= 2) {
                const int64_t from =
                    std::max<int64_t>(int64_t{mr->spans[0].x} + mr->spans[0].count, rect.left);
                const int64_t to = std::min<int64_t>(mr->spans[1].x, rect.right);
                for (int64_t x = from; x < to; ++x) put(x, 255);
            }
        }
        // Each value fills the bytes of its pixel (one byte at 8 bits).
        uint8_t* out = r.data + (int64_t{y} - rect.top) * stride;
        for (int64_t x = 0; x < w; ++x)
            std::memset(out + x * bpp, row[static_cast<size_t>(x)], static_cast<size_t>(bpp));
    }
    return b;
}

// Turns a shape layer into a pixel layer: rasterises the shape, takes its bounds as the new
// rectangle, fills each slot from the shape's rows, then drops the shape.
int32_t Layer::Raster() {
    if (!IsShape()) return PIX_ERR_BADARG;
    // IsShape also accepts a layer that merely has a shape mask; this test limits the work to a
    // layer with its own shape.
    if (!shape_) return PIX_ERR_RASTER;
    {
        ObjectLock<RectMask> s(shape_, 1);
        if (!s || !s->Rasterize(shapeMatrix_.data(), nullptr)) return PIX_ERR_RASTER;
    }
    PixRect bounds{};
    {
        ObjectLock<RectMask> s(shape_, 0);
        bounds = s->bounds();
    }
    const int64_t bw = int64_t{bounds.right} - bounds.left, bh = int64_t{bounds.bottom} - bounds.top;
    if (bw < 1 || bh < 1 || bw > PIX_MAX_SIDE || bh > PIX_MAX_SIDE) return PIX_ERR_RASTER;
    // rect_ and kind_ are unchanged up to here, so the returns above need no undo. Every failure
    // from here on has to go through it.
    const PixRect kept = rect_;
    rect_ = bounds;
    kind_ = 0;
    auto undo = [&](int32_t code) {
        DetachDataLayer();
        rect_ = kept;
        kind_ = 3;
        return code;
    };
    DetachDataLayer();
    if (EnsureDataLayer() < 0) return undo(PIX_ERR_RASTER);
    ObjectLock<DataLayer> d(dataLayer_, 1);
    if (!d) return undo(PIX_ERR_RASTER);
    // Slots are numbered from 1 to slotCount.
    for (int32_t n = d->slotCount(); n >= 1; --n) {
        PixRect g = d->slot(n).grid;
        // Slot grids count from the layer's corner, but the shape's rows do not. In a layer at
        // left 100, a grid from 0 to 64 asks for columns 100 to 164.
        pixRectOffset(&g, rect_.left, rect_.top);
        Block* b = ShapeRowsToBlock(g);
        if (!b) {
            // Gives up the hold before undo detaches the data layer; forget then keeps the lock
            // object from releasing it again on the way out.
            d.get()->Release(1);
            d.forget();
            return undo(PIX_ERR_RASTER);
        }
        BlockRecord& r = b->record();
        r.left -= rect_.left;
        r.right -= rect_.left;
        r.top -= rect_.top;
        r.bottom -= rect_.top;
        // The displaced block, if there was one, comes back and is no longer the data layer's to
        // free, so it is destroyed here.
        Block* old = d->InsertBlock(*b);
        if (old) old->Destroy();
        b->Release(1);
    }
    // Done last: until every slot is filled, the shape is what undo falls back on.
    pixDestroyRectMask(shape_);
    shape_ = 0;
    hasShapeMatrix_ = false;
    shapeMatrix_ = {};
    return 0;
}

// Zeroes the mask wherever the selection is not 0, creating a mask first if there is none. Returns
// 1 also when there was nothing to cut.
int32_t Layer::Cut(PixHandle selection) {
    if (!mask_) {
        int32_t error = 0;
        const PixHandle m = pixCreateLayer(rect_.left, rect_.top, rect_.right, rect_.bottom, &error);
        if (!m) return PIX_ERR_NOBUFFER;
        const int32_t eight = 8;
        pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, sizeof(eight), 0);
        // tiled like the layer: the pipeline reads a mask block by its layer block's index
        pixSetLayerProperty(m, PIX_LAYER_BLOCK_WIDTH, &blockWidth_, sizeof(blockWidth_), 0);
        pixSetLayerProperty(m, PIX_LAYER_BLOCK_HEIGHT, &blockHeight_, sizeof(blockHeight_), 0);
        AttachMask(m);
        // A new mask starts at 255 throughout so that only selected pixels are taken away. Without
        // a selection the whole area is cleared below, so the fill is skipped.
        if (selection) pixSetLayerBits(nullptr, m, 0, 0, width(), height(), 0, 255);
    }
    ObjectLock<Layer> m(mask_, 1);
    if (!m) return PIX_ERR_NOMEM;
    if (!selection) {
        PixRect local = rect_;
        pixRectOffset(&local, -m->rect_.left, -m->rect_.top);
        m->SetBits(nullptr, local, 0, 0);
        return 1;
    }
    ObjectLock<Layer> sel(selection, 0);
    if (!sel || !sel->dataLayer_ || !m->dataLayer_) return 1;
    ObjectLock<DataLayer> sd(sel->dataLayer_, 0);
    ObjectLock<DataLayer> md(m->dataLayer_, 1);
    if (!sd || !md) return 1;
    const int32_t sbpp = Block::BytesPerPixel(sel->bits_), mbpp = Block::BytesPerPixel(m->bits_);
    std::vector<int32_t> cells;
    for (int32_t n = sd->slotCount(); n >= 1; --n) {
        Block* sb = sd->LockSlot(n);
        if (!sb) continue;
        PixRect sr = sb->rect();
        // Block rectangles count from their own layer's corner, so two shifts are needed to
        // compare them. With the selection at left 50 and the mask at left 20, a selection block
        // from 0 to 64 is 50 to 114 in common coordinates and 30 to 94 in the mask.
        pixRectOffset(&sr, sel->rect_.left, sel->rect_.top);
        PixRect local = sr;
        pixRectOffset(&local, -m->rect_.left, -m->rect_.top);
        cells.clear();
        md->SlotsIn(local, cells);
        const bool selPixels = sb->hasData() && sb->Addressable();
        // A selection block without pixels stands for a single value; a negative colour counts as
        // 0 and cuts nothing.
        const uint8_t uniform = static_cast<uint8_t>(sb->colour() < 0 ? 0 : sb->colour());
        for (const int32_t k : cells) {
            Block* mb = md->LockSlot(k);
            if (!mb) continue;
            const int32_t kind = mb->record().kind;
            // Mask blocks of kind 1 or 2 without pixels are given real ones, since part of the
            // block may have to change. Any other block without pixels is skipped.
            if (!mb->hasData() && !((kind == 1 || kind == 2) && mb->MakePixels())) {
                mb->Release(0);
                continue;
            }
            if (!mb->Addressable()) {
                mb->Release(0);
                continue;
            }
            PixRect mr = mb->rect();
            pixRectOffset(&mr, m->rect_.left, m->rect_.top);
            PixRect meet{};
            if (pixRectIntersect(&meet, &mr, &sr)) {
                const BlockRecord& s = sb->record();
                BlockRecord& t = mb->record();
                for (int32_t y = meet.top; y < meet.bottom; ++y) {
                    // Both the layer's and the block's top come off: with the mask at top 100 and
                    // the block at top 64, y 170 is row 6 of the block.
                    uint8_t* to = t.data + (int64_t{y} - m->rect_.top - t.top) * t.stride;
                    const uint8_t* from =
                        selPixels ? s.data + (int64_t{y} - sel->rect_.top - s.top) * s.stride : nullptr;
                    for (int32_t x = meet.left; x < meet.right; ++x) {
                        const uint8_t v =
                            from ? from[(int64_t{x} - sel->rect_.left - s.left) * sbpp] : uniform;
                        // Any value other than 0 cuts completely, so 1 has the same effect as 255.
                        // For selections deeper than 8 bits, just the first byte of the pixel is
                        // tested.
                        if (v)
                            std::memset(to + (int64_t{x} - m->rect_.left - t.left) * mbpp, 0,
                                        static_cast<size_t>(mbpp));
                    }
                }
            }
            mb->Release(1);
        }
        sb->Release(0);
    }
    return 1;
}

}  // namespace imaging::engine
