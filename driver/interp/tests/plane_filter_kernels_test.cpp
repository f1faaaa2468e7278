// Plane filter kernels: every SSE2 routine against its scalar twin over odd widths, fractions, weights
// and distinct strides, byte for byte.
#include "driver/interp/plane_filter_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace driver::interp {
namespace {

// Runs each SSE2 routine and its scalar twin on the same pseudo-random bytes and demands equal
// results. Fixed seeds make a failure repeatable. Output buffers are filled with 0xEE and made
// larger than needed, so a write past the end shows up. Since twins could share an error, some
// results are also compared with values known beforehand.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

TEST(PlaneFilterKernelsTest, QuarterPelBlockMatchesScalarForEveryFraction) {
    for (const ptrdiff_t srcStride : {9, 16, 23, 648}) {
        // An 8 x 8 block between samples also needs a ninth column and row. Nine further bytes
        // after nine full rows keep those reads inside the buffer even at stride 9.
        const auto src = Random(static_cast<size_t>(srcStride) * 9 + 9, static_cast<uint32_t>(srcStride));
        for (int32_t frac = 0; frac < 16; ++frac) {
            SCOPED_TRACE(::testing::Message() << "stride " << srcStride << " frac " << frac);
            std::vector<uint8_t> a(8 * 11, 0xEE), b(8 * 11, 0xEE);
            QuarterPelBlockScalar(src.data(), srcStride, frac, a.data(), 11);
            QuarterPelBlockSse2(src.data(), srcStride, frac, b.data(), 11);
            EXPECT_EQ(a, b);
            for (int r = 0; r < 8; ++r) {  // nothing beyond the 8 bytes of a row
                for (int k = 8; k < 11; ++k) EXPECT_EQ(b[r * 11 + k], 0xEE);
            }
        }
    }
}

TEST(PlaneFilterKernelsTest, QuarterPelBlockReadsOnlyWhatItsFractionNeeds) {
    // An 8 x 8 plane exactly: fraction 0 must not touch the ninth column or row (the sanitizer sees it).
    std::vector<uint8_t> plane = Random(64, 3);
    std::vector<uint8_t> out(64);
    QuarterPelBlockSse2(plane.data(), 8, 0, out.data(), 8);
    // Fraction 0 means no interpolation, so the block must come out as a plain copy.
    EXPECT_EQ(out, plane);
}

TEST(PlaneFilterKernelsTest, SadMatchesScalar) {
    for (const ptrdiff_t stride : {8, 13, 640}) {
        // Different strides for the two blocks expose a routine that uses one of them for both.
        const ptrdiff_t other = stride + 5;
        const auto a = Random(static_cast<size_t>(stride) * 8, 11),
                   b = Random(static_cast<size_t>(other) * 8, 12);
        EXPECT_EQ(BlockSad8x8Sse2(a.data(), stride, b.data(), other),
                  BlockSadScalar(a.data(), stride, b.data(), other, 8, 8));
    }
    std::vector<uint8_t> zeros(64, 0), full(64, 255);
    // The largest possible sum, 64 x 255 = 16320, checks that nothing saturates on the way.
    EXPECT_EQ(BlockSad8x8Sse2(zeros.data(), 8, full.data(), 8), 64u * 255u);
}

TEST(PlaneFilterKernelsTest, FixedBlendMatchesScalar) {
    // The counts leave 0, 1 or 7 samples after whole groups of eight, so both the wide loop and
    // the remainder are exercised.
    for (const int32_t count : {1, 7, 8, 9, 17, 641}) {
        const auto cur = Random(static_cast<size_t>(count), 21),
                   prev = Random(static_cast<size_t>(count), 22);
        for (const int32_t s : {0, 1, 102, 179, 255, 256}) {
            SCOPED_TRACE(::testing::Message() << "count " << count << " s " << s);
            std::vector<uint8_t> a(static_cast<size_t>(count) + 4, 0xEE), b = a;
            BlendFixedRowScalar(cur.data(), prev.data(), a.data(), count, s);
            BlendFixedRowSse2(cur.data(), prev.data(), b.data(), count, s);
            EXPECT_EQ(a, b);
            // The weight is the previous row's share out of 256. The ends must be exact copies,
            // previous at 256 and current at 0, without rounding loss.
            if (s == 256) {
                EXPECT_TRUE(std::equal(prev.begin(), prev.end(), b.begin()));
            }
            if (s == 0) {
                EXPECT_TRUE(std::equal(cur.begin(), cur.end(), b.begin()));
            }
        }
    }
}

TEST(PlaneFilterKernelsTest, CellBlendMatchesScalar) {
    std::mt19937 gen(5);
    for (const int32_t cellSamples : {2, 4}) {
        for (const int32_t cells : {1, 3, 4, 5, 8, 9, 160, 161}) {
            for (const int32_t bias : {0, 128}) {
                SCOPED_TRACE(::testing::Message()
                             << cellSamples << " samples, " << cells << " cells, bias " << bias);
                const size_t n = static_cast<size_t>(cells * cellSamples);
                const auto cur = Random(n, 31), prev = Random(n, 32);
                std::vector<int32_t> w(static_cast<size_t>(cells));
                // The remainder by 257 covers 0 to 256 inclusive, as a full weight is 256 and not
                // 255.
                for (int32_t& x : w) x = static_cast<int32_t>(gen() % 257);
                // Makes sure that the largest weight occurs even with a single cell. 256 x 255 =
                // 65280 does not fit a signed 16-bit lane, which is where a vector version could
                // differ from the scalar one.
                w[0] = 256;
                std::vector<uint8_t> a(n + 4, 0xEE), b = a;
                BlendCellRowScalar(cur.data(), prev.data(), a.data(), w.data(), cells, cellSamples, bias);
                BlendCellRowSse2(cur.data(), prev.data(), b.data(), w.data(), cells, cellSamples, bias);
                EXPECT_EQ(a, b);
            }
        }
    }
}

TEST(PlaneFilterKernelsTest, CellBlendRoundsOnlyWithTheBias) {
    const uint8_t cur[4] = {100, 100, 100, 100};
    const uint8_t prev[4] = {101, 101, 101, 101};
    // The exact sum is 100 x 99 + 101 x 157 = 25757, or 100.6 in units of 256. Dropping the
    // fraction gives 100; adding 128 first gives 25885, which is just past 101 x 256 = 25856.
    const int32_t w[1] = {157};
    uint8_t out[4];
    BlendCellRowSse2(cur, prev, out, w, 1, 4, 0);
    EXPECT_EQ(out[0], 100);
    BlendCellRowSse2(cur, prev, out, w, 1, 4, 128);
    EXPECT_EQ(out[0], 101);
}

}  // namespace
}  // namespace driver::interp
