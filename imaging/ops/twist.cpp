// The twist: the inside of the ellipse inscribed in the layer turned about the centre, ring by ring,
// on the sampled driver (a destination block may read the source from anywhere).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/drivers.h"
#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

// Scales the ellipse to a circle of the given radius, turns the point about the centre and scales
// back. On or beyond the rim it returns 0 with the point unchanged, otherwise 1. rings must be at
// least 1, as the ring width divides by it, and neither scale may be 0.
int32_t TwistPoint(double px, double py, double cx, double cy, double xScale, double yScale, double angle,
                   double* outX, double* outY, double radius, int32_t rings) {
    const double dx = (px - cx) * xScale, dy = (py - cy) * yScale;
    const double r2 = dx * dx + dy * dy;
    if (r2 >= radius * radius) {
        *outX = px, *outY = py;
        return 0;
    }
    const double r = std::sqrt(r2), w = radius / rings;
    // k counts rings from 0 at the centre and t is the distance into the ring. shape climbs from 0
    // at the inner edge to 1 at peak and falls back to 0 at the outer edge, so neighbouring rings
    // meet without a jump. Radius 100 with 4 rings gives w = 25 and peak = 9.55: r = 59.55 lies in
    // ring 2 at its peak and turns by angle / 3.
    const double k = std::trunc(r / w), t = r - k * w, peak = 0.382 * w;
    const double shape = t - peak > 0 ? 1 - (t - peak) / (0.618 * w) : 1 - (peak - t) / peak;
    const double a = shape * (1 / (k + 1)) * angle;
    const double c = std::cos(a), s = std::sin(a);
    *outX = cx + (dx * c - dy * s) / xScale;
    *outY = cy + (dy * c + dx * s) / yScale;
    return 1;
}

namespace {

// width and height are the whole layer's, not the block's, so that the blocks agree on one centre.
struct TwistParameter {
    int32_t amount, rings;
    int32_t width, height;
};

// Every pixel of the destination block from its turned position; pixels outside the ellipse (all of
// them when a side is 1 pixel and the ellipse has no area) keep their own.
int32_t TwistTile(BlockRecord* dest, PixHandle source, int32_t bits, intptr_t parameter) {
    if ((bits != 8 && bits != 24) || !dest || !dest->data) return 0;
    const auto* p = reinterpret_cast<const TwistParameter*>(parameter);
    const int32_t W = p->width, H = p->height, B = bits / 8;
    const int32_t w = dest->right - dest->left, h = dest->bottom - dest->top;
    // The centres stay fractional on even sides, so the mirrored half samples where the other does.
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    // A side of 1 pixel puts a centre coordinate at 0, and the scales below could divide by it.
    const bool flat = W < 2 || H < 2;
    double xScale = 1, yScale = 1, radius = 0;
    if (!flat) {
        if (cx >= cy)
            yScale = cx / cy, radius = cx;
        else
            xScale = cy / cx, radius = cy;
    }
    // Amount 50 with 4 rings gives about -1.571 radians, a quarter turn.
    const double angle = ((p->rings - 1) * 0.3490658503988659 + 2.0943951023931953) * (-p->amount) * 0.01;
    // The sample of each pixel (x, y pairs; x = -1 outside) and their bounding rectangle.
    std::vector<int32_t> at(static_cast<size_t>(w) * h * 2);
    int32_t left = W, top = H, right = -1, bottom = -1;
    bool outside = false;
    for (int32_t y = dest->top, i = 0; y < dest->bottom; ++y) {
        for (int32_t x = dest->left; x < dest->right; ++x, i += 2) {
            // The turn is computed with y counted upwards. An upper pixel is replaced by its
            // mirror point through the centre and its result is mirrored back. In a 5 x 5 layer at
            // angle 0, pixel (1, 1) becomes (3, 1), comes back as (1, 3) and reads row 5 - 1 - 3 =
            // 1.
            const bool lower = y > H / 2;
            const double px = lower ? x : W - 1 - x, py = lower ? H - 1 - y : y;
            double ox = px, oy = py;
            if (flat || !TwistPoint(px, py, cx, cy, xScale, yScale, angle, &ox, &oy, radius, p->rings)) {
                at[i] = -1;
                outside = true;
                continue;
            }
            if (!lower) ox = 2 * cx - ox, oy = 2 * cy - oy;
            if (ox < 0) ox = 1 - ox;
            if (oy < 0) oy = 1 - oy;
            const int32_t sx = std::clamp(static_cast<int32_t>(ox), 0, W - 1);
            const int32_t sy = std::clamp(H - 1 - static_cast<int32_t>(oy), 0, H - 1);
            at[i] = sx, at[i + 1] = sy;
            left = std::min(left, sx), right = std::max(right, sx);
            top = std::min(top, sy), bottom = std::max(bottom, sy);
        }
    }
    // Cells the source holds nothing for read 0.
    WorkBuffer own, fetched;
    const int64_t ownStride = BlockStride(B, w);
    // The block's own pixels are fetched only if some pixel was marked outside.
    if (outside) {
        if (!own.Allocate(ownStride * h)) return 0;
        std::memset(own.data(), 0, static_cast<size_t>(ownStride * h));
        if (pixGetLayerBits(own.data(), source, dest->left, dest->top, dest->right, dest->bottom,
                            static_cast<int32_t>(ownStride)) != 0)
            return 0;
    }
    int64_t stride = 0;
    // right stays -1 when no pixel was turned. The bounds are inclusive, hence the + 1 in the
    // sizes and the request.
    if (right >= 0) {
        stride = BlockStride(B, right + 1 - left);
        if (!fetched.Allocate(stride * (bottom + 1 - top))) return 0;
        std::memset(fetched.data(), 0, static_cast<size_t>(stride * (bottom + 1 - top)));
        if (pixGetLayerBits(fetched.data(), source, left, top, right + 1, bottom + 1,
                            static_cast<int32_t>(stride)) != 0)
            return 0;
    }
    for (int32_t y = 0, i = 0; y < h; ++y) {
        uint8_t* d = dest->data + int64_t{y} * dest->stride;
        for (int32_t x = 0; x < w; ++x, i += 2) {
            // i must advance in the same pixel order as in the first pass, or samples land on the
            // wrong pixels. The source pixel is copied whole, without blending.
            const uint8_t* s = at[i] < 0
                                   ? own.data() + y * ownStride + int64_t{x} * B
                                   : fetched.data() + (at[i + 1] - top) * stride + int64_t{at[i] - left} * B;
            std::memcpy(d + int64_t{x} * B, s, static_cast<size_t>(B));
        }
    }
    return 1;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtTwist(PixHandle layer, const TwistParams* params, ProgressRecord* progress,
                   int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    return SecondGuard(out, [&]() -> PixHandle {
        LayerInfo info;
        if (!ReadLayerInfo(layer, info)) return 0;
        // Out-of-range settings are clamped, not refused; the minimum of 1 ring keeps TwistPoint's
        // division valid.
        TwistParameter tile{std::clamp(params->amount, -100, 100), std::clamp(params->rings, 1, 20),
                            info.width, info.height};
        int32_t keepMask = 0;
        // A property not delivered at its full size counts as 0.
        if (pixGetLayerProperty(layer, PIX_LAYER_KEEP_MASK, &keepMask, sizeof(keepMask), nullptr) !=
            sizeof(keepMask))
            keepMask = 0;
        SampleOpRecord record{progress, 0,         LayerBlockCount(layer),
                              keepMask, TwistTile, reinterpret_cast<intptr_t>(&tile)};
        // The record holds tile by address, so tile must stay in scope until this call returns.
        return ProcessSampledLayer(layer, &record);
    });
}
