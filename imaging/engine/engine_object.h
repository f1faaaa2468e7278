// Engine objects: the header every object's heap block starts with, its four operations, allocation,
// destruction and locking by handle.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "imaging/engine/pixengin.h"
#include "imaging/engine/property_bag.h"

namespace imaging::engine {

// Four characters as a number, the first in the most significant byte (LAYR reads "RYAL" in memory).
constexpr uint32_t MakeTag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// ObjectTypeTag values; property entries and transforms carry 0.
constexpr uint32_t kTagNone = 0;
constexpr uint32_t kTagLayer = MakeTag("LAYR");
constexpr uint32_t kTagLayerExtraMask = MakeTag("LAYX");
constexpr uint32_t kTagPicture = MakeTag("PICT");
constexpr uint32_t kTagView = MakeTag("VIEW");
constexpr uint32_t kTagBlock = MakeTag("BLCK");
constexpr uint32_t kTagAction = MakeTag("ACTN");
constexpr uint32_t kTagRectMask = MakeTag("VMSK");
constexpr uint32_t kTagDataLayer = MakeTag("DLAY");

// The heap block an object is being constructed in (given to every constructor).
struct ObjectBlock {
    platform::pixpltfm::PixHeapId heap;
    PixHandle handle;
};

class EngineObject {
  public:
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    // Slot 0: the class's own destruction; the common part destroys the bag's entries.
    virtual ~EngineObject();
    // Slot 1: lowers the use count; at 0 the block is unlocked with `flag`. Returns the own handle.
    virtual PixHandle Release(int32_t flag);
    // Slot 2: stores a built-in property; the bytes taken, 0 when the id is not built in.
    virtual int32_t SetProperty(int32_t id, const void* value, uint32_t size, uint32_t extra);
    // Slot 3: writes a built-in property; the bytes written, 0 when the id is not built in.
    virtual int32_t GetProperty(int32_t id, void* out, uint32_t size, uint32_t extra);

    // A new object of class T in a zero-filled block of `size` bytes (at least sizeof(T)), locked
    // with use count 1; null when the block cannot be had. The constructor may raise; the block is
    // then freed. Objects live in heap 0, where LockObject finds them.
    template <class T, class... Args>
    static T* Allocate(uint32_t size, platform::pixpltfm::PixHeapId heap, Args&&... args);
    // Frees the block of an object whose destruction has run (or that was never constructed).
    static void Free(platform::pixpltfm::PixHeapId heap, PixHandle handle);
    // The deleting form of slot 0: destruction, then the block is unlocked and freed.
    void Destroy();

    // The built-in property first (the size goes with it), else the bag; the bytes stored.
    int32_t SetPropertyOrBag(int32_t id, const void* value, uint32_t size, uint32_t extra);
    // The built-in property first, else the bag; the bytes read, also written to *result when given.
    int32_t GetPropertyOrBag(int32_t id, void* out, uint32_t size, int32_t* result);
    // The bag's entries in order (built-in properties are not listed); the last callback's result.
    int32_t EnumProperties(PropertyEnumProc callback, uint32_t user) const;
    // Replaces the destination bag with copies of this object's entries, in reverse order.
    void CopyPropertyBag(PropertyBag& destination) const { destination.CopyFrom(bag_); }
    static void CopyBag(const EngineObject& source, PropertyBag& destination) {
        source.CopyPropertyBag(destination);
    }

    platform::pixpltfm::PixHeapId heapId() const { return heapId_; }
    PixHandle handle() const { return handle_; }
    int32_t useCount() const { return useCount_; }
    uint32_t tag() const { return tag_; }
    PropertyBag& bag() { return bag_; }
    const PropertyBag& bag() const { return bag_; }

  protected:
    EngineObject(const ObjectBlock& block, uint32_t tag);
    // LAYR and LAYX layers switch tags.
    void setTag(uint32_t tag) { tag_ = tag; }

  private:
    friend EngineObject* LockObject(PixHandle handle);

    platform::pixpltfm::PixHeapId heapId_;
    PixHandle handle_;
    int32_t useCount_;
    uint32_t tag_;
    PropertyBag bag_;
};

// The engine object behind a handle, locked and its use count raised; null when the handle does not
// lock or its block holds no engine object. The holder ends with Release.
EngineObject* LockObject(PixHandle handle);

// As LockObject, for objects of class T only (T::IsTag says which tags it carries): the handle of
// another kind of object fails like a dead one.
template <class T>
T* LockAs(PixHandle handle) {
    EngineObject* o = LockObject(handle);
    if (o && !T::IsTag(o->tag())) {
        o->Release(0);
        return nullptr;
    }
    return static_cast<T*>(o);
}

// A lock held for a scope and released with its flag, also when the scope is left by a raise.
template <class T>
class ObjectLock {
  public:
    ObjectLock(PixHandle handle, int32_t flag) : object_(LockAs<T>(handle)), flag_(flag) {}
    ~ObjectLock() {
        if (object_) {
            object_->Release(flag_);
        }
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    explicit operator bool() const { return object_ != nullptr; }
    T* operator->() const { return object_; }
    T* get() const { return object_; }
    // The object is gone (destroyed by the holder): nothing to release.
    void forget() { object_ = nullptr; }

  private:
    T* object_;
    int32_t flag_;
};

// The catch-all tag test of the generic object.
template <>
inline EngineObject* LockAs<EngineObject>(PixHandle handle) {
    return LockObject(handle);
}

template <class T, class... Args>
T* EngineObject::Allocate(uint32_t size, platform::pixpltfm::PixHeapId heap, Args&&... args) {
    using namespace platform::pixpltfm;
    if (size < sizeof(T)) {
        return nullptr;
    }
    const PixHandle h = pixHeapAlloc(heap, size, 0);
    void* block = h ? pixHeapLock(heap, h, 0) : nullptr;
    if (!block) {
        pixHeapFree(heap, h);
        return nullptr;
    }
    try {
        return new (block) T(ObjectBlock{heap, h}, std::forward<Args>(args)...);
    } catch (...) {
        Free(heap, h);
        throw;
    }
}

}  // namespace imaging::engine
