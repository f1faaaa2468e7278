// Regions: the pixman wrapper, scan conversion of shapes, and the region calls.
#include "platform/gdi/region.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace platform::gdi::detail {

namespace {

// Turns rectangles, ellipses, round rectangles and polygons into pixel sets and offers them as
// handle-based region calls. The shape functions emit one box per pixel row, and the Region
// constructor merges those boxes into a pixman region. newRegion() wraps the result in an object
// and hands out its handle; the other calls look the object up again and fail when it is not
// found. Repeated unions into one region take a shortcut: pieces that leave a known hole open are
// queued on the object and merged later, so code that reads such an object directly must flush it
// first.
void normalize(int& left, int& top, int& right, int& bottom) {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
}

// First pixel whose centre lies at or right of `x`.
int pixelAt(double x) {
    // Pixel n has its centre at n + 0.5, so pixelAt(2.5) is 2 and pixelAt(2.6) is 3. Used for both
    // ends of a half-open span, it gives shapes that share an edge no common pixel.
    return static_cast<int>(std::ceil(x - 0.5));
}

}  // namespace

Region::Region(int left, int top, int right, int bottom) {
    pixman_region32_init(&r_);
    set(left, top, right, bottom);
}

Region::Region(std::span<const pixman_box32_t> boxes) {
    pixman_region32_init(&r_);
    // Boxes may overlap and come in any order: unite them one row band at a time.
    std::vector<pixman_box32_t> valid;
    valid.reserve(boxes.size());
    for (const auto& b : boxes) {
        // Drops boxes without area, and reversed ones too; a caller that wants reversed corners
        // accepted must order them first, as CreateRgnFromRects does.
        if (b.x1 < b.x2 && b.y1 < b.y2) {
            valid.push_back(b);
        }
    }
    if (!valid.empty()) {
        // init_rects sets r_ up from scratch, so the empty region made above is finished first.
        // With no valid box that empty region simply stays.
        pixman_region32_fini(&r_);
        pixman_region32_init_rects(&r_, valid.data(), static_cast<int>(valid.size()));
    }
}

int Region::kind() const {
    int n = pixman_region32_n_rects(&r_);
    return n == 0 ? NULLREGION : (n == 1 ? SIMPLEREGION : COMPLEXREGION);
}

RECT Region::box() const {
    if (empty()) {
        return RECT{0, 0, 0, 0};
    }
    const pixman_box32_t* e = pixman_region32_extents(&r_);
    return RECT{e->x1, e->y1, e->x2, e->y2};
}

// The span points into pixman's own storage: it is valid only while this region lives and is not
// changed. Copy the boxes out before modifying the region.
std::span<const pixman_box32_t> Region::boxes() const {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&r_, &n);
    return {b, static_cast<size_t>(n)};
}

// Corners may come in either order. A rectangle of zero width or height becomes the empty region.
void Region::set(int left, int top, int right, int bottom) {
    normalize(left, top, right, bottom);
    pixman_region32_fini(&r_);
    if (left == right || top == bottom) {
        pixman_region32_init(&r_);
    } else {
        pixman_region32_init_rect(&r_, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top));
    }
}

// Unlike set(), reversed corners are not swapped: the size is clamped to 0, which also keeps a
// negative difference from wrapping to a huge unsigned width.
void Region::intersect(int left, int top, int right, int bottom) {
    pixman_region32_intersect_rect(&r_, &r_, left, top, static_cast<unsigned>(std::max(0, right - left)),
                                   static_cast<unsigned>(std::max(0, bottom - top)));
}

void Region::exclusiveOr(const Region& o) {
    // Computes (A or B) minus (A and B). The common part has to be taken before unite() overwrites
    // this region.
    Region both(*this);
    both.intersect(o);
    unite(o);
    subtract(both);
}

Region ellipseRegion(int left, int top, int right, int bottom) {
    normalize(left, top, right, bottom);
    std::vector<pixman_box32_t> rows;
    double cx = (left + right) / 2.0;
    double cy = (top + bottom) / 2.0;
    double rx = (right - left) / 2.0;
    double ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0) {
        return Region();
    }
    for (int y = top; y < bottom; ++y) {
        // Height of the row's centre above or below the ellipse's centre, scaled so that the edge
        // is at 1. For the box 0,0,4,4, row 0 gives dy = -0.75, t = 0.4375 and hw of about 1.32,
        // so x runs from pixelAt(0.68) = 1 to pixelAt(3.32) = 3: pixels 1 and 2. Row 1 covers all
        // four.
        double dy = (y + 0.5 - cy) / ry;
        double t = 1.0 - dy * dy;
        if (t <= 0) {
            continue;
        }
        double hw = rx * std::sqrt(t);
        int x0 = pixelAt(cx - hw);
        int x1 = pixelAt(cx + hw);
        if (x0 < x1) {
            rows.push_back({x0, y, x1, y + 1});
        }
    }
    return Region(rows);
}

Region roundRectRegion(int left, int top, int right, int bottom, int width, int height) {
    normalize(left, top, right, bottom);
    // The corner ellipse is never larger than the box, and the sign of its size is ignored. A zero
    // corner size gives the plain rectangle.
    double rx = std::min(std::abs(width), right - left) / 2.0;
    double ry = std::min(std::abs(height), bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0) {
        return Region(left, top, right, bottom);
    }
    std::vector<pixman_box32_t> rows;
    for (int y = top; y < bottom; ++y) {
        double yc = y + 0.5;
        // Distance of the row's centre into the top or bottom corner band; 0 means the row lies
        // between the bands and keeps its full width. For the box 0,0,10,10 with 4 by 4 corners,
        // row 0 has d = 1.5 and hw of about 1.32, which leaves pixels 1 to 8.
        double d = 0;
        if (yc < top + ry) {
            d = top + ry - yc;
        } else if (yc > bottom - ry) {
            d = yc - (bottom - ry);
        }
        int x0 = left;
        int x1 = right;
        if (d > 0) {
            double t = 1.0 - (d / ry) * (d / ry);
            if (t <= 0) {
                continue;
            }
            double hw = rx * std::sqrt(t);
            x0 = pixelAt(left + rx - hw);
            x1 = pixelAt(right - rx + hw);
        }
        if (x0 < x1) {
            rows.push_back({x0, y, x1, y + 1});
        }
    }
    return Region(rows);
}

Region polygonRegion(std::span<const POINT> points, int fillMode) {
    if (points.size() < 2) {
        return Region();
    }
    LONG minY = points[0].y;
    LONG maxY = points[0].y;
    for (const auto& p : points) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    std::vector<pixman_box32_t> rows;
    for (LONG y = minY; y < maxY; ++y) {
        // Scan lines run at half-integers while the vertices are integers, so no line passes
        // through a vertex. The crossings of a closed outline therefore come in an even number.
        double ys = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const POINT& a = points[i];
            // The modulo joins the last point to the first, closing the outline.
            const POINT& b = points[(i + 1) % points.size()];
            // Horizontal edges cross no scan line, and skipping them keeps the division below from
            // dividing by zero.
            if (a.y == b.y) {
                continue;
            }
            double y0 = std::min(a.y, b.y);
            double y1 = std::max(a.y, b.y);
            if (ys < y0 || ys >= y1) {
                continue;
            }
            double x = a.x + (ys - a.y) * static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
            xs.push_back({x, b.y > a.y ? 1 : -1});
        }
        // The order of crossings at equal x does not matter, since the span between them is empty
        // and is dropped below.
        std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            bool inside;
            // For two nested squares drawn in the same direction, the sums along a middle row are
            // 1, 2, 1, so the inner square is filled as well. The alternate rule takes spans 0 and
            // 2 only and leaves the inner square out.
            if (fillMode == WINDING) {
                winding += xs[i].dir;
                inside = winding != 0;
            } else {
                inside = (i % 2) == 0;
            }
            if (!inside) {
                continue;
            }
            int x0 = pixelAt(xs[i].x);
            int x1 = pixelAt(xs[i + 1].x);
            if (x0 < x1) {
                rows.push_back({x0, y, x1, y + 1});
            }
        }
    }
    return Region(rows);
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

using namespace detail;

namespace {

HRGN newRegion(Region region) {
    auto object = std::make_shared<RegionObject>();
    object->region = std::move(region);
    return static_cast<HRGN>(addObject(object));
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return newRegion(Region(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return newRegion(ellipseRegion(left, top, right, bottom));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    return newRegion(roundRectRegion(left, top, right, bottom, width, height));
}

HRGN CreateRgnFromRects(const RECT* rects, size_t count) {
    // A null pointer is accepted with a count of 0 and makes an empty region.
    if (!rects && count > 0) {
        return nullptr;
    }
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const RECT& r = rects[i];
        // Orders the corners here because the Region constructor discards reversed boxes.
        boxes.push_back({std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                         std::max(r.top, r.bottom)});
    }
    return newRegion(Region(boxes));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        return nullptr;
    }
    return newRegion(polygonRegion({points, static_cast<size_t>(count)}, fillMode));
}

namespace {

// A pixel inside the region's extents that the region leaves out, when there is one.
void findHole(RegionObject& r) {
    r.hasHole = false;
    if (r.region.kind() != COMPLEXREGION) {
        return;
    }
    RECT b = r.region.box();
    // The extents minus the region leave just the gaps. For boxes 0,0,2,2 and 4,0,6,2 the gap is
    // 2,0,4,2 and the hole is recorded at (2, 0).
    Region gaps(b.left, b.top, b.right, b.bottom);
    gaps.subtract(r.region);
    if (!gaps.empty()) {
        r.hasHole = true;
        r.holeX = gaps.boxes()[0].x1;
        r.holeY = gaps.boxes()[0].y1;
    }
}

// dest |= src, one piece at a time, as region transitions build their regions.
int uniteInto(HRGN dest, HRGN src) {
    // Fetches the object itself, since the shortcut works on its hole and its queue, not just on
    // its region.
    auto d = find<RegionObject>(dest, OBJ_REGION);
    auto b = findRegion(src);
    if (!d || !b) {
        return ERROR;
    }
    // Uniting a region with itself changes nothing, but queued pieces must be merged before its
    // kind is read.
    if (d == b) {
        d->flush();
        return d->region.kind();
    }
    // Unions only add pixels and widen the extents, so as long as no new piece covers the recorded
    // hole the result cannot be a single rectangle. The piece can then wait in the queue and the
    // costly union is put off.
    if (d->hasHole) {
        bool covers = false;
        for (const auto& box : b->region.boxes()) {
            covers |= d->holeX >= box.x1 && d->holeX < box.x2 && d->holeY >= box.y1 && d->holeY < box.y2;
        }
        if (!covers) {
            // The hole stays inside the grown extents: the result is complex whatever else it covers.
            auto boxes = b->region.boxes();
            d->pending.insert(d->pending.end(), boxes.begin(), boxes.end());
            return COMPLEXREGION;
        }
    }
    // The hole is covered or there was none: merge what is queued, add the new piece, and look for
    // a hole again, as the grown extents may hold a different one.
    d->flush();
    d->region.unite(b->region);
    findHole(*d);
    return d->region.kind();
}

}  // namespace

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    // Only a union accumulating into its first source takes the queueing path; the other
    // combinations work on the regions at once.
    if (mode == RGN_OR && dest == src1) {
        return uniteInto(dest, src2);
    }
    auto d = findRegion(dest);
    auto a = findRegion(src1);
    if (!d || !a) {
        return ERROR;
    }
    // Handled before src2 is looked up, so a copy needs no valid second source.
    if (mode == RGN_COPY) {
        d->region = a->region;
        return d->region.kind();
    }
    auto b = findRegion(src2);
    if (!b) {
        return ERROR;
    }
    // In place when the destination is the first source (pieces cut from or added to one region).
    Region copy;
    Region* result = &d->region;
    // The result is built in a separate copy when the destination is not the first source. The
    // destination may be src2, and writing to it early would destroy the second operand.
    if (d != a) {
        copy = a->region;
        result = &copy;
    }
    switch (mode) {
        case RGN_AND:
            result->intersect(b->region);
            break;
        case RGN_OR:
            result->unite(b->region);
            break;
        case RGN_XOR:
            result->exclusiveOr(b->region);
            break;
        case RGN_DIFF:
            result->subtract(b->region);
            break;
        default:
            // An unknown mode returns before anything is written, so the destination keeps its
            // pixels.
            return ERROR;
    }
    if (d != a) {
        d->region = std::move(copy);
    }
    return d->region.kind();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto r = findRegion(region);
    if (!r) {
        return ERROR;
    }
    r->region.offset(dx, dy);
    return r->region.kind();
}

int GetRgnBox(HRGN region, RECT* box) {
    auto r = findRegion(region);
    if (!r || !box) {
        return ERROR;
    }
    *box = r->region.box();
    return r->region.kind();
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = findRegion(region);
    return r && r->region.contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    auto r = findRegion(region);
    if (!r || !rect) {
        return FALSE;
    }
    // The probe accepts reversed corners, and a rectangle without area never hits.
    Region probe(rect->left, rect->top, rect->right, rect->bottom);
    probe.intersect(r->region);
    return probe.empty() ? FALSE : TRUE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = findRegion(a);
    auto rb = findRegion(b);
    if (!ra || !rb) {
        return ERROR;
    }
    return ra->region == rb->region ? TRUE : FALSE;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = findRegion(region);
    if (!r) {
        return FALSE;
    }
    r->region.set(left, top, right, bottom);
    return TRUE;
}

// Returns copies that stay valid after the region changes. An unknown handle gives an empty list,
// just as an empty region does.
std::vector<RECT> GetRegionRects(HRGN region) {
    std::vector<RECT> out;
    if (auto r = findRegion(region)) {
        for (const auto& b : r->region.boxes()) {
            out.push_back(RECT{b.x1, b.y1, b.x2, b.y2});
        }
    }
    return out;
}

}  // namespace platform::gdi
