// Aligned work buffers of the effects, each from the effects pool and tracked in one list.
#pragma once

#include <cstdint>

namespace driver::effects {

struct AlignedBlock {
    uint32_t size;  // requested size
    void* aligned;
    void* raw;
};

// Not copyable; Clear frees everything the list holds.
class AlignedBlockList {
  public:
    AlignedBlockList() = default;
    AlignedBlockList(const AlignedBlockList&) = delete;
    AlignedBlockList& operator=(const AlignedBlockList&) = delete;
    ~AlignedBlockList() { Clear(); }

    // Zeroed block of at least size bytes at a multiple of alignment (a power of two); null when the pool
    // fails, the list then unchanged.
    void* AddAligned(uint32_t size, uint32_t alignment);
    // Null pointer: AddAligned. A pointer not in the list: null. Same size: the same block, contents kept.
    // Otherwise the old block is freed and a fresh zeroed one returned (contents not kept); on failure the
    // old block is gone and the answer is null.
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment);
    // Frees the block whose aligned pointer this is: 0, or 1 when absent.
    int32_t Remove(void* pointer);
    // Frees every block and the entry array.
    void Clear();

    int32_t Count() const { return count_; }
    // Requested size of a block in the list, 0 when absent.
    uint32_t SizeOf(const void* pointer) const;

  private:
    int32_t Find(const void* pointer) const;

    int32_t count_ = 0;
    AlignedBlock* entries_ = nullptr;
};

}  // namespace driver::effects
