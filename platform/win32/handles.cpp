// Handle table: small multiples of 4, as the platform hands them out; a closed slot is reused. One value
// space: the layer's own objects and the kernel's event objects; CloseHandle closes both.
#include "platform/win32/handles.h"

#include <mutex>
#include <vector>

#include "platform/kernel/object.h"
#include "platform/kernel/user_handles.h"
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

struct Table {
    std::mutex m;
    std::vector<std::shared_ptr<detail::Object>> slots;
    std::vector<size_t> free;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

bool slotOf(HANDLE h, size_t& index) {
    auto v = reinterpret_cast<uintptr_t>(h);
    if (v == 0 || v % 4 != 0 || v > (uintptr_t{1} << 30)) return false;
    index = v / 4 - 1;
    return true;
}

}  // namespace

namespace detail {

HANDLE insertHandle(std::shared_ptr<Object> object) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    size_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
        t.slots[index] = std::move(object);
    } else {
        index = t.slots.size();
        t.slots.push_back(std::move(object));
    }
    return reinterpret_cast<HANDLE>((index + 1) * 4);
}

std::shared_ptr<Object> lookupHandle(HANDLE h) {
    size_t index;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    if (!slotOf(h, index) || index >= t.slots.size()) return nullptr;
    return t.slots[index];
}

}  // namespace detail

BOOL CloseHandle(HANDLE h) {
    size_t index;
    std::shared_ptr<detail::Object> object;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.m);
        if (slotOf(h, index) && index < t.slots.size() && t.slots[index]) {
            object = std::move(t.slots[index]);
            t.free.push_back(index);
        }
    }
    if (!object) {
        if (platform::kernel::closeHandle(h)) return TRUE;  // an event
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;  // the object goes when its last user lets go (outside the table lock)
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD options) {
    auto object = detail::lookupHandle(source);
    if (!object && target) {
        *target = platform::kernel::duplicateHandle(source);  // an event
        if (*target) {
            if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
            return TRUE;
        }
    }
    if (!object || !target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *target = detail::insertHandle(object);
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    return TRUE;
}

}  // namespace platform::win32
