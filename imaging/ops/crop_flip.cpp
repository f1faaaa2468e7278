// A layer cut to a selection (the selection multiplied into its mask), and layers mirrored in bands of
// 8 rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ops/drivers.h"
#include "imaging/ops/geometry.h"

namespace imaging::ops {
namespace {

// Sizes both band buffers in FlipLayerInto and sets its step, so the two must keep using the same
// constant.
constexpr int32_t kBand = 8;

// t[a][b] = (a x b + 127) / 255.
struct ProductTable {
    // 255 is neutral: t[255][b] is b. Two half values, 128 and 128, give 64.
    uint8_t t[256][256];
    ProductTable() {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) t[a][b] = static_cast<uint8_t>((a * b + 127) / 255);
    }
};

const ProductTable& Products() {
    // Filled on the first crop that asks for it and kept for later calls.
    static const ProductTable table;
    return table;
}

PixRect RectOf(PixHandle l) {
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

// Swaps whole pixels from both ends inwards, so the byte order inside a pixel is kept. An odd
// row's middle pixel stays put, and a width of 0 or 1 does nothing.
template <int B>
void ReverseRow(uint8_t* row, int32_t w) {
    uint8_t tmp[B];
    for (int32_t i = 0, j = w - 1; i < j; ++i, --j) {
        std::memcpy(tmp, row + static_cast<size_t>(i) * B, B);
        std::memcpy(row + static_cast<size_t>(i) * B, row + static_cast<size_t>(j) * B, B);
        std::memcpy(row + static_cast<size_t>(j) * B, tmp, B);
    }
}

// Picks the pixel size once per row so that the copies in ReverseRow have a fixed length. The
// default case moves 6 bytes a pixel, so callers must pass only 1, 2, 3 or 6.
void Reverse(int32_t bytes, uint8_t* row, int32_t w) {
    switch (bytes) {
        case 1:
            return ReverseRow<1>(row, w);
        case 2:
            return ReverseRow<2>(row, w);
        case 3:
            return ReverseRow<3>(row, w);
        default:
            return ReverseRow<6>(row, w);
    }
}

// The mirrored rectangle, false beyond int32.
bool MirrorRect(const PixRect& r, const FlipRecord& f, PixRect& out) {
    // The edges trade places: with sumX 100 a span of 10..30 becomes 70..90, the same width. The
    // subtraction is done in 64 bits so MakeRect can see a value out of range.
    if (f.horizontal)
        return MakeRect(int64_t{f.sumX} - r.right, r.top, int64_t{f.sumX} - r.left, r.bottom, out);
    return MakeRect(r.left, int64_t{f.sumY} - r.bottom, r.right, int64_t{f.sumY} - r.top, out);
}

// The layer (or a mask, into a plain layer) mirrored; *out = -30 after a cancel.
PixHandle FlipLayerInto(PixHandle layer, const FlipRecord& f, ProgressRecord* progress, int32_t* out,
                        bool isMask) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    PixRect mirrored{};
    if (!MirrorRect(info.rect, f, mirrored)) return 0;
    // The owner holds the new layer until release(), so the early returns below do not hand out a
    // half-filled one.
    LayerOwner result(isMask ? NewLayer(info.rect, info.bits, layer) : pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    ResetLayerKind(result.get());
    const int32_t w = info.width, h = info.height, B = info.bits / 8;
    WorkBuffer rows, flipped;
    if (!rows.Allocate(int64_t{kBand} * w * B) || !flipped.Allocate(int64_t{kBand} * w * B)) return 0;
    const size_t rowBytes = static_cast<size_t>(w) * B;
    for (int32_t top = 0, k = 0; top < h; top += kBand, ++k) {
        // The last band may be shorter: 20 rows go as 8, 8 and 4.
        const int32_t n = std::min(kBand, h - top);
        if (pixGetLayerBits(rows.data(), layer, 0, top, w, top + n, static_cast<int32_t>(rowBytes)) != 0)
            return 0;
        int32_t to = top;
        if (f.horizontal) {
            // A horizontal flip leaves each row at its height and only reverses its pixels.
            std::memcpy(flipped.data(), rows.data(), rowBytes * n);
            for (int32_t i = 0; i < n; ++i) Reverse(B, flipped.data() + rowBytes * i, w);
        } else {
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(flipped.data() + rowBytes * i, rows.data() + rowBytes * (n - 1 - i), rowBytes);
            // A vertical flip reverses the rows inside the band and also moves the band to the
            // opposite end. With 20 rows, the band at 8 goes to 4 and the short one at 16 goes to
            // 0.
            to = h - (top + n);
        }
        if (pixSetLayerBits(flipped.data(), result.get(), 0, to, w, to + n, static_cast<int32_t>(rowBytes),
                            0) != 0)
            return 0;
        if (progress) {
            ReportProgress(progress, int64_t{kBand} * k, h);
            if (Cancelled(progress)) {
                if (out) *out = PIX_ERR_CANCELLED;
                return 0;
            }
        }
    }
    // Set last: the bands are written in the layer's own coordinates, from 0, and the mirrored
    // rectangle has the same size, so only the position changes.
    if (pixSetLayerProperty(result.get(), PIX_LAYER_RECT, &mirrored, sizeof(mirrored), 0) < 0) return 0;
    return result.release();
}

// The layer and its mask mirrored, the mask over the second share of the progress.
PixHandle FlipWithMask(PixHandle layer, const FlipRecord& f, ProgressRecord* layerPart,
                       ProgressRecord* maskPart, int32_t* out) {
    LayerOwner result(FlipLayerInto(layer, f, layerPart, out, false));
    if (!result.get()) return 0;
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(FlipLayerInto(mask, f, maskPart, out, true));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        // Once attached, the mask belongs to the result, so the owner lets go. If attaching fails,
        // the owner still holds it.
        m.release();
    }
    return result.release();
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtCropLayer(PixHandle layer, PixHandle selection, int32_t* out) noexcept {
    LayerInfo info;
    if (!layer || !ReadLayerInfo(layer, info)) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    try {
        // Without a selection the result is a copy of the whole layer with its mask.
        if (!selection) {
            LayerOwner copy(CopyWithMask(layer));
            if (copy.get()) ResetLayerKind(copy.get());
            return copy.release();
        }
        // The selection's bytes are read one a pixel: a selection of another depth is refused.
        if (LayerBits(selection) != 8) {
            if (out) *out = PXT_THROW_BADARG;
            return 0;
        }
        const PixRect selRect = RectOf(selection);
        PixRect R{};
        // R is the part of the layer under the selection's rectangle. If they do not meet, the
        // call returns 0 and leaves *out alone.
        if (!platform::pixpltfm::pixRectIntersect(&R, &selRect, &info.rect)) return 0;
        LayerOwner result(pixCloneLayer(layer, 0, nullptr));
        if (!result.get()) return 0;
        ResetLayerKind(result.get());
        // The rectangle is set before any block goes in, because block positions are counted from
        // R's corner.
        if (pixSetLayerProperty(result.get(), PIX_LAYER_RECT, &R, sizeof(R), 0) < 0) return 0;
        LayerOwner newMask(NewLayer(R, 8, layer));
        if (!newMask.get() || !AttachMask(result.get(), newMask.get())) return 0;
        // The result owns the mask from here on; the bare handle is kept only to insert blocks
        // while result is alive.
        const PixHandle mask = newMask.release();
        const PixHandle layerMask = LayerMask(layer);
        const PixRect maskRect = layerMask ? RectOf(layerMask) : PixRect{};
        const auto& t = Products().t;
        const int32_t W = R.right - R.left, H = R.bottom - R.top, bytes = info.bits / 8;
        std::vector<uint8_t> work;
        // Tiles are laid from R's corner with the layer's tile size, and the last ones are cut to
        // fit: a width of 600 with tiles of 256 gives 256, 256 and 88.
        for (int32_t ty = 0; ty < H; ty += info.tileHeight) {
            const int32_t th = std::min(info.tileHeight, H - ty);
            for (int32_t tx = 0; tx < W; tx += info.tileWidth) {
                const int32_t tw = std::min(info.tileWidth, W - tx);
                // The tile in picture coordinates, then in each read layer's own.
                const int32_t px = R.left + tx, py = R.top + ty;
                BlockOwner m(NewBlock(tx, ty, tw, th, 1));
                if (!m.get()) return 0;
                BlockRecord* mb = m.get();
                // Starts fully opaque, so a byte that the mask read leaves unwritten counts as
                // 255.
                for (int32_t y = 0; y < th; ++y)
                    std::memset(mb->data + int64_t{y} * mb->stride, 255, static_cast<size_t>(tw));
                if (layerMask) {
                    const int32_t mx = px - maskRect.left, my = py - maskRect.top;
                    if (pixGetLayerBits(mb->data, layerMask, mx, my, mx + tw, my + th, mb->stride) != 0)
                        return 0;
                    // Cleared for each tile, so nothing from the previous one can carry over into
                    // the product.
                    work.assign(static_cast<size_t>(tw) * th, 0);
                    const int32_t sx = px - selRect.left, sy = py - selRect.top;
                    if (pixGetLayerBits(work.data(), selection, sx, sy, sx + tw, sy + th, tw) != 0) return 0;
                    for (int32_t y = 0; y < th; ++y) {
                        uint8_t* row = mb->data + int64_t{y} * mb->stride;
                        const uint8_t* s = work.data() + static_cast<size_t>(y) * tw;
                        // The two coverages multiply: a mask byte of 255 passes the selection's
                        // byte on, and a 0 in either gives 0.
                        for (int32_t x = 0; x < tw; ++x) row[x] = t[row[x]][s[x]];
                    }
                } else {
                    // With no mask on the layer, the selection's bytes become the mask directly.
                    // The tile lies inside R and so inside the selection's rectangle.
                    const int32_t sx = px - selRect.left, sy = py - selRect.top;
                    if (pixGetLayerBits(mb->data, selection, sx, sy, sx + tw, sy + th, mb->stride) != 0)
                        return 0;
                }
                BlockOwner p(NewBlock(tx, ty, tw, th, bytes));
                if (!p.get()) return 0;
                const int32_t lx = px - info.rect.left, ly = py - info.rect.top;
                if (pixGetLayerBits(p.get()->data, layer, lx, ly, lx + tw, ly + th, p.get()->stride) != 0)
                    return 0;
                // Both blocks of a tile must go in; if either fails, result's owner keeps the
                // partial layer and the caller gets 0.
                if (!m.InsertInto(mask) || !p.InsertInto(result.get())) return 0;
            }
        }
        return result.release();
    } catch (...) {
        return 0;
    }
}

PixHandle pxtFlipLayer(PixHandle layer, const FlipRecord* record, ProgressRecord* progress,
                       int32_t* out) noexcept {
    if (!layer || !record) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    try {
        LayerInfo info;
        PixRect mirrored{};
        // The rectangle is tested here first so that a mirror position out of range is reported as
        // a bad argument; FlipLayerInto would return 0 without a code.
        if (!ReadLayerInfo(layer, info) || !MirrorRect(info.rect, *record, mirrored)) {
            if (out) *out = PXT_THROW_BADARG;
            return 0;
        }
        if (!LayerMask(layer)) return FlipLayerInto(layer, *record, progress, out, false);
        // The caller's record: the layer pass ends at the middle, the mask pass starts there.
        if (!progress) return FlipWithMask(layer, *record, nullptr, nullptr, out);
        const int32_t end = progress->end;
        // With start 0 and end 100 the layer pass covers 0..50 and the mask pass 50..100.
        progress->end = static_cast<int32_t>(progress->start + (int64_t{end} - progress->start) / 2);
        LayerOwner result(FlipLayerInto(layer, *record, progress, out, false));
        progress->start = progress->end;
        // Restored before result is tested, so the caller's end value also comes back when the
        // layer pass returns 0.
        progress->end = end;
        if (!result.get()) return 0;
        LayerOwner m(FlipLayerInto(LayerMask(layer), *record, progress, out, true));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        m.release();
        return result.release();
    } catch (...) {
        return 0;
    }
}

int32_t pxtFlipPicture(PixHandle picture, const FlipRecord* record, ProgressRecord* progress,
                       int32_t*) noexcept {
    if (!picture || !record) return 0;
    try {
        // Starts at 0, so a picture without layers succeeds with nothing to do.
        int32_t count = 0;
        pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        const int64_t start = progress ? progress->start : 0,
                      d = progress ? int64_t{progress->end} - start : 0;
        for (int32_t i = 1; i <= count; ++i) {
            const PixHandle layer = pixGetLayer(picture, i, nullptr);
            if (!layer) return 0;
            // Layer i reports over [start + d (i - 1) / n, start + d i / n], its mask over the second half.
            ProgressRecord first{}, second{};
            ProgressRecord *p1 = nullptr, *p2 = nullptr;
            if (progress) {
                // Works on copies, so the caller's start and end are not altered.
                first = second = *progress;
                // Multiplying before dividing, in 64 bits, makes neighbouring ranges meet exactly.
                // For 3 layers over 0..90, layer 2 gets 30..60, and with a mask its second half is
                // 45..60.
                const int64_t a = start + d * (i - 1) / count, b = start + d * i / count;
                first.start = static_cast<int32_t>(a);
                first.end = static_cast<int32_t>(LayerMask(layer) ? a + (b - a) / 2 : b);
                second.start = first.end;
                second.end = static_cast<int32_t>(b);
                p1 = &first;
                p2 = &second;
            }
            // The mirrored layer is complete before the old one is removed, so a failed or
            // cancelled flip leaves layer i as it was. Layers handled earlier stay mirrored.
            LayerOwner mirrored(FlipWithMask(layer, *record, p1, p2, nullptr));
            if (!mirrored.get()) return 0;
            if (!pixRemoveLayer(picture, i, nullptr)) return 0;
            // Going back in at the same index keeps the stacking order and the numbering that the
            // loop relies on.
            if (pixInsertLayer(picture, mirrored.get(), i) <= 0) return 0;
            // The picture holds the layer now, so the owner must give it up.
            mirrored.release();
        }
        return 1;
    } catch (...) {
        return 0;
    }
}
