// THREAD::CThread over the platform's threads and events.
#include "slideshow/model/thread.h"

#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace THREAD {

// Wraps one platform thread whose body is the virtual Run, with a manual-reset event as the stop
// signal and three atomic flags as its status. The constructor creates the thread suspended,
// threadEntry runs the body and marks the end, and the destructor ends the thread before closing
// the handles.
CThread::CThread(bool createSuspended) {
    hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hThread = CreateThread(nullptr, 0, &CThread::threadEntry, this, CREATE_SUSPENDED, &dwThreadId);
    // Set before Resume, which clears it again; the other order would leave a running thread
    // marked as suspended.
    bSuspended = true;
    if (!createSuspended) Resume();
}

CThread::~CThread() {
    EndThread();
    if (hStopEvent != nullptr) {
        CloseHandle(hStopEvent);
        hStopEvent = nullptr;
    }
    if (hThread != nullptr) {
        CloseHandle(hThread);
        hThread = nullptr;
    }
    bEnded = true;
}

void CThread::EndThread() {
    // A thread that never ran is ended here; one that did (Suspend only counts) is asked and joined.
    if (hThread == nullptr || bEnded) return;
    if (bSuspended && TerminateThread(hThread, 1)) {
        bEnded = true;
        return;
    }
    // A suspended thread has to run again first, or it could never see the stop event and the join
    // would wait forever.
    if (bSuspended) Resume();
    if (hStopEvent != nullptr) SetEvent(hStopEvent);
    RequestStop();
    WaitForExit();
}

DWORD CThread::threadEntry(LPVOID parameter) {
    auto* self = static_cast<CThread*>(parameter);
    if (self == nullptr) return 0;
    self->Run();
    // Once bEnded is set the owner may end without joining and free the object: it is the last touch.
    const DWORD code = self->dwExitCode;
    // Resetting the event is what tells a waiting Stop that the body has returned.
    ResetEvent(self->hStopEvent);
    self->bEnded = true;
    return code;
}

bool CThread::Stop() {
    if (!bSuspended) {
        SetEvent(hStopEvent);
        while (WaitForSingleObject(hStopEvent, 0) == WAIT_OBJECT_0 && !bStopFlag && !bEnded) Sleep(5);
        bStopFlag = true;
        return true;
    }
    if (!TerminateThread(hThread, 1)) return false;
    bStopFlag = true;
    bEnded = true;
    return true;
}

bool CThread::IsStopRequested() {
    return WaitForSingleObject(hStopEvent, 0) == WAIT_OBJECT_0;
}

BYTE CThread::GetState() const {
    BYTE state = 0;
    if (bSuspended) state |= kStateSuspended;
    if (bEnded) state |= kStateEnded;
    if (bStopFlag) state |= kStateStopFlag;
    return state;
}

bool CThread::SetPriority(int priority) {
    return SetThreadPriority(hThread, priority) != FALSE;
}

bool CThread::Suspend() {
    if (SuspendThread(hThread) == static_cast<DWORD>(-1)) return false;
    bSuspended = true;
    return true;
}

bool CThread::Resume() {
    if (ResumeThread(hThread) == static_cast<DWORD>(-1)) return false;
    bSuspended = false;
    return true;
}

DWORD CThread::WaitForExit() {
    WaitForSingleObject(hThread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(hThread, &code);
    return code;
}

}  // namespace THREAD
