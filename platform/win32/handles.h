// Handles of kernel objects (files, events, mutexes, threads, processes, find searches, devices) and
// CloseHandle. Events are the kernel substitute's event objects (user handles from 0x40000004 up); the
// other objects live in this layer's table (small multiples of 4). CloseHandle closes both.
#pragma once

#include <memory>

#include "platform/win32/windef.h"

struct DISPATCHER_HEADER;

namespace platform::win32 {

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// FALSE with ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseHandle(HANDLE handle);
// Same access, same object; the source process and target must be the current one.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD access,
                     BOOL inherit, DWORD options);
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

namespace detail {

// Base of every object behind a handle. waitHeader: the kernel dispatcher object a wait blocks on
// (null when the object cannot be waited on).
class Object {
  public:
    virtual ~Object() = default;
    virtual DISPATCHER_HEADER* waitHeader() { return nullptr; }
    // Called after a wait on waitHeader() was satisfied (a mutex takes ownership here).
    virtual void acquired() {}
};

HANDLE insertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> lookup(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

}  // namespace detail

}  // namespace platform::win32
