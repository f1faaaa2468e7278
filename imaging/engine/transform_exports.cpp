// Exports that move pixels geometrically: crop and resize into a block, the two transforms and the
// layer copy.
#include <algorithm>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/layer_transform.h"
#include "imaging/engine/resample.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

extern "C" {

// Checks the request, then hands the pixels to ResampleLayerFixed (mode 1) or ResampleLayerSmooth
// (mode 2). 0 is the answer for every rejected argument, so a caller learns that nothing was done
// but not why.
int32_t pixCropResize(BlockRecord* destination, const PixRect* area, PixHandle layer,
                      const ScaleRatio* xScale, const ScaleRatio* yScale, int32_t mode) noexcept {
    if (!destination || !area || !layer || !xScale || !yScale) return 0;
    return GuardQuiet<int32_t>(0, [&]() -> int32_t {
        if (mode != 1 && mode != 2) return 0;
        // Both terms of both ratios must be positive: a zero or negative one is turned away before
        // a Ratio is built from it.
        if (xScale->numerator <= 0 || xScale->denominator <= 0 || yScale->numerator <= 0 ||
            yScale->denominator <= 0)
            return 0;
        // Differences are taken in 64 bits because right - left can leave the int32 range when the
        // edges have opposite signs. An empty or inverted area ends here.
        const int64_t w = int64_t{area->right} - area->left, h = int64_t{area->bottom} - area->top;
        if (w <= 0 || h <= 0) return 0;
        int32_t bits = 0;
        {
            // The lock lives only as long as this block; the resampler below is given the handle,
            // not the locked layer.
            ObjectLock<Layer> l(layer, 0);
            if (!l) return 0;
            bits = l->bits();
        }
        // The area must fit the block's own rows.
        Block* b = Block::FromRecord(destination);
        if (!b) return 0;
        const BlockRecord& r = b->record();
        const int64_t bw = int64_t{r.right} - r.left, bh = int64_t{r.bottom} - r.top;
        // The stride test keeps a row of output inside a row of the block: an area 100 wide at 3
        // bytes per pixel needs a stride of at least 300. A negative stride fails it too.
        const bool fits = r.data && w <= bw && h <= bh && int64_t{r.stride} >= w * Block::BytesPerPixel(bits);
        b->EngineObject::Release(0);
        if (!fits) return 0;
        const Ratio x{xScale->numerator, xScale->denominator}, y{yScale->numerator, yScale->denominator};
        return mode == 1 ? ResampleLayerFixed(destination->data, destination->stride, *area, x, y, layer)
                         : ResampleLayerSmooth(destination->data, destination->stride, *area, x, y, layer);
    });
}

// Chooses the transform class from the matrix. The error slot is optional here; a null layer or
// matrix sets PIX_ERR_BADARG and gives 0.
PixHandle pixCropTransform(PixHandle layer, const PixRect* crop, const double transform[9], int32_t widen,
                           int32_t extra, int32_t* error) noexcept {
    if (!layer || !transform) {
        if (error) *error = PIX_ERR_BADARG;
        return 0;
    }
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        const TransformMatrix probe(transform);
        // Without cross terms x depends on x alone and y on y alone, so scales, mirrors and shifts
        // take the axis-aligned path. A quarter turn has cross terms and goes to LayerTransform.
        if (probe.IsAxisAligned()) {
            AxisAlignedTransform t(transform);
            return t.TransformLayer(layer, crop, widen, extra, error);
        }
        LayerTransform t(transform);
        return t.TransformLayer(layer, crop, widen, extra, error);
    });
}

PixHandle pixTransform(PixHandle layer, const double transform[9], int32_t widen, int32_t extra,
                       int32_t* error) noexcept {
    return pixCropTransform(layer, nullptr, transform, widen, extra, error);
}

// Copies block by block. Having nothing to copy (a null handle, a source that cannot be locked,
// areas that do not meet) counts as success and returns 0; PIX_ERR_BADARG is for a destination
// that cannot be locked or for differing depths.
int32_t pixCopyLayer(PixHandle destination, PixHandle source, const PixPoint* at,
                     const PixRect* sourceArea) noexcept {
    if (!destination || !source) return 0;
    return Guarded(
        [&]() -> int32_t {
            ObjectLock<Layer> d(destination, 1);
            if (!d) return PIX_ERR_BADARG;
            ObjectLock<Layer> s(source, 0);
            if (!s) return 0;
            // Bytes are passed on without conversion, and bpp below serves for the source
            // addresses, so both layers need the same depth.
            if (s->bits() != d->bits()) return PIX_ERR_BADARG;
            const int32_t bpp = Block::BytesPerPixel(s->bits());
            const PixRect S = s->rect(), D = d->rect();
            PixRect A = S;
            // When this clip trims the left or top, the point in at receives the corner of the
            // trimmed area, not the corner that was asked for.
            if (sourceArea && !pixRectIntersect(&A, sourceArea, &S)) return 0;
            const int32_t dx = at ? at->x : 0, dy = at ? at->y : 0;
            // The target, clipped on every side; the source area loses what the clip cut off.
            const PixRect wanted{
                dx, dy, static_cast<int32_t>(std::min<int64_t>(int64_t{dx} + A.right - A.left, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(int64_t{dy} + A.bottom - A.top, INT32_MAX))};
            PixRect T{};
            if (!pixRectIntersect(&T, &wanted, &D)) return 0;
            // With A = 0..100, at.x = -10 and a destination of 0..50, wanted is -10..90 and T is
            // 0..50, so A becomes 10..60: the ten columns cut off on the left are skipped in the
            // source too.
            A.left += T.left - wanted.left;
            A.top += T.top - wanted.top;
            A.right = A.left + (T.right - T.left);
            A.bottom = A.top + (T.bottom - T.top);
            ObjectLock<DataLayer> store(s->dataLayer(), 0);
            if (!store) return 0;
            PixRect local = A;
            // Slots are looked up relative to the layer's corner, while A is in the same
            // coordinates as the layer rects.
            pixRectOffset(&local, -S.left, -S.top);
            std::vector<int32_t> cells;
            store->SlotsIn(local, cells);
            for (const int32_t n : cells) {
                Block* b = store->LockSlot(n);
                if (!b) continue;
                PixRect br = b->rect();
                pixRectOffset(&br, S.left, S.top);
                PixRect P{};
                // P is the part of A held by this block. A block with data must be addressable;
                // one without data stands for a solid colour and is skipped when that colour is
                // negative.
                if (pixRectIntersect(&P, &br, &A) && (b->hasData() ? b->Addressable() : b->colour() >= 0)) {
                    // Source position to target position, then relative to the destination's
                    // corner. With A.left 10 and T.left 0, a piece at P.left 30 lands at 20.
                    PixRect place{P.left - A.left + T.left, P.top - A.top + T.top, 0, 0};
                    place.right = place.left + (P.right - P.left);
                    place.bottom = place.top + (P.bottom - P.top);
                    pixRectOffset(&place, -D.left, -D.top);
                    const BlockRecord& r = b->record();
                    if (b->hasData()) {
                        // Address of P's first pixel: whole rows down from the block's top, then
                        // bpp bytes for each column from its left. The 64-bit factors keep the
                        // products from overflowing.
                        const uint8_t* from = r.data + (int64_t{P.top} - S.top - r.top) * r.stride +
                                              (int64_t{P.left} - S.left - r.left) * bpp;
                        d->SetBits(from, place, r.stride, 0);
                    } else {
                        d->SetBits(nullptr, place, 0, b->colour());
                    }
                }
                // Pairs with LockSlot, also for a block that gave nothing to copy.
                b->Release(0);
            }
            return 0;
        },
        [](int32_t) { return PIX_ERR_GENERIC; });
}

}  // extern "C"
