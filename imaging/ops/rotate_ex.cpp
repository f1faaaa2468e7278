// Turning about a centre by any angle: 10-bit fixed-point bilinear taps and a mask faded over the edge
// pixels. The angle in the caller's record is replaced by 360 - a at every call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/geometry.h"
#include "imaging/ops/turn_kernels.h"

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
    TurnInterior interior;  // the 24-bit interior
};

// The columns of a row whose position p0 + col d lies in [lo, hi): [first, last + 1), cut to [0, count).
struct Span {
    int64_t first, end;
};
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}
Span ColumnsWithin(int64_t p0, int64_t d, int64_t lo, int64_t hi, int32_t count) {
    if (hi <= lo) return {0, 0};
    int64_t first = 0, last = count - 1;
    if (d == 0) {
        if (p0 < lo || p0 >= hi) return {0, 0};
    } else if (d > 0) {
        first = CeilDiv(lo - p0, d);
        last = FloorDiv(hi - 1 - p0, d);
    } else {
        first = CeilDiv(p0 - hi + 1, -d);
        last = FloorDiv(p0 - lo, -d);
    }
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, count - 1);
    return last < first ? Span{0, 0} : Span{first, last + 1};
}
inline Span Both(Span a, Span b) {
    const Span s{std::max(a.first, b.first), std::min(a.end, b.end)};
    return s.end > s.first ? s : Span{0, 0};
}

// One pixel by the edge rules on clamped taps (the layer's edges and the work block's border).
template <int B>
void EdgePixel(const RowJob& j, int64_t x, int64_t y, uint8_t* px, uint8_t* outMask) {
    const int32_t lastX = j.aw - 1, lastY = j.ah - 1;
    const int32_t x0 = static_cast<int32_t>(x >> 10), y0 = static_cast<int32_t>(y >> 10);
    const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
    const int32_t c0 = x0 - j.ax, r0 = y0 - j.ay;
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
        *outMask = (j.mask || left || right || top || bottom)
                       ? static_cast<uint8_t>(Blend(m00, m01, m10, m11, fx, fy))
                       : 255;
}

// Where a destination row from (x, y) in 1/1024 pixel reaches the layer at all, and where its four
// taps lie inside both the layer and the work block (no edge rule fires there).
struct RowPlan {
    int64_t x, y;
    Span reached, inner;
};
RowPlan PlanRow(const RowJob& j, int64_t x, int64_t y, int32_t count) {
    RowPlan plan{x,
                 y,
                 Both(ColumnsWithin(x, j.C, -1024, j.W * 1024, count),
                      ColumnsWithin(y, -int64_t{j.S}, -1024, j.H * 1024, count)),
                 {0, 0}};
    if (plan.reached.end <= plan.reached.first) return plan;
    const int64_t xlo = std::max<int64_t>(0, j.ax), xhi = std::min<int64_t>(j.W - 2, j.ax + j.aw - 2);
    const int64_t ylo = std::max<int64_t>(0, j.ay), yhi = std::min<int64_t>(j.H - 2, j.ay + j.ah - 2);
    plan.inner = Both(Both(ColumnsWithin(x, j.C, xlo * 1024, (xhi + 1) * 1024, count),
                           ColumnsWithin(y, -int64_t{j.S}, ylo * 1024, (yhi + 1) * 1024, count)),
                      plan.reached);
    if (plan.inner.end <= plan.inner.first) plan.inner = Span{plan.reached.end, plan.reached.end};
    return plan;
}

// Columns [from, to) of a planned row into a cleared row: columns outside the layer are skipped (their
// bytes stay 0), interior columns take their taps straight from the work block, the rest go through
// the edge rules.
template <int B>
void TurnColumns(const RowJob& j, const RowPlan& plan, int64_t from, int64_t to, uint8_t* out,
                 uint8_t* outMask) {
    const int64_t x = plan.x, y = plan.y;
    const int64_t first = std::max(from, plan.reached.first), end = std::min(to, plan.reached.end);
    if (end <= first) return;
    const int64_t innerFirst = std::clamp(plan.inner.first, first, end),
                  innerEnd = std::clamp(plan.inner.end, innerFirst, end);
    for (int64_t col = first; col < innerFirst; ++col)
        EdgePixel<B>(j, x + col * j.C, y - col * j.S, out + col * B, outMask ? outMask + col : nullptr);
    if constexpr (B == 3) {
        j.interior(j.pixels, j.stride, x + innerFirst * j.C - j.ax * 1024, y - innerFirst * j.S - j.ay * 1024,
                   j.C, -int64_t{j.S}, innerEnd - innerFirst, out + innerFirst * 3);
    } else {
        // Locals: the stores below could otherwise alias the job's fields.
        const uint8_t* const pixels = j.pixels;
        const int64_t stride = j.stride, ax = j.ax, ay = j.ay, C = j.C, S = j.S;
        int64_t ix = x + innerFirst * C, iy = y - innerFirst * S;
        uint8_t* px = out + innerFirst * B;
        for (int64_t col = innerFirst; col < innerEnd; ++col, ix += C, iy -= S, px += B) {
            const int32_t fx = static_cast<int32_t>(ix & 1023), fy = static_cast<int32_t>(iy & 1023);
            const int32_t gx = 1024 - fx, gy = 1024 - fy;
            const uint8_t* p = pixels + ((iy >> 10) - ay) * stride + ((ix >> 10) - ax) * B;
            const uint8_t* q = p + stride;
            for (int b = 0; b < B; ++b) {
                const int32_t a = p[b] * gx + p[B + b] * fx, c = q[b] * gx + q[B + b] * fx;
                px[b] = static_cast<uint8_t>((a * gy + c * fy + 524288) >> 20);
            }
        }
    }
    if (outMask && innerEnd > innerFirst) {
        if (j.mask) {
            int64_t ix = x + innerFirst * j.C, iy = y - innerFirst * j.S;
            for (int64_t col = innerFirst; col < innerEnd; ++col, ix += j.C, iy -= j.S) {
                const int32_t fx = static_cast<int32_t>(ix & 1023), fy = static_cast<int32_t>(iy & 1023);
                const int32_t gx = 1024 - fx, gy = 1024 - fy;
                const uint8_t* m = j.mask + ((iy >> 10) - j.ay) * j.maskStride + ((ix >> 10) - j.ax);
                const int32_t a = m[0] * gx + m[1] * fx, c = m[j.maskStride] * gx + m[j.maskStride + 1] * fx;
                outMask[col] = static_cast<uint8_t>((a * gy + c * fy + 524288) >> 20);
            }
        } else {
            std::memset(outMask + innerFirst, 255, static_cast<size_t>(innerEnd - innerFirst));
        }
    }
    for (int64_t col = innerEnd; col < end; ++col)
        EdgePixel<B>(j, x + col * j.C, y - col * j.S, out + col * B, outMask ? outMask + col : nullptr);
}

using RowProc = void (*)(const RowJob&, const RowPlan&, int64_t, int64_t, uint8_t*, uint8_t*);
RowProc PickRow(int32_t bytes) {
    switch (bytes) {
        case 1:
            return TurnColumns<1>;
        case 2:
            return TurnColumns<2>;
        case 3:
            return TurnColumns<3>;
        default:
            return TurnColumns<6>;
    }
}

// A destination band's rows and the columns of one of its squares.
constexpr int32_t kSpan = 64, kBand = 64;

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
    // The destination goes out in bands of kBand rows, each written once made; a cancel leaves
    // the bands written so far (the callers start the layer afresh).
    const int32_t band = std::clamp(kBand, 1, dh);
    WorkBuffer sp, sm, dp, dm;
    if (!sp.Allocate(srcStride * (ah + 2)) || (srcMask && !sm.Allocate(maskStride * (ah + 2))) ||
        !dp.Allocate(dstStride * band) || (dstMask && !dm.Allocate(dstMaskStride * band)))
        return Into::NoMemory;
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
                     C,         S,         ActiveTurnInterior()};
    const auto turn = PickRow(bytes);
    std::vector<RowPlan> plans(static_cast<size_t>(band));
    for (int32_t top = 0; top < dh; top += band) {
        const int32_t rows = std::min(band, dh - top);
        std::memset(dp.data(), 0, static_cast<size_t>(dstStride * rows));
        if (dstMask) std::memset(dm.data(), 0, static_cast<size_t>(dstMaskStride * rows));
        // Each row's question first, then the band in squares of kSpan columns: a square reads a small
        // patch of the source where a whole row would cross a page per source row.
        for (int32_t row = 0; row < rows; ++row)
            if (cancellable && Cancelled(progress)) return Into::Cancelled;
        for (int32_t row = 0; row < rows; ++row)
            plans[row] = PlanRow(job, rowX + int64_t{row} * S, rowY + int64_t{row} * C, dw);
        for (int32_t left = 0; left < dw; left += kSpan)
            for (int32_t row = 0; row < rows; ++row)
                turn(job, plans[row], left, std::min(left + kSpan, dw), dp.data() + row * dstStride,
                     dstMask ? dm.data() + row * dstMaskStride : nullptr);
        rowX += int64_t{rows} * S, rowY += int64_t{rows} * C;
        const int32_t y0 = area.top + top, y1 = y0 + rows;
        if (dstMask)
            pixSetLayerBits(dm.data(), dstMask, area.left, y0, area.right, y1,
                            static_cast<int32_t>(dstMaskStride), 0);
        pixSetLayerBits(dp.data(), destination, area.left, y0, area.right, y1,
                        static_cast<int32_t>(dstStride), 0);
    }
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

// pxtRotateLayerEx's result without pixels over the destination: the source's copy, and unless the
// source is an 8-bit palette layer a mask (the source mask's copy, else the result's at 8 bits).
PixHandle TurnTarget(const PixRect& destination, PixHandle layer, const LayerInfo& info) {
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get() ||
        pixSetLayerProperty(result.get(), PIX_LAYER_RECT, &destination, sizeof(PixRect), 0) < 0)
        return 0;
    int32_t palette = 0;
    pixGetLayerProperty(layer, PIX_LAYER_PALETTE, &palette, sizeof(palette), nullptr);
    if (!(info.bits == 8 && palette != 0)) {
        const PixHandle sourceMask = LayerMask(layer);
        LayerOwner m(pixCloneLayer(sourceMask ? sourceMask : result.get(), 0, nullptr));
        const int32_t eight = 8;
        if (!m.get() || pixSetLayerProperty(m.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0 ||
            pixSetLayerProperty(m.get(), PIX_LAYER_RECT, &destination, sizeof(PixRect), 0) < 0 ||
            !AttachMask(result.get(), m.get()))
            return 0;
        m.release();
    }
    return result.release();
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
        LayerOwner result(TurnTarget(*destination, layer, info));
        if (!result.get()) {
            if (out) *out = 1;
            return 0;
        }
        const PixRect area{0, 0, static_cast<int32_t>(dw), static_cast<int32_t>(dh)};
        const Into done = RotateLayerInto(result.get(), area, layer, progress, t);
        if (done == Into::Cancelled) {
            // As if nothing was written: a fresh layer in place of the bands made before the cancel.
            LayerOwner fresh(TurnTarget(*destination, layer, info));
            if (fresh.get()) result.reset(fresh.release());
        }
        const int32_t code = Code(done);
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
            const Into done = RotateLayerInto(turned.get(), PixRect{0, 0, int32_t(bw), int32_t(bh)}, layer,
                                              progress ? &share : nullptr, t);
            if (done == Into::Cancelled) {
                LayerOwner fresh(NewMaskedLayer(bounds, info.bits));
                if (fresh.get()) turned.reset(fresh.release());
            }
            const int32_t code = Code(done);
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
