// Handle table, internal to the kernel substitute: counted objects behind event, key and file handles.
#pragma once

#include <atomic>

#include "platform/base/ntstatus.h"
#include "platform/kernel/object.h"

namespace platform::kernel::detail {

enum class ObjectKind { Event, Key, File };

class KernelObject {
  public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    ObjectKind kind() const { return kind_; }
    // The pointer that ObReferenceObjectByHandle hands out.
    virtual void* body() = 0;

  private:
    friend void addReference(KernelObject*);
    friend void releaseReference(KernelObject*);
    const ObjectKind kind_;
    std::atomic<LONG> references_{0};
};

void addReference(KernelObject* object);
// Deletes the object with its last reference (handles count as references).
void releaseReference(KernelObject* object);

// A counted reference that releases itself.
class ObjectRef {
  public:
    ObjectRef() = default;
    explicit ObjectRef(KernelObject* o) : object_(o) {}  // adopts a reference
    ~ObjectRef() {
        if (object_) releaseReference(object_);
    }
    ObjectRef(ObjectRef&& o) noexcept : object_(o.object_) { o.object_ = nullptr; }
    ObjectRef& operator=(ObjectRef&& o) noexcept {
        if (this != &o) {
            if (object_) releaseReference(object_);
            object_ = o.object_;
            o.object_ = nullptr;
        }
        return *this;
    }
    KernelObject* get() const { return object_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(object_);
    }

  private:
    KernelObject* object_ = nullptr;
};

// Takes ownership of a new object; null when the table is full (the object is deleted then).
HANDLE insertHandle(KernelObject* object, ACCESS_MASK granted, bool kernelHandle);

struct HandleLookup {
    ObjectRef object;
    ACCESS_MASK granted = 0;
    bool kernelHandle = false;
};
// STATUS_INVALID_HANDLE for an unknown handle; STATUS_OBJECT_TYPE_MISMATCH for another kind.
NTSTATUS lookupHandle(HANDLE handle, ObjectKind kind, HandleLookup& out);

}  // namespace platform::kernel::detail
