// Handle heaps: one process-wide slot table over calloc, generation-checked handles, live counters.
#include <cstdlib>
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

struct Slot {
    void* block = nullptr;  // null: the slot is free
    uint32_t size = 0;
    PixHeapId heap = 0;
    uint32_t generation = 1;
    int32_t locks = 0;
    uint32_t nextFree = kNoSlot;
};

struct Heap {
    bool exists = false;
    PixHeapLive live;
};

struct Table {
    std::vector<Slot> slots;
    // Free slots are reused oldest first, so a slot's generation turns over as slowly as possible.
    uint32_t freeHead = kNoSlot;
    uint32_t freeTail = kNoSlot;
    std::vector<Heap> heaps{Heap{true, {}}};
    uint32_t failCountdown = 0;
    uint64_t injected = 0;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: blocks may be freed from static destructors
    return *t;
}

Slot* find(PixHeapId heap, PixHandle handle) {
    Table& t = table();
    const uint32_t index = handle & kIndexMask;
    if (index >= t.slots.size()) {
        return nullptr;
    }
    Slot& s = t.slots[index];
    if (!s.block || s.generation != (handle >> kIndexBits) || s.heap != heap) {
        return nullptr;
    }
    return &s;
}

bool injectFailure() {
    Table& t = table();
    if (t.failCountdown == 0) {
        return false;
    }
    if (--t.failCountdown == 0) {
        ++t.injected;
        return true;
    }
    return false;
}

uint32_t takeSlot() {
    Table& t = table();
    if (t.freeHead != kNoSlot) {
        const uint32_t index = t.freeHead;
        t.freeHead = t.slots[index].nextFree;
        if (t.freeHead == kNoSlot) {
            t.freeTail = kNoSlot;
        }
        return index;
    }
    if (t.slots.size() > kIndexMask) {
        return kNoSlot;
    }
    t.slots.emplace_back();
    return static_cast<uint32_t>(t.slots.size() - 1);
}

void releaseSlot(uint32_t index) {
    Table& t = table();
    Slot& s = t.slots[index];
    Heap& h = t.heaps[s.heap];
    --h.live.blocks;
    h.live.bytes -= s.size;
    std::free(s.block);
    s.block = nullptr;
    s.size = 0;
    s.locks = 0;
    s.generation = s.generation + 1 == kGenerations ? 1 : s.generation + 1;
    s.nextFree = kNoSlot;
    if (t.freeTail == kNoSlot) {
        t.freeHead = index;
    } else {
        t.slots[t.freeTail].nextFree = index;
    }
    t.freeTail = index;
}

}  // namespace

PixHandle pixHeapAlloc(PixHeapId heap, uint32_t size, uint32_t /*flags*/) {
    Table& t = table();
    if (heap >= t.heaps.size() || !t.heaps[heap].exists || injectFailure()) {
        return 0;
    }
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (!block) {
        return 0;
    }
    const uint32_t index = takeSlot();
    if (index == kNoSlot) {
        std::free(block);
        return 0;
    }
    Slot& s = t.slots[index];
    s.block = block;
    s.size = size;
    s.heap = heap;
    s.locks = 0;
    Heap& h = t.heaps[heap];
    ++h.live.blocks;
    h.live.bytes += size;
    return s.generation << kIndexBits | index;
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
    Table& t = table();
    for (size_t i = 1; i < t.heaps.size(); ++i) {
        if (!t.heaps[i].exists) {
            t.heaps[i] = Heap{true, {}};
            return static_cast<PixHeapId>(i);
        }
    }
    if (t.heaps.size() > kIndexMask) {
        return 0;
    }
    t.heaps.push_back(Heap{true, {}});
    return static_cast<PixHeapId>(t.heaps.size() - 1);
}

int32_t pixHeapDestroy(PixHeapId heap) {
    Table& t = table();
    if (heap == 0 || heap >= t.heaps.size() || !t.heaps[heap].exists) {
        return 0;
    }
    for (uint32_t i = 0; i < t.slots.size() && t.heaps[heap].live.blocks > 0; ++i) {
        if (t.slots[i].block && t.slots[i].heap == heap) {
            releaseSlot(i);
        }
    }
    t.heaps[heap].exists = false;
    return 1;
}

PixHeapLive pixHeapLiveCount(PixHeapId heap) {
    Table& t = table();
    return heap < t.heaps.size() && t.heaps[heap].exists ? t.heaps[heap].live : PixHeapLive{};
}

void pixHeapFailNth(uint32_t n) {
    table().failCountdown = n;
}

uint64_t pixHeapInjectedFailures() {
    return table().injected;
}

}  // namespace platform::pixpltfm
