// Tagged non-paged pool of the kernel executive substitute, with per-tag counts and failure injection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };

// Block of at least `bytes` bytes, or null (pool exhausted, injected failure, or above dispatch level).
// Contents are not cleared, as on the platform (they are filled with a 0xA5 pattern).
// Paged pool above APC_LEVEL is a violation. Blocks are 16-byte aligned.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// Freeing null, a foreign pointer or with a different tag is a violation (the block is then kept);
// freeing paged pool above APC_LEVEL is one too (the block is freed).
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);

namespace platform::kernel {

// Counters and failure injection of the pool. Tags are the platform's ULONG (MakeFourCC('V','a','m','p')).
// A tag of 0 in the injection calls means "any tag". All calls are thread-safe.
class PoolStats {
  public:
    struct TagCount {
        SIZE_T bytes = 0;
        SIZE_T blocks = 0;
    };
    struct Leak {
        ULONG tag;
        SIZE_T bytes;
        ULONGLONG sequence;  // allocation number, counted from process start
    };
    // Position in the allocation history, for leaksSince().
    using Mark = ULONGLONG;

    static TagCount live(ULONG tag);
    static TagCount liveTotal();
    // Allocation attempts refused by injection (since the last clearFailures()).
    static ULONGLONG injectedFailures();

    // The nth next matching allocation (1 = the very next) fails, once.
    static void failNth(ULONG n, ULONG tag = 0);
    // Every allocation with this tag fails until clearFailures().
    static void failTag(ULONG tag);
    // Each matching allocation fails with probability permille/1000, from a seeded generator.
    static void failRandom(uint32_t seed, unsigned permille, ULONG tag = 0);
    static void clearFailures();

    // Successful allocations since the last resetAllocationCounter() (all tags; the per-frame check).
    static ULONGLONG allocationsSinceReset();
    static void resetAllocationCounter();

    // Leak check: blocks allocated after the mark and still live.
    static Mark mark();
    static std::vector<Leak> leaksSince(Mark m);
    // "Vamp 64 bytes #12; ..." for test messages.
    static std::string describe(const std::vector<Leak>& leaks);
};

// Four-character tag as text ("Vamp").
std::string tagName(ULONG tag);

}  // namespace platform::kernel
