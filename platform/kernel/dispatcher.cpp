// Dispatcher core: busy accounting, the deadline queue and the clock thread.
#include "platform/kernel/dispatcher.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/kernel/workitem.h"

namespace platform::kernel::detail {

namespace {

// Whether this thread is counted in busyThreads. A thread that ends while counted is uncounted.
struct ThreadState {
    bool busy = false;
    bool worker = false;
    // Runs when the thread ends and takes the dispatcher lock. Without it a thread that ended
    // while busy would stay in busyThreads for good, and the system would never count as idle
    // again.
    ~ThreadState() {
        if (!busy) return;
        Dispatcher& d = Dispatcher::get();
        std::lock_guard<std::mutex> lock(d.m);
        busy = false;
        --d.busyThreads;
        d.changedLocked();
    }
};
thread_local ThreadState tThread;

ClockMode defaultMode() {
    const char* env = std::getenv("KV_CLOCK");
    if (env && std::strcmp(env, "real") == 0) return ClockMode::Real;
    if (env && std::strcmp(env, "manual") == 0) return ClockMode::Manual;
    return ClockMode::Automatic;
}

}  // namespace

Dispatcher& Dispatcher::get() {
    // Never destroyed: worker, DPC and clock threads use it until the process ends.
    static Dispatcher* d = new Dispatcher;
    return *d;
}

Dispatcher::Dispatcher() {
    mode = defaultMode();
    setRealTime(0);
    InitializeListHead(&dpcQueue);
    InitializeListHead(&workQueue);
    // Started last, because the clock thread reads the mode and the real-time bias as soon as it
    // runs.
    std::thread([this] { clockThread(); }).detach();
}

LONGLONG Dispatcher::steadyTicks() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

LONGLONG Dispatcher::now() const {
    if (mode.load() != ClockMode::Real) return virtualNow.load();
    return realBias.load() + steadyTicks();
}

std::chrono::steady_clock::time_point Dispatcher::realTimeFor(LONGLONG t) const {
    LONGLONG ticks = t - realBias.load();
    // At most max/200 ticks times 100 is max/2 nanoseconds, which fits. The cap is needed because
    // a "never" deadline from deadlineFromTimeout() is max/4 ticks, far too large to multiply by
    // 100.
    constexpr LONGLONG kMaxTicks = std::numeric_limits<LONGLONG>::max() / 200;
    if (ticks > kMaxTicks) ticks = kMaxTicks;  // "never": far enough, and no overflow in nanoseconds
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks * 100));
}

LONGLONG systemTimeNow() {
    Dispatcher& d = Dispatcher::get();
    if (d.mode.load() != ClockMode::Real) return kVirtualBootSystemTime + d.virtualNow.load();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochSystemTime + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

ULONGLONG Dispatcher::addDeadlineLocked(LONGLONG t, DeadlineRef ref) {
    // The sequence makes the key unique, so two entries due at the same time can coexist. The
    // caller needs both the time and the returned sequence to remove the entry.
    ULONGLONG seq = nextSequence++;
    deadlines.emplace(std::make_pair(t, seq), ref);
    changedLocked();
    return seq;
}

void Dispatcher::removeDeadlineLocked(LONGLONG t, ULONGLONG sequence) {
    deadlines.erase(std::make_pair(t, sequence));
}

void Dispatcher::fireDueLocked(LONGLONG t) {
    // The first entry is looked up afresh on each pass and erased before it is acted on, so the
    // loop holds no iterator while expiry code runs and stays correct if that code changes the
    // map.
    while (!deadlines.empty() && deadlines.begin()->first.first <= t) {
        DeadlineRef ref = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        if (ref.timer) {
            expireTimerLocked(*this, ref.timer);
        } else {
            ref.waiter->timedOut = true;
            ref.waiter->hasDeadline = false;
            wakeLocked(ref.waiter);
        }
    }
}

void Dispatcher::markWorkerThread() {
    tThread.worker = true;
}

void Dispatcher::noteCaller() {
    if (!tThread.busy) get().lastUntrackedCall.store(steadyTicks(), std::memory_order_relaxed);
}

void Dispatcher::enterWaitLocked() {
    // Compares counts, not just presence: with 2 items queued and 1 idle worker another one
    // starts, with 1 and 1 none does. It comes before the busy check so that it also covers a
    // worker not counted busy.
    if (tThread.worker && queuedWork > workersIdle && workersTotal < kMaxWorkerThreads) spawnWorkerLocked();
    if (!tThread.busy) return;
    tThread.busy = false;
    --busyThreads;
    changedLocked();
}

// Both returns give the previous state: unchanged means it equalled the argument, changed means it
// was the opposite. Only the step from busy to not busy can make the system idle, so only that one
// notifies.
bool Dispatcher::setThreadBusyLocked(bool busy) {
    if (tThread.busy == busy) return busy;
    tThread.busy = busy;
    busyThreads += busy ? 1 : -1;
    if (!busy) changedLocked();
    return !busy;
}

void Dispatcher::wakeLocked(Waiter* w) {
    // Counting happens here, under the lock, and not when the thread resumes, so the clock cannot
    // find the system idle in between. The flag keeps a second wake before the waiter runs from
    // adding to busyThreads twice.
    if (!w->counted) {
        w->counted = true;
        ++busyThreads;
    }
    w->woken = true;
    w->cv.notify_one();
}

void Dispatcher::uncountLocked(Waiter* w) {
    if (!w->counted) return;
    w->counted = false;
    --busyThreads;
    changedLocked();
}

void Dispatcher::wakeAllLocked(DISPATCHER_HEADER* h) {
    ensureWaitList(h);
    for (PLIST_ENTRY e = h->WaitListHead.Flink; e != &h->WaitListHead; e = e->Flink) {
        KWAIT_BLOCK* b = CONTAINING_RECORD(e, KWAIT_BLOCK, WaitListEntry);
        wakeLocked(static_cast<Waiter*>(b->Thread));
    }
}

void Dispatcher::advanceToLocked(std::unique_lock<std::mutex>& lk, LONGLONG target) {
    // The caller must stop counting as busy first, or the idle wait below would wait for the
    // caller itself.
    enterWaitLocked();
    for (;;) {
        idleCv.wait(lk, [this] { return idleLocked(); });
        if (deadlines.empty() || deadlines.begin()->first.first > target) break;
        LONGLONG t = deadlines.begin()->first.first;
        // An entry may already be overdue, and the clock must not step back to it. With the clock
        // at 0, deadlines at 10, 10 and 30 and a target of 20, the clock moves to 10, both entries
        // fire, the loop waits for idle again, stops at 30 and then sets the clock to 20.
        if (t > virtualNow.load()) virtualNow.store(t);
        fireDueLocked(virtualNow.load());
    }
    if (target > virtualNow.load()) virtualNow.store(target);
    changedLocked();
}

void Dispatcher::drainLocked(std::unique_lock<std::mutex>& lk, bool includeWork) {
    enterWaitLocked();
    // Narrower than idleLocked(): busy threads and holds do not matter here, but items still
    // running do.
    idleCv.wait(lk, [&] {
        bool dpcs = queuedDpc == 0 && runningDpc == 0;
        return includeWork ? dpcs && queuedWork == 0 && runningWork == 0 : dpcs;
    });
}

void Dispatcher::resetClockLocked() {
    // Waking a waiter leaves the map alone, so entries can stay in place during the loop and be
    // cleared together afterwards. nextSequence is not restarted, so a sequence from before the
    // reset cannot match a later entry.
    for (auto& [key, ref] : deadlines) {
        if (ref.timer) {
            ref.timer->Header.Inserted = 0;
        } else {
            ref.waiter->timedOut = true;
            ref.waiter->hasDeadline = false;
            wakeLocked(ref.waiter);
        }
    }
    deadlines.clear();
    mode.store(defaultMode());
    virtualNow.store(0);
    setRealTime(0);
    changedLocked();
}

void Dispatcher::clockThread() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        if (deadlines.empty()) {
            idleCv.wait(lk);
            continue;
        }
        LONGLONG earliest = deadlines.begin()->first.first;
        switch (mode.load()) {
            case ClockMode::Real: {
                if (earliest <= now()) {
                    fireDueLocked(now());
                } else {
                    // The wait gives up the lock. A new, possibly earlier deadline notifies idleCv
                    // and cuts it short, and the next pass picks the earliest entry again.
                    idleCv.wait_until(lk, realTimeFor(earliest));
                }
                break;
            }
            case ClockMode::Automatic:
                if (idleLocked()) {
                    LONGLONG quietAt = lastUntrackedCall.load(std::memory_order_relaxed) + kUntrackedGrace;
                    if (steadyTicks() < quietAt) {
                        idleCv.wait_until(lk, std::chrono::steady_clock::time_point(
                                                  std::chrono::nanoseconds(quietAt * 100)));
                        // Leaves the switch, not the loop: the lock was released during the wait,
                        // so idleness, mode and earliest deadline must all be checked again before
                        // a jump.
                        break;
                    }
                    if (earliest > virtualNow.load()) virtualNow.store(earliest);
                    fireDueLocked(virtualNow.load());
                } else {
                    idleCv.wait(lk);
                }
                break;
            case ClockMode::Manual:
                idleCv.wait(lk);
                break;
        }
    }
}

}  // namespace platform::kernel::detail
