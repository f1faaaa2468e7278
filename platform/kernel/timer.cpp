// One-shot and periodic timers on the deadline queue, and the DPC queue with its thread.
#include "platform/kernel/timer.h"

#include <cstdio>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"

namespace detail = platform::kernel::detail;
using detail::Dispatcher;

namespace {

// Keeps armed timers in the dispatcher's deadline map and runs DPCs one after another on a single
// detached thread. An expiring timer becomes signalled, wakes its waiters, is armed again if
// periodic and queues its DPC, which this thread takes off in order and runs. The mutex d.m guards
// the timers, the queue and the counters; functions ending in Locked expect it held. It is
// released around each DPC routine, so a routine may call back into the functions here.
void dpcThread() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    for (;;) {
        d.dpcCv.wait(lk, [&d] { return !IsListEmpty(&d.dpcQueue); });
        KDPC* dpc = CONTAINING_RECORD(RemoveHeadList(&d.dpcQueue), KDPC, DpcListEntry);
        dpc->DpcData = nullptr;  // may be queued again from its own routine
        // Everything is copied out under the lock, because another caller may queue the DPC again
        // with new arguments once the lock is released.
        PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext;
        PVOID arg1 = dpc->SystemArgument1;
        PVOID arg2 = dpc->SystemArgument2;
        // Both counters change in one locked step, so a thread waiting for the DPCs to finish
        // cannot find this one neither queued nor running.
        --d.queuedDpc;
        ++d.runningDpc;
        d.setThreadBusyLocked(true);
        // The routine may set timers or queue DPCs, which lock the same non-recursive mutex.
        lk.unlock();
        if (routine) routine(dpc, context, arg1, arg2);
        // A routine that leaves the wrong level behind is reported and the level put back, so that
        // the next DPC starts at DISPATCH_LEVEL again.
        if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
            platform::kernel::reportViolation("DPC routine returned at an IRQL other than DISPATCH_LEVEL");
            KIRQL ignored;
            if (KeGetCurrentIrql() < DISPATCH_LEVEL)
                KeRaiseIrql(DISPATCH_LEVEL, &ignored);
            else
                KeLowerIrql(DISPATCH_LEVEL);
        }
        lk.lock();
        --d.runningDpc;
        d.setThreadBusyLocked(false);
        d.changedLocked();
    }
}

// Takes a queued DPC off the queue (lock held); true when it was queued.
bool unqueueDpcLocked(Dispatcher& d, KDPC* dpc) {
    if (!dpc->DpcData) return false;
    // Searches the queue instead of trusting DpcData, because KeInitializeDpc passes memory that
    // may hold anything. Unlinking through such an entry would follow stray pointers.
    for (PLIST_ENTRY e = d.dpcQueue.Flink; e != &d.dpcQueue; e = e->Flink) {
        if (e == &dpc->DpcListEntry) {
            RemoveEntryList(e);
            dpc->DpcData = nullptr;
            --d.queuedDpc;
            d.changedLocked();
            return true;
        }
    }
    dpc->DpcData = nullptr;  // stale marker of memory that was never queued here
    return false;
}

// Disarms (lock held); true when the timer was armed.
bool cancelLocked(Dispatcher& d, KTIMER* timer) {
    if (!timer->Header.Inserted) return false;
    timer->Header.Inserted = 0;
    // Due time and sequence form the key, and the stored pointer must match as well. Leftover
    // values in a timer being initialised therefore cannot remove the deadline of another timer.
    auto it = d.deadlines.find(std::make_pair(timer->DueTime, timer->Sequence));
    if (it != d.deadlines.end() && it->second.timer == timer) {
        d.deadlines.erase(it);
        d.changedLocked();
        return true;
    }
    return false;
}

// Stores the key parts in the timer, since cancelLocked needs both to find the entry again.
void insertLocked(Dispatcher& d, KTIMER* timer, LONGLONG due) {
    timer->DueTime = due;
    timer->Header.Inserted = 1;
    timer->Sequence = d.addDeadlineLocked(due, detail::DeadlineRef{timer, nullptr});
}

}  // namespace

namespace platform::kernel::detail {

bool Dispatcher::queueDpcLocked(KDPC* dpc, PVOID arg1, PVOID arg2) {
    // A DPC sits in the queue at most once. A second request changes nothing, so the arguments of
    // the first one stay.
    if (dpc->DpcData) return false;
    // The thread starts with the first DPC ever queued and is never joined; the flag is covered by
    // the lock, so only one is created.
    if (!dpcThreadStarted) {
        dpcThreadStarted = true;
        std::thread(dpcThread).detach();
    }
    // Any non-null value marks the DPC as queued; the address of the queue serves as one.
    dpc->DpcData = &dpcQueue;
    dpc->SystemArgument1 = arg1;
    dpc->SystemArgument2 = arg2;
    InsertTailList(&dpcQueue, &dpc->DpcListEntry);
    ++queuedDpc;
    dpcCv.notify_one();
    return true;
}

void expireTimerLocked(Dispatcher& d, KTIMER* timer) {
    timer->Header.Inserted = 0;
    timer->Header.SignalState = 1;
    d.wakeAllLocked(&timer->Header);
    if (timer->Period > 0) {
        // Counts from the previous due time and not from now, so late expiry does not add up. A
        // period of 50 ms adds 500,000 units of 100 ns.
        insertLocked(d, timer, timer->DueTime + static_cast<LONGLONG>(timer->Period) * 10'000);
    }
    if (timer->Dpc) {
        LARGE_INTEGER st;
        st.QuadPart = systemTimeNow();
        // The halves go through unsigned types so that no sign bits spread into the pointers: a
        // time of 0x100000005 gives the arguments 5 and 1. If the DPC is still queued from an
        // earlier expiry, this request is dropped.
        d.queueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(st.LowPart)),
                         reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(static_cast<uint32_t>(st.HighPart))));
    }
}

}  // namespace platform::kernel::detail

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // Must come before the links are overwritten, or a queued DPC would break the list.
    unqueueDpcLocked(d, dpc);
    dpc->Type = 0x13;
    dpc->Importance = 1;
    dpc->Number = 0;
    dpc->DpcListEntry = LIST_ENTRY{nullptr, nullptr};
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->DpcData = nullptr;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
    Dispatcher::noteCaller();
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return d.queueDpcLocked(dpc, systemArgument1, systemArgument2) ? TRUE : FALSE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return unqueueDpcLocked(d, dpc) ? TRUE : FALSE;
}

void KeInitializeTimer(PKTIMER timer) {
    KeInitializeTimerEx(timer, NotificationTimer);
}

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // Removes a live deadline first; otherwise it would still point at the timer after its key
    // fields are zeroed below.
    cancelLocked(d, timer);
    timer->Header.Type =
        type == SynchronizationTimer ? detail::kTimerSynchronization : detail::kTimerNotification;
    timer->Header.Absolute = 0;
    timer->Header.Size = sizeof(KTIMER) / sizeof(LONG);
    timer->Header.Inserted = 0;
    timer->Header.SignalState = 0;
    InitializeListHead(&timer->Header.WaitListHead);
    timer->DueTime = 0;
    timer->Sequence = 0;
    timer->Dpc = nullptr;
    timer->Period = 0;
}

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc) {
    Dispatcher::noteCaller();
    LONGLONG due = platform::kernel::deadlineFromTimeout(dueTime.QuadPart);
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // The old deadline has to go before DueTime is replaced, since DueTime is part of its key.
    bool wasArmed = cancelLocked(d, timer);
    detail::ensureWaitList(&timer->Header);
    timer->Header.SignalState = 0;
    timer->Dpc = dpc;
    // A negative period counts as one-shot.
    timer->Period = period > 0 ? period : 0;
    if (due <= d.now()) {
        // A time already reached expires on the spot, so the timer is signalled when the call
        // returns. DueTime is set first because a periodic timer computes its next expiry from it.
        timer->DueTime = due;
        detail::expireTimerLocked(d, timer);
    } else {
        insertLocked(d, timer, due);
    }
    return wasArmed ? TRUE : FALSE;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) {
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

// Leaves the signal state alone. A one-shot timer that has already expired is no longer armed and
// gives FALSE.
BOOLEAN KeCancelTimer(PKTIMER timer) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return cancelLocked(d, timer) ? TRUE : FALSE;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return timer->Header.SignalState > 0 ? TRUE : FALSE;
}

namespace platform::kernel {

void flushDpcs() {
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    // The lock is handed over because the DPC thread needs it to finish its work. A DPC calling
    // this would wait for itself, as it counts as running.
    d.drainLocked(lk, false);
}

}  // namespace platform::kernel
