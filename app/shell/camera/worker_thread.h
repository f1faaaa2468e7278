// A worker thread base: created suspended or running, resumed once, stopped through a manual-reset
// stop event. The flags cross threads, so they are atomic; a thread that ran is never killed.
#pragma once

#include <atomic>

#include "platform/win32/windef.h"

namespace hubvane {

class CWorkerThread {
  public:
    explicit CWorkerThread(bool suspended);
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // 1 on success, 0 when the thread could not be resumed.
    int Resume();
    void RequestStop() { m_stopRequested = true; }
    // Asks the thread to stop; a thread never resumed is ended before its body runs. 1 on success.
    virtual int Stop();
    // 1 when the stop event is signalled.
    virtual int IsStopSignalled();
    // Waits for the thread to end; its exit code.
    DWORD WaitForExit();

    bool IsFinished() const { return m_finished; }

  protected:
    // The thread's work; runs once on the worker thread.
    virtual void Run() = 0;
    // Derived classes call this first in their destructor, so Run never sees a half-destroyed object.
    void JoinBeforeDestroy();

  private:
    static DWORD ThreadEntry(void* self);

    std::atomic<bool> m_createdSuspended{false};
    HANDLE m_thread = nullptr;
    HANDLE m_stopEvent = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_finished{false};
    DWORD m_threadId = 0;
    DWORD m_exitCode = 0;
};

}  // namespace hubvane
