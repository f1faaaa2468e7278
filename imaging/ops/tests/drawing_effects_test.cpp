// Pastel and cross-hatch: the listed cases, clamped parameters, the same layer twice from the same
// seed, the source untouched and a cancel.
#include <algorithm>

#include "ops_fixture.h"
#include "platform/base/random.h"

namespace imaging::ops::testing {
namespace {

using DrawingEffectsTest = OpsTest;

void Seed(uint32_t s) {
    platform::base::globalRandom().seed(s);
}

TEST_F(DrawingEffectsTest, PastelOnAUniformLayerOnlyDarkens) {
    // No contrast, no strokes: v becomes v x (60 - level) / 60, the level clamped to 1..20.
    struct Case {
        int32_t level, value, want;
    } cases[] = {{20, 255, 170}, {30, 255, 170}, {1, 255, 250}, {0, 255, 250}, {-5, 255, 250}, {10, 90, 75}};
    for (int32_t bits : {8, 24})
        for (const Case& c : cases) {
            const PixHandle l =
                MakeLayer(70, 45, bits, [&](int32_t, int32_t, int32_t) { return uint8_t(c.value); });
            int32_t out = 9;
            const auto got = Pixels(Keep(pxtPastel(l, &c.level, nullptr, &out)));
            EXPECT_EQ(out, 0);
            ASSERT_EQ(got.size(), size_t(70) * 45 * (bits / 8));
            EXPECT_EQ(std::count(got.begin(), got.end(), c.want), static_cast<ptrdiff_t>(got.size()))
                << bits << " level " << c.level;
        }
}

TEST_F(DrawingEffectsTest, PastelSmearsBetweenTheSourceColoursAndRepeatsWithTheSeed) {
    // Two flat halves: strokes move pixels toward the other half's colour, never past it.
    const PixHandle l = MakeLayer(
        60, 40, 24, [](int32_t x, int32_t, int32_t b) { return uint8_t(x < 30 ? 20 + b : 200 - b); });
    const auto before = Pixels(l);
    const int32_t level = 1;
    Seed(4);
    const auto a = Pixels(Keep(pxtPastel(l, &level, nullptr, nullptr)));
    Seed(4);
    EXPECT_EQ(Pixels(Keep(pxtPastel(l, &level, nullptr, nullptr))), a);
    EXPECT_EQ(Pixels(l), before) << "source untouched";
    int32_t moved = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_GE(a[i], 20 * 59 / 60);
        ASSERT_LE(a[i], 200 * 59 / 60);
        moved += a[i] != before[i] * 59 / 60;
    }
    EXPECT_GT(moved, 0);
    // Flat areas away from the edge (beyond the ten-pixel strokes and their sides) only darken.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x : {0, 5, 16, 45, 59})
            EXPECT_EQ(a[(y * 60 + x) * 3], before[(y * 60 + x) * 3] * 59 / 60);
}

TEST_F(DrawingEffectsTest, PastelCancelledGivesNoLayer) {
    const PixHandle l = Noise(90, 70, 8);
    const int32_t level = 5;
    for (int32_t after : {0, 3}) {
        CallbackLog stop;
        stop.cancelAfter = after;
        ProgressRecord q = stop.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtPastel(l, &level, &q, &out), 0u);
        EXPECT_EQ(out, 1);
    }
    int32_t out = 9;
    EXPECT_EQ(pxtPastel(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    const PixHandle deep = Noise(8, 8, 16);
    EXPECT_EQ(pxtPastel(deep, &level, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
}

TEST_F(DrawingEffectsTest, CrossHatchClampsItsLengthAndRepeatsWithTheSeed) {
    const PixHandle l = Noise(90, 70, 24, 32);
    const auto before = Pixels(l);
    auto run = [&](int32_t length, uint32_t seed) {
        Seed(seed);
        int32_t out = 9;
        const auto got = Pixels(Keep(pxtCrossHatch(l, &length, nullptr, &out)));
        EXPECT_EQ(out, 0) << length;
        return got;
    };
    for (auto [hostile, clamped] :
         {std::pair{3, 5}, std::pair{0, 5}, std::pair{-1, 5}, std::pair{100, 60}, std::pair{1000000, 60}})
        EXPECT_EQ(run(hostile, 8), run(clamped, 8)) << hostile;
    EXPECT_EQ(run(12, 8), run(12, 8));
    EXPECT_NE(run(12, 8), run(12, 9));
    EXPECT_NE(run(12, 8), before);
    EXPECT_EQ(Pixels(l), before) << "source untouched";
    int32_t out = 9;
    const int32_t five = 5;
    EXPECT_EQ(pxtCrossHatch(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    for (int32_t bits : {16, 48}) {
        out = 9;
        EXPECT_EQ(pxtCrossHatch(Noise(8, 8, bits), &five, nullptr, &out), 0u);
        EXPECT_EQ(out, 3) << bits;
    }
}

TEST_F(DrawingEffectsTest, CrossHatchOnUniformGrayStaysNearItsMean) {
    // A group wholly inside a uniform 100 with X = 5 has the mean 99: M 108, Q 100, P within
    // trunc(74..124 x 1.1); the left-rising pass keeps the lighter of M 108, P 100 and Q in that range.
    const PixHandle l = MakeLayer(
        80, 60, 8, [](int32_t, int32_t, int32_t) { return uint8_t(100); }, 16);
    const int32_t five = 5;
    Seed(2);
    const auto got = Pixels(Keep(pxtCrossHatch(l, &five, nullptr, nullptr)));
    int32_t at108 = 0;
    for (int32_t y = 8; y < 52; ++y)
        for (int32_t x = 8; x < 72; ++x) {
            const uint8_t v = got[y * 80 + x];
            ASSERT_TRUE(v == 100 || (v >= 81 && v <= 136)) << x << "," << y << " " << int(v);
            at108 += v == 108;
        }
    EXPECT_GT(at108, 200);
    // A layer smaller than a stroke: every pixel the source's value or a stroke colour of it.
    const PixHandle tiny = MakeLayer(4, 4, 8, [](int32_t, int32_t, int32_t) { return uint8_t(100); });
    for (int32_t length : {5, 60}) {
        const auto small = Pixels(Keep(pxtCrossHatch(tiny, &length, nullptr, nullptr)));
        ASSERT_EQ(small.size(), 16u);
        for (uint8_t v : small) EXPECT_LE(v, 136) << length;
    }
}

TEST_F(DrawingEffectsTest, CrossHatchCancelledInEitherPassGivesNoLayer) {
    const PixHandle l = Noise(120, 90, 24);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(120, 90, 8), 1, nullptr)), 0);
    const int32_t length = 9;
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    const PixHandle made = Keep(pxtCrossHatch(l, &length, &p, nullptr));
    ASSERT_NE(made, 0u);
    EXPECT_NE(pixLayerGetMask(made, nullptr), 0u);
    ASSERT_FALSE(log.positions.empty());
    EXPECT_EQ(log.positions.front(), 0);
    EXPECT_EQ(log.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    for (int32_t k : {0, log.cancelCalls / 4, log.cancelCalls - 1}) {
        CallbackLog stop;
        stop.cancelAfter = k;
        ProgressRecord q = stop.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtCrossHatch(l, &length, &q, &out), 0u) << k;
        EXPECT_EQ(out, 1);
    }
}

TEST_F(DrawingEffectsTest, CharcoalRepeatsWithoutASeedAndClamps) {
    const PixHandle l = Noise(150, 110, 24, 64);
    const auto before = Pixels(l);
    auto run = [&](CharcoalParams p, uint32_t seed) {
        Seed(seed);
        int32_t out = 9;
        const auto got = Pixels(Keep(pxtCharcoal(l, &p, nullptr, &out)));
        EXPECT_EQ(out, 0);
        return got;
    };
    const auto a = run({10, 10, 2}, 1);
    EXPECT_EQ(run({10, 10, 2}, 77), a) << "reseeded with 2 at every stroke tile";
    EXPECT_EQ(Pixels(l), before) << "source untouched";
    ASSERT_EQ(a.size(), before.size());
    for (size_t i = 0; i < a.size(); i += 3) {
        ASSERT_EQ(a[i], a[i + 1]) << i;
        ASSERT_EQ(a[i], a[i + 2]) << i;
    }
    EXPECT_EQ(run({50, 10, 2}, 1), run({20, 10, 2}, 1));
    EXPECT_EQ(run({-3, 99, 9}, 1), run({0, 20, 5}, 1));
    EXPECT_NE(run({0, 0, 0}, 1), a);
}

TEST_F(DrawingEffectsTest, CharcoalOnAUniformLayer) {
    // Equalised to 255: no dark tones, so the dark strokes leave 128 and the result is the light
    // brush alone (or its blend) - the same gray for a gray and a 24-bit source.
    const CharcoalParams p{10, 10, 2};
    std::vector<uint8_t> gray;
    for (int32_t bits : {8, 24}) {
        const PixHandle l = MakeLayer(90, 70, bits, [](int32_t, int32_t, int32_t) { return uint8_t(77); });
        const auto got = Pixels(Keep(pxtCharcoal(l, &p, nullptr, nullptr)));
        std::vector<uint8_t> g;
        for (size_t i = 0; i < got.size(); i += bits / 8) g.push_back(got[i]);
        for (uint8_t v : g) ASSERT_GE(v, 128);
        if (bits == 8)
            gray = g;
        else
            EXPECT_EQ(g, gray);
    }
}

TEST_F(DrawingEffectsTest, CharcoalCancelledInEveryPassGivesNoLayer) {
    const PixHandle l = Noise(130, 100, 8, 32);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(130, 100, 8), 1, nullptr)), 0);
    const CharcoalParams p{10, 10, 2};
    CallbackLog log;
    ProgressRecord r = log.Record(0, 100);
    const PixHandle made = Keep(pxtCharcoal(l, &p, &r, nullptr));
    ASSERT_NE(made, 0u);
    EXPECT_NE(pixLayerGetMask(made, nullptr), 0u);
    EXPECT_EQ(log.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
    // Polls: one per block before its strokes are made, one per block, three per row in the brushes.
    for (int32_t k : {0, 20, 40, 200, log.cancelCalls - 1}) {
        CallbackLog stop;
        stop.cancelAfter = k;
        ProgressRecord q = stop.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtCharcoal(l, &p, &q, &out), 0u) << k;
        EXPECT_EQ(out, 1);
    }
    int32_t out = 9;
    EXPECT_EQ(pxtCharcoal(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(pxtCharcoal(Noise(8, 8, 48), &p, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
}

}  // namespace
}  // namespace imaging::ops::testing
