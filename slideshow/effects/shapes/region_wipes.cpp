// X, windmill, fangs and axis.
#include "slideshow/effects/shapes/region_wipes.h"

#include "slideshow/effects/shapes/region_steps.h"

namespace slidora {

namespace {

// Draws four wipes by copying one picture whole and then the other through a region computed from
// the step. Each Render calls BeginWipeStep first and stops if it fails, since size, mode and
// progress are read from the WipeStep it fills. X, windmill and fangs only list triangles and
// leave the drawing to revealThroughTriangles. The axis sweep takes one polygon from AxisPolygon
// and unites it with its own reflection. Both routes end in CopyThroughRegion, which also disposes
// of the finished region.
struct Triangle {
    POINT a, b, c;
};

// Copies the base whole, then the revealed picture through the union of the triangles; false when the
// region or a context cannot be had.
bool revealThroughTriangles(CEffect& effect, const WipeStep& s, IDirectDrawSurface* base,
                            IDirectDrawSurface* revealed, const Triangle* triangles, int count) {
    s.Whole(base);
    HRGN region = nullptr;
    for (int i = 0; i < count; ++i) {
        const Triangle& t = triangles[i];
        HRGN piece = effect.MakeQuadRegion(t.a.x, t.a.y, t.b.x, t.b.y, t.c.x, t.c.y);
        // The union so far still belongs to this function, so it is deleted before giving up; the
        // base is already on the output by then.
        if (!piece) {
            if (region) DeleteRegion(region);
            return false;
        }
        AddRegion(&region, piece);
    }
    return CopyThroughRegion(s, revealed, region);
}

}  // namespace

bool CTransitionX::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                          IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1, H2 = H >> 1, a = s.P(W2), b = s.P(H2);
    if (s.mode == emExpand) {
        // The bases lie on the frame's edges and the apexes start at the centre, so first covers
        // the frame at a = b = 0. In 800 x 600 with a = 100 and b = 75 the left triangle is
        // (300,300), (0,75), (0,525).
        const Triangle t[] = {{{W2 - a, H2}, {0, b}, {0, H - b}},
                              {{a, 0}, {W - a, 0}, {W2, H2 - b}},
                              {{a, H}, {W - a, H}, {W2, H2 + b}},
                              {{W, b}, {W, H - b}, {W2 + a, H2}}};
        return revealThroughTriangles(*this, s, second, first, t, 4);
    }
    // Here the apexes move inward from the edges while the bases widen: the same a = 100, b = 75
    // gives (100,300), (0,225), (0,375) on the left. At a = W2, b = H2 the four meet at the
    // centre.
    const Triangle t[] = {{{a, H2}, {0, H2 - b}, {0, H2 + b}},
                          {{W2 - a, 0}, {W2 + a, 0}, {W2, b}},
                          {{W2 - a, H}, {W2 + a, H}, {W2, H - b}},
                          {{W - a, H2}, {W, H2 - b}, {W, H2 + b}}};
    return revealThroughTriangles(*this, s, first, second, t, 4);
}

bool CTransitionWindmill::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1, H2 = H >> 1, dx = s.P(W), dy = s.P(H);
    if (s.mode == emClockWise) {
        // Each blade has its apex at the centre and its outer side on one frame edge, starting at
        // a corner: up the left, rightward along the top, down the right, leftward along the
        // bottom. With dx = W and dy = H each blade fills its whole edge.
        const Triangle t[] = {{{W2, H2}, {0, H}, {0, H - dy}},
                              {{0, 0}, {dx, 0}, {W2, H2}},
                              {{W - dx, H}, {W2, H2}, {W, H}},
                              {{W2, H2}, {W, 0}, {W, dy}}};
        return revealThroughTriangles(*this, s, first, second, t, 4);
    }
    // The same blades started from the opposite corner of each edge, which reverses the turn.
    const Triangle t[] = {{{W2, H2}, {0, 0}, {0, dy}},
                          {{W, 0}, {W - dx, 0}, {W2, H2}},
                          {{0, H}, {W2, H2}, {dx, H}},
                          {{W2, H2}, {W, H}, {W, H - dy}}};
    return revealThroughTriangles(*this, s, first, second, t, 4);
}

bool CTransitionFangs::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1, H2 = H >> 1, W4 = W >> 2, H4 = H >> 2;
    switch (s.mode) {
        case emLeft: {
            // The tip runs to 2W so that the fangs fill the frame at the end. In 800 x 600 the
            // upper fang then has its tip at (1600,150) and its base at x = 0 from -150 to 450; at
            // x = 800 it has narrowed to 0..300, and the lower fang covers 300..600.
            const LONG q = s.P(2 * W);
            const Triangle t[] = {{{q, H4}, {q - 2 * W, -H4}, {q - 2 * W, H2 + H4}},
                                  {{q, H - H4}, {q - 2 * W, H4}, {q - 2 * W, H + H4}}};
            return revealThroughTriangles(*this, s, first, second, t, 2);
        }
        case emRight: {
            const LONG q = s.P(2 * W);
            const Triangle t[] = {{{W - q, H4}, {3 * W - q, -H4}, {3 * W - q, H2 + H4}},
                                  {{W - q, H - H4}, {3 * W - q, H4}, {3 * W - q, H + H4}}};
            return revealThroughTriangles(*this, s, first, second, t, 2);
        }
        case emTop: {
            const LONG q = s.P(2 * H);
            const Triangle t[] = {{{W4, q}, {-W4, q - 2 * H}, {W2 + W4, q - 2 * H}},
                                  {{W - W4, q}, {W4, q - 2 * H}, {W + W4, q - 2 * H}}};
            return revealThroughTriangles(*this, s, first, second, t, 2);
        }
        case emBottom: {
            const LONG q = s.P(2 * H);
            const Triangle t[] = {{{W4, H - q}, {-W4, 3 * H - q}, {W2 + W4, 3 * H - q}},
                                  {{W - W4, H - q}, {W4, 3 * H - q}, {W + W4, 3 * H - q}}};
            return revealThroughTriangles(*this, s, first, second, t, 2);
        }
        default:
            s.Whole(first);
            return true;
    }
}

int AxisPolygon(int32_t mode, LONG s, LONG W, LONG H, POINT p[5]) {
    const LONG W2 = W >> 1, H2 = H >> 1;
    switch (mode) {
        case emHorizLeft:
            // p[0] and p[1] are the fixed half-line from the edge's midpoint to the centre, p[2]
            // is the moving end on the frame, and the points after it are the corners passed,
            // leading back to p[0]. In 800 x 600, s = 500 goes 300 down the left edge and 200
            // along the bottom: p[2] = (200,600), then (0,600), 4 points.
            p[0] = {0, H2}, p[1] = {W2, H2};
            if (s <= H2) return p[2] = {0, H2 + s}, 3;
            if (s <= H2 + W) return p[2] = {s - H2, H}, p[3] = {0, H}, 4;
            return p[2] = {W, H - (s - H2 - W)}, p[3] = {W, H}, p[4] = {0, H}, 5;
        case emHorizRight:
            p[0] = {0, H2}, p[1] = {W2, H2};
            if (s <= H2) return p[2] = {0, H2 - s}, 3;
            if (s <= H2 + W) return p[2] = {s - H2, 0}, p[3] = {0, 0}, 4;
            return p[2] = {W, s - H2 - W}, p[3] = {W, 0}, p[4] = {0, 0}, 5;
        case emVertLeft:
            p[0] = {W2, 0}, p[1] = {W2, H2};
            if (s <= W2) return p[2] = {W2 - s, 0}, 3;
            if (s <= W2 + H) return p[2] = {0, s - W2}, p[3] = {0, 0}, 4;
            return p[2] = {s - W2 - H, H}, p[3] = {0, H}, p[4] = {0, 0}, 5;
        case emVertRight:
            p[0] = {W2, 0}, p[1] = {W2, H2};
            if (s <= W2) return p[2] = {W2 + s, 0}, 3;
            if (s <= W2 + H) return p[2] = {W, s - W2}, p[3] = {W, 0}, 4;
            return p[2] = {W - (s - W2 - H), H}, p[3] = {W, H}, p[4] = {W, 0}, 5;
        default:
            return 0;
    }
}

bool CTransitionAxis::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    // The last step skips the polygons, so full cover does not depend on how the halves round.
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    // W + H is half the frame's perimeter; the reflected polygon sweeps the other half. The
    // product is taken in 64 bits before the division.
    const LONG along = static_cast<LONG>((static_cast<uint64_t>(W + H) * s.elapsed) / s.total);
    POINT p[5], q[5];
    const int n = AxisPolygon(s.mode, along, W, H, p);
    if (n == 0) {
        // No polygon: the copy is not clipped.
        s.Whole(second);
        return true;
    }
    // A half turn about the frame's centre: in 800 x 600 the point (200,600) becomes (600,0).
    for (int i = 0; i < n; ++i) q[i] = {W - p[i].x, H - p[i].y};
    HRGN region = nullptr, reflected = nullptr;
    CreatePolygonRegion(&region, p, n);
    CreatePolygonRegion(&reflected, q, n);
    // Either polygon may have been made without the other, so whichever exists is deleted.
    if (!region || !reflected) {
        if (region) DeleteRegion(region);
        if (reflected) DeleteRegion(reflected);
        return false;
    }
    AddRegion(&region, reflected);
    return CopyThroughRegion(s, second, region);
}

}  // namespace slidora
