// The grid, impressionist, light-marker and pointillism effects: the listed cases, clamped sizes,
// the same layer twice from the same seed, and a cancel in each pass.
#include <algorithm>
#include <array>

#include "imaging/ops/effect_helpers.h"
#include "ops_fixture.h"
#include "platform/base/random.h"

namespace imaging::ops::testing {
namespace {

using EffectsTest = OpsTest;

void Seed(uint32_t s) {
    platform::base::globalRandom().seed(s);
}

TEST_F(EffectsTest, GridOnUniformGrayRowsWinOverColumns) {
    for (int32_t bits : {8, 24}) {
        const PixHandle l = MakeLayer(70, 40, bits, [](int32_t, int32_t, int32_t) { return uint8_t(100); });
        const GridParams p{1, 0, 0};
        int32_t out = 12345;
        const auto got = Pixels(Keep(pxt3DGrid(l, &p, nullptr, &out)));
        EXPECT_EQ(out, 12345) << "untouched once the driver has run";
        const int32_t B = bits / 8;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 70; ++x) {
                const int32_t v = y & 15, h = x & 15;
                int32_t want = 100;
                if (v != 0 && v != 15 && h != 0 && h != 15)
                    want = v == 1 ? 8 : v == 14 ? 192 : h == 1 ? 192 : h == 14 ? 8 : 100;
                for (int32_t k = 0; k < B; ++k) ASSERT_EQ(got[(y * 70 + x) * B + k], want) << x << "," << y;
            }
    }
    // Hostile values clamp: cell 9 is 3 (64), strength -5 is 0, wavering 7 is 1.
    const PixHandle n = Noise(90, 70, 24);
    const GridParams hostile{9, -5, 7}, clamped{3, 0, 1};
    Seed(3);
    const auto a = Pixels(Keep(pxt3DGrid(n, &hostile, nullptr, nullptr)));
    Seed(3);
    EXPECT_EQ(a, Pixels(Keep(pxt3DGrid(n, &clamped, nullptr, nullptr))));
}

TEST_F(EffectsTest, RandomEffectsRepeatWithTheSeed) {
    const PixHandle l = Noise(200, 150, 24);
    auto run = [&](int32_t which) {
        const GridParams w{1, 1, 1};
        const int32_t size = 9;
        PixHandle made = 0;
        if (which == 0) made = pxt3DGrid(l, &w, nullptr, nullptr);
        if (which == 1) made = pxtImpressionistic(l, &size, nullptr, nullptr);
        if (which == 2) made = pxtPointillism(l, &size, nullptr, nullptr);
        return Pixels(Keep(made));
    };
    for (int32_t which = 0; which < 3; ++which) {
        Seed(11);
        const auto first = run(which);
        Seed(11);
        EXPECT_EQ(run(which), first) << which;
        Seed(12);
        EXPECT_NE(run(which), first) << which;
    }
}

TEST_F(EffectsTest, ImpressionistKeepsAUniformLayerAndClampsItsSize) {
    const PixHandle l =
        MakeLayer(100, 60, 24, [](int32_t, int32_t, int32_t b) { return uint8_t(40 + 50 * b); });
    for (int32_t b : {3, 12, 25, 0, -1}) {
        int32_t out = 9;
        EXPECT_EQ(Pixels(Keep(pxtImpressionistic(l, &b, nullptr, &out))), Pixels(l)) << b;
        EXPECT_EQ(out, 0);
    }
    // Cells larger than the layer: their points mostly fall outside it, and pixels without a point
    // near enough are 0. A layer all the same.
    const int32_t huge = 1000000;
    EXPECT_NE(Keep(pxtImpressionistic(l, &huge, nullptr, nullptr)), 0u);
    const PixHandle n = Noise(80, 50, 8);
    for (auto [hostile, clamped] : {std::pair{0, 3}, std::pair{-1, 3}, std::pair{1000000, 300}}) {
        Seed(5);
        const auto a = Pixels(Keep(pxtImpressionistic(n, &hostile, nullptr, nullptr)));
        Seed(5);
        EXPECT_EQ(a, Pixels(Keep(pxtImpressionistic(n, &clamped, nullptr, nullptr)))) << hostile;
    }
}

// The maximum over x - c/2 .. x - c/2 + c clipped to the layer, rows then columns.
std::vector<uint8_t> MaxModel(const std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t B, int32_t c) {
    std::vector<uint8_t> across(px.size()), down(px.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < B; ++k) {
                uint8_t m = 0;
                for (int32_t i = std::max(x - c / 2, 0); i <= std::min(x - c / 2 + c, w - 1); ++i)
                    m = std::max(m, px[(size_t(y) * w + i) * B + k]);
                across[(size_t(y) * w + x) * B + k] = m;
            }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < B; ++k) {
                uint8_t m = 0;
                for (int32_t i = std::max(y - c / 2, 0); i <= std::min(y - c / 2 + c, h - 1); ++i)
                    m = std::max(m, across[(size_t(i) * w + x) * B + k]);
                down[(size_t(y) * w + x) * B + k] = m;
            }
    return down;
}

TEST_F(EffectsTest, LightMarkerSpreadsALoneBrightPixelAndMatchesItsWindowAcrossTiles) {
    const PixHandle lone = MakeLayer(
        9, 9, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t(x == 4 && y == 4 ? 250 : 10); });
    const int32_t two = 2;
    const auto got = Pixels(Keep(pxtLightMarker(lone, &two, nullptr, nullptr)));
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x)
            ASSERT_EQ(got[y * 9 + x], std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1 ? 250 : 10)
                << x << "," << y;
    for (int32_t bits : {8, 24})
        for (int32_t c : {2, 3, 7, 32, 0, 99}) {
            const PixHandle l = Noise(53, 41, bits, 16);
            int32_t out = 9;
            const auto m = Pixels(Keep(pxtLightMarker(l, &c, nullptr, &out)));
            EXPECT_EQ(out, 0);
            EXPECT_EQ(m, MaxModel(Pixels(l), 53, 41, bits / 8, std::clamp(c, 2, 32))) << bits << " " << c;
        }
}

TEST_F(EffectsTest, PointillismDotsOnWhite) {
    // Spacing and radius: size 3 -> spacing 3; every pixel of a uniform layer is white, a pale rim
    // or a dot within 50 of the source.
    for (int32_t a : {3, 10, 40, 0, -7}) {
        const PixHandle l = MakeLayer(120, 80, 24, [](int32_t, int32_t, int32_t) { return uint8_t(100); });
        Seed(7);
        int32_t out = 9;
        const auto got = Pixels(Keep(pxtPointillism(l, &a, nullptr, &out)));
        EXPECT_EQ(out, 0);
        for (uint8_t v : got)
            ASSERT_TRUE(v == 255 || (v >= 50 && v <= 150) || (v >= 152 && v <= 202)) << a << " " << int(v);
        EXPECT_NE(std::count(got.begin(), got.end(), 255), static_cast<ptrdiff_t>(got.size())) << a;
    }
    // A layer narrower than the spacing: a layer (white where no centre falls inside it).
    const PixHandle narrow = Noise(5, 7, 8);
    for (int32_t big : {300, 1000000}) {
        const auto got = Pixels(Keep(pxtPointillism(narrow, &big, nullptr, nullptr)));
        ASSERT_EQ(got.size(), 35u);
        for (uint8_t v : got) ASSERT_TRUE(v == 255 || v <= 202) << int(v);
    }
}

TEST_F(EffectsTest, TwoEquallyNearCentresShareThePixel) {
    // Cells of 10: points (2, 5) and (12, 5); (7, 5) lies 5 from both, (6, 5) nearer the first.
    const int32_t points[4] = {2, 5, 12, 5};
    int32_t kept[9], best = 0;
    EXPECT_EQ(NearestCells(7, 5, 10, 2, 1, points, 20, 10, 20, &best, kept), 2);
    EXPECT_EQ(best, 5);
    EXPECT_EQ(kept[0], 0);
    EXPECT_EQ(kept[1], 1);
    EXPECT_EQ(NearestCells(6, 5, 10, 2, 1, points, 20, 10, 20, &best, kept), 1);
    EXPECT_EQ(best, 4);
    // Farther than the limit nothing is kept; a point beyond the layer does not count.
    EXPECT_EQ(NearestCells(7, 5, 10, 2, 1, points, 20, 10, 4, &best, kept), 0);
    EXPECT_EQ(NearestCells(7, 5, 10, 2, 1, points, 11, 10, 20, &best, kept), 1);
}

TEST_F(EffectsTest, CancelInEachPassLeavesNothing) {
    const PixHandle l = Noise(512, 300, 24);
    const int32_t c = 4;
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    ASSERT_NE(Keep(pxtLightMarker(l, &c, &p, nullptr)), 0u);
    EXPECT_EQ(log.positions, (std::vector<int32_t>{12, 25, 37, 50, 62, 75, 87, 100}));
    for (int32_t k = 0; k < log.cancelCalls; ++k) {
        CallbackLog stop;
        stop.cancelAfter = k;
        ProgressRecord q = stop.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtLightMarker(l, &c, &q, &out), 0u);
        EXPECT_EQ(out, 1);
    }
    // The patch and dot effects: a cancel at once and between blocks gives no layer and *out = 1.
    const int32_t size = 9;
    for (int32_t which = 0; which < 2; ++which)
        for (int32_t k : {0, 1}) {
            CallbackLog halt;
            halt.cancelAfter = k;
            ProgressRecord q = halt.Record();
            int32_t out = 9;
            EXPECT_EQ(
                which == 0 ? pxtImpressionistic(l, &size, &q, &out) : pxtPointillism(l, &size, &q, &out), 0u)
                << which << " " << k;
            EXPECT_EQ(out, 1);
        }
    const GridParams g{1, 0, 1};
    CallbackLog stop;
    stop.cancelAfter = 1;
    ProgressRecord q = stop.Record();
    int32_t out = 12345;
    EXPECT_EQ(pxt3DGrid(l, &g, &q, &out), 0u);
    EXPECT_EQ(out, 12345);
}

}  // namespace
}  // namespace imaging::ops::testing
