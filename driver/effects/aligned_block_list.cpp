// Aligned work buffers of the effects, each from the effects pool and tracked in one list.
#include "driver/effects/aligned_block_list.h"

#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::PoolAllocZeroed;
using driver::core::PoolFree;

// Hands out zeroed pool memory that starts at a multiple of a given power of two, and keeps for
// each block both the pointer the pool gave and the pointer the caller got. Callers hold the
// aligned pointer, so Find maps it back to its entry, and Remove and Clear free the raw one. The
// entry array is made anew, one entry larger, on each successful add, and the entries stay in the
// order of adding.
void* AlignedBlockList::AddAligned(uint32_t size, uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    // One spare alignment unit lets the aligned start move up inside the block.
    const uint64_t units = (static_cast<uint64_t>(size) + alignment - 1) / alignment + 1;
    // Size 100 at alignment 16 gives 7 + 1 = 8 units, so 128 bytes: at most 15 are lost to the
    // shift and at least 113 remain.
    const uint64_t bytes = units * alignment;
    // The sum is made in 64 bits, so a size close to UINT32_MAX is refused here instead of
    // wrapping to a small block.
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    void* raw = PoolAllocZeroed(static_cast<size_t>(bytes));
    if (raw == nullptr) {
        return nullptr;
    }
    // Both allocations come before the first change of a member, so a failure leaves the old array
    // and count in force.
    auto* grown = static_cast<AlignedBlock*>(PoolAllocZeroed(sizeof(AlignedBlock) * (count_ + 1)));
    if (grown == nullptr) {
        PoolFree(raw);
        return nullptr;
    }
    if (count_ > 0) {
        std::memcpy(grown, entries_, sizeof(AlignedBlock) * count_);
    }
    PoolFree(entries_);
    entries_ = grown;
    // Rounds up to the next multiple: 0x1008 at alignment 16 becomes 0x1010, and an aligned
    // address stays as it is.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(uintptr_t{alignment} - 1);
    void* aligned = reinterpret_cast<void*>(start);
    entries_[count_] = AlignedBlock{size, aligned, raw};
    ++count_;
    return aligned;
}

void* AlignedBlockList::Reallocate(void* pointer, uint32_t size, uint32_t alignment) {
    if (pointer == nullptr) {
        return AddAligned(size, alignment);
    }
    const int32_t i = Find(pointer);
    if (i < 0) {
        return nullptr;
    }
    if (entries_[i].size == size) {
        return pointer;
    }
    // The new block is entered at the end of the list, so its index may differ from the old one.
    Remove(pointer);
    return AddAligned(size, alignment);
}

int32_t AlignedBlockList::Remove(void* pointer) {
    const int32_t i = Find(pointer);
    if (i < 0) {
        return 1;
    }
    PoolFree(entries_[i].raw);
    // Closes the gap and keeps the order; for the last entry the length is zero. The array itself
    // is not shrunk.
    std::memmove(&entries_[i], &entries_[i + 1], sizeof(AlignedBlock) * (count_ - i - 1));
    --count_;
    return 0;
}

void AlignedBlockList::Clear() {
    for (int32_t i = 0; i < count_; ++i) {
        PoolFree(entries_[i].raw);
    }
    PoolFree(entries_);
    entries_ = nullptr;
    count_ = 0;
}

uint32_t AlignedBlockList::SizeOf(const void* pointer) const {
    const int32_t i = Find(pointer);
    return i < 0 ? 0 : entries_[i].size;
}

int32_t AlignedBlockList::Find(const void* pointer) const {
    if (pointer == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].aligned == pointer) {
            return i;
        }
    }
    return -1;
}

}  // namespace driver::effects
