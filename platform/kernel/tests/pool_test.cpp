// Pool: per-tag counts, failure injection, the allocation counter, leak reports and refusals.
#include <set>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

// Exercises the pool allocator under two tags, one usually serving as the control for the other.
// PoolStats holds the state shared by allocator and tests: live counts per tag, the armed failure
// mode, and the allocation counter. Tests arm a failure, allocate, compare the null results and
// free what they got. Counts are compared with a value taken beforehand, so blocks that were
// already live do not matter.
constexpr ULONG kVamp = MakeFourCC('V', 'a', 'm', 'p');
constexpr ULONG kAvsh = MakeFourCC('A', 'V', 'S', 'h');

using PoolTest = KernelTest;

TEST_F(PoolTest, CountsLiveBytesAndBlocksPerTag) {
    auto before = PoolStats::live(kVamp);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 100, kVamp);
    void* b = ExAllocatePoolWithTag(NonPagedPool, 28, kVamp);
    void* c = ExAllocatePoolWithTag(NonPagedPool, 5, kAvsh);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // Bytes are counted as requested, 100 + 28 = 128, without rounding up to the 16-byte
    // alignment.
    EXPECT_EQ(PoolStats::live(kVamp).bytes, before.bytes + 128);
    EXPECT_EQ(PoolStats::live(kVamp).blocks, before.blocks + 2);
    ExFreePoolWithTag(a, kVamp);
    // No tag is given here, so the block itself must remember which tag to subtract from.
    ExFreePool(b);
    ExFreePoolWithTag(c, kAvsh);
    EXPECT_EQ(PoolStats::live(kVamp).bytes, before.bytes);
    EXPECT_EQ(PoolStats::live(kVamp).blocks, before.blocks);
}

TEST_F(PoolTest, FailNthFailsExactlyThatAllocationOfTheTag) {
    // Counting starts at 1 with the next allocation of this tag, so the third one, i == 2, fails
    // and the fourth succeeds again.
    PoolStats::failNth(3, kAvsh);
    std::vector<void*> got;
    for (int i = 0; i < 5; ++i) {
        got.push_back(ExAllocatePoolWithTag(NonPagedPool, 8, kAvsh));
        void* other = ExAllocatePoolWithTag(NonPagedPool, 8, kVamp);  // other tags do not count
        ASSERT_NE(other, nullptr);
        ExFreePool(other);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i] == nullptr, i == 2) << i;
    EXPECT_EQ(PoolStats::injectedFailures(), 1u);
    for (void* p : got)
        if (p) ExFreePool(p);
}

TEST_F(PoolTest, FailTagRefusesUntilCleared) {
    PoolStats::failTag(kVamp);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kVamp), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kVamp), nullptr);
    void* other = ExAllocatePoolWithTag(NonPagedPool, 8, kAvsh);
    EXPECT_NE(other, nullptr);
    ExFreePool(other);
    PoolStats::clearFailures();
    void* p = ExAllocatePoolWithTag(NonPagedPool, 8, kVamp);
    EXPECT_NE(p, nullptr);
    ExFreePool(p);
}

TEST_F(PoolTest, RandomFailuresRepeatForTheSameSeed) {
    auto run = [] {
        // Arming again with the same seed restarts the sequence, so both runs must fail at the
        // same positions.
        PoolStats::failRandom(1234, 300);
        std::vector<bool> failed;
        for (int i = 0; i < 200; ++i) {
            void* p = ExAllocatePoolWithTag(NonPagedPool, 4, kVamp);
            failed.push_back(p == nullptr);
            if (p) ExFreePool(p);
        }
        PoolStats::clearFailures();
        return failed;
    };
    std::vector<bool> first = run();
    EXPECT_EQ(first, run());
    size_t n = std::count(first.begin(), first.end(), true);
    // The bounds are loose on purpose of the check: more than 30 and fewer than 100 of 200 tries
    // may fail, so neither "never" nor "half the time" passes.
    EXPECT_GT(n, 30u);
    EXPECT_LT(n, 100u);
}

TEST_F(PoolTest, AllocationCounterAndLeakReport) {
    PoolStats::resetAllocationCounter();
    // A mark records what is live now; only blocks allocated later and still held count as leaks.
    PoolStats::Mark mark = PoolStats::mark();
    void* kept = ExAllocatePoolWithTag(NonPagedPool, 48, kAvsh);
    void* freed = ExAllocatePoolWithTag(NonPagedPool, 16, kVamp);
    ExFreePool(freed);
    // The counter includes the block already freed, hence 2, while the leak report lists only the
    // one still held.
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 2u);
    auto leaks = PoolStats::leaksSince(mark);
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_EQ(leaks[0].tag, kAvsh);
    EXPECT_EQ(leaks[0].bytes, 48u);
    EXPECT_NE(PoolStats::describe(leaks).find("AVSh 48 bytes"), std::string::npos);
    ExFreePool(kept);
    EXPECT_TRUE(PoolStats::leaksSince(mark).empty());
    PoolStats::resetAllocationCounter();
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

TEST_F(PoolTest, LevelRulesAndBadFrees) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    void* atDispatch = ExAllocatePoolWithTag(NonPagedPool, 8, kVamp);
    EXPECT_NE(atDispatch, nullptr);
    KIRQL ignored;
    // ignored receives DISPATCH_LEVEL and is not needed: lowering to old goes straight back to the
    // level at the start of the test.
    KeRaiseIrql(HIGH_LEVEL, &ignored);
    ULONGLONG before = PoolStats::injectedFailures();
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kVamp), nullptr);
    EXPECT_EQ(PoolStats::injectedFailures(), before);  // refused without touching the pool
    KeLowerIrql(old);

    // Created after the HIGH_LEVEL attempt, so the counts below cover only what follows.
    ViolationRecorder violations;
    ExFreePoolWithTag(atDispatch, kAvsh);  // wrong tag: reported, block kept
    EXPECT_EQ(violations.count(), 1u);
    // The right tag frees the block without a report, which proves the refused free left it
    // intact. The second violation comes from freeing null.
    ExFreePoolWithTag(atDispatch, kVamp);
    ExFreePool(nullptr);
    EXPECT_EQ(violations.count(), 2u);
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 8, kVamp), nullptr);
    KeLowerIrql(old);
    EXPECT_EQ(violations.count(), 3u);
}

}  // namespace
}  // namespace platform::kernel
