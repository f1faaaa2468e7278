// The overlapped record of file and device requests: status and length of a request, and its event.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/ntstatus.h"
#include "platform/win32/windef.h"

struct OVERLAPPED {
    ULONG_PTR Internal;      // NTSTATUS of the request; STATUS_PENDING until it completes
    ULONG_PTR InternalHigh;  // bytes transferred
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;  // an event from CreateEventW, or null
};
using LPOVERLAPPED = OVERLAPPED*;
static_assert(sizeof(OVERLAPPED) == 32 && offsetof(OVERLAPPED, hEvent) == 24);

namespace platform::win32 {

inline bool HasOverlappedIoCompleted(const OVERLAPPED* o) {
    return std::atomic_ref<ULONG_PTR>(const_cast<ULONG_PTR&>(o->Internal)).load() !=
           static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING));
}

}  // namespace platform::win32
