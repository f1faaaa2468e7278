// The platform clock: time queries, mode switching, advancing and pacing.
#include "platform/kernel/clock.h"

#include <limits>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"

namespace detail = platform::kernel::detail;
using detail::Dispatcher;

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
    currentTime->QuadPart = detail::systemTimeNow();
}

ULONGLONG KeQueryInterruptTime() {
    return static_cast<ULONGLONG>(Dispatcher::get().now());
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) {
    if (performanceFrequency) performanceFrequency->QuadPart = platform::kernel::kTicksPerSecond;
    LARGE_INTEGER v;
    v.QuadPart = Dispatcher::get().now();
    return v;
}

void KeQueryTickCount(PLARGE_INTEGER tickCount) {
    // The division drops an unfinished tick: 156,249 units give 0 ticks, 156,250 give 1, and one
    // second (10,000,000 units) gives 64.
    tickCount->QuadPart = Dispatcher::get().now() / KeQueryTimeIncrement();
}

ULONG KeQueryTimeIncrement() {
    return 156'250;
}

namespace platform::kernel {

void setClockMode(ClockMode mode) {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // The time is read under the old mode and seeded into the new mode's clock before the mode is
    // stored. now() takes no lock, so with the mode stored first a reader could see the new clock
    // still holding a stale value.
    LONGLONG t = d.now();
    if (mode == ClockMode::Real) {
        d.setRealTime(t);
    } else {
        d.virtualNow.store(t);
    }
    d.mode.store(mode);
    d.changedLocked();
}

ClockMode clockMode() {
    return Dispatcher::get().mode.load();
}

LONGLONG now() {
    return Dispatcher::get().now();
}

LONGLONG deadlineFromTimeout(LONGLONG timeout) {
    constexpr LONGLONG kNever =
        std::numeric_limits<LONGLONG>::max() / 4;  // far beyond any run, safe to add to
    LONGLONG t = now();
    // Zero gives a deadline of now, and -50,000 gives now plus 50,000. For an absolute time, take
    // a virtual clock at 1,000: kVirtualBootSystemTime + 6,000 gives a delta of 5,000 and so a
    // deadline of 6,000. A time already past gives a deadline before now, which is due at once.
    LONGLONG delta = timeout <= 0
                         ? (timeout < -kNever ? kNever : -timeout)
                         : timeout - detail::systemTimeNow();  // absolute: the same offset as from now
    return delta > kNever - t ? kNever : t + delta;
}

void advanceTo(LONGLONG time) {
    Dispatcher& d = Dispatcher::get();
    if (d.mode.load() == ClockMode::Real) {
        reportViolation("advance: the clock runs in real time");
        return;
    }
    std::unique_lock<std::mutex> lk(d.m);
    d.advanceToLocked(lk, time);
}

void advance(LONGLONG duration) {
    if (duration < 0) {
        reportViolation("advance: negative duration");
        return;
    }
    advanceTo(now() + duration);
}

void sleepUntil(LONGLONG time) {
    if (!requireIrqlAtMost(APC_LEVEL, "sleepUntil")) return;
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    detail::waitLocked(lk, 0, nullptr, WaitAny, true, time, nullptr);
}

size_t pendingDeadlines() {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    return d.deadlines.size();
}

void waitForPendingDeadlines(size_t count) {
    Dispatcher& d = Dispatcher::get();
    std::unique_lock<std::mutex> lk(d.m);
    // addDeadlineLocked() notifies idleCv, so the count is checked again after each addition.
    // Removal does not notify, since it can only lower the count.
    d.idleCv.wait(lk, [&] { return d.deadlines.size() >= count; });
}

void enterOutsideWait() {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    d.enterWaitLocked();
}

void enterBusy() {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    d.setThreadBusyLocked(true);
}

ClockHold::ClockHold() {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    // Holds are counted, so several may overlap. A new hold can only make the system less idle and
    // needs no notification; the destructor must send one, because dropping the last hold may be
    // what the clock is waiting for.
    ++d.holds;
}

ClockHold::~ClockHold() {
    Dispatcher& d = Dispatcher::get();
    std::lock_guard<std::mutex> lock(d.m);
    --d.holds;
    d.changedLocked();
}

}  // namespace platform::kernel
