// The one platform clock: real time, or virtual time that tests and the capture host move.
//
// Mode rules:
// - Real: interrupt time follows the monotonic clock; timers and timed waits expire in real time.
// - Manual: time moves only through advance()/advanceTo(). Timed waits with nobody to advance the
//   clock block. advance() steps from deadline to deadline (timers, timed waits, sleepUntil) in due
//   order; before each step it waits until the system is idle (below), so every thread woken by one
//   step has run to its next wait before the next step.
// - Automatic (the default, or KV_CLOCK=real|manual|auto): as Manual, and in addition, whenever the
//   system is idle and a deadline is pending, the clock jumps to the next deadline. A 5-second
//   wait that nobody signals returns STATUS_TIMEOUT at once, in 5 s of clock time.
// Idle means: no work item or DPC queued, no ClockHold alive, and no thread busy. A thread is busy
// from the moment a kernel wait of it is satisfied (by a signal or by the clock) until it enters its
// next kernel wait (KeWaitFor*, KeDelayExecutionThread, sleepUntil, advance, drainWorkQueues or
// flushDpcs) or ends; worker and DPC threads are busy while they run an item, except inside a
// kernel wait. Threads the kernel never woke (a test's main thread, say) are not counted; so that
// one can finish a burst of calls, the automatic clock waits until 5 ms of real time have passed
// since such a thread last queued work, armed a timer, signalled or called a driver. A thread that
// must not see time jump while it works holds a ClockHold.
// Time never goes backwards (but reset() restarts it at 0); all times are 100-ns units.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

// System time: 100 ns since 1601-01-01 UTC. Virtual modes start at 2024-01-01 00:00 UTC.
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
// 100 ns since the clock started (0 at start in the virtual modes).
ULONGLONG KeQueryInterruptTime();
// Counter at 10 MHz (the interrupt time); frequency written when non-null.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
// Ticks of KeQueryTimeIncrement() (156250 = 15.625 ms) since start.
void KeQueryTickCount(PLARGE_INTEGER tickCount);
ULONG KeQueryTimeIncrement();

namespace platform::kernel {

enum class ClockMode { Real, Manual, Automatic };

// Switching mode keeps the current time; pending deadlines are re-evaluated in the new mode.
void setClockMode(ClockMode mode);
ClockMode clockMode();

// Interrupt time now (the same value as KeQueryInterruptTime).
LONGLONG now();
// Interrupt time for a platform timeout value (negative relative, positive absolute system time).
LONGLONG deadlineFromTimeout(LONGLONG timeout);

// Virtual modes only (a violation in Real mode): moves the clock forward by `duration` / to `time`,
// stepping through every deadline on the way. Returns when the clock has reached the target and the
// system is idle. Never call from a DPC or while holding a ClockHold.
void advance(LONGLONG duration);
void advanceTo(LONGLONG time);

// Blocks the calling thread until the interrupt time reaches `time` (returns at once when it has):
// a kernel wait in every respect (counts for idleness, passive or APC level only). This is how a
// thread paces itself on the clock, e.g. one USB frame per millisecond.
void sleepUntil(LONGLONG time);

// Armed timers plus timed waits (and sleepUntil calls) not yet expired.
size_t pendingDeadlines();
// Blocks until at least `count` deadlines are pending, e.g. until a thread under test went to sleep.
void waitForPendingDeadlines(size_t count);

// While alive, the automatic clock does not jump and advance() waits before each step.
class ClockHold {
  public:
    ClockHold();
    ~ClockHold();
    ClockHold(const ClockHold&) = delete;
    ClockHold& operator=(const ClockHold&) = delete;
};

// The calling thread is about to block outside the kernel (a socket, a condition variable) and counts
// as idle, as in a kernel wait, until a kernel wait of it is next satisfied.
void enterOutsideWait();
// The calling thread counts as busy from now until its next kernel wait (or its end), as one a kernel
// wait has just woken: a thread started to do work, or woken outside the kernel, calls it so that the
// clock waits for that work.
void enterBusy();

constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kTicksPerSecond = 10'000'000;

}  // namespace platform::kernel
