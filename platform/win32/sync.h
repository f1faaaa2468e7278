// Events, waits, critical sections, interlocked operations and mutexes, named ones across processes.
//
// Waits go through platform/kernel's dispatcher, so their time-outs run on the one clock (virtual in
// tests). Named mutexes are lock files: "Global\name" in the global folder ($KV_GLOBAL_OBJECTS_DIR,
// default /dev/shm/kovrid-objects, mode 1777), other names in the session folder
// ($KV_SESSION_OBJECTS_DIR, else $XDG_RUNTIME_DIR/kovrid-objects, else /tmp/kovrid-objects-<uid>).
// Every process with a handle holds a shared flock on the file; ownership is a write lock on its
// first byte (released by the system when a process ends, so an abandoned mutex is free again).
// CreateMutexW answers as the platform does: last error 0 for a new mutex, ERROR_ALREADY_EXISTS for
// one that exists, and a null handle with ERROR_ACCESS_DENIED when another user's process holds it
// (the file belongs to another user or cannot be opened).
#pragma once

#include <string>

#include "platform/kernel/sync.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/time.h"
#include "platform/win32/windef.h"

// The platform's critical section, embedded in the program's records. Recursive.
struct CRITICAL_SECTION {
    void* impl;  // set up by InitializeCriticalSection
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

namespace platform::win32 {

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;
using ::EVENT_ALL_ACCESS;
using ::SYNCHRONIZE;
constexpr DWORD MUTEX_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1;

// Names are not supported for events (in-process only; a name gives ERROR_NOT_SUPPORTED).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Events, threads, processes and mutexes. 0 polls; INFINITE never times out.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Events, threads and processes only (a mutex among them: WAIT_FAILED, ERROR_INVALID_HANDLE).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// The folder of this logon session's named objects (created when missing).
std::string sessionObjectsFolder();
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// The kernel substitute's interlocked operations are the platform's.
using ::InterlockedCompareExchange;
using ::InterlockedCompareExchangePointer;
using ::InterlockedDecrement;
using ::InterlockedExchange;
using ::InterlockedExchangeAdd;
using ::InterlockedExchangePointer;
using ::InterlockedIncrement;

namespace detail {
// The calling thread stops (false) or starts (true) counting as busy for the virtual clock around a
// block outside the kernel's waits, so a thread waiting for a lock never holds the clock still.
void setClockBusy(bool busy);
}  // namespace detail

}  // namespace platform::win32
