// The region and shape wipes, splash and swarm: the shapes' geometry as tables, the pixels copied through
// every polygon, ellipse and rounded rectangle against scikit-image's rasterisation at pixel centres,
// the random bars against their rectangle-by-rectangle union and their rates, and the ends of every mode.
#include "slideshow/effects/shapes/shape_wipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "effect_steps.h"
#include "effects_test_support.h"
#include "platform/base/random.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/clock.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/shapes/region_wipes.h"
#include "slideshow/effects/shapes/splash_swarm.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/effects/wipes/wipe_steps.h"
#include "testing/tools.h"
#include "wipe_test_support.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class ShapeWipes : public EngineTest {};

constexpr LONG W = 64, H = 48;
constexpr DWORD kTotal = 900, kThird = 300;

using Triangles = std::vector<std::vector<POINT>>;

// An effect that records the triangles it asks MakeQuadRegion for.
template <class Effect>
class Recording : public Effect {
  public:
    // The call names CEffect's version, because the plain name would enter this override again. It
    // has to be made: the region still gets built and the step drawn, and the rasterisation test
    // reads the pixels of that same render.
    HRGN MakeTriangleRegion(int x0, int y0, int x1, int y1, int x2, int y2) override {
        triangles.push_back({{x0, y0}, {x1, y1}, {x2, y2}});
        return CEffect::MakeTriangleRegion(x0, y0, x1, y1, x2, y2);
    }
    Triangles triangles;
};

// Renders one step at `elapsed` into `out` and returns the triangles in the order they were
// requested. `out` keeps the picture after the call, so a caller gets the geometry and the pixels
// of one render, but has to read the pixels before the next call draws over them.
template <class Effect>
Triangles trianglesOf(int32_t mode, IDirectDrawSurface* a, IDirectDrawSurface* b, IDirectDrawSurface* out,
                      DWORD elapsed, DWORD total, LONG w, LONG h) {
    Recording<Effect> effect;
    const tag_EffectRunDesc d = StepDesc(u"TSTX", &mode, total, w, h);
    effect.Render(d, a, b, &out, elapsed);
    return effect.triangles;
}

bool samePoints(const Triangles& a, const Triangles& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t j = 0; j < a[i].size(); ++j)
            if (a[i][j].x != b[i][j].x || a[i][j].y != b[i][j].y) return false;
    }
    return true;
}

std::string describe(const Triangles& t) {
    std::ostringstream o;
    for (const auto& p : t) {
        o << "[";
        for (const POINT& q : p) o << "(" << q.x << "," << q.y << ")";
        o << "]";
    }
    return o.str();
}

// At a third of 900 ms on 64x48: W2 = 32, H2 = 24, a = P(32) = 11, b = P(24) = 8, dx = 21, dy = 16,
// the fangs' q = P(128) = 43 and P(96) = 32, W4 = 16, H4 = 12.
TEST_F(ShapeWipes, TrianglesOfXWindmillAndFangs) {
    IDirectDrawSurface* a = FlatSurface(W, H, 24, 0, 0, 0);
    IDirectDrawSurface* b = FlatSurface(W, H, 24, 255, 255, 255);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    struct Case {
        int effect;  // 0 X, 1 windmill, 2 fangs
        int32_t mode;
        Triangles expected;
    };
    // The X's expanding triangles use dx and dy: the left one has its tip at x = 21 and its base
    // from 24 - 16 = 8 to 24 + 16 = 40. The contracting ones use a = 11 and b = 8. The windmill's
    // four blades share the centre (32, 24) and sweep 48 / 3 = 16 along a side edge or 64 / 3 = 21
    // along the top or bottom. A fang for emLeft has its tip at x = 43 and its base 128 behind it,
    // at -85. Fangs in emExpand request no triangle.
    const Case cases[] = {
        {0,
         emExpand,
         {{{21, 24}, {0, 8}, {0, 40}},
          {{11, 0}, {53, 0}, {32, 16}},
          {{11, 48}, {53, 48}, {32, 32}},
          {{64, 8}, {64, 40}, {43, 24}}}},
        {0,
         emContract,
         {{{11, 24}, {0, 16}, {0, 32}},
          {{21, 0}, {43, 0}, {32, 8}},
          {{21, 48}, {43, 48}, {32, 40}},
          {{53, 24}, {64, 16}, {64, 32}}}},
        {0,
         emLeft,
         {{{11, 24}, {0, 16}, {0, 32}},
          {{21, 0}, {43, 0}, {32, 8}},
          {{21, 48}, {43, 48}, {32, 40}},
          {{53, 24}, {64, 16}, {64, 32}}}},
        {1,
         emClockWise,
         {{{32, 24}, {0, 48}, {0, 32}},
          {{0, 0}, {21, 0}, {32, 24}},
          {{43, 48}, {32, 24}, {64, 48}},
          {{32, 24}, {64, 0}, {64, 16}}}},
        {1,
         emAntiClockWise,
         {{{32, 24}, {0, 0}, {0, 16}},
          {{64, 0}, {43, 0}, {32, 24}},
          {{0, 48}, {32, 24}, {21, 48}},
          {{32, 24}, {64, 48}, {64, 32}}}},
        {2, emLeft, {{{43, 12}, {-85, -12}, {-85, 36}}, {{43, 36}, {-85, 12}, {-85, 60}}}},
        {2, emRight, {{{21, 12}, {149, -12}, {149, 36}}, {{21, 36}, {149, 12}, {149, 60}}}},
        {2, emTop, {{{16, 32}, {-16, -64}, {48, -64}}, {{48, 32}, {16, -64}, {80, -64}}}},
        {2, emBottom, {{{16, 16}, {-16, 112}, {48, 112}}, {{48, 16}, {16, 112}, {80, 112}}}},
        {2, emExpand, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " mode " << c.mode);
        Triangles got;
        if (c.effect == 0) got = trianglesOf<CTransitionX>(c.mode, a, b, out, kThird, kTotal, W, H);
        if (c.effect == 1) got = trianglesOf<CTransitionWindmill>(c.mode, a, b, out, kThird, kTotal, W, H);
        if (c.effect == 2) got = trianglesOf<CTransitionFangs>(c.mode, a, b, out, kThird, kTotal, W, H);
        EXPECT_TRUE(samePoints(got, c.expected)) << describe(got);
    }
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(ShapeWipes, AxisPolygons) {
    // Room for five corners, the largest count expected here. `s` is a length walked along the
    // frame's edge: for emHorizLeft the first 24 go down the left side to (0, 48), then along the
    // bottom, so s = 25 ends at (1, 48) and the corner becomes an extra point. For emVertRight, 85
    // is 32 to the corner, 48 down and 5 back, which gives x = 64 - 5 = 59. A mode without such a
    // polygon returns 0.
    POINT p[5];
    // s = H2 is still a triangle; one pixel further the corner joins as the fourth point.
    ASSERT_EQ(AxisPolygon(emHorizLeft, 24, W, H, p), 3);
    EXPECT_EQ(p[2].x, 0);
    EXPECT_EQ(p[2].y, 48);
    ASSERT_EQ(AxisPolygon(emHorizLeft, 25, W, H, p), 4);
    EXPECT_EQ(p[2].x, 1);
    EXPECT_EQ(p[3].y, 48);
    ASSERT_EQ(AxisPolygon(emHorizRight, 24, W, H, p), 3);
    EXPECT_EQ(p[2].y, 0);
    ASSERT_EQ(AxisPolygon(emHorizRight, 25, W, H, p), 4);
    EXPECT_EQ(p[2].x, 1);
    EXPECT_EQ(p[3].x, 0);
    EXPECT_EQ(p[3].y, 0);
    // Past the second leg: five points, along the far edge.
    ASSERT_EQ(AxisPolygon(emVertRight, 32 + 48 + 5, W, H, p), 5);
    EXPECT_EQ(p[2].x, W - 5);
    EXPECT_EQ(p[2].y, H);
    ASSERT_EQ(AxisPolygon(emVertLeft, 10, W, H, p), 3);
    EXPECT_EQ(p[2].x, 22);
    EXPECT_EQ(AxisPolygon(emLeft, 10, W, H, p), 0);
    // Odd sizes: the centre is (W >> 1, H >> 1), its reflection (W - (W >> 1), H - (H >> 1)), one pixel off.
    ASSERT_EQ(AxisPolygon(emHorizLeft, 3, 65, 47, p), 3);
    EXPECT_EQ(p[1].x, 32);
    EXPECT_EQ(p[1].y, 23);
    EXPECT_EQ(65 - p[1].x, 33);
    EXPECT_EQ(47 - p[1].y, 24);
}

TEST_F(ShapeWipes, BlockBars) {
    const LONG w = 640, h = 40;
    auto inside = [](HRGN r, int x, int y) { return platform::gdi::PtInRegion(r, x, y) != 0; };
    // Mode 1 before the midpoint (x = 200): rows 0-4, 10-14, ... from the left.
    HRGN before = BuildBlockBarRegion(200, 0, w, h, 1, 4, 0);
    // Rows come in bands of five, filled and empty in turn, so y % 10 < 5 picks the filled ones.
    // The region's right end is exclusive: pixel 199 is in and 200 is not.
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(inside(before, 199, y), y % 10 < 5) << y;
        EXPECT_FALSE(inside(before, 200, y)) << y;
    }
    platform::gdi::DeleteObject(before);
    // After it (x = 800): those rows full, the rows between from the right, x - W = 160 wide.
    HRGN after = BuildBlockBarRegion(800, 0, w, h, 1, 4, 0);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(inside(after, 0, y), y % 10 < 5) << y;
        EXPECT_TRUE(inside(after, 480, y)) << y;
        EXPECT_EQ(inside(after, 479, y), y % 10 < 5) << y;
    }
    platform::gdi::DeleteObject(after);
    // Within `step` of the width the bars snap to it.
    HRGN snap = BuildBlockBarRegion(638, 0, w, h, 3, 4, 0);
    // Bars ending at 638 would leave pixels 638 and 639 uncovered; that 639 is inside shows that
    // they were stretched to the edge.
    EXPECT_TRUE(inside(snap, 639, 0));
    platform::gdi::DeleteObject(snap);
    // Mode 17: rows from the right on bands 0, 10, ... and from the left on 5, 15, ...; columns alike.
    HRGN both = BuildBlockBarRegion(100, 10, w, h, 0, 3, 3);
    EXPECT_TRUE(inside(both, w - 100, 1));
    EXPECT_TRUE(inside(both, 99, 6));
    EXPECT_TRUE(inside(both, 2, h - 10));  // column band 0 from the bottom
    EXPECT_TRUE(inside(both, 7, 9));       // column band 5 from the top
    EXPECT_FALSE(inside(both, 301, 20));   // neither
    platform::gdi::DeleteObject(both);
    // With both bar codes zero there is nothing to build and the result is null, so there is no
    // region to delete.
    EXPECT_EQ(BuildBlockBarRegion(10, 10, w, h, 0, 0, 0), nullptr);
}

TEST_F(ShapeWipes, EllipseStarParabolaAndSemiCircleGeometry) {
    // Circle at 640x480: cx = 320, cy = 240, R = 400 + 3; oval: sqrt(2 * 240^2) = 339.4, R = 340.
    const EllipseWipeShape circle = EllipseWipeGeometry(emExpand, 640, 480, 500, 1000, true);
    EXPECT_EQ(circle.cx, 320);
    EXPECT_EQ(circle.cy, 240);
    EXPECT_EQ(circle.R, 403);
    EXPECT_EQ(circle.ry, 202);  // MulDiv(500, 403, 1000) = 201.5
    EXPECT_EQ(circle.rx, 202);
    EXPECT_FALSE(circle.twin);
    const EllipseWipeShape oval = EllipseWipeGeometry(emExpand, 640, 480, 500, 1000, false);
    EXPECT_EQ(oval.R, 340);
    EXPECT_EQ(oval.ry, 170);
    EXPECT_EQ(oval.rx, 170 * 640 / 480);
    // Contracting near the end: a small ellipse of first remains; double shapes at W / 3.
    EXPECT_EQ(EllipseWipeGeometry(emContract, 640, 480, 990, 1000, true).ry, 403 - 399);
    // The centre is 640 / 3 cut to 213, and R is sqrt(213 x 213 + 240 x 240) = 320.9 cut to 320,
    // plus 3. emLeft is a twin as well but centred at 320, so its mirror image at 640 - 320 falls
    // on the same place.
    const EllipseWipeShape twin = EllipseWipeGeometry(emDoubleExpand, 640, 480, 500, 1000, true);
    EXPECT_TRUE(twin.twin);
    EXPECT_EQ(twin.cx, 213);
    EXPECT_EQ(twin.R, static_cast<LONG>(std::sqrt(213.0 * 213 + 240 * 240)) + 3);
    EXPECT_TRUE(EllipseWipeGeometry(emLeft, 640, 480, 500, 1000, true).twin);
    EXPECT_EQ(EllipseWipeGeometry(emLeft, 640, 480, 500, 1000, true).cx, 320);
    // Star at W = 640, half-time of mode 17: R = 320.
    const StarShape star = StarGeometry(640, 480, 320);
    // A sin 72 is 168.23 x 0.951 = 160 = R / 2, which puts vertex 3 at x = 480. The vertices start
    // at the top tip, here at 240 - 307 = -67, above the frame, and vertex 5 is the inner corner
    // straight below the centre.
    EXPECT_NEAR(star.A, 168.23, 0.005);
    EXPECT_NEAR(star.B, 136.10, 0.005);
    EXPECT_NEAR(star.D, 307.38, 0.005);
    EXPECT_EQ(star.vertices[0].x, 320);
    EXPECT_EQ(star.vertices[0].y, 240 - 307);
    EXPECT_EQ(star.vertices[3].x, (640 + 320) / 2);
    EXPECT_EQ(star.vertices[5].y, 240 + 168);
    // The literal is 72 degrees in radians cut to eight decimals. EXPECT_DOUBLE_EQ allows only
    // four units in the last place, so a sine taken from a more exact angle would fail here.
    EXPECT_DOUBLE_EQ(StarTrig().s72, std::sin(1.25663706));
    // Parabola mode 1: the apex touches the right edge at half-time (2 px = W).
    RECT r;
    LONG ew = 0, eh = 0;
    ASSERT_TRUE(ParabolaShape(emLeft, W, H, W / 2, H / 2, &r, &ew, &eh));
    HRGN half = platform::gdi::CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, ew, eh);
    EXPECT_TRUE(platform::gdi::PtInRegion(half, W - 1, H / 2));
    EXPECT_FALSE(platform::gdi::PtInRegion(half, W - 1, H / 2 - 8));
    platform::gdi::DeleteObject(half);
    // With one pixel less progress the apex must not reach the last column yet, which pins the
    // touch to half-time and not merely to some moment before it.
    ASSERT_TRUE(ParabolaShape(emLeft, W, H, W / 2 - 1, H / 2, &r, &ew, &eh));
    HRGN early = platform::gdi::CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, ew, eh);
    EXPECT_FALSE(platform::gdi::PtInRegion(early, W - 1, H / 2));
    platform::gdi::DeleteObject(early);
    EXPECT_FALSE(ParabolaShape(emExpand, W, H, 1, 1, &r, &ew, &eh));
    // SemiCircle: at half-time the radius is half the diagonal (80 / 2 at 64x48).
    IDirectDrawSurface* a = FlatSurface(W, H, 24, 0, 0, 0);
    IDirectDrawSurface* b = FlatSurface(W, H, 24, 255, 255, 255);
    // The arc is centred on the top-left corner with radius 40. In row 0 the centre of pixel 39 is
    // 39.5 away and shows the second picture, while pixel 40 at 40.5 still shows the first. A
    // pixel takes three bytes, hence the factor 3 in the index.
    const auto px = RunStep(u"TSTSemiCircle", emLeftTop, a, b, 450, 900);
    EXPECT_EQ(px[(0 * W + 39) * 3], 255);
    EXPECT_EQ(px[(0 * W + 40) * 3], 0);
    EXPECT_EQ(px[(27 * W + 27) * 3], 255);  // 27.5 sqrt 2 = 38.9
    EXPECT_EQ(px[(28 * W + 28) * 3], 0);    // 28.5 sqrt 2 = 40.3
    for (auto* s : {a, b}) s->Release();
}

TEST_F(ShapeWipes, JawsTeeth) {
    const LONG w = 100, h = 480;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    IDirectDrawSurface* out = NewSurface(w, h, 24);
    // t = 160, m = 0, a = 80, o = 0; at 500 of 1000, d = 50; column x has teeth h = trunc(x 80 / 100).
    const auto copies = RecordStep(u"TSTJaws", emHorizIn, a, b, out, 500, 1000);
    // One whole-frame background copy, then nine strips one pixel wide for each of the 50 steps of
    // x: three teeth of one jaw, and for the other the two half teeth around each of them. At x =
    // 0 the teeth have no height (rows 80 to 80), yet these empty copies are recorded and counted
    // too.
    ASSERT_EQ(copies.size(), 1u + 50 * 9);
    EXPECT_EQ(copies[0], F({0, 0, w, h}));
    // The jaws are shifted by w - d = 50 columns in opposite directions: target column x shows
    // source column 50 + x, and target column 99 - x shows 49 - x. The teeth's half height grows
    // with x, from 0 to 49 x 80 / 100 = 39.
    for (LONG x = 0; x < 50; ++x) {
        const LONG hh = x * 80 / 100;
        const Copy* c = &copies[1 + x * 9];
        for (LONG k = 0; k < 3; ++k, c += 3) {
            // The right jaw's teeth are centred on rows 80, 240 and 400 ...
            EXPECT_EQ(c[0], S({x, 80 + 160 * k - hh, x + 1, 80 + 160 * k + hh},
                              {50 + x, 80 + 160 * k - hh, 51 + x, 80 + 160 * k + hh}));
            // ... the left jaw's on rows 0, 160, 320 and 480.
            const LONG top = k == 0 ? 0 : 160 * k;
            EXPECT_EQ(c[1], S({w - 1 - x, top, w - x, 160 * k + hh}, {49 - x, top, 50 - x, 160 * k + hh}));
            const LONG end = k == 2 ? h : 160 * (k + 1);
            EXPECT_EQ(c[2], S({w - 1 - x, 160 * (k + 1) - hh, w - x, end},
                              {49 - x, 160 * (k + 1) - hh, 50 - x, end}));
        }
    }
    // The opening modes: d = Q(L), jaws of first over second.
    const auto open = RecordStep(u"TSTJaws", emHorizOut, a, b, out, 900, 1000);
    EXPECT_EQ(open[0], S({0, 0, w, h}));
    EXPECT_EQ(open.size(), 1u + 10 * 9);
    EXPECT_EQ(open[1].picture, 'F');
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(ShapeWipes, SplashMoveQuarters) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    const RECT all{0, 0, W, H};
    struct Case {
        // At 510 the second picture has begun to enter at half size: source columns 60 to 64
        // shrink to target columns 0 to 2, and rows 0 to 48 to rows 12 to 36. At 500 the copy has
        // no width but is still issued, so the count of three copies holds for the whole table.
        DWORD elapsed;
        RECT from, to;
    };
    // hw = 32, hh = 24, q = 48 at 64x48 of 1000 ms.
    const Case cases[] = {
        {250, all, {16, 12, 48, 36}},           // half size, centred
        {500, {0, 0, 0, H}, {64, 12, 64, 36}},  // moved out to the right: nothing but the background
        {510, {60, 0, W, H}, {0, 12, 2, 36}},   // second enters at the left edge
        {750, all, {16, 12, 48, 36}},           // half size, centred
        {1000, all, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const auto copies = RecordStep(u"TSTSplashMove", 0, a, b, out, c.elapsed, 1000);
        // P whole, the fill, then the temporary surface's copy.
        ASSERT_EQ(copies.size(), 3u);
        // The switch is strict: at exactly half-time the background is still the first picture.
        EXPECT_EQ(copies[0], (c.elapsed * 2 > 1000 ? S(all) : F(all)));
        EXPECT_EQ(copies[1].picture, 'C');
        EXPECT_EQ(copies[2].picture, 'O');
        EXPECT_TRUE(copies[2].from == c.from) << copies[2];
        EXPECT_TRUE(copies[2].to == c.to) << copies[2];
    }
    // The zoom: the middle step is the background alone.
    EXPECT_EQ(RecordStep(u"TSTSplashZoom", 0, a, b, out, 500, 1000).size(), 1u);
    const auto zoom = RecordStep(u"TSTSplashZoom", 0, a, b, out, 250, 1000);
    ASSERT_EQ(zoom.size(), 3u);
    EXPECT_TRUE(zoom[2].to == (RECT{16, 12, 48, 36})) << zoom[2];
    for (auto* s : {a, b, out}) s->Release();
}

// The same seed and clock give the same bars; each builder's banded region equals the union of its
// rectangles one by one; the splash bars' jitter and the swarm's zone.
TEST_F(ShapeWipes, RandomBars) {
    // With a manual clock no time passes between the calls by itself, so two regions built from
    // one seed cannot differ because of it. The last line of the test sets the clock back to
    // automatic, so that later tests do not inherit it.
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    // Runs a band builder for band 0, 1, 2 and so on and gathers what it emits. The order matters:
    // bands draw random numbers, and the sequence has to match the one used inside the region
    // builder.
    auto rectangles = [](auto band, int bands) {
        std::vector<RECT> all, one;
        for (int i = 0; i < bands; ++i) {
            one.clear();
            band(one, i);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    };
    auto unionOf = [](const std::vector<RECT>& rects) {
        HRGN r = platform::gdi::CreateRectRgn(0, 0, 0, 0);
        for (const RECT& x : rects) {
            HRGN piece = platform::gdi::CreateRectRgn(x.left, x.top, x.right, x.bottom);
            platform::gdi::CombineRgn(r, r, piece, platform::gdi::RGN_OR);
            platform::gdi::DeleteObject(piece);
        }
        return r;
    };
    const int w = 700, h = 63;
    for (int code : {1, 2, 3, 4}) {
        SCOPED_TRACE(code);
        slidora::srand(5);
        HRGN built = BuildSplashBarRegion(300, 20, w, h, code, code);
        slidora::srand(5);
        HRGN again = BuildSplashBarRegion(300, 20, w, h, code, code);
        EXPECT_TRUE(platform::gdi::EqualRgn(built, again));
        // Reseeding puts the model at the builder's starting point. Rows come before columns
        // because both draw from one sequence, and the other order would give different bars. 63
        // rows make (63 + 4) / 5 = 13 bands, the last one partial, and 700 columns make 140. For
        // the columns the two extents change places.
        slidora::srand(5);
        std::vector<RECT> rects =
            rectangles([&](std::vector<RECT>& o, int i) { SplashBarBand(o, true, 300, w, h, 5 * i, code); },
                       (h + 4) / 5);
        const auto columns = rectangles(
            [&](std::vector<RECT>& o, int i) { SplashBarBand(o, false, 20, h, w, 5 * i, code); }, w / 5);
        rects.insert(rects.end(), columns.begin(), columns.end());
        HRGN model = unionOf(rects);
        EXPECT_TRUE(platform::gdi::EqualRgn(built, model));
        for (HRGN r : {built, again, model}) platform::gdi::DeleteObject(r);
        slidora::srand(6);
        // The codes turn into pairs, 1 into (2, 0), 2 into (1, 0), 3 into (2, 1) and 4 into (1,
        // 1), so the swarm is tried with rows alone and with rows and columns. The model rounds
        // its count of row bands up, so that the lowest rows are covered where z.s does not divide
        // h.
        HRGN swarm = BuildSwarmRegion(200, 20, 640, h, code % 2 + 1, code / 3);
        slidora::srand(6);
        const SwarmZone z = SwarmZoneOf(200, 640);
        std::vector<RECT> cells = rectangles(
            [&](std::vector<RECT>& o, int i) { SwarmBand(o, true, 200, 640, z, i * z.s, code % 2 + 1); },
            (h + z.s - 1) / z.s);
        if (code / 3) {
            const SwarmZone zc = SwarmZoneOf(20, h);
            const auto c = rectangles(
                [&](std::vector<RECT>& o, int i) { SwarmBand(o, false, 20, h, zc, i * zc.s, code / 3); },
                640 / zc.s);
            cells.insert(cells.end(), c.begin(), c.end());
        }
        HRGN swarmModel = unionOf(cells);
        EXPECT_TRUE(platform::gdi::EqualRgn(swarm, swarmModel));
        platform::gdi::DeleteObject(swarm);
        platform::gdi::DeleteObject(swarmModel);
    }
    // W = 700: j = 100, the bar ends wander by r2 - r1 of two draws below 100.
    slidora::srand(9);
    platform::base::Random15 model(9);
    std::vector<RECT> band;
    SplashBarBand(band, true, 300, 700, 63, 10, 2);
    // A second generator with the same seed predicts the builder's draws, so these two must be
    // taken in this order. The bar's end lies between 300 - 99 and 300 + 99. Its height is 5 plus
    // the remainder 63 % 5 = 3, so the band that starts at 10 ends at 18.
    const int r1 = model.next() % 100, r2 = model.next() % 100;
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(band[0].right, 300 - r1 + r2);
    EXPECT_EQ(band[0].bottom, 10 + 5 + 63 % 5);
    // Swarm at W = 640: L = 64, c = 3, n = 21, t = 16; from x = W on only the solid part, a band a row.
    const SwarmZone z = SwarmZoneOf(100, 640);
    // Here L is a tenth of the width, and n = 21 is the number of whole 3-pixel cells that fit
    // into it.
    EXPECT_EQ(z.L, 64);
    EXPECT_EQ(z.c, 3);
    EXPECT_EQ(z.n, 21);
    EXPECT_EQ(z.t, 16);
    EXPECT_EQ(z.s, 1);
    const SwarmZone end = SwarmZoneOf(640, 640);
    EXPECT_EQ(end.L, 0);
    EXPECT_EQ(end.c, 2);
    EXPECT_EQ(end.n, 0);
    EXPECT_EQ(end.s, 1);
    band.clear();
    // With no cells left the band is one rectangle over the whole width. It is two rows high while
    // bands start one row apart, so neighbouring bands overlap.
    SwarmBand(band, true, 640, 640, end, 0, 2);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_TRUE(band[0] == (RECT{0, 0, 640, 2}));
    platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
}

// Over 10,000 bands the cell k places from the edge is kept at 2/k (k <= t) or 1/k, within 3 sigma.
TEST_F(ShapeWipes, SwarmCellRates) {
    const SwarmZone z = SwarmZoneOf(100, 640);
    std::vector<int> counts(static_cast<size_t>(z.n) + 1);
    slidora::srand(12345);
    std::vector<RECT> band;
    std::vector<int> kept;
    const int bands = 10000;
    for (int i = 0; i < bands; ++i) {
        band.clear();
        kept.clear();
        SwarmBand(band, true, 100, 640, z, i, 2, &kept);
        for (int k : kept) ++counts[static_cast<size_t>(k)];
        EXPECT_EQ(band.size(), 1 + kept.size());
    }
    for (int k = 1; k <= z.n; ++k) {
        // For k = 1 and 2 the rate is 1 and sigma is 0, so each band must keep the cell; the 1e-9
        // only absorbs floating-point error. At k = 16 the rate is 0.125, which gives 1250
        // expected, a sigma of 33 and a margin of 99. From k = 17 the other formula applies: 1 /
        // 17, or 588 expected.
        const double p = k <= z.t ? std::min(1.0, 2.0 / k) : 1.0 / k;
        const double mean = bands * p, sigma = std::sqrt(bands * p * (1 - p));
        EXPECT_LE(std::abs(counts[static_cast<size_t>(k)] - mean), 3 * sigma + 1e-9) << "k = " << k;
    }
}

// The pixels copied through the shapes against scikit-image's polygon and ellipse at pixel centres,
// leaving out pixels within 0.01 of an edge.
TEST_F(ShapeWipes, RasterisationEqualsScikitImage) {
    KV_NEED(Shell("/usr/bin/python3 -c 'import skimage, numpy' >/dev/null 2>&1") == 0)
        << "python3-skimage and python3-numpy are missing";
    TempFolder folder;
    struct Shot {
        std::string shapes;  // lines: "poly x y x y ...", "ellipse l t r b", "roundrect l t r b ew eh"
        std::vector<uint8_t> mask;
        LONG w, h;
    };
    std::vector<Shot> shots;
    // Reduces three bytes per pixel to one, judged by the first channel alone. With a pure black
    // and a pure white picture that is enough to tell which of them shows.
    auto maskOf = [](const std::vector<uint8_t>& px, uint8_t revealed) {
        std::vector<uint8_t> m;
        for (size_t i = 0; i < px.size(); i += 3) m.push_back(px[i] == revealed ? 1 : 0);
        return m;
    };
    auto polys = [](const Triangles& t) {
        std::ostringstream o;
        for (const auto& p : t) {
            o << "poly";
            for (const POINT& q : p) o << " " << q.x << " " << q.y;
            o << "\n";
        }
        return o.str();
    };
    // The odd size is there because W >> 1 and W - (W >> 1) differ in it, so shapes can land a
    // pixel off. Each size at each of the four moments gives 32 shots, 256 in all.
    for (const auto& [w, h] : {std::pair<LONG, LONG>{64, 48}, {65, 47}}) {
        IDirectDrawSurface* black = FlatSurface(w, h, 24, 0, 0, 0);
        IDirectDrawSurface* white = FlatSurface(w, h, 24, 255, 255, 255);
        IDirectDrawSurface* out = NewSurface(w, h, 24);
        for (DWORD e : {130u, 300u, 520u, 777u}) {
            for (int32_t mode : {int32_t{emExpand}, int32_t{emContract}}) {
                const Triangles t = trianglesOf<CTransitionX>(mode, black, white, out, e, kTotal, w, h);
                // Mode 17 reveals first (black) through the triangles over second.
                shots.push_back({polys(t), maskOf(SurfacePixels(out), mode == emExpand ? 0 : 255), w, h});
            }
            for (int32_t mode : {int32_t{emClockWise}, int32_t{emAntiClockWise}}) {
                const Triangles t =
                    trianglesOf<CTransitionWindmill>(mode, black, white, out, e, kTotal, w, h);
                shots.push_back({polys(t), maskOf(SurfacePixels(out), 255), w, h});
            }
            for (int32_t mode : {int32_t{emLeft}, int32_t{emRight}, int32_t{emTop}, int32_t{emBottom}}) {
                const Triangles t = trianglesOf<CTransitionFangs>(mode, black, white, out, e, kTotal, w, h);
                shots.push_back({polys(t), maskOf(SurfacePixels(out), 255), w, h});
            }
            for (int32_t mode :
                 {int32_t{emHorizLeft}, int32_t{emHorizRight}, int32_t{emVertLeft}, int32_t{emVertRight}}) {
                POINT p[5];
                // The outline grows to w + h over the whole run. At 300 of 900 on 64x48 it is 112
                // x 300 / 900 = 37 long, past the first corner at 24 for the horizontal modes, so
                // their polygons have four points.
                const LONG s = static_cast<LONG>((static_cast<uint64_t>(w + h) * e) / kTotal);
                const int n = AxisPolygon(mode, s, w, h, p);
                Triangles t(2);
                // The second polygon is the first one turned by 180 degrees about the middle of
                // the frame. At 65 wide the centre 32 is mirrored to 33, so the two do not quite
                // meet.
                for (int i = 0; i < n; ++i) t[0].push_back(p[i]), t[1].push_back({w - p[i].x, h - p[i].y});
                shots.push_back(
                    {polys(t), maskOf(RunStep(u"TSTAxis", mode, black, white, e, kTotal), 255), w, h});
            }
            for (int32_t mode : {int32_t{emExpand}, int32_t{emContract}}) {
                // Only the step's arithmetic is used, so the surfaces can be null. The expanding
                // star grows with P(w) and holds the second picture; the contracting one shrinks
                // with Q(w) and holds the first, which is why its mask looks for 0.
                const WipeStep s{w, h, mode, kTotal, e, nullptr, nullptr, nullptr};
                const StarShape star = StarGeometry(w, h, mode == emExpand ? s.P(w) : s.Q(w));
                Triangles t(1, std::vector<POINT>(star.vertices, star.vertices + 10));
                shots.push_back(
                    {polys(t),
                     maskOf(RunStep(u"TSTStar", mode, black, white, e, kTotal), mode == emExpand ? 255 : 0),
                     w, h});
            }
            for (bool circle : {false, true})
                for (int32_t mode : {17, 18, 19, 20, 3}) {
                    const EllipseWipeShape g = EllipseWipeGeometry(mode, w, h, e, kTotal, circle);
                    std::ostringstream o;
                    o << "ellipse " << g.cx - g.rx << " " << g.cy - g.ry << " " << g.cx + g.rx << " "
                      << g.cy + g.ry << "\n";
                    if (g.twin)
                        o << "ellipse " << w - g.cx - g.rx << " " << g.cy - g.ry << " " << w - g.cx + g.rx
                          << " " << g.cy + g.ry << "\n";
                    const bool secondShape = mode == 17 || mode == 19;
                    shots.push_back(
                        {o.str(),
                         maskOf(RunStep(circle ? u"TSTCircle" : u"TSTOval", mode, black, white, e, kTotal),
                                secondShape ? 255 : 0),
                         w, h});
                }
            for (int32_t mode : {5, 6, 7, 8}) {
                // The diagonal is cut to whole pixels: 80 for 64x48, and also for 65x47, where it
                // is 80.2. The mode picks the corner that serves as centre: right for 6 and 8,
                // bottom for 7 and 8.
                const LONG R = static_cast<LONG>(std::sqrt(double(w) * w + double(h) * h));
                const LONG r = WipeStep::Scale(e, R, kTotal);
                const LONG cx = (mode == 6 || mode == 8) ? w : 0, cy = mode >= 7 ? h : 0;
                std::ostringstream o;
                o << "ellipse " << cx - r << " " << cy - r << " " << cx + r << " " << cy + r << "\n";
                shots.push_back(
                    {o.str(), maskOf(RunStep(u"TSTSemiCircle", mode, black, white, e, kTotal), 255), w, h});
            }
            for (int32_t mode : {1, 2, 3, 4}) {
                // py is scaled from the already rounded px and not from the elapsed time, so both
                // values go through the rounding in this order.
                const LONG px = WipeStep::Scale(e, w, kTotal),
                           py = WipeStep::Scale(static_cast<DWORD>(px), h, w);
                RECT r;
                LONG ew = 0, eh = 0;
                ParabolaShape(mode, w, h, px, py, &r, &ew, &eh);
                std::ostringstream o;
                o << "roundrect " << r.left << " " << r.top << " " << r.right << " " << r.bottom << " " << ew
                  << " " << eh << "\n";
                shots.push_back(
                    {o.str(), maskOf(RunStep(u"TSTParabola", mode, black, white, e, kTotal), 255), w, h});
            }
        }
        for (auto* s : {black, white, out}) s->Release();
    }
    std::string list;
    for (size_t i = 0; i < shots.size(); ++i) {
        const std::string base = folder.path("shot" + std::to_string(i));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the script opens the file. A single script run then takes the whole list of
        // paths.
        std::ofstream(base + ".txt") << shots[i].w << " " << shots[i].h << "\n" << shots[i].shapes;
        WriteBytes(base + ".mask", shots[i].mask);
        list += " " + base;
    }
    // scikit-image draws the shapes into `expected`, with half a pixel taken off because its pixel
    // centres are whole numbers. The predicates answer the same question directly, but only serve
    // to find pixels whose answer changes within 0.01, which are left out as too close to an edge.
    // Shapes are joined by OR, and a rounded rectangle is split into two rectangles and four
    // ellipses. The script reports each failing shot, goes on to the next, and exits with 1 if
    // there was one.
    const std::string oracle = R"(
import sys
import numpy as np
from skimage import draw

def polygon_inside(xs, ys, px, py):
    # Even-odd crossings of the horizontal ray from each point.
    inside = np.zeros(px.shape, bool)
    n = len(xs)
    for i in range(n):
        x0, y0, x1, y1 = xs[i], ys[i], xs[(i + 1) % n], ys[(i + 1) % n]
        if y0 == y1:
            continue
        crosses = ((y0 <= py) & (py < y1)) | ((y1 <= py) & (py < y0))
        xc = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
        inside ^= crosses & (px < xc)
    return inside

def ellipse_inside(l, t, r, b, px, py):
    rx, ry = (r - l) / 2, (b - t) / 2
    if rx <= 0 or ry <= 0:
        return np.zeros(px.shape, bool)
    return ((px - (l + r) / 2) / rx) ** 2 + ((py - (t + b) / 2) / ry) ** 2 < 1

def roundrect_parts(l, t, r, b, ew, eh):
    rx, ry = min(abs(ew), r - l) / 2, min(abs(eh), b - t) / 2
    rects = [(l + rx, t, r - rx, b), (l, t + ry, r, b - ry)]
    ellipses = [(cx - rx, cy - ry, cx + rx, cy + ry) for cx in (l + rx, r - rx) for cy in (t + ry, b - ry)]
    return rects, ellipses

def rect_inside(l, t, r, b, px, py):
    return (px >= l) & (px < r) & (py >= t) & (py < b)

failed = 0
for base in sys.argv[1:]:
    lines = open(base + '.txt').read().split('\n')
    w, h = map(int, lines[0].split())
    got = np.frombuffer(open(base + '.mask', 'rb').read(), np.uint8).reshape(h, w).astype(bool)
    expected = np.zeros((h, w), bool)
    def predicate(px, py):
        out = np.zeros(px.shape, bool)
        for line in lines[1:]:
            if not line:
                continue
            kind, *v = line.split()
            v = list(map(float, v))
            if kind == 'poly':
                out |= polygon_inside(v[0::2], v[1::2], px, py)
            elif kind == 'ellipse':
                out |= ellipse_inside(*v, px, py)
            else:
                rects, ellipses = roundrect_parts(*v)
                for q in rects:
                    out |= rect_inside(*q, px, py)
                for q in ellipses:
                    out |= ellipse_inside(*q, px, py)
        return out
    # scikit-image at the pixel centres: its pixel (r, c) is centred on (c, r), ours on (x + 0.5, y + 0.5).
    for line in lines[1:]:
        if not line:
            continue
        kind, *v = line.split()
        v = list(map(float, v))
        if kind == 'poly':
            rr, cc = draw.polygon(np.array(v[1::2]) - 0.5, np.array(v[0::2]) - 0.5, shape=(h, w))
            expected[rr, cc] = True
        elif kind == 'ellipse':
            l, t, r, b = v
            if r > l and b > t:
                rr, cc = draw.ellipse((t + b) / 2 - 0.5, (l + r) / 2 - 0.5, (b - t) / 2, (r - l) / 2, shape=(h, w))
                expected[rr, cc] = True
        else:
            rects, ellipses = roundrect_parts(*v)
            for l, t, r, b in rects:
                if r > l and b > t:
                    rr, cc = draw.polygon(np.array([t, t, b, b]) - 0.5, np.array([l, r, r, l]) - 0.5, shape=(h, w))
                    expected[rr, cc] = True
            for l, t, r, b in ellipses:
                if r > l and b > t:
                    rr, cc = draw.ellipse((t + b) / 2 - 0.5, (l + r) / 2 - 0.5, (b - t) / 2, (r - l) / 2, shape=(h, w))
                    expected[rr, cc] = True
    ys, xs = np.mgrid[0:h, 0:w].astype(float)
    cx, cy = xs + 0.5, ys + 0.5
    centre = predicate(cx, cy)
    unsure = np.zeros((h, w), bool)
    for dx, dy in ((0.01, 0), (-0.01, 0), (0, 0.01), (0, -0.01), (0.007, 0.007), (-0.007, 0.007), (0.007, -0.007), (-0.007, -0.007)):
        unsure |= predicate(cx + dx, cy + dy) != centre
    bad = (got != expected) & ~unsure
    if bad.any():
        failed += 1
        y, x = np.argwhere(bad)[0]
        print(base, 'differs at', int(x), int(y), 'got', bool(got[y, x]), 'of', int(bad.sum()), 'pixels;', lines[1:])
sys.exit(1 if failed else 0)
)";
    EXPECT_TRUE(RunPython(folder, oracle, list)) << shots.size() << " shapes";
    // The oracle does compare: a frame-filling square against an empty mask fails.
    const std::string control = folder.path("control");
    // The polygon covers the whole 8x6 frame and the mask is 48 zero bytes, so each pixel must
    // count as wrong. This shows that a pass above does not come from a script that accepts
    // anything. The redirect keeps the expected complaint out of the test's output.
    std::ofstream(control + ".txt") << "8 6\npoly 0 0 8 0 8 6 0 6\n";
    WriteBytes(control + ".mask", std::vector<uint8_t>(48, 0));
    EXPECT_FALSE(RunPython(folder, oracle, control + " > /dev/null"));
}

// Every mode at 0 and at the total, 64x48 and 65x47: first at 0, second at the end, but for the pixels the
// shapes leave (bounded counts) and the splash shimmer (each pixel from its 2x2 neighbourhood).
TEST_F(ShapeWipes, EndsOfEveryMode) {
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    const char16_t* const names[] = {u"TSTX",          u"TSTAxis",      u"TSTWindmill", u"TSTFangs",
                                     u"TSTBlockBar",   u"TSTOval",      u"TSTCircle",   u"TSTSemiCircle",
                                     u"TSTStar",       u"TSTParabola",  u"TSTJaws",     u"TSTSplashZoom",
                                     u"TSTSplashMove", u"TSTSplashBar", u"TSTSwarm"};
    struct Allowance {
        const char16_t* name;
        int32_t mode;
        bool atEnd;
        size_t pixels;  // at most this many may show the other picture
    };
    const Allowance allowances[] = {
        // A contracting star of first over second does not reach the corners.
        {u"TSTStar", emContract, false, SIZE_MAX},
        // Closed jaws leave thin seams between their teeth.
        {u"TSTJaws", emHorizOut, false, 3 * 65 * 3},
        {u"TSTJaws", emVertOut, false, 3 * 65 * 3},
        // Odd sizes: the X's triangles leave a pixel, or a row and a column, at the centre lines.
        {u"TSTX", emExpand, true, 65 + 47},
        {u"TSTX", emContract, true, 65 + 47},
        // The oval of an odd frame misses a corner pixel at its full size.
        {u"TSTOval", emContract, false, 4},
    };
    for (const auto& [w, h] : {std::pair<LONG, LONG>{64, 48}, {65, 47}}) {
        IDirectDrawSurface* a = NoiseSurface(w, h, 24, 5);
        IDirectDrawSurface* b = NoiseSurface(w, h, 24, 6);
        const auto pa = SurfacePixels(a), pb = SurfacePixels(b);
        for (const char16_t* name : names) {
            const EffectCatalogEntry& entry = EffectCatalog[FindEffectIndex(name)];
            std::vector<int32_t> modes(entry.modes, entry.modes + entry.dwModeCount);
            // Effects that list no modes are still run once, with mode 0.
            if (modes.empty()) modes.push_back(0);
            // The bar effect shares the nine-character prefix, so it is taken out again. What
            // remains is zoom and move, the two that get the wider comparison below.
            const bool splash = std::u16string_view(name).substr(0, 9) == u"TSTSplash" &&
                                std::u16string_view(name) != u"TSTSplashBar";
            for (int32_t mode : modes)
                for (bool atEnd : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << std::string(name, name + std::char_traits<char16_t>::length(name))
                                 << " mode " << mode << (atEnd ? " at the end " : " at 0 ") << w << "x" << h);
                    // Reseeded for each run, so the random effects do not depend on how many draws
                    // were made before.
                    slidora::srand(1);
                    bool drawn = false;
                    const auto out = RunStep(name, mode, a, b, atEnd ? kTotal : 0, kTotal, &drawn);
                    EXPECT_TRUE(drawn);
                    const auto& expected = atEnd ? pb : pa;
                    // Zero unless an entry matches. Entries for the end of a run count only at odd
                    // widths, so at 64x48 the X must show the second picture to the last pixel,
                    // while at 65x47 up to 65 + 47 = 112 pixels may be off. Entries for the start
                    // hold at both sizes.
                    size_t allowed = 0;
                    for (const Allowance& x : allowances)
                        if (std::u16string_view(x.name) == name && x.mode == mode && x.atEnd == atEnd &&
                            (x.pixels == SIZE_MAX || !atEnd || w % 2 == 1))
                            allowed = x.pixels;
                    size_t differing = 0;
                    for (LONG y = 0; y < h; ++y)
                        for (LONG x = 0; x < w; ++x) {
                            bool same = false;
                            // Without splash the loops run once and compare the pixel with the one
                            // at the same place. With it, the right, lower and diagonal neighbours
                            // are accepted as well, clamped to the last column and row so that the
                            // index stays inside the buffer.
                            for (LONG j = 0; j <= (splash ? 1 : 0); ++j)
                                for (LONG i = 0; i <= (splash ? 1 : 0); ++i) {
                                    const LONG sx = std::min(x + i, w - 1), sy = std::min(y + j, h - 1);
                                    same |= std::memcmp(&out[(y * w + x) * 3], &expected[(sy * w + sx) * 3],
                                                        3) == 0;
                                }
                            differing += !same;
                        }
                    EXPECT_LE(differing, allowed);
                }
        }
        a->Release();
        b->Release();
    }
    platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
}

// A picture without a device context (16 bits: none is made) keeps the background copy and fails.
TEST_F(ShapeWipes, WithoutAContextTheBackgroundStays) {
    IDirectDrawSurface* a = FlatSurface(W, H, 24, 1, 1, 1);
    IDirectDrawSurface* b = FlatSurface(W, H, 24, 9, 9, 9);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    HDC held = nullptr;
    ASSERT_TRUE(GetSurfaceDC(b, &held));  // a second context of the same surface cannot be had
    bool drawn = true;
    RecordStep(u"TSTCircle", emExpand, a, b, out, 450, 900, &drawn);
    EXPECT_FALSE(drawn);
    // The failed step must still leave the first picture whole in the output, with no part of the
    // shape drawn.
    EXPECT_EQ(SurfacePixels(out), SurfacePixels(a));
    RecordStep(u"TSTSwarm", emLeft, a, b, out, 450, 900, &drawn);
    EXPECT_FALSE(drawn);
    ReleaseSurfaceDC(b, &held);
    for (auto* s : {a, b, out}) s->Release();
}

}  // namespace
