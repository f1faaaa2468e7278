// Scaling by rational factors: whole layers and crops of the scaled layer, by nearest-neighbour index
// tables or through the engine's two resamplers, one result tile at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ops/drivers.h"
#include "imaging/ops/geometry.h"

namespace imaging::ops {
namespace {

// Cancelled is kept apart from Failed because pxtCropResizeLayer writes an error code for a
// failure but not for a cancelled run.
enum class Status { Ok, Failed, Cancelled };

// Starts as Failed with no layer, so a bare early return of a fresh value reports failure. The
// layer is set only together with Ok, and the receiver then has to own or destroy it.
struct Scaled {
    PixHandle layer = 0;
    Status status = Status::Failed;
};

// Each pair is target over source: 1/2 halves a side, and a target position maps back as t x d /
// n. Unit compares the parts, so 3/3 counts as unit. Shrinks needs both axes to get smaller, so
// 1/2 by 1/1 does not qualify.
struct Ratios {
    int32_t xn, xd, yn, yd;
    bool Unit() const { return xn == xd && yn == yd; }
    bool Shrinks() const { return xn < xd && yn < yd; }
};

// Both parts are used as divisors, n in IndexTable and d in ScaledSide, so zero must be stopped
// here before either runs.
bool RatiosUsable(const Ratios& r) {
    return r.xn > 0 && r.xd > 0 && r.yn > 0 && r.yd > 0;
}

// max(1, side x n / d), false beyond the largest side.
bool ScaledSide(int32_t side, int32_t n, int32_t d, int32_t& out) {
    // The 64-bit product cannot overflow, and the division rounds down: side 5 at 1/2 gives 2.
    // Side 1 at 1/4 would give 0 and is raised to 1, so a thin layer never vanishes. On false, out
    // is left unset.
    const int64_t v = std::max<int64_t>(1, int64_t{side} * n / d);
    if (v > PIX_MAX_SIDE) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Index table of a target span [t0, t1): the source index (relative to s0) of each, or -1 outside
// [s0, s1).
std::vector<int32_t> IndexTable(int32_t t0, int32_t t1, int32_t s0, int32_t s1, int32_t n, int32_t d) {
    // Callers must pass t1 no smaller than t0, as the difference becomes an unsigned size.
    std::vector<int32_t> table(static_cast<size_t>(t1 - t0));
    for (int32_t t = t0; t < t1; ++t) {
        // At 1/2 the targets 0, 1, 2 read sources 0, 2, 4; at 2/1 the targets 0, 1, 2, 3 read 0,
        // 0, 1, 1.
        const int64_t s = int64_t{t} * d / n;
        table[static_cast<size_t>(t - t0)] = (s >= s0 && s < s1) ? static_cast<int32_t>(s - s0) : -1;
    }
    return table;
}

// The pixel size is a template argument so that each memcpy has a fixed length. Columns marked -1
// are skipped and keep what the block already held. src begins at firstColumn, not at the source's
// column 0, hence the subtraction.
template <int B>
void CopyRow(uint8_t* dst, const uint8_t* src, const int32_t* columns, int32_t count, int32_t firstColumn) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = columns[i];
        if (c >= 0)
            std::memcpy(dst + static_cast<size_t>(i) * B, src + static_cast<size_t>(c - firstColumn) * B, B);
    }
}

// Picks the copy loop once per row, not once per pixel. Everything other than 1, 2 or 3 is copied
// as six-byte pixels, so another pixel size needs its own case here.
void CopyRowAny(int32_t bytes, uint8_t* dst, const uint8_t* src, const int32_t* columns, int32_t count,
                int32_t firstColumn) {
    switch (bytes) {
        case 1:
            return CopyRow<1>(dst, src, columns, count, firstColumn);
        case 2:
            return CopyRow<2>(dst, src, columns, count, firstColumn);
        case 3:
            return CopyRow<3>(dst, src, columns, count, firstColumn);
        default:
            return CopyRow<6>(dst, src, columns, count, firstColumn);
    }
}

// Upper bound in bytes (4 MiB) for one source read in FillNearest; a single row is read even if it
// is longer.
constexpr int64_t kFetchLimit = 4 << 20;

// Fills a tile block from the source (pixels or mask) through the tables; sourceOffset moves table
// indexes (relative to the source's rectangle) into the read layer's own coordinates.
bool FillNearest(BlockRecord* block, PixHandle from, int32_t bytes, const int32_t* columns,
                 const int32_t* rows, int32_t w, int32_t h, int32_t offsetX, int32_t offsetY,
                 std::vector<uint8_t>& buffer) {
    // Finds the narrowest span of source columns this tile uses, so that reads cover only that
    // span. The -1 entries are left out, or they would pull the minimum outside the source.
    int32_t c0 = INT32_MAX, c1 = -1;
    for (int32_t i = 0; i < w; ++i)
        if (columns[i] >= 0) c0 = std::min(c0, columns[i]), c1 = std::max(c1, columns[i]);
    // No column falls inside the source, so there is nothing to read; the block stays as it was
    // made and this counts as success.
    if (c1 < 0) return true;
    const int32_t span = c1 - c0 + 1;
    const int64_t rowBytes = int64_t{span} * bytes;
    // For 1000 columns of 3 bytes a row is 3000 bytes and a read may span 1398 rows. The floor of
    // 1 keeps the loop moving when one row alone exceeds the limit.
    const int32_t groupRows = static_cast<int32_t>(std::max<int64_t>(1, kFetchLimit / rowBytes));
    int32_t y = 0;
    while (y < h) {
        if (rows[y] < 0) {
            ++y;
            continue;
        }
        // Consecutive target rows whose source rows fit one read.
        int32_t r0 = rows[y], r1 = rows[y], end = y;
        // The first pass always succeeds, since the difference is 0 and groupRows is at least 1,
        // so end moves beyond y and the outer loop cannot stall. A row marked -1 closes the group.
        // When shrinking, skipped source rows inside the span count towards the limit too.
        while (end < h && rows[end] >= 0 && std::max(r1, rows[end]) - std::min(r0, rows[end]) < groupRows) {
            r0 = std::min(r0, rows[end]);
            r1 = std::max(r1, rows[end]);
            ++end;
        }
        // The caller's buffer is reused from tile to tile; assign sizes it for this group and
        // clears what the last one left. Rows are packed, so rowBytes is also the stride given to
        // the read.
        buffer.assign(static_cast<size_t>(rowBytes * (r1 - r0 + 1)), 0);
        // c1 and r1 are the last indexes used, while the read takes exclusive right and bottom
        // edges, hence the + 1.
        if (pixGetLayerBits(buffer.data(), from, c0 + offsetX, r0 + offsetY, c1 + 1 + offsetX,
                            r1 + 1 + offsetY, static_cast<int32_t>(rowBytes)) != 0)
            return false;
        // Several target rows may point at the same fetched row, so enlarging copies it repeatedly
        // without another read. This loop also carries y forward to the end of the group.
        for (; y < end; ++y)
            CopyRowAny(bytes, block->data + static_cast<int64_t>(y) * block->stride,
                       buffer.data() + (rows[y] - r0) * rowBytes, columns, w, c0);
    }
    return true;
}

// Nearest scaling: result over resultRect; target rectangle T and source rectangle S in one pair of
// spaces (source = target x d / n); the source's own rectangle starts at S's corner.
Scaled ResizeNearest(PixHandle layer, const LayerInfo& info, const PixRect& S, const PixRect& T,
                     const PixRect& resultRect, const Ratios& r, ProgressRecord* progress,
                     bool withMask = true) {
    Scaled done;
    LayerOwner result(CloneOver(layer, resultRect, withMask));
    if (!result.get()) return done;
    // The clone's mask handle decides whether mask work is done: if it is 0, no mask blocks are
    // made, filled or inserted.
    const PixHandle sourceMask = LayerMask(layer), mask = LayerMask(result.get());
    int32_t maskDx = 0, maskDy = 0;
    if (sourceMask) {
        PixRect mr{};
        pixGetLayerProperty(sourceMask, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
        // Table indexes count from the layer's corner, but the mask may have a corner of its own.
        // With the layer's left at 100 and the mask's at 90, layer column 0 is mask column 10.
        maskDx = info.rect.left - mr.left;
        maskDy = info.rect.top - mr.top;
    }
    // Both tables cover the whole target and are built once; each tile then reads its part by
    // starting at tx and ty. The same tables serve pixels and mask.
    const std::vector<int32_t> columns = IndexTable(T.left, T.right, S.left, S.right, r.xn, r.xd);
    const std::vector<int32_t> rows = IndexTable(T.top, T.bottom, S.top, S.bottom, r.yn, r.yd);
    const int32_t W = T.right - T.left, H = T.bottom - T.top, bytes = info.bits / 8;
    const int32_t cols = (W + info.tileWidth - 1) / info.tileWidth,
                  tilesDown = (H + info.tileHeight - 1) / info.tileHeight;
    const int64_t total = int64_t{cols} * tilesDown;
    std::vector<uint8_t> buffer;
    int64_t k = 0;
    for (int32_t ty = 0; ty < H; ty += info.tileHeight) {
        const int32_t th = std::min(info.tileHeight, H - ty);
        for (int32_t tx = 0; tx < W; tx += info.tileWidth) {
            const int32_t tw = std::min(info.tileWidth, W - tx);
            // Checked before each tile. The partly filled result stays with its owner and is not
            // handed out.
            if (Cancelled(progress)) {
                done.status = Status::Cancelled;
                return done;
            }
            BlockOwner pixels(NewBlock(tx, ty, tw, th, bytes));
            BlockOwner maskBlock(mask ? NewBlock(tx, ty, tw, th, 1) : nullptr);
            if (!pixels.get() || (mask && !maskBlock.get())) return done;
            if (!FillNearest(pixels.get(), layer, bytes, columns.data() + tx, rows.data() + ty, tw, th, 0, 0,
                             buffer))
                return done;
            if (mask && !FillNearest(maskBlock.get(), sourceMask, 1, columns.data() + tx, rows.data() + ty,
                                     tw, th, maskDx, maskDy, buffer))
                return done;
            if (!pixels.InsertInto(result.get()) || (mask && !maskBlock.InsertInto(mask))) return done;
            ReportProgress(progress, ++k, total);
        }
    }
    // The clone may have brought along kind 2 and its extra record, so these are cleared before
    // the layer is handed out.
    ResetLayerKind(result.get());
    done.layer = result.release();
    done.status = Status::Ok;
    return done;
}

// Filtered scaling through pixCropResize: the result over resultRect holds the scaled layer's area
// starting at origin (coordinates of the scaled layer, its corner at 0, 0).
Scaled ResizeSmooth(PixHandle layer, const LayerInfo& info, int32_t originX, int32_t originY,
                    const PixRect& resultRect, const Ratios& r, ProgressRecord* progress, int32_t mode) {
    Scaled done;
    LayerOwner result(CloneOver(layer, resultRect, true));
    if (!result.get()) return done;
    const PixHandle sourceMask = LayerMask(layer), mask = LayerMask(result.get());
    const ScaleRatio xs{r.xn, r.xd}, ys{r.yn, r.yd};
    const int32_t W = resultRect.right - resultRect.left, H = resultRect.bottom - resultRect.top;
    const int32_t bytes = info.bits / 8;
    const int64_t total =
        int64_t{(W + info.tileWidth - 1) / info.tileWidth} * ((H + info.tileHeight - 1) / info.tileHeight);
    int64_t k = 0;
    for (int32_t ty = 0; ty < H; ty += info.tileHeight) {
        const int32_t th = std::min(info.tileHeight, H - ty);
        for (int32_t tx = 0; tx < W; tx += info.tileWidth) {
            const int32_t tw = std::min(info.tileWidth, W - tx);
            if (Cancelled(progress)) {
                done.status = Status::Cancelled;
                return done;
            }
            // The tile's place in the scaled layer, not in the result: with originX 100, the tile
            // at 256 that is 256 wide covers columns 356 to 612.
            const PixRect area{originX + tx, originY + ty, originX + tx + tw, originY + ty + th};
            BlockOwner pixels(NewBlock(tx, ty, tw, th, bytes));
            BlockOwner maskBlock(mask ? NewBlock(tx, ty, tw, th, 1) : nullptr);
            if (!pixels.get() || (mask && !maskBlock.get())) return done;
            // The resampler gets the whole source layer and the ratios for each tile, so the
            // tile's area alone selects what is computed. The mask goes through the same area,
            // ratios and mode to stay in step with the pixels.
            if (!pixCropResize(pixels.get(), &area, layer, &xs, &ys, mode)) return done;
            if (mask && !pixCropResize(maskBlock.get(), &area, sourceMask, &xs, &ys, mode)) return done;
            if (!pixels.InsertInto(result.get()) || (mask && !maskBlock.InsertInto(mask))) return done;
            ReportProgress(progress, ++k, total);
        }
    }
    done.layer = result.release();
    done.status = Status::Ok;
    return done;
}

// Reads the tile rectangle (local to `from`) into a new block at the tile's place in the result.
bool CutTile(PixHandle from, const PixRect& readRect, int32_t tx, int32_t ty, int32_t bytes, PixHandle into) {
    const int32_t tw = readRect.right - readRect.left, th = readRect.bottom - readRect.top;
    // The block takes its size from the rectangle read, so edge tiles come out smaller. The owner
    // keeps it until InsertInto, which covers a failed read.
    BlockOwner b(NewBlock(tx, ty, tw, th, bytes));
    if (!b.get()) return false;
    if (pixGetLayerBits(b.get()->data, from, readRect.left, readRect.top, readRect.right, readRect.bottom,
                        b.get()->stride) != 0)
        return false;
    return b.InsertInto(into);
}

// The layer (or its mask) cut to cut (layer-local, already inside the layer), tile by tile.
Scaled CropTiles(PixHandle from, const PixRect& cut, const LayerInfo& info, int32_t bits,
                 const PixRect& resultRect, PixHandle resultTemplate, ProgressRecord* progress) {
    Scaled done;
    // A given template is owned from here on, so the caller must release its own hold before the
    // call and must not destroy the template if the crop fails.
    LayerOwner result(resultTemplate ? resultTemplate : pixCloneLayer(from, 0, nullptr));
    if (!result.get()) return done;
    // Only a clone made here needs its kind and rectangle set; a template must arrive with its
    // rectangle, depth and tiling ready.
    if (!resultTemplate) {
        ResetLayerKind(result.get());
        if (pixSetLayerProperty(result.get(), PIX_LAYER_RECT, &resultRect, sizeof(resultRect), 0) < 0)
            return done;
    }
    // The depth comes from the bits argument and not from info, because mask crops pass the pixel
    // layer's info for its tile size but hold 8 bits.
    const int32_t W = cut.right - cut.left, H = cut.bottom - cut.top, bytes = bits / 8;
    const int64_t total =
        int64_t{(W + info.tileWidth - 1) / info.tileWidth} * ((H + info.tileHeight - 1) / info.tileHeight);
    int64_t k = 0;
    for (int32_t ty = 0; ty < H; ty += info.tileHeight) {
        for (int32_t tx = 0; tx < W; tx += info.tileWidth) {
            if (Cancelled(progress)) {
                done.status = Status::Cancelled;
                return done;
            }
            // Clipped to the cut's far edge: for a cut starting at 50 and 600 wide, the 256-wide
            // tile at 512 reads columns 562 to 650.
            const PixRect read{cut.left + tx, cut.top + ty, cut.left + std::min(W, tx + info.tileWidth),
                               cut.top + std::min(H, ty + info.tileHeight)};
            if (!CutTile(from, read, tx, ty, bytes, result.get())) return done;
            ReportProgress(progress, ++k, total);
        }
    }
    done.layer = result.release();
    done.status = Status::Ok;
    return done;
}

// The layer cut to the layer-local crop, its mask cut the same way when withMask (70 % of the range for
// the pixels, the rest for the mask).
Scaled CropLayerLocal(PixHandle layer, const LayerInfo& info, const PixRect& crop, bool withMask,
                      ProgressRecord* progress) {
    Scaled done;
    PixRect cut{};
    const PixRect whole{0, 0, info.width, info.height};
    // A crop that misses the layer altogether leaves the status at Failed; one that partly
    // overlaps is trimmed to the layer.
    if (!platform::pixpltfm::pixRectIntersect(&cut, &crop, &whole)) return done;
    PixRect picture{};
    if (!MakeRect(int64_t{cut.left} + info.rect.left, int64_t{cut.top} + info.rect.top,
                  int64_t{cut.right} + info.rect.left, int64_t{cut.bottom} + info.rect.top, picture))
        return done;
    const PixHandle mask = withMask ? LayerMask(layer) : 0;
    ProgressRecord first{}, second{};
    ProgressRecord* p1 = progress;
    ProgressRecord* p2 = progress;
    // The range is split only when there is both a record and a mask. For a range of 0 to 100 the
    // pixels report within 0 to 70 and the mask within 70 to 100.
    if (progress && mask) {
        first = second = *progress;
        first.end =
            static_cast<int32_t>(progress->start + (int64_t{progress->end} - progress->start) * 70 / 100);
        second.start = first.end;
        p1 = &first;
        p2 = &second;
    }
    Scaled pixels = CropTiles(layer, cut, info, info.bits, picture, 0, p1);
    // Without a mask the pixels are the whole answer. A failed or cancelled crop is passed on with
    // its own status.
    if (pixels.status != Status::Ok || !mask) return pixels;
    // Holds the finished pixel layer while the mask is made, so that every failing return below
    // gives it up.
    LayerOwner owner(pixels.layer);
    PixRect mr{};
    pixGetLayerProperty(mask, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
    PixRect maskCut = cut;
    // Moves the cut from the layer's coordinates into the mask's by the distance between their
    // corners, as in ResizeNearest.
    platform::pixpltfm::pixRectOffset(&maskCut, info.rect.left - mr.left, info.rect.top - mr.top);
    LayerOwner maskCopy(pixCloneLayer(mask, 0, nullptr));
    const int32_t eight = 8;
    // CropTiles steps by the pixel layer's tile size and writes one byte per mask pixel, so the
    // mask copy must have that tiling and depth before a block goes in.
    if (!maskCopy.get() || !CopyTiling(layer, maskCopy.get()) ||
        pixSetLayerProperty(maskCopy.get(), PIX_LAYER_BITS, &eight, 4, 0) < 0 ||
        pixSetLayerProperty(maskCopy.get(), PIX_LAYER_RECT, &picture, sizeof(picture), 0) < 0)
        return done;
    Scaled m = CropTiles(mask, maskCut, info, 8, picture, maskCopy.release(), p2);
    if (m.status != Status::Ok) {
        // Passes on the mask's own status, so a cancelled mask crop is not taken for a failure.
        done.status = m.status;
        return done;
    }
    if (!AttachMask(owner.get(), m.layer)) {
        // CropTiles has already given up the mask and the attach did not take it, so it is
        // destroyed by hand.
        pixDestroyLayer(m.layer);
        return done;
    }
    done.layer = owner.release();
    done.status = Status::Ok;
    return done;
}

// Reads four consecutive integers from v: x numerator, x denominator, y numerator, y denominator.
// The records passed in must keep these fields adjacent and in that order.
bool ReadRatios(const int32_t* v, Ratios& r) {
    r = Ratios{v[0], v[1], v[2], v[3]};
    return RatiosUsable(r);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtResize(PixHandle layer, const ResizeRecord* record, ProgressRecord* progress,
                    int32_t* out) noexcept {
    // Only refused arguments or sizes write a code to out, which may be null. Failed or cancelled
    // scaling and caught exceptions return 0 and leave out as it was.
    auto refuse = [&]() -> PixHandle {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    };
    LayerInfo info;
    Ratios r{};
    if (!layer || !record || !ReadRatios(&record->xNumerator, r) || !ReadLayerInfo(layer, info))
        return refuse();
    int32_t tw = 0, th = 0;
    if (!ScaledSide(info.width, r.xn, r.xd, tw) || !ScaledSide(info.height, r.yn, r.yd, th)) return refuse();
    try {
        // Nothing to scale, so the layer is copied with its mask whatever the method says.
        if (r.Unit()) return CopyWithMask(layer);
        PixRect placed{};
        const int64_t left = int64_t{info.rect.left} * r.xn / r.xd,
                      top = int64_t{info.rect.top} * r.yn / r.yd;
        // The far edges are the scaled corner plus the scaled size and are not scaled on their
        // own, so rectangle and tiles agree. At 1/2 a layer from 3 to 8 gives left 1 and width 2,
        // so 1 to 3, whereas scaling 8 directly would give 4.
        if (!MakeRect(left, top, left + tw, top + th, placed)) return refuse();
        Scaled s;
        // Method 2 goes to the resampler in every case. Method 1 does so only when both axes
        // shrink, so 1/2 by 1/1 falls back to nearest, as does every other method value.
        if (record->method == 2 || (record->method == 1 && r.Shrinks())) {
            s = ResizeSmooth(layer, info, 0, 0, placed, r, progress, record->method == 2 ? 2 : 1);
        } else {
            // Source and target both start at 0 here; only the result's rectangle carries the
            // place in the picture.
            s = ResizeNearest(layer, info, PixRect{0, 0, info.width, info.height}, PixRect{0, 0, tw, th},
                              placed, r, progress);
        }
        return s.layer;
    } catch (...) {
        return 0;
    }
}

PixHandle pxtCropResizeLayer(PixHandle layer, const CropResizeRecord* record, ProgressRecord* progress,
                             int32_t* out) noexcept {
    LayerInfo info;
    Ratios r{};
    if (!layer || !record || !ReadRatios(&record->xNumerator, r) || !ReadLayerInfo(layer, info)) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    const PixRect& crop = record->crop;
    try {
        if (r.Unit()) {
            // At unit scale CropLayerLocal takes the crop in the layer's own coordinates and trims
            // it to the layer. A cancelled run returns 0 without setting out.
            const Scaled s = CropLayerLocal(layer, info, crop, true, progress);
            if (s.status == Status::Failed && out) *out = 1;
            return s.layer;
        }
        // Tested after the unit case, which works for every method value; here an unknown method
        // returns 0 without a code.
        if (record->method != 0 && record->method != 1) return 0;
        const int64_t cw = int64_t{crop.right} - crop.left, ch = int64_t{crop.bottom} - crop.top;
        if (cw < 1 || ch < 1 || cw > PIX_MAX_SIDE || ch > PIX_MAX_SIDE) {
            // A bad crop size is reported as 1 for method 0 only; method 1 just returns 0.
            if (record->method == 0 && out) *out = 1;
            return 0;
        }
        if (record->method == 1) {
            // The scaled layer's corner in the scaled picture.
            const int64_t ox = int64_t{crop.left} - int64_t{info.rect.left} * r.xn / r.xd;
            const int64_t oy = int64_t{crop.top} - int64_t{info.rect.top} * r.yn / r.yd;
            // The far ends are tested as well, because ResizeSmooth adds tile positions to the
            // origin in 32-bit arithmetic.
            if (!FitsInt32(ox + cw) || !FitsInt32(oy + ch) || !FitsInt32(ox) || !FitsInt32(oy)) return 0;
            return ResizeSmooth(layer, info, int32_t(ox), int32_t(oy), crop, r, progress, 1).layer;
        }
        const PixHandle mask = LayerMask(layer);
        LayerInfo maskInfo;
        // If there is no mask, no range to split or no readable mask info, one pass handles pixels
        // and any mask together.
        if (!mask || !progress || !ReadLayerInfo(mask, maskInfo)) {
            // Source and target are both given in picture coordinates: at 1/2 a crop starting at
            // 50 maps to 100, which is column 0 of a layer whose left is 100.
            const Scaled s = ResizeNearest(layer, info, info.rect, crop, crop, r, progress);
            if (s.status == Status::Failed && out) *out = 1;
            return s.layer;
        }
        // With a mask and a progress record: the pixels over 70 % of the range, the mask on its own over
        // the rest.
        ProgressRecord first = *progress, second = *progress;
        first.end =
            static_cast<int32_t>(progress->start + (int64_t{progress->end} - progress->start) * 70 / 100);
        second.start = first.end;
        // Passing false keeps the mask out of this pass; it is scaled separately below and then
        // attached.
        const Scaled pixels = ResizeNearest(layer, info, info.rect, crop, crop, r, &first, false);
        if (pixels.status != Status::Ok) {
            if (pixels.status == Status::Failed && out) *out = 1;
            return 0;
        }
        LayerOwner owner(pixels.layer);
        // The mask is scaled as a layer in its own right, with its own rectangle and tile size, so
        // no corner offset is needed.
        const Scaled m = ResizeNearest(mask, maskInfo, maskInfo.rect, crop, crop, r, &second, false);
        if (m.status != Status::Ok || !AttachMask(owner.get(), m.layer)) {
            // A layer is present here only when the scaling worked and the attach failed, so it
            // still has to be destroyed.
            if (m.layer) pixDestroyLayer(m.layer);
            // A failed attach arrives with status Ok and is therefore reported as 1 as well; only
            // cancelling stays silent.
            if (m.status != Status::Cancelled && out) *out = 1;
            return 0;
        }
        return owner.release();
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}

PixHandle pxtCropResizeLayerEx(PixHandle layer, const CropResizeRecord* record, ProgressRecord* progress,
                               int32_t* out) noexcept {
    LayerInfo info;
    Ratios r{};
    if (!layer || !record || !ReadRatios(&record->xNumerator, r) || !ReadLayerInfo(layer, info)) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    const PixRect& crop = record->crop;
    try {
        // The unit case returns the cropped pixels without a mask and without progress reports,
        // and a failure here leaves out untouched.
        if (r.Unit()) return CropLayerLocal(layer, info, crop, false, nullptr).layer;
        int32_t sw = 0, sh = 0;
        if (!ScaledSide(info.width, r.xn, r.xd, sw) || !ScaledSide(info.height, r.yn, r.yd, sh)) {
            if (out) *out = PXT_THROW_BADARG;
            return 0;
        }
        // The crop is in the scaled layer's own coordinates and must lie wholly inside it. It is
        // not trimmed: an empty or overhanging crop returns 0 without a code.
        if (crop.left < 0 || crop.top < 0 || crop.right > sw || crop.bottom > sh || crop.right <= crop.left ||
            crop.bottom <= crop.top)
            return 0;
        // The crop's corner is already an offset into the scaled layer, so it serves directly as
        // the origin. Method 1 with an axis that does not shrink goes to nearest below.
        if (record->method == 1 && r.Shrinks())
            return ResizeSmooth(layer, info, crop.left, crop.top, crop, r, progress, 1).layer;
        // The crop is both the target span and the result's rectangle: at 1/2 a crop from 10 to 20
        // reads source columns 20, 22 and so on up to 38.
        return ResizeNearest(layer, info, PixRect{0, 0, info.width, info.height}, crop, crop, r, progress)
            .layer;
    } catch (...) {
        return 0;
    }
}
