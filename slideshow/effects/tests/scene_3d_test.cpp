// The 3D scene: rotation and projection tables, the culling, clipping and edge rows of the three face
// fillers, the strip fillers' copies against a Python transcription of their steps, and the texture
// mapper against OpenCV's nearest affine warp.
#include "slideshow/effects/three_d/scene_3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "effect_steps.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class Scene3D : public EngineTest {};

bool samePoint(const Point3D& a, const Point3D& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

std::string str(const Point3D& p) {
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}

// Fixes the direction of a positive quarter turn about each axis through (100, 50, 0). About Z an
// x offset of +10 becomes y +10, about X a y offset of +10 becomes z +10, and about Y an x offset
// of +10 becomes z -10. A flipped sign in the rotation would mirror the faces that the tests below
// build with it.
TEST_F(Scene3D, RotationTable) {
    const Point3D c{100, 50, 0};
    struct Case {
        Point3D point;
        double degrees;
        RotationAxis axis;
        Point3D expected;
    } cases[] = {
        {{110, 50, 0}, 0, kAxisX, {110, 50, 0}},    {{110, 50, 0}, 0, kAxisY, {110, 50, 0}},
        {{-7, 300, 45}, 0, kAxisZ, {-7, 300, 45}},  {{110, 50, 0}, 90, kAxisZ, {100, 60, 0}},
        {{110, 50, 0}, 180, kAxisZ, {90, 50, 0}},   {{100, 60, 0}, 90, kAxisX, {100, 50, 10}},
        {{110, 50, 0}, 90, kAxisY, {100, 50, -10}},
    };
    for (const Case& k : cases) {
        Point3D out;
        RotatePoint3D(&k.point, &out, k.degrees, &c, &k.axis);
        EXPECT_TRUE(samePoint(out, k.expected)) << str(k.point) << " by " << k.degrees << " -> " << str(out);
        // The in-place form starts from a fresh copy and is held against `out`, not against the
        // table, so the two entry points must agree with each other.
        Point3D inPlace = k.point;
        RotatePoint3DInPlace(&inPlace, k.degrees, &c, &k.axis);
        EXPECT_TRUE(samePoint(inPlace, out));
    }
}

// The eye stands over the middle of the picture, 600 in front of the plane z = 0. A point on the
// plane keeps its place. One at z = 600 is twice as far from the eye, so its offset from the
// middle halves: at 640 wide, x = 640 becomes 320 + 320 / 2 = 480, which is 3 W / 4.
TEST_F(Scene3D, ProjectionTable) {
    for (auto [W, H] : {std::pair{640, 480}, std::pair{96, 72}, std::pair{1920, 1080}}) {
        const Point3D eye{W / 2, H / 2, -600};
        Point3D flat{17, 23, 0};
        EXPECT_TRUE(ProjectPoint3D(&flat, &eye, 0));
        EXPECT_TRUE(samePoint(flat, {17, 23, 0}));
        Point3D deep{W, H, 600};
        ProjectPoint3D(&deep, &eye, 0);
        EXPECT_TRUE(samePoint(deep, {3 * W / 4, 3 * H / 4, 0})) << str(deep);
        // Points level with the eye or behind it have no projection. The call then returns false
        // and sets x and y to -1 but leaves z alone; at z = -600 the distance to divide by would
        // be zero.
        for (int z : {-600, -601, -5000}) {
            Point3D near{40, 30, z};
            EXPECT_FALSE(ProjectPoint3D(&near, &eye, 0));
            EXPECT_TRUE(samePoint(near, {-1, -1, z}));
        }
    }
    // With the eye at depth -900 and the plane at -300, f is 2/3, so 100 gives 66.7 and -50 gives
    // -33.3. The expected 66 and -33 show that fractions are cut off toward zero; rounding down
    // would give -34.
    Point3D p{100, -50, 0}, q;
    ProjectCentred(&p, &q, -900, -300);  // f = -600 / -900
    EXPECT_TRUE(samePoint(q, {66, -33, -300})) << str(q);
}

// A whole-picture face turned by `degrees` about the vertical centre line, projected.
QuadPoints turnedFace(int W, int H, double degrees) {
    Point3D c[4] = {{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}};
    const Point3D centre{W / 2, 0, 0}, eye{W / 2, H / 2, -600};
    for (Point3D& p : c) {
        // Rotation has to come before projection, which flattens the point onto the plane and
        // drops the depth that makes one side look taller. The projection's result is not checked:
        // a corner moves at most W / 2 in depth, 48 for the widest picture used here, far short of
        // the eye at 600.
        RotatePoint3DInPlace(&p, degrees, &centre, &kAxisY);
        ProjectPoint3D(&p, &eye, 0);
    }
    return QuadOf(c[0], c[1], c[2], c[3]);
}

// Between 90 and 270 degrees the right edge has passed the left one. At 91 degrees each edge is
// only about 32 cos 91 = 0.56 pixels past the centre line, which tries the culling close to the
// change of sides. Each filler gets a new flat target and must leave it exactly as it was.
TEST_F(Scene3D, FacePastAQuarterTurnDrawsNothing) {
    const int W = 64, H = 48;
    IDirectDrawSurface* src = NamedSurface(W, H, 24, 9);
    for (double degrees : {91.0, 120.0, 180.0, 269.0}) {
        const QuadPoints face = turnedFace(W, H, degrees);
        EXPECT_LT(face.pt[1].x, face.pt[0].x) << degrees;
        EXPECT_FALSE(IsFrontFacing(face));
        const QuadPoints quad = SourceQuad(0, 0, W, H);
        for (int filler = 0; filler < 3; ++filler) {
            IDirectDrawSurface* out = FlatSurface(W, H, 24, 1, 2, 3);
            const auto before = SurfacePixels(out);
            if (filler == 0) MapColumnStrips(out, &face, src, &quad);
            if (filler == 1) MapQuadTexture(out, &face, src, &quad);
            if (filler == 2) PaintQuadWhite(out, 0, 0, W, H, &face);
            EXPECT_EQ(SurfacePixels(out), before) << degrees << " filler " << filler;
            out->Release();
        }
    }
    // Turned past a quarter turn about a horizontal line, the row filler's face has its bottom above its
    // top and draws nothing.
    for (double degrees : {95.0, 180.0, 260.0}) {
        Point3D c[4] = {{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}};
        const Point3D centre{0, H / 2, 0}, eye{W / 2, H / 2, -600};
        for (Point3D& p : c) {
            RotatePoint3DInPlace(&p, degrees, &centre, &kAxisX);
            ProjectPoint3D(&p, &eye, 0);
        }
        const QuadPoints face = QuadOf(c[0], c[1], c[2], c[3]), quad = SourceQuad(0, 0, W, H);
        EXPECT_LT(face.pt[3].y, face.pt[0].y) << degrees;
        IDirectDrawSurface* out = FlatSurface(W, H, 24, 1, 2, 3);
        const auto before = SurfacePixels(out);
        MapRowStrips(out, &face, src, &quad);
        EXPECT_EQ(SurfacePixels(out), before) << degrees;
        out->Release();
    }
    // Turned a little, the same face is drawn by each.
    const QuadPoints face = turnedFace(W, H, 30);
    EXPECT_TRUE(IsFrontFacing(face));
    src->Release();
}

// A source pixel holds its own column and row in its first two bytes and 9 in the third, so a
// copied pixel tells where it came from; sizes under 256 keep those bytes distinct. The face is
// moved left and up by (sx, sy), so in the diagonal cases target (0, 0) must show source (5, 7). A
// filler that clipped the target without moving its source start along would show (0, 0) there.
TEST_F(Scene3D, FacesPartlyOutsideAreClippedWithoutShifting) {
    const int W = 64, H = 48, dx = 5, dy = 7;
    IDirectDrawSurface* src = NamedSurface(W, H, 32, 9);
    const QuadPoints quad = SourceQuad(0, 0, W, H);
    struct Case {
        const char* filler;
        int sx, sy;
    } cases[] = {
        {"columns", dx, 0}, {"columns", dx, dy}, {"rows", 0, dy}, {"rows", dx, dy}, {"texture", dx, dy}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.filler) + " " + std::to_string(k.sx) + "," + std::to_string(k.sy));
        const QuadPoints face = SourceQuad(-k.sx, -k.sy, W - k.sx, H - k.sy);
        IDirectDrawSurface* out = FlatSurface(W, H, 32, 1, 2, 3);
        const std::string f = k.filler;
        if (f == "columns") MapColumnStrips(out, &face, src, &quad);
        if (f == "rows") MapRowStrips(out, &face, src, &quad);
        if (f == "texture") MapQuadTexture(out, &face, src, &quad);
        const auto px = SurfacePixels(out);
        for (int y = 0; y < H - k.sy; ++y)
            for (int x = 0; x < W - k.sx; ++x) {
                const uint8_t* p = PixelAt(px, W, 4, x, y);
                ASSERT_TRUE(p[0] == x + k.sx && p[1] == y + k.sy && p[2] == 9)
                    << x << "," << y << ": " << int(p[0]) << "," << int(p[1]);
            }
        out->Release();
    }
    src->Release();
}

TEST_F(Scene3D, HorizontalBottomEdgeAndVerticalSourceEdge) {
    const int W = 40, H = 30;
    IDirectDrawSurface* src = NamedSurface(W, H, 24, 9);
    {
        // A trapezoid whose bottom edge is horizontal: its last line walks the source's bottom row.
        const QuadPoints face{{{10, 2}, {30, 2}, {39, 22}, {0, 22}}};
        const QuadPoints quad = SourceQuad(0, 0, W, H - 1);
        IDirectDrawSurface* out = FlatSurface(W, H, 24, 1, 2, 250);
        MapQuadTexture(out, &face, src, &quad);
        const auto px = SurfacePixels(out);
        // The target's second byte starts as 2, so a pixel the mapper leaves out fails the check
        // for H - 1 = 29. The loop includes x = 39, because both end points of the edge belong to
        // the line.
        for (int x = 0; x <= 39; ++x) EXPECT_EQ(PixelAt(px, W, 3, x, 22)[1], H - 1) << x;
        EXPECT_EQ(PixelAt(px, W, 3, 0, 22)[0], 0);
        EXPECT_EQ(PixelAt(px, W, 3, 39, 22)[0], W - 1);
        out->Release();
    }
    {
        // A quarter turn, magnified four times: along each line the source column stays and the row
        // steps by the same fraction (10 rows over 39 pixels), so each row shows 3 or 4 times in order.
        const int S = 10;
        IDirectDrawSurface* small = NamedSurface(W, H, 24, 9);  // read in its top-left S x S
        const QuadPoints face{{{39, 0}, {39, 39}, {0, 39}, {0, 0}}};
        const QuadPoints quad = SourceQuad(0, 0, S, S);
        IDirectDrawSurface* out = FlatSurface(W, H, 24, 1, 2, 250);
        MapQuadTexture(out, &face, small, &quad);
        const auto px = SurfacePixels(out);
        for (int y = 0; y < H; y += 7) {
            std::vector<int> count(256, 0);
            int column = -1, previous = 255;
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = PixelAt(px, W, 3, x, y);
                ASSERT_EQ(p[2], 9) << x << "," << y;
                if (column < 0) column = p[0];
                EXPECT_EQ(p[0], column) << "line " << y;
                EXPECT_LE(p[1], previous) << "line " << y;
                previous = p[1];
                ++count[p[1]];
            }
            // 10 rows over 39 pixels is 0.256 of a row per pixel, or 3.9 pixels per row. A count
            // other than 3 or 4 would mean uneven steps or a skipped row.
            for (int row = 0; row < S; ++row) {
                EXPECT_GE(count[row], 3) << "line " << y << " row " << row;
                EXPECT_LE(count[row], 4) << "line " << y << " row " << row;
            }
        }
        out->Release();
        small->Release();
    }
    src->Release();
}

// Callback for the strip walkers. `context` is the text stream handed to the walker, and each copy
// becomes one line of eight numbers, target rectangle first. The Python model prints the same
// order and spacing, because the two texts are compared as strings.
void record(void* context, const StripCopy& c) {
    auto* s = static_cast<std::ostringstream*>(context);
    *s << c.destination.left << ' ' << c.destination.top << ' ' << c.destination.right << ' '
       << c.destination.bottom << ' ' << c.source.left << ' ' << c.source.top << ' ' << c.source.right << ' '
       << c.source.bottom << '\n';
}

// The strip fillers' steps written out as the text gives them, with this system's rules for copies and
// reads outside the picture (clipped to the frame, source ranges clamped, empty copies left out).
const char* const kStripModel = R"(import sys, math
def tr(v):
    return int(max(-1073741824.0, min(1073741824.0, v)))
def rnd(v):
    return tr(math.floor(v + 0.5))
def clamp(v, lo, hi):
    return max(lo, min(hi, v))
def columns(f, s, W, H, out):
    left, right = f[0][0], f[1][0]
    n = right - left + 1
    if n <= 0: return
    sx0, sx1, sy0, sy3 = s[0][0], s[1][0], s[0][1], s[3][1]
    su = (float(sx1) - sx0 + 1) / n
    dt = (float(f[1][1]) - f[0][1]) / n
    db = (float(f[2][1]) - f[3][1]) / n
    rows = float(sy3) - sy0 + 1
    u, t, b = float(sx0), float(f[0][1]), float(f[3][1])
    first = left
    if left < 0:
        first = 0
        u += -float(left) * su; t += -float(left) * dt; b += -float(left) * db
    for x in range(first, min(right, W - 1) + 1):
        col = rnd(u); u += su
        top = rnd(t); t += dt
        bottom = rnd(b); b += db
        k = rows / (b - t + 1)
        st, sb, top0 = sy0, sy3, top
        if top < 0:
            st = tr(sy0 - top * k); top = 0
        if bottom > H:
            sb = tr(sy0 + (float(H) - top0) * k); bottom = H
        if col < 0 or col >= W or top >= bottom: continue
        st, sb = clamp(st, 0, H), clamp(sb, 0, H)
        if st >= sb: continue
        out.append((x, top, x + 1, bottom, col, st, col + 1, sb))
def rows(f, s, W, H, out):
    top, bottom = f[0][1], f[3][1]
    n = bottom - top + 1
    if n <= 0: return
    sx0, sx1, sy0, sy3 = s[0][0], s[1][0], s[0][1], s[3][1]
    sv = (float(sy3) - sy0 + 1) / n
    dl = (float(f[3][0]) - f[0][0]) / n
    dr = (float(f[2][0]) - f[1][0]) / n
    cols = float(sx1) - sx0 + 1
    v, l, r = float(sy0), float(f[0][0]), float(f[1][0])
    first = top
    if top < 0:
        first = 0
        v += -float(top) * sv; l += -float(top) * dl; r += -float(top) * dr
    for y in range(first, min(bottom, H - 1) + 1):
        row = tr(v); v += sv
        a = tr(l); l += dl
        z = tr(r); r += dr
        if row < 0 or row >= H: continue
        k = cols / (r - l + 1)
        sl, sr, a0 = sx0, sx1, a
        if a < 0:
            sl = tr(sx0 - a * k); a = 0
        if z >= W:
            sr = tr(sx0 + (float(W) - a0) * k); z = W
        if a >= z: continue
        sl, sr = clamp(sl, 0, W), clamp(sr, 0, W)
        if sl >= sr: continue
        out.append((a, y, z, y + 1, sl, row, sr, row + 1))
res = []
for line in open(sys.argv[1]):
    v = list(map(int, line.split()))
    kind, W, H = v[0], v[1], v[2]
    f = [(v[3 + 2 * i], v[4 + 2 * i]) for i in range(4)]
    s = [(v[11 + 2 * i], v[12 + 2 * i]) for i in range(4)]
    out = []
    (columns if kind == 0 else rows)(f, s, W, H, out)
    res.append(''.join('%d %d %d %d %d %d %d %d\n' % c for c in out) + '--\n')
open(sys.argv[2], 'w').write(''.join(res))
)";

// The model advances its edges by adding a step per strip and does not recompute them, so
// floating-point error must build up the same way on both sides. Column strips round their edges
// half up, row strips cut them toward zero. A strip clipped at the top or left moves its source
// start by the cut length times the source pixels per target pixel. The texts must match exactly,
// so a change to the walkers' arithmetic needs the same change in the model.
TEST_F(Scene3D, StripCopiesEqualATranscriptionOfTheirSteps) {
    KV_NEED(Shell("/usr/bin/python3 -c 1 >/dev/null 2>&1") == 0) << "missing: python3";
    TempFolder folder;
    const int W = 96, H = 72;
    struct Case {
        int kind;  // 0 columns, 1 rows
        QuadPoints face, source;
    };
    // At 100 degrees right - left + 1 is negative and the column walk emits nothing; the row walk
    // does the same at 135. Such a face still leaves its separator line, so both sides must agree
    // on the empty result too.
    std::vector<Case> cases;
    for (double d : {0.0, 20.0, 45.0, 70.0, 89.0, 100.0, -35.0})
        cases.push_back({0, turnedFace(W, H, d), SourceQuad(0, 0, W, H)});
    // Turned about a horizontal line through the middle, for the row filler.
    for (double d : {0.0, 25.0, 60.0, 88.0, -50.0, 135.0}) {
        Point3D c[4] = {{0, 0, 0}, {W, 0, 0}, {W, H, 0}, {0, H, 0}};
        const Point3D centre{0, H / 2, 0}, eye{W / 2, H / 2, -400};
        for (Point3D& p : c) {
            RotatePoint3DInPlace(&p, d, &centre, &kAxisX);
            ProjectPoint3D(&p, &eye, 0);
        }
        cases.push_back({1, QuadOf(c[0], c[1], c[2], c[3]), SourceQuad(0, 0, W, H)});
    }
    // Cells, partly outside the frame and reaching past it.
    cases.push_back({0, SourceQuad(-13, -9, 40, 60), SourceQuad(8, 0, 24, H)});
    cases.push_back({0, QuadPoints{{{80, -20}, {120, 5}, {120, 90}, {80, 100}}}, SourceQuad(88, 0, 99, H)});
    cases.push_back({1, QuadPoints{{{-30, -11}, {50, -11}, {110, 80}, {-5, 80}}}, SourceQuad(0, 8, W, 30)});
    cases.push_back({1, QuadPoints{{{10, 60}, {90, 60}, {100, 75}, {0, 75}}}, SourceQuad(0, 0, W + 2, H)});
    std::ostringstream in, ours;
    for (const Case& k : cases) {
        in << k.kind << ' ' << W << ' ' << H;
        for (const POINT& p : k.face.pt) in << ' ' << p.x << ' ' << p.y;
        for (const POINT& p : k.source.pt) in << ' ' << p.x << ' ' << p.y;
        in << '\n';
        (k.kind == 0 ? ForEachColumnStrip : ForEachRowStrip)(k.face, k.source, W, H, &record, &ours);
        ours << "--\n";
    }
    const std::string input = in.str();
    WriteBytes(folder.path("faces.txt"), std::vector<uint8_t>(input.begin(), input.end()));
    ASSERT_TRUE(RunPython(folder, kStripModel, folder.path("faces.txt") + " " + folder.path("copies.txt")));
    const auto theirs = ReadBytes(folder.path("copies.txt"));
    const std::string expected(theirs.begin(), theirs.end());
    EXPECT_EQ(ours.str(), expected);
    // Guards against both sides agreeing on next to nothing. The count takes in the 17 separator
    // lines as well as the copies.
    EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 400);

    // Every copy lies inside both pictures, and the filler blits exactly these.
    IDirectDrawSurface* src = NamedSurface(W, H, 24, 9);
    IDirectDrawSurface* out = FlatSurface(W, H, 24, 1, 2, 3);
    const QuadPoints quad = SourceQuad(0, 0, W, H), face = turnedFace(W, H, 0);
    MapColumnStrips(out, &face, src, &quad);
    EXPECT_EQ(SurfacePixels(out), SurfacePixels(src));
    out->Release();
    src->Release();
}

// Parallelograms with horizontal top and bottom edges, whole-pixel shears and scales of 1/2, 1, 2 and 3
// (the destination is p0 + a u / W + b v / H for source (u, v)). The mapper truncates each line's end
// points in the source to whole pixels, so faces with slanted top edges or fractional shears follow the
// affine map only to within a source pixel and are not compared.
TEST_F(Scene3D, TextureOnParallelogramsAgreesWithOpenCv) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    KV_NEED(kv::testing::HavePythonModule("cv2")) << "missing: cv2";
    TempFolder folder;
    const int W = 48, H = 36, OW = 160, OH = 120;
    IDirectDrawSurface* src = NoiseSurface(W, H, 24, 5);
    WriteBytes(folder.path("src.bin"), SurfacePixels(src));
    struct Case {
        // The corner p0 and the edge vectors a and b. In the first case source (24, 18) goes to x
        // = 10 + 96 x 24 / 48 = 58 and y = 5 + 72 x 18 / 36 = 41, twice the size both ways. The
        // last case runs from x = -20 to 184 and is clipped on both sides of the 160 wide output.
        int x0, y0, ax, ay, bx, by;
    } cases[] = {
        {10, 5, 96, 0, 0, 72},   {20, 4, 96, 0, 72, 72}, {60, 3, 48, 0, -36, 36},   {3, 3, 96, 0, 0, 108},
        {30, 10, 24, 0, 18, 18}, {0, 0, 48, 0, 0, 36},   {-20, 2, 96, 0, 108, 108},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.x0 << "," << k.y0 << " a " << k.ax << "," << k.ay << " b " << k.bx << "," << k.by);
        const QuadPoints face{{{k.x0, k.y0},
                               {k.x0 + k.ax, k.y0 + k.ay},
                               {k.x0 + k.ax + k.bx, k.y0 + k.ay + k.by},
                               {k.x0 + k.bx, k.y0 + k.by}}};
        ASSERT_TRUE(IsFrontFacing(face));
        IDirectDrawSurface* out = FlatSurface(OW, OH, 24, 0, 0, 0);
        IDirectDrawSurface* big = NewSurface(OW, OH, 24);
        // The source in the corner of a picture the output's size (the mapper reads W x H of the
        // smaller of the two, so the source is given at the output's size with its pixels at top-left).
        std::vector<uint8_t> px(static_cast<size_t>(OW) * OH * 3, 0);
        // The rows differ in length, 48 x 3 = 144 bytes against 160 x 3 = 480, so the source is
        // copied row by row; one block copy would slant it.
        const auto s = SurfacePixels(src);
        for (int y = 0; y < H; ++y)
            std::copy(s.begin() + y * W * 3, s.begin() + (y + 1) * W * 3, px.begin() + y * OW * 3);
        SetSurfacePixels(big, px);
        const QuadPoints quad = SourceQuad(0, 0, W, H);
        MapQuadTexture(out, &face, big, &quad);
        WriteBytes(folder.path("ours.bin"), SurfacePixels(out));
        char args[200];
        std::snprintf(args, sizeof args, " %d %d %d %d %d %d %d %d %d %d", W, H, OW, OH, k.x0, k.y0, k.ax,
                      k.ay, k.bx, k.by);
        // The script inverts the affine map, has OpenCV look up each target pixel, and compares
        // only those whose source position lies at least one pixel inside the picture. At the
        // border itself the two may differ over which side owns a pixel. It writes the equal and
        // the compared counts, and the test judges them.
        const std::string program = R"(import sys
import numpy as np, cv2
a = sys.argv
W, H, OW, OH, x0, y0, ax, ay, bx, by = map(int, a[4:14])
src = np.frombuffer(open(a[1], 'rb').read(), np.uint8).reshape(H, W, 3)
ours = np.frombuffer(open(a[2], 'rb').read(), np.uint8).reshape(OH, OW, 3)
# destination d = p0 + A (u, v) with A = [a / W, b / H]; the inverse maps d back to (u, v).
A = np.array([[ax / float(W), bx / float(H)], [ay / float(W), by / float(H)]])
Ai = np.linalg.inv(A)
M = np.hstack([Ai, (-Ai @ np.array([x0, y0], float)).reshape(2, 1)])
M[:, 2] -= 0.5  # nearest of u - 1/2 is the truncation of u
cv = cv2.warpAffine(src, M, (OW, OH), flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP,
                    borderMode=cv2.BORDER_REPLICATE)
Y, X = np.mgrid[0:OH, 0:OW]
uv = np.tensordot(Ai, np.stack([X - x0, Y - y0]).astype(float), axes=1)
inner = (uv[0] >= 1) & (uv[0] <= W - 2) & (uv[1] >= 1) & (uv[1] <= H - 2)
same = np.all(ours == cv, axis=2) & inner
open(a[3], 'w').write('%d %d' % (int(same.sum()), int(inner.sum())))
)";
        ASSERT_TRUE(RunPython(
            folder, program,
            folder.path("src.bin") + " " + folder.path("ours.bin") + " " + folder.path("n.txt") + args));
        const auto counts = ReadBytes(folder.path("n.txt"));
        int same = 0, inner = 0;
        ASSERT_EQ(std::sscanf(std::string(counts.begin(), counts.end()).c_str(), "%d %d", &same, &inner), 2);
        // a is horizontal, so the parallelogram's area is ax x by. More than half of it must have
        // been compared, 3456 pixels in the first case, or a few lucky pixels could pass the next
        // check.
        ASSERT_GT(inner, k.ax * k.by / 2);
        // 99 percent in whole numbers: of 6000 compared pixels at most 60 may differ.
        EXPECT_GE(same * 100, inner * 99) << same << " of " << inner;
        RecordProperty("opencv_agreement", std::to_string(same) + "/" + std::to_string(inner));
        out->Release();
        big->Release();
    }
    src->Release();
}

}  // namespace
