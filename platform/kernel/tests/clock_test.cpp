// Virtual and real clock: timed waits, timers and their DPCs, cancel, pacing with sleepUntil.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace platform::kernel {
namespace {

using ClockTest = KernelTest;
using Seconds = std::chrono::duration<double>;

Seconds realSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

// Virtual time jumps to the deadline once nothing else can run: now() moves by exactly five
// seconds while the real clock shows less than two.
TEST_F(ClockTest, AutomaticClockEndsAnUnsignalledFiveSecondWaitAtOnce) {
    ASSERT_EQ(clockMode(), ClockMode::Automatic);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relative(5 * kTicksPerSecond);
    auto start = std::chrono::steady_clock::now();
    LONGLONG before = now();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(now() - before, 5 * kTicksPerSecond);
    EXPECT_LT(realSince(start).count(), 2.0);
    LARGE_INTEGER delay = relative(ms(250));
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
    // Measured from the same start as the wait, so the sum shows that the delay adds exactly 250
    // ms and no stray ticks creep in between the two calls.
    EXPECT_EQ(now() - before, 5 * kTicksPerSecond + ms(250));
}

// A thread the kernel woke stays busy until its next kernel wait, unless it says it blocks elsewhere.
TEST_F(ClockTest, ThreadBlockingOutsideTheKernelLetsTheAutomaticClockMove) {
    KEVENT wake;
    KeInitializeEvent(&wake, NotificationEvent, FALSE);
    std::promise<void> woken, release;
    std::thread outside([&] {
        // The null timeout registers no deadline, so this wait gives the clock nothing to jump to.
        KeWaitForSingleObject(&wake, Executive, KernelMode, FALSE, nullptr);
        woken.set_value();
        // Must come before the block on the future. Until it runs, this thread counts as busy and
        // holds virtual time still, and the timed wait below could not end.
        enterOutsideWait();
        release.get_future().wait();  // a socket read, say
    });
    KeSetEvent(&wake, 0, FALSE);
    woken.get_future().wait();
    // std::launch::async forces a thread of its own; a deferred task would never become ready in
    // wait_for.
    auto timed = std::async(std::launch::async, [] {
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        LARGE_INTEGER timeout = relative(5 * kTicksPerSecond);
        return KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
    });
    ASSERT_EQ(timed.wait_for(std::chrono::seconds(120)), std::future_status::ready);  // hang guard
    EXPECT_EQ(timed.get(), STATUS_TIMEOUT);
    // Released only after the timed wait has ended, so the outside thread was blocked for the
    // whole of it.
    release.set_value();
    outside.join();
}

TEST_F(ClockTest, ManualClockTimesOutOnlyWhenAdvancedPastTheDeadline) {
    setClockMode(ClockMode::Manual);
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    // STATUS_PENDING marks that the wait has not returned yet; the wait itself ends in success or
    // timeout.
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread waiter([&] {
        LARGE_INTEGER timeout = relative(5 * kTicksPerSecond);
        result = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    });
    // The relative timeout counts from the moment the waiter enters the wait. Advancing before its
    // deadline is registered would push that deadline later, and the two advances below would no
    // longer reach it.
    waitForPendingDeadlines(1);
    advance(5 * kTicksPerSecond - 1);
    EXPECT_EQ(result.load(), STATUS_PENDING);
    advance(1);
    // The join comes before the final check because the waiter stores its result on its own
    // thread, some time after the advance releases it.
    waiter.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);
    EXPECT_EQ(now(), 5 * kTicksPerSecond);
}

TEST_F(ClockTest, SignalBeatsTheTimeoutAndAbsoluteTimesWork) {
    setClockMode(ClockMode::Manual);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // A zero timeout polls, so this returns at once although nobody advances the manual clock.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    KeSetEvent(&event, 0, FALSE);
    LARGE_INTEGER systemNow;
    KeQuerySystemTime(&systemNow);
    LARGE_INTEGER absolute;
    absolute.QuadPart = systemNow.QuadPart + kTicksPerSecond;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &absolute), STATUS_SUCCESS);
    // A notification event stays signalled after a satisfied wait; without the reset the next wait
    // would succeed instead of timing out.
    KeResetEvent(&event);
    setClockMode(ClockMode::Automatic);
    LONGLONG before = now();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &absolute), STATUS_TIMEOUT);
    // The manual clock stood still since the absolute time was computed, so the deadline is still
    // one full second ahead when the automatic clock takes over.
    EXPECT_EQ(now() - before, kTicksPerSecond);
}

// The -1 values are ones that no DPC run stores, so a check against them fails if the DPC never
// ran.
struct DpcRecord {
    std::atomic<int> runs{0};
    std::atomic<int> irql{-1};
    std::atomic<LONGLONG> at{-1};
};

void recordDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* r = static_cast<DpcRecord*>(context);
    r->irql = KeGetCurrentIrql();
    r->at = now();
    // Counted last, so whoever sees the new count also finds the level and time of that run.
    ++r->runs;
}

TEST_F(ClockTest, TimerRunsItsDpcAtDispatchWhenDueAndCancelStopsIt) {
    setClockMode(ClockMode::Manual);
    DpcRecord record;
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, recordDpc, &record);
    // The result tells whether the timer was already armed: false here, true for the re-arm
    // further down.
    EXPECT_FALSE(KeSetTimer(&timer, relative(ms(10)), &dpc));
    advance(ms(10) - 1);
    EXPECT_EQ(record.runs.load(), 0);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    advance(1);
    // Checked straight after the advance, with no flush: advance returns only when the DPCs that
    // fell due have run.
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.irql.load(), DISPATCH_LEVEL);
    EXPECT_EQ(record.at.load(), ms(10));
    EXPECT_TRUE(KeReadStateTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));  // fired already

    KeSetTimer(&timer, relative(ms(5)), &dpc);
    EXPECT_TRUE(KeSetTimer(&timer, relative(ms(8)), &dpc));  // re-armed: the first due time is gone
    // The clock goes from 10 ms to 16 ms. That passes the replaced due time of 15 ms but not the
    // new one of 18 ms, so the count stays at one.
    advance(ms(6));
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_TRUE(KeCancelTimer(&timer));
    // Moves to 26 ms, past the cancelled due time of 18 ms, to show that the cancel really dropped
    // the DPC.
    advance(ms(10));
    EXPECT_EQ(record.runs.load(), 1);
}

// The timer, its DPC and the recorded times share one object because the DPC gets only a context
// pointer. The object must outlive the last armed timer.
struct Rearm {
    KTIMER timer;
    KDPC dpc;
    std::vector<LONGLONG> times;
};

void rearmDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* r = static_cast<Rearm*>(context);
    r->times.push_back(now());
    // As a transport does: re-initialise and arm again from the DPC.
    KeInitializeTimer(&r->timer);
    KeInitializeDpc(&r->dpc, rearmDpc, r);
    // Relative to the time at which the DPC runs, so the period stays exact only if the clock
    // stands at the due time during the DPC.
    KeSetTimer(&r->timer, LARGE_INTEGER{.QuadPart = -2 * kTicksPerMillisecond}, &r->dpc);
}

TEST_F(ClockTest, DpcThatRearmsItsTimerRunsOncePerPeriodOfVirtualTime) {
    setClockMode(ClockMode::Manual);
    Rearm r;
    KeInitializeTimer(&r.timer);
    KeInitializeDpc(&r.dpc, rearmDpc, &r);
    KeSetTimer(&r.timer, relative(ms(2)), &r.dpc);
    // One advance has to stop at each due time on the way, 2, 4 and so on up to 20 ms, including
    // those armed during the advance. A single jump to 20 ms would not give ten separate times.
    advance(ms(20));
    ASSERT_EQ(r.times.size(), 10u);
    for (size_t i = 0; i < r.times.size(); ++i) EXPECT_EQ(r.times[i], ms(2) * LONGLONG(i + 1));
    // The run at 20 ms armed the timer again for 22 ms. It is cancelled and the DPCs are flushed
    // before r goes out of scope, since both point into it.
    KeCancelTimer(&r.timer);
    flushDpcs();
}

TEST_F(ClockTest, SleepUntilPacesAThreadOnEachMillisecond) {
    for (ClockMode mode : {ClockMode::Manual, ClockMode::Automatic}) {
        // Puts the clock back to zero; otherwise the second pass would find its targets already in
        // the past.
        reset();
        setClockMode(mode);
        std::vector<LONGLONG> seen;
        std::thread paced([&] {
            for (int i = 1; i <= 50; ++i) {
                sleepUntil(ms(i));
                seen.push_back(now());
            }
        });
        // Only the manual clock needs a push, and only once the thread sleeps. The single advance
        // must let it wake, record and sleep again at each of the fifty steps.
        if (mode == ClockMode::Manual) {
            waitForPendingDeadlines(1);
            advance(ms(50));
        }
        paced.join();
        ASSERT_EQ(seen.size(), 50u);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], ms(i + 1)) << i;
    }
}

TEST_F(ClockTest, RealClockWaitsInRealTime) {
    setClockMode(ClockMode::Real);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relative(ms(30));
    auto start = std::chrono::steady_clock::now();
    LONGLONG before = now();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    // Only lower bounds are checked, since the system may wake a thread late. The steady clock
    // bound allows one millisecond of slack below 30 ms.
    EXPECT_GE(now() - before, ms(30));
    EXPECT_GE(realSince(start).count(), 0.029);
    LARGE_INTEGER freq;
    // The performance counter shares the unit and the origin of now(), so its value can be
    // compared with a time taken earlier.
    LARGE_INTEGER a = KeQueryPerformanceCounter(&freq);
    EXPECT_EQ(freq.QuadPart, kTicksPerSecond);
    EXPECT_GE(a.QuadPart, before);
}

}  // namespace
}  // namespace platform::kernel

namespace platform::kernel {
namespace {

TEST_F(ClockTest, ResetDisarmsTimersAndRestartsTheClock) {
    setClockMode(ClockMode::Manual);
    advance(ms(7));
    KTIMER timer;
    KeInitializeTimer(&timer);
    // Due a second ahead and without a DPC: it only has to be a pending deadline for the reset to
    // remove.
    KeSetTimer(&timer, relative(kTicksPerSecond), nullptr);
    // Read before the reset, which replaces the directory and deletes the old one.
    std::string before = stateDirectory();
    setClockMode(ClockMode::Real);
    EXPECT_GE(now(), ms(7));  // switching modes keeps the time
    reset();
    EXPECT_EQ(pendingDeadlines(), 0u);
    // False because the reset already disarmed the timer, so there is nothing left to cancel.
    EXPECT_FALSE(KeCancelTimer(&timer));
    EXPECT_EQ(clockMode(), ClockMode::Automatic);
    EXPECT_EQ(now(), 0);
    EXPECT_NE(stateDirectory(), before);
    EXPECT_FALSE(std::filesystem::exists(before));
}

}  // namespace
}  // namespace platform::kernel
