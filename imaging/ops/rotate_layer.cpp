// A layer turned by whole degrees in the turned frame of its picture: right angles move whole pixels
// in bands of 8 source rows, other angles go through the engine's transform about a centre.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/drivers.h"
#include "imaging/ops/geometry.h"

namespace imaging::ops {
namespace {

// Turns one layer counter-clockwise by whole degrees and returns a new layer placed in the
// coordinates of the turned picture, or 0 on failure. The entry point first brings the record's
// angle into 0 to 359, and both paths below rely on that. The right-angle path maps the layer's
// rectangle within the picture, then maps each band within the layer by the same function, so
// pixels and mask land together. The free-angle path shifts the transformed layer by the corner of
// the turned picture's bounds. Both write the turned picture's size back into the record.
constexpr double kDegree = 0.017453292519943295;
constexpr int32_t kBand = 8;

// Band rearrangements: n source rows of w pixels (packed) into the destination rows (packed).
template <int B>
void Turn90(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n) {
    // Destination row i is source column w - 1 - i read top to bottom.
    for (int32_t i = 0; i < w; ++i) {
        // With w = 3 and n = 2, rows ABC and DEF become CF, BE and AD. A destination row holds n
        // pixels, so rows start n * B bytes apart.
        const uint8_t* s = src + static_cast<size_t>(w - 1 - i) * B;
        uint8_t* d = dst + static_cast<size_t>(i) * n * B;
        for (int32_t j = 0; j < n; ++j)
            std::memcpy(d + static_cast<size_t>(j) * B, s + static_cast<size_t>(j) * w * B, B);
    }
}
// Both the row order and the pixels within a row are reversed: ABC over DEF becomes FED over CBA,
// still w pixels to a row.
template <int B>
void Turn180(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* s = src + static_cast<size_t>(n - 1 - i) * w * B;
        uint8_t* d = dst + static_cast<size_t>(i) * w * B;
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(d + static_cast<size_t>(x) * B, s + static_cast<size_t>(w - 1 - x) * B, B);
    }
}
template <int B>
void Turn270(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n) {
    // Destination row i is source column i read bottom to top.
    for (int32_t i = 0; i < w; ++i) {
        // ABC over DEF becomes the three rows DA, EB and FC.
        const uint8_t* s = src + static_cast<size_t>(i) * B;
        uint8_t* d = dst + static_cast<size_t>(i) * n * B;
        for (int32_t j = 0; j < n; ++j)
            std::memcpy(d + static_cast<size_t>(j) * B, s + static_cast<size_t>(n - 1 - j) * w * B, B);
    }
}

// Every angle but 90 and 180 is turned as 270, so 0 must be handled before this. The two buffers
// must not overlap, since pixels are written before all of the source has been read.
template <int B>
void TurnBand(int32_t angle, const uint8_t* src, uint8_t* dst, int32_t w, int32_t n) {
    if (angle == 90)
        Turn90<B>(src, dst, w, n);
    else if (angle == 180)
        Turn180<B>(src, dst, w, n);
    else
        Turn270<B>(src, dst, w, n);
}

// Pixels must be 1, 2, 3 or 6 bytes wide: the default branch copies 6 bytes at a time.
void Turn(int32_t bytes, int32_t angle, const uint8_t* src, uint8_t* dst, int32_t w, int32_t n) {
    switch (bytes) {
        case 1:
            return TurnBand<1>(angle, src, dst, w, n);
        case 2:
            return TurnBand<2>(angle, src, dst, w, n);
        case 3:
            return TurnBand<3>(angle, src, dst, w, n);
        default:
            return TurnBand<6>(angle, src, dst, w, n);
    }
}

// (x, y) -> (y, W - x) at 90, (W - x, H - y) at 180, (H - y, x) at 270, for a rectangle.
bool MapRightAngle(int32_t angle, const PixRect& r, int64_t W, int64_t H, PixRect& out) {
    switch (angle) {
        case 90:
            // The old right edge becomes the new top, which keeps top below bottom in value. In a
            // picture 100 wide, a layer spanning x 10 to 30 comes to span y 70 to 90.
            return MakeRect(r.top, W - r.right, r.bottom, W - r.left, out);
        case 180:
            return MakeRect(W - r.right, H - r.bottom, W - r.left, H - r.top, out);
        default:
            return MakeRect(H - r.bottom, r.left, H - r.top, r.right, out);
    }
}

PixHandle RotateRightAngle(PixHandle layer, const LayerInfo& info, RotateRecord* record,
                           ProgressRecord* progress) {
    const int32_t angle = record->angle;
    const int64_t W = record->pictureWidth, H = record->pictureHeight;
    // This has to return before MapRightAngle, whose default branch would map 0 as 270.
    if (angle == 0) {
        LayerOwner copy(CopyWithMask(layer));
        if (!copy.get()) return 0;
        ResetLayerKind(copy.get());
        record->rotatedWidth = record->pictureWidth;
        record->rotatedHeight = record->pictureHeight;
        return copy.release();
    }
    PixRect turned{};
    if (!MapRightAngle(angle, info.rect, W, H, turned)) return 0;
    const PixHandle sourceMask = LayerMask(layer);
    LayerOwner result(CloneOver(layer, turned, true));
    if (!result.get()) return 0;
    const PixHandle mask = LayerMask(result.get());
    const int32_t w = info.width, h = info.height, B = info.bits / 8;
    // One size serves both buffers: a band of n rows by w pixels turns into w rows by n pixels,
    // the same number of bytes.
    const int64_t bandBytes = int64_t{kBand} * w * B;
    WorkBuffer in, out, maskIn, maskOut;
    if (!in.Allocate(bandBytes) || !out.Allocate(bandBytes)) return 0;
    if (mask && (!maskIn.Allocate(int64_t{kBand} * w) || !maskOut.Allocate(int64_t{kBand} * w))) return 0;
    const PixRect local{0, 0, w, h};
    for (int32_t top = 0, k = 0; top < h; top += kBand, ++k) {
        // The last band may be shorter: h = 20 gives bands of 8, 8 and 4 rows.
        const int32_t n = std::min(kBand, h - top);
        const PixRect band{0, top, w, top + n};
        PixRect to{};
        // Passing the layer's own size instead of the picture's makes the result relative to the
        // new layer's corner. For h = 20, top = 8 and n = 8, the band fills columns 8 to 16 at 90,
        // rows 4 to 12 at 180 and columns 4 to 12 at 270.
        MapRightAngle(angle, band, local.right, local.bottom, to);
        if (pixGetLayerBits(in.data(), layer, 0, top, w, top + n, w * B) != 0) return 0;
        Turn(B, angle, in.data(), out.data(), w, n);
        const int32_t toStride = (to.right - to.left) * B;
        if (pixSetLayerBits(out.data(), result.get(), to.left, to.top, to.right, to.bottom, toStride, 0) != 0)
            return 0;
        if (mask) {
            // Clearing keeps the previous band's values out of any mask pixels that the read below
            // does not supply.
            std::memset(maskIn.data(), 0, static_cast<size_t>(n) * w);
            PixRect mr{};
            pixGetLayerProperty(sourceMask, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
            // The mask has its own rectangle, so layer positions are shifted into it: a layer at
            // left 10 with a mask at left 4 reads from mask column 6.
            const int32_t dx = info.rect.left - mr.left, dy = info.rect.top - mr.top;
            pixGetLayerBits(maskIn.data(), sourceMask, dx, top + dy, dx + w, top + dy + n, w);
            Turn(1, angle, maskIn.data(), maskOut.data(), w, n);
            if (pixSetLayerBits(maskOut.data(), mask, to.left, to.top, to.right, to.bottom,
                                to.right - to.left, 0) != 0)
                return 0;
        }
        ReportProgress(progress, int64_t{kBand} * k, h);
        if (Cancelled(progress)) return 0;
    }
    // The size is stored only after the last band, so a failed or cancelled turn leaves these two
    // fields as they were.
    if (angle == 180) {
        record->rotatedWidth = record->pictureWidth;
        record->rotatedHeight = record->pictureHeight;
    } else {
        record->rotatedWidth = record->pictureHeight;
        record->rotatedHeight = record->pictureWidth;
    }
    return result.release();
}

// The bounds of a rectangle's corners through the matrix (floor and ceiling), false beyond int32.
bool MappedBounds(const double* m, const PixRect& r, PixRect& out) {
    // Right and bottom are used as outer edges, not as last pixels, so the upper bounds need no
    // extra 1 after the ceiling.
    const double xs[4] = {double(r.left), double(r.right), double(r.right), double(r.left)};
    const double ys[4] = {double(r.top), double(r.top), double(r.bottom), double(r.bottom)};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = xs[i] * m[0] + ys[i] * m[3] + m[6], y = xs[i] * m[1] + ys[i] * m[4] + m[7];
        x0 = i ? std::min(x0, x) : x;
        x1 = i ? std::max(x1, x) : x;
        y0 = i ? std::min(y0, y) : y;
        y1 = i ? std::max(y1, y) : y;
    }
    const double l = std::floor(x0), t = std::floor(y0), rr = std::ceil(x1), b = std::ceil(y1);
    // The range is checked before the casts because converting a double outside int32 is
    // undefined; NaN needs its own test since it passes both comparisons.
    for (double v : {l, t, rr, b})
        if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = PixRect{int32_t(l), int32_t(t), int32_t(rr), int32_t(b)};
    return true;
}

PixHandle RotateFreeAngle(PixHandle layer, const LayerInfo& info, RotateRecord* record) {
    // The default centre uses integer halves, so a picture 101 wide turns about 50, not 50.5.
    const double cx = record->useCentre ? record->centreX : double(record->pictureWidth / 2);
    const double cy = record->useCentre ? record->centreY : double(record->pictureHeight / 2);
    if (std::fabs(cx) > 1073741824.0 || std::fabs(cy) > 1073741824.0) return 0;
    const double a = record->angle * kDegree, c = std::cos(a), s = std::sin(a);
    // (x, y) -> (cx + (x - cx) c + (y - cy) s, cy - (x - cx) s + (y - cy) c).
    const double m[9] = {c, -s, 0, s, c, 0, cx - cx * c - cy * s, cy + cx * s - cy * c, 1};
    // A 100 by 100 picture turned by 45 about its middle has corners reaching -20.71 and 120.71,
    // so the frame runs from -21 to 121 and the reported size is 142.
    PixRect frame{};
    if (!MappedBounds(m, PixRect{0, 0, record->pictureWidth, record->pictureHeight}, frame)) return 0;
    LayerOwner result(pixCropTransform(layer, nullptr, m, 1, 0, nullptr));
    if (!result.get()) return 0;
    if (!LayerMask(layer)) {
        // The engine gives a turned layer its outline as a shape mask; this turn carries none.
        const PixHandle shape = LayerMask(result.get());
        // The shape is destroyed only once detaching has returned 0, so a mask still attached to
        // the result is not freed under it.
        if (shape && pixLayerAttachMask(result.get(), 0) == 0) pixDestroyLayer(shape);
    }
    PixRect r{};
    pixGetLayerProperty(result.get(), PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    // Subtracting the frame's corner puts the turned picture's top left at 0, 0; with a frame
    // starting at -21, a layer at -21 moves to 0.
    PixRect moved{};
    if (!MakeRect(int64_t{r.left} - frame.left, int64_t{r.top} - frame.top, int64_t{r.right} - frame.left,
                  int64_t{r.bottom} - frame.top, moved) ||
        pixSetLayerProperty(result.get(), PIX_LAYER_RECT, &moved, sizeof(moved), 0) < 0)
        return 0;
    if (const PixHandle mask = LayerMask(result.get()))
        pixSetLayerProperty(mask, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
    // Each edge fits int32, but their difference may not, hence the 64-bit subtraction and the
    // check before narrowing.
    const int64_t fw = int64_t{frame.right} - frame.left, fh = int64_t{frame.bottom} - frame.top;
    if (!FitsInt32(fw) || !FitsInt32(fh)) return 0;
    record->rotatedWidth = static_cast<int32_t>(fw);
    record->rotatedHeight = static_cast<int32_t>(fh);
    (void)info;
    return result.release();
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtRotateLayer(PixHandle layer, RotateRecord* record, ProgressRecord* progress, int32_t*) noexcept {
    if (!layer || !record) return 0;
    try {
        LayerInfo info;
        if (!ReadLayerInfo(layer, info)) return 0;
        // C++ remainders keep the sign of the dividend, so 360 is added and the remainder taken
        // again: -90 becomes 270 and 450 becomes 90. The caller's record keeps this angle even if
        // the turn then fails.
        record->angle = static_cast<int32_t>(((int64_t{record->angle} % 360) + 360) % 360);
        if (record->angle % 90 == 0) return RotateRightAngle(layer, info, record, progress);
        return RotateFreeAngle(layer, info, record);
    } catch (...) {
        return 0;
    }
}
