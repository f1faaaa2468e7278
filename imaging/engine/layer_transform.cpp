// Layer transforms: geometry of the mapped rectangle, sample maps, samplers and the tile loop.
#include "imaging/engine/layer_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "imaging/engine/block.h"
#include "imaging/engine/layer.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// Two y values closer than this count as equal, both when the top corner is chosen and when
// horizontal edges are skipped.
constexpr double kEpsilon = 1e-10;
// MapSourceQuad refuses corners beyond this, which keeps the results of Floor and Ceil well inside
// int32.
constexpr double kCoordinateLimit = 1073741824.0;  // 2^30

// The caller must make sure that v fits into int32, because the cast has no defined result
// otherwise.
int32_t Floor(double v) {
    return static_cast<int32_t>(std::floor(v));
}
int32_t Ceil(double v) {
    return static_cast<int32_t>(std::ceil(v));
}

// A fixed position stepped along a row: 15-bit fraction, whole part in 32 bits from a 16-bit start.
struct Fixed {
    // 64 bits wide so that a long run of steps cannot wrap.
    int64_t whole;
    uint32_t fraction;
};

Fixed Split(double v) {
    int16_t w = 0;
    uint16_t f = 0;
    SplitFixed15(v, &w, &f);
    return Fixed{w, f};
}

// The position after n steps, as n single steps with carries give it.
Fixed Step(Fixed start, Fixed step, int64_t n) {
    // The whole part of the summed fractions carries over and the low 15 bits stay. From 2.75 (2
    // and 24576) three steps of 0.5 (0 and 16384) sum to 73728, which is a carry of 2 and a rest
    // of 8192, so the result is 4.25.
    const int64_t f = int64_t{start.fraction} + n * int64_t{step.fraction};
    return Fixed{start.whole + n * step.whole + (f >> 15), static_cast<uint32_t>(f & 32767)};
}

int32_t BytesOf(int32_t bits) {
    return bits / 8;
}

// Sample reads clamped into the area held (which covers every clamped position already; this keeps
// memory safe whatever the arithmetic gave).
struct Reader {
    const PixelArea& a;
    int32_t bpp;
    const uint8_t* At(int64_t c, int64_t r) const {
        // The area must hold at least one column and one row, since clamp needs a lower bound that
        // is not above the upper one.
        c = std::clamp<int64_t>(c, a.rect.left, int64_t{a.rect.right} - 1);
        r = std::clamp<int64_t>(r, a.rect.top, int64_t{a.rect.bottom} - 1);
        return a.data + (r - a.rect.top) * a.stride + (c - a.rect.left) * bpp;
    }
};

// One destination pixel from P and its neighbours (edge flags drop an axis), samples of 8 or 16 bits.
void SamplePixel(uint8_t* out, const Reader& src, int64_t c, int64_t r, int32_t fx, int32_t fy, bool edgeX,
                 bool edgeY, int32_t bits, bool row24) {
    const int32_t bpp = src.bpp;
    const uint8_t* p = src.At(c, r);
    // On a flagged axis the pixel stands in for its missing neighbour and the fraction is zeroed
    // below, so nothing beyond the border is read or blended.
    const uint8_t* right = edgeX ? p : src.At(c + 1, r);
    const uint8_t* below = edgeY ? p : src.At(c, r + 1);
    const uint8_t* diag = edgeX ? below : edgeY ? right : src.At(c + 1, r + 1);
    if (edgeX) fx = 0;
    if (edgeY) fy = 0;
    // Samples of two bytes, low byte first. Each fraction counts in 256ths, and the shift by 16
    // undoes both at once: 1000 and 2000 with fx 128 and fy 0 give 384000 * 256 >> 16 = 1500.
    if (bits == 16 || bits == 48) {
        for (int32_t i = 0; i < bpp; i += 2) {
            auto s = [i](const uint8_t* q) { return int64_t{q[i]} | int64_t{q[i + 1]} << 8; };
            const int64_t P = s(p), R = s(right), B = s(below), D = s(diag);
            const int64_t v = ((P * 256 + (R - P) * fx) * (256 - fy) + (B * 256 + (D - B) * fx) * fy) >> 16;
            out[i] = static_cast<uint8_t>(v);
            out[i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return;
    }
    for (int32_t i = 0; i < bpp; ++i) {
        // The same arithmetic, with the same rounding after the horizontal step, as BilinearRow24.
        // Pixels at the ends of a fast row therefore match those in its middle.
        if (row24) {
            const int32_t top = ((right[i] - p[i]) * fx + p[i] * 256) >> 8;
            const int32_t bottom = ((diag[i] - below[i]) * fx + below[i] * 256) >> 8;
            out[i] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 8));
        } else {
            out[i] = static_cast<uint8_t>(Bilinear(p[i], right[i], below[i], diag[i], fx, fy));
        }
    }
}

}  // namespace

// Reads without clamping: each offset must have a pixel to its right, and the row another one
// srcStride bytes further on. AxisAlignedTransform::SampleTile checks both before it calls.
void BilinearRow24(uint8_t* dst, const uint8_t* src, int64_t srcStride, const int32_t* columnOffsets,
                   const uint8_t* columnFractions, uint8_t rowFraction, int32_t count) {
    const int32_t fy = rowFraction;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = src + columnOffsets[i];
        const uint8_t* b = p + srcStride;
        const int32_t fx = columnFractions[i];
        for (int k = 0; k < 3; ++k) {
            // Horizontal blend first, rounded down to a whole value, then the vertical blend: 10
            // and 20 with fx 128 give (1280 + 2560) >> 8 = 15.
            const int32_t top = ((p[3 + k] - p[k]) * fx + p[k] * 256) >> 8;
            const int32_t bottom = ((b[3 + k] - b[k]) * fx + b[k] * 256) >> 8;
            dst[3 * i + k] = static_cast<uint8_t>(top + (((bottom - top) * fy) >> 8));
        }
    }
}

// Both matrices start as the given record. PrepareInverse later turns matrix_ into the inverse,
// while forward_ keeps mapping source to destination.
LayerTransform::LayerTransform(const double* record) : matrix_(record), forward_(record) {}

// Maps the source corners and leaves them in the order BuildRowSpans depends on: corner 0 is the
// topmost, the leftmost one on a tie, corner 1 follows on the left side, corner 2 is opposite and
// corner 3 is on the right. False means an unusable corner or an empty box.
bool LayerTransform::MapSourceQuad(const PixRect& r, PixRect& box) {
    const double l = r.left, t = r.top, rr = r.right, b = r.bottom;
    const Corner in[4] = {{l, t}, {l, b}, {rr, b}, {rr, t}};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        corners_[i] = Corner{forward_.X(in[i].x, in[i].y), forward_.Y(in[i].x, in[i].y)};
        if (!std::isfinite(corners_[i].x) || !std::isfinite(corners_[i].y) ||
            std::fabs(corners_[i].x) > kCoordinateLimit || std::fabs(corners_[i].y) > kCoordinateLimit)
            return false;
        minX = i ? std::min(minX, corners_[i].x) : corners_[i].x;
        maxX = i ? std::max(maxX, corners_[i].x) : corners_[i].x;
        minY = i ? std::min(minY, corners_[i].y) : corners_[i].y;
        maxY = i ? std::max(maxY, corners_[i].y) : corners_[i].y;
    }
    // Rounded outwards so that partly covered pixels belong to the box: 3.2 to 7.1 becomes 3 to 8.
    box_ = PixRect{Floor(minX), Floor(minY), Ceil(maxX), Ceil(maxY)};
    auto& P = corners_;
    // An unmirrored map gives the cross product c the same sign as a; opposite signs mean that the
    // map mirrors. A source of 10 by 20 has a = -200, and a horizontal flip gives c = 200, so
    // corners 1 and 3 trade places to keep the left side on the left.
    const double a = -(double(r.right - r.left) * double(r.bottom - r.top));
    const double c = (P[1].x - P[0].x) * (P[3].y - P[0].y) - (P[3].x - P[0].x) * (P[1].y - P[0].y);
    if ((a > 0 && c < 0) || (a < 0 && c > 0)) std::swap(P[1], P[3]);
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        const double d = P[i].y - P[best].y;
        if (P[i].y < P[best].y || (d >= 0 && d < kEpsilon && P[i].x < P[best].x)) best = i;
    }
    // Rotating moves the top corner to the front without breaking the order around the outline.
    std::rotate(P.begin(), P.begin() + best, P.end());
    box = box_;
    return box_.right > box_.left && box_.bottom > box_.top;
}

// Finds, for each row of the box, the columns that the mapped outline touches. The left side runs
// over edges 0 and 1, the right side over edges 3 and 2. Needs the corners as MapSourceQuad leaves
// them.
void LayerTransform::BuildRowSpans() {
    const int32_t rows = box_.bottom - box_.top;
    spans_.assign(static_cast<size_t>(std::max(rows, 0)), RowSpan{box_.left, box_.right});
    edges_ = {};
    for (int k = 0; k < 4; ++k) {
        const Corner a = corners_[k], b = corners_[(k + 1) % 4];
        // A horizontal edge would divide by zero below; its record stays zeroed.
        if (a.y - b.y > -kEpsilon && a.y - b.y < kEpsilon) continue;
        edges_[k] = EdgeRecord{std::max(a.y, b.y), std::min(a.y, b.y), a.y <= b.y ? a.x : b.x,
                               (a.x - b.x) / (a.y - b.y)};
    }
    // One rectangle only when nothing turns or shears.
    if (forward_.IsAxisAligned()) return;
    const double lo0 = box_.left, hi0 = box_.right;
    auto clampX = [lo0, hi0](double x) { return std::clamp(x, lo0, hi0); };
    const EdgeRecord *L = nullptr, *R = nullptr;
    // Picks the left and right edge crossed at y, changing to the lower edge once corner 1 or
    // corner 3 is reached. Both are null above the top corner and below the bottom one.
    auto select = [&](double y) {
        L = R = nullptr;
        if (corners_[0].y <= y && y <= corners_[2].y) {
            L = y >= corners_[1].y ? &edges_[1] : &edges_[0];
            R = y >= corners_[3].y ? &edges_[2] : &edges_[3];
        }
    };
    double xl = 0, xr = 0;
    // The box top is rounded down, so it usually lies above the top corner and finds no edge. With
    // the corner at 3.4, the first row starts at 3 and enters the outline partway down.
    select(box_.top);
    if (L) {
        xl = clampX(L->XAt(box_.top));
        xr = clampX(R->XAt(box_.top));
    }
    for (int32_t r = 0; r < rows; ++r) {
        // pl, pr, pxl and pxr belong to the upper line of the row; L, R, xl and xr move on to its
        // lower line.
        const EdgeRecord *pl = L, *pr = R;
        const double pxl = xl, pxr = xr;
        const double ynext = double(box_.top) + r + 1;
        // While both edges last past the lower line, adding the slope is enough to find the next
        // crossing.
        if (L && ynext <= L->ymax && ynext <= R->ymax) {
            xl = clampX(xl + L->dxdy);
            xr = clampX(xr + R->dxdy);
        } else {
            select(ynext);
            // The lower line has passed the bottom corner, so the two edges that meet there are
            // used and the clamp holds their crossings inside the box.
            if (!L) {
                L = &edges_[1];
                R = &edges_[2];
            }
            xl = clampX(L->XAt(ynext));
            xr = clampX(R->XAt(ynext));
        }
        double lo = 0, hi = 0;
        if (!pl) {
            // The row begins above the outline. If the two edges start apart, the top is flat and
            // both starting points widen the span; otherwise the crossings at the lower line
            // decide.
            if (std::fabs(L->xAtYmin - R->xAtYmin) >= kEpsilon) {
                lo = std::min(L->xAtYmin, xl);
                hi = std::max(xr, R->xAtYmin);
            } else {
                lo = xl;
                hi = xr;
            }
        } else {
            lo = std::min(pxl, xl);
            hi = std::max(pxr, xr);
            // When an edge ended inside this row, the corner where its successor starts can stick
            // out further than both crossings.
            if (L != pl) lo = std::min(lo, L->xAtYmin);
            if (R != pr) hi = std::max(hi, R->xAtYmin);
        }
        lo = clampX(lo);
        hi = clampX(hi);
        spans_[static_cast<size_t>(r)] = RowSpan{Floor(lo), Ceil(hi)};
    }
}

// Must run before any sample map is built. It relies on TransformLayer having checked that
// forward_ is usable, because the matrix is inverted here without a test.
void LayerTransform::PrepareInverse(const PixRect& sourceRect) {
    originX_ = sourceRect.left;
    originY_ = sourceRect.top;
    // Sample positions count from the source's own corner, so the bounds start at 0, 0 wherever
    // the source lies.
    sourceBounds_ = PixRect{0, 0, sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top};
    matrix_ = forward_;
    matrix_.Invert();
}

void LayerTransform::MapRow(const PixRect& tile, int32_t y, MapEntry* out) const {
    const auto& m = matrix_.m;
    // Destination centres sample source centres: the half pixel comes off again.
    const double sx = (tile.left + 0.5) * m[0] + (y + 0.5) * m[3] + m[6] - originX_ - 0.5;
    const double sy = (tile.left + 0.5) * m[1] + (y + 0.5) * m[4] + m[7] - originY_ - 0.5;
    Fixed x = Split(sx), yy = Split(sy);
    const Fixed dx = Split(m[0]), dy = Split(m[1]);
    const int32_t w = tile.right - tile.left;
    for (int32_t i = 0; i < w; ++i) {
        // The shift by 7 turns the 15-bit fraction into 256ths, so one half goes from 16384 to
        // 128. Clamping to half the int32 range leaves room to add 1 for a neighbour.
        out[i] = MapEntry{static_cast<int32_t>(std::clamp<int64_t>(x.whole, INT32_MIN / 2, INT32_MAX / 2)),
                          static_cast<int32_t>(std::clamp<int64_t>(yy.whole, INT32_MIN / 2, INT32_MAX / 2)),
                          static_cast<uint8_t>(x.fraction >> 7), static_cast<uint8_t>(yy.fraction >> 7)};
        x = Step(x, dx, 1);
        yy = Step(yy, dy, 1);
    }
}

// Returns the source area that the tile's samples fall into, without the extra neighbours;
// TransformLayer adds those.
PixRect LayerTransform::BuildSampleMap(const PixRect& tile) {
    const auto& m = matrix_.m;
    // right and bottom start at 0, so a tile whose samples all lie just before the source still
    // includes column or row 0, the one those samples are pinned to.
    int64_t left = 65536, top = 65536, right = 0, bottom = 0;
    const int64_t n = int64_t{tile.right} - tile.left - 1;
    const Fixed dx = Split(m[0]), dy = Split(m[1]);
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        const Fixed x0 = Split((tile.left + 0.5) * m[0] + (y + 0.5) * m[3] + m[6] - originX_ - 0.5);
        const Fixed y0 = Split((tile.left + 0.5) * m[1] + (y + 0.5) * m[4] + m[7] - originY_ - 0.5);
        // Positions move evenly along a row, so its two ends bound it. Step with n lands exactly
        // where MapRow arrives after n single steps, so the area fits what is sampled later.
        const Fixed x1 = Step(x0, dx, n), y1 = Step(y0, dy, n);
        left = std::min({left, x0.whole, x1.whole});
        right = std::max({right, x0.whole, x1.whole});
        top = std::min({top, y0.whole, y1.whole});
        bottom = std::max({bottom, y0.whole, y1.whole});
    }
    // Held to 2^30 so that widening the rectangle later cannot overflow.
    auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
    return PixRect{narrow(left), narrow(top), narrow(right + 1), narrow(bottom + 1)};
}

void LayerTransform::SampleTile(uint8_t* dst, int64_t dstStride, uint8_t* dstMask, int64_t dstMaskStride,
                                const PixRect& tile, const PixelArea& src, const PixelArea* srcMask,
                                int32_t bits) {
    const int32_t bpp = BytesOf(bits), w = tile.right - tile.left;
    std::vector<MapEntry> row(static_cast<size_t>(w));
    const Reader pixels{src, bpp};
    const int32_t W = sourceBounds_.right, H = sourceBounds_.bottom;
    // The 24-bit rounding applies just when no mask is sampled along with the pixels.
    const bool row24 = bits == 24 && !srcMask;
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        if (y < box_.top || y >= box_.bottom) continue;
        // Pixels outside the row's span are not written, so they keep whatever the destination
        // block held.
        const RowSpan s = spans_[static_cast<size_t>(y - box_.top)];
        const int32_t a = std::max(s.first, tile.left), b = std::min(s.end, tile.right);
        if (a >= b) continue;
        MapRow(tile, y, row.data());
        uint8_t* out = dst + (int64_t{y} - tile.top) * dstStride;
        uint8_t* outMask = dstMask ? dstMask + (int64_t{y} - tile.top) * dstMaskStride : nullptr;
        for (int32_t x = a; x < b; ++x) {
            const MapEntry& e = row[static_cast<size_t>(x - tile.left)];
            int64_t c = e.column, r = e.row;
            bool edgeX = false, edgeY = false;
            // Positions off the source are pinned to its border and the axis is flagged. The last
            // column is flagged as well because nothing lies to its right: with W 100, column 98
            // still blends with 99, but 99 stands alone.
            if (c < 0) c = 0, edgeX = true;
            if (c >= W - 1) edgeX = true, c = std::min<int64_t>(c, W - 1);
            if (r < 0) r = 0, edgeY = true;
            if (r >= H - 1) edgeY = true, r = std::min<int64_t>(r, H - 1);
            SamplePixel(out + int64_t{x - tile.left} * bpp, pixels, c, r, e.fx, e.fy, edgeX, edgeY, bits,
                        row24);
            // The mask uses the same position, fractions and flags as the pixel, which keeps the
            // two aligned.
            if (outMask && srcMask)
                SamplePixel(outMask + (x - tile.left), Reader{*srcMask, 1}, c, r, e.fx, e.fy, edgeX, edgeY, 8,
                            false);
        }
    }
}

// Without turning or shearing, the source column depends on x alone and the row on y alone, so one
// table for each replaces a map per pixel. SampleTile reads these tables and must be called for
// the same tile before the next one is mapped.
PixRect AxisAlignedTransform::BuildSampleMap(const PixRect& tile) {
    const auto& m = matrix_.m;
    const int32_t w = tile.right - tile.left, h = tile.bottom - tile.top;
    const int32_t W = sourceBounds_.right, H = sourceBounds_.bottom;
    columns_.resize(static_cast<size_t>(w));
    rows_.resize(static_cast<size_t>(h));
    Fixed x = Split((tile.left + 0.5) * m[0] + m[6] - originX_ - 0.5);
    const Fixed dx = Split(m[0]);
    int64_t firstX = 0, lastX = 0, firstY = 0, lastY = 0;
    // The edge flag rides in the upper bit of the row field of column entries (and likewise).
    interior_ = PixRect{tile.right, tile.bottom, tile.left, tile.top};
    for (int32_t i = 0; i < w; ++i) {
        if (i == 0) firstX = x.whole;
        lastX = x.whole;
        const bool edge = x.whole < 0 || x.whole >= W - 1;
        const int64_t c = std::clamp<int64_t>(x.whole, 0, W - 1);
        columns_[static_cast<size_t>(i)] =
            MapEntry{static_cast<int32_t>(c), edge ? 1 : 0, static_cast<uint8_t>(x.fraction >> 7), 0};
        if (!edge) {
            // interior_ was set inside out, with its left at the tile's right and so on, so the
            // first column that is not an edge fixes both sides.
            interior_.left = std::min(interior_.left, tile.left + i);
            interior_.right = std::max(interior_.right, tile.left + i + 1);
        }
        x = Step(x, dx, 1);
    }
    for (int32_t j = 0; j < h; ++j) {
        // Each row is computed afresh from its own y, unlike the columns, which are stepped.
        const Fixed yy = Split((tile.top + j + 0.5) * m[4] + m[7] - originY_ - 0.5);
        if (j == 0) firstY = yy.whole;
        lastY = yy.whole;
        const bool edge = yy.whole < 0 || yy.whole >= H - 1;
        const int64_t r = std::clamp<int64_t>(yy.whole, 0, H - 1);
        rows_[static_cast<size_t>(j)] =
            MapEntry{edge ? 1 : 0, static_cast<int32_t>(r), 0, static_cast<uint8_t>(yy.fraction >> 7)};
        if (!edge) {
            interior_.top = std::min(interior_.top, tile.top + j);
            interior_.bottom = std::max(interior_.bottom, tile.top + j + 1);
        }
    }
    auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
    // Under a mirroring matrix the first position is the larger one: 99 down to 0 still gives the
    // range 0 to 100.
    return PixRect{narrow(std::min(firstX, lastX)), narrow(std::min(firstY, lastY)),
                   narrow(std::max(firstX, lastX) + 1), narrow(std::max(firstY, lastY) + 1)};
}

// Works from the tables and does not consult the row spans, since an axis-aligned result fills its
// whole box. For 24-bit tiles without a mask, the middle run of each suitable row goes through
// BilinearRow24.
void AxisAlignedTransform::SampleTile(uint8_t* dst, int64_t dstStride, uint8_t* dstMask,
                                      int64_t dstMaskStride, const PixRect& tile, const PixelArea& src,
                                      const PixelArea* srcMask, int32_t bits) {
    const int32_t bpp = BytesOf(bits), w = tile.right - tile.left;
    const Reader pixels{src, bpp};
    const bool row24 = bits == 24 && !srcMask;
    // Byte offsets of the interior columns inside the area held, for the 24-bit rows.
    std::vector<int32_t> offsets;
    std::vector<uint8_t> fractions;
    // Starts as an empty range, so in0 < in1 holds only if some interior column is found.
    int32_t in0 = w, in1 = 0;  // interior columns, tile-relative
    for (int32_t i = 0; i < w; ++i) {
        const MapEntry& c = columns_[static_cast<size_t>(i)];
        // Interior means unflagged, with both the column and its right neighbour inside the area
        // held, as BilinearRow24 needs.
        if (!c.row && c.column >= src.rect.left && c.column + 1 < src.rect.right) {
            in0 = std::min(in0, i);
            in1 = std::max(in1, i + 1);
        }
    }
    // The fast row writes one unbroken run of pixels, so a single gap among the interior columns
    // rules it out.
    bool contiguous = in0 < in1;
    for (int32_t i = in0; contiguous && i < in1; ++i) {
        const MapEntry& c = columns_[static_cast<size_t>(i)];
        contiguous = !c.row && c.column >= src.rect.left && c.column + 1 < src.rect.right;
    }
    if (row24 && contiguous) {
        offsets.resize(static_cast<size_t>(in1 - in0));
        fractions.resize(offsets.size());
        for (int32_t i = in0; i < in1; ++i) {
            // Relative to the first column held: column 12 in an area starting at 10 lies 6 bytes
            // in.
            offsets[static_cast<size_t>(i - in0)] =
                (columns_[static_cast<size_t>(i)].column - src.rect.left) * 3;
            fractions[static_cast<size_t>(i - in0)] = columns_[static_cast<size_t>(i)].fx;
        }
    }
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        if (y < box_.top || y >= box_.bottom) continue;
        const MapEntry& re = rows_[static_cast<size_t>(y - tile.top)];
        // Row entries carry their edge flag in the column field, the reverse of column entries.
        const bool edgeY = re.column != 0;
        uint8_t* out = dst + (int64_t{y} - tile.top) * dstStride;
        uint8_t* outMask = dstMask ? dstMask + (int64_t{y} - tile.top) * dstMaskStride : nullptr;
        int32_t from = 0;
        // offsets is filled just for 24-bit tiles without a mask, so this path has no mask to
        // write. The row below must also be held.
        if (!offsets.empty() && !edgeY && re.row >= src.rect.top && re.row + 1 < src.rect.bottom) {
            for (int32_t i = 0; i < in0; ++i) {
                const MapEntry& c = columns_[static_cast<size_t>(i)];
                SamplePixel(out + int64_t{i} * 3, pixels, c.column, re.row, c.fx, re.fy, c.row != 0, false,
                            24, true);
            }
            // The pointer is to the first column held in this source row, which is what the
            // offsets count from.
            BilinearRow24(out + int64_t{in0} * 3, pixels.At(src.rect.left, re.row), src.stride,
                          offsets.data(), fractions.data(), re.fy, in1 - in0);
            from = in1;
        }
        // Covers the whole row, or just the columns after the fast run when one was done.
        for (int32_t i = from; i < w; ++i) {
            const MapEntry& c = columns_[static_cast<size_t>(i)];
            SamplePixel(out + int64_t{i} * bpp, pixels, c.column, re.row, c.fx, re.fy, c.row != 0, edgeY,
                        bits, row24);
            if (outMask && srcMask)
                SamplePixel(outMask + i, Reader{*srcMask, 1}, c.column, re.row, c.fx, re.fy, c.row != 0,
                            edgeY, 8, false);
        }
    }
}

// Builds a new layer that holds the mapped pixels of source, cut to clip, together with a mask
// where one applies, and returns its handle. A result of 0 with error 0 means that nothing was
// left to draw. The steps depend on each other: corners, row spans, inverse, then a map and
// samples for each tile.
PixHandle LayerTransform::TransformLayer(PixHandle source, const PixRect* clip, int32_t widen, int32_t,
                                         int32_t* error) {
    auto fail = [&](int32_t code) -> PixHandle {
        if (error) *error = code;
        return 0;
    };
    if (error) *error = 0;
    ObjectLock<Layer> s(source, 0);
    if (!s) return fail(PIX_ERR_BADARG);
    const int32_t bits = s->bits();
    if (bits != 8 && bits != 16 && bits != 24 && bits != 48) return fail(PIX_ERR_BADARG);
    const PixRect R = s->rect();
    // Has to be known before PrepareInverse inverts the matrix.
    if (!forward_.Usable()) return fail(PIX_ERR_RASTER);
    PixRect B{};
    if (!MapSourceQuad(R, B)) {
        // An unusable corner, or nothing at all.
        bool finite = true;
        for (const Corner& c : corners_)
            finite = finite && std::isfinite(c.x) && std::isfinite(c.y) &&
                     std::fabs(c.x) <= kCoordinateLimit && std::fabs(c.y) <= kCoordinateLimit;
        // MapSourceQuad answers false both for bad corners and for an empty box. The corners are
        // tested again because an empty box is no error and reports 0.
        return fail(finite ? 0 : PIX_ERR_RASTER);
    }
    // Subtracted in 64 bits because corners at 2^30 on either side give a width of 2^31, one more
    // than int32 holds. It must come before BuildRowSpans, which counts its rows in 32 bits.
    if (int64_t{B.right} - B.left > PIX_MAX_SIDE || int64_t{B.bottom} - B.top > PIX_MAX_SIDE)
        return fail(PIX_ERR_BADARG);
    BuildRowSpans();
    PrepareInverse(R);
    // D is the part that is really produced. A clip narrows D alone; box_ and the row spans stay
    // those of the full result.
    PixRect D = B;
    if (clip && !pixRectIntersect(&D, &B, clip)) return fail(0);
    const PixHandle maskHandle = s->mask();
    ObjectLock<Layer> sourceMask(maskHandle, 0);
    // A shape mask has no pixels to carry: the result's shape is the mask's matrix, then this one.
    double shapeMatrix[9] = {};
    const bool shapeMask = sourceMask && sourceMask->kind() == 3 && sourceMask->GetShapeMatrix(shapeMatrix);
    // From here on, m is set only for a mask whose pixels are to be sampled.
    Layer* const m = shapeMask ? nullptr : sourceMask.get();
    // The new layer (settings of the source, no pixels) and its mask.
    Layer* made = s->Clone(0);
    if (!made) return fail(PIX_ERR_NOMEM);
    const PixHandle result = made->handle();
    // The later steps reach the new layer through its handle and lock it again when they need it.
    made->Release(1);
    PixHandle resultMask = 0;
    auto destroyAll = [&](int32_t code) -> PixHandle {
        pixDestroyLayer(result);
        // The mask is attached at the very end, so until then destroying the result would not take
        // it along.
        if (resultMask) pixDestroyLayer(resultMask);
        return fail(code);
    };
    auto setInt = [](PixHandle l, int32_t id, int32_t v) {
        return pixSetLayerProperty(l, id, &v, sizeof(v), 0);
    };
    if (pixSetLayerProperty(result, PIX_LAYER_RECT, &D, sizeof(D), 0) <= 0) return destroyAll(PIX_ERR_BADARG);
    const int32_t bw = s->blockWidth(), bh = s->blockHeight();
    if (m) {
        Layer* mm = m->Clone(0);
        if (!mm) return destroyAll(PIX_ERR_NOMEM);
        resultMask = mm->handle();
        mm->Release(1);
        setInt(resultMask, PIX_LAYER_BITS, 8);
        // The same block size and rectangle as the result give both layers the same grid, so a
        // tile has the same index in each.
        setInt(resultMask, PIX_LAYER_BLOCK_WIDTH, bw);
        setInt(resultMask, PIX_LAYER_BLOCK_HEIGHT, bh);
        pixSetLayerProperty(resultMask, PIX_LAYER_RECT, &D, sizeof(D), 0);
    } else if (shapeMask) {
        Layer* mm = sourceMask->Clone(0);
        if (!mm) return destroyAll(PIX_ERR_NOMEM);
        resultMask = mm->handle();
        mm->Release(1);
        // A point goes through the shape's own matrix first: if that one doubles and forward_
        // moves by 5, x 3 becomes 6 and then 11.
        TransformMatrix combined(shapeMatrix);
        combined.Concatenate(forward_);
        setInt(resultMask, PIX_LAYER_BITS, 8);
        const PixRect mr = sourceMask->rect();
        // The rectangle stays unmapped, since the matrix does the mapping, and it is set before
        // the matrix because SetShapeMatrix builds its rectangle mask from it.
        pixSetLayerProperty(resultMask, PIX_LAYER_RECT, &mr, sizeof(mr), 0);
        setInt(resultMask, PIX_LAYER_KIND, 3);
        if (pixSetLayerProperty(resultMask, PIX_LAYER_SHAPE_MATRIX, combined.m.data(), 72, 0) <= 0)
            return destroyAll(PIX_ERR_NOMEM);
    } else if (MakesShapeMask()) {
        Layer* mm = s->Clone(0);
        if (!mm) return destroyAll(PIX_ERR_NOMEM);
        resultMask = mm->handle();
        mm->Release(1);
        setInt(resultMask, PIX_LAYER_BITS, 8);
        // A source without a mask gets its own rectangle as a shape, placed by forward_, so the
        // mask follows the outline of the mapped layer.
        pixSetLayerProperty(resultMask, PIX_LAYER_RECT, &R, sizeof(R), 0);
        setInt(resultMask, PIX_LAYER_KIND, 3);
        if (pixSetLayerProperty(resultMask, PIX_LAYER_SHAPE_MATRIX, forward_.m.data(), 72, 0) <= 0)
            return destroyAll(PIX_ERR_NOMEM);
    }
    const int32_t bpp = Block::BytesPerPixel(bits);
    std::vector<uint8_t> area, maskArea;
    // Tiles start at the corner of D and advance by the block size, so each one matches a block of
    // the result; the last in a row or column may be smaller.
    for (int32_t ty = D.top; ty < D.bottom; ty += bh) {
        for (int32_t tx = D.left; tx < D.right; tx += bw) {
            const PixRect T{tx, ty, std::min(tx + bw, D.right), std::min(ty + bh, D.bottom)};
            // A tile no row span reaches, or whose samples all fall outside the source, keeps no block.
            bool reached = false;
            for (int32_t y = std::max(T.top, box_.top); y < std::min(T.bottom, box_.bottom) && !reached;
                 ++y) {
                const RowSpan& sp = spans_[static_cast<size_t>(y - box_.top)];
                reached = std::max(sp.first, T.left) < std::min(sp.end, T.right);
            }
            if (!reached) continue;
            // For an axis-aligned transform this also fills the tables that SampleTile reads
            // below.
            const PixRect A = BuildSampleMap(T);
            PixRect fetch{};
            if (!pixRectIntersect(&fetch, &A, &sourceBounds_)) continue;
            // Without widen, one more column and row are fetched for the right and lower
            // neighbours: samples in columns 10 to 19 give a right side of 20, which becomes 21 so
            // that column 20 is held.
            if (widen) {
                pixRectInflate(&fetch, 2, 2);
            } else {
                fetch.right += 1;
                fetch.bottom += 1;
            }
            // The added border may pass the source's edge, so it is cut back; SamplePixel does not
            // blend across that edge.
            pixRectIntersect(&fetch, &fetch, &sourceBounds_);
            const int32_t fw = fetch.right - fetch.left, fh = fetch.bottom - fetch.top;
            const int64_t fstride = int64_t{fw} * bpp;
            area.assign(static_cast<size_t>(fstride * fh), 0);
            s->GetBits(area.data(), fetch, fstride);
            const PixelArea src{area.data(), fstride, fetch};
            PixelArea srcMask{};
            if (m) {
                maskArea.assign(static_cast<size_t>(int64_t{fw} * fh), 0);
                PixRect local = fetch;
                // Goes from source to mask coordinates: with the source at left 100 and the mask
                // at left 90, source column 0 is mask column 10.
                pixRectOffset(&local, R.left - m->rect().left, R.top - m->rect().top);
                m->GetBits(maskArea.data(), local, fw);
                srcMask = PixelArea{maskArea.data(), fw, fetch};
            }
            const int32_t tw = T.right - T.left, th = T.bottom - T.top;
            const int32_t stride = Block::RowStride(tw, bits);
            Block* block = Block::Create(stride * th + 4, 1);
            if (!block) return destroyAll(PIX_ERR_NOBUFFER);
            Block* maskBlock = nullptr;
            if (m) {
                maskBlock = Block::Create(Block::RowStride(tw, 8) * th + 4, 1);
                if (!maskBlock) {
                    // The block belongs to no layer yet, so destroyAll would not free it.
                    block->Destroy();
                    return destroyAll(PIX_ERR_NOBUFFER);
                }
            }
            auto place = [&](Block* b, int32_t st) {
                BlockRecord& r = b->record();
                // Block positions count from the result's corner: a tile at 164 in a result
                // starting at 100 is stored at 64.
                r.left = T.left - D.left;
                r.top = T.top - D.top;
                r.right = T.right - D.left;
                r.bottom = T.bottom - D.top;
                r.stride = st;
            };
            place(block, stride);
            if (maskBlock) place(maskBlock, Block::RowStride(tw, 8));
            SampleTile(block->record().data, stride, maskBlock ? maskBlock->record().data : nullptr,
                       Block::RowStride(tw, 8), T, src, m ? &srcMask : nullptr, bits);
            auto insert = [&](PixHandle layer, Block* b) {
                ObjectLock<Layer> l(layer, 1);
                Block* old = l ? l->InsertBlock(b) : nullptr;
                if (old) old->Destroy();
                // A block without an owner was not taken in, so it is still ours to destroy.
                // Otherwise the layer keeps it and just our hold is released.
                if (!b->owner()) {
                    b->Destroy();
                    return false;
                }
                b->Release(1);
                return true;
            };
            const bool placed = insert(result, block);
            // If the pixel block was not placed, its mask block is still loose and is destroyed
            // here; the comma then makes the test fail like a refused insert.
            if (maskBlock && !(placed ? insert(resultMask, maskBlock) : (maskBlock->Destroy(), false)))
                return destroyAll(PIX_ERR_NOBUFFER);
            if (!placed) return destroyAll(PIX_ERR_NOBUFFER);
        }
    }
    if (resultMask) {
        ObjectLock<Layer> l(result, 1);
        // Attached once every block is in place, and from then on the mask goes with the result.
        if (l) l->AttachMask(resultMask);
    }
    return result;
}

}  // namespace imaging::engine
