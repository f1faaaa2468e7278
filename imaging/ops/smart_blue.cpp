// Edge-preserving smoothing of 24-bit layers: edges found on reduced-precision brightness, each pixel's
// brightness averaged over the largest edge-free box around it or, near edges, over similar neighbours;
// the three channels move by the same amount.
#include "imaging/ops/smart_blue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/ops/frame.h"

namespace imaging::ops {

// The chain in single precision as written; conversions truncate.
SmartBlueValues DeriveSmartBlue(int32_t strength, int32_t size) {
    SmartBlueValues v;
    // The clamp bounds everything derived below: K and d stay within 0.1 to 100, where each factor
    // of the form 1 - c * x is at least 0.5, so no value turns negative.
    const float p0 = static_cast<float>(std::clamp(strength, 1, 1000));
    const float p1 = static_cast<float>(std::clamp(size, 1, 1000));
    const float K = p0 * 0.1f;
    const float d = p1 * 0.1f;
    // Three quadratic steps compress large sizes while still rising with them. Size 1000 gives d =
    // 100, then 50, 25 and finally f = 12.5, so g is 13.
    const float e1 = d * (1.0f - 0.005f * d);
    const float e2 = e1 * (1.0f - 0.01f * e1);
    v.f = e2 * (1.0f - 0.02f * e2);
    v.g = static_cast<int32_t>(v.f + 0.5f);
    // Rises with strength but ever more slowly: strength 500 gives K = 50 and 0.75 * 50 * 6 = 225,
    // strength 1000 gives 300. The weakest strengths truncate to 0.
    v.ak = static_cast<int32_t>((1.0f - 0.005f * K) * K * 6.0f);
    // Since f is positive, this is 1 plus the whole sixes in f. A size with f below 6 therefore
    // gets no boxes, and SmoothImage goes straight to the similar-neighbour average.
    const int32_t levels = 1 - static_cast<int32_t>(v.f * -0.16666667f);
    v.boxes = std::max(levels - 1, 0);
    for (int32_t k = 0; k < v.boxes && k < 3; ++k) {
        // Each further box is about 6 pixels smaller, and a box of even side reaches one pixel
        // more to the right and down. With f = 12.5 box 0 has lo 5 and hi 6 (12 pixels), box 1 has
        // lo 2 and hi 3 (6 pixels).
        v.lo[k] = static_cast<int32_t>((v.f - 6.0f * k - 1.0f) * 0.5f);
        v.hi[k] = static_cast<int32_t>((v.f - 6.0f * k) * 0.5f);
    }
    v.boxes = std::min(v.boxes, 3);
    v.t = static_cast<int32_t>(std::max(3.0f, 0.8f * v.f) + 0.5f);
    return v;
}

namespace {

// Passed by address through the correlation driver to SmartBlueProc. It carries the layer and its
// full extent because a narrow tile has to read pixels beyond its own rectangle.
struct SmartBlueTile {
    SmartBlueValues v;
    PixHandle layer;
    int32_t width, height;
};

// A summed-area table over a w x h plane, in memory of the caller's ((w + 1) x (h + 1) values).
struct Integral {
    int64_t w = 0;
    int64_t* s = nullptr;
    template <class F>
    void Build(int64_t* memory, int64_t width, int64_t height, F&& value) {
        w = width;
        s = memory;
        // Row 0 and column 0 stay zero, so Sum needs no special case for boxes that touch the top
        // or left edge.
        std::memset(s, 0, static_cast<size_t>((width + 1) * (height + 1)) * sizeof(int64_t));
        for (int64_t y = 0; y < height; ++y) {
            int64_t run = 0;
            for (int64_t x = 0; x < width; ++x) {
                run += value(x, y);
                // The running sum of this row plus the table entry above gives the total of the
                // whole rectangle from the origin through (x, y).
                s[(y + 1) * (w + 1) + x + 1] = s[y * (w + 1) + x + 1] + run;
            }
        }
    }
    // Sum over [x0, x1) x [y0, y1).
    int64_t Sum(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
        // The corner rectangle above and to the left is subtracted twice, so it is added back
        // once. The cost is four reads whatever the box size.
        return s[y1 * (w + 1) + x1] - s[y0 * (w + 1) + x1] - s[y1 * (w + 1) + x0] + s[y0 * (w + 1) + x0];
    }
};

// Smooths one image of w x h BGR pixels (rows of 3 w bytes) into out; false when the planes cannot be
// allocated (platform heap blocks, freed on return).
bool SmoothImage(const uint8_t* px, uint8_t* out, int64_t w, int64_t h, const SmartBlueValues& v) {
    const size_t n = static_cast<size_t>(w * h);
    WorkBuffer planeMemory, sumMemory;
    const int64_t sumCount = (w + 1) * (h + 1);
    if (!planeMemory.Allocate(static_cast<int64_t>(n) * 5 * 4) || !sumMemory.Allocate(sumCount * 2 * 8))
        return false;
    // Five int32 planes share one block: three weighted channels, their sum Y and the gradient G.
    // The second block holds two summed-area tables of int64 values.
    int32_t* const o = reinterpret_cast<int32_t*>(planeMemory.data());
    int32_t* const u = o + n;
    int32_t* const vv = u + n;
    int32_t* const Y = vv + n;
    int32_t* const G = Y + n;
    // Images under three pixels in either direction have no interior for the gradient loop, so G
    // must already read as "no edge" there.
    std::memset(G, 0, n * 4);
    for (size_t i = 0; i < n; ++i) {
        // Weights of 1/10, 6/10 and 3/10 for blue, green and red, each truncated separately. White
        // gives 25 + 153 + 76 = 254, so Y stays below 255.
        o[i] = px[3 * i] / 10;
        u[i] = 6 * px[3 * i + 1] / 10;
        vv[i] = 3 * px[3 * i + 2] / 10;
        Y[i] = o[i] + u[i] + vv[i];
    }
    auto idx = [w](int64_t x, int64_t y) { return static_cast<size_t>(y * w + x); };
    for (int64_t y = 1; y < h - 1; ++y)
        for (int64_t x = 1; x < w - 1; ++x) {
            int32_t g = 0;
            // Sobel gradients are summed over the three weighted planes rather than taken from Y,
            // so a colour change that leaves the brightness equal still counts as an edge.
            for (const int32_t* P : {o, u, vv}) {
                const int32_t nw = P[idx(x - 1, y - 1)], nn = P[idx(x, y - 1)], ne = P[idx(x + 1, y - 1)];
                const int32_t ww = P[idx(x - 1, y)], ee = P[idx(x + 1, y)];
                const int32_t sw = P[idx(x - 1, y + 1)], ss = P[idx(x, y + 1)], se = P[idx(x + 1, y + 1)];
                const int32_t gx = 2 * (ee - ww) + (ne + se) - (nw + sw);
                const int32_t gy = 2 * (ss - nn) + (sw + se) - (ne + nw);
                g += std::abs(gx) + std::abs(gy);
            }
            G[idx(x, y)] = g;
        }
    // The outer ring has no full 3 x 3 neighbourhood and borrows the gradient next to it. Rows go
    // before columns so that a corner ends up with its diagonal interior value.
    if (h >= 2) {
        std::memcpy(&G[idx(0, 0)], &G[idx(0, 1)], static_cast<size_t>(w) * 4);
        std::memcpy(&G[idx(0, h - 1)], &G[idx(0, h - 2)], static_cast<size_t>(w) * 4);
    }
    if (w >= 2)
        for (int64_t y = 0; y < h; ++y) {
            G[idx(0, y)] = G[idx(1, y)];
            G[idx(w - 1, y)] = G[idx(w - 2, y)];
        }
    Integral edges, bright;
    int64_t* const sums = reinterpret_cast<int64_t*>(sumMemory.data());
    // Counting edge pixels as ones lets a box be tested for edges with a single Sum: zero means
    // that none lies inside.
    edges.Build(sums, w, h, [&](int64_t x, int64_t y) { return G[idx(x, y)] > v.ak ? 1 : 0; });
    bright.Build(sums + sumCount, w, h, [&](int64_t x, int64_t y) { return Y[idx(x, y)]; });
    const int64_t sLo = (v.t - 1) / 2, sHi = v.t / 2;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const size_t p = idx(x, y);
            // Brightness means are never negative, so -1 marks that no edge-free box has been
            // found.
            int64_t m = -1;
            for (int32_t k = 0; k < v.boxes; ++k) {
                // Boxes are clipped at the image border, and the mean divides by the clipped area,
                // not by the nominal one.
                const int64_t x0 = std::max<int64_t>(x - v.lo[k], 0),
                              x1 = std::min<int64_t>(x + v.hi[k] + 1, w);
                const int64_t y0 = std::max<int64_t>(y - v.lo[k], 0),
                              y1 = std::min<int64_t>(y + v.hi[k] + 1, h);
                if (edges.Sum(x0, y0, x1, y1) == 0) {
                    m = bright.Sum(x0, y0, x1, y1) / ((x1 - x0) * (y1 - y0));
                    break;
                }
            }
            if (m < 0) {
                const int64_t x0 = std::max<int64_t>(x - sLo, 0), x1 = std::min<int64_t>(x + sHi + 1, w);
                const int64_t y0 = std::max<int64_t>(y - sLo, 0), y1 = std::min<int64_t>(y + sHi + 1, h);
                int64_t sum = 0, count = 0;
                for (int64_t qy = y0; qy < y1; ++qy)
                    for (int64_t qx = x0; qx < x1; ++qx) {
                        const size_t q = idx(qx, qy);
                        const int32_t dist =
                            std::abs(o[q] - o[p]) + std::abs(u[q] - u[p]) + std::abs(vv[q] - vv[p]);
                        // The pixel itself has distance 0 and the threshold is at least 0, so
                        // count is never zero at the division. With a threshold of 225, neighbours
                        // up to a distance of 75 take part.
                        if (3 * dist <= v.ak) sum += Y[q], ++count;
                    }
                m = sum / count;
            }
            // One shift for all channels keeps their differences, except where clamping cuts in: a
            // mean of 120 against a Y of 100 adds 20 to blue, green and red alike.
            const int32_t delta = static_cast<int32_t>(m) - Y[p];
            for (int c = 0; c < 3; ++c)
                out[3 * p + c] = static_cast<uint8_t>(std::clamp(px[3 * p + c] + delta, 0, 255));
        }
    return true;
}

int32_t SmartBlueProc(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect*, int32_t bits,
                      int32_t* resultInSource, intptr_t parameter) {
    if (bits != 24) return 0;
    const auto* p = reinterpret_cast<const SmartBlueTile*>(parameter);
    const int32_t need = p->v.g + 2;
    // A layer smaller than this cannot supply the widened rectangle used further down, so the tile
    // is refused before anything is written.
    if (p->width < need || p->height < need) return 0;
    const int64_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
    *resultInSource = 0;
    if (w >= need && h >= need) return SmoothImage(source, work, w, h, p->v) ? 1 : 0;
    // A narrow edge tile: its source rectangle widened inward to g + 2, its own part kept.
    PixRect r = *sourceRect;
    // The left edge moves back only as far as needed to fit. With need = 15 in a layer 100 wide, a
    // tile from 95 to 100 becomes 85 to 100, while one from 0 to 5 becomes 0 to 15. The result
    // still contains the tile.
    if (w < need) {
        r.left = std::min(r.left, p->width - need);
        r.right = r.left + need;
    }
    if (h < need) {
        r.top = std::min(r.top, p->height - need);
        r.bottom = r.top + need;
    }
    const int64_t W = r.right - r.left, H = r.bottom - r.top;
    WorkBuffer wide, smooth;
    if (!wide.Allocate(W * H * 3) || !smooth.Allocate(W * H * 3)) return 0;
    std::memset(wide.data(), 0, static_cast<size_t>(W * H * 3));
    if (pixGetLayerBits(wide.data(), p->layer, r.left, r.top, r.right, r.bottom,
                        static_cast<int32_t>(W * 3)) != 0)
        return 0;
    if (!SmoothImage(wide.data(), smooth.data(), W, H, p->v)) return 0;
    // Only the tile's own rows and columns are copied out, offset by how far the widened rectangle
    // starts before it. The rows in work are packed at w * 3 bytes.
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(work + y * w * 3,
                    smooth.data() + ((sourceRect->top - r.top + y) * W + (sourceRect->left - r.left)) * 3,
                    static_cast<size_t>(w * 3));
    return 1;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtSmartBlue(PixHandle layer, const SmartBlueParams* params, ProgressRecord* progress,
                       int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer || !params) platform::pixpltfm::pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, false, {24});
        }))
        return 0;
    try {
        LayerInfo info;
        PixHandle made = 0;
        if (ReadLayerInfo(layer, info)) {
            // A local whose address goes into the record, so it has to stay alive until the driver
            // call returns.
            SmartBlueTile tile{DeriveSmartBlue(params->strength, params->size), layer, info.width,
                               info.height};
            AreaOpRecord record{progress, 1, 6, 6, SmartBlueProc, reinterpret_cast<intptr_t>(&tile)};
            made = PxtProc_PixelCorrelation_Layer(layer, &record);
        }
        if (out) *out = 0;
        return made;
    } catch (...) {
        // The function is noexcept, so an exception from the driver or an allocation ends here as
        // code 1 and a zero handle.
        if (out) *out = 1;
        return 0;
    }
}
