// Zero-filling tagged pool allocators of the driver.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/types.h"

namespace driver::core {

// Pool tags, stored little-endian as the platform does.
inline constexpr ULONG kEffectsPoolTag = MakeFourCC('V', 'a', 'm', 'p');  // effects code: objects and buffers
inline constexpr ULONG kDevicePoolTag =
    MakeFourCC('K', 'C', 'N', 'w');  // device, pin, filter contexts, camera state
inline constexpr ULONG kTransportPoolTag =
    MakeFourCC('A', 'V', 'S', 'h');  // transport state, slots, URBs, staging
inline constexpr ULONG kRegistryPathPoolTag = MakeFourCC('R', 'E', 'G', 'P');

// Non-paged, zero-filled block tagged "Vamp"; null for size 0, above dispatch level, or when the pool is
// exhausted.
void* PoolAllocZeroed(size_t size);

// As PoolAllocZeroed, tagged "KCNw".
void* PoolAllocDevice(size_t size);

// As PoolAllocZeroed, tagged "AVSh": transport state, frame slots, transfers and URBs.
void* PoolAllocTransport(size_t size);

// Frees a block of any of these allocators; null is ignored.
void PoolFree(void* p);

// Constructs a T in zero-filled effects-pool memory; null when the allocation fails.
template <class T, class... Args>
T* PoolNew(Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "pool blocks are max_align_t aligned");
    void* p = PoolAllocZeroed(sizeof(T));
    if (p == nullptr) {
        return nullptr;
    }
    return new (p) T(std::forward<Args>(args)...);
}

// Destroys an object made by PoolNew and frees its block; null is ignored.
template <class T>
void PoolDelete(T* p) {
    if (p == nullptr) {
        return;
    }
    void* block = p;
    if constexpr (std::is_polymorphic_v<T>) {
        block = dynamic_cast<void*>(p);  // the most-derived object starts the block
    }
    p->~T();
    PoolFree(block);
}

}  // namespace driver::core
