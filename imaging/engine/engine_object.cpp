// Engine objects: construction on a locked block, release, destruction, locking by handle and the
// generic property paths.
#include "imaging/engine/engine_object.h"

#include <cstring>

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// The own handle sits right after the table pointer and the heap id; a block that does not hold
// its own handle there is no engine object.
constexpr size_t kHandleOffset = sizeof(void*) + sizeof(uint32_t);

}  // namespace

EngineObject::EngineObject(const ObjectBlock& block, uint32_t tag)
    : heapId_(block.heap), handle_(block.handle), useCount_(1), tag_(tag) {}

EngineObject::~EngineObject() {
    bag_.Clear();
}

PixHandle EngineObject::Release(int32_t flag) {
    if (--useCount_ == 0) {
        pixHeapUnlock(heapId_, handle_, flag);
    }
    return handle_;
}

int32_t EngineObject::SetProperty(int32_t, const void*, uint32_t, uint32_t) {
    return 0;
}

int32_t EngineObject::GetProperty(int32_t, void*, uint32_t, uint32_t) {
    return 0;
}

void EngineObject::Free(PixHeapId heap, PixHandle handle) {
    pixHeapUnlock(heap, handle, 1);
    pixHeapFree(heap, handle);
}

void EngineObject::Destroy() {
    const PixHeapId heap = heapId_;
    const PixHandle h = handle_;
    this->~EngineObject();
    Free(heap, h);
}

int32_t EngineObject::SetPropertyOrBag(int32_t id, const void* value, uint32_t size, uint32_t extra) {
    const int32_t n = SetProperty(id, value, size, extra);
    return n != 0 ? n : bag_.Set(id, value, size, extra);
}

int32_t EngineObject::GetPropertyOrBag(int32_t id, void* out, uint32_t size, int32_t* result) {
    int32_t n = GetProperty(id, out, size, 0);
    if (n == 0) {
        n = bag_.Get(id, out, size, nullptr);
    }
    if (result) {
        *result = n;
    }
    return n;
}

int32_t EngineObject::EnumProperties(PropertyEnumProc callback, uint32_t user) const {
    return bag_.Enum(handle_, callback, user);
}

EngineObject* LockObject(PixHandle handle) {
    void* block = handle ? pixHeapLock(0, handle, 0) : nullptr;
    if (!block) {
        return nullptr;
    }
    PixHandle own = 0;
    if (pixHeapSize(0, handle) >= sizeof(EngineObject)) {
        std::memcpy(&own, static_cast<const uint8_t*>(block) + kHandleOffset, sizeof(own));
    }
    if (own != handle) {
        pixHeapUnlock(0, handle, 0);
        return nullptr;
    }
    auto* object = static_cast<EngineObject*>(block);
    // One heap lock for all the holders: the first takes it, the last one's Release ends it.
    if (object->useCount_++ > 0) {
        pixHeapUnlock(0, handle, 0);
    }
    return object;
}

}  // namespace imaging::engine
