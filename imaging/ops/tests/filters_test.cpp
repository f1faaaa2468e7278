// The smoothing and sharpening filters against plain models written from their formulas (each output
// sample computed on its own from the whole layer, edges repeated), the listed edge cases, the same
// output whatever band size the driver gets, and the Gaussian's SSE2 kernel against its twin.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "imaging/ops/convolution.h"
#include "imaging/ops/smoothing_kernels.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using FiltersTest = OpsTest;

// A layer's pixels with repeated edges.
struct Plane {
    // B is the number of bytes per pixel; samples are interleaved and rows follow each other
    // without padding.
    int32_t w, h, B;
    std::vector<uint8_t> px;
    // Repeats the edge by clamping the position, so windows may reach any distance outside. The
    // plane must not be empty, as clamp needs w - 1 and h - 1 to be at least 0. The channel c is
    // not clamped.
    int32_t at(int64_t x, int64_t y, int32_t c) const {
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, h - 1);
        return px[(static_cast<size_t>(y) * w + x) * B + c];
    }
    // Unlike at, this does no clamping; callers stay inside the plane.
    uint8_t& ref(int32_t x, int32_t y, int32_t c) { return px[(static_cast<size_t>(y) * w + x) * B + c]; }
};

// Takes the size from the layer's rectangle and the channel count from its bit depth, 24 bits
// giving 3.
Plane Of(PixHandle l) {
    const PixRect r = OpsTest::Rect(l);
    return {r.right - r.left, r.bottom - r.top, OpsTest::GetInt(l, PIX_LAYER_BITS) / 8, OpsTest::Pixels(l)};
}

// Every sample from f(plane, x, y, c).
Plane Map(const Plane& s, const std::function<int32_t(const Plane&, int32_t, int32_t, int32_t)>& f) {
    // The copy only supplies the size and a buffer. f reads s and never d, so the visiting order
    // has no effect. The narrowing cast wraps, so f must return 0 to 255.
    Plane d = s;
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x)
            for (int32_t c = 0; c < s.B; ++c) d.ref(x, y, c) = static_cast<uint8_t>(f(s, x, y, c));
    return d;
}

// Box of n along rows from x - n / 2, divided with rounding, then along columns.
Plane BoxModel(const Plane& s, int32_t n) {
    // Starting n / 2 before the pixel centres an odd window, while an even one leans back: n = 4
    // covers x - 2 to x + 1.
    auto pass = [n](const Plane& p, bool rows) {
        return Map(p, [n, rows](const Plane& q, int32_t x, int32_t y, int32_t c) {
            int64_t sum = 0;
            for (int32_t j = 0; j < n; ++j)
                sum += rows ? q.at(x - n / 2 + j, y, c) : q.at(x, y - n / 2 + j, c);
            // Adding n / 2 rounds to nearest with halves up: for n = 2 a sum of 3 gives 2.
            return static_cast<int32_t>((sum + n / 2) / n);
        });
    };
    // The row results are rounded to bytes before the column pass, so the two roundings must stay
    // separate to match.
    return pass(pass(s, true), false);
}

TEST_F(FiltersTest, AverageIsTheRoundedBoxInBothPassesAndItsSizeIsClamped) {
    // Sizes are held to 2 to 1000. At 40 and above the window is larger than the 37 x 23 layer, so
    // repeated edges supply much of the sum.
    for (int32_t bits : {8, 24}) {
        const PixHandle l = Noise(37, 23, bits);
        const Plane s = Of(l);
        const struct {
            int32_t asked, used;
        } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {9, 9}, {40, 40}, {1000, 1000}, {5000, 1000}, {-7, 2}};
        for (const auto& c : cases) {
            int32_t out = 9;
            const PixHandle made = Keep(pxtAverage(l, &c.asked, nullptr, &out));
            ASSERT_NE(made, 0u);
            EXPECT_EQ(out, 0);
            EXPECT_EQ(Pixels(made), BoxModel(s, c.used).px) << bits << " size " << c.asked;
        }
    }
}

TEST_F(FiltersTest, BlurWeightsTheCentreRowAndRefusesOtherWeightsAndSizes) {
    const PixHandle l = Noise(29, 31, 24);
    const Plane s = Of(l);
    for (int32_t weight : {0, 2, 3, 7})
        for (int32_t b : {1, 2, 5, 100}) {
            const int32_t params[2] = {weight, b};
            // The row pass is a plain rounded box and ignores the weight; with b = 1 it leaves the
            // samples as they are.
            const Plane h = Map(s, [b](const Plane& q, int32_t x, int32_t y, int32_t c) {
                int64_t sum = 0;
                for (int32_t j = 0; j < b; ++j) sum += q.at(x - b / 2 + j, y, c);
                return static_cast<int32_t>((sum + b / 2) / b);
            });
            // The centre row is in the box once and gets the weight on top. Weight 3 and size 5
            // divide by 8, with the centre row counted four times.
            const int32_t cnt = std::max(weight + b, 1);
            const Plane want = Map(h, [&](const Plane& q, int32_t x, int32_t y, int32_t c) {
                int64_t sum = int64_t{weight} * q.at(x, y, c);
                for (int32_t j = 0; j < b; ++j) sum += q.at(x, y - b / 2 + j, c);
                return static_cast<int32_t>((sum + cnt / 2) / cnt);
            });
            int32_t out = 9;
            EXPECT_EQ(Pixels(Keep(pxtBlur(l, params, nullptr, &out))), want.px) << weight << " " << b;
            EXPECT_EQ(out, 0);
        }
    // Weight 1 is refused although 0 and 2 pass, and size 101 is refused although 100 passes.
    // Unlike the other smoothing filters, bad values are not clamped.
    const int32_t refused[][2] = {{1, 3}, {4, 3}, {-1, 3}, {2, 0}, {2, 101}, {0, -5}};
    for (const auto& p : refused) {
        int32_t out = 9;
        EXPECT_EQ(pxtBlur(l, p, nullptr, &out), 0u);
        EXPECT_EQ(out, PXT_THROW_BADARG);
    }
}

TEST_F(FiltersTest, GaussianTapsSumToOneAndTheFilterMatchesItsFormula) {
    for (int32_t n = 2; n <= 32; ++n) {
        const auto f = GaussianTaps(n);
        int64_t sum = 0;
        for (int32_t v : f) sum += v;
        // The sum has to be exactly 2^20: only then does a flat area of value v come back as v,
        // since (v * 2^20 + 2^19) >> 20 is v.
        EXPECT_EQ(sum, 1 << 20) << n;
    }
    const PixHandle l = Noise(41, 27, 24);
    const Plane s = Of(l);
    // The tap count is clamped to 2 to 32, including the extreme INT_MAX.
    const struct {
        int32_t asked, used;
    } cases[] = {{-1, 2}, {2, 2}, {3, 3}, {8, 8}, {17, 17}, {32, 32}, {INT_MAX, 32}};
    for (const auto& c : cases) {
        const auto f = GaussianTaps(c.used);
        const int32_t half = c.used / 2;
        auto pass = [&](const Plane& p, bool rows) {
            return Map(p, [&](const Plane& q, int32_t x, int32_t y, int32_t ch) {
                // 524288 is half of 2^20, so the shift below rounds to nearest.
                int64_t acc = 524288;
                // The window starts half a width back, so 8 taps run from x - 4 to x + 3. Each
                // pass ends in bytes, as in the box model.
                for (int32_t k = 0; k < c.used; ++k)
                    acc += int64_t{f[k]} * (rows ? q.at(x - half + k, y, ch) : q.at(x, y - half + k, ch));
                return static_cast<int32_t>(acc >> 20);
            });
        };
        int32_t out = 9;
        EXPECT_EQ(Pixels(Keep(pxtGaussianBlur(l, &c.asked, nullptr, &out))), pass(pass(s, true), false).px)
            << c.asked;
        EXPECT_EQ(out, 0);
    }
    // A uniform layer stays as it was.
    const PixHandle flat =
        MakeLayer(50, 40, 24, [](int32_t, int32_t, int32_t b) { return uint8_t(77 + 80 * b); });
    // The widest kernel is used on channels of 77, 157 and 237, where any error in the tap sum or
    // the rounding would build up most.
    const int32_t n = 32;
    EXPECT_EQ(Pixels(Keep(pxtGaussianBlur(flat, &n, nullptr, nullptr))), Pixels(flat));
}

TEST_F(FiltersTest, GaussianSse2KernelEqualsItsTwinOverOddLengths) {
    std::vector<uint8_t> src(400);
    // The product is taken before the shift, giving scattered bytes that are the same on each run.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    for (int32_t n : {2, 3, 7, 16, 31, 32})
        for (size_t count : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63}, size_t{301}}) {
            const auto taps = GaussianTaps(n);
            std::vector<const uint8_t*> rows;
            // Offsets stay at 36 or below, so the longest read ends at 36 + 301 = 337, inside the
            // 400 bytes. The rows overlap, which is harmless as they are only read.
            for (int32_t k = 0; k < n; ++k) rows.push_back(src.data() + (k * 3) % 37);  // odd strides
            std::vector<uint8_t> a(count), b(count);
            ScalarSmoothingKernels().gaussTaps(a.data(), rows.data(), count, taps.data(), n);
            SimdSmoothingKernels().gaussTaps(b.data(), rows.data(), count, taps.data(), n);
            EXPECT_EQ(a, b) << n << " " << count;
        }
}

TEST_F(FiltersTest, MedianIsTheWindowsMiddleValue) {
    for (int32_t bits : {8, 24}) {
        const PixHandle l = Noise(45, 38, bits, 16);  // blocks of 16: windows cross block edges
        const Plane s = Of(l);
        for (int32_t asked : {0, 2, 3, 8, 1000}) {
            // The request is a radius, held to 2 to 32. A side of 2r + 1 makes the sample count
            // odd, so there is one true middle: r = 2 has 25 samples and index 12.
            const int32_t r = std::clamp(asked, 2, 32);
            const Plane want = Map(s, [r](const Plane& q, int32_t x, int32_t y, int32_t c) {
                std::vector<int32_t> v;
                for (int32_t j = -r; j <= r; ++j)
                    for (int32_t i = -r; i <= r; ++i) v.push_back(q.at(x + i, y + j, c));
                // Only the middle element needs its sorted place, so a full sort is not required.
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                return v[v.size() / 2];
            });
            int32_t out = 9;
            EXPECT_EQ(Pixels(Keep(pxtMedian(l, &asked, nullptr, &out))), want.px) << bits << " " << asked;
            EXPECT_EQ(out, 0);
        }
    }
    // A lone bright pixel goes.
    const PixHandle dot =
        MakeLayer(9, 9, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t(x == 4 && y == 4 ? 250 : 3); });
    // A 5 x 5 window holds the bright pixel at most once among 25 samples, so the middle value
    // stays 3. The pixel is off the border, so edge repetition cannot multiply it.
    const int32_t r = 2;
    const auto got = Pixels(Keep(pxtMedian(dot, &r, nullptr, nullptr)));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 3; }));
}

TEST_F(FiltersTest, MosaicCellsStartAtEveryBlocksCorner) {
    const PixHandle l = Noise(300, 270, 24);  // blocks of 256: the right and bottom blocks are cut
    const Plane s = Of(l);
    // Cell sides are clamped to 2 to 32 separately, so the third case runs as 2 x 32. With 5 x 7
    // the cells do not divide a block evenly.
    const struct { int32_t w, h; } cases[] = {{32, 32}, {5, 7}, {0, 1000000}, {2, 2}};
    for (const auto& c : cases) {
        const int32_t cells[2] = {c.w, c.h};
        const int32_t cw = std::clamp(c.w, 2, 32), ch = std::clamp(c.h, 2, 32);
        const Plane want = Map(s, [&](const Plane& q, int32_t x, int32_t y, int32_t k) {
            // Integer division finds the corner of the 256-pixel block, and the cell grid restarts
            // there: x = 299 has bx = 256.
            const int32_t bx = x / 256 * 256, by = y / 256 * 256;
            const int32_t x0 = bx + (x - bx) / cw * cw, y0 = by + (y - by) / ch * ch;
            // A cell ends at its own width, the block edge or the layer edge, whichever comes
            // first. With cells 5 wide, the one starting at 255 is a single pixel, because the
            // next block starts a new cell at 256.
            const int32_t x1 = std::min({x0 + cw, bx + 256, q.w}), y1 = std::min({y0 + ch, by + 256, q.h});
            int64_t sum = 0;
            for (int32_t j = y0; j < y1; ++j)
                for (int32_t i = x0; i < x1; ++i) sum += q.at(i, j, k);
            // The mean drops its fraction, unlike the box average, and divides by the pixels
            // really in the cut cell.
            return static_cast<int32_t>(sum / ((x1 - x0) * (y1 - y0)));
        });
        // The starting value is one the filter would not be expected to write, so finding it again
        // shows that a successful call leaves the result code untouched.
        int32_t out = 12345;
        EXPECT_EQ(Pixels(Keep(pxtMosaic(l, cells, nullptr, &out))), want.px) << c.w << "x" << c.h;
        EXPECT_EQ(out, 12345) << "left alone after the driver";
    }
    // 32 x 32 cells: 8 x 8 single-coloured cells in the first block.
    const int32_t cells[2] = {32, 32};
    const Plane m = Of(Keep(pxtMosaic(l, cells, nullptr, nullptr)));
    int32_t distinct = 0;
    for (int32_t y = 0; y < 256; y += 32)
        for (int32_t x = 0; x < 256; x += 32) {
            ++distinct;
            // Each pixel is compared with its cell's top left corner in channel 1; the first block
            // has 8 x 8 = 64 cells.
            for (int32_t j = 0; j < 32; ++j)
                for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(m.at(x + i, y + j, 1), m.at(x, y, 1));
        }
    EXPECT_EQ(distinct, 64);
}

// The custom filter's model: the table entries, their sum, its rounding and the clamp.
Plane CustomModel(const Plane& s, const int32_t* v) {
    // The parameter array holds the divisor, then the offset, then 25 weights row by row from
    // v[2], so the centre weight is v[14]. Divisor and offset are clamped, the weights are not.
    const int32_t d = std::clamp(v[0], 1, 999), off = std::clamp(v[1], 0, 999);
    return Map(s, [&](const Plane& q, int32_t x, int32_t y, int32_t c) {
        int64_t sum = 0;
        for (int32_t R = 0; R < 5; ++R)
            for (int32_t C = 0; C < 5; ++C) {
                const int32_t k = v[2 + R * 5 + C];
                // Each term is cut to an integer on its own, before the sum, as a table entry
                // would be. The work is in double because an int weight near INT_MAX times 255 *
                // 2^18 exceeds 2^53; the order of the operations must therefore stay the same to
                // give the same bits.
                if (k)
                    sum += static_cast<int64_t>(
                        static_cast<double>(q.at(x + C - 2, y + R - 2, c)) * 262144.0 * k / d + 0.5);
            }
        // A right shift of a negative number rounds down, so the negative case rounds its size and
        // then restores the sign: -174762 gives 305834 >> 18 = 1, hence -1.
        const int64_t r = sum >= 0 ? (sum + 131072) >> 18 : -((131072 - sum) >> 18);
        // The offset joins after the rounding and before the clamp, so it can lift a negative sum
        // back into range.
        return static_cast<int32_t>(std::clamp<int64_t>(r + off, 0, 255));
    });
}

TEST_F(FiltersTest, CustomFilterTableCases) {
    const PixHandle l = Noise(33, 21, 24);
    const Plane s = Of(l);
    // Builds the 27-entry array from pairs of weight index, 0 to 24, and weight; the remaining
    // weights are 0.
    auto kernel = [](int32_t div, int32_t off, std::initializer_list<std::pair<int32_t, int32_t>> w) {
        std::vector<int32_t> v(27, 0);
        v[0] = div;
        v[1] = off;
        for (auto [i, k] : w) v[2 + i] = k;
        return v;
    };
    // The corner case has opposite signs at weights 0 and 24, so a mirrored kernel would swap them
    // and fail. The case with INT_MAX and INT_MIN checks that large terms are summed without
    // overflow. The checks after the loop use cases 0 and 2 by index, so their places matter.
    const std::vector<int32_t> cases[] = {
        kernel(1, 0, {{12, 1}}),     // identity
        kernel(0, 0, {{12, 1}}),     // divisor 0 as 1
        kernel(1, 1000, {{12, 1}}),  // offset 1000: all 255
        kernel(3, 0, {{12, -1}}),    // negative weight
        kernel(9, 0, {{6, 1}, {7, 1}, {8, 1}, {11, 1}, {12, 1}, {13, 1}, {16, 1}, {17, 1}, {18, 1}}),
        kernel(1, 128, {{0, 1}, {24, -1}}),  // the far corners, not mirrored
        kernel(999, 999, {{0, INT_MAX}, {4, -INT_MAX}, {12, INT_MAX}, {20, INT_MIN}, {24, INT_MAX}}),
        kernel(7, 3, {{1, 2}, {5, -3}, {9, 11}, {14, -5}, {22, 4}}),
    };
    for (const auto& v : cases) {
        int32_t out = 9;
        const Plane got = Of(Keep(pxtCustomFilters(l, v.data(), nullptr, &out)));
        EXPECT_EQ(out, 0);
        EXPECT_EQ(got.px, CustomModel(s, v.data()).px) << v[0] << " " << v[1];
    }
    EXPECT_EQ(Of(Keep(pxtCustomFilters(l, cases[0].data(), nullptr, nullptr))).px, s.px);
    const auto white = Of(Keep(pxtCustomFilters(l, cases[2].data(), nullptr, nullptr))).px;
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t b) { return b == 255; }));
    // Weight -1, divisor 3, value 1: trunc(-2^18 / 3 + 0.5) = -87380, one step nearer zero; value 2
    // gives -174762 (exact -174762.67 + 0.5), which rounds to -1.
    EXPECT_EQ(CustomFilterEntry(1, -1, 3), -87380);
    EXPECT_EQ(CustomFilterEntry(2, -1, 3), -174762);
    // The product divides exactly, 3 * 2^18 / 3 = 262144, and the added 0.5 is cut off.
    EXPECT_EQ(CustomFilterEntry(3, 1, 3), 262144);
    const PixHandle two = MakeLayer(3, 3, 8, [](int32_t, int32_t, int32_t) { return uint8_t(2); });
    auto k1 = kernel(3, 5, {{12, -1}});
    // Value 2 with weight -1 and divisor 3 rounds to -1, and the offset 5 makes it 4. Index 4 is
    // the middle of the 3 x 3 layer.
    EXPECT_EQ(Pixels(Keep(pxtCustomFilters(two, k1.data(), nullptr, nullptr)))[4], 4);
    // Halves round away from zero: -2^17 to -1, 2^17 to 1, one less in size towards 0.
    EXPECT_EQ(RoundFixed18(-131072), -1);
    EXPECT_EQ(RoundFixed18(-131071), 0);
    EXPECT_EQ(RoundFixed18(131072), 1);
    EXPECT_EQ(RoundFixed18(131071), 0);
}

TEST_F(FiltersTest, DespeckleSmoothsFlatAreasAndKeepsASixtyFourStep) {
    const PixHandle l = Noise(31, 19, 24);
    const Plane s = Of(l);
    const Plane want = Map(s, [](const Plane& q, int32_t x, int32_t y, int32_t c) {
        auto v = [&](int32_t i, int32_t j) { return q.at(x + i, y + j, c); };
        // The Sobel gradients, right minus left here and lower minus upper below, with the nearest
        // neighbours counted twice.
        const int32_t gx = 2 * (v(1, 0) - v(-1, 0)) + v(1, -1) + v(1, 1) - v(-1, -1) - v(-1, 1);
        const int32_t gy = 2 * (v(0, 1) - v(0, -1)) + v(-1, 1) + v(1, 1) - v(-1, -1) - v(1, -1);
        int32_t sum = 0;
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) sum += v(i, j);
        // Under 128 the sample becomes the rounded mean of its 3 x 3 window; from 128 on it is
        // kept as it is.
        return std::abs(gx) + std::abs(gy) < 128 ? (sum + 4) / 9 : v(0, 0);
    });
    int32_t out = 9;
    EXPECT_EQ(Pixels(Keep(pxtDespeckle(l, nullptr, &out))), want.px);
    EXPECT_EQ(out, 0);
    const PixHandle step =
        MakeLayer(10, 4, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(x < 5 ? 100 : 164); });
    // Beside the step the horizontal gradient is 4 * 64 = 256, so those columns are kept.
    // Elsewhere the window is flat and the mean returns the same value: (9 * 100 + 4) / 9 = 100.
    EXPECT_EQ(Pixels(Keep(pxtDespeckle(step, nullptr, nullptr))), Pixels(step));
}

TEST_F(FiltersTest, DirectionalSharpenAlongRowsAndColumns) {
    const PixHandle l = Noise(23, 17, 24);
    const Plane s = Of(l);
    // 0 sharpens along rows; any other value, such as -5, works along columns.
    for (int32_t dir : {0, 1, -5}) {
        const Plane want = Map(s, [dir](const Plane& q, int32_t x, int32_t y, int32_t c) {
            const int32_t a = dir ? q.at(x, y - 1, c) : q.at(x - 1, y, c);
            const int32_t b = dir ? q.at(x, y + 1, c) : q.at(x + 1, y, c);
            // The weights add up to 2 before halving, so flat areas keep their value. The shift
            // rounds negative results down, which the clamp to 0 then hides.
            return std::clamp((4 * q.at(x, y, c) - a - b) >> 1, 0, 255);
        });
        int32_t out = 12345;
        EXPECT_EQ(Pixels(Keep(pxtDirSharpen(l, &dir, nullptr, &out))), want.px) << dir;
        EXPECT_EQ(out, 12345);
    }
    const PixHandle row =
        MakeLayer(3, 1, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(10 + 10 * x); });
    const int32_t along = 0;
    // From 10, 20, 30 with repeated ends: (40 - 10 - 20) / 2 = 5, (80 - 10 - 30) / 2 = 20 and (120
    // - 20 - 30) / 2 = 35.
    EXPECT_EQ(Pixels(Keep(pxtDirSharpen(row, &along, nullptr, nullptr))), (std::vector<uint8_t>{5, 20, 35}));
    const PixHandle thin = Noise(1, 9, 8);
    // In a single column both row neighbours are the pixel itself, so (4v - 2v) / 2 returns v.
    EXPECT_EQ(Pixels(Keep(pxtDirSharpen(thin, &along, nullptr, nullptr))), Pixels(thin));
}

TEST_F(FiltersTest, SharpenAddsTheCorrectionOfTheDifferenceFromTheBoxMean) {
    const PixHandle l = Noise(27, 25, 24);
    const Plane s = Of(l);
    // The fourth and fifth cases lie outside the limits on all three parameters, so they test the
    // clamps to 1 to 500, 2 to 32 and 0 to 255.
    const struct {
        int32_t amount, size, threshold;
    } cases[] = {{100, 3, 0}, {1, 2, 0}, {500, 32, 10}, {-1, 1, -4}, {1000000, 40, 300}, {250, 5, 255}};
    for (const auto& c : cases) {
        const int32_t params[3] = {c.amount, c.size, c.threshold};
        const int32_t am = std::clamp(c.amount, 1, 500), n = std::clamp(c.size, 2, 32),
                      t = std::clamp(c.threshold, 0, 255);
        const Plane mean = BoxModel(s, n);
        // Differences under the threshold give no correction; others give amount percent, rounded.
        // With amount 150, a difference of 5 gives (50 + 750) / 100 = 8.
        auto e = [&](int32_t i) { return i < t ? 0 : (50 + i * am) / 100; };
        Plane want = s;
        for (size_t i = 0; i < s.px.size(); ++i) {
            const int32_t d = s.px[i] - mean.px[i];
            // Negative differences are measured one smaller, so -1 uses e(0) and adds nothing, and
            // at amount 100 with threshold 0 a difference of -20 subtracts 19. Positive ones use
            // their full size.
            want.px[i] = static_cast<uint8_t>(std::clamp(s.px[i] + (d >= 0 ? e(d) : -e(-d - 1)), 0, 255));
        }
        int32_t out = 12345;
        EXPECT_EQ(Pixels(Keep(pxtSharpen(l, params, nullptr, &out))), want.px) << c.amount << " " << c.size;
        EXPECT_EQ(out, 12345);
    }
    // Amount 100, size 2 over a 0 | 200 step: only the first bright column moves, to 255.
    const PixHandle step =
        MakeLayer(8, 3, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(x < 4 ? 0 : 200); });
    // A window of 2 covers x - 1 and x. Column 4 has mean 100, so 200 + 100 is clamped to 255,
    // while column 3 sees only zeros and stays.
    const int32_t p[3] = {100, 2, 0};
    const Plane got = Of(Keep(pxtSharpen(step, p, nullptr, nullptr)));
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(got.at(x, 1, 0), x == 4 ? 255 : x < 4 ? 0 : 200) << x;
}

// Every band filter, with its default-like parameters, on a layer larger than a narrow band.
struct BandCase {
    const char* name;
    // Takes the layer, the progress record and the result code; the tests pass null for either of
    // the last two.
    std::function<PixHandle(PixHandle, ProgressRecord*, int32_t*)> run;
};

std::vector<BandCase> BandCases() {
    // The parameters are static so that the lambdas can use them without captures and they still
    // exist when the returned cases run.
    static const int32_t avg = 9, blur[2] = {3, 7}, gauss = 13, dir0 = 0, dir1 = 1, sharpen[3] = {150, 5, 3};
    static std::vector<int32_t> custom = [] {
        // All 27 entries start at 1, then divisor, offset and the centre weight v[14] are
        // replaced. The weights sum to 24 - 8 = 16 over a divisor of 20.
        std::vector<int32_t> v(27, 1);
        v[0] = 20;
        v[1] = 2;
        v[14] = -8;
        return v;
    }();
    return {
        {"average", [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtAverage(l, &avg, p, o); }},
        {"blur", [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtBlur(l, blur, p, o); }},
        {"gaussian",
         [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtGaussianBlur(l, &gauss, p, o); }},
        {"custom",
         [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtCustomFilters(l, custom.data(), p, o); }},
        {"despeckle", [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtDespeckle(l, p, o); }},
        {"dirsharpen rows",
         [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtDirSharpen(l, &dir0, p, o); }},
        {"dirsharpen columns",
         [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtDirSharpen(l, &dir1, p, o); }},
        {"sharpen", [](PixHandle l, ProgressRecord* p, int32_t* o) { return pxtSharpen(l, sharpen, p, o); }},
    };
}

TEST_F(FiltersTest, EveryBandFilterGivesTheSameLayerWithNarrowBands) {
    // 330 x 250 at 24 bits in blocks of 64 with a mask: with blocks above 60000 bytes refused (the
    // custom filter's tables are 51200), the driver falls back to 100-pixel bands.
    const PixHandle l = Noise(330, 250, 24, 64);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(330, 250, 8, 64), 1, nullptr)), 0);
    for (const BandCase& c : BandCases()) {
        SCOPED_TRACE(c.name);
        const PixHandle wide = Keep(c.run(l, nullptr, nullptr));
        ASSERT_NE(wide, 0u);
        // The count of refused allocations is taken before the limit is set. If it did not rise,
        // both runs would have used the same bands and their equality would prove nothing.
        const uint64_t refusedBefore = platform::pixpltfm::pixHeapInjectedFailures();
        platform::pixpltfm::pixHeapFailAbove(60000u);
        const PixHandle narrow = Keep(c.run(l, nullptr, nullptr));
        // Reset before any check, so an ASSERT that ends the test cannot leave the limit in force.
        platform::pixpltfm::pixHeapFailAbove(0);
        EXPECT_GT(platform::pixpltfm::pixHeapInjectedFailures(), refusedBefore)
            << "the wide bands were refused";
        ASSERT_NE(narrow, 0u);
        EXPECT_EQ(Pixels(narrow), Pixels(wide));
        // The mask has to be independent of the band size too, not just the pixels.
        EXPECT_EQ(Pixels(pixLayerGetMask(narrow, nullptr)), Pixels(pixLayerGetMask(wide, nullptr)));
    }
}

TEST_F(FiltersTest, ACancelledBandFilterGivesNoLayer) {
    const PixHandle l = Noise(70, 60, 24);
    for (const BandCase& c : BandCases()) {
        // Covers a cancel at once and after some progress, when part of the work may be done.
        for (int32_t after : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(after));
            CallbackLog log;
            log.cancelAfter = after;
            ProgressRecord progress = log.Record();
            // Starts at 0 and must still be 0: a cancel shows only in the empty handle and is not
            // reported as an error.
            int32_t out = 0;
            EXPECT_EQ(c.run(l, &progress, &out), 0u);
            EXPECT_EQ(out, 0);
        }
    }
}

TEST_F(FiltersTest, ProgressOfABandFilterRisesToTheEnd) {
    const PixHandle l = Noise(70, 60, 24);
    for (const BandCase& c : BandCases()) {
        SCOPED_TRACE(c.name);
        CallbackLog log;
        // Gives the filter the range 10 to 90 to report in, so a filter that ignored the bounds
        // would fail the checks below.
        ProgressRecord progress = log.Record(10, 90);
        ASSERT_NE(Keep(c.run(l, &progress, nullptr)), 0u);
        // Has to stop the test here, since front and back are undefined on an empty vector.
        ASSERT_FALSE(log.positions.empty());
        // Repeated positions are allowed, steps backwards are not.
        EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
        EXPECT_GE(log.positions.front(), 10);
        EXPECT_EQ(log.positions.back(), 90);
    }
}

}  // namespace
}  // namespace imaging::ops::testing
