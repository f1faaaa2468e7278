// Handle table, object references and event handles.
#include "platform/kernel/object.h"

#include <mutex>
#include <unordered_map>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/user_handles.h"

// Maps handle values to reference-counted objects and hands out pointers to their bodies. One
// table, guarded by one mutex, finds objects both by handle and by body pointer, because
// ObReferenceObject and ObDereferenceObject receive just the body. An open handle holds one
// reference and so does each successful ObReferenceObjectByHandle; the object is deleted when the
// last one goes. releaseReference locks the table itself, so it must be called without that mutex
// held.
struct OBJECT_TYPE {
    platform::kernel::detail::ObjectKind kind;
};

namespace {

using platform::kernel::detail::KernelObject;
using platform::kernel::detail::ObjectKind;

OBJECT_TYPE gEventType{ObjectKind::Event};
// ExEventObjectType points to this pointer, which is why callers pass *ExEventObjectType.
POBJECT_TYPE gEventTypePointer = &gEventType;

// Set in the value of kernel handles, far above the counter bits. Access checks go by
// Entry::kernelHandle, not by this bit.
constexpr uintptr_t kKernelHandleBit = uintptr_t{1} << 62;
constexpr size_t kMaxHandles = 1 << 20;

class EventObject final : public KernelObject {
  public:
    EventObject(EVENT_TYPE type, BOOLEAN state) : KernelObject(ObjectKind::Event) {
        KeInitializeEvent(&event_, type, state);
    }
    // The body is the KEVENT itself, so a referenced pointer can be used directly as a PKEVENT.
    void* body() override { return &event_; }

  private:
    KEVENT event_;
};

struct Entry {
    KernelObject* object;
    ACCESS_MASK granted;
    bool kernelHandle;
};

struct Table {
    std::mutex m;
    // Several handles may lead to one object, each with its own granted access.
    std::unordered_map<uintptr_t, Entry> handles;
    std::unordered_map<void*, KernelObject*> bodies;  // live objects by the pointer given out
    // Shifted left by 2 to form a handle, so the two low bits are zero: a counter of 0x40 gives
    // 0x100. It only grows, so a closed handle's value is not handed out again.
    uintptr_t next = platform::kernel::kFirstUserHandle >> 2;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

// Removes the handle; returns its object (still holding the handle's reference) or null.
KernelObject* removeHandle(HANDLE handle, bool userOnly = false) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.handles.end() || (userOnly && it->second.kernelHandle)) return nullptr;
    KernelObject* o = it->second.object;
    t.handles.erase(it);
    return o;
}

}  // namespace

POBJECT_TYPE* ExEventObjectType = &gEventTypePointer;

namespace platform::kernel::detail {

void addReference(KernelObject* object) {
    object->references_.fetch_add(1);
}

void releaseReference(KernelObject* object) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (object->references_.fetch_sub(1) != 1) return;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.m);
        // Must come before the delete, as body() needs a live object and a stale entry could match
        // a later object at the same address.
        t.bodies.erase(object->body());
    }
    delete object;
}

// Takes over the object: when the table is full it is deleted and null returned, so the caller
// must not use it afterwards. On success the new handle owns one reference.
HANDLE insertHandle(KernelObject* object, ACCESS_MASK granted, bool kernelHandle) {
    Table& t = table();
    std::unique_lock<std::mutex> lock(t.m);
    if (t.handles.size() >= kMaxHandles) {
        lock.unlock();
        delete object;
        return nullptr;
    }
    uintptr_t value = (t.next++ << 2) | (kernelHandle ? kKernelHandleBit : 0);
    addReference(object);
    t.handles.emplace(value, Entry{object, granted, kernelHandle});
    t.bodies.emplace(object->body(), object);
    return reinterpret_cast<HANDLE>(value);
}

NTSTATUS lookupHandle(HANDLE handle, ObjectKind kind, HandleLookup& out) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.handles.end()) return STATUS_INVALID_HANDLE;
    if (it->second.object->kind() != kind) return STATUS_OBJECT_TYPE_MISMATCH;
    // Taken while the table is locked, so a close on another thread cannot drop the last reference
    // between the lookup and this line.
    addReference(it->second.object);
    out.object = ObjectRef(it->second.object);
    out.granted = it->second.granted;
    out.kernelHandle = it->second.kernelHandle;
    return STATUS_SUCCESS;
}

}  // namespace platform::kernel::detail

NTSTATUS ZwClose(HANDLE handle) {
    if (!platform::kernel::requireIrqlAtMost(PASSIVE_LEVEL, "ZwClose")) return STATUS_INVALID_DEVICE_STATE;
    // removeHandle has released the table mutex by the time it returns, which releaseReference
    // needs. Other references keep the object alive after the close.
    KernelObject* o = removeHandle(handle);
    if (!o) return STATUS_INVALID_HANDLE;
    platform::kernel::detail::releaseReference(o);
    return STATUS_SUCCESS;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation) {
    // Cleared first, so a failing call leaves null in the caller's pointer.
    if (object) *object = nullptr;
    if (!platform::kernel::requireIrqlAtMost(PASSIVE_LEVEL, "ObReferenceObjectByHandle"))
        return STATUS_INVALID_DEVICE_STATE;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.handles.end()) return STATUS_INVALID_HANDLE;
    const Entry& e = it->second;
    if (accessMode == UserMode && e.kernelHandle) return STATUS_INVALID_HANDLE;
    if (objectType && objectType->kind != e.object->kind()) return STATUS_OBJECT_TYPE_MISMATCH;
    // With 0x1 granted and 0x3 desired, 0x3 & ~0x1 leaves 0x2 and the call is denied. Other modes
    // than UserMode skip this check.
    if (accessMode == UserMode && (desiredAccess & ~e.granted) != 0) return STATUS_ACCESS_DENIED;
    if (!object) return STATUS_INVALID_PARAMETER;
    platform::kernel::detail::addReference(e.object);
    *object = e.object->body();
    if (handleInformation) {
        handleInformation->HandleAttributes = 0;
        handleInformation->GrantedAccess = e.granted;
    }
    return STATUS_SUCCESS;
}

namespace {
KernelObject* objectOfBody(PVOID body, const char* call) {
    Table& t = table();
    std::unique_lock<std::mutex> lock(t.m);
    auto it = t.bodies.find(body);
    if (it == t.bodies.end()) {
        // Unlock before reporting, since the hook runs on this thread and may call back into the
        // handle functions.
        lock.unlock();
        platform::kernel::reportViolation(std::string(call) + ": not a referenced object");
        return nullptr;
    }
    return it->second;
}
}  // namespace

void ObReferenceObject(PVOID object) {
    if (KernelObject* o = objectOfBody(object, "ObReferenceObject"))
        platform::kernel::detail::addReference(o);
}

void ObDereferenceObject(PVOID object) {
    if (KernelObject* o = objectOfBody(object, "ObDereferenceObject"))
        platform::kernel::detail::releaseReference(o);
}

namespace platform::kernel {

HANDLE createEventHandle(EVENT_TYPE type, BOOLEAN initialState, ACCESS_MASK access) {
    return detail::insertHandle(new EventObject(type, initialState), access, false);
}

// The pointer carries no reference of its own: it is valid while the handle stays open or someone
// else holds a reference.
PKEVENT eventFromHandle(HANDLE handle) {
    detail::HandleLookup found;
    if (detail::lookupHandle(handle, ObjectKind::Event, found) != STATUS_SUCCESS) return nullptr;
    // The handle's own reference keeps the event alive after `found` lets go.
    return static_cast<PKEVENT>(found.object.get()->body());
}

bool closeHandle(HANDLE handle) {
    // Kernel handles are refused here and stay open, unlike in ZwClose.
    KernelObject* o = removeHandle(handle, true);
    if (!o) return false;
    detail::releaseReference(o);
    return true;
}

// The copy has the same object and granted access but its own reference, so either handle can be
// closed first. Unknown and kernel handles, or a full table, give null.
HANDLE duplicateHandle(HANDLE source) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(source));
    if (it == t.handles.end() || it->second.kernelHandle || t.handles.size() >= kMaxHandles) return nullptr;
    const Entry entry = it->second;
    uintptr_t value = t.next++ << 2;
    detail::addReference(entry.object);
    t.handles.emplace(value, entry);
    return reinterpret_cast<HANDLE>(value);
}

size_t openHandleCount() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    // Duplicates count separately; an object kept alive by references alone is not counted.
    return t.handles.size();
}

}  // namespace platform::kernel
