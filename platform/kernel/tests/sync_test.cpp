// Events, semaphores, multiple waits, spin locks, interlocked operations and the IRQL rules of waits.
#include <atomic>
#include <thread>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

using SyncTest = KernelTest;

// Exercises events, semaphores, multiple waits, spin locks and interlocked calls, with zero
// time-outs where a poll is enough and with real threads where blocking or hand-over matters.
// Tests that set events for timed waiters hold the clock with ClockHold and call
// waitForPendingDeadlines first, so the event is set only once the waits are registered. Calls
// that break a rule are made on purpose under a ViolationRecorder, and the number of reports is
// checked along with the results.
TEST_F(SyncTest, WaitsAboveApcLevelAreReportedAndOnlyPoll) {
    ViolationRecorder violations;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER zero{.QuadPart = 0};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(violations.count(), 0u);  // a zero time-out is allowed at dispatch level
    // Unlike the zero time-out, this wait and the endless one after it ask to block. Each is
    // reported once, which makes the count 2, and each ends like a failed poll.
    LARGE_INTEGER fiveSeconds = relative(5 * kTicksPerSecond);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &fiveSeconds), STATUS_TIMEOUT);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
    EXPECT_EQ(violations.count(), 2u);
    EXPECT_NE(violations.messages()[0].find("KeWaitForSingleObject"), std::string::npos);
    EXPECT_EQ(now(), 0);  // nothing blocked, no time passed
    KeLowerIrql(old);
}

TEST_F(SyncTest, IrqlChangesAreCheckedAndPerThread) {
    ViolationRecorder violations;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    // 99 matches neither level used here, so the check below passes only if the new thread really
    // stored its own IRQL.
    KIRQL other = 99;
    std::thread([&] { other = KeGetCurrentIrql(); }).join();
    EXPECT_EQ(other, PASSIVE_LEVEL);
    // This call may overwrite old, so the way back names PASSIVE_LEVEL instead of using the saved
    // value.
    KeRaiseIrql(APC_LEVEL, &old);  // lower than current
    EXPECT_EQ(violations.count(), 1u);
    KeLowerIrql(PASSIVE_LEVEL);
    // The thread is at PASSIVE_LEVEL by now, so this would in fact be a raise. It is reported and
    // the level stays where it was.
    KeLowerIrql(DISPATCH_LEVEL);  // higher than current
    EXPECT_EQ(violations.count(), 2u);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Three threads wait on one event that is set once. A synchronization event is used up by the
// first waiter, so 1 is released and the state reads 0; a notification event releases all 3 and
// still reads 1.
TEST_F(SyncTest, SynchronizationEventReleasesOneWaiterNotificationAll) {
    for (EVENT_TYPE type : {SynchronizationEvent, NotificationEvent}) {
        KEVENT event;
        KeInitializeEvent(&event, type, FALSE);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        {
            ClockHold hold;  // no time-out runs out before all three wait and the event is set
            for (int i = 0; i < 3; ++i) {
                waiters.emplace_back([&] {
                    LARGE_INTEGER t = relative(kTicksPerSecond);
                    if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &t) == STATUS_SUCCESS)
                        ++released;
                });
            }
            // Each timed wait registers a deadline, so three pending ones show that all three
            // threads are waiting before the event is set.
            waitForPendingDeadlines(3);
            // KeSetEvent returns the previous state, 0 because the event was not signalled.
            EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 0);
        }
        // The join has to come after the hold ends: two waiters of the synchronization event can
        // leave only by time-out, which cannot happen while the clock is held.
        for (auto& w : waiters) w.join();  // the rest time out on the automatic clock
        EXPECT_EQ(released.load(), type == SynchronizationEvent ? 1 : 3);
        EXPECT_EQ(KeReadStateEvent(&event), type == SynchronizationEvent ? 0 : 1);
    }
}

// With count and limit both 1, the first wait takes the count to 0 and the second finds nothing.
// The first release returns the old count 0; the second would make 2, so it is reported, returns 1
// and leaves the count at 1.
TEST_F(SyncTest, SemaphoreCountsAndRefusesToPassItsLimit) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 1, 1);
    LARGE_INTEGER zero{.QuadPart = 0};
    EXPECT_EQ(KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(KeReleaseSemaphore(&sem, 0, 1, FALSE), 0);
    ViolationRecorder violations;
    EXPECT_EQ(KeReleaseSemaphore(&sem, 0, 1, FALSE), 1);
    EXPECT_EQ(violations.count(), 1u);
    EXPECT_EQ(KeReadStateSemaphore(&sem), 1);
}

TEST_F(SyncTest, SemaphoreHandsOverBetweenThreads) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 1, 1);
    LONG inside = 0;
    LONG maxInside = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, nullptr);
                // The counter is interlocked so that an overlap would show up as 2 or more if the
                // semaphore ever let two threads in.
                LONG n = InterlockedIncrement(&inside);
                // A plain read and write is enough here only because the semaphore admits one
                // thread at a time.
                if (n > maxInside) maxInside = n;
                InterlockedDecrement(&inside);
                KeReleaseSemaphore(&sem, 0, 1, FALSE);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside, 1);
}

TEST_F(SyncTest, WaitForMultipleObjectsAnyAndAll) {
    KEVENT a, b;
    KeInitializeEvent(&a, NotificationEvent, FALSE);
    // b starts signalled and a does not, so WaitAll must fail while WaitAny can succeed.
    KeInitializeEvent(&b, SynchronizationEvent, TRUE);
    PVOID objects[] = {&a, &b};
    LARGE_INTEGER zero{.QuadPart = 0};
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_TIMEOUT);
    EXPECT_EQ(KeReadStateEvent(&b), 1);  // a failed WaitAll takes nothing
    // The result carries the index of the object that ended the wait, here 1 for b. This also
    // resets b, so the WaitAll below needs both events set again.
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0 + 1);
    std::thread setter([&] {
        // The one pending deadline is the WaitAll of the main thread, so both events are set while
        // it is already blocked.
        waitForPendingDeadlines(1);
        KeSetEvent(&a, 0, FALSE);
        KeSetEvent(&b, 0, FALSE);
    });
    LARGE_INTEGER t = relative(kTicksPerSecond);
    {
        ClockHold hold;  // the setter thread is unknown to the clock: keep the time-out from running out
        EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &t, nullptr),
                  STATUS_SUCCESS);
    }
    setter.join();
    // The successful WaitAll leaves the notification event a set and uses up the synchronization
    // event b.
    EXPECT_EQ(KeReadStateEvent(&a), 1);
    EXPECT_EQ(KeReadStateEvent(&b), 0);
}

TEST_F(SyncTest, SpinLockRaisesToDispatchAndExcludes) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Deliberately not atomic: if two threads were inside the lock together, increments could be
    // lost and the total would fall short of 4 * 2000 = 8000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                KIRQL old;
                KeAcquireSpinLock(&lock, &old);
                EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
                ++counter;
                // The IRQL saved by the acquire is handed back, which returns the thread to
                // PASSIVE_LEVEL for the next round.
                KeReleaseSpinLock(&lock, old);
                EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    ViolationRecorder violations;
    KeAcquireSpinLockAtDpcLevel(&lock);  // at passive level: reported
    KeReleaseSpinLockFromDpcLevel(&lock);
    KeReleaseSpinLockFromDpcLevel(&lock);  // not held: reported
    EXPECT_EQ(violations.count(), 2u);
}

// Increment and decrement return the new value, while the exchange forms return the old one. The
// compare forms take the new value before the comparand, so (&v, 1, 8) stores 1 only if v is 8.
TEST_F(SyncTest, InterlockedOperationsReturnThePlatformsValues) {
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
    int x = 0, y = 0;
    PVOID volatile p = &x;
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, &x), &x);
    EXPECT_EQ(p, &y);
}

}  // namespace
}  // namespace platform::kernel
