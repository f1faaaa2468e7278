// Row warps: settings, the zoom-row arithmetic, cosine rows, mirrors, and writes only inside the picture.
#include "driver/effects/effect_style_warp.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"
#include "style_test_pictures.h"

namespace driver::effects {
namespace {

using namespace driver::effects::testing;
using platform::kernel::PoolStats;

// Checks CEffectStyleWarp by giving it a format and settings, running Begin and Process, and
// comparing output samples with values worked out by hand. StylePicture supplies patterned input,
// flat markers that reveal writes, and guards around the planes. Set and Run work on the shared
// warp_, while tests that loop over cases build a fresh warp each time so no state carries over.
// TearDown runs while warp_ is still alive, so a pool block it took during a test and kept would
// count as a leak.
class WarpTest : public ::testing::Test {
  protected:
    void SetUp() override { mark_ = PoolStats::mark(); }
    void TearDown() override {
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    ComponentResult Set(int32_t mode, int32_t phase, int32_t amount) {
        WarpSettings s{mode, phase, amount};
        return warp_.SetProperty(kIdWarpSettings, &s);
    }
    // Process runs only if Begin succeeds; otherwise Begin's code is the result.
    ComponentResult Run(StylePicture& in, StylePicture& out) {
        const ComponentResult r = warp_.Begin(in.list);
        return r != 0 ? r : warp_.Process(in.list, out.image);
    }
    CEffectStyleWarp warp_;
    PoolStats::Mark mark_ = 0;
};

TEST_F(WarpTest, SettingsAreCheckedAndKept) {
    EXPECT_EQ(Set(3, 50, 50), 0);
    // Modes run from 0 to 8 and the amount from 0 to 50, so each entry lies just outside one
    // limit.
    for (const WarpSettings bad :
         {WarpSettings{9, 0, 10}, WarpSettings{-1, 0, 10}, WarpSettings{1, 0, 51}, WarpSettings{1, 0, -1}}) {
        WarpSettings s = bad;
        EXPECT_EQ(warp_.SetProperty(kIdWarpSettings, &s), 10);
    }
    WarpSettings got{};
    EXPECT_EQ(warp_.GetProperty(kIdWarpSettings, &got), 0);
    // The settings read back are those of the first Set, so the four refused records have changed
    // nothing.
    EXPECT_EQ(got.mode, 3);
    EXPECT_EQ(got.phase, 50);
    EXPECT_EQ(got.amount, 50);
    EXPECT_EQ(Set(1, -12345, 0), 0);  // any phase
    EXPECT_EQ(warp_.SetProperty(1234, &got), 4);
    EXPECT_EQ(warp_.GetProperty(1234, &got), 4);
    EXPECT_EQ(warp_.GetProperty(kIdWarpSettings, nullptr), 10);
    VideoFormat f{6, 64, 48, 64, 30, 1, 0};
    EXPECT_EQ(warp_.SetFormat(f), 10);  // luma-only pictures are not warped
    // A stride of 63 is too short for 64 samples a row. The same format with stride 64 is taken
    // below, still with code 9.
    f = {5, 64, 48, 63, 30, 1, 9};
    EXPECT_EQ(warp_.SetFormat(f), 10);
    f.stride = 64;
    EXPECT_EQ(warp_.SetFormat(f), 0);  // 4:4:4, and the format code is not looked at
}

TEST_F(WarpTest, ModeOrAmountZeroCopiesThePicture) {
    for (const WarpSettings s : {WarpSettings{0, 0, 50}, WarpSettings{3, 0, 0}}) {
        StylePicture in(3, 64, 48);
        StylePicture out(3, 64, 48);
        // Zeroing the output first means that matching samples must have been copied there by
        // Process.
        out.FillFlat(0, 0, 0);
        ASSERT_EQ(warp_.SetFormat(FormatOf(in.image)), 0);
        ASSERT_EQ(Set(s.mode, s.phase, s.amount), 0);
        ASSERT_EQ(Run(in, out), 0);
        EXPECT_EQ(out.Y(10, 10), in.Y(10, 10));
        EXPECT_EQ(out.U(5, 5), in.U(5, 5));
        EXPECT_EQ(out.V(31, 23), in.V(31, 23));
    }
}

TEST_F(WarpTest, StretchOfAWideRowFollowsTheSixteenthsArithmetic) {
    StylePicture in(3, 640, 480, 0);
    StylePicture out(3, 640, 480, 0);
    ASSERT_EQ(warp_.SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(Set(3, 50, 50), 0);
    ASSERT_EQ(Run(in, out), 0);
    // Luma: E = 427, off = 1704, S = 6816; chroma rows of 320: E = 214, off = 848, S = 3408.
    for (int32_t x : {0, 1, 100, 639}) {
        // Positions count in sixteenths of a sample: S = 6816 is 426 x 16, and off = 1704 is half
        // of the 213 spare samples (640 - 427). For x = 639, p = 6805 + 1704 = 8509, so i = 531
        // and f = 13, and the last sample read is 532.
        const int32_t p = x * 6816 / 640 + 1704;
        const int32_t i = p / 16, f = p % 16;
        // The weights are 15 - f and f over 15, not 16, so f = 15 takes the right-hand sample
        // alone.
        EXPECT_EQ(out.Y(x, 7), ((15 - f) * in.Y(i, 7) + f * in.Y(i + 1, 7)) / 15) << x;
    }
    // The same sum written out for x = 0: p = 1704 = 106 x 16 + 8, so the weights are 7 and 8.
    EXPECT_EQ(out.Y(0, 0), (7 * in.Y(106, 0) + 8 * in.Y(107, 0)) / 15);
    for (int32_t x : {0, 5, 319}) {
        // Chroma uses its own row length: at x = 0, p = 848 is exactly 53 x 16, so f = 0 and
        // sample 53 comes through unblended.
        const int32_t p = x * 3408 / 320 + 848;
        const int32_t i = p / 16, f = p % 16;
        EXPECT_EQ(out.U(x, 3), ((15 - f) * in.U(i, 3) + f * in.U(i + 1, 3)) / 15) << x;
        EXPECT_EQ(out.V(x, 3), ((15 - f) * in.V(i, 3) + f * in.V(i + 1, 3)) / 15) << x;
    }
}

TEST_F(WarpTest, MirrorsAndCosineRows) {
    struct Case {
        int32_t mode;
        std::vector<BYTE> expected;
    };
    // From a row of 1 2 3 4, mode 6 reflects the left half onto the right and mode 7 the right
    // half onto the left.
    for (const Case& c : {Case{6, {1, 2, 2, 1}}, Case{7, {4, 3, 3, 4}}}) {
        SCOPED_TRACE(c.mode);
        CEffectStyleWarp warp;
        StylePicture in(5, 4, 2);
        StylePicture out(5, 4, 2);
        // Type 5 has chroma at full width, so one pattern and one expected row serve luma and
        // chroma alike.
        in.Fill([](int32_t x, int32_t) { return static_cast<BYTE>(x + 1); },
                [](int32_t x, int32_t) { return static_cast<BYTE>(x + 1); },
                [](int32_t x, int32_t) { return static_cast<BYTE>(x + 1); });
        // The amount must not be 0, as that would copy the picture whatever the mode.
        WarpSettings s{c.mode, 0, 10};
        ASSERT_EQ(warp.SetFormat(FormatOf(in.image)), 0);
        ASSERT_EQ(warp.SetProperty(kIdWarpSettings, &s), 0);
        ASSERT_EQ(warp.Begin(in.list), 0);
        ASSERT_EQ(warp.Process(in.list, out.image), 0);
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(out.Y(x, 1), c.expected[x]);
            EXPECT_EQ(out.U(x, 0), c.expected[x]);
        }
    }
    // Cosine rows with phase 0 over 480 rows: 0 -> 0, 120 -> 70, 479 -> 479.
    StylePicture in(3, 64, 480);
    StylePicture out(3, 64, 480);
    // Each row carries its own number modulo 256, so a sample tells its source row: output row 120
    // must hold 70, where a plain copy would hold 120.
    in.Fill([](int32_t, int32_t y) { return static_cast<BYTE>(y & 0xFF); },
            [](int32_t, int32_t y) { return static_cast<BYTE>(y & 0xFF); },
            [](int32_t, int32_t y) { return static_cast<BYTE>(y & 0xFF); });
    ASSERT_EQ(warp_.SetFormat(FormatOf(in.image)), 0);
    ASSERT_EQ(Set(5, 0, 20), 0);
    ASSERT_EQ(Run(in, out), 0);
    EXPECT_EQ(out.Y(3, 0), in.Y(3, 0));
    EXPECT_EQ(out.Y(3, 120), in.Y(3, 70));
    EXPECT_EQ(out.Y(3, 479), in.Y(3, 479));
}

TEST_F(WarpTest, SkipModeAndNarrowPlanesWriteNothing) {
    // Mode 8 writes nothing at all; zoom rows on a plane narrower than 32 samples skip that plane.
    struct Case {
        int32_t mode, width;
        bool lumaWritten, chromaWritten;
    };
    // In type 3 a width of 40 has chroma rows of 20, too narrow, so only luma is written; a width
    // of 64 has chroma rows of 32, just enough. At 31 luma falls short too.
    for (const Case& c : {Case{8, 64, false, false}, Case{3, 31, false, false}, Case{1, 40, true, false},
                          Case{4, 64, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " width " << c.width);
        CEffectStyleWarp warp;
        StylePicture in(3, c.width, 32);
        StylePicture out(3, c.width, 32);
        // Marks the planes with 1, 2 and 3; a plane counts as written once a single sample differs
        // from its mark.
        out.FillFlat(1, 2, 3);
        WarpSettings s{c.mode, 10, 50};
        ASSERT_EQ(warp.SetFormat(FormatOf(in.image)), 0);
        ASSERT_EQ(warp.SetProperty(kIdWarpSettings, &s), 0);
        ASSERT_EQ(warp.Begin(in.list), 0);
        ASSERT_EQ(warp.Process(in.list, out.image), 0);
        bool lumaWritten = false, chromaWritten = false;
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < c.width; ++x) lumaWritten |= out.Y(x, y) != 1;
        }
        for (int32_t y = 0; y < out.chromaHeight(); ++y) {
            for (int32_t x = 0; x < out.chromaWidth(); ++x)
                chromaWritten |= out.U(x, y) != 2 || out.V(x, y) != 3;
        }
        EXPECT_EQ(lumaWritten, c.lumaWritten);
        EXPECT_EQ(chromaWritten, c.chromaWritten);
    }
}

TEST_F(WarpTest, EveryModeStaysInsideSmallAndOddPictures) {
    // Goes through 3 x 7 x 6 x 9 x 4 = 4536 combinations. Widths 31 and 33 lie on either side of
    // the 32-sample limit for zoom rows, and odd sizes bring in the rounding of halved chroma
    // planes.
    for (int32_t type : {3, 4, 5}) {
        for (int32_t w : {1, 2, 3, 7, 31, 33, 65}) {
            for (int32_t h : {1, 2, 5, 6, 7, 19}) {
                for (int32_t mode = 0; mode <= 8; ++mode) {
                    for (int32_t phase : {0, 37, 50, 99}) {
                        CEffectStyleWarp warp;
                        StylePicture in(type, w, h);
                        StylePicture out(type, w, h);
                        WarpSettings s{mode, phase, 50};
                        ASSERT_EQ(warp.SetFormat(FormatOf(in.image)), 0);
                        ASSERT_EQ(warp.SetProperty(kIdWarpSettings, &s), 0);
                        ASSERT_EQ(warp.Begin(in.list), 0);
                        ASSERT_EQ(warp.Process(in.list, out.image), 0);
                        // Looks only at the guards around the output, not at the picture. ASSERT
                        // stops at the first damaged guard, and the message names the combination
                        // to repeat.
                        ASSERT_TRUE(out.GuardsIntact()) << "type " << type << " " << w << "x" << h << " mode "
                                                        << mode << " phase " << phase;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace driver::effects
