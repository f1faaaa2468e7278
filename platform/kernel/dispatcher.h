// Dispatcher core, internal to the kernel substitute: one lock over waits, timers, DPC and work
// queues and the clock, the busy accounting that tells the virtual clock when the system is idle,
// and the deadline queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/kernel/clock.h"
#include "platform/kernel/list.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timer.h"

namespace platform::kernel::detail {

// DISPATCHER_HEADER.Type values.
constexpr UCHAR kEventNotification = 0;
constexpr UCHAR kEventSynchronization = 1;
constexpr UCHAR kSemaphore = 5;
constexpr UCHAR kTimerNotification = 8;
constexpr UCHAR kTimerSynchronization = 9;

// One blocked thread. Lives on the waiting thread's stack; guarded by the dispatcher lock.
struct Waiter {
    std::condition_variable cv;
    bool woken = false;     // something changed since the waiter last looked
    bool timedOut = false;  // its deadline passed
    bool counted = false;   // counted busy by whoever woke it
    bool hasDeadline = false;
    LONGLONG deadline = 0;
    ULONGLONG sequence = 0;
};

// What a deadline entry stands for: a timer or a waiter.
struct DeadlineRef {
    KTIMER* timer;
    Waiter* waiter;
};

class Dispatcher {
  public:
    static Dispatcher& get();

    std::mutex m;
    std::condition_variable idleCv;  // busy state, deadlines or mode changed

    // Clock (now() reads without the lock).
    std::atomic<ClockMode> mode{ClockMode::Automatic};
    std::atomic<LONGLONG> virtualNow{0};
    // Real mode: interrupt time = realBias + the monotonic clock in 100-ns units.
    std::atomic<LONGLONG> realBias{0};
    static LONGLONG steadyTicks();
    // Makes the real clock read `t` now.
    void setRealTime(LONGLONG t) { realBias.store(t - steadyTicks()); }
    LONGLONG now() const;
    std::chrono::steady_clock::time_point realTimeFor(LONGLONG t) const;

    // Deadlines in due order; equal times in arrival order.
    std::map<std::pair<LONGLONG, ULONGLONG>, DeadlineRef> deadlines;
    ULONGLONG nextSequence = 1;
    ULONGLONG addDeadlineLocked(LONGLONG t, DeadlineRef ref);
    void removeDeadlineLocked(LONGLONG t, ULONGLONG sequence);
    // Expires every deadline at or before t (timers signal and queue their DPC, waiters time out).
    void fireDueLocked(LONGLONG t);
    // Steps a virtual clock to `target` as advanceTo() describes.
    void advanceToLocked(std::unique_lock<std::mutex>& lk, LONGLONG target);

    // Real time (steadyTicks) of the last call that a thread not counted busy made to hand work to
    // others; the automatic clock lets kUntrackedGrace of real time pass after it before jumping, so a
    // thread the kernel never woke can finish queuing what it is queuing.
    std::atomic<LONGLONG> lastUntrackedCall{0};
    static constexpr LONGLONG kUntrackedGrace = 50'000;  // 5 ms
    // Stamps lastUntrackedCall when the calling thread is not counted busy (no lock needed).
    static void noteCaller();

    // Busy accounting.
    int busyThreads = 0;
    int holds = 0;
    int queuedWork = 0;
    int runningWork = 0;
    int queuedDpc = 0;
    int runningDpc = 0;
    bool idleLocked() const { return busyThreads == 0 && holds == 0 && queuedWork == 0 && queuedDpc == 0; }
    // The calling thread stops counting as busy (it is about to block in a kernel wait).
    void enterWaitLocked();
    // The calling thread counts as busy (or not) from now on; answers whether it did before.
    bool setThreadBusyLocked(bool busy);
    // Wakes a waiter and counts it busy.
    void wakeLocked(Waiter* w);
    // A woken waiter that found nothing for it goes back to sleep: no longer busy.
    void uncountLocked(Waiter* w);
    void wakeAllLocked(DISPATCHER_HEADER* h);
    void changedLocked() { idleCv.notify_all(); }

    // DPC queue (timer.cpp runs it).
    LIST_ENTRY dpcQueue;
    std::condition_variable dpcCv;
    bool dpcThreadStarted = false;
    bool queueDpcLocked(KDPC* dpc, PVOID arg1, PVOID arg2);

    // Delayed work queue (workitem.cpp runs it).
    LIST_ENTRY workQueue;
    std::condition_variable workCv;
    int workersTotal = 0;
    int workersIdle = 0;  // waiting for an item
    // Starts one more worker (workitem.cpp).
    void spawnWorkerLocked();
    // Marks the calling thread as a worker: when it blocks in a kernel wait while items are queued
    // and no worker is free, another worker starts (up to kMaxWorkerThreads).
    static void markWorkerThread();

    // Disarms every timer, times out every timed wait, and restarts the clock at 0 in its default mode.
    void resetClockLocked();

    // Waits until no work item or DPC is queued or running.
    void drainLocked(std::unique_lock<std::mutex>& lk, bool includeWork);

  private:
    Dispatcher();
    void clockThread();
};

// Timer expiry (timer.cpp), called with the lock held.
void expireTimerLocked(Dispatcher& d, KTIMER* timer);
// Gives a dispatcher object a wait list if it was never initialised.
inline void ensureWaitList(DISPATCHER_HEADER* h) {
    if (h->WaitListHead.Flink == nullptr) InitializeListHead(&h->WaitListHead);
}
// The wait core (sync.cpp): count may be 0 (a pure delay, which then ends with STATUS_SUCCESS).
NTSTATUS waitLocked(std::unique_lock<std::mutex>& lk, ULONG count, DISPATCHER_HEADER** objects,
                    WAIT_TYPE type, bool hasDeadline, LONGLONG deadline, KWAIT_BLOCK* blocks);

// 2024-01-01 00:00 UTC in system time.
constexpr LONGLONG kVirtualBootSystemTime = 133'485'408'000'000'000LL;
// System time of the Unix epoch.
constexpr LONGLONG kUnixEpochSystemTime = 116'444'736'000'000'000LL;
LONGLONG systemTimeNow();

}  // namespace platform::kernel::detail
