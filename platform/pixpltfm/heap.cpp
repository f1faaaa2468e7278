// Handle heaps: one process-wide slot table over calloc, generation-checked handles, live counters.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {
namespace {

// A handle is the slot index in the low bits and the slot's generation above it; generation 0 is
// never used, so no handle is 0.
constexpr uint32_t kIndexBits = 22;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerations = 1u << (32 - kIndexBits);
constexpr uint32_t kNoSlot = UINT32_MAX;

// A free slot keeps the memory of a small block for its next block of that size class (sanitizer
// builds free it at once, so that a use after free is still found).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepMemory = false;
#else
constexpr bool kKeepMemory = true;
#endif
#else
constexpr bool kKeepMemory = true;
#endif
constexpr uint32_t kKeptBytes = 256;

struct Slot {
    PixHandle handle = 0;  // the live block's handle, 0 while the slot is free
    PixHeapId heap = 0;
    void* block = nullptr;  // a free slot may keep `capacity` bytes of memory here
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t generation = 1;
    int32_t locks = 0;
    uint32_t nextFree = kNoSlot;
};

// The two counters are apart on purpose: updated as one vector they would be read back by the next
// call before the two separate writes of the last one reach the cache (a stalled load).
struct Heap {
    uint64_t blocks = 0;
    uint32_t exists = 0;
    uint32_t unused = 0;
    uint64_t bytes = 0;
    uint64_t unused2 = 0;  // 32 bytes: an index, not a division
};

struct Table {
    // A plain array: the lookup of every call is a bound check and an index, no division.
    Slot* slots = nullptr;
    uint32_t slotCount = 0;
    uint32_t slotCapacity = 0;
    // Free slots are reused oldest first, so a slot's generation turns over as slowly as possible.
    uint32_t freeHead = kNoSlot;
    uint32_t freeTail = kNoSlot;
    std::vector<Heap> heaps{Heap{0, 1, 0, 0, 0}};
    uint32_t failCountdown = 0;
    uint32_t failAbove = 0;  // 0: off
    uint64_t injected = 0;
};

// Made when the library loads, before any library that uses it; never destroyed, since blocks may be
// freed from static destructors.
Table* const gTable = new Table;

inline Slot* find(PixHeapId heap, PixHandle handle) {
    Table& t = *gTable;
    const uint32_t index = handle & kIndexMask;
    if (index >= t.slotCount) {
        return nullptr;
    }
    Slot& s = t.slots[index];
    return handle != 0 && s.handle == handle && s.heap == heap ? &s : nullptr;
}

bool injectFailure(uint32_t size) {
    Table& t = *gTable;
    if (t.failAbove != 0 && size > t.failAbove) {
        ++t.injected;
        return true;
    }
    if (t.failCountdown == 0 || --t.failCountdown > 0) {
        return false;
    }
    ++t.injected;
    return true;
}

uint32_t takeSlot() {
    Table& t = *gTable;
    if (t.freeHead != kNoSlot) {
        const uint32_t index = t.freeHead;
        t.freeHead = t.slots[index].nextFree;
        if (t.freeHead == kNoSlot) {
            t.freeTail = kNoSlot;
        }
        return index;
    }
    if (t.slotCount > kIndexMask) {
        return kNoSlot;
    }
    if (t.slotCount == t.slotCapacity) {
        const uint32_t capacity = t.slotCapacity ? t.slotCapacity * 2 : 1024;
        auto* grown = static_cast<Slot*>(std::realloc(t.slots, size_t{capacity} * sizeof(Slot)));
        if (!grown) {
            return kNoSlot;
        }
        t.slots = grown;
        t.slotCapacity = capacity;
    }
    t.slots[t.slotCount] = Slot{};
    return t.slotCount++;
}

void putSlot(uint32_t index) {
    Table& t = *gTable;
    t.slots[index].nextFree = kNoSlot;
    if (t.freeTail == kNoSlot) {
        t.freeHead = index;
    } else {
        t.slots[t.freeTail].nextFree = index;
    }
    t.freeTail = index;
}

inline void releaseSlot(uint32_t index) {
    Table& t = *gTable;
    Slot& s = t.slots[index];
    Heap& h = t.heaps[s.heap];
    --h.blocks;
    h.bytes -= s.size;
    if (!kKeepMemory || s.capacity > kKeptBytes) {
        std::free(s.block);
        s.block = nullptr;
        s.capacity = 0;
    }
    s.handle = 0;
    s.size = 0;
    s.locks = 0;
    s.generation = s.generation + 1 == kGenerations ? 1 : s.generation + 1;
    putSlot(index);
}

}  // namespace

PixHandle pixHeapAlloc(PixHeapId heap, uint32_t size, uint32_t /*flags*/) {
    Table& t = *gTable;
    if (heap >= t.heaps.size() || !t.heaps[heap].exists || injectFailure(size)) {
        return 0;
    }
    const uint32_t index = takeSlot();
    if (index == kNoSlot) {
        return 0;
    }
    Slot& s = t.slots[index];
    if (s.block && size <= s.capacity && size * 2 >= s.capacity) {
        std::memset(s.block, 0, size);
    } else {
        std::free(s.block);
        // Small blocks get a whole class of 16 bytes, so that the memory serves the next one too.
        const uint32_t capacity = kKeepMemory && size <= kKeptBytes ? (size + 15) & ~15u : size;
        s.block = std::calloc(1, capacity == 0 ? 16 : capacity);
        s.capacity = s.block ? capacity : 0;
        if (!s.block) {
            putSlot(index);
            return 0;
        }
    }
    s.size = size;
    s.heap = heap;
    s.locks = 0;
    s.handle = s.generation << kIndexBits | index;
    Heap& h = t.heaps[heap];
    ++h.blocks;
    h.bytes += size;
    return s.handle;
}

void* pixHeapLock(PixHeapId heap, PixHandle handle, uint32_t /*flags*/) {
    Slot* s = find(heap, handle);
    if (!s) {
        return nullptr;
    }
    ++s->locks;
    return s->block;
}

int32_t pixHeapUnlock(PixHeapId heap, PixHandle handle, int32_t /*flag*/) {
    Slot* s = find(heap, handle);
    if (!s || s->locks == 0) {
        return 0;
    }
    --s->locks;
    return 1;
}

int32_t pixHeapFree(PixHeapId heap, PixHandle handle) {
    if (!find(heap, handle)) {
        return 0;
    }
    releaseSlot(handle & kIndexMask);
    return 1;
}

uint32_t pixHeapSize(PixHeapId heap, PixHandle handle) {
    const Slot* s = find(heap, handle);
    return s ? s->size : 0;
}

PixHeapId pixHeapCreate() {
    Table& t = *gTable;
    for (size_t i = 1; i < t.heaps.size(); ++i) {
        if (!t.heaps[i].exists) {
            t.heaps[i] = Heap{0, 1, 0, 0, 0};
            return static_cast<PixHeapId>(i);
        }
    }
    if (t.heaps.size() > kIndexMask) {
        return 0;
    }
    t.heaps.push_back(Heap{0, 1, 0, 0, 0});
    return static_cast<PixHeapId>(t.heaps.size() - 1);
}

int32_t pixHeapDestroy(PixHeapId heap) {
    Table& t = *gTable;
    if (heap == 0 || heap >= t.heaps.size() || !t.heaps[heap].exists) {
        return 0;
    }
    for (uint32_t i = 0; i < t.slotCount && t.heaps[heap].blocks > 0; ++i) {
        if (t.slots[i].handle != 0 && t.slots[i].heap == heap) {
            releaseSlot(i);
        }
    }
    t.heaps[heap].exists = false;
    return 1;
}

PixHeapLive pixHeapLiveCount(PixHeapId heap) {
    Table& t = *gTable;
    if (heap >= t.heaps.size() || !t.heaps[heap].exists) {
        return PixHeapLive{};
    }
    return PixHeapLive{t.heaps[heap].blocks, t.heaps[heap].bytes};
}

void pixHeapFailNth(uint32_t n) {
    gTable->failCountdown = n;
}

void pixHeapFailAbove(uint32_t bytes) {
    gTable->failAbove = bytes;
}

uint64_t pixHeapInjectedFailures() {
    return gTable->injected;
}

}  // namespace platform::pixpltfm
