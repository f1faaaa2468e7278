// Rectangle transforms, whole-degree rotation and rotation about a centre: the stored angles, exact
// right angles at every depth against a pixel model, bounds, masks, progress, cancel and hostile records.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "imaging/ops/turn_kernels.h"
#include "ops_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::ops::testing {
namespace {

using RotateTest = OpsTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Points are row vectors: x' = m00 * x + m10 * y + m20 and y' = m01 * x + m11 * y + m21, so the
// last pair is the shift. Matrix(0, 1, -1, 0, 0, 0) sends (4, 2) to (-2, 4).
TransformRecord Matrix(double m00, double m01, double m10, double m11, double m20, double m21) {
    return TransformRecord{{m00, m01, 0, m10, m11, 0, m20, m21, 1}, 0};
}

// Compares edges, not areas: two empty rectangles at different places count as different, which
// the empty-rectangle case below depends on.
bool Same(const PixRect& a, const PixRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(TransformRect, CasesOfBothHelpers) {
    // Bounds are floored at left and top and ceiled at right and bottom. The shift by 0.5 shows
    // both ways: forward 0.5..10.5 becomes 0..11, backward -0.5..9.5 becomes -1..10. With the
    // 1e300 scale the forward corner leaves int32 and the whole result is zero, while the inverse
    // only shrinks x to 4e-300, which ceils to 1.
    struct Case {
        TransformRecord m;
        PixRect in, forward, backward;
    } cases[] = {
        {Matrix(1, 0, 0, 1, 0, 0), {3, -4, 10, 7}, {3, -4, 10, 7}, {3, -4, 10, 7}},
        {Matrix(1, 0, 0, 1, 0.5, 0.5), {0, 0, 10, 10}, {0, 0, 11, 11}, {-1, -1, 10, 10}},
        {Matrix(0, 1, -1, 0, 0, 0), {0, 0, 4, 2}, {-2, 0, 0, 4}, {0, -4, 2, 0}},
        // Singular: the inverse falls back to the matrix itself.
        {Matrix(1, 2, 2, 4, 0, 0), {0, 0, 2, 2}, {0, 0, 6, 12}, {0, 0, 6, 12}},
        // An empty rectangle still gives its corners' bounds.
        {Matrix(2, 0, 0, 2, -2.5, 0), {1, 1, 1, 3}, {-1, 2, 0, 6}, {1, 0, 2, 2}},
        // Not finite or beyond int32.
        {Matrix(kNaN, 0, 0, 1, 0, 0), {0, 0, 4, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {Matrix(1e300, 0, 0, 1, 0, 0), {0, 0, 4, 4}, {0, 0, 0, 0}, {0, 0, 1, 4}},
    };
    for (const Case& c : cases) {
        // Filled with 9s so that a helper that returns without writing is caught, above all where
        // the expected result is all zeros.
        PixRect f{9, 9, 9, 9}, b{9, 9, 9, 9};
        pxtTransformRect(&f, &c.in, &c.m);
        pxtUntransformRect(&b, &c.in, &c.m);
        EXPECT_TRUE(Same(f, c.forward)) << f.left << " " << f.top << " " << f.right << " " << f.bottom;
        EXPECT_TRUE(Same(b, c.backward)) << b.left << " " << b.top << " " << b.right << " " << b.bottom;
    }
    pxtTransformRect(nullptr, nullptr, nullptr);  // nothing to write
}

TEST_F(RotateTest, TransformForwardsToTheEngine) {
    const PixHandle l = Noise(20, 10, 24);
    const TransformRecord m = Matrix(1, 0, 0, 1, 5, 3);
    const PixHandle made = Keep(pxtTransform(l, &m));
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(Same(Rect(made), PixRect{5, 3, 25, 13}));
    EXPECT_EQ(Pixels(made), Pixels(l));
    const PixRect clip{0, 0, 10, 10};
    // The clip applies after the transform, in destination coordinates: {5, 3, 25, 13} cut by {0,
    // 0, 10, 10} leaves {5, 3, 10, 10}. Clipping the source first would have given {5, 3, 15, 13}.
    const PixHandle cut = Keep(pxtTransformEx(l, &clip, &m));
    ASSERT_NE(cut, 0u);
    EXPECT_TRUE(Same(Rect(cut), PixRect{5, 3, 10, 10}));
    EXPECT_EQ(pxtTransform(0, &m), 0u);
    EXPECT_EQ(pxtTransform(l, nullptr), 0u);
    // The singular matrix that pxtUntransformRect answers with a fallback is refused here: the
    // layer call returns 0 instead of drawing with the matrix itself.
    const TransformRecord bad = Matrix(kNaN, 0, 0, 1, 0, 0), singular = Matrix(1, 2, 2, 4, 0, 0);
    EXPECT_EQ(pxtTransform(l, &bad), 0u);
    EXPECT_EQ(pxtTransform(l, &singular), 0u);
}

// The right-angle model: (x, y) of a w x h layer goes to (y, w - 1 - x), (w - 1 - x, h - 1 - y) or
// (h - 1 - y, x).
std::vector<uint8_t> TurnModel(const std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t B,
                               int32_t angle) {
    // The angle must be 90, 180 or 270; with another value every pixel would land on (0, 0). Both
    // buffers are tightly packed rows, and all B bytes of a pixel move together in their order.
    std::vector<uint8_t> out(px.size());
    // Width of an output row: a quarter turn swaps the sides, so the source height becomes the row
    // length.
    const int32_t ow = angle == 180 ? w : h;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t nx = 0, ny = 0;
            if (angle == 90) nx = y, ny = w - 1 - x;
            if (angle == 180) nx = w - 1 - x, ny = h - 1 - y;
            if (angle == 270) nx = h - 1 - y, ny = x;
            for (int32_t b = 0; b < B; ++b)
                out[(static_cast<size_t>(ny) * ow + nx) * B + b] =
                    px[(static_cast<size_t>(y) * w + x) * B + b];
        }
    return out;
}

TEST_F(RotateTest, RightAnglesMovePixelsAndMaskExactlyAtEveryDepth) {
    for (int32_t bits : {8, 16, 24, 48}) {
        for (int32_t angle : {90, 180, 270}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(angle));
            // Both sides are odd and differ, so swapped sides or an off-by-one in the mirrored
            // coordinate cannot cancel out.
            const PixHandle l = Noise(37, 21, bits, 16);
            // The attached mask is a clone because Noise records its own layer in layers_; the
            // handle given to the layer is thus a different one from the handle the fixture
            // tracks.
            const PixHandle m = pixCloneLayer(Noise(37, 21, 8), 1, nullptr);
            ASSERT_EQ(pixLayerAttachMask(l, m), 0);
            // The layer sits off the origin inside a 50 x 30 frame, so the rectangle has to be
            // turned with the frame and not just have its sides swapped.
            const PixRect at{5, 3, 42, 24};
            pixSetLayerProperty(l, PIX_LAYER_RECT, &at, sizeof(at), 0);
            RotateRecord rec{angle, 50, 30, 0, 0, 0, 0, 0};
            const PixHandle r = Keep(pxtRotateLayer(l, &rec, nullptr, nullptr));
            ASSERT_NE(r, 0u);
            EXPECT_EQ(GetInt(r, PIX_LAYER_BITS), bits);
            // The edges go through the same mapping as the pixels, but as W - x instead of W - 1 -
            // x since they lie between pixels. At 90 the rectangle {5, 3, 42, 24} becomes {3, 8,
            // 24, 45}, still 37 by 21 with the sides swapped.
            const PixRect want = angle == 90    ? PixRect{3, 50 - 42, 24, 50 - 5}
                                 : angle == 180 ? PixRect{50 - 42, 30 - 24, 50 - 5, 30 - 3}
                                                : PixRect{30 - 24, 5, 30 - 3, 42};
            EXPECT_TRUE(Same(Rect(r), want));
            // The call writes the size of the turned frame back into the record; only the quarter
            // turns swap it.
            EXPECT_EQ(rec.rotatedWidth, angle == 180 ? 50 : 30);
            EXPECT_EQ(rec.rotatedHeight, angle == 180 ? 30 : 50);
            EXPECT_EQ(Pixels(r), TurnModel(Pixels(l), 37, 21, bits / 8, angle));
            const PixHandle rm = pixLayerGetMask(r, nullptr);
            ASSERT_NE(rm, 0u);
            EXPECT_TRUE(Same(Rect(rm), want));
            EXPECT_EQ(Pixels(rm), TurnModel(Pixels(m), 37, 21, 1, angle));
        }
    }
}

// The stored angle lies in 0..359 and keeps its direction, unlike the records of the rotation
// about a centre, which store 360 minus the angle. INT_MIN leaves -128 after division by 360, and
// adding 360 gives 232; INT_MAX leaves 127. Negating INT_MIN on the way would overflow.
TEST_F(RotateTest, AnglesAreStoredNormalised) {
    const struct {
        int32_t in, stored;
    } cases[] = {{360, 0}, {720, 0}, {-90, 270}, {450, 90}, {271, 271}, {INT_MIN, 232}, {INT_MAX, 127}};
    const PixHandle l = Noise(4, 2, 24);
    for (const auto& c : cases) {
        RotateRecord rec{c.in, 4, 2, 0, 0, 0, 0, 0};
        const PixHandle r = Keep(pxtRotateLayer(l, &rec, nullptr, nullptr));
        EXPECT_EQ(rec.angle, c.stored) << c.in;
        EXPECT_NE(r, 0u) << c.in;
    }
}

TEST_F(RotateTest, QuarterTurnOfFourByTwo) {
    // Each value names its own source position, tens for y and units for x: the rows are 0 1 2 3
    // and 10 11 12 13. A wrong result can be read straight from the numbers.
    const PixHandle l = MakeLayer(4, 2, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t(10 * y + x); });
    RotateRecord rec{90, 4, 2, 0, 0, 0, 0, 0};
    const PixHandle r = Keep(pxtRotateLayer(l, &rec, nullptr, nullptr));
    ASSERT_NE(r, 0u);
    EXPECT_TRUE(Same(Rect(r), PixRect{0, 0, 2, 4}));
    EXPECT_EQ(rec.rotatedWidth, 2);
    EXPECT_EQ(rec.rotatedHeight, 4);
    // The first row is the source's last column read top to bottom.
    EXPECT_EQ(Pixels(r), (std::vector<uint8_t>{3, 13, 2, 12, 1, 11, 0, 10}));
    EXPECT_EQ(pixLayerGetMask(r, nullptr), 0u) << "no mask without one";
    // 180 of a layer filling the picture keeps its rectangle and reverses the pixel order.
    RotateRecord half{180, 4, 2, 0, 0, 0, 0, 0};
    const PixHandle h = Keep(pxtRotateLayer(l, &half, nullptr, nullptr));
    EXPECT_TRUE(Same(Rect(h), PixRect{0, 0, 4, 2}));
    EXPECT_EQ(Pixels(h), (std::vector<uint8_t>{13, 12, 11, 10, 3, 2, 1, 0}));
    // 0 is a full copy with the mask.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(4, 2, 8), 1, nullptr)), 0);
    RotateRecord none{0, 4, 2, 0, 0, 0, 0, 0};
    const PixHandle c = Keep(pxtRotateLayer(l, &none, nullptr, nullptr));
    EXPECT_EQ(Pixels(c), Pixels(l));
    EXPECT_EQ(Pixels(pixLayerGetMask(c, nullptr)), Pixels(pixLayerGetMask(l, nullptr)));
}

// The range 0..1000 is split by the work done before each band, giving 0, 400 and 800. No report
// follows the last band, so a caller that wants to show 1000 has to do it itself.
TEST_F(RotateTest, RightAngleBandsReportBeforeEachBandAndCancel) {
    const PixHandle l = Noise(10, 20, 24);
    CallbackLog log;
    ProgressRecord p = log.Record(0, 1000);
    RotateRecord rec{90, 10, 20, 0, 0, 0, 0, 0};
    ASSERT_NE(Keep(pxtRotateLayer(l, &rec, &p, nullptr)), 0u);
    EXPECT_EQ(log.positions, (std::vector<int32_t>{0, 400, 800}));
    CallbackLog stop;
    // cancelAfter lets that many queries pass and cancels at the next one. Here the first band
    // goes through and the second is reported but refused, so 800 is missing from the list.
    stop.cancelAfter = 1;
    ProgressRecord q = stop.Record(0, 1000);
    const auto before = Pixels(l);
    // A cancelled whole-degree turn gives no layer at all, while pxtRotateLayerEx still returns
    // one and reports through its out-code. The record can be reused here because 90 is stored as
    // 90.
    EXPECT_EQ(pxtRotateLayer(l, &rec, &q, nullptr), 0u);
    EXPECT_EQ(stop.positions, (std::vector<int32_t>{0, 400}));
    EXPECT_EQ(Pixels(l), before);
}

TEST_F(RotateTest, FreeAngleBoundsAreRelativeToTheTurnedFrame) {
    // A thin strip along the top of a square frame: its turned bounds are much smaller than the
    // frame's, so a result placed relative to the strip itself or to the unturned frame would
    // show.
    const int32_t W = 2000, H = 2000, w = 2000, h = 20;
    const PixHandle l = Noise(w, h, 24);
    RotateRecord rec{45, W, H, 0, 0, 0, 0, 0};
    const PixHandle r = Keep(pxtRotateLayer(l, &rec, nullptr, nullptr));
    ASSERT_NE(r, 0u);
    const double c = std::cos(45 * 0.017453292519943295), s = std::sin(45 * 0.017453292519943295);
    // Corners about the frame's centre (1000, 1000).
    auto mx = [&](double x, double y) { return 1000 + (x - 1000) * c + (y - 1000) * s; };
    auto my = [&](double x, double y) { return 1000 - (x - 1000) * s + (y - 1000) * c; };
    // Bounds of a rw x rh rectangle at the origin, turned about the frame's centre and rounded
    // outwards. For the whole frame the corners reach -414.2 and 2414.2, so the box is -415..2415,
    // 2830 on a side.
    auto box = [&](double rw, double rh) {
        return PixRect{int32_t(std::floor(std::min({mx(0, 0), mx(rw, 0), mx(0, rh), mx(rw, rh)}))),
                       int32_t(std::floor(std::min({my(0, 0), my(rw, 0), my(0, rh), my(rw, rh)}))),
                       int32_t(std::ceil(std::max({mx(0, 0), mx(rw, 0), mx(0, rh), mx(rw, rh)}))),
                       int32_t(std::ceil(std::max({my(0, 0), my(rw, 0), my(0, rh), my(rw, rh)})))};
    };
    const PixRect frame = box(W, H), turned = box(w, h);
    EXPECT_EQ(rec.rotatedWidth, frame.right - frame.left);
    EXPECT_EQ(rec.rotatedHeight, frame.bottom - frame.top);
    // Both boxes are rounded before the subtraction; rounding the difference instead could be one
    // pixel off. The strip's box is -415..1015 on both axes, so the layer must lie at {0, 0, 1430,
    // 1430}.
    const PixRect got = Rect(r);
    EXPECT_EQ(got.left, turned.left - frame.left);
    EXPECT_EQ(got.top, turned.top - frame.top);
    EXPECT_EQ(got.right, turned.right - frame.left);
    EXPECT_EQ(got.bottom, turned.bottom - frame.top);
    EXPECT_EQ(pixLayerGetMask(r, nullptr), 0u) << "no shape mask for an unmasked layer";
    // The band runs from the lower left to the upper right: the upper left cell is not reached.
    BlockRecord* corner = pixLockBlock(r, 0, 0, nullptr);
    EXPECT_EQ(corner, nullptr);
    if (corner) pixUnlockBlock(corner, 0);
    // The middle (715, 715) is frame position (300, 300), which is where the strip's own centre
    // (1000, 10) lands, so this cell must hold pixels.
    BlockRecord* middle = pixLockBlock(r, (got.right - got.left) / 2, (got.bottom - got.top) / 2, nullptr);
    EXPECT_NE(middle, nullptr);
    if (middle) pixUnlockBlock(middle, 0);
    // With a mask the result has one, turned.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(w, h, 8), 1, nullptr)), 0);
    RotateRecord again{45, W, H, 0, 0, 0, 0, 0};
    const PixHandle m = Keep(pxtRotateLayer(l, &again, nullptr, nullptr));
    ASSERT_NE(m, 0u);
    ASSERT_NE(pixLayerGetMask(m, nullptr), 0u);
    EXPECT_TRUE(Same(Rect(pixLayerGetMask(m, nullptr)), Rect(m)));
}

TEST_F(RotateTest, HostileWholeDegreeRecords) {
    const PixHandle l = Noise(5, 5, 8);
    EXPECT_EQ(pxtRotateLayer(0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(pxtRotateLayer(l, nullptr, nullptr, nullptr), 0u);
    RotateRecord far{30, 10, 10, 0, 0, INT_MAX, INT_MIN, 1};
    EXPECT_EQ(pxtRotateLayer(l, &far, nullptr, nullptr), 0u);
    RotateRecord huge{90, INT_MIN, INT_MAX, 0, 0, 0, 0, 0};
    EXPECT_EQ(pxtRotateLayer(l, &huge, nullptr, nullptr), 0u) << "a frame outside int32";
    // 180 does not swap the sides, but the new left edge is still the frame width minus the old
    // right edge, and INT_MIN - 5 does not fit in int32.
    RotateRecord big{180, INT_MIN, INT_MIN, 0, 0, 0, 0, 0};
    EXPECT_EQ(pxtRotateLayer(l, &big, nullptr, nullptr), 0u);
}

// ---- Rotation about a centre ----

TEST(RotateRect, BoundsStoredAnglesAndRefusals) {
    // The centre is in edge coordinates. A 4 x 2 rectangle about (2, 1) has half sides 2 and 1;
    // after 90 they swap, giving x 2 - 1..2 + 1 and y 1 - 2..1 + 2.
    RotateExRecord rec{90, 2, 1};
    const PixRect in{0, 0, 4, 2};
    PixRect out{};
    EXPECT_EQ(pxtRotateRect(&out, &in, &rec), &out);
    EXPECT_TRUE(Same(out, PixRect{1, -1, 3, 3}));
    EXPECT_EQ(rec.angle, 270);
    // Two calls with the same record turn +30 and then -30.
    RotateExRecord thirty{30, 0, 0};
    const PixRect sq{0, 0, 100, 10};
    PixRect a{}, b{};
    pxtRotateRect(&a, &sq, &thirty);
    EXPECT_DOUBLE_EQ(thirty.angle, 330);
    pxtRotateRect(&b, &sq, &thirty);
    EXPECT_DOUBLE_EQ(thirty.angle, 30);
    EXPECT_LT(a.top, -40) << "+30 turns the right end up";
    EXPECT_GT(b.bottom, 40) << "-30 turns it down";
    EXPECT_EQ(a.right - a.left, b.right - b.left);
    // The stored value is 360 minus the angle brought into 0..360, so it lies above 0 here: 0 and
    // 720 both give 360, and 450 becomes 90 and then 270. A stored value of -1 marks rows where
    // only the range is checked.
    const struct {
        double angle, stored;
    } angles[] = {{360, 360},  {720, 360},           {0, 360}, {-90, 90}, {450, 270},
                  {1e300, -1}, {double(INT_MIN), -1}};
    for (const auto& c : angles) {
        RotateExRecord r{c.angle, 0, 0};
        // A null output is accepted and the record is still updated, but the return value is then
        // null as well. Null alone therefore does not tell a refusal from a call without an
        // output.
        ASSERT_EQ(pxtRotateRect(nullptr, &in, &r), nullptr);
        EXPECT_TRUE(r.angle >= 0 && r.angle <= 360);
        if (c.stored >= 0) {
            EXPECT_DOUBLE_EQ(r.angle, c.stored) << c.angle;
        }
    }
    for (const RotateExRecord bad :
         {RotateExRecord{kNaN, 0, 0}, RotateExRecord{kInf, 0, 0}, RotateExRecord{-kInf, 0, 0},
          RotateExRecord{10, 1e12, 0}, RotateExRecord{10, 0, kNaN}}) {
        RotateExRecord r = bad;
        // A refused record must leave the caller's rectangle alone; the 7s would show a partial
        // write.
        PixRect keep{7, 7, 7, 7};
        EXPECT_EQ(pxtRotateRect(&keep, &in, &r), nullptr);
        EXPECT_TRUE(Same(keep, PixRect{7, 7, 7, 7}));
    }
}

TEST_F(RotateTest, CreateRotateLayerIsEmptyWithAMask) {
    const PixHandle l = Noise(4, 2, 24);
    RotateExRecord rec{90, 2, 1};
    const PixHandle r = Keep(pxtCreateRotateLayer(l, &rec));
    ASSERT_NE(r, 0u);
    EXPECT_TRUE(Same(Rect(r), PixRect{1, -1, 3, 3}));
    EXPECT_EQ(GetInt(r, PIX_LAYER_BITS), 24);
    const PixHandle m = pixLayerGetMask(r, nullptr);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(GetInt(m, PIX_LAYER_BITS), 8);
    // The new layer and its mask have their rectangles and depths, but no pixel blocks are
    // allocated until something is written.
    EXPECT_EQ(HeldBlocks(r), 0);
    RotateExRecord bad{kNaN, 0, 0};
    EXPECT_EQ(pxtCreateRotateLayer(l, &bad), 0u);
}

// The Part's stepping, written out on its own: the turned layer's pixel and mask bytes.
struct ExModel {
    std::vector<uint8_t> px, mask;
};
// Walks the destination and steps backwards through the source in 10-bit fixed point. Every
// truncation here is part of the expected result, so the order of the arithmetic matters:
// computing each position afresh, or rounding a step, changes bytes.
ExModel RotateExModel(const std::vector<uint8_t>& src, const std::vector<uint8_t>* srcMask, int32_t w,
                      int32_t h, int32_t B, const PixRect& dst, double angle, double cx0, double cy0) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360;
    const double stored = 360 - a;
    // The constant leaves pi / 180 in the 15th decimal, and that decides results. For angle 30 the
    // stored angle is 330 and the sine comes out just short of -0.5, so s * 1024 truncates to
    // -511, not -512.
    const double rad = stored * 0.017453292519944444;
    // Exact at the right angles, the library's values elsewhere (360 included).
    double c = std::cos(rad), s = std::sin(rad);
    // The library's values would be off by a hair, enough to move a whole pixel. At stored 270
    // with cx 10.5 and cy 8.5, k1 is exactly 19; a cosine of 3e-13 would make it 18.999... and
    // truncate it to 18.
    if (stored == 90) c = 0, s = 1;
    if (stored == 180) c = -1, s = 0;
    if (stored == 270) c = 0, s = -1;
    // From edge coordinates to pixel indices: the pixel with index i has its centre at i + 0.5.
    const double cx = cx0 - 0.5, cy = cy0 - 0.5;
    const int32_t S = int32_t(s * 1024), C = int32_t(c * 1024);
    const int32_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    ExModel m{std::vector<uint8_t>(size_t(dw) * dh * B, 0), std::vector<uint8_t>(size_t(dw) * dh, 0)};
    // The constant parts of the inverse turn, cut to whole pixels before the first position is
    // added. This shifts the picture by less than one pixel on each axis.
    const double k1 = std::trunc(cx - (c * cx + s * cy)), k2 = std::trunc(cy - (c * cy - s * cx));
    int64_t rx = int64_t((k1 + c * dst.left + s * dst.top) * 1024),
            ry = int64_t((k2 + c * dst.top - s * dst.left) * 1024);
    auto P = [&](int32_t x, int32_t y, int32_t b) { return int32_t(src[(size_t(y) * w + x) * B + b]); };
    auto M = [&](int32_t x, int32_t y) { return srcMask ? int32_t((*srcMask)[size_t(y) * w + x]) : 255; };
    // One row down adds (S, C) to the source position and one column right adds (C, -S). The
    // positions are accumulated, so the error of the truncated steps grows along a row exactly as
    // expected of the kernel.
    for (int32_t row = 0; row < dh; ++row, rx += S, ry += C) {
        int64_t x = rx, y = ry;
        for (int32_t col = 0; col < dw; ++col, x += C, y -= S) {
            // Admits positions up to one pixel outside the source on the left and top, where the
            // sample still mixes with the edge pixel. Everything further out keeps the zero it was
            // created with, in pixels and mask.
            if (x < -1024 || x >= int64_t{w} * 1024 || y < -1024 || y >= int64_t{h} * 1024) continue;
            // The shift rounds down and the low bits stay positive, so both halves agree left of
            // the origin: x = -256 gives x0 = -1 and fx = 768.
            const int32_t x0 = int32_t(x >> 10), y0 = int32_t(y >> 10), fx = int32_t(x & 1023),
                          fy = int32_t(y & 1023);
            // Clamping keeps the reads inside the source and repeats the edge pixel in place of a
            // missing neighbour, so colours do not darken towards the border.
            const int32_t xa = std::max(x0, 0), xb = std::min(x0 + 1, w - 1), ya = std::max(y0, 0),
                          yb = std::min(y0 + 1, h - 1);
            int32_t m00 = M(xa, ya), m01 = M(xb, ya), m10 = M(xa, yb), m11 = M(xb, yb);
            const bool L = x0 == -1, R = x0 == w - 1, T = y0 == -1, D = y0 == h - 1;
            // In the mask a missing neighbour counts as 0, so the border fades there while the
            // colour stays whole. With x0 = -1, fx = 768, fy = 0 and a full mask, 255 * 0.75 =
            // 191.25 gives 191.
            if (L) m00 = m10 = 0;
            if (R) m01 = m11 = 0;
            if (T) m00 = m01 = 0;
            if (D) m10 = m11 = 0;
            // The four weights add up to 1024 * 1024 = 2^20, and 524288 is half of that, so the
            // shift rounds to nearest. The largest sum, 255 * 2^20 plus the half, fits in int32.
            auto blend = [&](int32_t p00, int32_t p01, int32_t p10, int32_t p11) {
                return ((p00 * 1024 + (p01 - p00) * fx) * (1024 - fy) + (p10 * 1024 + (p11 - p10) * fx) * fy +
                        524288) >>
                       20;
            };
            // Each byte is blended on its own, at 16 and 48 bits too.
            for (int32_t b = 0; b < B; ++b) {
                int32_t p00 = P(xa, ya, b), p01 = P(xb, ya, b), p10 = P(xa, yb, b), p11 = P(xb, yb, b);
                if (L) p00 = p01, p10 = p11;
                if (R) p01 = p00, p11 = p10;
                if (T) p00 = p10, p01 = p11;
                if (D) p10 = p00, p11 = p01;
                m.px[(size_t(row) * dw + col) * B + b] = uint8_t(blend(p00, p01, p10, p11));
            }
            // Without a source mask, interior pixels are plain 255 and only samples that touch the
            // border take the blended value.
            m.mask[size_t(row) * dw + col] =
                (srcMask || L || R || T || D) ? uint8_t(blend(m00, m01, m10, m11)) : 255;
        }
    }
    return m;
}

// The SSE2 interior of a 24-bit turn against its scalar twin: odd widths, several directions and
// starting fractions, distinct strides, byte for byte.
TEST(TurnInterior, SimdEqualsTheScalarTwin) {
    constexpr int32_t W = 700, H = 400;
    // Starts and steps are in 1/1024 pixel. Each walk must stay inside the block for the longest
    // run, since the kernels take no width or height: the first goes from x 5 to about 559 and
    // from y 390 down to about 71 in 641 pixels.
    struct Walk {
        int64_t x, y, dx, dy;
    } walks[] = {{5 * 1024 + 13, 390 * 1024 + 77, 886, -511},
                 {690 * 1024 + 1023, 2 * 1024, -700, 500},
                 {512, 200 * 1024 + 512, 1024, 0},
                 {300 * 1024 + 999, 395 * 1024 + 1, 3, -600}};
    std::mt19937 rng(94);
    for (const int64_t extra : {0, 1, 4}) {
        const int64_t stride = W * 3 + extra;
        // The spare rows leave room for the lower neighbours that a bilinear sample reads.
        std::vector<uint8_t> block(static_cast<size_t>(stride) * (H + 2));
        for (auto& v : block) v = static_cast<uint8_t>(rng());
        for (const Walk& w : walks)
            for (const int64_t n : {1, 7, 8, 9, 17, 641}) {
                SCOPED_TRACE(std::to_string(extra) + " extra, " + std::to_string(w.dx) + " x step, " +
                             std::to_string(n) + " pixels");
                // One byte more than the run needs, filled with 0xab, catches a wide store that
                // spills over the end.
                std::vector<uint8_t> simd(static_cast<size_t>(n) * 3 + 1, 0xab), twin = simd;
                imaging::ops::SimdTurnInterior()(block.data(), stride, w.x, w.y, w.dx, w.dy, n, simd.data());
                imaging::ops::ScalarTurnInterior()(block.data(), stride, w.x, w.y, w.dx, w.dy, n,
                                                   twin.data());
                EXPECT_EQ(simd, twin);
                EXPECT_EQ(simd.back(), 0xab) << "nothing past the run";
            }
    }
}

TEST_F(RotateTest, RotateLayerExFollowsTheFixedPointStepping) {
    // 23 x 17 in one band; 150 x 90 crosses the destination's bands and column squares.
    struct Size {
        int32_t w, h;
        double cx, cy;
    };
    for (const Size z : {Size{23, 17, 11, 9}, Size{150, 90, 70.5, 41}}) {
        for (int32_t bits : {8, 16, 24, 48}) {
            for (double angle : {0.0, 30.0, -75.5, 90.0, 200.0}) {
                for (bool masked : {false, true}) {
                    SCOPED_TRACE(std::to_string(z.w) + " wide, " + std::to_string(bits) + " bits, " +
                                 std::to_string(angle) + (masked ? " mask" : ""));
                    const PixHandle l = Noise(z.w, z.h, bits, 16);
                    if (masked) {
                        ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(z.w, z.h, 8), 1, nullptr)), 0);
                    }
                    RotateExRecord rec{angle, z.cx, z.cy};
                    PixRect dst{};
                    // pxtRotateRect replaces the angle with its complement, so the bounds are
                    // taken with a copy; using rec itself would make the next call turn the other
                    // way.
                    RotateExRecord probe = rec;
                    const PixRect bounds = Rect(l);
                    ASSERT_NE(pxtRotateRect(&dst, &bounds, &probe), nullptr);
                    // The out-code is written only on failure, so 77 has to survive a successful
                    // call.
                    int32_t out = 77;
                    const PixHandle r = Keep(pxtRotateLayerEx(&dst, l, &rec, nullptr, &out));
                    ASSERT_NE(r, 0u);
                    EXPECT_EQ(out, 77);
                    EXPECT_TRUE(Same(Rect(r), dst));
                    const auto srcMask =
                        masked ? Pixels(pixLayerGetMask(l, nullptr)) : std::vector<uint8_t>{};
                    const ExModel want = RotateExModel(Pixels(l), masked ? &srcMask : nullptr, z.w, z.h,
                                                       bits / 8, dst, angle, z.cx, z.cy);
                    EXPECT_EQ(Pixels(r), want.px);
                    // Unlike pxtRotateLayer, this call gives a mask to an unmasked layer as well.
                    ASSERT_NE(pixLayerGetMask(r, nullptr), 0u);
                    EXPECT_EQ(Pixels(pixLayerGetMask(r, nullptr)), want.mask);
                }
            }
        }
    }
}

// Pillow's bilinear turn about the same centre, away from the edges: the 10-bit steps (and the constant
// terms truncated to whole pixels) stay within 2 levels on a smooth picture.
TEST_F(RotateTest, RotateLayerExIsPillowsBilinearTurnAwayFromTheEdges) {
    KV_NEED(kv::testing::HavePythonModule("PIL")) << "Pillow is the model";
    kv::testing::TempFolder dir("rotate-ex");
    for (const int32_t w : {64, 128}) {
        const int32_t h = w * 3 / 4;
        // A gentle ramp that does not wrap: the largest value is about 224, at 128 x 96. Moving a
        // sample by a whole pixel on both axes changes it by 0.6 + 0.4 = 1 level, which is why a
        // limit of 2 can absorb the truncated terms.
        const PixHandle l = MakeLayer(w, h, 24, [](int32_t x, int32_t y, int32_t b) {
            return static_cast<uint8_t>(30 + b * 40 + x * 0.6 + y * 0.4);
        });
        for (const double angle : {30.0, 137.0, 300.0}) {
            SCOPED_TRACE(std::to_string(w) + " wide, " + std::to_string(angle));
            // The destination is the source rectangle, not the turned bounds, since Pillow's
            // rotate keeps the picture size unless told to expand.
            const PixRect dst{0, 0, w, h};
            RotateExRecord rec{angle, w / 2.0, h / 2.0};
            const PixHandle r = Keep(pxtRotateLayerEx(&dst, l, &rec, nullptr, nullptr));
            ASSERT_NE(r, 0u);
            const auto src = Pixels(l), ours = Pixels(r), mask = Pixels(pixLayerGetMask(r, nullptr));
            FILE* f = std::fopen((dir / "in.raw").c_str(), "wb");
            std::fwrite(src.data(), 1, src.size(), f);
            std::fclose(f);
            int status = 1;
            // The script writes the turned RGB bytes and then one coverage byte per pixel, made by
            // turning an all-255 picture the same way. That is the source size plus w * h bytes,
            // the size read back below.
            kv::testing::RunShell(
                "/usr/bin/python3 -c \"from PIL import Image\n"
                "a = Image.frombytes('RGB', (" +
                    std::to_string(w) + ", " + std::to_string(h) + "), open('" + (dir / "in.raw") +
                    "', 'rb').read())\n"
                    "r = a.rotate(" +
                    std::to_string(angle) + ", resample=Image.BILINEAR, center=(" + std::to_string(w / 2.0) +
                    ", " + std::to_string(h / 2.0) + "))\nc = Image.new('L', a.size, 255).rotate(" +
                    std::to_string(angle) + ", center=(" + std::to_string(w / 2.0) + ", " +
                    std::to_string(h / 2.0) + "))\nopen('" + (dir / "out.raw") +
                    "', 'wb').write(r.tobytes() + c.tobytes())\"",
                &status);
            ASSERT_EQ(status, 0);
            std::vector<uint8_t> theirs(src.size() + static_cast<size_t>(w) * h);
            FILE* g = std::fopen((dir / "out.raw").c_str(), "rb");
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), g), theirs.size());
            std::fclose(g);
            const uint8_t* cover = theirs.data() + src.size();
            int32_t worst = 0, compared = 0;
            // The margin of 3 keeps the 7 x 7 neighbourhood test inside both buffers.
            for (int32_t y = 3; y < h - 3; ++y)
                for (int32_t x = 3; x < w - 3; ++x) {
                    // Three pixels inside both coverages.
                    bool inside = true;
                    for (int32_t dy = -3; dy <= 3 && inside; ++dy)
                        for (int32_t dx = -3; dx <= 3 && inside; ++dx) {
                            const size_t i = static_cast<size_t>(y + dy) * w + (x + dx);
                            inside = cover[i] == 255 && mask[i] == 255;
                        }
                    if (!inside) continue;
                    ++compared;
                    for (int32_t b = 0; b < 3; ++b) {
                        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + b;
                        worst = std::max(worst, std::abs(int32_t{ours[i]} - theirs[i]));
                    }
                }
            // Without a minimum the comparison would pass when no pixel qualified.
            EXPECT_GT(compared, w * h / 3);
            EXPECT_LE(worst, 2);
        }
    }
}

TEST_F(RotateTest, RotateLayerExMaskFadesAndPaletteLayersHaveNone) {
    const PixHandle l = MakeLayer(8, 6, 24, [](int32_t, int32_t, int32_t) { return uint8_t(200); });
    RotateExRecord rec{0, 4, 3};
    // One pixel wider than the layer on each side, so rows are 10 long. Index 3 * 10 + 5 is layer
    // pixel (4, 2), and index 0 is (-1, -1), where the whole weight falls on a missing neighbour.
    const PixRect dst{-1, -1, 9, 7};
    const PixHandle r = Keep(pxtRotateLayerEx(&dst, l, &rec, nullptr, nullptr));
    ASSERT_NE(r, 0u);
    EXPECT_DOUBLE_EQ(rec.angle, 360);
    const auto m = Pixels(pixLayerGetMask(r, nullptr));
    // Inside 255, the edge pixel faded, outside 0.
    EXPECT_EQ(m[size_t(3) * 10 + 5], 255);
    EXPECT_EQ(m[0], 0);
    const auto px = Pixels(r);
    EXPECT_EQ(px[(size_t(3) * 10 + 5) * 3], 200);
    const PixHandle g = Noise(8, 6, 8);
    // The layer owns its palette block.
    const int32_t palette = static_cast<int32_t>(platform::pixpltfm::pixHeapAlloc(0, 1032, 0));
    ASSERT_NE(palette, 0);
    // The palette is what makes the difference: an 8-bit layer without one does get a mask in the
    // stepping test above.
    pixSetLayerProperty(g, PIX_LAYER_PALETTE, &palette, 4, 0);
    RotateExRecord turn{10, 4, 3};
    const PixHandle p = Keep(pxtRotateLayerEx(&dst, g, &turn, nullptr, nullptr));
    ASSERT_NE(p, 0u);
    EXPECT_EQ(pixLayerGetMask(p, nullptr), 0u);
    // A destination the turned layer does not reach: an empty layer, no out-code.
    const PixRect away{1000, 1000, 1010, 1010};
    int32_t out = 5;
    RotateExRecord far{10, 4, 3};
    // Missing the destination is not an error: the layer has exactly the asked rectangle and the
    // out-code keeps its 5.
    const PixHandle e = Keep(pxtRotateLayerEx(&away, l, &far, nullptr, &out));
    ASSERT_NE(e, 0u);
    EXPECT_EQ(out, 5);
    EXPECT_TRUE(Same(Rect(e), away));
}

TEST_F(RotateTest, RotateLayerExKeepsItsLayerAfterCancelAndNoMemory) {
    const PixHandle l = Noise(30, 20, 24);
    const PixRect dst{0, 0, 30, 20};
    CallbackLog log;
    log.cancelAfter = 3;
    ProgressRecord p = log.Record();
    RotateExRecord rec{15, 15, 10};
    int32_t out = 0;
    // A cancel is reported only by the out-code; the handle is valid and the caller still has to
    // release it.
    EXPECT_NE(Keep(pxtRotateLayerEx(&dst, l, &rec, &p, &out)), 0u);
    EXPECT_EQ(out, -30);
    EXPECT_EQ(log.cancelCalls, 4);
    // A cancel after the first band has gone out: the layer comes back as if nothing was written.
    const PixHandle tall = Noise(40, 150, 24);
    const PixRect tallDst{0, 0, 40, 150};
    CallbackLog late;
    // Late enough that one band of the 150 rows is already written, so blocks exist that must be
    // dropped again from both the layer and its mask.
    late.cancelAfter = 100;
    ProgressRecord lp = late.Record();
    RotateExRecord lr{10, 20, 75};
    out = 0;
    const PixHandle stopped = Keep(pxtRotateLayerEx(&tallDst, tall, &lr, &lp, &out));
    ASSERT_NE(stopped, 0u);
    EXPECT_EQ(out, -30);
    EXPECT_EQ(late.cancelCalls, 101);
    EXPECT_TRUE(Same(Rect(stopped), tallDst));
    EXPECT_EQ(HeldBlocks(stopped), 0);
    ASSERT_NE(pixLayerGetMask(stopped, nullptr), 0u);
    EXPECT_EQ(HeldBlocks(pixLayerGetMask(stopped, nullptr)), 0);
    // The first work block refused.
    RotateExRecord again{15, 15, 10};
    out = 0;
    const PixHandle made = pxtRotateLayerEx(&dst, l, &again, nullptr, &out);
    ASSERT_NE(made, 0u);
    Keep(made);
    bool sawNoMemory = false;
    // Which allocation is the work block is not fixed, so each one is refused in turn until -14
    // appears. Earlier refusals may end the call in another way and are not judged.
    for (uint32_t n = 1; n < 12 && !sawNoMemory; ++n) {
        // Built anew for each attempt, because the call stores the complement of the angle.
        RotateExRecord r{15, 15, 10};
        out = 0;
        platform::pixpltfm::pixHeapFailNth(n);
        const PixHandle got = pxtRotateLayerEx(&dst, l, &r, nullptr, &out);
        // Disarmed straight after the call, so that Keep and the checks do not hit the refused
        // allocation.
        platform::pixpltfm::pixHeapFailNth(0);
        if (got) Keep(got);
        if (out == -14) {
            sawNoMemory = true;
            EXPECT_NE(got, 0u);
        }
    }
    EXPECT_TRUE(sawNoMemory);
}

TEST_F(RotateTest, RotateLayerExHostileRecords) {
    const PixHandle l = Noise(6, 6, 24);
    const PixRect dst{0, 0, 6, 6};
    for (const RotateExRecord bad : {RotateExRecord{kNaN, 0, 0}, RotateExRecord{kInf, 0, 0},
                                     RotateExRecord{10, 1e12, 0}, RotateExRecord{10, 0, -kInf}}) {
        RotateExRecord r = bad;
        int32_t out = 0;
        EXPECT_EQ(pxtRotateLayerEx(&dst, l, &r, nullptr, &out), 0u);
        EXPECT_EQ(out, 2);
    }
    // The tiny negative angle is the hard one: -1e-300 + 360 rounds to exactly 360, and 360 minus
    // that would store 0. The stored angle must stay above 0.
    for (const RotateExRecord fine : {RotateExRecord{1e300, 3, 3}, RotateExRecord{double(INT_MIN), 3, 3},
                                      RotateExRecord{-1e-300, 3, 3}}) {
        RotateExRecord r = fine;
        int32_t out = 0;
        EXPECT_NE(Keep(pxtRotateLayerEx(&dst, l, &r, nullptr, &out)), 0u);
        EXPECT_TRUE(r.angle > 0 && r.angle <= 360);
    }
    int32_t out = 0;
    RotateExRecord r{10, 0, 0};
    EXPECT_EQ(pxtRotateLayerEx(nullptr, l, &r, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    // Right and bottom lie before left and top; this is refused like a null rectangle, with
    // out-code 2, not treated as an empty destination.
    const PixRect inverted{5, 5, 0, 0};
    out = 0;
    EXPECT_EQ(pxtRotateLayerEx(&inverted, l, &r, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(RotateTest, RotatePictureTurnsEveryLayerInPlace) {
    const PixHandle a = Noise(12, 8, 24);
    const PixHandle picture = IntoPicture(a, false);
    const PixHandle b = Noise(6, 4, 24);
    // The picture takes over the inserted layer, so the fixture must stop tracking it, or it would
    // be released twice.
    layers_.erase(std::find(layers_.begin(), layers_.end(), b));
    ASSERT_GT(pixInsertLayer(picture, b, 0), 0);
    const int32_t w = 12, h = 8, bits = 24;
    pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &w, 4, 0);
    pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &h, 4, 0);
    pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, 4, 0);
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    RotateRecord rec{90, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pxtRotatePicture(picture, &rec, &p, nullptr), 1);
    // A picture turns through the path about a centre, so 90 is stored as its complement, whereas
    // pxtRotateLayer would have kept 90.
    EXPECT_EQ(rec.angle, 270);
    // The range the caller passed in must read the same afterwards, although two layers share it.
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.end, 100);
    // The removed layers are the caller's.
    Keep(a);
    Keep(b);
    const PixHandle first = pixGetLayer(picture, 1, nullptr), second = pixGetLayer(picture, 2, nullptr);
    // Each layer is replaced by a new one, so handles taken before the call no longer belong to
    // the picture.
    ASSERT_TRUE(first && first != a && first != b);
    ASSERT_TRUE(second && second != a && second != b);
    // About the centre (5.5, 3.5): the 12 x 8 layer becomes (2, -2, 10, 10).
    EXPECT_TRUE(Same(Rect(first), PixRect{2, -2, 10, 10}));
    EXPECT_NE(pixLayerGetMask(first, nullptr), 0u);
    RotateRecord bad{10, 0, 0, 0, 0, INT_MAX, 0, 1};
    int32_t out = 0;
    EXPECT_EQ(pxtRotatePicture(picture, &bad, nullptr, &out), 0);
    EXPECT_EQ(out, 2);
}

}  // namespace
}  // namespace imaging::ops::testing
