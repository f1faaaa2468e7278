// Worker thread base.
#include "app/shell/camera/worker_thread.h"

#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

namespace hubvane {

using namespace platform::win32;

// Runs a derived class's Run on a Win32 thread that is created suspended and started by Resume;
// m_createdSuspended stays true until that succeeds. Stop signals the event and polls until
// ThreadEntry, after Run returns, marks the thread finished and resets the event. The destructor
// joins before it closes the handles.
CWorkerThread::CWorkerThread(bool suspended) {
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_createdSuspended = true;
    m_thread = CreateThread(nullptr, 0, &CWorkerThread::ThreadEntry, this, CREATE_SUSPENDED, &m_threadId);
    if (!suspended) Resume();
}

CWorkerThread::~CWorkerThread() {
    JoinBeforeDestroy();
    if (m_stopEvent) CloseHandle(m_stopEvent);
    m_stopEvent = nullptr;
    if (m_thread) CloseHandle(m_thread);
    m_thread = nullptr;
    m_finished = true;
}

void CWorkerThread::JoinBeforeDestroy() {
    if (!m_thread) return;
    if (m_createdSuspended && !m_finished) {
        // Never ran: end it at its start gate.
        TerminateThread(m_thread, 1);
        m_finished = true;
    }
    if (!m_finished) {
        m_stopRequested = true;
        WaitForSingleObject(m_thread, INFINITE);
    }
}

int CWorkerThread::Resume() {
    // ResumeThread returns the previous suspend count, or -1 on failure.
    if (!m_thread || ResumeThread(m_thread) == static_cast<DWORD>(-1)) return 0;
    m_createdSuspended = false;
    return 1;
}

int CWorkerThread::Stop() {
    if (m_createdSuspended) {
        if (!m_thread || !TerminateThread(m_thread, 1)) return 0;
        m_stopRequested = true;
        m_finished = true;
        return 1;
    }
    // Manual-reset, so the zero-length waits below leave it signalled. The loop also ends at once
    // if RequestStop was called earlier.
    SetEvent(m_stopEvent);
    while (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0 && !m_stopRequested && !m_finished) Sleep(5);
    m_stopRequested = true;
    return 1;
}

int CWorkerThread::IsStopSignalled() {
    return WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

DWORD CWorkerThread::WaitForExit() {
    // A thread still suspended would make the infinite wait endless.
    if (!m_thread || m_createdSuspended) return m_exitCode;
    WaitForSingleObject(m_thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(m_thread, &code);
    return code;
}

DWORD CWorkerThread::ThreadEntry(void* self) {
    auto* t = static_cast<CWorkerThread*>(self);
    t->Run();
    t->m_finished = true;
    ResetEvent(t->m_stopEvent);
    return t->m_exitCode;
}

}  // namespace hubvane
