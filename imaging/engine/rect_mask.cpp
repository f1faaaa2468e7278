// Rectangle masks: corners, edges and the two rasterisers (axis-aligned and slanted).
#include "imaging/engine/rect_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

constexpr double kEpsilon = 1e-10;
// Corners past this are refused before they are rounded, so a floor, a ceiling or a step to the
// next row still fits int32_t.
constexpr double kCoordinateLimit = 1073741824.0;  // 2^30

int32_t failAt = 0;

// Truncation toward zero of a value known to be well inside int32.
int32_t Trunc(double v) {
    return static_cast<int32_t>(v);
}
int32_t Floor(double v) {
    return static_cast<int32_t>(std::floor(v));
}
int32_t Ceil(double v) {
    return static_cast<int32_t>(std::ceil(v));
}

uint8_t Saturate(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

void AddAt(uint8_t* bytes, int32_t count, int64_t index, double amount) {
    if (index < 0 || index >= count) return;
    // The amount is at most a few multiples of 255 for sane edges; a hostile one saturates.
    const double a = std::clamp(amount, -1024.0, 1024.0);
    bytes[index] = Saturate(int64_t{bytes[index]} + std::lround(a));
}

// Adds, column by column, the area under a line that climbs from 0 at xa to h at xb, or falls from
// h to 0; column 0 is the one holding xa. For xa 2.25, xb 4.5, h 1, rising, on zeroed bytes, the
// three columns get 32, 142 and 113.
void Ramp(uint8_t* bytes, int32_t count, double xa, double xb, double h, bool rising, double sign) {
    if (!bytes || count <= 0) return;
    const int64_t n = std::llabs(int64_t{Ceil(xb)} - Floor(xa));
    if (n < 1) return;
    if (n == 1) {
        AddAt(bytes, count, 0, sign * (xb - xa) * h * 127.5);
        return;
    }
    double k = h / (xb - xa);
    double a = 0.0;
    if (!rising) {
        a = h;
        k = -k;
    }
    const int64_t last = std::min<int64_t>(n, count) - 1;
    for (int64_t i = 0; i <= last; ++i) {
        // The width the ramp covers in this column: 0.75, 1 and 0.5 for 2.25 to 4.5. The area is
        // that width times the mean of the heights at its two sides.
        const double w = i == 0 ? Floor(xa) + 1 - xa : i == n - 1 ? xb - Ceil(xb) + 1 : 1.0;
        const double next = a + w * k;
        AddAt(bytes, count, i, sign * (a + next) / 2 * w * 255);
        a = next;
    }
}

}  // namespace

void AddRampCoverage(uint8_t* bytes, int32_t count, double xa, double xb, double h, bool rising) {
    Ramp(bytes, count, xa, xb, h, rising, 1.0);
}

void SubtractRampCoverage(uint8_t* bytes, int32_t count, double xa, double xb, double h, bool rising) {
    Ramp(bytes, count, xa, xb, h, rising, -1.0);
}

// The countdown is shared by all masks and falls with each non-empty span. With 2 the first
// allocation is left alone, the second is refused, and the countdown rests at 0, which means off.
void FailCoverageAllocation(int32_t nth) {
    failAt = nth;
}

PixHandle RectMask::Create(const PixRect* shape) {
    RectMask* m = EngineObject::Allocate<RectMask>(sizeof(RectMask), 0, shape);
    return m ? m->Release(1) : 0;
}

RectMask::RectMask(const ObjectBlock& block, const PixRect* shape) : EngineObject(block, kTagRectMask) {
    if (shape) {
        shape_ = *shape;
        bounds_ = *shape;
    }
}

// Rows hold plain pointers to their coverage, so the vector alone would not free the bytes.
RectMask::~RectMask() {
    ClearRows();
}

void RectMask::ClearRowSpans(MaskRow& row) {
    for (int32_t i = 0; i < row.spanCount; ++i) delete[] row.spans[i].coverage;
    row = MaskRow{};
}

void RectMask::ClearRows() {
    for (MaskRow& row : rows_) ClearRowSpans(row);
    rows_.clear();
}

// m must supply as many doubles as the stored matrix holds. The flag is cleared even for null, so
// the next Rasterize with a matrix rebuilds the rows; the present ones stay readable until then.
void RectMask::SetTransform(const double* m) {
    if (m) std::memcpy(transform_.data(), m, sizeof(transform_));
    rasterised_ = 0;
}

const MaskRow* RectMask::GetRow(int32_t y) const {
    if (y < bounds_.top || y >= bounds_.bottom) return nullptr;
    const int64_t k = int64_t{y} - bounds_.top;
    // There can be fewer rows than the bounds suggest, as before the first rasterising, hence the
    // second test.
    return k < static_cast<int64_t>(rows_.size()) ? &rows_[static_cast<size_t>(k)] : nullptr;
}

MaskRow* RectMask::GetRow(int32_t y) {
    return const_cast<MaskRow*>(static_cast<const RectMask*>(this)->GetRow(y));
}

void RectMask::Offset(int32_t dx, int32_t dy) {
    // Saturating: a step past the 32-bit range stops at its end instead of wrapping.
    auto moved = [](int32_t v, int32_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    bounds_ = PixRect{moved(bounds_.left, dx), moved(bounds_.top, dy), moved(bounds_.right, dx),
                      moved(bounds_.bottom, dy)};
    // Rows are found relative to bounds_.top, so a vertical move needs no change in them; only the
    // spans carry an absolute x.
    if (dx == 0) return;
    for (MaskRow& row : rows_)
        for (int32_t i = 0; i < row.spanCount; ++i) row.spans[i].x = moved(row.spans[i].x, dx);
}

// A count of 0 or less gives a valid span with null coverage that only marks x, so callers test
// the count before writing. The row's own count rises only after the allocation succeeded, so a
// failure leaves the row as it was.
MaskSpan* RectMask::AppendSpan(MaskRow& row, int32_t x, int32_t count) {
    if (row.spanCount >= 2) return nullptr;
    uint8_t* bytes = nullptr;
    if (count > 0) {
        if (failAt > 0 && --failAt == 0) return nullptr;
        bytes = new (std::nothrow) uint8_t[static_cast<size_t>(count)];
        if (!bytes) return nullptr;
        std::memset(bytes, 0, static_cast<size_t>(count));
    }
    MaskSpan& s = row.spans[row.spanCount++];
    s = MaskSpan{x, std::max(count, 0), bytes};
    return &s;
}

bool RectMask::ComputeCorners() {
    const double l = shape_.left, t = shape_.top, r = shape_.right, b = shape_.bottom;
    const MaskPoint in[4] = {{l, t}, {l, b}, {r, b}, {r, t}};
    const double* m = transform_.data();
    for (int i = 0; i < 4; ++i) {
        // Points are row vectors: m[6] and m[7] translate, and m[2] and m[5] are not read here, so
        // the result is a parallelogram.
        corners_[i] = {m[0] * in[i].x + m[3] * in[i].y + m[6], m[1] * in[i].x + m[4] * in[i].y + m[7]};
        if (!std::isfinite(corners_[i].x) || !std::isfinite(corners_[i].y) ||
            std::fabs(corners_[i].x) > kCoordinateLimit || std::fabs(corners_[i].y) > kCoordinateLimit)
            return false;
    }
    auto& P = corners_;
    const int64_t a = (int64_t{shape_.bottom} - shape_.top) * (int64_t{shape_.right} - shape_.left);
    const double c = (P[3].y - P[0].y) * (P[1].x - P[0].x) - (P[1].y - P[0].y) * (P[3].x - P[0].x);
    // Brings a mirrored shape back to the usual turning direction. For a positive area, (0,0),
    // (0,2) and (4,0) as P[0], P[1] and P[3] give c = -8 and stay; with (-4,0) as P[3], c is 8 and
    // the two swap.
    if ((a > 0 && c > 0) || (a < 0 && c < 0)) std::swap(P[1], P[3]);
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (P[i].y < P[best].y || (std::fabs(P[i].y - P[best].y) < kEpsilon && P[i].x < P[best].x)) best = i;
    }
    // Rotation keeps the order around the shape: P[0] becomes the top corner, the left one on a
    // tie, P[1] follows on the left side, P[2] is opposite and lowest, P[3] lies on the right. The
    // bounds below and the choice of edges depend on this.
    std::rotate(P.begin(), P.begin() + best, P.end());
    const int64_t left = std::min({Floor(P[0].x), Floor(P[1].x), Floor(P[2].x)});
    const int64_t right = std::max({Ceil(P[0].x), Ceil(P[2].x), Ceil(P[3].x)});
    const int64_t top = Floor(P[0].y), bottom = Ceil(P[2].y);
    if (right - left > PIX_MAX_SIDE || bottom - top > PIX_MAX_SIDE) return false;
    bounds_ = PixRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                      static_cast<int32_t>(bottom)};
    rowCount_ = static_cast<int32_t>(bottom - top);
    return true;
}

// Edge i runs from corner i to the next, so the left side is edges 0 and 1 and the right side is 3
// and 2. At exactly the height of a middle corner the lower edge is chosen; above or below the
// shape both are null.
void RectMask::EdgesAtY(double y, const MaskEdge** left, const MaskEdge** right) const {
    *left = *right = nullptr;
    if (y < corners_[0].y || y > corners_[2].y) return;
    *left = y < corners_[1].y ? &edges_[0] : &edges_[1];
    *right = y < corners_[3].y ? &edges_[3] : &edges_[2];
}

int32_t RectMask::Rasterize(const double* m, const PixRect* clip) {
    if (!m) return 0;
    if (rasterised_) {
        bool same = true;
        for (int i = 0; i < 6; ++i) {
            const double d = transform_[i] - m[i];
            same = same && d > -kEpsilon && d < kEpsilon;
        }
        if (same) return 1;
    }
    std::memcpy(transform_.data(), m, sizeof(transform_));
    ClearRows();
    edges_ = {};
    if (!ComputeCorners()) {
        rowCount_ = 0;
        rasterised_ = 0;
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        const MaskPoint a = corners_[i], b = corners_[(i + 1) % 4];
        // A level edge has no finite slope, so it is left at its default value.
        if (std::fabs(a.y - b.y) < kEpsilon) continue;
        // The x kept is that of the upper end: from (4,0) to (1,6) the edge is {6, 0, 4, -0.5}, so
        // x falls by half a pixel per row.
        edges_[i] = MaskEdge{std::max(a.y, b.y), std::min(a.y, b.y), a.y <= b.y ? a.x : b.x,
                             (a.x - b.x) / (a.y - b.y)};
    }
    rows_.assign(static_cast<size_t>(rowCount_), MaskRow{});
    if (clip) {
        PixRect meet{};
        if (!pixRectIntersect(&meet, clip, &bounds_)) return 0;
    }
    const bool aligned = std::fabs(corners_[0].x - corners_[1].x) < kEpsilon ||
                         std::fabs(corners_[0].y - corners_[1].y) < kEpsilon;
    rasterised_ = aligned ? RasterAxisAligned(clip) : RasterSlanted(clip);
    return rasterised_;
}

// Yields half-open indices relative to bounds_.top: bounds 10 to 20 with a clip of 12 to 15 give 2
// and 5. A clip that misses the bounds leaves an empty range.
void RectMask::RowRange(const PixRect* clip, int32_t& first, int32_t& end) const {
    int64_t f = 0, e = rowCount_;
    if (clip && clip->top >= bounds_.top) f = int64_t{clip->top} - bounds_.top;
    if (clip && clip->bottom < bounds_.bottom) e = int64_t{clip->bottom} - bounds_.top;
    first = static_cast<int32_t>(std::clamp<int64_t>(f, 0, rowCount_));
    end = static_cast<int32_t>(std::clamp<int64_t>(e, 0, rowCount_));
}

int32_t RectMask::RasterAxisAligned(const PixRect* clip) {
    int32_t first = 0, end = 0;
    RowRange(clip, first, end);
    const double xl = corners_[1].x, xr = corners_[3].x, yt = corners_[0].y, yb = corners_[2].y;
    // The covered share of the first and last column: xl 2.25 gives 0.75 and xr 5.5 gives 0.5;
    // whole numbers give 1.
    const double fl = std::floor(xl) + 1 - xl, fr = xr - std::ceil(xr) + 1;
    for (int32_t k = first; k < end; ++k) {
        MaskRow& row = rows_[static_cast<size_t>(k)];
        const double y = static_cast<double>(bounds_.top) + k;
        double v = -1.0;
        if (y < yb && yb < y + 1)
            v = yb - std::floor(yb);
        else if (y < yt && yt < y + 1)
            v = std::ceil(yt) - yt;
        if (v < 0) {
            // A row of full height stores only its two edge columns; what lies between them is
            // full and takes no bytes. An edge on a whole number yields a count of zero.
            MaskSpan* l = AppendSpan(row, Floor(xl), Ceil(xl) - Floor(xl));
            if (!l) return 0;
            if (l->count) l->coverage[0] = Saturate(Trunc(255 * (std::ceil(xl) - xl)));
            MaskSpan* r = AppendSpan(row, Floor(xr), Ceil(xr) - Floor(xr));
            if (!r) {
                ClearRowSpans(row);
                return 0;
            }
            if (r->count) r->coverage[0] = Saturate(Trunc(255 * (xr - std::floor(xr))));
            continue;
        }
        const int32_t count = Ceil(xr) - Floor(xl);
        if (count <= 0) return 0;
        MaskSpan* s = AppendSpan(row, Floor(xl), count);
        if (!s) return 0;
        std::memset(s->coverage, Saturate(Trunc(v * 255)), static_cast<size_t>(count));
        // The ends are scaled after the fill: v 0.25 fills with 63, and a first share of 0.75
        // leaves 47.
        s->coverage[0] = Saturate(Trunc(s->coverage[0] * fl));
        s->coverage[count - 1] = Saturate(Trunc(s->coverage[count - 1] * fr));
    }
    return 1;
}

namespace {

// The convex polygon cut to the side of a line: keep points with sign * (p[axis] - v) >= 0.
int32_t ClipPolygon(const MaskPoint* in, int32_t n, MaskPoint* out, int axis, double v, double sign) {
    int32_t m = 0;
    auto coord = [axis](const MaskPoint& p) { return axis == 0 ? p.x : p.y; };
    for (int32_t i = 0; i < n; ++i) {
        const MaskPoint a = in[i], b = in[(i + 1) % n];
        const double da = sign * (coord(a) - v), db = sign * (coord(b) - v);
        // Points are written while in is still being read, so out must be another array. A cut
        // adds at most one point to a convex polygon: in ExactRow four corners become at most
        // seven, within its arrays of 12.
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) {
            // The two ends lie on different sides, so the divisor is not zero; da 1 and db -3
            // cross a quarter of the way along.
            const double t = da / (da - db);
            out[m++] = MaskPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        }
    }
    return m;
}

double PolygonArea(const MaskPoint* p, int32_t n) {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) {
        const MaskPoint a = p[i], b = p[(i + 1) % n];
        s += a.x * b.y - b.x * a.y;
    }
    return std::fabs(s) / 2;
}

}  // namespace

bool RectMask::ExactRow(MaskRow& row, double y) {
    MaskPoint a[12], band[12];
    int32_t n = ClipPolygon(corners_.data(), 4, a, 1, y, 1.0);
    n = ClipPolygon(a, n, band, 1, y + 1, -1.0);
    // Fewer than three points enclose no area: the row stays empty, which counts as success.
    if (n < 3) return true;
    double lo = band[0].x, hi = band[0].x;
    for (int32_t i = 1; i < n; ++i) {
        lo = std::min(lo, band[i].x);
        hi = std::max(hi, band[i].x);
    }
    const int32_t x0 = std::max(Floor(lo), bounds_.left), x1 = std::min(Ceil(hi), bounds_.right);
    if (x1 <= x0) return true;
    MaskSpan* s = AppendSpan(row, x0, x1 - x0);
    if (!s) return false;
    // Area left of each column's right edge, differenced.
    double before = 0;
    for (int32_t c = 0; c < s->count; ++c) {
        const double edge = double{1.0} * x0 + c + 1;
        double left = 0;
        if (edge >= hi) {
            left = PolygonArea(band, n);
        } else {
            const int32_t k = ClipPolygon(band, n, a, 0, edge, -1.0);
            left = k >= 3 ? PolygonArea(a, k) : 0.0;
        }
        // A column's share is the growth of the area to its left. A full-height strip from 2.25 to
        // 3.5 has left areas 0.75 and 1.25, so its columns get 191 and 128.
        s->coverage[c] = Saturate(std::lround(255 * (left - before)));
        before = left;
    }
    return true;
}

int32_t RectMask::RasterSlanted(const PixRect* clip) {
    int32_t first = 0, end = 0;
    RowRange(clip, first, end);
    if (first >= end) return 1;
    // Edge positions stay inside the bounds: an edge taken past its end (a shape inside one row, a
    // nearly flat edge) must not reach far away columns.
    const double lo = bounds_.left, hi = bounds_.right;
    auto xAt = [lo, hi](const MaskEdge* e, double yy) { return std::clamp(e->XAt(yy), lo, hi); };
    const MaskEdge *Lt = nullptr, *Rt = nullptr;
    double xLt = 0, xRt = 0;
    EdgesAtY(static_cast<double>(bounds_.top) + first, &Lt, &Rt);
    // bounds_.top is rounded down, so the first row can start above the shape, where no edges are
    // found; it then goes to ExactRow.
    if (Lt && Rt) {
        xLt = xAt(Lt, static_cast<double>(bounds_.top) + first);
        xRt = xAt(Rt, static_cast<double>(bounds_.top) + first);
    } else {
        Lt = Rt = nullptr;
    }
    const MaskPoint P1 = corners_[1], P3 = corners_[3];
    for (int32_t k = first; k < end; ++k) {
        MaskRow& row = rows_[static_cast<size_t>(k)];
        const double y = static_cast<double>(bounds_.top) + k, y1 = y + 1;
        const MaskEdge *Lb = nullptr, *Rb = nullptr;
        double xLb = 0, xRb = 0;
        bool bottomFound = false;
        // Edges that both reach the row's lower line are followed by adding their slopes once;
        // otherwise the edges at that line are looked up anew.
        if (Lt && Rt && y1 <= Lt->ymax && y1 <= Rt->ymax) {
            Lb = Lt;
            Rb = Rt;
            xLb = std::clamp(xLt + Lt->dxdy, lo, hi);
            xRb = std::clamp(xRt + Rt->dxdy, lo, hi);
            bottomFound = true;
        } else {
            EdgesAtY(y1, &Lb, &Rb);
            bottomFound = Lb && Rb;
            if (!bottomFound && !(Lt && Rt)) {
                Lb = &edges_[1];
                Rb = &edges_[2];
            }
            if (Lb && Rb) {
                xLb = xAt(Lb, y1);
                xRb = xAt(Rb, y1);
            }
        }
        bool ok = true;
        // Rows that hold a corner take the exact area of the shape in each pixel; the others take
        // the ramps of their two edges.
        if (Lt && Rt && bottomFound && Lb == Lt && Rb == Rt) {
            double Lmin = std::min(xLt, xLb), Lmax = std::max(xLt, xLb);
            if (Lb != Lt) Lmin = std::min(Lmin, P1.x);
            double Rmin = std::min(xRt, xRb), Rmax = std::max(xRt, xRb);
            if (Rb != Rt) Rmax = std::max(Rmax, P3.x);
            // With their column ranges apart the edges get a span each, as when the left one ends
            // at 4.5 and the right one starts at 8.25 (5 <= 8); otherwise they share one span.
            if (Ceil(Lmax) <= Floor(Rmin)) {
                MaskSpan* l = AppendSpan(row, Floor(Lmin), Ceil(Lmax) - Floor(Lmin));
                MaskSpan* r = l ? AppendSpan(row, Floor(Rmin), Ceil(Rmax) - Floor(Rmin)) : nullptr;
                ok = l && r;
                if (ok) {
                    AddRampCoverage(l->coverage, l->count, Lmin, Lmax, 1.0, true);
                    // The ramp stops at Lmax, and the rest of that column is wholly inside: with
                    // Lmax 4.5, a ramp value of 113 becomes 241.
                    if (l->count) AddAt(l->coverage, l->count, l->count - 1, 255 * (std::ceil(Lmax) - Lmax));
                    AddRampCoverage(r->coverage, r->count, Rmin, Rmax, 1.0, false);
                    if (r->count) AddAt(r->coverage, r->count, 0, 255 * (Rmin - std::floor(Rmin)));
                }
            } else {
                const int32_t x0 = Floor(Lmin);
                MaskSpan* s = AppendSpan(row, x0, Ceil(Rmax) - x0);
                ok = s != nullptr;
                if (ok && s->count) {
                    AddRampCoverage(s->coverage, s->count, Lmin, Lmax, 1.0, true);
                    AddAt(s->coverage, s->count, int64_t{Floor(Lmax)} - x0, 255 * (std::ceil(Lmax) - Lmax));
                    for (int64_t c = Ceil(Lmax); c < Ceil(Rmax); ++c)
                        if (c - x0 >= 0 && c - x0 < s->count) s->coverage[c - x0] = 255;
                    // From here the right edge is taken away from the filled span: the part
                    // outside it grows from nothing at Rmin.
                    const int64_t at = int64_t{Floor(Rmin)} - x0;
                    if (at >= 0 && at < s->count)
                        SubtractRampCoverage(s->coverage + at, static_cast<int32_t>(s->count - at), Rmin,
                                             Rmax, 1.0, true);
                    uint8_t& last = s->coverage[s->count - 1];
                    // What lies past Rmax in the last column is wholly outside, so for Rmax 6.25 a
                    // further 191.25 is taken off before rounding.
                    last = Saturate(std::lround(last - 255 * (std::ceil(Rmax) - Rmax)));
                }
            }
        } else {
            ok = ExactRow(row, y);
        }
        if (!ok) {
            // The row being built is left empty.
            ClearRowSpans(row);
            return 0;
        }
        // The bottom of this row is the top of the next. Without a bottom both edges are dropped,
        // and the next row goes to ExactRow.
        if (bottomFound) {
            Lt = Lb;
            Rt = Rb;
            xLt = xLb;
            xRt = xRb;
        } else {
            Lt = Rt = nullptr;
        }
    }
    return 1;
}

}  // namespace imaging::engine
