// The strip 3D transitions. Strip widths are W/11 or W/6 rounded (truncate(v + 0.5)); a cell that
// reaches past the picture is clipped by the fillers and copies.
#include "slideshow/effects/three_d/strip_3d.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/three_d/scene_3d.h"

namespace slidora {

namespace {

// Draws single frames in which vertical strips of the first picture turn in space and give way to
// the second. Each Render works out the whole frame from the elapsed time and keeps nothing
// between calls. Strip by strip, corners are built at a depth, turned, projected onto z = 0 and
// handed to the fillers. Later fills cover earlier ones, so the order of strips and faces matters.
constexpr int kStrips = 11;

// The back corners start at the top right, behind f[1]. Once the slab has turned over, b[0] is
// therefore the back's top left, and the second picture maps upright from the same source cell.
struct Slab {
    Point3D f[4], b[4];
};

// Cell i of n strips of width w, from the left or laid from the right edge.
void cellOf(int i, int n, int w, int W, bool fromRight, int* left, int* right) {
    *left = fromRight ? W - (n - i) * w : i * w;
    *right = *left + w;
}

}  // namespace

// A wave front P crosses the strips and a second front Q follows 2W behind it; a strip turns while
// its centre lies between them. The loop starts on the side the wave reaches last.
bool CEffectDomino3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const bool m1 = s.mode == 1;
    const double X = 3.0 * W * s.p;
    // At W = 800 and p = 0.5 in mode 1, P is 1200 and Q is -400, so a strip centred at 400 has
    // turned (1200 - 400) * 90 / 800 = 90 degrees.
    const double P = m1 ? X : W - X, Q = m1 ? X - 2.0 * W : 3.0 * W - X;
    s.background();
    const int Dw = SceneTrunc(W * 0.09090909090909091 + 0.5);
    const Point3D eye{W >> 1, H >> 1, -600};
    for (int step = 0; step < kStrips; ++step) {
        const int i = m1 ? kStrips - 1 - step : step;
        int left = 0, right = 0;
        cellOf(i, kStrips, Dw, W, m1, &left, &right);
        const int cx = left + (Dw >> 1);
        const bool notStarted = m1 ? cx > P : cx < P;
        const bool done = m1 ? cx < Q : cx > Q;
        if (notStarted) {
            s.copy(first, left, 0, right, H);
            continue;
        }
        // The strips left in the loop lie further behind Q and are finished too, so one copy out
        // to the picture's edge replaces them and covers columns the rounded widths leave over.
        if (done) {
            if (m1)
                s.copy(second, 0, 0, right, H);
            else
                s.copy(second, left, 0, W, H);
            return true;
        }
        const double angle = (m1 ? P - cx : cx - P) * 90 / W;
        // The factor is minus two degrees in radians: the strip comes 250 towards the eye at 45
        // degrees, is back at depth 0 at 90 and sinks 250 at 135.
        const int dz = SceneTrunc(250 * std::sin(angle * -0.034906585));
        const Point3D centre{cx, 0, dz};
        Slab x{{{left, 0, dz}, {right, 0, dz}, {right, H, dz}, {left, H, dz}},
               {{right, 0, dz + 10}, {left, 0, dz + 10}, {left, H, dz + 10}, {right, H, dz + 10}}};
        for (Point3D* pt : {x.f, x.b})
            for (int k = 0; k < 4; ++k) {
                RotatePoint3DInPlace(&pt[k], angle, &centre, &kAxisY);
                ProjectPoint3D(&pt[k], &eye, 0);
            }
        const QuadPoints cell = SourceQuad(left, 0, right, H);
        const QuadPoints front = QuadOf(x.f[0], x.f[1], x.f[2], x.f[3]);
        const QuadPoints side = QuadOf(x.f[1], x.b[0], x.b[3], x.f[2]);
        const QuadPoints back = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
        MapColumnStrips(s.out, &front, first, &cell);
        PaintQuadWhite(s.out, 0, 0, W, H, &side);
        MapColumnStrips(s.out, &back, second, &cell);
    }
    return true;
}

bool CEffectChain3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const bool m1 = s.mode == 1;
    const double a = 560 * s.p;
    s.background();
    const int Dw = SceneTrunc(W * 0.09090909090909091 + 0.5);
    const Point3D eye{W >> 1, H >> 1, -600};
    for (int step = 0; step < kStrips; ++step) {
        const int i = m1 ? step : kStrips - 1 - step;
        const int k = m1 ? i : kStrips - 1 - i;
        // Each strip starts 20 degrees after the one before; 560 is 360 + 10 * 20, so the last
        // completes its turn just at p = 1.
        const double theta = std::clamp(a - 20.0 * k, 0.0, 360.0);
        int left = 0, right = 0;
        cellOf(i, kStrips, Dw, W, !m1, &left, &right);
        // Strips later in the loop have a larger k and have not started either, so one copy covers
        // them all.
        if (theta == 0) {
            if (m1)
                s.copy(first, left, 0, W, H);
            else
                s.copy(first, 0, 0, right, H);
            return true;
        }
        const int z = theta <= 180 ? 8 + SceneTrunc(200 * std::sin(theta * kSceneRadians)) : 8;
        const Point3D pivot{left + (Dw >> 1), H, z};
        Slab x{{{left, 0, z - 8}, {right, 0, z - 8}, {right, H, z - 8}, {left, H, z - 8}},
               {{right, 0, z + 8}, {left, 0, z + 8}, {left, H, z + 8}, {right, H, z + 8}}};
        bool front = true, back = true;  // faces' corners all beyond the eye
        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < 4; ++c) {
                Point3D& pt = side == 0 ? x.f[c] : x.b[c];
                // Half a turn about the vertical goes with a full circle about the bottom edge, so
                // at theta = 360 the back faces the eye upright.
                RotatePoint3DInPlace(&pt, theta / 2, &pivot, &kAxisY);
                RotatePoint3DInPlace(&pt, -theta, &pivot, &kAxisX);
                // A corner not beyond the eye comes back as (-1, -1), which would drag the face to
                // the picture's top left, so the face is given up.
                if (!ProjectPoint3D(&pt, &eye, 0)) (side == 0 ? front : back) = false;
            }
        const QuadPoints cell = SourceQuad(left, 0, right, H);
        if (front) {
            const QuadPoints face = QuadOf(x.f[0], x.f[1], x.f[2], x.f[3]);
            MapQuadTexture(s.out, &face, first, &cell);
        }
        if (theta == 360) {
            // Eleven rounded widths need not add up to W: at W = 1024 each is 93, together 1023,
            // so the last copy runs on to the edge.
            const bool last = step == kStrips - 1;
            if (m1)
                s.copy(second, left, 0, last ? W : right, H);
            else
                s.copy(second, last ? 0 : left, 0, right, H);
            continue;
        }
        if (!front || !back) {
            // The sides join front and back corners: a marked corner on either side leaves them out.
            if (back) {
                const QuadPoints face = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
                MapQuadTexture(s.out, &face, second, &cell);
            }
            continue;
        }
        const QuadPoints backFace = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
        MapQuadTexture(s.out, &backFace, second, &cell);
        const QuadPoints rightSide = QuadOf(x.f[1], x.b[0], x.b[3], x.f[2]);
        const QuadPoints bottom = QuadOf(x.f[3], x.f[2], x.b[3], x.b[2]);
        const QuadPoints leftSide = QuadOf(x.b[1], x.f[0], x.f[3], x.b[2]);
        PaintQuadWhite(s.out, 0, 0, W, H, &rightSide);
        PaintQuadWhite(s.out, 0, 0, W, H, &bottom);
        PaintQuadWhite(s.out, 0, 0, W, H, &leftSide);
    }
    return true;
}

bool CEffectSixBar::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double p = s.p, a = 270 * p;
    const int Zoff = SceneTrunc(-2500 * p);
    const int dx = SceneTrunc(-W * p * 0.6244);
    const int B = SceneTrunc(W * 0.16666666666666666 + 0.5);
    const Point3D eye{W >> 1, H >> 1, -600};
    s.whole(second);
    for (int i = 0; i < 6; ++i) {
        const double theta = std::max(a - 20.0 * i, 0.0);
        // A bar recedes before it rolls: bar 1 leaves depth 0 at p = 0.02 (2500p > 50) but starts
        // turning only at p = 20 / 270, about 0.074.
        const int z = std::max(-50 * i - Zoff, 0);
        const int x = i * B;
        Point3D c[4] = {{x, 0, z}, {x + B, 0, z}, {x + B, H, z}, {x, H, z}};
        const Point3D centre{0, H >> 1, z};
        for (Point3D& pt : c) {
            RotatePoint3DInPlace(&pt, -theta, &centre, &kAxisX);
            ProjectPoint3D(&pt, &eye, 0);
            // Added after projection, the shift is in screen pixels and the same for each bar
            // whatever its depth.
            pt.x += dx;
        }
        const QuadPoints source = SourceQuad(x, 0, x + B, H - 1);
        const QuadPoints front = QuadOf(c[0], c[1], c[2], c[3]);
        // The same corners read from the bottom up wind the other way, so the reverse of a bar
        // shows the first picture upright after half a turn.
        const QuadPoints back = QuadOf(c[3], c[2], c[1], c[0]);
        MapQuadTexture(s.out, &front, first, &source);
        MapQuadTexture(s.out, &back, first, &source);
    }
    return true;
}

}  // namespace slidora
