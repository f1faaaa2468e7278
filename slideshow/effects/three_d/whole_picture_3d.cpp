// The whole-picture 3D transitions. Halves of W and H are shifts; the source quad is the whole picture,
// (0, 0)-(W, H), but for the new flash's (0, 0)-(W, H - 1).
#include "slideshow/effects/three_d/whole_picture_3d.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/three_d/scene_3d.h"

namespace slidora {

namespace {

// A box's front and back corners, turned and projected.
struct Box {
    // The back's corner order depends on the turn: it starts at the bottom left for a flip about
    // the horizontal and at the top right for the others, so that b[0] ends at the top left when
    // the box has turned over.
    Point3D f[4], b[4];
};

// The depth ramp of the horizontal and solid flips: 2.5 W, reached over the first 45 degrees and left
// over the last 45.
double flipDepth(int W, double theta) {
    // At W = 800 the ramp gives 1000 at 22.5 degrees and 2000 from 45 to 135; it is 0 at 0 and
    // 180, so the flips start and end at depth 0.
    if (theta <= 45) return 2.5 * W * theta / 45;
    if (theta >= 135) return 2.5 * W * (180 - theta) / 45;
    return 2.5 * W;
}

// The picture plane is z = 0, so points at depth 0 keep their place and a face lying there fills
// the picture exactly.
void projectAll(Point3D* points, int count, const Point3D& eye) {
    for (int i = 0; i < count; ++i) ProjectPoint3D(&points[i], &eye, 0);
}

}  // namespace

// The box turns half a circle about its own horizontal middle line while it moves back and forth
// in depth and up and down. Such a turn keeps the top and bottom edges horizontal, which is what
// MapRowStrips needs.
bool CEffectFlip3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kNone, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double theta = -180 * s.p, alpha = theta + 90;
    // Depth peaks at 2.5 H halfway through. The product is formed in 64 bits before the division,
    // as 5 * H * e can outgrow 32 bits when the times are long.
    const int Z = theta > -90 ? static_cast<int>(uint64_t{5} * H * s.e / s.T) : SceneTrunc((1 - s.p) * 5 * H);
    const double ar = alpha * kSceneRadians;
    // The product of sine and cosine is half the sine of the double angle: the box is H / 2 higher
    // at p = 0.25, level at 0.5, H / 2 lower at 0.75 and level again at the end.
    const int ys = SceneTrunc(-H * std::sin(ar) * std::cos(ar));
    // The centre takes the same ys and half the thickness of 50, so the box turns in place and its
    // back ends at the depth where the front began.
    const Point3D centre{W >> 1, (H >> 1) + ys, Z + 25};
    Box x{{{0, ys, Z}, {W, ys, Z}, {W, ys + H, Z}, {0, ys + H, Z}},
          {{0, ys + H, Z + 50}, {W, ys + H, Z + 50}, {W, ys, Z + 50}, {0, ys, Z + 50}}};
    const Point3D eye{W >> 1, H >> 1, -600};
    for (Point3D* pt : {x.f, x.b})
        for (int i = 0; i < 4; ++i) RotatePoint3DInPlace(&pt[i], theta, &centre, &kAxisX);
    projectAll(x.f, 4, eye);
    projectAll(x.b, 4, eye);
    s.background();
    const QuadPoints bottom = QuadOf(x.f[3], x.f[2], x.b[1], x.b[0]);
    PaintQuadWhite(s.out, 0, 0, W, H, &bottom);
    const QuadPoints source = SourceQuad(0, 0, W, H);
    const QuadPoints front = QuadOf(x.f[0], x.f[1], x.f[2], x.f[3]);
    const QuadPoints back = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
    MapRowStrips(s.out, &front, first, &source);
    MapRowStrips(s.out, &back, second, &source);
    return true;
}

bool CEffectFlipHorz3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kOdd, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double theta = 180 * s.p;
    const double Zd = flipDepth(W, theta);
    const bool right = s.mode == 2;
    // Mode 2 turns the other way and so shows the opposite side wall, which is why the white side
    // below is chosen by the same flag.
    const double angle = right ? -theta : theta;
    const int zc = SceneTrunc(Zd + 40), zf = SceneTrunc(Zd);
    // The centre lies 40 behind the front, the middle of the 80 thick box, so at 180 degrees the
    // back takes the front's place.
    const Point3D centre{W >> 1, 0, zc};
    Box x{{{0, 0, zf}, {W, 0, zf}, {W, H, zf}, {0, H, zf}},
          {{W, 0, zf + 80}, {0, 0, zf + 80}, {0, H, zf + 80}, {W, H, zf + 80}}};
    const Point3D eye{W >> 1, H >> 1, -600};
    // Turning about the vertical leaves the left and right edges vertical, so the faces can be
    // drawn as column strips.
    for (Point3D* pt : {x.f, x.b})
        for (int i = 0; i < 4; ++i) RotatePoint3DInPlace(&pt[i], angle, &centre, &kAxisY);
    projectAll(x.f, 4, eye);
    projectAll(x.b, 4, eye);
    s.background();
    const QuadPoints side =
        right ? QuadOf(x.b[1], x.f[0], x.f[3], x.b[2]) : QuadOf(x.f[1], x.b[0], x.b[3], x.f[2]);
    PaintQuadWhite(s.out, 0, 0, W, H, &side);
    const QuadPoints source = SourceQuad(0, 0, W, H);
    const QuadPoints front = QuadOf(x.f[0], x.f[1], x.f[2], x.f[3]);
    const QuadPoints back = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
    MapColumnStrips(s.out, &front, first, &source);
    MapColumnStrips(s.out, &back, second, &source);
    return true;
}

bool CEffectSolidFlip3D::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kOdd, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double theta = 180 * s.p;
    const int zc = SceneTrunc(flipDepth(W, theta) + 30);
    const Point3D centre{W >> 1, H >> 1, zc};
    const int zf = zc - 30, zb = zc + 30;
    // Both faces are set from the truncated centre, 30 to either side, so they change places
    // exactly after the half turn.
    Box x{{{0, 0, zf}, {W, 0, zf}, {W, H, zf}, {0, H, zf}}, {{W, 0, zb}, {0, 0, zb}, {0, H, zb}, {W, H, zb}}};
    const Point3D eye{W >> 1, H >> 1, -500};
    for (Point3D* pt : {x.f, x.b})
        for (int i = 0; i < 4; ++i) {
            // Half a turn about x followed by half a turn about z equals half a turn about y, so
            // the back ends upright although the box tumbles. In between its edges slant, hence
            // the texture mapper rather than strips.
            RotatePoint3DInPlace(&pt[i], -theta, &centre, &kAxisX);
            RotatePoint3DInPlace(&pt[i], theta, &centre, &kAxisZ);
        }
    projectAll(x.f, 4, eye);
    projectAll(x.b, 4, eye);
    s.background();
    const QuadPoints source = SourceQuad(0, 0, W, H);
    const QuadPoints front = QuadOf(x.f[0], x.f[1], x.f[2], x.f[3]);
    const QuadPoints back = QuadOf(x.b[0], x.b[1], x.b[2], x.b[3]);
    MapQuadTexture(s.out, &front, first, &source);
    MapQuadTexture(s.out, &back, second, &source);
    const QuadPoints bottom = QuadOf(x.f[3], x.f[2], x.b[3], x.b[2]);
    const QuadPoints side = QuadOf(x.f[1], x.b[0], x.b[3], x.f[2]);
    PaintQuadWhite(s.out, 0, 0, W, H, &bottom);
    PaintQuadWhite(s.out, 0, 0, W, H, &side);
    return true;
}

bool CEffectFlyOff::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const double p = s.p;
    double theta = 90 * p;
    int dx = 0, dy = 0;
    // The tilt stops at 90 * 0.3 = 27 degrees, the value the ramp has just reached, and from there
    // the sheet slides up and left while it goes on receding.
    if (p >= 0.3) {
        theta = 27;
        dx = SceneTrunc(-2.0 * W * (p - 0.3));
        dy = SceneTrunc(-static_cast<double>(H) * (p - 0.3));
    }
    const int Z = SceneTrunc(6.0 * W * p);
    const Point3D centre{W, H, Z};
    Point3D c[4] = {{0, 0, Z}, {W, 0, Z}, {W, H, Z}, {0, H, Z}};
    // The eye shares x = W with the line the sheet turns about, so its right edge projects to W at
    // any depth. With the slide of 2W(p - 0.3) the whole sheet is past the left border after p =
    // 0.8.
    const Point3D eye{W, H >> 1, -500};
    for (Point3D& pt : c) {
        RotatePoint3DInPlace(&pt, theta / 2, &centre, &kAxisY);
        RotatePoint3DInPlace(&pt, -1.5 * theta, &centre, &kAxisX);
        ProjectPoint3D(&pt, &eye, 0);
        // Shifting after the projection moves the sheet by screen pixels, so the slide does not
        // slow down with distance.
        pt.x += dx;
        pt.y += dy;
    }
    s.whole(second);
    const QuadPoints source = SourceQuad(0, 0, W, H);
    const QuadPoints sheet = QuadOf(c[0], c[1], c[2], c[3]);
    MapQuadTexture(s.out, &sheet, first, &source);
    return true;
}

bool CEffectWarp::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const uint64_t e = s.e, T = s.T;
    s.whole(second);
    if (e >= T) return true;
    const uint64_t T3 = T / 3, T5 = T / 5;
    // The tilt is complete at p = 0.2; from then on the sheet lies level at the height of its
    // bottom edge, and a corner's y only sets how far it is from that edge in depth.
    const double theta = std::min(450 * s.p, 90.0);
    Point3D c[4] = {{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}};
    // The lower bound also keeps the unsigned difference e - T5 from wrapping round.
    if (T5 < e && e < T3) {
        const uint64_t h = static_cast<uint64_t>(H >> 1);
        // Near e = T / 3 the factor 15 * (1/3 - 1/5) is 2, so the top edge has come down to H / 2
        // and the sheet is half as long.
        c[0].y = c[1].y = static_cast<int32_t>(((15 * (e - T5) * h) / T) / 2);
    }
    if (e > T3) {
        c[0].y = c[1].y = SceneTrunc(-static_cast<double>(e - T3) * H);
        if (e >= 2 * T3) c[2].y = c[3].y = SceneTrunc(H - static_cast<double>(e - 2 * T3) * 2 * H);
    }
    const Point3D pivot{0, H, 0};
    const Point3D eye{W >> 1, H >> 1, -400};
    for (Point3D& pt : c) {
        RotatePoint3DInPlace(&pt, -theta, &pivot, &kAxisX);
        ProjectPoint3D(&pt, &eye, 0);
    }
    const QuadPoints source = SourceQuad(0, 0, W, H);
    const QuadPoints sheet = QuadOf(c[0], c[1], c[2], c[3]);
    MapRowStrips(s.out, &sheet, first, &source);
    return true;
}

bool CEffectNewFlash::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    SceneStep s;
    bool result = false;
    if (!BeginSceneStep(desc, first, second, output, elapsed, SceneGate::kThirds, &s, &result)) return result;
    const int W = s.W, H = s.H;
    const uint64_t e = s.e, T = s.T;
    s.whole(second);
    // The sheet is gone after two thirds of the time: with T = 3000 frames from 2000 on show the
    // second picture alone.
    if (e >= T || e >= (2 * T) / 3) return true;
    const double ed = static_cast<double>(e);
    const double Z = e < T / 3 ? 6000 * ed / T : 200 * ed * ed / T;
    // Six full turns over the whole time, of which four are seen before the sheet disappears.
    const double theta = 2160 * s.p;
    const int z = SceneTrunc(Z);
    Point3D c[4] = {{0, 0, z}, {W, 0, z}, {W, H, z}, {0, H, z}};
    const Point3D centre{W >> 1, H >> 1, 0};
    const Point3D eye{W >> 1, H >> 1, -600};
    for (Point3D& pt : c) {
        // The spin axis runs through the eye and the picture's centre, so the sheet shrinks about
        // the middle and its depth is untouched by the turn. Its edges slant as it spins, which
        // calls for MapQuadTexture.
        RotatePoint3DInPlace(&pt, -theta, &centre, &kAxisZ);
        ProjectPoint3D(&pt, &eye, 0);
    }
    const QuadPoints source = SourceQuad(0, 0, W, H - 1);
    const QuadPoints sheet = QuadOf(c[0], c[1], c[2], c[3]);
    MapQuadTexture(s.out, &sheet, first, &source);
    return true;
}

}  // namespace slidora
