// Feather and soft edge against dense models written from their formulas: the 15-bit Gaussian with
// zeros beyond the layer, the three box passes over the zero-enlarged plane, and the soft edge's ray
// sums walked pixel by pixel.
#include "imaging/ops/feather.h"

#include <algorithm>
#include <cmath>

#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using FeatherTest = OpsTest;

using Plane = std::vector<uint8_t>;

// Expects r of at least 1, since r divides. The kernel has 6r + 1 taps around index c, so r = 1
// gives 7 taps with the centre at 3. Rows are filtered first and rounded to bytes, and the column
// pass then reads those bytes.
Plane GaussModel(const Plane& s, int32_t w, int32_t h, int32_t r) {
    const int32_t n = 6 * r + 1, c = (n - 1) / 2;
    std::vector<int64_t> wt(n);
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(i - c) / r;
        wt[i] = static_cast<int64_t>(32768.0 * std::exp(-x * x / 2));
        sum += wt[i];
    }
    // Scales the weights to a sum near 32768, each rounded down. For r = 1 the raw sum is 82112
    // and the weights become 145, 1769, 7931, 13076, 7931, 1769, 145, which add up to 32766.
    for (auto& v : wt) v = v * 32768 / sum;
    auto pass = [&](const Plane& in, bool rows) {
        Plane out(in.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int64_t s2 = 0;
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t xx = rows ? x + k - c : x, yy = rows ? y : y + k - c;
                    // Taps outside the plane add nothing and the rest are not rescaled, so even a
                    // uniform layer darkens towards its edges.
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h) s2 += wt[k] * in[size_t(yy) * w + xx];
                }
                // Adding 16384, half of 2^15, rounds to nearest. As the weights sum to at most
                // 32768, the result cannot pass 255.
                out[size_t(y) * w + x] = static_cast<uint8_t>((s2 + 16384) >> 15);
            }
        return out;
    };
    return pass(pass(s, true), false);
}

Plane BoxModel(const Plane& s, int32_t w, int32_t h, int32_t r) {
    // The box is about 1.88 times the radius wide, in 15-bit fixed point: r = 11 gives b = 21 and
    // d = 10, r = 13 gives b = 24 and d = 12.
    const int32_t b = (r * 61602 + 16384) >> 15, d = b / 2;
    const int32_t W = w + 2 * d, H = h + 2 * d;
    std::vector<int32_t> p(size_t(W) * H, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p[size_t(y + d) * W + x + d] = s[size_t(y) * w + x];
    // Each pair is the reach before and after the pixel. An odd b uses three centred windows of b.
    // An even b uses two windows of b that lean opposite ways, so their shifts cancel, then a
    // centred one of b + 1: for b = 24 the widths are 24, 24 and 25.
    const int32_t win[3][2] = {{b % 2 ? d : d - 1, d}, {d, b % 2 ? d : d - 1}, {d, d}};
    for (const auto& wn : win)
        for (bool rows : {true, false}) {
            // A fresh plane for each direction keeps a pass from reading its own output.
            std::vector<int32_t> q(p.size());
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    int64_t sum = 0;
                    for (int32_t k = -wn[0]; k <= wn[1]; ++k) {
                        const int32_t xx = rows ? x + k : x, yy = rows ? y : y + k;
                        if (xx >= 0 && yy >= 0 && xx < W && yy < H) sum += p[size_t(yy) * W + xx];
                    }
                    // Divides by the full window width even where part of it lies outside, and
                    // drops the fraction, unlike the rounding Gaussian.
                    q[size_t(y) * W + x] = static_cast<int32_t>(sum / (wn[0] + wn[1] + 1));
                }
            p.swap(q);
        }
    Plane out(s.size());
    // Cuts the original area back out; the margin of d only carried coverage that had spread
    // outwards between passes.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out[size_t(y) * w + x] = static_cast<uint8_t>(p[size_t(y + d) * W + x + d]);
    return out;
}

// A layer with a blob of coverage: 255 inside a rectangle, a ramp on one side, 0 elsewhere.
auto BlobPixel(int32_t w, int32_t h) {
    // The sizes are captured by value because the lambda outlives this call. The ramp reaches the
    // right and bottom edges, so the treatment of pixels beyond the layer shows in the results.
    return [w, h](int32_t x, int32_t y, int32_t) {
        if (x > w / 4 && x < 3 * w / 4 && y > h / 3 && y < 2 * h / 3) return uint8_t(255);
        return uint8_t(x > 3 * w / 4 && y > h / 3 ? (x * 37 + y) & 0xff : 0);
    };
}

TEST_F(FeatherTest, KernelCountsAndTheBoxWidth) {
    EXPECT_EQ(FeatherKernel(10).size(), 61u);
    EXPECT_EQ(FeatherKernel(1).size(), 7u);
    for (int32_t r : {1, 4, 10}) {
        int64_t sum = 0;
        for (int32_t v : FeatherKernel(r)) sum += v;
        // Rounding down can only lose weight, less than 1 for each tap, and the largest kernel
        // here has 61 taps.
        EXPECT_LE(sum, 32768);
        EXPECT_GT(sum, 32768 - 61);
    }
    EXPECT_EQ((11 * 61602 + 16384) >> 15, 21);
}

TEST_F(FeatherTest, GrayPixelsAndMaskFollowTheGaussianOrTheBoxPasses) {
    const int32_t w = 61, h = 47;
    const PixHandle l = MakeLayer(w, h, 8, BlobPixel(w, h));
    // The mask is a clone of the gray pixels, so one expected plane serves for both below.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(l, 1, nullptr)), 0);
    const Plane s = Pixels(l);
    // Radii below 1 act as 1. The pair 10 and 11 straddles the switch from the Gaussian to the box
    // passes.
    const struct {
        int32_t asked, used;
    } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {3, 3}, {10, 10}, {11, 11}, {13, 13}, {40, 40}};
    for (const auto& c : cases) {
        // Starts at 9 so that the 0 checked below must have been written by the call.
        int32_t out = 9;
        const PixHandle made = Keep(pxtFeather(l, &c.asked, nullptr, &out));
        ASSERT_NE(made, 0u);
        EXPECT_EQ(out, 0);
        const Plane want = c.used <= 10 ? GaussModel(s, w, h, c.used) : BoxModel(s, w, h, c.used);
        EXPECT_EQ(Pixels(made), want) << c.asked;
        EXPECT_EQ(Pixels(pixLayerGetMask(made, nullptr)), want) << c.asked;
    }
}

TEST_F(FeatherTest, ColourPixelsAreCopiedAndOnlyTheMaskFeathers) {
    const int32_t w = 50, h = 40;
    const PixHandle l = Noise(w, h, 24);
    const PixHandle m = MakeLayer(w, h, 8, BlobPixel(w, h));
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(m, 1, nullptr)), 0);
    // One radius for each method: 2 takes the Gaussian, 15 the boxes.
    for (int32_t r : {2, 15}) {
        const PixHandle made = Keep(pxtFeather(l, &r, nullptr, nullptr));
        ASSERT_NE(made, 0u);
        EXPECT_EQ(Pixels(made), Pixels(l));
        EXPECT_EQ(Pixels(pixLayerGetMask(made, nullptr)),
                  r <= 10 ? GaussModel(Pixels(m), w, h, r) : BoxModel(Pixels(m), w, h, r));
    }
}

TEST_F(FeatherTest, HostileRadiiAndNarrowBands) {
    const PixHandle l = Noise(20, 10, 8);
    for (int32_t r : {30000, INT32_MAX}) {
        int32_t out = 9;
        EXPECT_EQ(pxtFeather(l, &r, nullptr, &out), 0u);
        EXPECT_EQ(out, PXT_THROW_BADARG);
    }
    // The largest radius on a small layer: everything fades to 0.
    const int32_t largest = kMaxFeatherRadius;
    int32_t out = 9;
    const PixHandle faded = Keep(pxtFeather(l, &largest, nullptr, &out));
    ASSERT_NE(faded, 0u);
    EXPECT_EQ(out, 0);
    const auto px = Pixels(faded);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 0; }));
    // With band blocks above 60000 bytes refused the driver takes 100-pixel bands.
    const PixHandle big = Noise(330, 250, 8, 64);
    for (int32_t r : {4, 11}) {
        const PixHandle wide = Keep(pxtFeather(big, &r, nullptr, nullptr));
        // The limit is set after the wide result exists and reset with 0 before the assertions, so
        // a failing ASSERT cannot leave it on for later tests.
        platform::pixpltfm::pixHeapFailAbove(60000u);
        const PixHandle narrow = Keep(pxtFeather(big, &r, nullptr, nullptr));
        platform::pixpltfm::pixHeapFailAbove(0);
        ASSERT_NE(wide, 0u);
        ASSERT_NE(narrow, 0u);
        EXPECT_EQ(Pixels(narrow), Pixels(wide)) << r;
    }
}

// The soft edge's mask from its rays, walked one pixel at a time.
Plane SoftEdgeModel(const Plane& m, int32_t w, int32_t h, int32_t width) {
    Plane out(m.size());
    static constexpr int32_t dirs[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                           {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Uncovered pixels keep the 0 that out was filled with; the soft edge never adds
            // coverage there.
            if (!m[size_t(y) * w + x]) continue;
            int32_t best = 255;
            for (const auto& d : dirs) {
                int64_t sum = 0;
                // The ray includes the pixel itself, so it has width + 1 samples.
                for (int32_t k = 0; k <= width; ++k) {
                    const int32_t xx = x + k * d[0], yy = y + k * d[1];
                    // A ray that has left the layer cannot come back, so the remaining samples
                    // count as 0.
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) break;
                    sum += m[size_t(yy) * w + xx];
                }
                // The weakest of the eight rays decides. At width 4 the leftmost column of a full
                // mask has one sample to its left, giving 255 / 5 = 51.
                best = std::min<int32_t>(best, static_cast<int32_t>(sum / (width + 1)));
            }
            out[size_t(y) * w + x] = static_cast<uint8_t>(best);
        }
    return out;
}

TEST_F(FeatherTest, SoftEdgeRampsOverTheWidth) {
    const int32_t w = 70, h = 45;
    const PixHandle l = Noise(w, h, 24, 32);  // blocks of 32: rays cross block edges
    // Without a mask: 51, 102, ... from each edge at width 4.
    int32_t width = 4, out = 9;
    const PixHandle made = Keep(pxtSoftEdge(l, &width, nullptr, &out));
    ASSERT_NE(made, 0u);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Pixels(made), Pixels(l));
    const Plane m = Pixels(pixLayerGetMask(made, nullptr));
    // Column 1 has two samples towards the edge, 510 / 5 = 102, and from column 4 on all five fit.
    // Row 20 is far enough from the top and bottom that only the sides count.
    const uint8_t ramp[6] = {51, 102, 153, 204, 255, 255};
    for (int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(m[size_t(20) * w + x], ramp[x]) << x;
        EXPECT_EQ(m[size_t(20) * w + (w - 1 - x)], ramp[x]) << x;
    }
    // In the corner several rays hold one sample each; taking the minimum leaves 51, where a
    // product or sum of edges would not.
    EXPECT_EQ(m[0], 51);
    // Width 0: an all-255 mask, or the mask as it was.
    width = 0;
    const Plane full = Pixels(pixLayerGetMask(Keep(pxtSoftEdge(l, &width, nullptr, nullptr)), nullptr));
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](uint8_t v) { return v == 255; }));
    const PixHandle blob = MakeLayer(w, h, 8, BlobPixel(w, h), 32);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(blob, 1, nullptr)), 0);
    // At 29999 the longest ray in the layer sums to at most 70 * 255 = 17850, less than the
    // divisor 30000, so the whole mask becomes 0.
    for (int32_t wd : {0, 1, 4, 9, 40, 29999}) {
        const PixHandle soft = Keep(pxtSoftEdge(l, &wd, nullptr, &out));
        ASSERT_NE(soft, 0u);
        EXPECT_EQ(Pixels(pixLayerGetMask(soft, nullptr)), SoftEdgeModel(Pixels(blob), w, h, wd)) << wd;
    }
    // 29999 is accepted above and 30000 refused here, which fixes the upper limit.
    for (int32_t bad : {-1, 30000, INT32_MIN}) {
        out = 9;
        EXPECT_EQ(pxtSoftEdge(l, &bad, nullptr, &out), 0u);
        EXPECT_EQ(out, 2);
    }
}

}  // namespace
}  // namespace imaging::ops::testing
