// Geometries the kernel selection refuses, and arguments outside the safe area, never read out of bounds.
#include <gtest/gtest.h>

#include <vector>

#include "driver/interp/block_match.h"
#include "driver/interp/candidate_error.h"

using namespace driver::interp;

TEST(MatchBounds, RefusedGeometriesCompareOnlyRowsInsideTheBlock) {
    struct Case {
        int32_t rowStep, width, height, first;
    } cases[] = {{2, 16, 9, 0}, {1, 8, 8, 2}, {1, 16, 8, -3}, {4, 8, 6, 1}, {8, 16, 17, 0}};
    for (const Case& c : cases) {
        BlockMatchSetup setup;
        setup.stride = c.width + 1;
        setup.rowStep = c.rowStep;
        setup.blockWidth = c.width;
        setup.blockHeight = c.height;
        setup.firstMatchRow = c.first;
        BlockMatchKernel kernels[4] = {};
        (void)SelectMatchKernels(setup, kernels);
        // Exactly the block's rows plus one below for the half-y phases: any read further is caught.
        const size_t bytes = static_cast<size_t>(setup.stride) * (c.height + 1);
        std::vector<uint8_t> candidate(bytes, 7), block(bytes, 9);
        for (BlockMatchKernel k : kernels) {
            ASSERT_NE(k, nullptr);
            uint32_t sad = k(&setup, candidate.data(), block.data());
            EXPECT_EQ(sad % 2, 0u) << c.rowStep << "x" << c.height;  // whole rows of |7 - 9|
        }
    }
}

TEST(MatchBounds, CandidateErrorRefusesPicturesWithoutASafeArea) {
    std::vector<uint8_t> ref(320, 1), cur(320, 2);
    EXPECT_EQ(CandidateError(ref.data(), cur.data(), 0, 0, -40, 8, 0), kCandidateOutside);
    EXPECT_EQ(CandidateError(ref.data(), cur.data(), 0, 0, 0, 40, 0), kCandidateOutside);
    EXPECT_EQ(CandidateError(ref.data(), cur.data(), 0, 100, 40, 8, 0), kCandidateOutside);
    uint8_t a[4] = {}, b[4] = {};
    EXPECT_EQ(QuarterPelSad(a, b, 0, 0x40000000, 1, 1, 1), 0u);
}
