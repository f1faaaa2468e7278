// THREAD::CThread: the worker thread base of the slide-show library (one thread, a manual-reset stop
// event, three status flags and a virtual body).
#pragma once

#include <atomic>

#include "platform/win32/windef.h"

namespace THREAD {

class CThread {
  public:
    // The thread is made suspended and resumed at once unless createSuspended. A derived class passes
    // true and resumes from its own start operation: resumed here, the body could begin before the
    // derived object exists.
    explicit CThread(bool createSuspended);
    // Stops a running body and waits for it, then closes the stop event and the thread; a thread that
    // never ran is ended without running its body.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread body; it returns once IsStopRequested answers true (or at its own end).
    virtual void Run() = 0;
    // Running: signals the stop event and waits until the body has returned. Suspended: the thread is
    // ended without running its body (bits 2 and 4 set). False only when that fails.
    virtual bool Stop();
    // True while the stop event is signalled.
    virtual bool IsStopRequested();

    static constexpr BYTE kStateSuspended = 1;
    static constexpr BYTE kStateEnded = 2;
    static constexpr BYTE kStateStopFlag = 4;
    // Bits kState...; 0 while running normally.
    BYTE GetState() const;
    bool SetPriority(int priority);
    bool Suspend();
    bool Resume();
    void RequestStop() { bStopFlag = true; }
    // Waits without time-out for the thread and gives its exit code.
    DWORD WaitForExit();

  protected:
    // The stop event (a derived body may wait on it together with its own events).
    HANDLE StopEventHandle() const { return hStopEvent; }
    // Ends the body (never-run: without running it; running: stop event, then join). A derived class
    // whose body reads its own members calls this from its destructor, before they go.
    void EndThread();

  private:
    static DWORD threadEntry(LPVOID parameter);

    std::atomic<bool> bSuspended{false};
    HANDLE hThread = nullptr;
    HANDLE hStopEvent = nullptr;
    DWORD dwThreadId = 0;
    std::atomic<bool> bStopFlag{false};
    std::atomic<bool> bEnded{false};
    DWORD dwExitCode = 0;
};

}  // namespace THREAD
