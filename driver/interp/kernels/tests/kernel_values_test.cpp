// Worked values of the arithmetic, on the model and through the table's routines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "driver/interp/kernels/interp_kernel_model.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "kernel_test_support.h"

namespace driver::interp::kernels {
namespace {

using testing::entryName;
using testing::filledTable;

TEST(KernelArithmetic, QuarterStepsAreNestedRoundingAverages) {
    int differsFromNearest = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(model::quarterStep(a, b, 1), (3 * a + b + 3) >> 2) << a << "," << b;
            ASSERT_EQ(model::quarterStep(a, b, 3), model::quarterStep(b, a, 1)) << a << "," << b;
            ASSERT_EQ(model::avg(model::avg(a, b), b), model::avg(b, model::avg(b, a))) << a << "," << b;
            if (model::quarterStep(a, b, 1) != ((3 * a + b + 2) >> 2)) ++differsFromNearest;
        }
    }
    EXPECT_EQ(differsFromNearest, 16384);
    EXPECT_EQ(model::quarterStep(0, 1, 1), 1);
    EXPECT_EQ(model::quarterStep(1, 0, 3), 1);
    EXPECT_EQ(model::quarterStep(0, 255, 1), 64);
    EXPECT_EQ(model::quarterStep(255, 0, 1), 192);
}

TEST(KernelArithmetic, LaneRuleIsTheFormulaFromZeroTo256) {
    for (int w = 0; w <= 256; ++w) {
        for (int m = 0; m < 256; ++m) {
            for (int t = 0; t < 256; t += 5) {
                ASSERT_EQ(model::blend(w, m, t), ((256 - w) * m + w * t + 128) >> 8)
                    << w << "," << m << "," << t;
                ASSERT_EQ(model::blend(w + 65536, m, t), model::blend(w, m, t));
            }
        }
    }
    // Outside 0..256 the lanes wrap and saturate but the result stays a byte.
    EXPECT_EQ(model::blend(255, 0, 255), 254);
    EXPECT_EQ(model::blend(255, 255, 0), 1);
    EXPECT_EQ(model::blend(-1, 255, 255), 255);  // 65535*255 wraps to 65281, +257*255 saturates
}

// Planes for one call: in each source the co-located 8 x 9 area at column 0 and the fetch area
// at column 16 of a 32-byte stride; the fetch offset is therefore 16.
class KernelValues : public ::testing::Test {
  protected:
    static constexpr int32_t kStride = 32;
    static constexpr ptrdiff_t kFetch = 16;

    struct Source {
        std::vector<uint8_t> plane = std::vector<uint8_t>(kStride * 10, 0);
        void colocated(uint8_t v) {
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 9; ++c) plane[r * kStride + c] = v;
        }
        // Fetch area: rows alternate between top and bottom, columns alternate inside a row.
        void fetchArea(std::array<uint8_t, 2> top, std::array<uint8_t, 2> bottom) {
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 9; ++c)
                    plane[r * kStride + kFetch + c] = (r % 2 == 0 ? top : bottom)[c % 2];
        }
        void fetchArea(uint8_t v) { fetchArea({v, v}, {v, v}); }
    };

    // Runs an entry for one row and returns its first sample; the model must agree on all 8.
    int first(int entry, int32_t w = 100, ptrdiff_t offset = kFetch) {
        std::array<uint8_t, 8> got{};
        std::array<uint8_t, 8> want{};
        filledTable()[entry](nullptr, p_.plane.data(), q_.plane.data(), got.data(), offset, offset, kStride,
                             8, w, 1);
        model::kernelAt(entry, p_.plane.data(), q_.plane.data(), want.data(), offset, offset, kStride, 8, w,
                        1);
        EXPECT_EQ(got, want) << entryName(entry);
        return got[0];
    }

    Source p_, q_;
};

// Fetches seen through a median kernel whose two fetches agree: the output is the fetch itself.
TEST_F(KernelValues, FetchIsHorizontalFirst) {
    struct Case {
        int frac;
        std::array<uint8_t, 2> top, bottom;
        int want;
    };
    const Case cases[] = {
        {10, {0, 0}, {1, 3}, 1},  // vertical first would give 2
        {5, {0, 1}, {2, 0}, 2},   // vertical first would give 1
        {10, {0, 1}, {0, 0}, 1},  // one rounded sum of the four would give 0
        {12, {1, 1}, {0, 0}, 1},     {9, {0, 1}, {0, 1}, 1},       {1, {0, 1}, {9, 9}, 1},
        {3, {1, 0}, {9, 9}, 1},      {1, {0, 255}, {9, 9}, 64},    {2, {0, 255}, {9, 9}, 128},
        {3, {0, 255}, {9, 9}, 192},  {1, {255, 0}, {9, 9}, 192},   {3, {255, 0}, {9, 9}, 64},
        {4, {0, 0}, {255, 255}, 64}, {8, {0, 0}, {255, 255}, 128}, {0, {42, 7}, {9, 9}, 42},
    };
    for (const Case& c : cases) {
        p_.fetchArea(c.top, c.bottom);
        q_.fetchArea(c.top, c.bottom);
        for (int phase = 0; phase < kTemporalPhaseCount; ++phase) {
            p_.colocated(static_cast<uint8_t>(phase * 60));
            q_.colocated(static_cast<uint8_t>(255 - phase * 60));
            EXPECT_EQ(first(kernelEntry(phase, kKernelKindMedian, c.frac, c.frac)), c.want)
                << "frac " << c.frac << ", phase " << phase;
        }
    }
}

TEST_F(KernelValues, TemporalMixOfEachPhase) {
    struct Case {
        int phase;
        uint8_t p, q, want;
    };
    const Case cases[] = {{0, 9, 200, 9},  {1, 0, 255, 64},    {1, 255, 0, 192},   {1, 0, 1, 1},
                          {1, 1, 0, 1},    {1, 2, 1, 2},       {2, 0, 255, 128},   {2, 255, 0, 128},
                          {2, 1, 2, 2},    {3, 0, 255, 192},   {3, 255, 0, 64},    {3, 1, 0, 1},
                          {3, 2, 1, 2},    {3, 101, 200, 176}, {3, 200, 101, 126}, {3, 13, 250, 191},
                          {4, 9, 200, 200}};
    for (const Case& c : cases) {
        p_.colocated(c.p);
        q_.colocated(c.q);
        p_.fetchArea(3);
        q_.fetchArea(250);
        for (int slot : {0, 77, 255}) {
            EXPECT_EQ(first(kernelTableBase(kernelTableIndex(c.phase, kKernelKindTemporal)) + slot), c.want)
                << "phase " << c.phase << ", p " << int(c.p) << ", q " << int(c.q);
        }
    }
}

TEST_F(KernelValues, MedianOfTheFetchesAndTheMix) {
    struct Case {
        int phase;
        uint8_t p, q, a, b, want;
    };
    const Case cases[] = {
        {0, 50, 0, 10, 200, 50},   {0, 255, 0, 10, 200, 200},  {0, 0, 0, 10, 200, 10},
        {0, 3, 0, 77, 77, 77},     {0, 250, 0, 77, 77, 77},    {2, 0, 255, 10, 200, 128},
        {2, 0, 255, 10, 20, 20},   {2, 0, 255, 200, 220, 200}, {3, 0, 255, 10, 200, 192},
        {3, 0, 255, 10, 100, 100}, {3, 0, 255, 200, 220, 200}, {3, 0, 255, 250, 10, 192},
        {4, 0, 66, 10, 200, 66},   {1, 0, 255, 255, 0, 64},
    };
    for (const Case& c : cases) {
        p_.colocated(c.p);
        q_.colocated(c.q);
        p_.fetchArea(c.a);
        q_.fetchArea(c.b);
        EXPECT_EQ(first(kernelEntry(c.phase, kKernelKindMedian, 0, 0)), c.want)
            << "phase " << c.phase << ", fetches " << int(c.a) << ", " << int(c.b);
    }
    // Whole-sample fetches at the co-located samples: the mix lies between them.
    p_.colocated(13);
    q_.colocated(250);
    EXPECT_EQ(first(kernelEntry(3, kKernelKindMedian, 0, 0), 100, 0), 191);
    EXPECT_EQ(first(kernelEntry(3, kKernelKindTemporal, 0, 0), 100, 0), 191);
}

TEST_F(KernelValues, WeightedMix) {
    struct Case {
        int phase;
        uint8_t p, q;  // co-located samples, giving the mix T
        uint8_t m;     // both fetches, giving the median M
        int32_t w;
        int want;
    };
    const Case cases[] = {
        {0, 255, 0, 0, 128, 128},         {0, 0, 0, 255, 1, 254},
        {0, 255, 0, 0, 254, 253},         {0, 255, 0, 0, 1, 1},
        {0, 0, 0, 255, 254, 2},           {0, 255, 0, 0, 0, 0},
        {0, 255, 0, 0, 255, 254},         {0, 255, 0, 0, 256, 255},
        {0, 0, 0, 255, 255, 1},           {4, 0, 0, 255, 128, 128},
        {2, 0, 255, 20, 128, 74},         {2, 0, 255, 20, 64, 47},
        {2, 0, 255, 20, 200, 104},        {3, 0, 255, 100, 1, 100},
        {3, 0, 255, 100, 64, 123},        {3, 0, 255, 100, 128, 146},
        {3, 0, 255, 100, 200, 172},       {3, 0, 255, 100, 254, 191},
        {2, 0, 255, 20, 128 + 65536, 74},
    };
    for (const Case& c : cases) {
        p_.colocated(c.p);
        q_.colocated(c.q);
        p_.fetchArea(c.m);
        q_.fetchArea(c.m);
        EXPECT_EQ(first(kernelEntry(c.phase, kKernelKindBlend, 0, 0), c.w), c.want)
            << "phase " << c.phase << ", m " << int(c.m) << ", w " << c.w;
    }
}

// Slot 160 of the phase-1 tables: P's fetch reads 255, Q's (fx = fy = 2) 30, 31 over 222, 161.
TEST_F(KernelValues, PhaseOneSlot160) {
    p_.colocated(0);
    q_.colocated(255);
    p_.fetchArea(255);
    q_.fetchArea({30, 31}, {222, 161});
    EXPECT_EQ(first(kernelEntry(1, kKernelKindMedian, 0, 10)), 112);
    EXPECT_EQ(first(kernelEntry(1, kKernelKindTemporal, 0, 10)), 64);
    EXPECT_EQ(first(kernelEntry(1, kKernelKindBlend, 0, 10), 0), 112);
    EXPECT_EQ(first(kernelEntry(1, kKernelKindBlend, 0, 10), 128), 88);
    EXPECT_EQ(first(kernelEntry(1, kKernelKindBlend, 0, 10), 256), 64);
}

// At phase 4 a whole-sample Q fetch at the co-located position is the mix: median and blend copy Q.
TEST_F(KernelValues, PhaseFourCopiesQWhenItsFetchIsCoLocated) {
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < kStride; ++c) {
            p_.plane[r * kStride + c] = static_cast<uint8_t>(r * 31 + c * 7);
            q_.plane[r * kStride + c] = static_cast<uint8_t>(r * 13 + c * 29);
        }
    for (int fracP = 0; fracP < kFractionCodeCount; ++fracP) {
        for (int kind : {kKernelKindMedian, kKernelKindBlend}) {
            std::array<uint8_t, 64> out{};
            filledTable()[kernelEntry(4, kind, fracP, 0)](nullptr, p_.plane.data(), q_.plane.data(),
                                                          out.data(), 5, 0, kStride, 8, 99, 8);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) ASSERT_EQ(out[r * 8 + c], q_.plane[r * kStride + c]);
        }
    }
}

// Rows are written upward from D with a negative destination stride, and a destination stride
// of 0 keeps the last row.
TEST_F(KernelValues, DestinationStrideSignAndZero) {
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 9; ++c) p_.plane[r * kStride + c] = static_cast<uint8_t>(10 * r + c);
    const InterpKernel copyP = filledTable()[kernelEntry(0, kKernelKindTemporal, 0, 0)];
    std::array<uint8_t, 8 * 5> up{};
    copyP(nullptr, p_.plane.data(), nullptr, up.data() + 8 * 4, 0, 0, kStride, -8, 0, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(up[(4 - r) * 8 + c], 10 * r + c);
    std::array<uint8_t, 16> same{};
    copyP(nullptr, p_.plane.data(), nullptr, same.data(), 0, 0, kStride, 0, 0, 6);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(same[c], 50 + c);
    for (int c = 8; c < 16; ++c) EXPECT_EQ(same[c], 0);
}

}  // namespace
}  // namespace driver::interp::kernels
