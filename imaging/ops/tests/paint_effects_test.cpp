// Oil painting, ripple, twist, water colour and wet brush: the listed cases as tables, hostile values,
// block sizes, masks, progress shares, and a cancel or a refused allocation at every step.
#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/ops/effect_helpers.h"
#include "ops_fixture.h"
#include "platform/base/random.h"

namespace imaging::ops::testing {
namespace {

// Runs five paint operations on small synthetic layers and compares the bytes of the result with
// hand-worked values, with a model written out in the test, or with a second run whose parameters
// are already in range. The fixture pins the clock around each test, because the wet brush result
// changes with the second. Progress and cancel go through a ProgressRecord made by a CallbackLog,
// which collects the reported positions and can stop the run at a chosen poll. RippleWave,
// TwistPoint, WetBrushToneMap and WetBrushBlur are also tested by themselves, so that a wrong
// layer can be traced to its step.
class PaintEffectsTest : public OpsTest {
  protected:
    void SetUp() override {
        OpsTest::SetUp();
        // SetClockSeconds hands back the source it replaces, which TearDown needs. A test may set
        // another source in between, as WetBrushStrokesRepeatWithinOneSecond does, without saving
        // anything itself.
        previous_ = SetClockSeconds([] { return int64_t{1700000000}; });
    }
    void TearDown() override {
        // The clock goes back before the base class tears down, the reverse of SetUp, so a changed
        // clock does not leak into later tests.
        SetClockSeconds(previous_);
        OpsTest::TearDown();
    }
    PixHandle Uniform(int32_t w, int32_t h, int32_t bits, uint8_t v) {
        return MakeLayer(w, h, bits, [v](int32_t, int32_t, int32_t) { return v; });
    }
    // An empty vector counts as equal, so the result says nothing about whether a layer was made.
    static bool AllEqual(const std::vector<uint8_t>& px, uint8_t v) {
        return std::all_of(px.begin(), px.end(), [v](uint8_t b) { return b == v; });
    }
    SecondsSource previous_ = nullptr;
};

// ---- Oil painting ----

TEST_F(PaintEffectsTest, OilPaintingTakesTheCoarseValue) {
    // Values are rounded down to a multiple of 8: 100 = 12 * 8 + 4 gives 96, 255 = 31 * 8 + 7
    // gives 248, 7 gives 0 and 8 stays. On a uniform layer the radius has nothing to mix, so only
    // this rounding shows.
    const struct { uint8_t v, want; } cases[] = {{100, 96}, {255, 248}, {7, 0}, {8, 8}};
    for (const auto& c : cases)
        for (int32_t bits : {8, 24}) {
            const int32_t r = 4;
            // Starting at 9 proves that the operation itself writes the 0 on success.
            int32_t out = 9;
            const auto got = Pixels(Keep(pxtOilPainting(Uniform(40, 30, bits, c.v), &r, nullptr, &out)));
            EXPECT_EQ(out, 0);
            EXPECT_TRUE(AllEqual(got, c.want)) << int(c.v) << " at " << bits;
        }
}

TEST_F(PaintEffectsTest, OilPaintingRadiusClamps) {
    const PixHandle l = Noise(90, 70, 24, 32);
    auto run = [&](int32_t r) { return Pixels(Keep(pxtOilPainting(l, &r, nullptr, nullptr))); };
    // The radius is held to 1..15, so each given value must paint the same bytes as the limit
    // beside it.
    const struct { int32_t given, taken; } cases[] = {{0, 1}, {-1000, 1}, {20, 15}, {1000, 15}};
    for (const auto& c : cases) EXPECT_EQ(run(c.given), run(c.taken)) << c.given;
    // Without this check an operation that ignored its radius would pass the comparisons above.
    EXPECT_NE(run(1), run(2));
}

// ---- Ripple ----

TEST_F(PaintEffectsTest, RippleWaveTable) {
    // Amount 1: p = 3, entries of magnitude 0 or 1; amount 100: p = 53, within the 14-pixel margins.
    int32_t largest1 = 0, largest100 = 0;
    // The layer test below only reaches index 69 + 44 = 113; scanning 5000 entries checks the
    // magnitudes far beyond that.
    for (int32_t i = 0; i < 5000; ++i) {
        largest1 = std::max(largest1, std::abs(RippleWave(i, 3)));
        largest100 = std::max(largest100, std::abs(RippleWave(i, 53)));
    }
    EXPECT_LE(largest1, 1);
    EXPECT_EQ(largest100, 12);
    // In integers 53 / 4 + 1 is 14, so the largest shift of 12 stays inside the margin.
    EXPECT_LT(largest100, 53 / 4 + 1);
    // Entry 0 is no shift at all, which is what the row 0 check of the next test rests on.
    EXPECT_EQ(RippleWave(0, 53), 0);
}

// Works out for each destination pixel which source pixel it must hold, instead of comparing with
// stored output, so a failure names the exact position.
TEST_F(PaintEffectsTest, RippleShiftsByTheTableClampedAtTheEdges) {
    for (int32_t amount : {1, 50, 100, 1000, -1000}) {
        // The amount is clamped before the period is derived: 50 gives p = 28, 1000 counts as 100
        // and gives 53, and -1000 counts as 1 and gives 3.
        const int32_t W = 70, H = 45, a = std::clamp(amount, 1, 100), p = a / 2 + 3;
        const PixHandle l = Noise(W, H, 24, 16);
        const auto src = Pixels(l);
        const auto got = Pixels(Keep(pxtRipple(l, &amount, nullptr, nullptr)));
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // The sideways shift depends on the row alone and the vertical one on x + y. Both
                // positions are clamped to the layer, so the edge pixels repeat where the wave
                // points outside.
                const int32_t sx = std::clamp(x + RippleWave(y, p), 0, W - 1);
                const int32_t sy = std::clamp(y + RippleWave(x + y, p), 0, H - 1);
                for (int32_t k = 0; k < 3; ++k)
                    ASSERT_EQ(got[(y * W + x) * 3 + k], src[(sy * W + sx) * 3 + k])
                        << amount << " " << x << "," << y;
            }
    }
    // Row 0 is not shifted sideways: a pattern of x alone comes through row 0 unchanged.
    const PixHandle columns =
        MakeLayer(60, 20, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(x * 4); });
    // The pattern is the same in every row, so the vertical shift cannot show and row 0 tests the
    // sideways shift alone. The largest byte is 59 * 4 = 236, which still fits.
    const int32_t hundred = 100;
    const auto got = Pixels(Keep(pxtRipple(columns, &hundred, nullptr, nullptr)));
    for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(got[x], x * 4);
}

// ---- Twist ----

TEST_F(PaintEffectsTest, TwistAmountZeroKeepsOddAndEvenSizes) {
    // With an odd size the centre falls on a pixel, with an even size between pixels; an error of
    // half a pixel in the centre would show in one of the two. The blocks of 16 make the copy
    // cross block borders.
    const struct {
        int32_t w, h, tile;
    } sizes[] = {{101, 101, 0}, {100, 60, 0}, {31, 8, 16}, {2, 2, 0}, {64, 65, 16}};
    for (const auto& s : sizes)
        for (int32_t bits : {8, 24}) {
            const PixHandle l = Noise(s.w, s.h, bits, s.tile);
            // Five rings with amount 0 must turn nothing: the ring count has no effect of its own.
            const TwistParams p{0, 5};
            int32_t out = 9;
            EXPECT_EQ(Pixels(Keep(pxtTwist(l, &p, nullptr, &out))), Pixels(l)) << s.w << "x" << s.h;
            EXPECT_EQ(out, 0);
        }
}

// The angle by which TwistPoint turns a point at distance d right of the centre of a circle.
double TurnAt(double d, double radius, int32_t rings, double full) {
    double ox = 0, oy = 0;
    // The point lies level with the centre, so its angle before the turn is 0 and the angle of the
    // result is the turn itself. A false return, for a point outside, is reported as 0 and looks
    // the same as no turn.
    if (!TwistPoint(radius + d, radius, radius, radius, 1, 1, full, &ox, &oy, radius, rings)) return 0;
    // atan2 only covers -pi..pi. The angles compared here stay inside that: 120 degrees for one
    // ring, and 500 / 20 = 25 degrees for the outer of twenty.
    return std::atan2(oy - radius, ox - radius);
}

TEST_F(PaintEffectsTest, TwistRingsTurnMostAtTheirPeak) {
    const double full = -(2.0943951023931953);  // amount 100, rings 1
    // The turn within a ring peaks at 0.382 of the ring's width, here at distance 19.1 of 50, and
    // reaches the full angle there.
    EXPECT_NEAR(TurnAt(0.382 * 50, 50, 1, full), full, 1e-9);
    // Samples on both sides of the peak must not turn further than the peak does; the small
    // tolerance only absorbs rounding.
    for (double d : {0.0, 5.0, 15.0, 25.0, 40.0, 49.9})
        EXPECT_LE(std::abs(TurnAt(d, 50, 1, full)), std::abs(full) + 1e-12) << d;
    EXPECT_EQ(TurnAt(0, 50, 1, full), 0);
    EXPECT_EQ(TurnAt(50, 50, 1, full), 0) << "the circle's border is outside";
    // Rings 20: the outer ring turns by at most 1/20 of its full angle.
    const double full20 = -((19 * 0.3490658503988659) + 2.0943951023931953);
    // Twenty rings over a radius of 50 are 2.5 wide each, so the outermost one starts at 47.5. The
    // step of 0.25 is exact in binary, so the loop stops cleanly before the border at 50.
    for (double d = 47.5; d < 50; d += 0.25)
        EXPECT_LE(std::abs(TurnAt(d, 50, 20, full20)), std::abs(full20) / 20 + 1e-12);
    // The peak of the outer ring lies at 47.5 + 0.955 = 48.455, and the turn there is exactly one
    // twentieth of the full angle.
    EXPECT_NEAR(TurnAt(2.5 * 19 + 0.382 * 2.5, 50, 20, full20), full20 / 20, 1e-9);
}

TEST_F(PaintEffectsTest, TwistKeepsTheCentreAndWhatLiesOutside) {
    const PixHandle l = Noise(101, 101, 24);
    const auto src = Pixels(l);
    const TwistParams p{100, 1};
    const auto got = Pixels(Keep(pxtTwist(l, &p, nullptr, nullptr)));
    // Compares the three bytes of one pixel; the row stride is 101 pixels without padding.
    auto same = [&](int32_t x, int32_t y) {
        return std::equal(got.begin() + (y * 101 + x) * 3, got.begin() + (y * 101 + x) * 3 + 3,
                          src.begin() + (y * 101 + x) * 3);
    };
    EXPECT_TRUE(same(50, 50));
    // The middles of the four edges lie exactly on the circle's border, which counts as outside,
    // so they stay like the corners do.
    for (const auto& [x, y] : {std::pair{0, 50}, {100, 50}, {50, 0}, {50, 100}, {0, 0}, {100, 100}})
        EXPECT_TRUE(same(x, y)) << x << "," << y;
    // Guards against an operation that merely copies, which would pass the checks above.
    EXPECT_NE(got, src);
    // 200 x 100: centre (99.5, 49.5), the ellipse reaches the left and right edges; the corners stay.
    const PixHandle wide = Noise(200, 100, 8);
    const auto before = Pixels(wide);
    const auto turned = Pixels(Keep(pxtTwist(wide, &p, nullptr, nullptr)));
    // A circle of radius 50 about the centre would only cover columns 49.5 to 149.5 and leave
    // these four columns alone. Changes there show that the figure is stretched to the layer's
    // width.
    int32_t nearSides = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x : {1, 2, 197, 198}) nearSides += turned[y * 200 + x] != before[y * 200 + x];
    EXPECT_GT(nearSides, 0);
    for (const auto& [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}})
        EXPECT_EQ(turned[y * 200 + x], before[y * 200 + x]);
}

TEST_F(PaintEffectsTest, TwistClampsAndCopiesThinLayers) {
    const PixHandle l = Noise(80, 50, 24, 32);
    // The amount is held to -100..100 and the rings to 1..20; the comparisons below test each
    // limit from outside.
    auto run = [&](int32_t amount, int32_t rings) {
        const TwistParams p{amount, rings};
        return Pixels(Keep(pxtTwist(l, &p, nullptr, nullptr)));
    };
    EXPECT_EQ(run(150, 3), run(100, 3));
    EXPECT_EQ(run(-1000, 3), run(-100, 3));
    EXPECT_EQ(run(60, 0), run(60, 1));
    EXPECT_EQ(run(60, 99), run(60, 20));
    // A layer one pixel wide or high has no area to turn. It comes back as a plain copy with code
    // 0, which is a success and not a refusal.
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}}) {
        const PixHandle thin = Noise(w, h, 24);
        const TwistParams p{100, 1};
        int32_t out = 9;
        EXPECT_EQ(Pixels(Keep(pxtTwist(thin, &p, nullptr, &out))), Pixels(thin)) << w << "x" << h;
        EXPECT_EQ(out, 0);
    }
}

TEST_F(PaintEffectsTest, TwistTurnsTheMaskUnlessItIsKept) {
    for (int32_t keep : {0, 1}) {
        const PixHandle l = Noise(64, 48, 24, 16);
        // The layer that Noise returns is already on the fixture's list of layers, so a clone is
        // attached instead of that layer itself.
        const PixHandle m = pixCloneLayer(Noise(64, 48, 8), 1, nullptr);
        ASSERT_EQ(pixLayerAttachMask(l, m), 0);
        pixSetLayerProperty(l, PIX_LAYER_KEEP_MASK, &keep, sizeof(keep), 0);
        const TwistParams p{80, 2};
        const PixHandle made = Keep(pxtTwist(l, &p, nullptr, nullptr));
        ASSERT_NE(made, 0u);
        const auto mask = Pixels(pixLayerGetMask(made, nullptr));
        // One expectation serves both rounds: with the property set the mask must be byte for byte
        // the same, without it the mask must have changed.
        EXPECT_EQ(mask == Pixels(m), keep != 0) << keep;
        if (!keep) {
            // The mask went through the same positions as a gray layer of its bytes.
            const PixHandle gray = MakeLayer(
                64, 48, 8,
                [&](int32_t x, int32_t y, int32_t) { return Pixels(m)[static_cast<size_t>(y) * 64 + x]; },
                16);
            // The gray layer has the mask's size, so centre, radii and angles agree and the two
            // must match exactly.
            EXPECT_EQ(mask, Pixels(Keep(pxtTwist(gray, &p, nullptr, nullptr))));
        }
    }
}

// ---- Water colour ----

TEST_F(PaintEffectsTest, WaterColourDarkening) {
    // On a uniform layer the sharpening gives (4 * 128 - 128 - 128) >> 1 = 128, so only the
    // darkening shows. Darkness 3 halves 128 to 64, 6 halves it twice to 32, and 0 changes
    // nothing; 255 stays even at darkness 10.
    const struct {
        uint8_t v;
        int32_t darkness;
        uint8_t want;
    } gray[] = {{255, 10, 255}, {255, 3, 255}, {128, 3, 64}, {128, 0, 128}, {128, 6, 32}, {0, 5, 0}};
    for (const auto& c : gray) {
        const WaterColorParams p{1, c.darkness};
        const auto got = Pixels(Keep(pxtWaterColor(Uniform(20, 12, 8, c.v), &p, nullptr, nullptr)));
        EXPECT_TRUE(AllEqual(got, c.want)) << int(c.v) << " darkness " << c.darkness;
    }
    // Two rows (the sharpening keeps the first and last row): a pixel with a byte of 250 stays.
    const PixHandle l = MakeLayer(6, 2, 24, [](int32_t x, int32_t y, int32_t k) {
        return uint8_t(x == 2 && y == 1 && k == 0 ? 250 : 128);
    });
    const WaterColorParams p{1, 3};
    const auto got = Pixels(Keep(pxtWaterColor(l, &p, nullptr, nullptr)));
    for (int32_t i = 0; i < 12; ++i) {
        // Index 8 is row 1 * 6 + column 2. Its blue byte of 250 protects the whole pixel, so the
        // green of 128 stays too, while 128 becomes 64 elsewhere.
        const bool kept = i == 8;
        EXPECT_EQ(got[i * 3 + 0], kept ? 250 : 64) << i;
        EXPECT_EQ(got[i * 3 + 1], kept ? 128 : 64) << i;
    }
}

TEST_F(PaintEffectsTest, WaterColourLevelOneSharpensWholeRowsAt24Bits) {
    const int32_t W = 300, H = 40;
    const PixHandle l = Noise(W, H, 24, 64);
    // The model sharpens this copy in place, from left to right, so the left neighbour is already
    // new while the right one is still the source. With 80 on the left, 100 in the middle and 60
    // on the right, the result is (400 - 80 - 60) >> 1 = 130. Neighbours are 3 bytes apart, so
    // channels do not mix.
    auto row = Pixels(l);
    // The model: rows 1 .. H - 2, columns 1 .. W - 2, left neighbour already sharpened.
    for (int32_t y = 1; y < H - 1; ++y)
        for (int32_t i = (y * W + 1) * 3; i < (y * W + W - 1) * 3; ++i)
            row[i] = static_cast<uint8_t>(std::clamp((4 * row[i] - row[i - 3] - row[i + 3]) >> 1, 0, 255));
    // Level 1 with darkness 0 leaves the sharpening as the only visible step. The layer is 300
    // wide in blocks of 64, so the already sharpened neighbour has to be carried across block
    // borders.
    const WaterColorParams p{1, 0};
    EXPECT_EQ(Pixels(Keep(pxtWaterColor(l, &p, nullptr, nullptr))), row);
}

TEST_F(PaintEffectsTest, WaterColourColoursOfOneBinCountTogetherAndTheLastAddedComesOut) {
    // At (5, 3), level 2: window columns 3..5, rows 1..5. c3 has 7 pixels; c1 (4) and c2 (4) share a
    // bin, so that bin wins with 8 and its last-added pixel (column 5, row 5) is c2.
    const uint8_t c1[3] = {10, 10, 10}, c2[3] = {40, 20, 30}, c3[3] = {200, 200, 200};
    // The window holds 3 * 5 = 15 pixels: three c1 in column 4 and one at (5, 1), four c2 in
    // column 5, and 7 of c3. Counted by exact colour, c3 would win with 7 against 4 and 4.
    const PixHandle l = MakeLayer(6, 7, 24, [&](int32_t x, int32_t y, int32_t k) {
        if (y >= 1 && y <= 5 && ((x == 4 && y >= 3) || (x == 5 && y == 1))) return c1[k];
        if (y >= 2 && y <= 5 && x == 5) return c2[k];
        return c3[k];
    });
    const WaterColorParams p{2, 0};
    const auto got = Pixels(Keep(pxtWaterColor(l, &p, nullptr, nullptr)));
    // The pixel (5, 3) lies in the last column, which the sharpening leaves alone, so the chosen
    // colour can be compared directly.
    EXPECT_TRUE(std::equal(c2, c2 + 3, got.begin() + (3 * 6 + 5) * 3));
}

TEST_F(PaintEffectsTest, WaterColourDoesNotDependOnTheBlockSize) {
    for (int32_t bits : {8, 24})
        for (const WaterColorParams p :
             {WaterColorParams{3, 2}, WaterColorParams{6, 0}, WaterColorParams{2, 7}}) {
            // Blocks of 5 are smaller than the window of level 6, which then has to gather its
            // pixels from beyond the directly neighbouring blocks.
            const auto whole = Pixels(Keep(pxtWaterColor(Noise(301, 203, bits, 256), &p, nullptr, nullptr)));
            for (int32_t tile : {64, 5})
                EXPECT_EQ(Pixels(Keep(pxtWaterColor(Noise(301, 203, bits, tile), &p, nullptr, nullptr))),
                          whole)
                    << bits << " bits, blocks of " << tile << ", level " << p.level;
        }
}

TEST_F(PaintEffectsTest, WaterColourHostileValuesClamp) {
    const PixHandle l = Noise(50, 40, 24, 16);
    auto run = [&](int32_t level, int32_t darkness) {
        const WaterColorParams p{level, darkness};
        return Pixels(Keep(pxtWaterColor(l, &p, nullptr, nullptr)));
    };
    // The level is held to 1..6 and the darkness to 0..10.
    EXPECT_EQ(run(0, -5), run(1, 0));
    EXPECT_EQ(run(99, 99), run(6, 10));
}

TEST_F(PaintEffectsTest, WaterColourProgressShares) {
    const struct {
        int32_t bits, darkness;
        std::vector<int32_t> ends;  // the last position of each pass
    } cases[] = {{8, 2, {100, 200, 300}}, {8, 0, {150, 300}}, {24, 2, {150, 300}}, {24, 0, {300}}};
    // The passes that run share the range equally: three get 100 each, two get 150. Darkness 0
    // drops one pass, and 8-bit layers need one pass more than 24-bit ones.
    for (const auto& c : cases) {
        const PixHandle l = Noise(40, 40, c.bits, 16);  // 9 blocks a pass
        CallbackLog cb;
        ProgressRecord progress = cb.Record(0, 300);
        const WaterColorParams p{2, c.darkness};
        ASSERT_NE(Keep(pxtWaterColor(l, &p, &progress, nullptr)), 0u);
        // 40 pixels in blocks of 16 make 3 * 3 = 9 blocks, with one report for each, so the last
        // report of a pass sits at pass * 9 + 8.
        ASSERT_EQ(cb.positions.size(), 9 * c.ends.size());
        for (size_t pass = 0; pass < c.ends.size(); ++pass)
            EXPECT_EQ(cb.positions[pass * 9 + 8], c.ends[pass]);
        EXPECT_TRUE(std::is_sorted(cb.positions.begin(), cb.positions.end()));
    }
}

// ---- Wet brush ----

TEST_F(PaintEffectsTest, WetBrushToneCurve) {
    uint8_t map[256];
    WetBrushToneMap(50, 50, map);
    for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(map[v], v) << "neutral keeps " << v;
    // Full contrast turns the curve into a step, so only black and white remain. Where the step
    // lies is left open; only the two ends are fixed.
    WetBrushToneMap(50, 100, map);
    for (int32_t v = 0; v < 256; ++v) EXPECT_TRUE(map[v] == 0 || map[v] == 255) << v;
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[255], 255);
    // Contrast 0 is the opposite limit: the curve is flat and each value becomes 128.
    WetBrushToneMap(50, 0, map);
    for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(map[v], 128) << v;
    // Brighter and darker move the curve up and down.
    uint8_t brighter[256], darker[256];
    WetBrushToneMap(80, 50, brighter);
    WetBrushToneMap(20, 50, darker);
    EXPECT_GT(brighter[100], 100);
    EXPECT_LT(darker[100], 100);
}

TEST_F(PaintEffectsTest, WetBrushBlurWindows) {
    // Brush 8: n = 4, o = 2, window columns x - 2 .. x + 1 and rows y - 1 .. y + 2.
    const PixHandle impulse = MakeLayer(
        30, 30, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t(x == 10 && y == 10 ? 255 : 0); }, 16);
    const auto got = Pixels(Keep(WetBrushBlur(impulse, 4, nullptr, nullptr)));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            // The window is not centred, so the impulse spreads unevenly: x - 2 .. x + 1 contains
            // 10 for x = 9..12, and y - 1 .. y + 2 contains it for y = 8..11. The mean is
            // truncated, 255 / 16 = 15.
            const bool in = x >= 9 && x <= 12 && y >= 8 && y <= 11;
            ASSERT_EQ(got[y * 30 + x], in ? 255 / 16 : 0) << x << "," << y;
        }
    // Mirrored borders: the pixel at (1, 1) has images at (-1, 1), (1, -1), (-1, -1); (0, 0) is not repeated.
    const PixHandle corner = MakeLayer(20, 20, 8, [](int32_t x, int32_t y, int32_t) {
        return uint8_t(x == 1 && y == 1 ? 160 : x == 0 && y == 0 ? 80 : 0);
    });
    const auto mirrored = Pixels(Keep(WetBrushBlur(corner, 4, nullptr, nullptr)));
    // The window of (0, 0) sees the 160 four times, once directly and three times mirrored, and
    // the 80 once: (640 + 80) / 16 = 45.
    EXPECT_EQ(mirrored[0], (4 * 160 + 80) / 16);
    // n = 3 (brush 6): columns x - 1 .. x + 1, rows y .. y + 2; below the last row the mirrored row
    // beyond it repeats.
    const PixHandle bottom =
        MakeLayer(9, 9, 8, [](int32_t, int32_t y, int32_t) { return uint8_t(y == 7 ? 90 : 0); });
    const auto low = Pixels(Keep(WetBrushBlur(bottom, 3, nullptr, nullptr)));
    EXPECT_EQ(low[8 * 9 + 4], 90 * 6 / 9) << "rows 8, 9 (= 7) and 9 again";
    // Row 6 looks at rows 6, 7 and 8 and meets the bright row once: 3 * 90 / 9 = 30, against 60
    // for row 8, which meets it twice.
    EXPECT_EQ(low[6 * 9 + 4], 90 * 3 / 9);
}

TEST_F(PaintEffectsTest, WetBrushBlurThroughTheMirrorEqualsTheGrownLayer) {
    // Layers of 3 x 2 and 1 x 1 are smaller than their windows, so the mirrored position itself
    // has to be brought back into the layer.
    const struct {
        int32_t w, h, tile, bits, n;
    } cases[] = {{70, 50, 16, 24, 4}, {70, 50, 16, 8, 3}, {33, 40, 256, 24, 25},
                 {3, 2, 16, 24, 8},   {1, 1, 0, 8, 2},    {100, 9, 32, 24, 12}};
    for (const auto& c : cases) {
        const PixHandle l = Noise(c.w, c.h, c.bits, c.tile);
        const auto grown = Pixels(Keep(WetBrushBlur(l, c.n, nullptr, nullptr)));
        // The last argument selects the second route to the same blur. The two must agree byte for
        // byte, so that either can stand in for the other.
        EXPECT_EQ(Pixels(Keep(WetBrushBlur(l, c.n, nullptr, nullptr, true))), grown)
            << c.w << "x" << c.h << " n " << c.n;
    }
}

TEST_F(PaintEffectsTest, WetBrushWhiteNeverStrokesDarkMay) {
    for (int32_t bits : {8, 24}) {
        // Brightness 50 and contrast 50 are the neutral curve, so a changed byte comes from a
        // stroke and not from the tone map.
        const WetBrushParams p{3, 50, 50};
        const PixHandle white = Uniform(60, 40, bits, 255);
        EXPECT_TRUE(AllEqual(Pixels(Keep(pxtWetBrush(white, &p, nullptr, nullptr))), 255)) << bits;
        const PixHandle dots = MakeLayer(
            60, 40, bits, [](int32_t x, int32_t, int32_t) { return uint8_t(x % 6 == 0 ? 100 : 255); });
        const auto got = Pixels(Keep(pxtWetBrush(dots, &p, nullptr, nullptr)));
        // Where a stroke lands is not fixed here, so it is enough that the half blend of dark and
        // white, (100 + 255) / 2 = 177, occurs somewhere.
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](uint8_t v) { return v == (100 + 255) / 2; }))
            << bits;
    }
}

TEST_F(PaintEffectsTest, WetBrushStrokesRepeatWithinOneSecond) {
    const PixHandle l = Noise(90, 70, 24, 32);
    const WetBrushParams p{9, 50, 50};
    const auto a = Pixels(Keep(pxtWetBrush(l, &p, nullptr, nullptr)));
    EXPECT_EQ(Pixels(Keep(pxtWetBrush(l, &p, nullptr, nullptr))), a);
    // One second later the strokes must differ; otherwise the equality above would also hold for
    // an operation that ignored the clock.
    SetClockSeconds([] { return int64_t{1700000001}; });
    EXPECT_NE(Pixels(Keep(pxtWetBrush(l, &p, nullptr, nullptr))), a);
}

TEST_F(PaintEffectsTest, WetBrushHostileValuesClamp) {
    const PixHandle l = Noise(60, 50, 24, 16);
    auto run = [&](int32_t size, int32_t brightness, int32_t contrast) {
        // Each run starts from the same seed and the same clock second, so a difference could only
        // come from the parameters.
        platform::base::globalRandom().seed(5);
        const WetBrushParams p{size, brightness, contrast};
        return Pixels(Keep(pxtWetBrush(l, &p, nullptr, nullptr)));
    };
    // The size is held to 3..50, brightness and contrast to 0..100.
    EXPECT_EQ(run(0, -1, -1), run(3, 0, 0));
    EXPECT_EQ(run(1, 200, 200), run(3, 100, 100));
    EXPECT_EQ(run(1000, 50, 50), run(50, 50, 50));
}

TEST_F(PaintEffectsTest, WetBrushProgressShares) {
    // The brush size decides which passes run and how the range is divided: size 8 has no end at
    // 700, and size 3 divides the range differently from the start.
    const struct {
        int32_t size;
        std::vector<int32_t> ends;  // the last position of each pass that runs
    } cases[] = {{4, {100, 300, 500, 700, 1000}}, {8, {100, 300, 500, 1000}}, {3, {200, 400, 1000}}};
    for (const auto& c : cases) {
        const PixHandle l = Noise(40, 40, 24, 16);
        CallbackLog cb;
        ProgressRecord progress = cb.Record(0, 1000);
        const WetBrushParams p{c.size, 50, 50};
        ASSERT_NE(Keep(pxtWetBrush(l, &p, &progress, nullptr)), 0u);
        for (int32_t end : c.ends)
            EXPECT_NE(std::find(cb.positions.begin(), cb.positions.end(), end), cb.positions.end())
                << c.size << " reaches " << end;
        EXPECT_TRUE(std::is_sorted(cb.positions.begin(), cb.positions.end())) << c.size;
        EXPECT_EQ(cb.positions.back(), 1000);
    }
}

// ---- All five: a cancel at every poll and a refused allocation at every step leave nothing behind ----

TEST_F(PaintEffectsTest, CancelAndFailureLeaveNoLayers) {
    // Two settings each for water colour and wet brush, because level, darkness and size change
    // which passes run and so which steps can fail.
    const WaterColorParams water{3, 2}, waterGray{2, 4};
    const WetBrushParams wet{4, 60, 40}, wetLarge{9, 50, 50};
    const TwistParams twist{70, 3};
    const int32_t radius = 3, amount = 40;
    using Op = std::function<PixHandle(PixHandle, ProgressRecord*, int32_t*)>;
    const Op ops[] = {
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtOilPainting(l, &radius, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtRipple(l, &amount, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtTwist(l, &twist, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtWaterColor(l, &water, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtWaterColor(l, &waterGray, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtWetBrush(l, &wet, p, o); },
        [&](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtWetBrush(l, &wetLarge, p, o); },
    };
    for (size_t i = 0; i < std::size(ops); ++i)
        for (int32_t bits : {8, 24}) {
            const PixHandle l = Noise(40, 35, bits, 16);
            const auto before = Pixels(l);
            // Cancelled at the k-th poll, for every poll the run makes.
            for (int32_t k = 0;; ++k) {
                CallbackLog cb;
                cb.cancelAfter = k;
                ProgressRecord progress = cb.Record();
                int32_t out = 9;
                const PixHandle made = ops[i](l, &progress, &out);
                // The loop has no fixed end. Once k exceeds the number of polls the run makes,
                // nothing is cancelled, the layer is made and the loop stops.
                if (made) {
                    EXPECT_EQ(out, 0);
                    pixDestroyLayer(made);
                    break;
                }
                EXPECT_EQ(out, 1) << "op " << i << " cancelled at " << k;
                // Ends the test if an operation keeps failing, where the loop would otherwise go
                // on without end.
                ASSERT_LT(k, 400);
            }
            // The n-th allocation of the default heap refused, for every allocation the run makes.
            for (int32_t n = 1;; ++n) {
                platform::pixpltfm::pixHeapFailNth(n);
                int32_t out = 9;
                const PixHandle made = ops[i](l, nullptr, &out);
                // The refusal is switched off before anything else runs, since the expectations
                // and Pixels allocate memory too.
                platform::pixpltfm::pixHeapFailNth(0);
                if (made) {
                    EXPECT_EQ(out, 0);
                    pixDestroyLayer(made);
                    break;
                }
                EXPECT_EQ(out, 1) << "op " << i << " with allocation " << n << " refused";
                ASSERT_LT(n, 2000);
            }
            // Whatever step was cut short, the source layer must still hold its old bytes.
            EXPECT_EQ(Pixels(l), before);
        }
}

}  // namespace
}  // namespace imaging::ops::testing
