// Stained glass: the lattice of the listed layers (unjittered), the arrangements of large cells, the
// border width and coverage, the clock's second as the seed, one colour per cell whatever the blocks,
// clamps, depths, tiny layers and a cancel.
#include "imaging/ops/stained_glass.h"

#include <algorithm>

#include "imaging/ops/effect_helpers.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

// Kept at namespace scope so that the captureless lambda in SetUp can read it while a test changes
// the second under the installed clock.
int64_t gSecond = 1700000000;

class StainedGlassTest : public OpsTest {
  protected:
    void SetUp() override {
        OpsTest::SetUp();
        // The variable outlives each test and several tests move it, so it is reset here to keep
        // results independent of the order of the tests.
        gSecond = 1700000000;
        previous_ = SetClockSeconds([] { return gSecond; });
    }
    void TearDown() override {
        // Puts back the source that SetUp replaced, so later tests do not read this frozen clock.
        SetClockSeconds(previous_);
        OpsTest::TearDown();
    }
    // Runs the effect and returns the result's bytes. A failure is recorded with EXPECT, since
    // ASSERT needs a function returning void, and the empty vector lets the caller go on.
    std::vector<uint8_t> Glass(PixHandle l, int32_t a, int32_t b, int32_t* out = nullptr) {
        const int32_t params[2] = {a, b};
        const PixHandle made = Keep(pxtStainedGlass(l, params, nullptr, out));
        EXPECT_NE(made, 0u) << a << "," << b;
        return made ? Pixels(made) : std::vector<uint8_t>{};
    }

  private:
    SecondsSource previous_ = nullptr;
};

TEST_F(StainedGlassTest, UnjitteredHoneycombOfTheListedLayer) {
    GlassLattice g;
    // Without jitter the positions follow from the size and cell size alone, so they can be
    // compared exactly.
    BuildGlassLattice(1000, 800, 10, false, g);
    ASSERT_EQ(g.arrangement, GlassArrangement::Honeycomb);
    EXPECT_EQ(g.n, 52);
    EXPECT_EQ(g.columns, 52);
    EXPECT_EQ(g.rows, 72);
    // The steps come from the counts: the last odd-row point lies 3 x 52 - 2 = 154 steps from the
    // left, and 72 rows leave 71 gaps.
    EXPECT_DOUBLE_EQ(g.dx, 1000.0 / 154);
    EXPECT_DOUBLE_EQ(g.dy, 800.0 / 71);
    const double dx = g.dx;
    // Even rows dx, 3dx, 7dx, 9dx ..., odd rows 0, 4dx, 6dx, 10dx ...; each row ends at W - 1.
    const double even[] = {1, 3, 7, 9, 13}, odd[] = {0, 4, 6, 10, 12};
    // Samples both row parities and the two last rows, where rounding and the edge rule matter
    // most.
    for (int32_t r : {0, 1, 2, 35, 70, 71}) {
        for (int32_t c = 0; c < 5; ++c)
            EXPECT_EQ(g.at(r, c).x, static_cast<int32_t>((r % 2 ? odd[c] : even[c]) * dx)) << r << "," << c;
        // The last column is pinned to the edge. In an even row the pattern would give 153 steps,
        // x = 993, and in an odd row 154 steps, x = 1000, which is outside the layer.
        EXPECT_EQ(g.at(r, 51).x, 999);
        // Rows count from the bottom up: row 0 is at 799 and row 70 at 10. Row 71 would come to -1
        // and is held at 0.
        const int32_t y = r == 71 ? 0 : static_cast<int32_t>(799 - r * g.dy);
        for (int32_t c : {0, 7, 51}) EXPECT_EQ(g.at(r, c).y, y) << r;
    }
    // A hexagon is about 26 pixels wide and 22 high.
    EXPECT_NEAR(4 * dx, 26, 0.1);
    EXPECT_NEAR(2 * g.dy, 22.5, 0.1);
}

TEST_F(StainedGlassTest, CellSizeTwoUsesTheFactorOfThree) {
    GlassLattice two, three;
    BuildGlassLattice(1000, 800, 2, false, two);
    BuildGlassLattice(1000, 800, 3, false, three);
    EXPECT_EQ(two.n, 175);  // trunc(1000 x 0.17543859649122806), not trunc(1000 / 3.8) = 263
    EXPECT_EQ(three.n, 175);
    EXPECT_EQ(two.points.size(), three.points.size());
    // Comparing the raw points also covers the y positions, which the counts above do not show.
    EXPECT_EQ(std::memcmp(two.points.data(), three.points.data(), two.points.size() * sizeof(GlassPoint)), 0);
}

TEST_F(StainedGlassTest, ArrangementsKeepTheirPointsInsideTheLayer) {
    // A points value of 0 leaves the number unchecked. For 200 x 160 with cell size 10 there are
    // trunc(200 / 19) = 10 columns, so 120 points make 12 rows.
    struct Case {
        int32_t w, h, a;
        GlassArrangement kind;
        size_t points;
    } cases[] = {
        {150, 150, 50, GlassArrangement::TwoPoints, 2},   {1, 1, 50, GlassArrangement::TwoPoints, 2},
        {3000, 3, 2, GlassArrangement::TwoPoints, 2},     {250, 250, 50, GlassArrangement::OneColumn, 4},
        {1000, 25, 10, GlassArrangement::OneColumn, 4},   {60, 8, 2, GlassArrangement::OneColumn, 4},
        {300, 300, 50, GlassArrangement::FourByFour, 16}, {20, 20, 2, GlassArrangement::FourByFour, 16},
        {200, 160, 10, GlassArrangement::Honeycomb, 120}, {23, 3000, 2, GlassArrangement::Honeycomb, 0}};
    for (const Case& c : cases)
        for (int64_t second = 0; second < 40; ++second) {
            // The second seeds the jitter, so each case runs with 40 different seeds; a point
            // pushed past an edge may show up with just a few of them.
            gSecond = 1700000000 + second * 7919;
            GlassLattice g;
            BuildGlassLattice(c.w, c.h, c.a, true, g);
            ASSERT_EQ(g.arrangement, c.kind) << c.w << "x" << c.h;
            if (c.points) {
                ASSERT_EQ(g.points.size(), c.points) << c.w << "x" << c.h;
            }
            for (const GlassPoint& p : g.points) {
                ASSERT_TRUE(p.x >= 0 && p.x < c.w && p.y >= 0 && p.y < c.h)
                    << c.w << "x" << c.h << " " << p.x << "," << p.y;
            }
            if (c.kind == GlassArrangement::OneColumn) {
                // P0 on the bottom, P2 and P3 on the sides, P1 no higher than either.
                EXPECT_EQ(g.points[0].y, c.h - 1);
                EXPECT_EQ(g.points[2].x, 0);
                EXPECT_EQ(g.points[3].x, c.w - 1);
                // y grows downward, so "no higher" means a y at least as large as that of both
                // side points.
                EXPECT_GE(g.points[1].y, std::max(g.points[2].y, g.points[3].y));
            }
        }
}

// The cases give b - 1 as the width, except that b = 2 keeps 2 when one side is 150. The coverage
// part then pins a rising table of 20 values and how distance selects from it.
TEST_F(StainedGlassTest, BorderWidthAndCoverage) {
    struct Case {
        int32_t b, w, h, wb;
    } cases[] = {{2, 300, 300, 1}, {2, 300, 150, 2}, {2, 150, 300, 2},
                 {3, 100, 100, 2}, {6, 100, 100, 5}, {20, 900, 900, 19}};
    for (const Case& c : cases)
        EXPECT_EQ(GlassBorderWidth(c.b, c.w, c.h), c.wb) << c.b << " " << c.w << "x" << c.h;
    double t[20];
    GlassCoverageTable(t);
    EXPECT_NEAR(t[0], 0.0197, 0.0005);
    EXPECT_NEAR(t[9], 0.5, 1e-12);
    EXPECT_EQ(t[19], 1.0);
    EXPECT_TRUE(std::is_sorted(t, t + 20));
    // Width 4: full within 1 pixel, nothing from 3.1 on; width 1 falls with the distance.
    EXPECT_EQ(GlassCoverage(t, 4, 1.0), 1.0);
    // Distance reads the table backwards: just past the full zone it gives the last entry, and
    // just before the outer end the first.
    EXPECT_EQ(GlassCoverage(t, 4, 1.05), t[19]);
    EXPECT_EQ(GlassCoverage(t, 4, 3.05), t[0]);
    EXPECT_EQ(GlassCoverage(t, 4, 3.1), 0.0);
    // Starts above any coverage, so the first comparison holds and each later one demands a strict
    // fall.
    double last = 2;
    for (double d : {0.0, 0.3, 0.7, 1.0, 1.4, 1.55}) {
        const double k = GlassCoverage(t, 1, d);
        EXPECT_LT(k, last) << d;
        last = k;
    }
    EXPECT_EQ(GlassCoverage(t, 1, 1.6), 0.0);
}

TEST_F(StainedGlassTest, TheClockSecondSeedsTheLattice) {
    const PixHandle l = Noise(200, 160, 24, 64);
    // The mask is there for the check at the end that the result carries one.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(200, 160, 8), 1, nullptr)), 0);
    const auto before = Pixels(l);
    int32_t out = 9;
    const auto first = Glass(l, 10, 3, &out);
    EXPECT_EQ(out, 9) << "no out-code past the checks";
    // Same second, same picture: the seed is the one input that can differ between calls with
    // equal arguments.
    EXPECT_EQ(Glass(l, 10, 3), first);
    gSecond += 1;
    EXPECT_NE(Glass(l, 10, 3), first);
    EXPECT_EQ(Pixels(l), before) << "source untouched";
    EXPECT_NE(first, before);
    const int32_t params[2] = {10, 3};
    // Called directly because Glass returns bytes alone, while the mask and the depth have to be
    // read from the handle.
    const PixHandle made = Keep(pxtStainedGlass(l, params, nullptr, nullptr));
    EXPECT_NE(pixLayerGetMask(made, nullptr), 0u) << "the mask carried";
    EXPECT_EQ(GetInt(made, PIX_LAYER_BITS), 24);
}

// Cell size is held to 2..50 and border to 2..20. Each out-of-range pair must give the same bytes
// as its clamped pair, which works because the clock stands still between the two calls.
TEST_F(StainedGlassTest, ParametersClamp) {
    const PixHandle l = Noise(120, 90, 24);
    struct Case {
        int32_t a, b, wantA, wantB;
    } cases[] = {{0, 3, 2, 3},   {-1, 3, 2, 3},   {1000000, 3, 50, 3},
                 {10, 0, 10, 2}, {10, -1, 10, 2}, {10, 1000000, 10, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(Glass(l, c.a, c.b), Glass(l, c.wantA, c.wantB)) << c.a << "," << c.b;
    // Shows that the parameters do change the picture, without which the equalities above would
    // prove little. Cell sizes 2 and 3 share their unjittered lattice, so the border differs here
    // as well.
    EXPECT_NE(Glass(l, 2, 3), Glass(l, 3, 20));
}

TEST_F(StainedGlassTest, LargeCellsCutTheLayerAlongOneDiagonal) {
    // 150 x 150 with a = 50: two triangles, each one colour across all of its blocks, one dark
    // diagonal between them.
    const PixHandle l = Noise(150, 150, 24, 32);
    const auto got = Glass(l, 50, 2);
    ASSERT_EQ(got.size(), size_t(150) * 150 * 3);
    auto at = [&](int32_t x, int32_t y) {
        return std::vector<uint8_t>(&got[(y * 150 + x) * 3], &got[(y * 150 + x) * 3 + 3]);
    };
    // Two samples far from the diagonal: s is 20 - 149 = -129 for the first and 280 - 149 = 131
    // for the second.
    const auto upper = at(10, 10), lower = at(140, 140);
    EXPECT_NE(upper, lower);
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 150; ++x) {
            const int32_t s = x + y - 149;  // 0 on the diagonal from (0, 149) to (149, 0)
            // Pixels within 5 of the diagonal are left out of the equality checks, since the dark
            // border and its soft edge may reach them.
            if (s < -5) {
                ASSERT_EQ(at(x, y), upper) << x << "," << y;
            }
            if (s > 5) {
                ASSERT_EQ(at(x, y), lower) << x << "," << y;
            }
            // On the diagonal each channel must be darker than the brighter of the two cells. Its
            // end points, in the corners of the layer, are not tested.
            if (s == 0 && x > 0 && x < 149) {
                for (int32_t k = 0; k < 3; ++k)
                    ASSERT_LT(at(x, y)[k], std::max(upper[k], lower[k])) << x << "," << y;
            }
        }
}

TEST_F(StainedGlassTest, OneColourPerCellWhateverTheBlocks) {
    // A cell spanning blocks takes the colour the first of them found for it.
    for (auto [w, h, a, b] : {std::tuple{200, 160, 10, 3}, std::tuple{250, 250, 50, 4},
                              std::tuple{300, 300, 50, 2}, std::tuple{90, 70, 2, 2}}) {
        std::vector<uint8_t> first;
        // Tile 256 holds the two smaller layers and the 250 x 250 one in a single block and serves
        // as the reference. 32 splits the cells, and 17 divides none of the sides, so the last
        // blocks are partial.
        for (int32_t tile : {256, 32, 17}) {
            const auto got = Glass(Noise(w, h, 24, tile), a, b);
            if (first.empty())
                first = got;
            else
                EXPECT_EQ(got, first) << w << "x" << h << " a " << a << " tile " << tile;
        }
    }
}

TEST_F(StainedGlassTest, UniformLayerOnlyDarkensAlongTheBorders) {
    const uint8_t colour[3] = {50, 100, 150};
    // Averaging a uniform layer gives back its own colour, so any change in the result comes from
    // the borders.
    const PixHandle l = MakeLayer(
        300, 240, 24, [&](int32_t, int32_t, int32_t k) { return colour[k]; }, 64);
    for (int32_t b : {2, 6}) {
        const auto got = Glass(l, 12, b);
        size_t same = 0;
        for (size_t i = 0; i < got.size(); i += 3) {
            for (int32_t k = 0; k < 3; ++k) ASSERT_LE(got[i + k], colour[k]);
            // Adds 1 when all three channels are unchanged. The bounds below then want more than
            // half of the pixels untouched, but not every one.
            same += got[i] == 50 && got[i + 1] == 100 && got[i + 2] == 150;
        }
        EXPECT_GT(same, got.size() / 3 / 2) << b;
        EXPECT_LT(same, got.size() / 3) << b;
    }
}

// The effect takes 24 bits alone: other depths, with or without a palette, give code 3, while a
// null layer or null parameters give 2.
TEST_F(StainedGlassTest, DepthsAndNullArguments) {
    const int32_t params[2] = {10, 3};
    struct Case {
        int32_t bits;
        bool palette;
    } cases[] = {{8, false}, {8, true}, {16, false}, {48, false}};
    for (const Case& c : cases) {
        const PixHandle l = Noise(20, 20, c.bits);
        if (c.palette) IntoPicture(l, true);
        int32_t out = 9;
        EXPECT_EQ(pxtStainedGlass(l, params, nullptr, &out), 0u);
        EXPECT_EQ(out, 3) << c.bits;
    }
    int32_t out = 9;
    EXPECT_EQ(pxtStainedGlass(0, params, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    out = 9;
    EXPECT_EQ(pxtStainedGlass(Noise(8, 8, 24), nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(StainedGlassTest, TinyLayersWithTheLargestCells) {
    // Sides of 1 to 3 pixels are far smaller than the cells and borders asked for; the result must
    // still hold every pixel.
    for (int32_t w = 1; w <= 3; ++w)
        for (int32_t h = 1; h <= 3; ++h)
            for (auto [a, b] : {std::pair{50, 20}, std::pair{2, 2}, std::pair{2, 20}}) {
                const auto got = Glass(Noise(w, h, 24), a, b);
                EXPECT_EQ(got.size(), size_t(w) * h * 3) << w << "x" << h;
            }
}

TEST_F(StainedGlassTest, CancelledAtOnceOrMidwayGivesNoLayer) {
    const PixHandle l = Noise(200, 150, 24, 16);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(200, 150, 8), 1, nullptr)), 0);
    const int32_t params[2] = {10, 3};
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    ASSERT_NE(Keep(pxtStainedGlass(l, params, &p, nullptr)), 0u);
    EXPECT_EQ(log.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    // At least three polls are needed for the first, middle and last stop below to be different:
    // with 3 polls they are 0, 1 and 2.
    ASSERT_GE(log.cancelCalls, 3);
    for (int32_t k : {0, log.cancelCalls / 2, log.cancelCalls - 1}) {
        CallbackLog stop;
        // The log lets k polls pass and answers stop on the next, so k = cancelCalls - 1 stops at
        // the very last poll of a full run.
        stop.cancelAfter = k;
        ProgressRecord q = stop.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtStainedGlass(l, params, &q, &out), 0u) << k;
        EXPECT_EQ(out, 9) << "no out-code for a cancel";
    }
}

TEST_F(StainedGlassTest, RefusedAllocationsGiveNoLayerAndLeaveNothing) {
    const PixHandle l = Noise(120, 100, 24, 32);
    const int32_t params[2] = {10, 3};
    int32_t failures = 0;
    for (uint32_t n = 1; n < 60; ++n) {
        // Refuses the n-th allocation from here on; 0 turns this off again right after the call,
        // so the test's own allocations are not hit.
        platform::pixpltfm::pixHeapFailNth(n);
        const PixHandle made = Keep(pxtStainedGlass(l, params, nullptr, nullptr));
        failures += made == 0;
        platform::pixpltfm::pixHeapFailNth(0);
    }
    // Some n may lie beyond the number of allocations made, where the call succeeds. At least one
    // refusal must have reached the caller, or the loop tested nothing.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace imaging::ops::testing
