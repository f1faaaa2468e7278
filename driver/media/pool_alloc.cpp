// Zero-filling tagged pool allocators of the driver.
#include "driver/media/pool_alloc.h"

#include <cstring>

#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"

namespace driver::core {

namespace {

void* allocateZeroed(size_t size, ULONG tag) {
    // Non-paged pool may be taken up to dispatch level; higher levels must not touch the pool.
    if (size == 0 || KeGetCurrentIrql() > DISPATCH_LEVEL) {
        return nullptr;
    }
    void* p = ExAllocatePoolWithTag(NonPagedPool, size, tag);
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

}  // namespace

void* PoolAllocZeroed(size_t size) {
    return allocateZeroed(size, kEffectsPoolTag);
}

void* PoolAllocDevice(size_t size) {
    return allocateZeroed(size, kDevicePoolTag);
}

void* PoolAllocTransport(size_t size) {
    return allocateZeroed(size, kTransportPoolTag);
}

void PoolFree(void* p) {
    if (p != nullptr) {
        ExFreePool(p);
    }
}

}  // namespace driver::core
