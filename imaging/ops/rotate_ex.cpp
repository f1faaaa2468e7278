// Turning about a centre by any angle: 10-bit fixed-point bilinear taps and a mask faded over the edge
// pixels. The angle in the caller's record is replaced by 360 - a at every call.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/geometry.h"

namespace imaging::ops {
namespace {

constexpr double kDegree = 0.017453292519944444;
constexpr double kCentreLimit = 1073741824.0;

double ExactCos(double a) {
    if (a == 0) return 1;
    if (a == 90 || a == 270) return 0;
    if (a == 180) return -1;
    return std::cos(a * kDegree);
}
double ExactSin(double a) {
    if (a == 0 || a == 180) return 0;
    if (a == 90) return 1;
    if (a == 270) return -1;
    return std::sin(a * kDegree);
}

struct Turning {
    double s = 0, c = 0, cx = 0, cy = 0;
};

// 0 <= a < 360 by modular arithmetic, then 360 - a; false for a value that is not finite.
bool PrepareAngle(double& angle) {
    if (!std::isfinite(angle)) return false;
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    angle = 360.0 - a;
    return true;
}

bool CentreUsable(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= kCentreLimit &&
           std::fabs(y) <= kCentreLimit;
}

bool FromRecord(RotateExRecord* record, Turning& t) {
    if (!std::isfinite(record->angle) || !CentreUsable(record->centreX, record->centreY)) return false;
    PrepareAngle(record->angle);
    t.c = ExactCos(record->angle);
    t.s = ExactSin(record->angle);
    t.cx = record->centreX - 0.5;
    t.cy = record->centreY - 0.5;
    return true;
}

// Where the pixel corners of r land through (cx + (x - cx) v - (y - cy) u, cy + (x - cx) u + (y - cy) v);
// false beyond int32.
bool RotatedBounds(const PixRect& r, double cx, double cy, double u, double v, PixRect& out) {
    const double xs[4] = {double(r.left), double(r.right) - 1, double(r.left), double(r.right) - 1};
    const double ys[4] = {double(r.top), double(r.top), double(r.bottom) - 1, double(r.bottom) - 1};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = cx + (xs[i] - cx) * v - (ys[i] - cy) * u,
                     y = cy + (xs[i] - cx) * u + (ys[i] - cy) * v;
        x0 = i ? std::min(x0, x) : x;
        x1 = i ? std::max(x1, x) : x;
        y0 = i ? std::min(y0, y) : y;
        y1 = i ? std::max(y1, y) : y;
    }
    const double l = std::floor(x0), t = std::floor(y0), rr = std::ceil(x1) + 1, b = std::ceil(y1) + 1;
    for (double w : {l, t, rr, b})
        if (!std::isfinite(w) || w < INT32_MIN || w > INT32_MAX) return false;
    out = PixRect{int32_t(l), int32_t(t), int32_t(rr), int32_t(b)};
    return true;
}

enum class Into { Done, NoMemory, Cancelled };

inline int32_t Tap(const uint8_t* base, int64_t stride, int32_t bytes, int32_t x, int32_t y, int32_t b) {
    return base[y * stride + int64_t{x} * bytes + b];
}

inline int32_t Blend(int32_t p00, int32_t p01, int32_t p10, int32_t p11, int32_t fx, int32_t fy) {
    return ((p00 * 1024 + (p01 - p00) * fx) * (1024 - fy) + (p10 * 1024 + (p11 - p10) * fx) * fy + 524288) >>
           20;
}

// The source work blocks of one turn and its steps.
struct RowJob {
    const uint8_t* pixels;
    int64_t stride;
    const uint8_t* mask;  // null without a source mask
    int64_t maskStride;
    int32_t ax, ay, aw, ah;  // the work blocks' place and size in the source layer
    int64_t W, H;            // the source layer's size
    int32_t C, S;
};

// One destination row from (x, y) in 1/1024 pixel: interior taps straight from the work block, the
// layer's edges and the work block's border through the edge rules on clamped taps.
template <int B>
void TurnRow(const RowJob& j, int64_t x, int64_t y, int32_t count, uint8_t* out, uint8_t* outMask) {
    const int32_t lastX = j.aw - 1, lastY = j.ah - 1;
    for (int32_t col = 0; col < count; ++col, x += j.C, y -= j.S) {
        if (x < -1024 || x >= j.W * 1024 || y < -1024 || y >= j.H * 1024) {
            if (outMask) outMask[col] = 0;
            continue;
        }
        const int32_t x0 = static_cast<int32_t>(x >> 10), y0 = static_cast<int32_t>(y >> 10);
        const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
        uint8_t* px = out + int64_t{col} * B;
        const int32_t c0 = x0 - j.ax, r0 = y0 - j.ay;
        if (x0 >= 0 && x0 < j.W - 1 && y0 >= 0 && y0 < j.H - 1 && c0 >= 0 && c0 < lastX && r0 >= 0 &&
            r0 < lastY) {
            const uint8_t* p = j.pixels + r0 * j.stride + int64_t{c0} * B;
            const uint8_t* q = p + j.stride;
            for (int b = 0; b < B; ++b)
                px[b] = static_cast<uint8_t>(Blend(p[b], p[B + b], q[b], q[B + b], fx, fy));
            if (outMask) {
                if (j.mask) {
                    const uint8_t* m = j.mask + r0 * j.maskStride + c0;
                    outMask[col] =
                        static_cast<uint8_t>(Blend(m[0], m[1], m[j.maskStride], m[j.maskStride + 1], fx, fy));
                } else {
                    outMask[col] = 255;
                }
            }
            continue;
        }
        // Work-block places of the four taps (clamped: taps outside the layer are replaced below).
        const int32_t cl = std::clamp(c0, 0, lastX), rl = std::clamp(r0, 0, lastY);
        const int32_t cr = std::clamp(c0 + 1, 0, lastX), rb = std::clamp(r0 + 1, 0, lastY);
        int32_t m00 = 255, m01 = 255, m10 = 255, m11 = 255;
        if (j.mask) {
            m00 = Tap(j.mask, j.maskStride, 1, cl, rl, 0);
            m01 = Tap(j.mask, j.maskStride, 1, cr, rl, 0);
            m10 = Tap(j.mask, j.maskStride, 1, cl, rb, 0);
            m11 = Tap(j.mask, j.maskStride, 1, cr, rb, 0);
        }
        const bool left = x0 == -1, right = x0 == j.W - 1, top = y0 == -1, bottom = y0 == j.H - 1;
        if (left) m00 = m10 = 0;
        if (right) m01 = m11 = 0;
        if (top) m00 = m01 = 0;
        if (bottom) m10 = m11 = 0;
        for (int b = 0; b < B; ++b) {
            int32_t p00 = Tap(j.pixels, j.stride, B, cl, rl, b), p01 = Tap(j.pixels, j.stride, B, cr, rl, b);
            int32_t p10 = Tap(j.pixels, j.stride, B, cl, rb, b), p11 = Tap(j.pixels, j.stride, B, cr, rb, b);
            if (left) p00 = p01, p10 = p11;
            if (right) p01 = p00, p11 = p10;
            if (top) p00 = p10, p01 = p11;
            if (bottom) p10 = p00, p11 = p01;
            px[b] = static_cast<uint8_t>(Blend(p00, p01, p10, p11, fx, fy));
        }
        if (outMask)
            outMask[col] = (j.mask || left || right || top || bottom)
                               ? static_cast<uint8_t>(Blend(m00, m01, m10, m11, fx, fy))
                               : 255;
    }
}

using RowProc = void (*)(const RowJob&, int64_t, int64_t, int32_t, uint8_t*, uint8_t*);
RowProc PickRow(int32_t bytes) {
    switch (bytes) {
        case 1:
            return TurnRow<1>;
        case 2:
            return TurnRow<2>;
        case 3:
            return TurnRow<3>;
        default:
            return TurnRow<6>;
    }
}

// The source turned into the destination over area (relative to the destination).
Into RotateLayerInto(PixHandle destination, const PixRect& area, PixHandle source, ProgressRecord* progress,
                     const Turning& t) {
    LayerInfo src, dst;
    if (!ReadLayerInfo(source, src) || !ReadLayerInfo(destination, dst)) return Into::NoMemory;
    const int32_t S = static_cast<int32_t>(t.s * 1024), C = static_cast<int32_t>(t.c * 1024);
    const PixRect areaPicture{dst.rect.left + area.left, dst.rect.top + area.top, dst.rect.left + area.right,
                              dst.rect.top + area.bottom};
    PixRect reads{};
    if (!RotatedBounds(areaPicture, t.cx, t.cy, -t.s, t.c, reads)) return Into::Done;
    // One pixel more on every side, and room for the 10-bit steps' drift along long rows.
    const int32_t dw = area.right - area.left, dh = area.bottom - area.top;
    const int32_t margin = 1 + (dw + dh) / 512 + 1;
    reads = PixRect{static_cast<int32_t>(std::max<int64_t>(int64_t{reads.left} - margin, INT32_MIN)),
                    static_cast<int32_t>(std::max<int64_t>(int64_t{reads.top} - margin, INT32_MIN)),
                    static_cast<int32_t>(std::min<int64_t>(int64_t{reads.right} + margin, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(int64_t{reads.bottom} + margin, INT32_MAX))};
    PixRect A{};
    if (!platform::pixpltfm::pixRectIntersect(&A, &reads, &src.rect)) return Into::Done;
    const int32_t bytes = src.bits / 8;
    const int32_t aw = A.right - A.left, ah = A.bottom - A.top;
    const int64_t srcStride = BlockStride(bytes, aw), maskStride = BlockStride(1, aw);
    const int64_t dstStride = BlockStride(bytes, dw), dstMaskStride = BlockStride(1, dw);
    const PixHandle srcMask = LayerMask(source), dstMask = LayerMask(destination);
    WorkBuffer sp, sm, dp, dm;
    if (!sp.Allocate(srcStride * (ah + 2)) || (srcMask && !sm.Allocate(maskStride * (ah + 2))) ||
        !dp.Allocate(dstStride * (dh + 2)) || (dstMask && !dm.Allocate(dstMaskStride * (dh + 2))))
        return Into::NoMemory;
    // The heap's blocks start zeroed: unwritten destination pixels and mask bytes stay 0.
    const int32_t ax = A.left - src.rect.left, ay = A.top - src.rect.top;
    pixGetLayerBits(sp.data(), source, ax, ay, ax + aw, ay + ah, static_cast<int32_t>(srcStride));
    if (srcMask) {
        PixRect mr{};
        pixGetLayerProperty(srcMask, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
        const int32_t mx = A.left - mr.left, my = A.top - mr.top;
        pixGetLayerBits(sm.data(), srcMask, mx, my, mx + aw, my + ah, static_cast<int32_t>(maskStride));
    }
    // The first row's source position in 1/1024 pixel, relative to the source layer's corner.
    const double X0 = areaPicture.left, Y0 = areaPicture.top;
    const double k1 = std::trunc(t.cx - (t.c * t.cx + t.s * t.cy)),
                 k2 = std::trunc(t.cy - (t.c * t.cy - t.s * t.cx));
    int64_t rowX = static_cast<int64_t>((k1 + t.c * X0 + t.s * Y0 - src.rect.left) * 1024);
    int64_t rowY = static_cast<int64_t>((k2 + t.c * Y0 - t.s * X0 - src.rect.top) * 1024);
    const int64_t W = src.width, H = src.height;
    const bool cancellable = progress && progress->cancel;
    const RowJob job{sp.data(), srcStride, srcMask ? sm.data() : nullptr, maskStride, ax, ay, aw, ah, W, H,
                     C,         S};
    const auto turn = PickRow(bytes);
    for (int32_t row = 0; row < dh; ++row, rowX += S, rowY += C) {
        if (cancellable && Cancelled(progress)) return Into::Cancelled;
        turn(job, rowX, rowY, dw, dp.data() + row * dstStride,
             dstMask ? dm.data() + row * dstMaskStride : nullptr);
    }
    if (dstMask)
        pixSetLayerBits(dm.data(), dstMask, area.left, area.top, area.right, area.bottom,
                        static_cast<int32_t>(dstMaskStride), 0);
    pixSetLayerBits(dp.data(), destination, area.left, area.top, area.right, area.bottom,
                    static_cast<int32_t>(dstStride), 0);
    return Into::Done;
}

int32_t Code(Into r) {
    return r == Into::NoMemory ? PIX_ERR_NOBUFFER : r == Into::Cancelled ? PIX_ERR_CANCELLED : 0;
}

int32_t GetPictureInt(PixHandle picture, int32_t id) {
    int32_t v = 0;
    pixGetPictureProperty(picture, id, &v, sizeof(v), nullptr);
    return v;
}

// A new layer of the bounds at the depth with an empty 8-bit mask attached.
PixHandle NewMaskedLayer(const PixRect& bounds, int32_t bits) {
    LayerOwner made(NewLayer(bounds, bits));
    LayerOwner mask(NewLayer(bounds, 8));
    if (!made.get() || !mask.get() || !AttachMask(made.get(), mask.get())) return 0;
    mask.release();
    return made.release();
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixRect* pxtRotateRect(PixRect* out, const PixRect* in, RotateExRecord* record) noexcept {
    if (!in || !record) return nullptr;
    Turning t;
    if (!FromRecord(record, t)) return nullptr;
    PixRect r{};
    if (!RotatedBounds(*in, t.cx, t.cy, t.s, t.c, r)) return nullptr;
    if (out) *out = r;
    return out;
}

PixHandle pxtCreateRotateLayer(PixHandle layer, RotateExRecord* record) noexcept {
    if (!layer || !record) return 0;
    try {
        LayerInfo info;
        Turning t;
        PixRect bounds{};
        if (!ReadLayerInfo(layer, info) || !FromRecord(record, t) ||
            !RotatedBounds(info.rect, t.cx, t.cy, t.s, t.c, bounds))
            return 0;
        return NewMaskedLayer(bounds, info.bits);
    } catch (...) {
        return 0;
    }
}

PixHandle pxtRotateLayerEx(const PixRect* destination, PixHandle layer, RotateExRecord* record,
                           ProgressRecord* progress, int32_t* out) noexcept {
    LayerInfo info;
    Turning t;
    if (!destination || !layer || !record || !ReadLayerInfo(layer, info) || !FromRecord(record, t)) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    try {
        const int64_t dw = int64_t{destination->right} - destination->left;
        const int64_t dh = int64_t{destination->bottom} - destination->top;
        if (dw < 1 || dh < 1 || dw > PIX_MAX_SIDE || dh > PIX_MAX_SIDE) {
            if (out) *out = PXT_THROW_BADARG;
            return 0;
        }
        LayerOwner result(pixCloneLayer(layer, 0, nullptr));
        if (!result.get() ||
            pixSetLayerProperty(result.get(), PIX_LAYER_RECT, destination, sizeof(PixRect), 0) < 0) {
            if (out) *out = 1;
            return 0;
        }
        int32_t palette = 0;
        pixGetLayerProperty(layer, PIX_LAYER_PALETTE, &palette, sizeof(palette), nullptr);
        if (!(info.bits == 8 && palette != 0)) {
            const PixHandle sourceMask = LayerMask(layer);
            LayerOwner m(pixCloneLayer(sourceMask ? sourceMask : result.get(), 0, nullptr));
            const int32_t eight = 8;
            if (!m.get() || pixSetLayerProperty(m.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0 ||
                pixSetLayerProperty(m.get(), PIX_LAYER_RECT, destination, sizeof(PixRect), 0) < 0 ||
                !AttachMask(result.get(), m.get())) {
                if (out) *out = 1;
                return 0;
            }
            m.release();
        }
        const PixRect area{0, 0, static_cast<int32_t>(dw), static_cast<int32_t>(dh)};
        const int32_t code = Code(RotateLayerInto(result.get(), area, layer, progress, t));
        if (code && out) *out = code;
        return result.release();
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}

int32_t pxtRotatePicture(PixHandle picture, RotateRecord* record, ProgressRecord* progress,
                         int32_t* out) noexcept {
    if (!picture || !record) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    try {
        const int32_t width = GetPictureInt(picture, PIX_PICTURE_WIDTH);
        const int32_t height = GetPictureInt(picture, PIX_PICTURE_HEIGHT);
        const int32_t count = GetPictureInt(picture, PIX_PICTURE_LAYER_COUNT);
        Turning t;
        if (record->useCentre) {
            t.cx = record->centreX - 0.5;
            t.cy = record->centreY - 0.5;
        } else {
            t.cx = width * 0.5 - 0.5;
            t.cy = height * 0.5 - 0.5;
        }
        if (std::fabs(t.cx) > kCentreLimit || std::fabs(t.cy) > kCentreLimit) {
            if (out) *out = PXT_THROW_BADARG;
            return 0;
        }
        const int32_t a = static_cast<int32_t>(((int64_t{record->angle} % 360) + 360) % 360);
        record->angle = 360 - a;
        t.c = ExactCos(record->angle);
        t.s = ExactSin(record->angle);
        // Layer i reports over its share [start + d (i - 1) / n, start + d i / n] of a copy of the range.
        ProgressRecord share{};
        if (progress) share = *progress;
        const int64_t start = progress ? progress->start : 0,
                      d = progress ? int64_t{progress->end} - start : 0;
        for (int32_t i = 1; i <= count; ++i) {
            if (progress) {
                share.start = static_cast<int32_t>(start + d * (i - 1) / count);
                share.end = static_cast<int32_t>(start + d * i / count);
            }
            const PixHandle layer = pixGetLayer(picture, i, nullptr);
            LayerInfo info;
            if (!layer || !ReadLayerInfo(layer, info)) return 0;
            PixRect bounds{};
            if (!RotatedBounds(info.rect, t.cx, t.cy, t.s, t.c, bounds)) continue;
            const int64_t bw = int64_t{bounds.right} - bounds.left, bh = int64_t{bounds.bottom} - bounds.top;
            if (bw > PIX_MAX_SIDE || bh > PIX_MAX_SIDE) continue;
            LayerOwner turned(NewMaskedLayer(bounds, info.bits));
            if (!turned.get()) continue;
            const int32_t code = Code(RotateLayerInto(turned.get(), PixRect{0, 0, int32_t(bw), int32_t(bh)},
                                                      layer, progress ? &share : nullptr, t));
            if (code && out) *out = code;
            if (!pixRemoveLayer(picture, i, nullptr)) return 0;
            if (pixInsertLayer(picture, turned.get(), i) <= 0) return 0;
            turned.release();
        }
        return 1;
    } catch (...) {
        return 0;
    }
}
