// Shapes: lines with the pen, rectangles, round rectangles, ellipses and polygons with pen and brush.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

using namespace detail;

namespace {

// On/off run lengths of the styled one-pixel pens.
std::vector<int> dashPattern(int style) {
    switch (style) {
        case PS_DASH:
            // Entries alternate between on and off, starting with on: 18 pixels drawn, then 6
            // skipped. segment() relies on this by treating even indexes as on.
            return {18, 6};
        case PS_DOT:
            return {3, 3};
        case PS_DASHDOT:
            return {9, 6, 3, 6};
        case PS_DASHDOTDOT:
            return {9, 3, 3, 3, 3, 3};
        default:
            // An empty pattern means a solid line.
            return {};
    }
}

// Squares collected from a whole outline before anything is painted, so that strokePixels() can
// merge the overlaps.
struct PenPixels {
    std::vector<pixman_box32_t> on;
    std::vector<pixman_box32_t> off;  // gaps of styled pens, painted in the background colour when opaque
};

uint32_t penColor(const DcObject& dc, const PenObject& pen) {
    return toPixel(pen.dcPen ? dc.state.dcPenColor : pen.color);
}

// Pixels of the segment from a to b in surface coordinates, b itself left out.
void segment(const PenObject& pen, int x0, int y0, int x1, int y1, PenPixels& out) {
    // Pens wider than one pixel ignore the dash style and draw solid. The pattern starts afresh
    // with each segment.
    std::vector<int> dashes = pen.width > 1 ? std::vector<int>{} : dashPattern(pen.style);
    int dx = std::abs(x1 - x0);
    int dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1;
    int stepY = y0 < y1 ? 1 : -1;
    // Integer line stepping: err tracks how far the walk has strayed from the true line, and one
    // step may move along x, y or both.
    int err = dx + dy;
    int w = pen.width;
    // Centres the pen square on the point; an even width puts the extra pixel to the right and
    // below. Width 4 gives half = 1 and covers x - 1 to x + 2.
    int half = (w - 1) / 2;
    size_t dash = 0;
    int run = 0;
    int x = x0;
    int y = y0;
    // The end point is left out, so a segment of zero length paints nothing.
    while (x != x1 || y != y1) {
        bool on = dashes.empty() || (dash % 2) == 0;
        (on ? out.on : out.off).push_back({x - half, y - half, x - half + w, y - half + w});
        if (!dashes.empty() && ++run == dashes[dash]) {
            run = 0;
            dash = (dash + 1) % dashes.size();
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

void strokePixels(DcObject& dc, const PenPixels& pixels) {
    // Requires a pen; callers check penIsNull() first.
    const PenObject& pen = *dc.state.pen;
    // Merging the squares into one region paints each pixel once. With an inverting raster
    // operation, painting overlaps twice would cancel them out.
    paintSolid(dc, Region(pixels.on), penColor(dc, pen), dc.state.rop2);
    if (!pixels.off.empty() && dc.state.bkMode == OPAQUE) {
        Region gaps(pixels.off);
        // A gap pixel that another segment draws as a dash belongs to the dash.
        gaps.subtract(Region(pixels.on));
        paintSolid(dc, gaps, toPixel(dc.state.bkColor), dc.state.rop2);
    }
}

bool penIsNull(const DcObject& dc) {
    return !dc.state.pen || dc.state.pen->style == PS_NULL;
}

void fillInterior(DcObject& dc, const Region& area) {
    if (dc.state.brush && !brushIsNull(*dc.state.brush)) {
        paintArea(dc, area, dc.state.brush.get(), 0xF0);
    }
}

void polyline(DcObject& dc, const POINT* points, int count, bool close) {
    if (penIsNull(dc) || count < 2) {
        return;
    }
    PenPixels pixels;
    // Each segment omits its end, and the next one starts there, so joints are not lost. An open
    // line leaves its very last point unpainted.
    for (int i = 0; i + 1 < count; ++i) {
        segment(*dc.state.pen, dc.sx(points[i].x), dc.sy(points[i].y), dc.sx(points[i + 1].x),
                dc.sy(points[i + 1].y), pixels);
    }
    if (close) {
        segment(*dc.state.pen, dc.sx(points[count - 1].x), dc.sy(points[count - 1].y), dc.sx(points[0].x),
                dc.sy(points[0].y), pixels);
    }
    strokePixels(dc, pixels);
}

void normalize(int& l, int& t, int& r, int& b) {
    if (l > r) {
        std::swap(l, r);
    }
    if (t > b) {
        std::swap(t, b);
    }
}

// A shape drawn with the pen's outline inside its box and the brush within: `shape` makes the region of
// a box in surface coordinates.
template <typename Shape>
BOOL outlinedShape(HDC hdc, int l, int t, int r, int b, Shape&& shape) {
    auto dc = findDrawDc(hdc);
    if (!dc) {
        return FALSE;
    }
    normalize(l, t, r, b);
    int L = dc->sx(l), T = dc->sy(t), R = dc->sx(r), B = dc->sy(b);
    if (penIsNull(*dc)) {
        // Without a pen the shape is one pixel smaller, as on the platform.
        if (R - 1 > L && B - 1 > T) {
            fillInterior(*dc, shape(L, T, R - 1, B - 1));
        }
        return TRUE;
    }
    int w = dc->state.pen->width;
    Region outer = shape(L, T, R, B);
    if (R <= L || B <= T) {
        return TRUE;
    }
    // The outline is the outer shape minus the same shape shrunk by the pen width on each side. A
    // box 10 wide with a pen of 1 leaves 1 to 9 for the brush; with a pen of 5 nothing is left and
    // the whole shape takes the pen.
    Region inner = R - L > 2 * w && B - T > 2 * w ? shape(L + w, T + w, R - w, B - w) : Region();
    fillInterior(*dc, inner);
    outer.subtract(inner);
    paintSolid(*dc, outer, penColor(*dc, *dc->state.pen), dc->state.rop2);
    return TRUE;
}

}  // namespace

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = findDrawDc(hdc);
    if (!dc) {
        return FALSE;
    }
    POINT pts[2] = {dc->state.position, POINT{x, y}};
    polyline(*dc, pts, 2, false);
    // The position is kept in logical coordinates and moves on even when there is no pen to draw
    // with.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    auto dc = findDrawDc(hdc);
    if (!dc || !points || count < 2) {
        return FALSE;
    }
    polyline(*dc, points, count, false);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    auto dc = findDrawDc(hdc);
    if (!dc || !points || count < 2) {
        return FALSE;
    }
    // The fill needs surface coordinates, while polyline() converts for itself and so gets the
    // original points.
    std::vector<POINT> surfacePoints(points, points + count);
    for (auto& p : surfacePoints) {
        p = POINT{dc->sx(p.x), dc->sy(p.y)};
    }
    fillInterior(*dc, polygonRegion(surfacePoints, dc->state.polyFillMode));
    polyline(*dc, points, count, true);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return outlinedShape(hdc, left, top, right, bottom,
                         [](int l, int t, int r, int b) { return Region(l, t, r, b); });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return outlinedShape(hdc, left, top, right, bottom, [](int l, int t, int r, int b) {
        // ellipseRegion() would swap reversed corners and return a real shape, so a box without
        // area is caught here.
        return l < r && t < b ? ellipseRegion(l, t, r, b) : Region();
    });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    return outlinedShape(hdc, left, top, right, bottom, [&](int l, int t, int r, int b) {
        return l < r && t < b ? roundRectRegion(l, t, r, b, width, height) : Region();
    });
}

}  // namespace platform::gdi
