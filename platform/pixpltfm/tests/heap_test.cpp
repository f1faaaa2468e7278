// Handle heaps: a random walk against a map model, nesting, heaps of their own, zero fill, injection.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "platform/pixpltfm/pixpltfm.h"

using namespace platform::pixpltfm;

namespace {

// What the test expects of one live handle. The real heap is checked against these values after
// each random operation on the block.
struct ModelBlock {
    PixHeapId heap;
    uint32_t size;
    int32_t locks;
    uint8_t fill;  // the byte written over the whole block
};

}  // namespace

TEST(PixHeap, RandomWalkMatchesAMapModel) {
    // The walk uses two heaps, the default one with id 0 and this one, to show that they do not
    // know each other's handles.
    const PixHeapId other = pixHeapCreate();
    ASSERT_NE(other, 0u);
    // Other tests in the same process may have left blocks in the default heap, so its counts are
    // compared with this starting point and not with zero.
    const PixHeapLive before0 = pixHeapLiveCount(0);
    std::mt19937 rng(7);
    std::map<PixHandle, ModelBlock> live;
    std::vector<PixHandle> dead;
    // Needs at least one live block, since it takes a remainder by the map's size. The first
    // branch below allocates when there is none.
    auto pickLive = [&]() {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        return it;
    };
    for (int step = 0; step < 60000; ++step) {
        // Of 100 draws, 30 allocate, 20 lock, 20 unlock, 15 free and 15 try a dead handle.
        // Allocations outnumber frees, so the heaps keep growing and many blocks are live at once.
        const unsigned op = rng() % 100;
        if (op < 30 || live.empty()) {
            const PixHeapId heap = rng() % 2 ? other : 0;
            // Size 0 is drawn on purpose in at least one of eight cases: such a block still gets a
            // handle and a non-null address.
            const uint32_t size = rng() % 8 == 0 ? 0 : rng() % 300;
            const PixHandle h = pixHeapAlloc(heap, size, 0);
            ASSERT_NE(h, 0u);
            ASSERT_EQ(live.count(h), 0u) << "a live handle was handed out twice";
            ASSERT_EQ(pixHeapSize(heap, h), size);
            auto* p = static_cast<uint8_t*>(pixHeapLock(heap, h, 0));
            ASSERT_NE(p, nullptr);
            for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << "blocks are zero-filled";
            // A byte pattern of its own for each block lets a later lock detect that another
            // block's memory overlapped it or that it was moved without its contents.
            const auto fill = static_cast<uint8_t>(rng());
            std::memset(p, fill, size);
            ASSERT_EQ(pixHeapUnlock(heap, h, 1), 1);
            live[h] = ModelBlock{heap, size, 0, fill};
        } else if (op < 50) {
            auto it = pickLive();
            auto* p = static_cast<uint8_t*>(pixHeapLock(it->second.heap, it->first, 0));
            ASSERT_NE(p, nullptr);
            // The lock is kept, so locks pile up on a block until the unlock branch happens to
            // pick it.
            ++it->second.locks;
            for (uint32_t i = 0; i < it->second.size; ++i) ASSERT_EQ(p[i], it->second.fill);
            // The other heap does not know the block.
            EXPECT_EQ(pixHeapLock(it->second.heap == 0 ? other : 0, it->first, 0), nullptr);
        } else if (op < 70) {
            auto it = pickLive();
            // Unlocking succeeds only while a lock is outstanding. At zero it must return 0 and
            // leave the count alone, or the model and the heap would drift apart.
            EXPECT_EQ(pixHeapUnlock(it->second.heap, it->first, rng() % 2), it->second.locks > 0 ? 1 : 0);
            if (it->second.locks > 0) --it->second.locks;
        } else if (op < 85) {
            auto it = pickLive();
            // Blocks are freed whatever their lock count, and the free must succeed even with
            // locks outstanding.
            ASSERT_EQ(pixHeapFree(it->second.heap, it->first), 1);
            dead.push_back(it->first);
            live.erase(it);
        } else if (!dead.empty()) {
            // A stale handle, or a made-up one: nothing locks, nothing is freed.
            const PixHandle h = rng() % 2 ? dead[rng() % dead.size()] : static_cast<PixHandle>(rng());
            // A random number may happen to be a live handle, and so may an old one if it was
            // handed out again; the refusals below would then be wrong. Such a step is left out,
            // tally included.
            if (live.count(h)) continue;
            EXPECT_EQ(pixHeapLock(0, h, 0), nullptr);
            EXPECT_EQ(pixHeapLock(other, h, 0), nullptr);
            EXPECT_EQ(pixHeapUnlock(0, h, 0), 0);
            EXPECT_EQ(pixHeapFree(0, h), 0);
            EXPECT_EQ(pixHeapFree(other, h), 0);
            EXPECT_EQ(pixHeapSize(0, h), 0u);
        }
        // The tally walks the whole map, so it is made only at six steps, 0 to 50000.
        if (step % 10000 == 0) {
            uint64_t blocks[2] = {}, bytes[2] = {};
            for (const auto& [h, b] : live) {
                ++blocks[b.heap == 0 ? 0 : 1];
                bytes[b.heap == 0 ? 0 : 1] += b.size;
            }
            EXPECT_EQ(pixHeapLiveCount(0).blocks, before0.blocks + blocks[0]);
            EXPECT_EQ(pixHeapLiveCount(0).bytes, before0.bytes + bytes[0]);
            EXPECT_EQ(pixHeapLiveCount(other).blocks, blocks[1]);
            EXPECT_EQ(pixHeapLiveCount(other).bytes, bytes[1]);
        }
    }
    // Frees what the walk left over, after which the default heap must be back at its starting
    // counts and the other one empty.
    for (const auto& [h, b] : live) {
        ASSERT_EQ(pixHeapFree(b.heap, h), 1);
    }
    EXPECT_EQ(pixHeapLiveCount(0).blocks, before0.blocks);
    EXPECT_EQ(pixHeapLiveCount(0).bytes, before0.bytes);
    EXPECT_EQ(pixHeapLiveCount(other).blocks, 0u);
    EXPECT_EQ(pixHeapDestroy(other), 1);
}

TEST(PixHeap, LocksNestAndTheAddressStays) {
    const PixHandle h = pixHeapAlloc(0, 64, 0);
    void* a = pixHeapLock(0, h, 0);
    void* b = pixHeapLock(0, h, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pixHeapUnlock(0, h, 0), 1);
    // Two locks allow exactly two unlocks; the third returns 0. The last argument differs between
    // the calls, and the nesting count must not depend on it.
    EXPECT_EQ(pixHeapUnlock(0, h, 1), 1);
    EXPECT_EQ(pixHeapUnlock(0, h, 0), 0) << "more unlocks than locks";
    // Even after the count has dropped to zero, the block is found at its old address.
    EXPECT_EQ(pixHeapLock(0, h, 0), a);
    // A locked block is freed all the same, and its handle dies.
    EXPECT_EQ(pixHeapFree(0, h), 1);
    EXPECT_EQ(pixHeapLock(0, h, 0), nullptr);
    EXPECT_EQ(pixHeapAlloc(0, 0, 0) != 0, true);
}

TEST(PixHeap, HeapsOfTheirOwn) {
    EXPECT_EQ(pixHeapAlloc(12345, 8, 0), 0u) << "an unknown heap";
    EXPECT_EQ(pixHeapDestroy(0), 0) << "the default heap stays";
    const PixHeapId heap = pixHeapCreate();
    const PixHandle a = pixHeapAlloc(heap, 10, 0);
    const PixHandle b = pixHeapAlloc(heap, 20, 0);
    EXPECT_EQ(pixHeapLiveCount(heap).blocks, 2u);
    // The bytes are the sum of the requested sizes, 10 + 20, without any rounding or bookkeeping
    // added.
    EXPECT_EQ(pixHeapLiveCount(heap).bytes, 30u);
    // The two blocks are still allocated here. Destroying the heap ends them as well, so their
    // handles no longer lock.
    EXPECT_EQ(pixHeapDestroy(heap), 1);
    EXPECT_EQ(pixHeapLock(heap, a, 0), nullptr);
    EXPECT_EQ(pixHeapLock(heap, b, 0), nullptr);
    EXPECT_EQ(pixHeapAlloc(heap, 8, 0), 0u) << "a destroyed heap takes nothing";
    // A second destroy is refused, since the id is no longer known.
    EXPECT_EQ(pixHeapDestroy(heap), 0);
}

TEST(PixHeap, TheNthAllocationFailsOnce) {
    const uint64_t injected = pixHeapInjectedFailures();
    // Counting starts with the next allocation: a and b succeed, c is the third and fails, and d
    // succeeds again because the injection applies once.
    pixHeapFailNth(3);
    const PixHandle a = pixHeapAlloc(0, 4, 0);
    const PixHandle b = pixHeapAlloc(0, 4, 0);
    const PixHandle c = pixHeapAlloc(0, 4, 0);
    const PixHandle d = pixHeapAlloc(0, 4, 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(c, 0u);
    EXPECT_NE(d, 0u);
    // The counter runs for the whole process, so only its growth by one is checked.
    EXPECT_EQ(pixHeapInjectedFailures(), injected + 1);
    for (PixHandle h : {a, b, d}) pixHeapFree(0, h);
}

TEST(PixHeap, AFreedSlotIsReusedUnderANewHandle) {
    const PixHandle a = pixHeapAlloc(0, 4, 0);
    pixHeapFree(0, a);
    // Every slot freed since is reused before this one, and then under another generation.
    std::vector<PixHandle> all;
    PixHandle reused = 0;
    // The slot of a comes up again only after the slots freed before it, so the test allocates
    // until it does; the limit keeps a failure from looping for ever.
    for (int i = 0; i < 100000 && !reused; ++i) {
        const PixHandle h = pixHeapAlloc(0, 4, 0);
        // The blocks are held until the end, so each allocation has to take a slot not tried yet.
        all.push_back(h);
        // The low 22 bits of a handle are compared as its slot. Equal low bits with a different
        // whole handle mean the same slot under another generation.
        if ((h & 0x3FFFFF) == (a & 0x3FFFFF)) reused = h;
    }
    EXPECT_NE(reused, 0u);
    EXPECT_NE(reused, a);
    // The old handle must stay dead although its slot is in use again.
    EXPECT_EQ(pixHeapLock(0, a, 0), nullptr);
    for (PixHandle h : all) pixHeapFree(0, h);
}

TEST(PixMem, FillsAndCopies) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and target share five bytes. A plain forward copy would spread the first 1 over the
    // whole range, while the expected result keeps 1 to 6 in order and leaves the final 8 alone.
    pixMemCopy(buf + 1, buf, 6);  // overlapping
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 1, 2, 3, 4, 5, 6, 8}));
    // Only the low byte of the value is used, so 0x1234 fills with 0x34.
    pixMemSet(buf, 0x1234, 3);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(buf[2], 0x34);
    pixMemZero(buf, 8);
    EXPECT_EQ(buf[7], 0);
    try {
        pixThrow(-22);
        // Reached only if pixThrow returns, which it must not do.
        FAIL();
    } catch (const PixRaise& r) {
        EXPECT_EQ(r.code, -22);
    }
}
