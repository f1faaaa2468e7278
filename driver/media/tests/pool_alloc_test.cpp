// Pool helpers: zero fill, tags, refusal above dispatch level and failure injection.
#include "driver/media/pool_alloc.h"

#include <gtest/gtest.h>

#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

bool zeroed(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

TEST(PoolAlloc, TagsAreTheFourCharactersLittleEndian) {
    // Read from the low byte up, 56 61 6D 70 are the characters V, a, m, p, which is how the tag
    // appears in memory and in tagName.
    EXPECT_EQ(kEffectsPoolTag, 0x706D6156u);  // 'V' in the low byte
    EXPECT_EQ(kDevicePoolTag, 0x774E434Bu);
    EXPECT_EQ(platform::kernel::tagName(kEffectsPoolTag), "Vamp");
    EXPECT_EQ(platform::kernel::tagName(kTransportPoolTag), "AVSh");
    EXPECT_EQ(platform::kernel::tagName(kRegistryPathPoolTag), "REGP");
}

TEST(PoolAlloc, BothAllocatorsZeroFillUnderTheirTag) {
    struct Case {
        void* (*alloc)(size_t);
        ULONG tag;
    };
    for (const Case& c : {Case{PoolAllocZeroed, kEffectsPoolTag}, Case{PoolAllocDevice, kDevicePoolTag}}) {
        SCOPED_TRACE(platform::kernel::tagName(c.tag));
        // A request for zero bytes gives null, not an empty block.
        EXPECT_EQ(c.alloc(0), nullptr);
        // Counts are taken as differences from this starting point, so blocks already live under
        // the tag do not disturb the test.
        const auto before = PoolStats::live(c.tag);
        for (const size_t n : {size_t{1}, size_t{13}, size_t{4096}, size_t{640 * 480 * 2}}) {
            void* p = c.alloc(n);  // the pool itself hands out patterned memory
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(zeroed(p, n)) << n;
            EXPECT_EQ(PoolStats::live(c.tag).blocks, before.blocks + 1);
            PoolFree(p);
        }
        EXPECT_EQ(PoolStats::live(c.tag).blocks, before.blocks);
    }
    PoolFree(nullptr);
}

TEST(PoolAlloc, RefusedAboveDispatchLevel) {
    const ULONGLONG allocations = PoolStats::allocationsSinceReset();
    KIRQL old = 0;
    // The two raises nest, and each saves the level to return to. DISPATCH_LEVEL itself must still
    // be allowed; only the higher level is refused.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    void* atDispatch = PoolAllocZeroed(32);
    EXPECT_NE(atDispatch, nullptr);
    KIRQL dispatch = 0;
    KeRaiseIrql(HIGH_LEVEL, &dispatch);
    EXPECT_EQ(PoolAllocZeroed(32), nullptr);
    EXPECT_EQ(PoolAllocDevice(32), nullptr);
    // The level goes back to DISPATCH_LEVEL before the free, because kernel pool routines may not
    // be called above it.
    KeLowerIrql(dispatch);
    PoolFree(atDispatch);
    KeLowerIrql(old);
    // Only the dispatch-level call reached the pool.
    EXPECT_EQ(PoolStats::allocationsSinceReset(), allocations + 1);
}

TEST(PoolAlloc, InjectedFailureIsNull) {
    // Arms a single failure for the next allocation under the device tag. The second device
    // allocation therefore succeeds.
    PoolStats::failNth(1, kDevicePoolTag);
    void* effects = PoolAllocZeroed(8);  // another tag is unaffected
    EXPECT_NE(effects, nullptr);
    EXPECT_EQ(PoolAllocDevice(8), nullptr);
    void* device = PoolAllocDevice(8);  // once only
    EXPECT_NE(device, nullptr);
    PoolStats::clearFailures();
    PoolFree(effects);
    PoolFree(device);
}

struct Left {
    virtual ~Left() = default;
    int a = 1;
};
struct Right {
    virtual ~Right() = default;
    int b = 2;
};
// With two polymorphic bases, the Right part lies at an offset inside the object. count_ points to
// the caller's counter, which must outlive the object.
struct Both : Left, Right {
    explicit Both(int* count) : count_(count) { ++*count_; }
    ~Both() override { --*count_; }
    int* count_;
};

TEST(PoolAlloc, PoolNewAndDeleteThroughAnyBase) {
    const auto mark = PoolStats::mark();
    int alive = 0;
    Both* obj = PoolNew<Both>(&alive);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(alive, 1);
    Right* viaSecondBase = obj;  // not the start of the block
    // The pointer is not the address the pool handed out. PoolDelete has to run the destructor of
    // the whole object and still free the block from its start; the counter shows the first and
    // the leak check the second.
    PoolDelete(viaSecondBase);
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(PoolStats::leaksSince(mark).empty());
    PoolDelete<Both>(nullptr);
}

}  // namespace
}  // namespace driver::core
