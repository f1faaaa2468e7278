// Threads on std::thread with a start gate; completion is a kernel notification event.
#include "platform/win32/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/sync.h"
#include "platform/win32/error.h"
#include "platform/win32/sync.h"

namespace platform::win32 {

namespace {

// CreateThread shares a ThreadObject with a detached std::thread that enters run, waits until run
// has published its id, and returns a handle to the object. run stops at the gate until the
// suspend count is 0 or the thread is cancelled, calls the start routine, stores the exit code and
// sets the done event. The object's mutex guards its counts and flags. For the virtual clock, the
// starter adds a busy count before the gate opens, and the new thread takes it over in adoptBusy.
constexpr DWORD kStillActive = 259;

// Thrown by ExitThread and caught in run, so destructors of the start routine's frames run on the
// way out.
struct ThreadExit {
    DWORD code;
};

class ThreadObject final : public detail::Object {
  public:
    ThreadObject() { KeInitializeEvent(&done, NotificationEvent, FALSE); }
    DISPATCHER_HEADER* waitHeader() override { return &done.Header; }

    KEVENT done;
    std::mutex m;
    // Carries two signals, the id being set and the gate being released, so its users call
    // notify_all and each waiter rechecks its own condition.
    std::condition_variable gate;
    DWORD suspendCount = 0;
    bool started = false;  // the body began (or the thread was cancelled)
    bool cancelled = false;
    // Stays 259 until run or TerminateThread writes it, so a start routine that returns 259 looks
    // as if it were still running.
    DWORD exitCode = kStillActive;
    int priority = THREAD_PRIORITY_NORMAL;
    DWORD id = 0;
};

thread_local bool tOurThread = false;

// The new thread takes over the busy count its starter added for it.
void adoptBusy() {
    auto& d = platform::kernel::detail::Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    --d.busyThreads;
    d.setThreadBusyLocked(true);
}

void handOverBusy() {
    auto& d = platform::kernel::detail::Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    ++d.busyThreads;
}

void run(std::shared_ptr<ThreadObject> t, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    {
        std::unique_lock<std::mutex> lk(t->m);
        t->id = static_cast<DWORD>(::syscall(SYS_gettid));
        t->gate.notify_all();
        t->gate.wait(lk, [&] { return t->suspendCount == 0 || t->cancelled; });
        t->started = true;
        if (t->cancelled) {
            lk.unlock();
            // TerminateThread has already stored the exit code. The event must still be set, or
            // waiters on the cancelled thread would never wake.
            KeSetEvent(&t->done, 0, FALSE);
            return;
        }
    }
    adoptBusy();
    tOurThread = true;
    DWORD code;
    try {
        code = start(parameter);
    } catch (const ThreadExit& e) {
        code = e.code;
    }
    {
        std::lock_guard<std::mutex> lk(t->m);
        t->exitCode = code;
    }
    detail::setClockBusy(false);
    // Set after the exit code is stored, so a waiter that wakes on it reads the final code.
    KeSetEvent(&t->done, 0, FALSE);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<ThreadObject>();
    t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    // Counted before the thread exists, so adoptBusy cannot run first. A thread created suspended
    // gets its count from ResumeThread.
    if (t->suspendCount == 0) handOverBusy();
    try {
        std::thread(run, t, start, parameter).detach();
    } catch (const std::system_error&) {
        if (t->suspendCount == 0) detail::setClockBusy(false);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lk(t->m);
        t->gate.wait(lk, [&] { return t->id != 0; });
        if (threadId) *threadId = t->id;
    }
    return detail::insertHandle(std::move(t));
}

DWORD ResumeThread(HANDLE h) {
    auto t = detail::lookup<ThreadObject>(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lk(t->m);
    DWORD previous = t->suspendCount;
    // Only the call that brings the count to 0 opens the gate: from 2, the first call returns 2
    // and leaves it shut, the second returns 1 and opens it.
    if (t->suspendCount > 0 && --t->suspendCount == 0 && !t->started) {
        handOverBusy();
        t->gate.notify_all();
    }
    return previous;
}

DWORD SuspendThread(HANDLE h) {
    auto t = detail::lookup<ThreadObject>(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lk(t->m);
    return t->suspendCount++;
}

BOOL TerminateThread(HANDLE h, DWORD exitCode) {
    auto t = detail::lookup<ThreadObject>(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(t->m);
    // A count of 0 is refused even before started is set, because the gate no longer holds that
    // thread back.
    if (t->started || t->suspendCount == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    t->cancelled = true;
    t->exitCode = exitCode;
    t->gate.notify_all();
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
    auto t = detail::lookup<ThreadObject>(h);
    if (!t || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(t->m);
    *exitCode = t->exitCode;
    return TRUE;
}

void ExitThread(DWORD exitCode) {
    if (tOurThread) throw ThreadExit{exitCode};
    std::abort();  // only threads made by CreateThread can end this way
}

BOOL SetThreadPriority(HANDLE h, int priority) {
    // The pseudo handle is answered before the lookup, and no priority is stored for it.
    if (h == GetCurrentThread()) return TRUE;
    auto t = detail::lookup<ThreadObject>(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(t->m);
    t->priority = priority;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

}  // namespace platform::win32
