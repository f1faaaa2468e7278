// Block-matching kernels against a scalar model written from the formula, and their selection.
#include "driver/interp/block_match.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/base/random.h"

namespace driver::interp {
namespace {

// Runs the kernels that SelectMatchKernels hands out on random planes and compares each result
// with a sum of absolute differences worked out sample by sample. Kernel picks one of the four
// entries by phase, Planes supplies the two buffers, and ModelSad builds its half-sample values
// from this average, which rounds a half up. Smaller tests with hand-worked sums pin the order of
// averaging, the rows taken and the ignored last column. The last test pins which setups get
// kernels stored at all.
int Avg(int a, int b) {
    return (a + b + 1) >> 1;
}

// Phase 0 compares whole samples, 1 averages with the right neighbour, 2 with the sample below, 3
// with both. The block side is read as it is in each phase.
uint32_t ModelSad(const BlockMatchSetup& s, int phase, const uint8_t* c, const uint8_t* b) {
    uint32_t sum = 0;
    const int st = s.stride;
    for (int r = s.firstMatchRow; r < s.blockHeight; r += s.rowStep) {
        // Stopping one column early keeps the i + 1 of the half-x phases inside the block's width.
        for (int i = 0; i < s.blockWidth - 1; ++i) {
            const int a00 = c[r * st + i];
            int v = a00;
            if (phase == 1) v = Avg(a00, c[r * st + i + 1]);
            if (phase == 2) v = Avg(a00, c[(r + 1) * st + i]);
            if (phase == 3) {
                // Each average rounds up, so the order shows: 0, 0 over 1, 3 gives Avg(1, 2) = 2
                // this way, but Avg(0, 2) = 1 with the horizontal pairs first.
                v = Avg(Avg(a00, c[(r + 1) * st + i]), Avg(c[r * st + i + 1], c[(r + 1) * st + i + 1]));
            }
            sum += static_cast<uint32_t>(std::abs(v - b[r * st + i]));
        }
    }
    return sum;
}

// Exactly the bytes a kernel may read: heap blocks end where the footprint ends, so ASan sees overreads.
struct Planes {
    std::vector<uint8_t> cand, block;
    // The last row of each plane holds only blockWidth bytes, not a full stride. With stride 40,
    // width 16 and height 8, cand gets 336 bytes and block 296.
    Planes(const BlockMatchSetup& s, platform::base::Random15& rng, int range) {
        const size_t rows = static_cast<size_t>(s.blockHeight);
        cand.resize(rows * s.stride + s.blockWidth);  // the half-y row below the last compared row
        block.resize((rows - 1) * s.stride + s.blockWidth);
        for (auto& v : cand) v = static_cast<uint8_t>(rng.next() % range);
        for (auto& v : block) v = static_cast<uint8_t>(rng.next() % range);
    }
};

// The array starts out null, so an entry that selection leaves alone comes back as nullptr, which
// the model test asserts against.
BlockMatchKernel Kernel(const BlockMatchSetup& s, int phase) {
    BlockMatchKernel k[4] = {};
    (void)SelectMatchKernels(s, k);
    return k[phase];
}

TEST(BlockMatchTest, EveryMemberEqualsTheModel) {
    platform::base::Random15 rng(7);
    struct Geometry {
        // A row step and first row work together: {2, 16, 8} compares rows 8, 10, 12 and 14 only.
        int rowStep, blockHeight, firstRow;
    } geometries[] = {{1, 8, 0}, {1, 16, 0}, {1, 8, 4},  {2, 16, 0},
                      {2, 8, 0}, {4, 16, 0}, {8, 32, 0}, {2, 16, 8}};
    // The odd strides, 17 and 641, put successive rows at changing alignments; stride 16 with
    // width 16 leaves no gap between rows.
    const int strides[] = {16, 17, 40, 641};
    const int ranges[] = {256, 4};  // small ranges make many ties in the averages
    for (const Geometry& g : geometries) {
        for (int width : {8, 16}) {
            for (int stride : strides) {
                if (stride < width) continue;
                // The setup takes its fields in another order than Geometry: stride, first row,
                // height, row step, width.
                BlockMatchSetup s{stride, g.firstRow, g.blockHeight, g.rowStep, width};
                for (int phase = 0; phase < 4; ++phase) {
                    const BlockMatchKernel k = Kernel(s, phase);
                    ASSERT_NE(k, nullptr);
                    for (int range : ranges) {
                        for (int trial = 0; trial < 8; ++trial) {
                            Planes p(s, rng, range);
                            ASSERT_EQ(k(&s, p.cand.data(), p.block.data()),
                                      ModelSad(s, phase, p.cand.data(), p.block.data()))
                                << "step " << g.rowStep << " width " << width << " height " << g.blockHeight
                                << " first " << g.firstRow << " stride " << stride << " phase " << phase;
                        }
                    }
                }
            }
        }
    }
}

TEST(BlockMatchTest, LastColumnOfTheBlockNeverCounts) {
    platform::base::Random15 rng(3);
    for (int width : {8, 16}) {
        BlockMatchSetup s{width, 0, 8, 1, width};
        for (int phase = 0; phase < 4; ++phase) {
            Planes p(s, rng, 256);
            const BlockMatchKernel k = Kernel(s, phase);
            const uint32_t before = k(&s, p.cand.data(), p.block.data());
            // XOR with a nonzero constant changes every byte it touches, so an unchanged sum shows
            // the column was ignored and not just rewritten with equal values.
            for (int r = 0; r < 8; ++r) p.block[r * width + width - 1] ^= 0xA5;
            EXPECT_EQ(k(&s, p.cand.data(), p.block.data()), before) << width << " " << phase;
            // The candidate's last column only enters through the half-x averages.
            for (int r = 0; r < 9 && r * width + width - 1 < static_cast<int>(p.cand.size()); ++r) {
                p.cand[r * width + width - 1] ^= 0x5A;
            }
            const uint32_t after = k(&s, p.cand.data(), p.block.data());
            // Phases 1 and 3 average the last two columns, so their sums may move and are left
            // unchecked.
            if (phase == 0 || phase == 2) {
                EXPECT_EQ(after, before) << width << " " << phase;
            }
        }
    }
}

TEST(BlockMatchTest, HalfXYAveragesVerticallyFirst) {
    // Top samples 0, 0 over bottom samples 1, 3 give 2 in the first column.
    BlockMatchSetup s{8, 0, 8, 1, 8};
    // The ninth candidate row serves the vertical average of row 7.
    std::vector<uint8_t> cand(9 * 8, 0), block(8 * 8, 0);
    cand[8 * 1 + 0] = 1;
    cand[8 * 1 + 1] = 3;
    // Column 0 of row 0 gives 2 (horizontal first would give 1); its neighbours add 1 + 2 + 1.
    EXPECT_EQ(Kernel(s, kMatchHalfXY)(&s, cand.data(), block.data()), 6u);
    EXPECT_EQ(ModelSad(s, 3, cand.data(), block.data()), 6u);
}

TEST(BlockMatchTest, RowStepTwoComparesEvenRowsAndHalfYUsesTheRowBelow) {
    BlockMatchSetup s{16, 0, 16, 2, 16};
    std::vector<uint8_t> cand(17 * 16, 0), block(16 * 16, 0);
    cand[3 * 16 + 0] = 100;  // odd row: only the half-y value of row 2 sees it
    EXPECT_EQ(Kernel(s, kMatchInteger)(&s, cand.data(), block.data()), 0u);
    // Row 2 gives (0 + 100 + 1) >> 1 = 50. A kernel that paired it with row 4, the next compared
    // row, would give 0.
    EXPECT_EQ(Kernel(s, kMatchHalfY)(&s, cand.data(), block.data()), 50u);
    cand[14 * 16 + 3] = 9;  // the last even row counts
    EXPECT_EQ(Kernel(s, kMatchInteger)(&s, cand.data(), block.data()), 9u);
    // The candidate can stand in for the block here because its 17 rows cover the block's 16.
    EXPECT_EQ(Kernel(s, kMatchInteger)(&s, cand.data(), cand.data()), 0u);
}

// The row loop starts at its own end, so the null planes must not be touched and the sum stays 0.
TEST(BlockMatchTest, FirstRowAtTheBlockHeightReadsNothing) {
    BlockMatchSetup s{16, 8, 8, 1, 16};
    for (int phase = 0; phase < 4; ++phase) {
        EXPECT_EQ(Kernel(s, phase)(&s, nullptr, nullptr), 0u);
    }
}

TEST(BlockMatchTest, SelectionStatusesAndEntries) {
    // A marker that is not null, so that an entry left untouched can be told from one that was
    // written.
    const BlockMatchKernel sentinel = [](const BlockMatchSetup*, const uint8_t*, const uint8_t*) -> uint32_t {
        return 0;
    };
    // Status and storing are independent: width 12 answers 0 yet stores nothing, while step 4 with
    // width 8 answers 1 and still stores.
    struct Case {
        int rowStep, blockWidth, blockHeight, status;
        bool stores;
    } cases[] = {
        {3, 8, 8, 1, false},  {1, 12, 8, 0, false}, {4, 8, 8, 1, true},
        {2, 16, 16, 0, true}, {1, 8, 8, 0, true},   {1, 16, 8, 0, true},
        {8, 8, 16, 1, true},  {4, 16, 16, 0, true}, {0, 8, 8, 1, false},
    };
    for (const Case& c : cases) {
        BlockMatchKernel k[4] = {sentinel, sentinel, sentinel, sentinel};
        BlockMatchSetup s{64, 0, c.blockHeight, c.rowStep, c.blockWidth};
        EXPECT_EQ(SelectMatchKernels(s, k), c.status) << c.rowStep << " " << c.blockWidth;
        // The four entries are written together or not at all.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(k[i] != sentinel, c.stores) << c.rowStep << " " << c.blockWidth;
    }
    // Every combination has four members of its own.
    std::vector<BlockMatchKernel> all;
    // Four steps times two widths times four phases collects 32 pointers, and each pair of them
    // must differ.
    for (int step : {1, 2, 4, 8}) {
        for (int width : {8, 16}) {
            BlockMatchKernel k[4] = {};
            (void)SelectMatchKernels(BlockMatchSetup{64, 0, 32, step, width}, k);
            all.insert(all.end(), k, k + 4);
        }
    }
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
    }
}

}  // namespace
}  // namespace driver::interp
