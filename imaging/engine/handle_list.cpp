// A growable list of handles in a block of the default heap.
#include "imaging/engine/handle_list.h"

#include <algorithm>
#include <cstring>

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// Stores the handles in one heap block that is locked for the length of an access and unlocked
// with a flag telling whether it was written. Appending goes through insert, and insert through
// reserve, which swaps in a larger block when needed.
PixHandle* lockBlock(PixHandle block) {
    return static_cast<PixHandle*>(pixHeapLock(0, block, 0));
}

}  // namespace

PixHandle HandleList::at(uint32_t index) const {
    if (index >= count_) {
        return 0;
    }
    const PixHandle* items = lockBlock(block_);
    const PixHandle h = items ? items[index] : 0;
    pixHeapUnlock(0, block_, 0);
    return h;
}

void HandleList::set(uint32_t index, PixHandle handle) {
    if (index >= count_) {
        return;
    }
    if (PixHandle* items = lockBlock(block_)) {
        items[index] = handle;
        pixHeapUnlock(0, block_, 1);
    }
}

bool HandleList::reserve(uint32_t count) {
    if (count <= capacity_) {
        return true;
    }
    // count exceeds the capacity here, so this limit keeps both the doubled capacity and its size
    // in bytes within 32 bits.
    if (count > UINT32_MAX / sizeof(PixHandle) / 2) {
        return false;
    }
    // At least doubles: a full list of 4 that needs 5 gets 8.
    const uint32_t capacity = std::max({count, capacity_ * 2, 4u});
    const PixHandle grown = pixHeapAlloc(0, capacity * static_cast<uint32_t>(sizeof(PixHandle)), 0);
    PixHandle* to = grown ? lockBlock(grown) : nullptr;
    if (!to) {
        pixHeapFree(0, grown);
        return false;
    }
    if (count_ > 0) {
        const PixHandle* from = lockBlock(block_);
        std::memcpy(to, from, count_ * sizeof(PixHandle));
        pixHeapUnlock(0, block_, 0);
    }
    pixHeapUnlock(0, grown, 1);
    // The old block goes only after the copy, so a failed allocation leaves the list intact.
    pixHeapFree(0, block_);
    block_ = grown;
    capacity_ = capacity;
    return true;
}

bool HandleList::append(PixHandle handle) {
    return insert(count_, handle);
}

bool HandleList::insert(uint32_t index, PixHandle handle) {
    // The test for the largest count comes before the + 1, which would wrap to 0.
    if (index > count_ || count_ == UINT32_MAX || !reserve(count_ + 1)) {
        return false;
    }
    PixHandle* items = lockBlock(block_);
    std::memmove(items + index + 1, items + index, (count_ - index) * sizeof(PixHandle));
    items[index] = handle;
    pixHeapUnlock(0, block_, 1);
    ++count_;
    return true;
}

PixHandle HandleList::removeAt(uint32_t index) {
    if (index >= count_) {
        return 0;
    }
    PixHandle* items = lockBlock(block_);
    const PixHandle h = items[index];
    std::memmove(items + index, items + index + 1, (count_ - index - 1) * sizeof(PixHandle));
    pixHeapUnlock(0, block_, 1);
    --count_;
    return h;
}

const PixHandle* HandleList::lockItems() const {
    return count_ > 0 ? lockBlock(block_) : nullptr;
}

void HandleList::unlockItems() const {
    // Mirrors lockItems, which locks nothing for an empty list; the count must not change in
    // between.
    if (count_ > 0) {
        pixHeapUnlock(0, block_, 0);
    }
}

void HandleList::clear() {
    pixHeapFree(0, block_);
    block_ = 0;
    count_ = 0;
    capacity_ = 0;
}

}  // namespace imaging::engine
