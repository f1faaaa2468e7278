// Events, semaphores, the wait core, spin locks and interlocked operations.
#include "platform/kernel/sync.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"

namespace detail = platform::kernel::detail;
using detail::Dispatcher;

namespace {

// Tries to complete a wait at once, without sleeping. Returns the index to add to STATUS_WAIT_0,
// or -1 with nothing changed. The caller holds the dispatcher lock, so testing and consuming the
// signals are one step to other threads.
int trySatisfy(ULONG count, DISPATCHER_HEADER** objects, WAIT_TYPE type) {
    // Without objects only a deadline can end the wait, as in KeDelayExecutionThread.
    if (count == 0) return -1;
    // The side effect of a satisfied wait. Synchronization events and timers reset, so one waiter
    // gets through per signal; a semaphore gives up one count; other types stay signalled for
    // everyone.
    auto consume = [](DISPATCHER_HEADER* h) {
        switch (h->Type) {
            case detail::kEventSynchronization:
            case detail::kTimerSynchronization:
                h->SignalState = 0;
                break;
            case detail::kSemaphore:
                --h->SignalState;
                break;
            default:
                break;
        }
    };
    if (type == WaitAny) {
        for (ULONG i = 0; i < count; ++i) {
            // The lowest signalled index wins and only that object is consumed: with objects 1 and
            // 2 signalled, the result is 1 and object 2 keeps its signal.
            if (objects[i]->SignalState > 0) {
                consume(objects[i]);
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Two passes: nothing may be consumed until all objects are known to be signalled, or a failed
    // attempt would swallow signals that other waiters need.
    for (ULONG i = 0; i < count; ++i) {
        if (objects[i]->SignalState <= 0) return -1;
    }
    for (ULONG i = 0; i < count; ++i) consume(objects[i]);
    return 0;
}

// Checks the level for a wait; returns true when the wait may block.
bool mayBlock(const char* call, PLARGE_INTEGER timeout) {
    KIRQL irql = KeGetCurrentIrql();
    if (irql <= APC_LEVEL) return true;
    // Up to DISPATCH_LEVEL a zero time-out is a legal poll, so false is returned without a report.
    if (timeout && timeout->QuadPart == 0 && irql <= DISPATCH_LEVEL) return false;
    char msg[128];
    std::snprintf(msg, sizeof msg, "%s: wait at IRQL %u (only a zero time-out is allowed above APC_LEVEL)",
                  call, irql);
    platform::kernel::reportViolation(msg);
    return false;
}

NTSTATUS waitFor(const char* call, ULONG count, DISPATCHER_HEADER** objects, WAIT_TYPE type,
                 PLARGE_INTEGER timeout, KWAIT_BLOCK* blocks) {
    bool block = mayBlock(call, timeout);
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    // One attempt without sleeping. A wait made at too high a level also comes here after its
    // report, so it can still succeed or return STATUS_TIMEOUT.
    if (!block) {
        for (ULONG i = 0; i < count; ++i) detail::ensureWaitList(objects[i]);
        int idx = trySatisfy(count, objects, type);
        return idx >= 0 ? STATUS_WAIT_0 + idx : STATUS_TIMEOUT;
    }
    bool hasDeadline = timeout != nullptr;
    // A null time-out means waiting without a deadline; the 0 is then a placeholder that
    // hasDeadline keeps from being read.
    LONGLONG deadline = hasDeadline ? platform::kernel::deadlineFromTimeout(timeout->QuadPart) : 0;
    return detail::waitLocked(lk, count, objects, type, hasDeadline, deadline, blocks);
}

}  // namespace

namespace platform::kernel::detail {

// The wait core. Entered and left with lk held; the lock is released only while sleeping. `blocks`
// needs room for `count` entries and must stay valid until the return.
NTSTATUS waitLocked(std::unique_lock<std::mutex>& lk, ULONG count, DISPATCHER_HEADER** objects,
                    WAIT_TYPE type, bool hasDeadline, LONGLONG deadline, KWAIT_BLOCK* blocks) {
    Dispatcher& d = Dispatcher::get();
    // For a pure delay, reaching the deadline is the success.
    const NTSTATUS expired = count == 0 ? STATUS_SUCCESS : STATUS_TIMEOUT;
    for (ULONG i = 0; i < count; ++i) ensureWaitList(objects[i]);
    // Tried before the deadline is looked at, so an already signalled object satisfies even an
    // expired wait.
    int idx = trySatisfy(count, objects, type);
    if (idx >= 0) return STATUS_WAIT_0 + idx;
    if (hasDeadline && deadline <= d.now()) return expired;

    // The waiter lives on this stack frame and the queued blocks point to it, so each block must
    // be unlinked before returning. Because the lock is held from the failed attempt above until
    // the sleep, a signal cannot slip in between unseen.
    Waiter w;
    for (ULONG i = 0; i < count; ++i) {
        blocks[i].Thread = &w;
        blocks[i].Object = objects[i];
        blocks[i].WaitKey = static_cast<USHORT>(i);
        InsertTailList(&objects[i]->WaitListHead, &blocks[i].WaitListEntry);
    }
    if (hasDeadline) {
        w.hasDeadline = true;
        w.deadline = deadline;
        // The sequence number is kept because removing the deadline entry later needs it as well
        // as the time.
        w.sequence = d.addDeadlineLocked(deadline, DeadlineRef{nullptr, &w});
    }
    d.enterWaitLocked();
    NTSTATUS result;
    for (;;) {
        // The predicate guards against spurious wake-ups. The flag is then cleared so that the
        // next round sleeps again.
        w.cv.wait(lk, [&w] { return w.woken; });
        w.woken = false;
        // Being woken is only a hint: another thread may have consumed the signal first, so the
        // state is tested again. With two waiters on one synchronization event, the first to get
        // here resets it and the second goes back to sleep.
        idx = trySatisfy(count, objects, type);
        if (idx >= 0) {
            result = STATUS_WAIT_0 + idx;
            break;
        }
        // Checked after the objects, so a signal that arrives together with the time-out wins.
        if (w.timedOut) {
            result = expired;
            break;
        }
        d.uncountLocked(&w);  // another thread took what woke us
    }
    // Done under the lock, before the blocks and the waiter go out of scope; a block left in a
    // list would point to dead stack memory.
    for (ULONG i = 0; i < count; ++i) RemoveEntryList(&blocks[i].WaitListEntry);
    if (w.hasDeadline) d.removeDeadlineLocked(w.deadline, w.sequence);
    // Whoever woke us counted us busy; we stay so until our next wait.
    d.setThreadBusyLocked(w.counted);
    if (w.counted) --d.busyThreads;  // the count moves from the waiter to the thread
    return result;
}

}  // namespace platform::kernel::detail

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    event->Header.Type =
        type == SynchronizationEvent ? detail::kEventSynchronization : detail::kEventNotification;
    event->Header.Absolute = 0;
    event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    event->Header.Inserted = 0;
    // Any nonzero state is stored as 1, so the signal state of an event is either 0 or 1.
    event->Header.SignalState = state ? 1 : 0;
    InitializeListHead(&event->Header.WaitListHead);
}

// Signals do not add up: setting an event twice before anyone waits lets just one waiter through a
// synchronization event. Woken waiters decide among themselves in waitLocked who takes it. The
// priority and wait arguments are ignored.
LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
    Dispatcher::noteCaller();
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 1;
    d.wakeAllLocked(&event->Header);
    return old;
}

LONG KeResetEvent(PRKEVENT event) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 0;
    return old;
}

void KeClearEvent(PRKEVENT event) {
    KeResetEvent(event);
}

LONG KeReadStateEvent(PRKEVENT event) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return event->Header.SignalState;
}

// SignalState holds the available count, so a semaphore with a count above 0 passes the same
// signalled test as an event.
void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    semaphore->Header.Type = detail::kSemaphore;
    semaphore->Header.Absolute = 0;
    semaphore->Header.Size = sizeof(KSEMAPHORE) / sizeof(LONG);
    semaphore->Header.Inserted = 0;
    semaphore->Header.SignalState = count;
    semaphore->Limit = limit;
    InitializeListHead(&semaphore->Header.WaitListHead);
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN) {
    Dispatcher::noteCaller();
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    LONG old = semaphore->Header.SignalState;
    // Compares against the limit minus the adjustment, because adding first could overflow. With
    // limit 3 and count 2, releasing 2 fails as 2 > 1, while releasing 1 passes as 2 > 2 is false.
    // Testing for adjustment <= 0 first keeps the subtraction from overflowing upwards.
    if (adjustment <= 0 || old > semaphore->Limit - adjustment) {
        // The violation is reported without the dispatcher lock held. The count stays unchanged
        // and is returned.
        lk.unlock();
        char msg[128];
        std::snprintf(msg, sizeof msg, "KeReleaseSemaphore: count %d + %d exceeds the limit %d", old,
                      adjustment, semaphore->Limit);
        platform::kernel::reportViolation(msg);
        return old;
    }
    semaphore->Header.SignalState = old + adjustment;
    d.wakeAllLocked(&semaphore->Header);
    return old;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return semaphore->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
    auto* h = static_cast<DISPATCHER_HEADER*>(object);
    // A block on the stack is enough, since waitLocked unlinks it before it returns.
    KWAIT_BLOCK block;
    return waitFor("KeWaitForSingleObject", 1, &h, WaitAny, timeout, &block);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout, PKWAIT_BLOCK waitBlocks) {
    // The built-in array below holds THREAD_WAIT_OBJECTS blocks, so a larger count needs the
    // caller's own. Without this check, waitLocked would write past its end.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || (count > THREAD_WAIT_OBJECTS && !waitBlocks)) {
        platform::kernel::reportViolation(
            "KeWaitForMultipleObjects: bad object count or missing wait blocks");
        return STATUS_INVALID_PARAMETER;
    }
    DISPATCHER_HEADER* headers[MAXIMUM_WAIT_OBJECTS];
    for (ULONG i = 0; i < count; ++i) headers[i] = static_cast<DISPATCHER_HEADER*>(objects[i]);
    KWAIT_BLOCK local[THREAD_WAIT_OBJECTS];
    // The caller's blocks are used whenever they are given, even for a small count.
    return waitFor("KeWaitForMultipleObjects", count, headers, waitType, timeout,
                   waitBlocks ? waitBlocks : local);
}

// A wait on no objects, which only its deadline can end. Called above APC_LEVEL, it returns
// success at once without any delay.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    if (!platform::kernel::requireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread")) return STATUS_SUCCESS;
    if (!interval) return STATUS_INVALID_PARAMETER;
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    LONGLONG deadline = platform::kernel::deadlineFromTimeout(interval->QuadPart);
    return detail::waitLocked(lk, 0, nullptr, WaitAny, true, deadline, nullptr);
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) {
    // 0 means free; any other value is the token of the holding thread.
    std::atomic_ref<KSPIN_LOCK>(*lock).store(0);
}

namespace {

// The processor of the substitute is the thread: a lock holds its holder's token, so that a second
// acquire by the same holder (a deadlock on the platform) is reported instead of hanging.
KSPIN_LOCK HolderToken() {
    // The address of a thread-local variable is never null and differs between live threads, so it
    // can stand for the holder. The variable's contents are not used.
    static thread_local char token;
    return reinterpret_cast<KSPIN_LOCK>(&token);
}

// Levels KeAcquireSpinLock returned, per lock this thread holds, for the check at release.
struct HeldLock {
    PKSPIN_LOCK lock;
    KIRQL oldIrql;
};
std::vector<HeldLock>& HeldLocks() {
    // In order of acquisition, newest last. Only KeAcquireSpinLock adds entries; locks taken with
    // KeAcquireSpinLockAtDpcLevel are not listed.
    static thread_local std::vector<HeldLock> held;
    return held;
}

}  // namespace

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    // Reported only; the lock is still taken.
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        platform::kernel::reportViolation("KeAcquireSpinLockAtDpcLevel: caller below DISPATCH_LEVEL");
    }
    std::atomic_ref<KSPIN_LOCK> a(*lock);
    const KSPIN_LOCK me = HolderToken();
    // Contended acquirers sleep in the OS until the holder releases.
    for (;;) {
        KSPIN_LOCK seen = 0;
        // The acquire order pairs with the release order in KeReleaseSpinLockFromDpcLevel, so the
        // new holder sees what the last one wrote. The weak form may fail on a free lock; `seen`
        // is then 0 and the loop retries without sleeping.
        if (a.compare_exchange_weak(seen, me, std::memory_order_acquire, std::memory_order_relaxed)) return;
        if (seen == me) {
            // Still held once: the caller's release frees it.
            platform::kernel::reportViolation("KeAcquireSpinLock: lock already held by this processor");
            return;
        }
        if (seen != 0) a.wait(seen, std::memory_order_relaxed);
    }
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    std::atomic_ref<KSPIN_LOCK> a(*lock);
    // The exchange frees the lock and tells in the same step whether it was held.
    if (a.exchange(0, std::memory_order_release) == 0) {
        platform::kernel::reportViolation("KeReleaseSpinLock: lock was not held");
    }
    // Waking one sleeper is enough, as only one can take the lock; the next release wakes another.
    a.notify_one();
}

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
    KIRQL old = PASSIVE_LEVEL;
    // The level goes up before the lock is taken, so the lock is not held below DISPATCH_LEVEL,
    // even briefly.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeAcquireSpinLockAtDpcLevel(lock);
    HeldLocks().push_back({lock, old});
    if (oldIrql) *oldIrql = old;
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
    // The newest lock goes back to the level its acquire returned. One released before a newer one
    // goes back to the newer one's level, which then inherits its own (the levels swap, IRQL never
    // drops while a lock is held). A lock acquired on another thread is not checked.
    std::vector<HeldLock>& held = HeldLocks();
    // Searches from the newest entry down. The decrement sits in the condition, so the unsigned
    // index ends cleanly at 0 and an empty list is skipped.
    for (size_t i = held.size(); i-- > 0;) {
        if (held[i].lock != lock) continue;
        const bool newest = i + 1 == held.size();
        // Take A from PASSIVE_LEVEL, then B from DISPATCH_LEVEL. Releasing A first expects
        // DISPATCH_LEVEL, and B inherits PASSIVE_LEVEL for its own release. In the usual order, B
        // goes back to DISPATCH_LEVEL and A to PASSIVE_LEVEL.
        const KIRQL expected = newest ? held[i].oldIrql : held[i + 1].oldIrql;
        if (!newest) held[i + 1].oldIrql = held[i].oldIrql;
        if (newIrql != expected) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "KeReleaseSpinLock: released to IRQL %u, acquired from %u",
                          newIrql, expected);
            platform::kernel::reportViolation(msg);
        }
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // Freed before the level drops, for the same reason that acquiring raises the level first. A
    // mismatch is only reported; the caller's newIrql is still the one applied.
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(newIrql);
}

// Increment and decrement return the new value, unlike the exchange, add, or and and operations
// below, which return the old one.
LONG InterlockedIncrement(volatile LONG* t) {
    return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(volatile LONG* t) {
    return __atomic_sub_fetch(t, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(volatile LONG* t, LONG v) {
    return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* t, LONG exchange, LONG comparand) {
    // On failure the builtin writes the value it found into comparand; on success comparand
    // already equals the old value. Returning it therefore gives the old value either way: with 5
    // stored and comparand 3, nothing is stored and 5 comes back.
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
LONG InterlockedExchangeAdd(volatile LONG* t, LONG v) {
    // Returns the value before the addition: adding 3 to 4 stores 7 and returns 4.
    return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST);
}
LONG InterlockedOr(volatile LONG* t, LONG v) {
    return __atomic_fetch_or(t, v, __ATOMIC_SEQ_CST);
}
LONG InterlockedAnd(volatile LONG* t, LONG v) {
    return __atomic_fetch_and(t, v, __ATOMIC_SEQ_CST);
}
PVOID InterlockedExchangePointer(PVOID volatile* t, PVOID v) {
    return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* t, PVOID exchange, PVOID comparand) {
    // Works as in InterlockedCompareExchange: the swap took place exactly when the result equals
    // the comparand passed in.
    __atomic_compare_exchange_n(t, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
LONGLONG InterlockedIncrement64(volatile LONGLONG* t) {
    return __atomic_add_fetch(t, 1, __ATOMIC_SEQ_CST);
}
LONGLONG InterlockedExchangeAdd64(volatile LONGLONG* t, LONGLONG v) {
    return __atomic_fetch_add(t, v, __ATOMIC_SEQ_CST);
}
