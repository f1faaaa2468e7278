// Edge drawing, contours, the dark marker, scratch removal and the edge-preserving smoothing: the
// documented cases as tables, brute-force models over several blocks, the SSE2 minimum against its
// twin, clamps of hostile values, and cancels.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "imaging/ops/rank_filters.h"
#include "imaging/ops/smart_blue.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using NeighbourhoodOpsTest = OpsTest;

// Reads one byte of packed pixels: rows of w pixels, B bytes each, no padding. There is no bounds
// check, so callers clip or clamp x and y first. For w = 20, B = 3, pixel (9, 1), channel 2 the
// index is (20 + 9) * 3 + 2 = 89.
uint8_t Byte(const std::vector<uint8_t>& px, int32_t w, int32_t B, int32_t x, int32_t y, int32_t c) {
    return px[(static_cast<size_t>(y) * w + x) * B + c];
}

// ---- Edge drawing ----

TEST_F(NeighbourhoodOpsTest, ContourDrawingUniformAndStep) {
    // Mode 1 is the inverse of mode 0: flat areas go to 255 and full-strength edges to 0.
    struct Case {
        int32_t mode;
        uint8_t uniform, edge;
    } cases[] = {{0, 0, 255}, {1, 255, 0}};
    for (const Case& c : cases) {
        for (int32_t bits : {8, 24}) {
            SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(bits));
            const ContourDrawingParams p{10, c.mode};
            // The out-code starts at 9, a value no check in these tests expects, so an operation
            // that leaves it unwritten fails the comparison. The other tests do the same.
            int32_t out = 9;
            const auto flat = Pixels(Keep(pxtContourDrawing(
                MakeLayer(20, 9, bits, [](int32_t, int32_t, int32_t) { return uint8_t(90); }), &p, nullptr,
                &out)));
            EXPECT_EQ(out, 0);
            // The flat check takes in the border pixels too, which have to carry the same value as
            // a flat interior: 0 in mode 0, 255 in mode 1.
            EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [&](uint8_t v) { return v == c.uniform; }));
            // A vertical step from 0 to 255 between columns 9 and 10: e = 1020 at both.
            const PixHandle step = MakeLayer(
                20, 9, bits, [](int32_t x, int32_t, int32_t) { return uint8_t(x >= 10 ? 255 : 0); });
            // Only columns 9 and 10 have both sides of the step in their 3 x 3 window. There |gx|
            // = (1 + 2 + 1) * 255 = 1020, which is cut to 255, so mode 0 gives 255 and mode 1
            // gives 255 - 255 = 0.
            const auto px = Pixels(Keep(pxtContourDrawing(step, &p, nullptr, &out)));
            const int32_t B = bits / 8;
            // Rows 0 and 8 and columns 0 and 19 are left out, because the border is filled rather
            // than computed and so doesn't show the step.
            for (int32_t y = 1; y < 8; ++y)
                for (int32_t x = 1; x < 19; ++x)
                    for (int32_t b = 0; b < B; ++b)
                        ASSERT_EQ(Byte(px, 20, B, x, y, b), (x == 9 || x == 10) ? c.edge : c.uniform)
                            << x << "," << y;
        }
    }
}

// The formula over the whole layer, border pixels 0 or 255.
std::vector<uint8_t> ContourModel(const std::vector<uint8_t>& s, int32_t w, int32_t h, int32_t B, int32_t t,
                                  int32_t mode) {
    // The loops below skip the outermost pixels, so this fill is their final value: 0 in mode 0,
    // 255 in mode 1. A layer under 3 pixels wide or high would be all fill.
    std::vector<uint8_t> out(s.size(), mode ? 255 : 0);
    auto at = [&](int32_t x, int32_t y, int32_t c) { return int32_t{Byte(s, w, B, x, y, c)}; };
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) {
            int32_t e[3], sum = 0;
            // Each channel gets its own strength first, since mode 0 uses them separately and mode
            // 1 needs their sum. The array holds three, so B may be 1 or 3 only.
            for (int32_t c = 0; c < B; ++c) {
                const int32_t gy = at(x - 1, y - 1, c) + 2 * at(x, y - 1, c) + at(x + 1, y - 1, c) -
                                   at(x - 1, y + 1, c) - 2 * at(x, y + 1, c) - at(x + 1, y + 1, c);
                const int32_t gx = at(x + 1, y - 1, c) + 2 * at(x + 1, y, c) + at(x + 1, y + 1, c) -
                                   at(x - 1, y - 1, c) - 2 * at(x - 1, y, c) - at(x - 1, y + 1, c);
                // Capping |gy| but not |gx| has no effect on the result: once |gy| reaches 255 the
                // strength is at least 255, which is above the highest threshold of 254 and is cut
                // to 255 when used.
                e[c] = std::abs(gx) + std::min(std::abs(gy), 255);
                sum += std::min(e[c], 255);
            }
            // The mean is taken over strengths already cut to 255 and rounds down, so one very
            // strong channel can't outweigh the others.
            const int32_t u = sum / B;
            for (int32_t c = 0; c < B; ++c) {
                uint8_t& o = out[(static_cast<size_t>(y) * w + x) * B + c];
                // Mode 0 decides per channel, mode 1 gives all channels one value. With t = 100
                // and strengths 90, 120 and 300, mode 0 writes 0, 120 and 255; mode 1 has u = (90
                // + 120 + 255) / 3 = 155 and writes 100 to all three. A strength equal to t counts
                // as an edge.
                o = mode == 0 ? (e[c] < t ? 0 : std::min(e[c], 255)) : (u < t ? 255 : 255 - u);
            }
        }
    return out;
}

TEST_F(NeighbourhoodOpsTest, ContourDrawingEqualsTheModelAcrossBlocks) {
    for (int32_t bits : {8, 24})
        for (int32_t mode : {0, 1})
            for (int32_t t : {0, 100, 254}) {
                SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(mode) + " " + std::to_string(t));
                // Blocks of 16 cut 77 x 50 into 5 x 4 cells, the last column 13 pixels wide and
                // the last row 2 high. Windows at the seams need pixels from neighbouring blocks,
                // and the partial cells are covered as well.
                const PixHandle l = Noise(77, 50, bits, 16);
                const ContourDrawingParams p{t, mode};
                const PixHandle r = Keep(pxtContourDrawing(l, &p, nullptr, nullptr));
                ASSERT_NE(r, 0u);
                EXPECT_EQ(Pixels(r), ContourModel(Pixels(l), 77, 50, bits / 8, t, mode));
            }
}

TEST_F(NeighbourhoodOpsTest, ContourDrawingClampsAndRefuses) {
    const PixHandle l = Noise(30, 20, 24);
    const auto src = Pixels(l);
    // Pairs the parameters as given with the values the model must use to match: the threshold is
    // held to 0..254 and the mode to 0..1, so 300 acts as 254 and mode 7 as mode 1.
    struct Case {
        ContourDrawingParams given;
        int32_t t, mode;
    } cases[] = {{{-5, 0}, 0, 0}, {{300, 0}, 254, 0}, {{50, 7}, 50, 1}, {{50, -3}, 50, 0}};
    for (const Case& c : cases) {
        const PixHandle r = Keep(pxtContourDrawing(l, &c.given, nullptr, nullptr));
        ASSERT_NE(r, 0u);
        EXPECT_EQ(Pixels(r), ContourModel(src, 30, 20, 3, c.t, c.mode));
    }
    int32_t out = 9;
    const ContourDrawingParams p{1, 0};
    // The refusals differ by code: 3 for a depth the operation doesn't take, here 16 bits, and 2
    // for missing parameters. Both return handle 0, so there is nothing to keep.
    EXPECT_EQ(pxtContourDrawing(Noise(4, 4, 16), &p, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(pxtContourDrawing(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

// ---- Contours ----

TEST_F(NeighbourhoodOpsTest, FindContourOfAWhiteSquare) {
    // A white 8 x 6 square at (5, 4) on black.
    auto inSquare = [](int32_t x, int32_t y) { return x >= 5 && x < 13 && y >= 4 && y < 10; };
    for (int32_t bits : {8, 24}) {
        const PixHandle l = MakeLayer(
            20, 15, bits, [&](int32_t x, int32_t y, int32_t) { return uint8_t(inSquare(x, y) ? 255 : 0); });
        // Threshold 128, all channels, bright side marked: the line falls on the white pixels
        // inside the square, not on the black ones around it.
        const FindContourParams p{128, 0, 1};
        int32_t out = 9;
        const auto px = Pixels(Keep(pxtFindContour(l, &p, nullptr, &out)));
        EXPECT_EQ(out, 0);
        const int32_t B = bits / 8;
        for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // The expected ring is every square pixel with at least one of its four direct
                // neighbours outside. That is 8 * 6 - 6 * 4 = 24 pixels. The square stays clear of
                // the layer's border, so the whole layer can be checked.
                const bool outline = inSquare(x, y) && !(inSquare(x - 1, y) && inSquare(x + 1, y) &&
                                                         inSquare(x, y - 1) && inSquare(x, y + 1));
                for (int32_t b = 0; b < B; ++b)
                    ASSERT_EQ(Byte(px, 20, B, x, y, b), outline ? 255 : 0) << x << "," << y;
            }
    }
}

std::vector<uint8_t> FindContourModel(const std::vector<uint8_t>& s, int32_t w, int32_t h, int32_t B,
                                      int32_t t, int32_t channel, bool bright) {
    // Everything starts at 0, and the border pixels as well as any channel that isn't selected
    // stay so.
    std::vector<uint8_t> out(s.size(), 0);
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x)
            for (int32_t c = 0; c < B; ++c) {
                // Channels 1 to 3 count down from the last byte of the pixel: 1 is byte 2, 2 is
                // byte 1, 3 is byte 0. Channel 0 means all of them, and 8-bit layers ignore the
                // setting.
                if (B == 3 && channel != 0 && c != 3 - channel) continue;
                const int32_t v = Byte(s, w, B, x, y, c);
                const int32_t n[4] = {Byte(s, w, B, x - 1, y, c), Byte(s, w, B, x + 1, y, c),
                                      Byte(s, w, B, x, y - 1, c), Byte(s, w, B, x, y + 1, c)};
                bool mark = false;
                // The pixel must lie strictly on its side of the threshold while a neighbour equal
                // to it counts as the other side. At t = 60 in dark mode, 59 beside 60 is marked;
                // a pixel of exactly 60 is marked in neither mode.
                for (int32_t q : n) mark |= bright ? (v > t && q <= t) : (v < t && q >= t);
                if (mark) out[(static_cast<size_t>(y) * w + x) * B + c] = 255;
            }
    return out;
}

TEST_F(NeighbourhoodOpsTest, FindContourEqualsTheModelWithClamps) {
    // Thresholds are held to 1..254 and channels to 0..3. The narrower range than for edge drawing
    // leaves values on both sides of the threshold. The 5 in the fourth case shows that any
    // nonzero bright counts as set.
    struct Case {
        FindContourParams given;
        int32_t t, channel;
    } cases[] = {{{128, 0, 1}, 128, 0}, {{128, 1, 1}, 128, 1}, {{60, 2, 0}, 60, 2},   {{200, 3, 5}, 200, 3},
                 {{-5, 0, 1}, 1, 0},    {{300, 0, 0}, 254, 0}, {{100, 9, 1}, 100, 3}, {{100, -2, 0}, 100, 0}};
    for (int32_t bits : {8, 24}) {
        const PixHandle l = Noise(70, 41, bits, 16);
        const auto src = Pixels(l);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(c.given.threshold) + " " +
                         std::to_string(c.given.channel));
            const PixHandle r = Keep(pxtFindContour(l, &c.given, nullptr, nullptr));
            ASSERT_NE(r, 0u);
            const auto got = Pixels(r);
            EXPECT_EQ(got, FindContourModel(src, 70, 41, bits / 8, c.t, c.channel, c.given.bright != 0));
            // Checks the byte order apart from the model: with channel 1 the bytes 0 and 1 of each
            // pixel must remain 0, whatever the model says.
            if (bits == 24 && c.channel == 1)
                for (size_t i = 0; i < got.size(); ++i)
                    if (i % 3 != 2) {
                        ASSERT_EQ(got[i], 0) << "channel 1 sets byte 2 only";
                    }
        }
    }
}

// ---- Dark marker ----

// The minimum over the (c + 1)-square from c / 2 above and left, clipped to the layer.
std::vector<uint8_t> MinModel(const std::vector<uint8_t>& s, int32_t w, int32_t h, int32_t B, int32_t c) {
    std::vector<uint8_t> out(s.size());
    // The window is c + 1 wide, so it is centred for even c only. For c = 7, e is 3 and the window
    // reaches 3 pixels left and up but 4 right and down.
    const int32_t e = c / 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t ch = 0; ch < B; ++ch) {
                // 255 is the neutral start for a minimum. The clipped window still holds the pixel
                // itself, so the start value can't leak into the result.
                uint8_t v = 255;
                for (int32_t j = std::max(y - e, 0); j <= std::min(y - e + c, h - 1); ++j)
                    for (int32_t i = std::max(x - e, 0); i <= std::min(x - e + c, w - 1); ++i)
                        v = std::min(v, Byte(s, w, B, i, j, ch));
                out[(static_cast<size_t>(y) * w + x) * B + ch] = v;
            }
    return out;
}

TEST_F(NeighbourhoodOpsTest, DarkMarkerEqualsTheWindowMinimum) {
    // The field given is what the operation receives and c the size it must act on, held to 2..32.
    // Size 32 with blocks of 8 makes a window reach across several blocks, and the one-pixel-wide
    // or high layers clip nearly all of it. A tile of 0 leaves the layer's block size alone.
    struct Case {
        int32_t w, h, tile, given, c;
    } cases[] = {{61, 47, 16, 2, 2},  {61, 47, 16, 7, 7},      {40, 33, 0, 32, 32}, {40, 33, 8, 1, 2},
                 {40, 33, 8, 40, 32}, {1, 30, 0, 8, 8},        {30, 1, 0, 8, 8},    {1, 1, 0, 5, 5},
                 {50, 20, 7, 0, 2},   {50, 20, 7, 1000000, 32}};
    for (int32_t bits : {8, 24})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                         " size " + std::to_string(c.given));
            const PixHandle l = Noise(c.w, c.h, bits, c.tile);
            int32_t out = 9;
            const PixHandle r = Keep(pxtDarkMarker(l, &c.given, nullptr, &out));
            ASSERT_NE(r, 0u);
            EXPECT_EQ(out, 0);
            EXPECT_EQ(Pixels(r), MinModel(Pixels(l), c.w, c.h, bits / 8, c.c));
        }
}

TEST_F(NeighbourhoodOpsTest, DarkMarkerLastColumnAndOnePixelWide) {
    // A bright line in the last column takes the minimum of the window, which includes it.
    const PixHandle l =
        MakeLayer(10, 4, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(x == 9 ? 250 : 100 + x); });
    // With size 2 the window of column 9 would be columns 8 to 10 and is clipped to 8 and 9, so
    // the result is min(108, 250) = 108.
    const int32_t c = 2;
    const auto px = Pixels(Keep(pxtDarkMarker(l, &c, nullptr, nullptr)));
    EXPECT_EQ(px[9], 108);
    // One pixel wide: each pixel keeps the minimum of its own column window (not 255).
    const PixHandle one =
        MakeLayer(1, 6, 24, [](int32_t, int32_t y, int32_t b) { return uint8_t(10 * y + b); });
    const auto col = Pixels(Keep(pxtDarkMarker(one, &c, nullptr, nullptr)));
    EXPECT_EQ(col[0], 0);
    EXPECT_EQ(col[3 * 5 + 2], 42);  // rows 4 and 5
}

TEST_F(NeighbourhoodOpsTest, MinKernelTwins) {
    // Both destinations start equal and are compared whole after each round, so a kernel that
    // writes past n bytes fails too. Results carry over from one length to the next.
    std::vector<uint8_t> s(1000), a(1000), b(1000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 2654435761u >> 13), a[i] = b[i] = uint8_t(i * 7);
    // The lengths sit around the 16 bytes of an SSE2 register: nothing, less than one, exactly
    // one, and a remainder. The source starts one byte in, which tests unaligned reads; from there
    // 999 is the longest length that fits in 1000 bytes.
    for (size_t n : {0, 1, 15, 16, 17, 999}) {
        SimdMinInto()(a.data(), s.data() + 1, n);
        ScalarMinInto()(b.data(), s.data() + 1, n);
        EXPECT_EQ(a, b) << n;
    }
}

TEST_F(NeighbourhoodOpsTest, DarkMarkerProgressCancelAndRefusals) {
    const PixHandle l = Noise(100, 40, 24, 16);  // 7 x 3 blocks
    const int32_t c = 4;
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    ASSERT_NE(Keep(pxtDarkMarker(l, &c, &p, nullptr)), 0u);
    // Two passes over 21 blocks with one report each make 42. Index 20 is therefore the last
    // report of the first pass.
    ASSERT_EQ(log.positions.size(), 42u);
    EXPECT_EQ(log.positions[20], 50) << "the first pass ends at the middle";
    EXPECT_EQ(log.positions.back(), 100);
    // Cancel at once, in the first pass after a poll, and in the second pass.
    for (int32_t after : {0, 2, 4}) {
        // A new log for each round, because the log counts its cancel calls and a reused one would
        // answer from the old count. It must outlive the run, as the record holds its address.
        CallbackLog cl;
        cl.cancelAfter = after;
        ProgressRecord cp = cl.Record();
        int32_t out = 9;
        EXPECT_EQ(pxtDarkMarker(l, &c, &cp, &out), 0u) << after;
        EXPECT_EQ(out, 1);
    }
    int32_t out = 9;
    EXPECT_EQ(pxtDarkMarker(Noise(3, 3, 16), &c, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(pxtDarkMarker(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

// ---- Scratch removal ----

std::vector<uint8_t> ScratchModel(const std::vector<uint8_t>& s, int32_t w, int32_t h, int32_t t, int32_t r) {
    // The result starts as a copy while all windows read from s, so a replaced pixel doesn't
    // influence its neighbours.
    std::vector<uint8_t> out = s;
    // One below the median. A window has (2r + 1)^2 = 4r(r + 1) + 1 values with the median at
    // place 2r(r + 1) + 1; for r = 1 this picks the 4th of 9 instead of the 5th, leaning slightly
    // to the dark side.
    const int32_t rank = 2 * r * (r + 1);
    std::vector<uint8_t> win;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t v[3];
            bool replace = false;
            for (int32_t c = 0; c < 3; ++c) {
                win.clear();
                // Positions outside the layer repeat the nearest edge pixel, so the window is
                // full-size everywhere and the rank exists even in a 1 x 1 layer.
                for (int32_t j = y - r; j <= y + r; ++j)
                    for (int32_t i = x - r; i <= x + r; ++i)
                        win.push_back(Byte(s, w, 3, std::clamp(i, 0, w - 1), std::clamp(j, 0, h - 1), c));
                // The rank counts from 1 and iterators from 0, hence the - 1.
                std::nth_element(win.begin(), win.begin() + rank - 1, win.end());
                v[c] = win[rank - 1];
                // One channel more than t away from its ranked value is enough to replace all
                // three; a difference of exactly t is not. The loop must run through all channels
                // even after a hit, because v is copied whole.
                replace |= std::abs(int32_t{Byte(s, w, 3, x, y, c)} - v[c]) > t;
            }
            if (replace) std::copy(v, v + 3, out.begin() + (static_cast<size_t>(y) * w + x) * 3);
        }
    return out;
}

TEST_F(NeighbourhoodOpsTest, ScratchRemovalEqualsTheRankModel) {
    // The threshold is held to 0..128 and the radius to 1..100. In the radius 100 case the window
    // of 201 x 201 is far larger than the 12 x 20 layer, so most of its values are repeated edge
    // pixels.
    struct Case {
        int32_t w, h, tile;
        ScratchRemovalParams given;
        int32_t t, r;
    } cases[] = {{45, 37, 16, {20, 1}, 20, 1},     {45, 37, 16, {0, 2}, 0, 2}, {45, 37, 16, {60, 5}, 60, 5},
                 {30, 9, 0, {10, 0}, 10, 1},       {30, 9, 0, {-4, -7}, 0, 1}, {30, 9, 0, {500, 1}, 128, 1},
                 {12, 20, 8, {30, 1000}, 30, 100}, {1, 1, 0, {5, 3}, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r));
        const PixHandle l = Noise(c.w, c.h, 24, c.tile);
        int32_t out = 9;
        const PixHandle r = Keep(pxtScratchRemoval(l, &c.given, nullptr, &out));
        ASSERT_NE(r, 0u);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(Pixels(r), ScratchModel(Pixels(l), c.w, c.h, c.t, c.r));
    }
}

TEST_F(NeighbourhoodOpsTest, ScratchRemovalDocumentedCases) {
    // One pixel 200 above a uniform 30 is replaced; 100 above stays (threshold 128).
    for (auto [bump, replaced] : {std::pair{200, true}, std::pair{100, false}}) {
        const PixHandle l = MakeLayer(9, 9, 24, [&](int32_t x, int32_t y, int32_t) {
            return uint8_t(x == 4 && y == 4 ? 30 + bump : 30);
        });
        // With radius 2 the window has 25 values, of which one is the bump, so rank 12 gives the
        // plain 30. The bump then differs by 200 > 128 or by 100 <= 128.
        const ScratchRemovalParams p{128, 2};
        const auto px = Pixels(Keep(pxtScratchRemoval(l, &p, nullptr, nullptr)));
        EXPECT_EQ(px[(4 * 9 + 4) * 3], replaced ? 30 : 30 + bump);
    }
    // Radius 1: the fourth smallest of the nine.
    const uint8_t vals[9] = {90, 10, 80, 20, 250, 30, 70, 40, 60};
    const PixHandle l = MakeLayer(3, 3, 24, [&](int32_t x, int32_t y, int32_t) { return vals[y * 3 + x]; });
    const ScratchRemovalParams p{0, 1};
    const auto px = Pixels(Keep(pxtScratchRemoval(l, &p, nullptr, nullptr)));
    // Sorted, the values are 10, 20, 30, 40, 60 and up. The result 40 tells this rank from a true
    // median, which would be 60. Threshold 0 lets any difference replace the centre.
    EXPECT_EQ(px[4 * 3], 40);
    int32_t out = 9;
    EXPECT_EQ(pxtScratchRemoval(Noise(5, 5, 8), &p, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(pxtScratchRemoval(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

// ---- Edge-preserving smoothing ----

TEST_F(NeighbourhoodOpsTest, SmartBlueDerivedValues) {
    const SmartBlueValues v = DeriveSmartBlue(1000, 1000);
    EXPECT_FLOAT_EQ(v.f, 12.5f);
    EXPECT_EQ(v.g, 13);
    EXPECT_EQ(v.boxes, 2);
    EXPECT_EQ(v.lo[0], 5);
    EXPECT_EQ(v.hi[0], 6);
    EXPECT_EQ(v.lo[1], 2);
    EXPECT_EQ(v.hi[1], 3);
    EXPECT_EQ(v.t, 10);
    EXPECT_EQ(v.ak, 300);
    EXPECT_EQ(DeriveSmartBlue(100, 1).ak, 57);
    EXPECT_EQ(DeriveSmartBlue(1, 1).ak, 0);
    // No boxes is a valid outcome: smoothing with {1, 1} still returns a layer for the 2 x 2 case
    // further down.
    EXPECT_EQ(DeriveSmartBlue(1, 1).boxes, 0);
    EXPECT_EQ(DeriveSmartBlue(1, 1).t, 3);
    // Clamps: 0 as 1, 10^6 as 1000.
    EXPECT_EQ(DeriveSmartBlue(0, 0).ak, DeriveSmartBlue(1, 1).ak);
    EXPECT_EQ(DeriveSmartBlue(1000000, 1000000).g, 13);
}

TEST_F(NeighbourhoodOpsTest, SmartBlueUniformHueAndEdge) {
    const SmartBlueParams p{100, 100};
    int32_t out = 9;
    const PixHandle flat =
        MakeLayer(40, 30, 24, [](int32_t, int32_t, int32_t b) { return uint8_t(40 + 50 * b); });
    const auto src = Pixels(flat);
    // Equality is exact, so the result may not drift by even one rounding step on a flat area with
    // three different channel values.
    EXPECT_EQ(Pixels(Keep(pxtSmartBlue(flat, &p, nullptr, &out))), src);
    EXPECT_EQ(out, 0);
    // Every pixel's channels move by one delta (unless clipped at 0 or 255).
    const PixHandle n = MakeLayer(60, 50, 24, [](int32_t x, int32_t y, int32_t b) {
        return uint8_t(60 + b * 40 + ((x * 7 + y * 3) % 23));
    });
    const auto a = Pixels(n), r = Pixels(Keep(pxtSmartBlue(n, &p, nullptr, &out)));
    for (size_t i = 0; i < a.size(); i += 3) {
        // Bytes promote to int, so d can be negative. Moving all three channels by the same d
        // keeps the differences between them. The input spans 60 to 162, which leaves room on both
        // ends before clipping.
        const int32_t d = r[i] - a[i];
        ASSERT_EQ(r[i + 1] - a[i + 1], d) << i;
        ASSERT_EQ(r[i + 2] - a[i + 2], d) << i;
    }
    // A sharp vertical edge between two flat areas: both sides keep their brightness.
    const PixHandle e =
        MakeLayer(40, 30, 24, [](int32_t x, int32_t, int32_t) { return uint8_t(x < 20 ? 30 : 220); });
    const auto es = Pixels(e);
    // Each side must come back unchanged right up to columns 19 and 20, so the smoothing may not
    // mix 30 and 220 across the edge.
    EXPECT_EQ(Pixels(Keep(pxtSmartBlue(e, &p, nullptr, &out))), es);
}

TEST_F(NeighbourhoodOpsTest, SmartBlueNarrowEdgeTilesAndSmallLayers) {
    const SmartBlueParams p{300, 1000};  // g + 2 = 15
    // The field layer says whether a result is expected: both sides must reach 15. The widths 257,
    // 513 and 259 leave edge tiles of 1 or 3 pixels after tiles of 256, narrower than that
    // minimum.
    struct Case {
        int32_t w, h;
        bool layer;
    } cases[] = {{257, 258, true}, {513, 260, true}, {259, 20, true},
                 {14, 100, false}, {100, 14, false}, {15, 15, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const PixHandle l = Noise(c.w, c.h, 24);
        int32_t out = 9;
        const PixHandle r = Keep(pxtSmartBlue(l, &p, nullptr, &out));
        EXPECT_EQ(r != 0, c.layer);
        // The out-code is 0 even when the layer is too small and no result comes back, so callers
        // must look at the handle.
        EXPECT_EQ(out, 0);
    }
    // The 3-pixel edge tile of a 259-pixel row is computed over columns 244..258 (widened to 15): as
    // the same columns taken alone.
    const PixHandle wide = Noise(259, 20, 24);
    const auto all = Pixels(wide);
    const PixHandle part = MakeLayer(15, 20, 24, [&](int32_t x, int32_t y, int32_t b) {
        return all[(static_cast<size_t>(y) * 259 + 244 + x) * 3 + b];
    });
    const auto got = Pixels(Keep(pxtSmartBlue(wide, &p, nullptr, nullptr)));
    const auto alone = Pixels(Keep(pxtSmartBlue(part, &p, nullptr, nullptr)));
    // Stops the test before the loops below index into a result of the wrong size.
    ASSERT_EQ(alone.size(), 15u * 20 * 3);
    // Only columns 256 to 258 can be compared. Columns 244 to 255 belong to the first tile and are
    // computed from other surroundings. In the narrow layer the three sit at x - 244 = 12 to 14.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 256; x < 259; ++x)
            for (int32_t b = 0; b < 3; ++b)
                ASSERT_EQ(got[(static_cast<size_t>(y) * 259 + x) * 3 + b],
                          alone[(static_cast<size_t>(y) * 15 + x - 244) * 3 + b])
                    << x << "," << y;
    // p1 = 1: g + 2 = 2, a 2 x 2 layer is smoothed.
    const SmartBlueParams small{1, 1};
    int32_t out = 9;
    EXPECT_NE(Keep(pxtSmartBlue(Noise(2, 2, 24), &small, nullptr, &out)), 0u);
    // One pixel is below the minimum side of 2, so there is no layer, again with out-code 0. A
    // wrong depth and a null handle do set codes, 3 and 2.
    EXPECT_EQ(pxtSmartBlue(Noise(1, 5, 24), &small, nullptr, &out), 0u);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(pxtSmartBlue(Noise(30, 30, 8), &small, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(pxtSmartBlue(0, &small, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(NeighbourhoodOpsTest, SmartBlueClampsItsParameters) {
    const PixHandle l = Noise(40, 30, 24);
    // The smoothing has no model here, so each out-of-range pair must give the same pixels as its
    // in-range twin. Both parameters are held to 1..1000.
    struct Case {
        SmartBlueParams given, same;
    } cases[] = {{{0, 0}, {1, 1}}, {{1000000, 1000000}, {1000, 1000}}, {{-5, 2000}, {1, 1000}}};
    for (const Case& c : cases) {
        const PixHandle a = Keep(pxtSmartBlue(l, &c.given, nullptr, nullptr));
        const PixHandle b = Keep(pxtSmartBlue(l, &c.same, nullptr, nullptr));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(Pixels(a), Pixels(b));
    }
}

// Each of the first allocations of the default heap refused in turn: no layer and *out 1, or the
// same layer as without a refusal; nothing left behind (the fixture's check).
TEST_F(NeighbourhoodOpsTest, RefusedAllocations) {
    const PixHandle l24 = Noise(40, 30, 24, 16);
    const PixHandle l8 = MakeLayer(
        40, 30, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t((x + y) % 5 ? 255 : 90); }, 16);
    // The lambdas capture these values by reference, so they have to live as long as the table.
    const int32_t size = 5, two = 2;
    const ScratchRemovalParams sr{10, 2};
    const SmartBlueParams sb{100, 100};
    const ContourDrawingParams cd{10, 1};
    struct Case {
        const char* name;
        PixHandle layer;
        std::function<PixHandle(PixHandle, int32_t*)> run;
    } cases[] = {
        {"dark marker", l24, [&](PixHandle a, int32_t* o) { return pxtDarkMarker(a, &size, nullptr, o); }},
        {"scratch removal", l24,
         [&](PixHandle a, int32_t* o) { return pxtScratchRemoval(a, &sr, nullptr, o); }},
        {"smart blue", l24, [&](PixHandle a, int32_t* o) { return pxtSmartBlue(a, &sb, nullptr, o); }},
        {"contour drawing", l24,
         [&](PixHandle a, int32_t* o) { return pxtContourDrawing(a, &cd, nullptr, o); }},
        {"expand", l8, [&](PixHandle a, int32_t* o) { return pxtSelectExpand(a, &two, nullptr, o); }},
        {"smooth", l8, [&](PixHandle a, int32_t* o) { return pxtSelectSmooth(a, &two, nullptr, o); }},
        {"border", l8, [&](PixHandle a, int32_t* o) { return pxtSelectBorder(a, &two, nullptr, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference run comes before any refusal is armed. It also shows that a null out
        // pointer is accepted.
        const PixHandle whole = Keep(c.run(c.layer, nullptr));
        ASSERT_NE(whole, 0u);
        const auto want = Pixels(whole);
        for (uint32_t n = 1; n <= 40; ++n) {
            // Makes the nth allocation from here fail. Once n is beyond what the operation
            // allocates, the run succeeds and must match the reference.
            platform::pixpltfm::pixHeapFailNth(n);
            int32_t out = 9;
            const PixHandle m = c.run(c.layer, &out);
            // Switched off at once, so a refusal that the run didn't reach can't hit the checks or
            // the next round.
            platform::pixpltfm::pixHeapFailNth(0);
            if (m) {
                EXPECT_EQ(out, 0);
                EXPECT_EQ(Pixels(m), want) << n;
                // Destroyed here instead of handed to Keep, so that successful rounds don't pile
                // up layers until the end of the test.
                pixDestroyLayer(m);
            } else {
                // The smoothing's out-code is 0 after its driver, as documented.
                EXPECT_EQ(out, std::string(c.name) == "smart blue" ? 0 : 1) << n;
            }
        }
    }
}

TEST_F(NeighbourhoodOpsTest, AreaOperationsCancelAtOnceAndAfterPolls) {
    const PixHandle l = Noise(100, 40, 24, 16);
    const ContourDrawingParams cd{10, 0};
    const FindContourParams fc{100, 0, 1};
    const ScratchRemovalParams sr{10, 2};
    const SmartBlueParams sb{100, 100};
    // The lambdas capture nothing and so fit a plain function pointer; the parameters travel as
    // const void* and each lambda casts them back to its own type. The order of the pointer and
    // the cast must agree in each row.
    struct Case {
        const char* name;
        PixHandle (*run)(PixHandle, ProgressRecord*, int32_t*, const void*);
        const void* params;
        int32_t out;
    } cases[] = {
        {"contour drawing",
         [](PixHandle a, ProgressRecord* p, int32_t* o, const void* r) {
             return pxtContourDrawing(a, static_cast<const ContourDrawingParams*>(r), p, o);
         },
         &cd, 1},
        {"find contour",
         [](PixHandle a, ProgressRecord* p, int32_t* o, const void* r) {
             return pxtFindContour(a, static_cast<const FindContourParams*>(r), p, o);
         },
         &fc, 1},
        {"scratch removal",
         [](PixHandle a, ProgressRecord* p, int32_t* o, const void* r) {
             return pxtScratchRemoval(a, static_cast<const ScratchRemovalParams*>(r), p, o);
         },
         &sr, 1},
        {"smart blue",
         [](PixHandle a, ProgressRecord* p, int32_t* o, const void* r) {
             return pxtSmartBlue(a, static_cast<const SmartBlueParams*>(r), p, o);
         },
         &sb, 0},
    };
    for (const Case& c : cases)
        for (int32_t after : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(after));
            CallbackLog log;
            log.cancelAfter = after;
            ProgressRecord p = log.Record();
            int32_t out = 9;
            EXPECT_EQ(c.run(l, &p, &out, c.params), 0u);
            // A cancel gives 1, but 0 for the smoothing, where only the missing layer tells the
            // caller that it stopped.
            EXPECT_EQ(out, c.out);
            // The log answers 0 exactly as many times as after says, then 1. Equal counts mean one
            // progress report per poll that let the work go on, and none once cancelled.
            EXPECT_EQ(log.positions.size(), static_cast<size_t>(after));
        }
}

}  // namespace
}  // namespace imaging::ops::testing
