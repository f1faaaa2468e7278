// Tagged pool over malloc: a header per block links live blocks for counts and leak reports.
#include "platform/kernel/pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/base/random.h"
#include "platform/kernel/irql.h"

namespace {

// Serves tagged allocations from malloc, with a header in front of each block that ties it into a
// list of live blocks. Allocation checks the caller's level, asks the failure injection, then
// fills in and links the header; freeing steps back to the header, checks it, and unlinks it. Both
// keep totals overall and per tag, which PoolStats reads and tests use to find leaks. One mutex
// guards the list, counters and injection settings.
constexpr ULONG kMagicLive = 0x4C4F4F50;  // "POOL"
constexpr ULONG kMagicFreed = 0x45455246;
// Also keeps the header size plus the requested bytes from overflowing SIZE_T.
constexpr SIZE_T kMaxBlock = SIZE_T{1} << 40;
constexpr unsigned char kFillPattern = 0xA5;

// The caller's memory starts right after the header. A size that is a multiple of 16 gives that
// memory the same 16-byte alignment as the header.
struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    SIZE_T bytes;
    ULONGLONG sequence;
    ULONG tag;
    ULONG magic;
    POOL_TYPE type;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

struct Pool {
    std::mutex m;
    BlockHeader live{nullptr, nullptr, 0, 0, 0, 0, NonPagedPool};  // list head
    std::unordered_map<ULONG, platform::kernel::PoolStats::TagCount> perTag;
    platform::kernel::PoolStats::TagCount total;
    ULONGLONG nextSequence = 0;
    ULONGLONG sinceReset = 0;
    ULONGLONG injected = 0;
    // Injection.
    ULONG nthRemaining = 0;
    ULONG nthTag = 0;
    std::set<ULONG> failingTags;
    bool randomOn = false;
    unsigned randomPermille = 0;
    ULONG randomTag = 0;
    platform::base::Random15 random;

    // The list is circular around this head, so linking and unlinking need no null checks, and an
    // empty list points to itself.
    Pool() { live.prev = live.next = &live; }

    // Call with the pool mutex held. The triggers are independent, but a request that hits several
    // counts as one injected failure.
    bool injectFailure(ULONG tag) {
        bool fail = false;
        if (nthRemaining != 0 && (nthTag == 0 || nthTag == tag)) {
            // With failNth(3, tag), two matching requests pass, the third brings the count to 0
            // and fails, and the trigger is then off.
            if (--nthRemaining == 0) fail = true;
        }
        if (failingTags.count(tag)) fail = true;
        if (randomOn && (randomTag == 0 || randomTag == tag)) {
            // Scales the draw to thousandths: 16383 gives 499 and fails at 500 permille, while
            // 16384 gives 500 and passes. Requests with other tags draw nothing, so they do not
            // shift the seeded sequence.
            if (static_cast<unsigned>(random.next()) * 1000u / 32768u < randomPermille) fail = true;
        }
        if (fail) ++injected;
        return fail;
    }
};

Pool& pool() {
    static Pool* p = new Pool;  // outlives every thread that may still free at exit
    return *p;
}

void violation(const char* what, const void* p, ULONG tag) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "%s: block %p tag '%s'", what, p, platform::kernel::tagName(tag).c_str());
    platform::kernel::reportViolation(msg);
}

void freeBlock(PVOID p, bool checkTag, ULONG tag) {
    if (!p) {
        violation("ExFreePool: null pointer", p, tag);
        return;
    }
    auto* h = static_cast<BlockHeader*>(p) - 1;
    Pool& pl = pool();
    {
        std::lock_guard<std::mutex> lock(pl.m);
        if (h->magic != kMagicLive) {
            violation(
                h->magic == kMagicFreed ? "ExFreePool: block freed twice" : "ExFreePool: not a pool block", p,
                tag);
            return;
        }
        // A mismatch returns before the unlinking, so the block stays allocated and still shows up
        // as live.
        if (checkTag && h->tag != tag) {
            violation("ExFreePoolWithTag: tag differs from the allocation's", p, tag);
            return;
        }
        // Reported; the block is still freed, as it was allocated where paged pool is allowed.
        if (h->type == PagedPool && KeGetCurrentIrql() > APC_LEVEL) {
            violation("ExFreePool: paged pool above APC_LEVEL", p, h->tag);
        }
        h->prev->next = h->next;
        h->next->prev = h->prev;
        auto& c = pl.perTag[h->tag];
        c.bytes -= h->bytes;
        c.blocks -= 1;
        pl.total.bytes -= h->bytes;
        pl.total.blocks -= 1;
        h->magic = kMagicFreed;
    }
    std::free(h);
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    KIRQL irql = KeGetCurrentIrql();
    // Above DISPATCH_LEVEL the request fails without a report, whereas paged pool at
    // DISPATCH_LEVEL is a violation.
    if (irql > DISPATCH_LEVEL) return nullptr;
    if (type == PagedPool && irql > APC_LEVEL) {
        violation("ExAllocatePoolWithTag: paged pool above APC_LEVEL", nullptr, tag);
        return nullptr;
    }
    if (bytes > kMaxBlock) return nullptr;
    Pool& pl = pool();
    {
        std::lock_guard<std::mutex> lock(pl.m);
        // Comes after the level and size checks, so requests refused there do not use up a failNth
        // count.
        if (pl.injectFailure(tag)) return nullptr;
    }
    // Zero bytes still yields a distinct non-null pointer, as the header is always allocated.
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    // Fresh blocks are visibly not zeroed, so callers cannot rely on zero contents.
    std::memset(h + 1, kFillPattern, bytes);
    h->bytes = bytes;
    h->tag = tag;
    h->type = type;
    h->magic = kMagicLive;
    {
        std::lock_guard<std::mutex> lock(pl.m);
        // Numbered and appended under the same lock, so the list stays in ascending sequence
        // order.
        h->sequence = pl.nextSequence++;
        h->next = &pl.live;
        h->prev = pl.live.prev;
        pl.live.prev->next = h;
        pl.live.prev = h;
        auto& c = pl.perTag[tag];
        c.bytes += bytes;
        c.blocks += 1;
        pl.total.bytes += bytes;
        pl.total.blocks += 1;
        ++pl.sinceReset;
    }
    return h + 1;
}

void ExFreePoolWithTag(PVOID p, ULONG tag) {
    freeBlock(p, true, tag);
}

// Skips the tag comparison; the counters are still adjusted under the tag stored in the header.
void ExFreePool(PVOID p) {
    freeBlock(p, false, 0);
}

namespace platform::kernel {

std::string tagName(ULONG tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return s;
}

PoolStats::TagCount PoolStats::live(ULONG tag) {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    auto it = pl.perTag.find(tag);
    // A tag never allocated reads as zero, and the lookup does not add an entry for it.
    return it == pl.perTag.end() ? TagCount{} : it->second;
}

PoolStats::TagCount PoolStats::liveTotal() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    return pl.total;
}

ULONGLONG PoolStats::injectedFailures() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    return pl.injected;
}

// A tag of 0 matches any request, and n of 0 turns the trigger off. A new call replaces the
// previous setting.
void PoolStats::failNth(ULONG n, ULONG tag) {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    pl.nthRemaining = n;
    pl.nthTag = tag;
}

void PoolStats::failTag(ULONG tag) {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    // Stays in force until clearFailures. Here 0 is no wildcard; it matches just requests with tag
    // 0.
    pl.failingTags.insert(tag);
}

void PoolStats::failRandom(uint32_t seed, unsigned permille, ULONG tag) {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    pl.randomOn = true;
    pl.random.seed(seed);
    pl.randomPermille = permille;
    pl.randomTag = tag;
}

void PoolStats::clearFailures() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    pl.nthRemaining = 0;
    pl.nthTag = 0;
    pl.failingTags.clear();
    pl.randomOn = false;
    // The count of injected failures is cleared too, so read it before calling this.
    pl.injected = 0;
}

ULONGLONG PoolStats::allocationsSinceReset() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    return pl.sinceReset;
}

void PoolStats::resetAllocationCounter() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    // nextSequence is left alone, so marks taken earlier stay valid.
    pl.sinceReset = 0;
}

PoolStats::Mark PoolStats::mark() {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    // The number the next block will get. With a mark of 7, blocks 7 and later count as new and
    // block 6 does not.
    return pl.nextSequence;
}

std::vector<PoolStats::Leak> PoolStats::leaksSince(Mark m) {
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    std::vector<Leak> out;
    for (BlockHeader* h = pl.live.next; h != &pl.live; h = h->next) {
        // Freed blocks have left the list, so what remains from the mark on is still allocated.
        if (h->sequence >= m) out.push_back({h->tag, h->bytes, h->sequence});
    }
    return out;
}

std::string PoolStats::describe(const std::vector<Leak>& leaks) {
    std::string s;
    for (const Leak& l : leaks) {
        if (!s.empty()) s += "; ";
        // One 32-byte block reads "abcd 32 bytes #7"; an empty list gives an empty string.
        s += tagName(l.tag) + " " + std::to_string(l.bytes) + " bytes #" + std::to_string(l.sequence);
    }
    return s;
}

}  // namespace platform::kernel
