// Threads: created running or suspended, resumed, waited on (WaitForSingleObject), with exit codes.
//
// A suspended thread waits at a start gate; TerminateThread works only on a thread that never ran
// (its body is then never started), a running thread is never killed (FALSE, ERROR_ACCESS_DENIED).
// SuspendThread only counts (a running thread goes on). Priorities are remembered, not applied.
// While a thread made here runs outside kernel waits it counts as busy for the virtual clock, so time
// does not jump under its feet.
#pragma once

#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
// Previous suspend count; the thread starts when it reaches 0. (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends the calling thread (one made by CreateThread) with the code; its stack unwinds.
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();  // pseudo handle (-2)
DWORD GetCurrentProcessId();

}  // namespace platform::win32
