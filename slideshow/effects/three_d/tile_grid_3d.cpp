// The tile-grid 3D transitions. Tile sizes are W/4, H/4 or W/6, H/6 rounded (truncate(v + 0.5)); the
// outermost cells may reach past the picture and are clipped by the fillers.
#include "slideshow/effects/three_d/tile_grid_3d.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/three_d/scene_3d.h"

namespace slidora {

// Draws single frames in which the tiles of a grid move as boxes, with the first picture on their
// fronts and the second on their backs or sides. Each Render derives depth, scale and angles from
// the elapsed time alone, turns and projects the box corners, then paints white edges and picture
// faces over the background. There is no depth buffer: what is nearer has to be painted later, so
// the loops' order decides what hides what. This table gives the cubes their depth slots, and
// because each row holds every level once, no two cubes of a row share a slot.
const uint8_t CubeDepthLevels[6][6] = {
    {1, 3, 5, 4, 2, 0}, {5, 1, 3, 2, 0, 4}, {3, 5, 1, 0, 4, 2},
    {2, 4, 0, 1, 5, 3}, {4, 0, 2, 3, 1, 5}, {0, 2, 4, 5, 3, 1},
};

namespace {

// The back is listed from its top right corner, so it winds clockwise on the screen only after the
// box has turned over, with b[0] then at its top left.
struct Box {
    Point3D f[4], b[4];
};

// The spin of column c of the slabs at a degrees: one and a half turns each, started in turn.
double columnSpin(int c, double a) {
    // The pieces meet without a jump: column 1 rests up to 45 degrees, then turns at three times
    // the orbit's speed and reaches -3 * 180 = -540 at 225. With the orbit's own 360 degrees the
    // total ends at -180, which leaves the backs towards the eye.
    switch (c) {
        case 0:
            return a <= 135 ? -4 * a : -540;
        case 1:
            return a < 45 ? 0 : a <= 225 ? -3 * (a - 45) : -540;
        case 2:
            return a < 135 ? 0 : a <= 315 ? -3 * (a - 135) : -540;
        default:
            return a < 225 ? 0 : -4 * (a - 225);
    }
}

}  // namespace

bool CEffectShowily3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kNone, &s, &result)) return result;
    const int W = s.W, H = s.H, hw = W >> 1;
    const double a = 360 * s.p;
    s.background();
    int d = hw;
    double sc = 0.5;
    // Over the first quarter the grid sinks from depth 0 to half the width while the tiles shrink
    // to half size; the last quarter undoes both, so the first and last frames fill the picture.
    if (a <= 90) {
        d = SceneTrunc(static_cast<double>(hw) * a / 90);
        sc = 1 - a / 180;
    } else if (a >= 270) {
        const double t = (a - 270) / 90;
        d = SceneTrunc((1 - t) * hw);
        sc = 0.5 * (1 + t);
    }
    const int W4 = SceneTrunc(W * 0.25 + 0.5), H4 = SceneTrunc(H * 0.25 + 0.5);
    const Point3D G{hw, 0, d + 10};
    const Point3D eye{hw, H >> 1, -400};
    Box box[4][4];
    for (int c = 0; c < 4; ++c) {
        const int x = c * W4;
        const Point3D pivot0{x + (W4 >> 1), 0, d + 10};
        Point3D pivot;
        // The column's middle line is carried round the orbit first, because the spin below must
        // turn about where the column is now, not where it started.
        RotatePoint3D(&pivot0, &pivot, a, &G, &kAxisY);
        const double spin = columnSpin(c, a);
        for (int r = 0; r < 4; ++r) {
            const int y = r * H4;
            // The tile shrinks about its own centre: with W4 = 200 and sc = 0.5 it runs from x +
            // 50 to x + 150.
            const int x0 = SceneTrunc(x + W4 * (1 - sc) / 2), x1 = SceneTrunc(x + W4 * (1 + sc) / 2);
            const int y0 = SceneTrunc(y + H4 * (1 - sc) / 2), y1 = SceneTrunc(y + H4 * (1 + sc) / 2);
            Box& b = box[c][r];
            b = Box{{{x0, y0, d}, {x1, y0, d}, {x1, y1, d}, {x0, y1, d}},
                    {{x1, y0, d + 20}, {x0, y0, d + 20}, {x0, y1, d + 20}, {x1, y1, d + 20}}};
            for (Point3D* pt : {b.f, b.b})
                for (int k = 0; k < 4; ++k) {
                    // Orbit before spin: pivot is already in orbited coordinates, so the other
                    // order would swing the tile about a point outside it. Projection comes last
                    // since it replaces x and y with screen positions.
                    RotatePoint3DInPlace(&pt[k], a, &G, &kAxisY);
                    RotatePoint3DInPlace(&pt[k], spin, &pivot, &kAxisY);
                    ProjectPoint3D(&pt[k], &eye, 0);
                }
        }
    }
    // The white edges of all the boxes go down before any picture face, so an edge cannot cover a
    // picture.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            const Box& b = box[c][r];
            // The eye is at half height, between rows 1 and 2: the upper rows can show their
            // undersides, the lower rows their tops.
            const QuadPoints cap =
                r < 2 ? QuadOf(b.f[3], b.f[2], b.b[3], b.b[2]) : QuadOf(b.b[1], b.b[0], b.f[1], b.f[0]);
            const QuadPoints right = QuadOf(b.f[1], b.b[0], b.b[3], b.f[2]);
            const QuadPoints left = QuadOf(b.b[1], b.f[0], b.f[3], b.b[2]);
            PaintQuadWhite(s.out, 0, 0, W, H, &cap);
            PaintQuadWhite(s.out, 0, 0, W, H, &right);
            PaintQuadWhite(s.out, 0, 0, W, H, &left);
        }
    for (int k = 0; k < 4; ++k) {
        // Half an orbit reverses which columns are nearer, so the painting order reverses with it.
        const int c = a <= 180 ? k : 3 - k;
        for (int r = 0; r < 4; ++r) {
            const Box& b = box[c][r];
            const QuadPoints cell = SourceQuad(c * W4, r * H4, (c + 1) * W4, (r + 1) * H4);
            const QuadPoints front = QuadOf(b.f[0], b.f[1], b.f[2], b.f[3]);
            const QuadPoints back = QuadOf(b.b[0], b.b[1], b.b[2], b.b[3]);
            MapColumnStrips(s.out, &front, first, &cell);
            MapColumnStrips(s.out, &back, second, &cell);
        }
    }
    return true;
}

bool CEffectSplitRotate3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                  IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kOdd, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double a = 360 * s.p;
    s.background();
    int Z0 = 0;
    double sc = 1;
    // Depth runs from 0 to 400 at 180 degrees and back, and the scale from 1 to 0.5 and back; both
    // halves agree at 180.
    if (a <= 180) {
        Z0 = SceneTrunc(a * 2.2222222222222223);
        sc = 1 - a / 360;
    } else {
        Z0 = SceneTrunc((2 - a / 180) * 400);
        sc = a / 360;
    }
    const double orbit = s.mode == 1 ? -a : a;
    const int W4 = SceneTrunc(W * 0.25 + 0.5), H4 = SceneTrunc(H * 0.25 + 0.5);
    const Point3D C{W >> 1, H >> 1, 0};
    const Point3D eye{W >> 1, H >> 1, -600};
    Box box[4][4];
    for (int c = 0; c < 4; ++c) {
        // The columns flip one after another, each over its own 90 degrees of orbit: at a = 135
        // column 0 is over, column 1 stands edge-on and columns 2 and 3 have not begun.
        const double flip = a < 90.0 * c ? 0 : a <= 90.0 * (c + 1) ? 2 * (a - 90.0 * c) : 180;
        for (int r = 0; r < 4; ++r) {
            Point3D P{(W4 >> 1) + c * W4, (H4 >> 1) + r * H4, Z0 + 4};
            // Only the tile's centre orbits. The corners are laid out square about it afterwards,
            // so the tiles stay upright and their side edges vertical, as MapColumnStrips needs.
            RotatePoint3DInPlace(&P, orbit, &C, &kAxisZ);
            const double halfW = W4 * sc / 2, halfH = H4 * sc / 2;
            const int x0 = SceneTrunc(P.x - halfW), x1 = SceneTrunc(halfW + P.x);
            const int y0 = SceneTrunc(P.y - halfH), y1 = SceneTrunc(halfH + P.y);
            const int zb = Z0 + 8;
            Box& b = box[c][r];
            b = Box{{{x0, y0, Z0}, {x1, y0, Z0}, {x1, y1, Z0}, {x0, y1, Z0}},
                    {{x1, y0, zb}, {x0, y0, zb}, {x0, y1, zb}, {x1, y1, zb}}};
            for (Point3D* pt : {b.f, b.b})
                for (int k = 0; k < 4; ++k) {
                    RotatePoint3DInPlace(&pt[k], flip, &P, &kAxisY);
                    ProjectPoint3D(&pt[k], &eye, 0);
                }
        }
    }
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            const Box& b = box[c][r];
            const QuadPoints bottom = QuadOf(b.f[3], b.f[2], b.b[3], b.b[2]);
            const QuadPoints top = QuadOf(b.b[1], b.b[0], b.f[1], b.f[0]);
            const QuadPoints right = QuadOf(b.f[1], b.b[0], b.b[3], b.f[2]);
            PaintQuadWhite(s.out, 0, 0, W, H, &bottom);
            PaintQuadWhite(s.out, 0, 0, W, H, &top);
            PaintQuadWhite(s.out, 0, 0, W, H, &right);
        }
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            const Box& b = box[c][r];
            const QuadPoints cell = SourceQuad(c * W4, r * H4, (c + 1) * W4, (r + 1) * H4);
            const QuadPoints front = QuadOf(b.f[0], b.f[1], b.f[2], b.f[3]);
            const QuadPoints back = QuadOf(b.b[0], b.b[1], b.b[2], b.b[3]);
            MapColumnStrips(s.out, &front, first, &cell);
            MapColumnStrips(s.out, &back, second, &cell);
        }
    return true;
}

bool CEffectPerspect3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H, hw = W >> 1, hh = H >> 1;
    const double angle = 90 * s.p;
    if (angle == 90) {
        s.whole(second);
        return true;
    }
    s.background();
    // The block moves back by up to 1.5 W at 45 degrees and returns by 90.
    const int zshift = angle <= 45 ? SceneTrunc(W * angle / 30) : SceneTrunc((90 - angle) * W / 30);
    const int W6 = SceneTrunc(W * 0.16666666666666666 + 0.5), H6 = SceneTrunc(H * 0.16666666666666666 + 0.5);
    // The plane lies W beyond the eye at z = -W / 2, where the cubes' fronts start, so the first
    // frame shows them at full size.
    const double eyeZ = -1.5 * W, planeZ = -0.5 * W;
    const Point3D origin{0, 0, 0};
    // Coordinates are relative to the picture's centre until the projection is done; hw and hh
    // then move them to screen positions.
    auto place = [&](Point3D pt) {
        RotatePoint3DInPlace(&pt, angle, &origin, &kAxisY);
        pt.z += zshift;
        ProjectCentred(&pt, &pt, eyeZ, planeZ);
        pt.x += hw;
        pt.y += hh;
        return pt;
    };
    auto drawCube = [&](int c, int r) {
        const int L = CubeDepthLevels[r][c];
        int x0 = c * W6 - hw, x1 = x0 + W6;
        const int top = r * H6 - hh, bottom = top + H6;
        // Over the first 20 degrees the cubes slide from one common depth into their slots, L cube
        // widths back.
        const int z = angle <= 20 ? SceneTrunc(static_cast<double>(L) * W6 * angle / 20 - hw) : L * W6 - hw;
        if (angle >= 70) {
            // Over the last 20 degrees the columns close up on column 5, so the side faces end in
            // one plane: at 80 degrees column 2 has moved 10 * 3 * W6 / 20 = 1.5 widths.
            x1 = SceneTrunc((angle - 70) * (5 - c) * W6 / 20 + x1);
            x0 = x1 - W6;
        }
        const int zd = z + W6;
        const Point3D f0 = place({x0, top, z}), f1 = place({x1, top, z}), f2 = place({x1, bottom, z}),
                      f3 = place({x0, bottom, z});
        const Point3D s1 = place({x1, top, zd}), s2 = place({x1, bottom, zd});
        const QuadPoints front = QuadOf(f0, f1, f2, f3), side = QuadOf(f1, s1, s2, f2);
        const QuadPoints own = SourceQuad(c * W6, r * H6, (c + 1) * W6, (r + 1) * H6);
        if (angle == 0) {
            // All cubes stand side by side at one depth: their caps and sides lie behind the fronts.
            MapColumnStrips(s.out, &front, first, &own);
            return;
        }
        const QuadPoints cap =
            r < 3 ? QuadOf(f3, f2, s2, place({x0, bottom, zd})) : QuadOf(f0, place({x0, top, zd}), s1, f1);
        PaintQuadWhite(s.out, 0, 0, W, H, &cap);
        // Seen from the side, depth becomes the column, so the side of a cube at level L carries
        // column L of the second picture.
        const QuadPoints other = SourceQuad(L * W6, r * H6, (L + 1) * W6, (r + 1) * H6);
        if (SidesFirst(angle)) {
            MapColumnStrips(s.out, &side, second, &other);
            MapColumnStrips(s.out, &front, first, &own);
        } else {
            MapColumnStrips(s.out, &front, first, &own);
            MapColumnStrips(s.out, &side, second, &other);
        }
    };
    int order[36][2];
    DrawOrder(angle, order);
    for (const auto& cube : order) drawCube(cube[0], cube[1]);
    return true;
}

void CEffectPerspect3D::DrawOrder(double angle, int order[36][2]) {
    int n = 0;
    for (int level = 5; level >= 0; --level)
        for (int r = 0; r < 6; ++r, ++n) {
            // Past 45 degrees x rather than level decides what is nearer, and columns go from left
            // to right. Up to 45 the search below replaces c: for row 0 and level 5 it finds
            // column 2, so cube (2, 0) is drawn first.
            int c = 5 - level;
            if (angle <= 45)
                for (int k = 0; k < 6; ++k)
                    if (CubeDepthLevels[r][k] == level) c = k;
            order[n][0] = c;
            order[n][1] = r;
        }
}

}  // namespace slidora
