// The point operations against their formulas, the SSE2 kernels against their scalar twins, and the
// tone table's edge cases.
#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/ops/point_kernels.h"
#include "imaging/ops/tone_table.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using PointOpsTest = OpsTest;

// A 24-bit layer of the listed pixels (blue, green, red), one row.
PixHandle Row24(OpsTest&, std::vector<PixHandle>& keep, const std::vector<std::array<uint8_t, 3>>& px) {
    const int32_t w = static_cast<int32_t>(px.size());
    PixHandle l = pixCreateLayer(0, 0, w, 1, nullptr);
    // The handle goes on the list before anything can fail, so the layer is on record even if an
    // expectation below does not hold.
    keep.push_back(l);
    std::vector<uint8_t> bytes;
    for (const auto& p : px) bytes.insert(bytes.end(), p.begin(), p.end());
    // The rows are packed, w * 3 bytes with no padding, which is enough for a single row.
    EXPECT_EQ(pixSetLayerBits(bytes.data(), l, 0, 0, w, 1, w * 3, -1), 0);
    return l;
}

TEST_F(PointOpsTest, NegativeTwiceGivesTheSourceAtEveryDepth) {
    for (int32_t bits : {8, 16, 24, 48}) {
        const PixHandle l = Noise(301, 259, bits);
        int32_t out = 9;
        const PixHandle once = Keep(pxtNegative(l, nullptr, &out));
        ASSERT_NE(once, 0u) << bits;
        EXPECT_EQ(out, 0);
        auto want = Pixels(l);
        // Inverting byte by byte is right at 16 and 48 bits too, because 65535 - v needs no borrow
        // between its bytes: 0x1234 becomes 0xEDCB, and 0xED is 255 - 0x12.
        for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
        EXPECT_EQ(Pixels(once), want) << bits;
        const PixHandle twice = Keep(pxtNegative(once, nullptr, &out));
        EXPECT_EQ(Pixels(twice), Pixels(l)) << bits;
    }
    // 16 bits: 65535 - v per sample.
    const PixHandle l16 =
        MakeLayer(2, 1, 16, [](int32_t x, int32_t, int32_t b) { return uint8_t(x ? (b ? 0x12 : 0x34) : 0); });
    const auto n = Pixels(Keep(pxtNegative(l16, nullptr, nullptr)));
    uint16_t v[2];
    // memcpy reads the two samples without alignment trouble. The low byte comes first, so 0x34
    // and 0x12 make 0x1234.
    std::memcpy(v, n.data(), 4);
    EXPECT_EQ(v[0], 65535);
    EXPECT_EQ(v[1], 65535 - 0x1234);
}

TEST_F(PointOpsTest, SepiaOfGrayAndPureRed) {
    std::vector<std::array<uint8_t, 3>> px;
    for (int v = 0; v < 256; ++v) px.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    px.push_back({0, 0, 255});
    px.push_back({10, 200, 30});
    const PixHandle l = Row24(*this, layers_, px);
    int32_t out = 9;
    const auto got = Pixels(Keep(pxtSepia(l, nullptr, &out)));
    EXPECT_EQ(out, 0);
    // Gray must come out exactly as v for all 256 values; a rounding loss in the weighted sum
    // would show as v - 1.
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(got[v * 3], v);
        EXPECT_EQ(got[v * 3 + 1], v) << "gray stays gray";
        EXPECT_EQ(got[v * 3 + 2], v);
    }
    EXPECT_EQ(got[256 * 3], 0);
    // Both colour pixels fit a green of 0.23 times the largest byte plus 0.77 times the smallest,
    // truncated: red gives 0.23 * 255 = 58.65, so 58, and the next pixel 46 + 7.7 = 53.7, so 53.
    EXPECT_EQ(got[256 * 3 + 1], 58);
    EXPECT_EQ(got[256 * 3 + 2], 255);
    EXPECT_EQ(got[257 * 3 + 1], static_cast<int>(0.23 * 200 + 0.77 * 10));
}

TEST_F(PointOpsTest, ThresholdOnRedAndClampedValues) {
    const PixHandle red = Row24(*this, layers_, {{0, 0, 255}});
    struct Case {
        int32_t t;
        uint8_t want;
    } cases[] = {{75, 255}, {76, 0}};
    // Pure red weighs 76 as gray. The comparison is strict, so it is white at 75 and black at 76.
    for (const Case& c : cases) {
        const auto got = Pixels(Keep(pxtThreshold(red, &c.t, nullptr, nullptr)));
        EXPECT_EQ(got, (std::vector<uint8_t>{c.want, c.want, c.want})) << c.t;
    }
    const PixHandle gray = MakeLayer(256, 1, 8, [](int32_t x, int32_t, int32_t) { return uint8_t(x); });
    struct GrayCase {
        int32_t t;
        int32_t whiteFrom;  // first value that turns white
    } grays[] = {{255, 256}, {0, 1}, {-5, 1}, {300, 256}, {INT32_MIN, 1}, {INT32_MAX, 256}, {100, 101}};
    // The threshold is held to 0..255. At 255 or above no value is greater, so nothing turns
    // white; at 0 or below everything but 0 does.
    for (const GrayCase& c : grays) {
        int32_t out = 9;
        const auto got = Pixels(Keep(pxtThreshold(gray, &c.t, nullptr, &out)));
        EXPECT_EQ(out, 0);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(got[v], v >= c.whiteFrom ? 255 : 0) << c.t << " " << v;
    }
}

TEST_F(PointOpsTest, ToneTableEdgeCases) {
    uint8_t t[256];
    BuildToneTable(0, 0, 0, t);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i) << "identity";
    // A negative third value cuts the dark end: up to 20 gives 0, and the remaining 235 steps are
    // stretched over the whole range. For 30 that is 10 / 235 * 255 + 0.5 = 11.35, so 11.
    BuildToneTable(0, 0, -20, t);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(t[i], 0);
    for (int i = 21; i < 256; ++i) EXPECT_EQ(t[i], static_cast<int>((i - 20) / 235.0 * 255 + 0.5)) << i;
    // The first value cuts the input at both ends as well. Together the cuts leave 100..155, so
    // the slope is 255 / 55; 128 becomes 130.
    BuildToneTable(100, 0, -100, t);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(t[i], 0);
    for (int i = 155; i < 256; ++i) EXPECT_EQ(t[i], 255);
    for (int i = 101; i < 155; ++i) EXPECT_EQ(t[i], static_cast<int>((i - 100) / 55.0 * 255 + 0.5)) << i;
    // The opposite signs narrow the output instead of the input. The two end entries are left out
    // of the check.
    BuildToneTable(-100, 0, 100, t);
    for (int i = 1; i < 255; ++i) EXPECT_TRUE(t[i] >= 100 && t[i] <= 155) << i;
    for (int m : {100, -100}) {
        // The middle value bends the curve by an exponent: 0.55 lifts 128 to 175, 4.5 lowers it to
        // 11.
        const double g = m > 0 ? 0.55 : 4.5;
        BuildToneTable(0, m, 0, t);
        for (int i = 1; i < 255; ++i)
            EXPECT_EQ(t[i], static_cast<int>(std::pow(i / 255.0, g) * 255 + 0.5)) << m << " " << i;
    }
    uint8_t clamped[256];
    BuildToneTable(500, INT32_MIN, -1000, clamped);
    BuildToneTable(100, -100, -100, t);
    EXPECT_EQ(std::memcmp(t, clamped, 256), 0) << "values beyond -100..100 are clamped";
}

TEST_F(PointOpsTest, ToneAdjustmentChannelsAndRefusedChannel) {
    const PixHandle l = Noise(300, 40, 24);
    const auto src = Pixels(l);
    uint8_t table[256];
    BuildToneTable(30, 40, -10, table);
    for (int32_t channel = 0; channel <= 3; ++channel) {
        ToneAdjustParams p{30, 40, -10, channel};
        int32_t out = 9;
        const auto got = Pixels(Keep(pxtToneAdjustment(l, &p, nullptr, &out)));
        EXPECT_EQ(out, 0);
        ASSERT_EQ(got.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            const int32_t byte = static_cast<int32_t>(i % 3);
            // Channel 0 maps every byte. Pixels are stored blue, green, red, so channel 1 is byte
            // 2, channel 2 is byte 1 and channel 3 is byte 0.
            const bool mapped = channel == 0 || byte == 3 - channel;
            ASSERT_EQ(got[i], mapped ? table[src[i]] : src[i]) << channel << " " << i;
        }
    }
    // An unknown channel is refused, not clamped like the tone values are.
    for (int32_t channel : {-1, 4, INT32_MIN, INT32_MAX}) {
        ToneAdjustParams p{0, 0, 0, channel};
        int32_t out = 9;
        EXPECT_EQ(pxtToneAdjustment(l, &p, nullptr, &out), 0u);
        EXPECT_EQ(out, PXT_THROW_BADARG);
    }
    const PixHandle gray = Noise(20, 20, 8);
    // Channel 3 would select blue in a 24-bit layer. A gray layer has one byte per pixel, so a
    // valid channel number makes no difference there.
    ToneAdjustParams p{0, 0, -20, 3};
    const auto g = Pixels(Keep(pxtToneAdjustment(gray, &p, nullptr, nullptr)));
    BuildToneTable(0, 0, -20, table);
    const auto gs = Pixels(gray);
    for (size_t i = 0; i < gs.size(); ++i) ASSERT_EQ(g[i], table[gs[i]]) << "gray layers are mapped whole";
}

TEST_F(PointOpsTest, NonGray8BitIsRefusedByDepth) {
    const PixHandle l = Noise(5, 5, 8);
    IntoPicture(l, true);
    int32_t out = 0;
    // Starting from 0, the code must be written by the refusal itself. One operation without
    // parameters and one with them are tried.
    EXPECT_EQ(pxtNegative(l, nullptr, &out), 0u);
    EXPECT_EQ(out, PXT_THROW_DEPTH);
    const int32_t t = 5;
    EXPECT_EQ(pxtThreshold(l, &t, nullptr, &out), 0u);
    EXPECT_EQ(out, PXT_THROW_DEPTH);
}

// The SSE2 kernels equal their scalar twins byte for byte over odd widths.
TEST(PointKernelTwins, SimdEqualsScalar) {
    const PointKernels& simd = SimdPointKernels();
    const PointKernels& scalar = ScalarPointKernels();
    uint8_t table[256];
    // 37 is odd, so the table is a permutation of 0..255 and each wrong index gives a wrong byte.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 37 + 11);
    // The widths lie around 8 and 16, where a vector loop hands over to its remainder; 641 covers
    // a long run with one pixel left over.
    for (size_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 641u}) {
        std::vector<uint8_t> src(width * 3 + 5);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        for (size_t offset : {0u, 1u, 3u}) {
            const uint8_t* s = src.data() + offset;
            // The length shrinks with the offset, so the byte kernels see unaligned starts and
            // lengths that are no whole number of pixels.
            const size_t n = width * 3 + 2 - offset;
            // Both buffers start with the same fill and are compared whole, so a write past n by
            // just one kernel shows. The 4 extra bytes also make room for threshold24, which
            // writes width * 3 bytes, one more than n at offset 3.
            std::vector<uint8_t> a(n + 4, 0xaa), b(n + 4, 0xaa);
            simd.negate(a.data(), s, n);
            scalar.negate(b.data(), s, n);
            EXPECT_EQ(a, b) << "negate " << width;
            // 127 and 128 matter because SSE2 compares bytes as signed, and the order of values
            // changes there unless the kernel corrects for it.
            for (int t : {0, 1, 127, 128, 254, 255}) {
                simd.threshold8(a.data(), s, n, static_cast<uint8_t>(t));
                scalar.threshold8(b.data(), s, n, static_cast<uint8_t>(t));
                EXPECT_EQ(a, b) << "threshold8 " << width << " " << t;
                simd.threshold24(a.data(), s, width, t);
                scalar.threshold24(b.data(), s, width, t);
                EXPECT_EQ(a, b) << "threshold24 " << width << " " << t;
            }
            simd.map(a.data(), s, n, table);
            scalar.map(b.data(), s, n, table);
            EXPECT_EQ(a, b) << "map " << width;
        }
    }
}

}  // namespace
}  // namespace imaging::ops::testing
