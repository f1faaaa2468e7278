// Table layout and fill: which routine stands in which slot, what each filler touches, and the
// identities that tie the phases together.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/kernels/kernel_family.h"
#include "driver/interp/kernels/kernel_fillers.h"
#include "kernel_test_support.h"

namespace driver::interp::kernels {
namespace {

using family::interpKernel;
using testing::entryName;
using testing::filledTable;

TEST(KernelTable, IndexRules) {
    EXPECT_EQ(kKernelEntryCount, 3840);
    EXPECT_EQ(kernelEntry(0, kKernelKindMedian, 1, 1), 17);
    EXPECT_EQ(kernelEntry(2, kKernelKindBlend, 5, 3), 2101);
    EXPECT_EQ(kernelEntry(4, kKernelKindBlend, 5, 2), 3621);
    EXPECT_EQ(kernelTableIndex(4, kKernelKindBlend), 14);
    EXPECT_EQ(kernelSlot(5, 2), 37);
    EXPECT_EQ(kernelTableBase(6), 1536);
    EXPECT_EQ(kernelTableBase(11), 2816);
    // The kind follows from the block weight.
    const std::array<std::pair<int32_t, int>, 8> kinds{
        {{INT32_MIN, 0}, {-5, 0}, {0, 0}, {1, 2}, {254, 2}, {255, 1}, {256, 1}, {INT32_MAX, 1}}};
    for (const auto& [w, kind] : kinds) EXPECT_EQ(kernelKindForWeight(w), kind) << "w " << w;
}

TEST(KernelTable, TemporalTablesHoldOneRoutineAndTheOthersAllDistinct) {
    const InterpKernelTable& table = filledTable();
    std::set<InterpKernel> all;
    for (int t = 0; t < kKernelTableCount; ++t) {
        std::set<InterpKernel> inTable;
        for (int s = 0; s < kKernelSlotCount; ++s) {
            const InterpKernel k = table[kernelTableBase(t) + s];
            ASSERT_NE(k, nullptr) << entryName(kernelTableBase(t) + s);
            inTable.insert(k);
            all.insert(k);
        }
        const bool temporal = t % kKernelKindCount == kKernelKindTemporal;
        EXPECT_EQ(inTable.size(), temporal ? 1u : 256u) << "table " << t;
    }
    // 5 x (256 + 1 + 256): no routine stands in two tables either.
    EXPECT_EQ(all.size(), 2565u);
}

// Slots named by their routine: the kernel instantiated for a phase, kind and fraction pair is
// the one the table holds for them.
TEST(KernelTable, NamedSlotsHoldTheirRoutines) {
    const InterpKernelTable& table = filledTable();
    EXPECT_EQ(table[17], (&interpKernel<0, 0, 1, 1>));
    EXPECT_EQ(table[2101], (&interpKernel<2, 2, 5, 3>));
    EXPECT_EQ(table[3621], (&interpKernel<4, 2, 5, 2>));
    EXPECT_EQ(table[kernelEntry(1, 0, 0, 10)], (&interpKernel<1, 0, 0, 10>));  // slot 160
    // Slots 0, 1, 16 and 255 of the phase-2 and phase-3 median and blend tables.
    EXPECT_EQ(table[kernelTableBase(6) + 0], (&interpKernel<2, 0, 0, 0>));
    EXPECT_EQ(table[kernelTableBase(6) + 1], (&interpKernel<2, 0, 1, 0>));
    EXPECT_EQ(table[kernelTableBase(6) + 16], (&interpKernel<2, 0, 0, 1>));
    EXPECT_EQ(table[kernelTableBase(6) + 255], (&interpKernel<2, 0, 15, 15>));
    EXPECT_EQ(table[kernelTableBase(8) + 1], (&interpKernel<2, 2, 1, 0>));
    EXPECT_EQ(table[kernelTableBase(8) + 16], (&interpKernel<2, 2, 0, 1>));
    EXPECT_EQ(table[kernelTableBase(9) + 1], (&interpKernel<3, 0, 1, 0>));
    EXPECT_EQ(table[kernelTableBase(9) + 16], (&interpKernel<3, 0, 0, 1>));
    EXPECT_EQ(table[kernelTableBase(11) + 255], (&interpKernel<3, 2, 15, 15>));
    EXPECT_EQ(table[kernelTableBase(12) + 37], (&interpKernel<4, 0, 5, 2>));
    EXPECT_EQ(table[kernelTableBase(1) + 99], (&interpKernel<0, 1, 0, 0>));
    EXPECT_EQ(table[kernelTableBase(4) + 200], (&interpKernel<1, 1, 0, 0>));
    EXPECT_EQ(table[kernelTableBase(7) + 3], (&interpKernel<2, 1, 0, 0>));
    EXPECT_EQ(table[kernelTableBase(10) + 255], (&interpKernel<3, 1, 0, 0>));
    EXPECT_EQ(table[kernelTableBase(13) + 0], (&interpKernel<4, 1, 0, 0>));
}

// Each filler stores exactly its own 256 slots; the fill leaves nothing of what was there.
TEST(KernelTable, FillersTouchOnlyTheirOwnTable) {
    const InterpKernel junk = reinterpret_cast<InterpKernel>(static_cast<uintptr_t>(0x5A5A5A5A));
    for (int t = 0; t < kKernelTableCount; ++t) {
        std::vector<InterpKernel> buffer(kKernelEntryCount + 2 * kKernelSlotCount, junk);
        InterpKernel* tables = buffer.data() + kKernelSlotCount;
        kTableFillers[t](tables + kernelTableBase(t));
        for (int i = 0; i < static_cast<int>(buffer.size()); ++i) {
            const int entry = i - kKernelSlotCount;
            const bool own = entry >= kernelTableBase(t) && entry < kernelTableBase(t + 1);
            if (own) {
                ASSERT_EQ(buffer[i], filledTable()[entry]) << "filler " << t << ", " << entryName(entry);
            } else {
                ASSERT_EQ(buffer[i], junk) << "filler " << t << " wrote entry " << entry;
            }
        }
    }
    InterpKernelTable table;
    table.fill(junk);
    FillKernelTable(table);
    EXPECT_EQ(table, filledTable());
}

// Calls an entry on two source arenas; returns the destination rows (8 x 8, stride 8).
class KernelIdentities : public ::testing::Test {
  protected:
    static constexpr int32_t kStride = 37;
    static constexpr ptrdiff_t kArena = 2048;
    static constexpr ptrdiff_t kOrigin = 1024;

    void SetUp() override { randomise(); }

    void randomise() {
        for (auto& b : a_) b = static_cast<uint8_t>(rng_());
        for (auto& b : b_) b = static_cast<uint8_t>(rng_());
    }

    std::array<uint8_t, 64> run(int entry, const uint8_t* P, const uint8_t* Q, ptrdiff_t offP, ptrdiff_t offQ,
                                int32_t w) {
        std::array<uint8_t, 64> out{};
        filledTable()[entry](nullptr, P, Q, out.data(), offP, offQ, kStride, 8, w, 8);
        return out;
    }

    ptrdiff_t randomOffset() {
        return static_cast<ptrdiff_t>(std::uniform_int_distribution<int>(-3, 3)(rng_)) * kStride +
               std::uniform_int_distribution<int>(-5, 5)(rng_);
    }

    std::mt19937 rng_{7};
    std::array<uint8_t, kArena> a_{};
    std::array<uint8_t, kArena> b_{};
};

// Exchanging the sources mirrors the phase: phase v with (P, Q, offP, offQ) and fractions
// (f1, f2) writes what phase 4 - v writes with (Q, P, offQ, offP) and (f2, f1), in every kind.
TEST_F(KernelIdentities, SwappingTheSourcesMirrorsThePhase) {
    for (int phase = 0; phase < kTemporalPhaseCount; ++phase) {
        for (int kind = 0; kind < kKernelKindCount; ++kind) {
            for (int slot = 0; slot < kKernelSlotCount; ++slot) {
                const int f1 = slot % kFractionCodeCount;
                const int f2 = slot / kFractionCodeCount;
                const ptrdiff_t o1 = randomOffset();
                const ptrdiff_t o2 = randomOffset();
                const int32_t w = std::uniform_int_distribution<int>(1, 254)(rng_);
                const uint8_t* P = a_.data() + kOrigin;
                const uint8_t* Q = b_.data() + kOrigin;
                const auto direct = run(kernelEntry(phase, kind, f1, f2), P, Q, o1, o2, w);
                const auto swapped = run(kernelEntry(4 - phase, kind, f2, f1), Q, P, o2, o1, w);
                ASSERT_EQ(direct, swapped) << entryName(kernelEntry(phase, kind, f1, f2));
            }
        }
    }
}

// P all 0 and Q all 255: both fetches read 0 and 255, so every kernel writes the temporal mix
// 0/64/128/192/255 of its phase whatever the offsets, fractions and w from 0 to 256. Constant
// pictures stay constant.
TEST_F(KernelIdentities, ConstantPicturesGiveTheTemporalMix) {
    struct Case {
        uint8_t p, q;
        std::array<uint8_t, kTemporalPhaseCount> mix;
    };
    const Case cases[] = {{0, 255, {0, 64, 128, 192, 255}},
                          {255, 0, {255, 192, 128, 64, 0}},
                          {0, 0, {0, 0, 0, 0, 0}},
                          {255, 255, {255, 255, 255, 255, 255}},
                          {77, 77, {77, 77, 77, 77, 77}}};
    for (const Case& c : cases) {
        a_.fill(c.p);
        b_.fill(c.q);
        for (int entry = 0; entry < kKernelEntryCount; ++entry) {
            const int phase = entry / kKernelSlotCount / kKernelKindCount;
            const int32_t w = std::uniform_int_distribution<int>(0, 256)(rng_);
            std::array<uint8_t, 64> want;
            want.fill(c.mix[phase]);
            ASSERT_EQ(run(entry, a_.data() + kOrigin, b_.data() + kOrigin, randomOffset(), randomOffset(), w),
                      want)
                << entryName(entry) << ", p " << int(c.p) << ", q " << int(c.q) << ", w " << w;
        }
    }
}

// Blend at w = 0 is its median twin, at w = 256 the temporal kernel; median and temporal
// kernels ignore w, temporal kernels also the offsets; nobody reads the owner.
TEST_F(KernelIdentities, BlendEndsAndIgnoredArguments) {
    for (int phase = 0; phase < kTemporalPhaseCount; ++phase) {
        for (int slot = 0; slot < kKernelSlotCount; ++slot) {
            randomise();
            const int f1 = slot % kFractionCodeCount;
            const int f2 = slot / kFractionCodeCount;
            const uint8_t* P = a_.data() + kOrigin;
            const uint8_t* Q = b_.data() + kOrigin;
            const ptrdiff_t o1 = randomOffset();
            const ptrdiff_t o2 = randomOffset();
            const int median = kernelEntry(phase, kKernelKindMedian, f1, f2);
            const int temporal = kernelEntry(phase, kKernelKindTemporal, f1, f2);
            const int blend = kernelEntry(phase, kKernelKindBlend, f1, f2);
            const auto m = run(median, P, Q, o1, o2, 77);
            const auto t = run(temporal, P, Q, o1, o2, 77);
            ASSERT_EQ(run(blend, P, Q, o1, o2, 0), m) << entryName(blend);
            ASSERT_EQ(run(blend, P, Q, o1, o2, 65536), m) << entryName(blend);
            ASSERT_EQ(run(blend, P, Q, o1, o2, 256), t) << entryName(blend);
            ASSERT_EQ(run(median, P, Q, o1, o2, -123456), m) << entryName(median);
            ASSERT_EQ(run(temporal, P, Q, randomOffset(), randomOffset(), 300), t) << entryName(temporal);
            std::array<uint8_t, 64> withOwner{};
            filledTable()[blend](&withOwner, P, Q, withOwner.data(), o1, o2, kStride, 8, 100, 8);
            ASSERT_EQ(withOwner, run(blend, P, Q, o1, o2, 100)) << entryName(blend);
        }
    }
}

}  // namespace
}  // namespace driver::interp::kernels
