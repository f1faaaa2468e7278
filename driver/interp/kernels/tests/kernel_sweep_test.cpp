// Every table entry against the scalar model on random samples, strides, offsets, rows and weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "driver/interp/kernels/interp_kernel_model.h"
#include "driver/interp/kernels/interp_kernel_table.h"
#include "kernel_test_support.h"

namespace driver::interp::kernels {
namespace {

using testing::entryName;
using testing::filledTable;

// One random call: two source pictures in one arena (so fetches may cross into the other one),
// a destination arena whose every byte is compared, not only the rows a kernel should write.
struct Call {
    ptrdiff_t p = 0, q = 0, d = 0;  // positions in the arenas
    ptrdiff_t offP = 0, offQ = 0;
    int32_t srcStride = 0, dstStride = 0, w = 0, rows = 0;
};

constexpr ptrdiff_t kSrcArena = 1 << 16;
constexpr ptrdiff_t kDstArena = 1 << 14;

class KernelSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        src_.resize(kSrcArena);
        for (auto& b : src_) b = static_cast<uint8_t>(rng_());
        dstInit_.resize(kDstArena);
        for (auto& b : dstInit_) b = static_cast<uint8_t>(rng_());
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    int32_t randomStride(int most) {
        switch (uniform(0, 9)) {
            case 0:
                return 0;
            case 1:
                return uniform(0, 1) ? 640 : -641;
            case 2:
                return uniform(0, 1) ? 8 : -8;
            default:
                return uniform(-most, most);
        }
    }

    int32_t randomRows() {
        switch (uniform(0, 11)) {
            case 0:
                return uniform(-3, 0);
            case 1:
                return uniform(0, 1) ? INT32_MIN : -1000;
            default:
                return uniform(1, kKernelMaxRows);
        }
    }

    int32_t randomWeight() {
        switch (uniform(0, 7)) {
            case 0:
                return static_cast<int32_t>(rng_());  // any 32-bit value
            case 1:
                return uniform(0, 256) + (uniform(0, 1) ? 65536 : -65536);  // aliases of 0..256
            case 2:
                return uniform(0, 1) ? 0 : 256;
            default:
                return uniform(1, 254);
        }
    }

    // Offset from a co-located position to a fetch: a few rows and columns either way, and
    // sometimes into the other picture.
    ptrdiff_t randomOffset(int32_t stride, ptrdiff_t toOther) {
        ptrdiff_t off = static_cast<ptrdiff_t>(uniform(-3, 3)) * stride + uniform(-5, 5);
        if (uniform(0, 3) == 0) off += toOther;
        return off;
    }

    Call randomCall() {
        Call c;
        c.srcStride = randomStride(40);
        c.dstStride = randomStride(24);
        c.rows = randomRows();
        c.w = randomWeight();
        c.p = 16384 + uniform(0, 4096);
        c.q = 45056 + uniform(0, 4096);
        c.d = kDstArena / 2 + uniform(-64, 64);
        c.offP = randomOffset(c.srcStride, c.q - c.p);
        c.offQ = randomOffset(c.srcStride, c.p - c.q);
        return c;
    }

    // Runs the entry and the model on the same call; false (with a message) on any difference.
    ::testing::AssertionResult matches(int entry, const Call& c) {
        std::vector<uint8_t> got = dstInit_;
        std::vector<uint8_t> want = dstInit_;
        const uint8_t* P = src_.data() + c.p;
        const uint8_t* Q = src_.data() + c.q;
        const void* owner = reinterpret_cast<const void*>(static_cast<uintptr_t>(rng_()));
        filledTable()[entry](owner, P, Q, got.data() + c.d, c.offP, c.offQ, c.srcStride, c.dstStride, c.w,
                             c.rows);
        model::kernelAt(entry, P, Q, want.data() + c.d, c.offP, c.offQ, c.srcStride, c.dstStride, c.w,
                        c.rows);
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        if (diff.first == got.end()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << entryName(entry) << ": byte " << (diff.first - got.begin()) - c.d << " from D is "
               << int(*diff.first) << ", model " << int(*diff.second) << " (srcStride " << c.srcStride
               << ", dstStride " << c.dstStride << ", offP " << c.offP << ", offQ " << c.offQ << ", w " << c.w
               << ", rows " << c.rows << ")";
    }

    std::mt19937 rng_{20261216};
    std::vector<uint8_t> src_;
    std::vector<uint8_t> dstInit_;
};

TEST_F(KernelSweep, EveryEntryMatchesTheModel) {
    constexpr int kCallsPerEntry = 8;
    int failures = 0;
    for (int entry = 0; entry < kKernelEntryCount && failures < 10; ++entry) {
        for (int i = 0; i < kCallsPerEntry; ++i) {
            const auto result = matches(entry, randomCall());
            EXPECT_TRUE(result);
            if (!result) ++failures;
        }
    }
}

// Weights that reach saturation and wrap-around in the 16-bit lanes, over every blend entry.
TEST_F(KernelSweep, BlendEntriesFollowTheLaneRuleForEveryWeight) {
    const int32_t weights[] = {0,     1,           127, 128,  129,  254,   255,       256,
                               257,   300,         511, 512,  1000, 32767, 32768,     65535,
                               65536, 65536 + 128, -1,  -128, -255, -256,  INT32_MAX, INT32_MIN};
    for (int phase = 0; phase < kTemporalPhaseCount; ++phase) {
        for (int slot = 0; slot < kKernelSlotCount; ++slot) {
            const int entry = kernelEntry(phase, kKernelKindBlend, 0, 0) + slot;
            Call c = randomCall();
            c.rows = kKernelMaxRows;
            c.w = weights[(phase * kKernelSlotCount + slot) % std::size(weights)];
            ASSERT_TRUE(matches(entry, c));
        }
    }
}

// A row is stored before the next row is read: with D inside the source rows, later rows see the
// rows already written, exactly as the model that stores row by row.
TEST_F(KernelSweep, RowsAreStoredBeforeTheNextRowIsRead) {
    std::vector<uint8_t> arena(4096);
    for (auto& b : arena) b = static_cast<uint8_t>(rng_());
    for (int entry = 0; entry < kKernelEntryCount; ++entry) {
        const int32_t stride = uniform(0, 1) ? uniform(9, 40) : -uniform(9, 40);
        const ptrdiff_t p = 1024 + uniform(0, 64);
        const ptrdiff_t q = 2560 + uniform(0, 64);
        // D one row below P's co-located rows (or Q's), shifted by a few columns.
        const ptrdiff_t d = (uniform(0, 1) ? p : q) + stride + uniform(-4, 4);
        const ptrdiff_t offP = static_cast<ptrdiff_t>(uniform(-2, 2)) * stride + uniform(-3, 3);
        const ptrdiff_t offQ = static_cast<ptrdiff_t>(uniform(-2, 2)) * stride + uniform(-3, 3);
        const int32_t w = uniform(1, 254);
        std::vector<uint8_t> got = arena;
        std::vector<uint8_t> want = arena;
        filledTable()[entry](nullptr, got.data() + p, got.data() + q, got.data() + d, offP, offQ, stride,
                             stride, w, kKernelMaxRows);
        model::kernelAt(entry, want.data() + p, want.data() + q, want.data() + d, offP, offQ, stride, stride,
                        w, kKernelMaxRows);
        ASSERT_EQ(got, want) << entryName(entry) << ", stride " << stride;
    }
}

}  // namespace
}  // namespace driver::interp::kernels
