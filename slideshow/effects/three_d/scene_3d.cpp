// Rotation, projection and the face fillers of the 3D scene. Destination copies stay inside the frame
// and every source read inside the source picture (reads at column W or row H are clamped to the last
// column or row).
#include "slideshow/effects/three_d/scene_3d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "slideshow/effects/filters/pixel_frames.h"

namespace slidora {

// Turns and projects points in space, then fills the resulting four-cornered faces with a picture
// or with white. Faces are drawn in one of two ways: as one-pixel-wide strips, each handed to a
// sink that blits it stretched, or pixel by pixel on locked surfaces by walking the left and right
// edges downwards. An effect step starts with BeginSceneStep, which fills the SceneStep whose
// members then draw on the output. The conversions from double go through SceneTrunc where values
// may be huge: it maps NaN to 0 and limits the rest to plus or minus 2^30, since casting an
// out-of-range double to an integer is undefined.
int32_t SceneTrunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

namespace {

// Nearest integer, halves up: truncate(v + 0.5) for v >= -0.5; below that the floor keeps an edge
// above row 0 (or left of column 0) from moving by a pixel, which would shift the clipped picture.
int32_t rounded(double v) {
    // For example -0.7 becomes -1 here, while truncating -0.7 + 0.5 would give 0.
    return SceneTrunc(std::floor(v + 0.5));
}

// Truncation of a turned coordinate. The degree constant is not exactly pi / 180, so a point turned by a
// multiple of 90 degrees misses its integer place by about 1e-8 of its distance from the centre; values
// that close to an integer are taken as that integer instead of being truncated a whole pixel down.
int32_t TurnedTrunc(double v) {
    // A coordinate of 99.999999 becomes 100, whereas 99.9 is still truncated to 99.
    const double nearest = std::nearbyint(v);
    return std::fabs(v - nearest) < 1e-4 ? SceneTrunc(nearest) : SceneTrunc(v);
}

}  // namespace

// Turns the offset from the centre and adds the centre back. Only one axis applies: x is tested
// before y and y before z, and with no flag set the point stays where it is. About z, an offset of
// (10, 0) turned by 90 degrees becomes (0, 10), which is clockwise on a screen whose y grows
// downwards.
void RotatePoint3D(const Point3D* point, Point3D* result, double degrees, const Point3D* centre,
                   const RotationAxis* axis) {
    const double r = degrees * kSceneRadians;
    const double S = std::sin(r), C = std::cos(r);
    // Subtracting in 64 bits keeps coordinates far apart from overflowing.
    const double dx = static_cast<double>(int64_t{point->x} - centre->x);
    const double dy = static_cast<double>(int64_t{point->y} - centre->y);
    const double dz = static_cast<double>(int64_t{point->z} - centre->z);
    double rx = dx, ry = dy, rz = dz;
    if (axis->x) {
        ry = dy * C - dz * S;
        rz = dz * C + dy * S;
    } else if (axis->y) {
        rx = dx * C + dz * S;
        rz = dz * C - dx * S;
    } else if (axis->z) {
        rx = dx * C - dy * S;
        ry = dy * C + dx * S;
    }
    result->x = TurnedTrunc(centre->x + rx);
    result->y = TurnedTrunc(centre->y + ry);
    result->z = TurnedTrunc(centre->z + rz);
}

void RotatePoint3DInPlace(Point3D* point, double degrees, const Point3D* centre, const RotationAxis* axis) {
    const Point3D in = *point;
    RotatePoint3D(&in, point, degrees, centre, axis);
}

// Projects onto the plane z = planeZ along the line to the eye. The point must lie at a greater z
// than the eye; otherwise x and y become -1, z is kept and the result is false, so callers can
// tell there is no image. With the eye at x = 100, z = -1000, the plane at 0 and a point at x =
// 300, z = 1000, f is 0.5 and x becomes 200.
bool ProjectPoint3D(Point3D* point, const Point3D* eye, double planeZ) {
    if (point->z > eye->z) {
        const double f = (eye->z - planeZ) / (static_cast<double>(eye->z) - point->z);
        point->x = SceneTrunc(eye->x + (static_cast<double>(point->x) - eye->x) * f);
        point->y = SceneTrunc(eye->y + (static_cast<double>(point->y) - eye->y) * f);
        point->z = SceneTrunc(planeZ);
        return true;
    }
    point->x = -1;
    point->y = -1;
    return false;
}

// Same scaling with the eye on the z axis, so coordinates are relative to the picture centre and
// no eye offset is added. Unlike ProjectPoint3D it doesn't test whether the point is in front of
// the eye; a point at the eye's own depth collapses to (0, 0) instead of dividing by zero. The
// input is copied, so point and result may be the same object.
void ProjectCentred(const Point3D* point, Point3D* result, double eyeZ, double planeZ) {
    const double d = eyeZ - point->z;
    const double f = d != 0 ? (eyeZ - planeZ) / d : 0;
    const Point3D in = *point;
    result->x = SceneTrunc(in.x * f);
    result->y = SceneTrunc(in.y * f);
    result->z = SceneTrunc(planeZ);
}

// Takes the sign of the cross product of the two edges meeting at corner 1; corner 3 isn't looked
// at. Corners (0,0), (10,0), (10,10) give -100, so clockwise on screen is the front, and the
// mirrored order (10,0), (0,0), (0,10) gives +100. A face seen edge-on gives 0 and counts as
// front.
bool IsFrontFacing(const QuadPoints& f) {
    const int64_t v = (int64_t{f.pt[2].y} - f.pt[1].y) * (int64_t{f.pt[0].x} - f.pt[1].x) -
                      (int64_t{f.pt[0].y} - f.pt[1].y) * (int64_t{f.pt[2].x} - f.pt[1].x);
    return v <= 0;
}

QuadPoints QuadOf(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
    return QuadPoints{{{a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y}}};
}

// The order is top left, top right, bottom right, bottom left. The fillers pair source and face
// corners by index, so both quads have to follow it.
QuadPoints SourceQuad(int left, int top, int right, int bottom) {
    return QuadPoints{{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// Back faces are left unpainted. The polygon becomes the clip region and the rectangle is then
// whitened through it, so only pixels in both change.
void PaintQuadWhite(IDirectDrawSurface* surface, int left, int top, int right, int bottom,
                    const QuadPoints* face) {
    if (!surface || !face || !IsFrontFacing(*face)) return;
    HRGN region = nullptr;
    CreatePolygonRegion(&region, face->pt, 4);
    if (!region) return;
    HDC dc = nullptr;
    if (GetSurfaceDC(surface, &dc)) {
        platform::gdi::SelectObject(dc, region);
        // WHITENESS reads no source pixels, so the destination context can stand in as source.
        platform::gdi::BitBlt(dc, left, top, right - left, bottom - top, dc, left, top,
                              platform::gdi::WHITENESS);
        DeleteRegion(region);
        ReleaseSurfaceDC(surface, &dc);
    } else {
        DeleteRegion(region);
    }
}

// Covers a face whose left and right sides are vertical: x runs from corner 0 to corner 1, while
// the top edge (0 to 1) and the bottom edge (3 to 2) are stepped linearly. Each column gets one
// source column, stretched to the height between the edges. A face with its right side left of its
// left side has n <= 0 and yields no strips.
void ForEachColumnStrip(const QuadPoints& face, const QuadPoints& sq, int W, int H, StripCopySink sink,
                        void* context) {
    const int left = face.pt[0].x, right = face.pt[1].x;
    const int64_t n = int64_t{right} - left + 1;
    if (n <= 0 || W <= 0 || H <= 0) return;
    const int sx0 = sq.pt[0].x, sx1 = sq.pt[1].x, sy0 = sq.pt[0].y, sy3 = sq.pt[3].y;
    // Source columns per destination column: a source of 0 to 99 on a face from 0 to 49 gives 100
    // / 50 = 2, so columns 0, 1, 2 read 0, 2, 4.
    const double su = (static_cast<double>(sx1) - sx0 + 1) / n;
    const double dt = (static_cast<double>(face.pt[1].y) - face.pt[0].y) / n;
    const double db = (static_cast<double>(face.pt[2].y) - face.pt[3].y) / n;
    const double rows = static_cast<double>(sy3) - sy0 + 1;
    double u = sx0, t = face.pt[0].y, b = face.pt[3].y;
    int first = left;
    // Columns left of the frame are skipped in one go by moving all three running values. With
    // left = -10 and su = 2, u starts at 20.
    if (left < 0) {
        first = 0;
        u += -static_cast<double>(left) * su;
        t += -static_cast<double>(left) * dt;
        b += -static_cast<double>(left) * db;
    }
    const int last = std::min(right, W - 1);
    for (int x = first; x <= last; ++x) {
        // All running values are stepped before any continue below, so a skipped column can't
        // shift the ones after it.
        const int col = rounded(u);
        u += su;
        int top = rounded(t);
        t += dt;
        int bottom = rounded(b);
        b += db;
        // Source rows per destination row. Should the divisor be zero, k is infinite, and
        // SceneTrunc and the clamps below still bound the source rows.
        const double k = rows / (b - t + 1);
        int srcTop = sy0, srcBottom = sy3;
        // The unclipped top is kept because the bottom clip measures from it. With sy0 = 0, k =
        // 0.5, top = -50 and H = 100, the source starts at row 25 and, if the bottom lies below
        // the frame, ends at (100 + 50) * 0.5 = 75.
        const int top0 = top;
        if (top < 0) {
            srcTop = SceneTrunc(sy0 - top * k);
            top = 0;
        }
        if (bottom > H) {
            srcBottom = SceneTrunc(sy0 + (static_cast<double>(H) - top0) * k);
            bottom = H;
        }
        if (col < 0 || col >= W || top >= bottom) continue;
        srcTop = std::clamp(srcTop, 0, H);
        srcBottom = std::clamp(srcBottom, 0, H);
        if (srcTop >= srcBottom) continue;
        sink(context, StripCopy{RECT{x, top, x + 1, bottom}, RECT{col, srcTop, col + 1, srcBottom}});
    }
}

// The same scheme turned by 90 degrees, for a face with horizontal top and bottom: the left edge
// runs from corner 0 to 3 and the right edge from 1 to 2. Here positions are truncated, not
// rounded, so an edge at -0.5 lands on column 0.
void ForEachRowStrip(const QuadPoints& face, const QuadPoints& sq, int W, int H, StripCopySink sink,
                     void* context) {
    const int topY = face.pt[0].y, bottomY = face.pt[3].y;
    const int64_t n = int64_t{bottomY} - topY + 1;
    if (n <= 0 || W <= 0 || H <= 0) return;
    const int sx0 = sq.pt[0].x, sx1 = sq.pt[1].x, sy0 = sq.pt[0].y, sy3 = sq.pt[3].y;
    const double sv = (static_cast<double>(sy3) - sy0 + 1) / n;
    const double dl = (static_cast<double>(face.pt[3].x) - face.pt[0].x) / n;
    const double dr = (static_cast<double>(face.pt[2].x) - face.pt[1].x) / n;
    const double cols = static_cast<double>(sx1) - sx0 + 1;
    double v = sy0, l = face.pt[0].x, r = face.pt[1].x;
    int first = topY;
    // With topY = -5 and sv = 0.5, v starts at 2.5 and the first visible line reads source row 2.
    if (topY < 0) {
        first = 0;
        v += -static_cast<double>(topY) * sv;
        l += -static_cast<double>(topY) * dl;
        r += -static_cast<double>(topY) * dr;
    }
    const int last = std::min(bottomY, H - 1);
    for (int y = first; y <= last; ++y) {
        const int row = SceneTrunc(v);
        v += sv;
        int left = SceneTrunc(l);
        l += dl;
        int right = SceneTrunc(r);
        r += dr;
        if (row < 0 || row >= H) continue;
        const double k = cols / (r - l + 1);
        int srcLeft = sx0, srcRight = sx1;
        const int left0 = left;
        if (left < 0) {
            srcLeft = SceneTrunc(sx0 - left * k);
            left = 0;
        }
        if (right >= W) {
            srcRight = SceneTrunc(sx0 + (static_cast<double>(W) - left0) * k);
            right = W;
        }
        if (left >= right) continue;
        srcLeft = std::clamp(srcLeft, 0, W);
        srcRight = std::clamp(srcRight, 0, W);
        if (srcLeft >= srcRight) continue;
        sink(context, StripCopy{RECT{left, y, right, y + 1}, RECT{srcLeft, row, srcRight, row + 1}});
    }
}

namespace {

// Context for blitCopy. It lives on the caller's stack, which is enough because the strip loops
// call the sink before they return.
struct BlitTarget {
    IDirectDrawSurface* destination;
    IDirectDrawSurface* source;
};

void blitCopy(void* context, const StripCopy& copy) {
    const auto* t = static_cast<const BlitTarget*>(context);
    BltSurface(t->destination, copy.destination, t->source, copy.source);
}

// Gives the area common to both pictures, and false for a missing surface or an empty area. The
// sizes start at 0, so one that is never filled in also ends as false.
bool sourceSize(IDirectDrawSurface* destination, IDirectDrawSurface* source, int* W, int* H) {
    if (!destination || !source) return false;
    DWORD w = 0, h = 0, bits = 0, dw = 0, dh = 0, dbits = 0;
    GetSurfaceInfo(source, &w, &h, &bits);
    GetSurfaceInfo(destination, &dw, &dh, &dbits);
    // The fillers assume both pictures alike in size; the smaller bounds both.
    *W = static_cast<int>(std::min<DWORD>(std::min(w, dw), INT32_MAX / 4));
    *H = static_cast<int>(std::min<DWORD>(std::min(h, dh), INT32_MAX / 4));
    return *W > 0 && *H > 0;
}

}  // namespace

// Has no facing test of its own, unlike MapQuadTexture and PaintQuadWhite.
void MapColumnStrips(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                     const QuadPoints* sourceQuad) {
    int W = 0, H = 0;
    if (!face || !sourceQuad || !sourceSize(destination, source, &W, &H)) return;
    BlitTarget target{destination, source};
    ForEachColumnStrip(*face, *sourceQuad, W, H, &blitCopy, &target);
}

void MapRowStrips(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                  const QuadPoints* sourceQuad) {
    int W = 0, H = 0;
    if (!face || !sourceQuad || !sourceSize(destination, source, &W, &H)) return;
    BlitTarget target{destination, source};
    ForEachRowStrip(*face, *sourceQuad, W, H, &blitCopy, &target);
}

void SetupQuadEdge(const QuadPoints* face, int from, int to, int* x, double* step, bool leftEdge) {
    const POINT a = face->pt[from], b = face->pt[to];
    *x = a.x;
    if (a.y != b.y)
        *step = (static_cast<double>(b.x) - a.x) / (static_cast<double>(a.y) - b.y);
    else
        *x = leftEdge ? std::min(a.x, b.x) : std::max(a.x, b.x);
}

namespace {

// One edge chain of the texture mapper.
struct Chain {
    // cur and next are corner indices from 0 to 3 bounding the current edge; dir is -1 or 1, the
    // way round the quad.
    int cur = 0, next = 0, dir = 1;
    int x = 0;
    double step = 0;
    bool left = false;

    void start(const QuadPoints& f, int top, int direction, bool isLeft) {
        cur = top;
        dir = direction;
        left = isLeft;
        // Adding 4 keeps the remainder from going negative: from corner 0 with dir = -1 the next
        // corner is 3.
        next = (cur + dir + 4) % 4;
        SetupQuadEdge(&f, cur, next, &x, &step, left);
    }
    void advance(const QuadPoints& f) {
        cur = next;
        next = (cur + dir + 4) % 4;
        SetupQuadEdge(&f, cur, next, &x, &step, left);
    }
    // Moves x to line y. The corner is found by equality, so lines must be passed one by one
    // without gaps, and at most one corner is passed per call. A horizontal top edge is left on
    // the very first line. Working from the corner instead of adding steps keeps rounding errors
    // from piling up.
    void line(const QuadPoints& f, int y) {
        if (y == f.pt[next].y)
            advance(f);
        else
            x = SceneTrunc(f.pt[cur].x - (static_cast<double>(y) - f.pt[cur].y) * step);
    }
    // The source point of the chain's edge at line y.
    void sourceAt(const QuadPoints& f, const QuadPoints& s, int y, int* u, int* v) const {
        const POINT fc = f.pt[cur], fn = f.pt[next], sc = s.pt[cur], sn = s.pt[next];
        auto component = [&](int c, int n) {
            if (c == n || fc.y == fn.y) return c;
            const int64_t product = (int64_t{y} - fc.y) * (int64_t{c} - n);
            return SceneTrunc(c - static_cast<double>(product) / (static_cast<double>(fn.y) - fc.y));
        };
        *u = component(sc.x, sn.x);
        *v = component(sc.y, sn.y);
    }
};

}  // namespace

// Scan-converts a front-facing quad: two chains leave the topmost corner in opposite directions,
// and on each line the source position is interpolated first along both edges, then across between
// them.
void MapQuadTexture(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                    const QuadPoints* sourceQuad) {
    if (!face || !sourceQuad || !IsFrontFacing(*face)) return;
    int W = 0, H = 0;
    if (!sourceSize(destination, source, &W, &H)) return;
    const QuadPoints& f = *face;
    int top = 0, bottom = 0;
    for (int i = 1; i < 4; ++i) {
        if (f.pt[i].y < f.pt[top].y) top = i;
        if (f.pt[i].y > f.pt[bottom].y) bottom = i;
    }
    if (f.pt[top].y > H || f.pt[bottom].y < 0) return;
    // Index 0 is the destination and index 1 the source in the row calls below.
    LockedPictures pic({destination, source});
    if (!pic.ok()) return;
    const int bpp = pic.bytesPerPixel();
    if (bpp != 3 && bpp != 4) return;
    Chain lc, rc;
    lc.start(f, top, -1, true);
    rc.start(f, top, 1, false);
    int y = f.pt[top].y;
    // Without this, a chain whose next corner lies above row 0 would never meet it by equality in
    // line(). Three moves suffice for four corners, and a corner exactly on row 0 is left to
    // line().
    if (y < 0) {
        // Lines above the frame only walk the chains: start each on its edge that crosses row 0.
        for (Chain* c : {&lc, &rc})
            for (int guard = 0; guard < 3 && f.pt[c->next].y < 0; ++guard) c->advance(f);
        y = 0;
    }
    const int yEnd = std::min(f.pt[bottom].y, H - 1);
    for (; y <= yEnd; ++y) {
        // Both chains move before the off-frame test, as a line skipped here could hide a corner
        // from them.
        lc.line(f, y);
        rc.line(f, y);
        const int xL = lc.x, xR = rc.x;
        if (xR < 0 || xL > W) continue;
        int uL = 0, vL = 0, uR = 0, vR = 0;
        lc.sourceAt(f, *sourceQuad, y, &uL, &vL);
        rc.sourceAt(f, *sourceQuad, y, &uR, &vR);
        double dU = 0, dV = 0;
        if (xR != xL && (uL != uR || vL != vR)) {
            dU = (static_cast<double>(uR) - uL) / (static_cast<double>(xR) - xL);
            dV = (static_cast<double>(vR) - vL) / (static_cast<double>(xR) - xL);
        }
        double U = uL, V = vL;
        int x = xL;
        // With xL = -10, xR = 90 and u from 0 to 50, dU is 0.5 and the first visible pixel starts
        // at U = 5.
        if (x < 0) {
            U += dU * -static_cast<double>(x);
            V += dV * -static_cast<double>(x);
            x = 0;
        }
        const int xEnd = std::min(xR, W - 1);
        uint8_t* out = pic.row(0, y);
        for (; x <= xEnd; ++x) {
            // A source quad may end at W or H, one past the last pixel, so the position is clamped
            // before reading.
            const int sv = std::clamp(static_cast<int>(V), 0, H - 1);
            const int su = std::clamp(static_cast<int>(U), 0, W - 1);
            std::memcpy(out + static_cast<ptrdiff_t>(x) * bpp,
                        pic.row(1, sv) + static_cast<ptrdiff_t>(su) * bpp, 3);
            U += dU;
            V += dV;
        }
    }
}

void SceneStep::background() const {
    FillSurfaceColor(out, static_cast<DWORD>(W), static_cast<DWORD>(H), bits, fill);
}

void SceneStep::whole(IDirectDrawSurface* picture) const {
    BltSurface(out, RECT{0, 0, W, H}, picture, RECT{0, 0, W, H});
}

// Copies a rectangle to the same place without scaling. It is cut to the frame first, and an empty
// or inverted one draws nothing.
void SceneStep::copy(IDirectDrawSurface* picture, int left, int top, int right, int bottom) const {
    left = std::clamp(left, 0, W);
    right = std::clamp(right, 0, W);
    top = std::clamp(top, 0, H);
    bottom = std::clamp(bottom, 0, H);
    if (left >= right || top >= bottom) return;
    BltSurface(out, RECT{left, top, right, bottom}, picture, RECT{left, top, right, bottom});
}

// Returns true only if there is something to draw. When it returns false, *result is what the
// effect should report: false for a missing surface, true for a step dropped by the gate or an
// empty picture.
bool BeginSceneStep(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed, SceneGate gate, SceneStep* s, bool* result) {
    *result = false;
    if (!first || !second || !output || !*output) return false;
    *result = true;
    // Skipped steps leave both the output and *s untouched. An elapsed value of 4 passes kOdd but
    // not kThirds; 6 passes both.
    if (gate == SceneGate::kOdd && (elapsed & 1)) return false;
    if (gate == SceneGate::kThirds && elapsed % 3 != 0) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    s->first = first;
    s->second = second;
    s->out = *output;
    s->W = static_cast<int>(std::min<DWORD>(w, 1u << 20));
    s->H = static_cast<int>(std::min<DWORD>(h, 1u << 20));
    s->bits = bits;
    // A total of 0 is taken as 1 to avoid dividing by zero. With e limited to T, p stays within 0
    // to 1: 2500 of 2000 gives 1.
    s->T = desc.dwTotal ? desc.dwTotal : 1;
    s->e = std::min(elapsed, s->T);
    s->p = static_cast<double>(s->e) / s->T;
    s->mode = ParamValue(desc, INT32_MIN, INT32_MAX);
    s->fill = desc.crFill;
    return s->W > 0 && s->H > 0;
}

}  // namespace slidora
