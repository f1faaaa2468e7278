// The one platform clock as programs and their tests steer it: real or virtual time, steps of virtual
// time and the pending timed waits. The clock itself is the kernel substitute's; waits, sleeps and
// tick counts of this layer run on it.
#pragma once

#include "platform/kernel/clock.h"

namespace platform::win32 {

using platform::kernel::ClockMode;
using platform::kernel::clockMode;
using platform::kernel::setClockMode;
// Virtual modes only: moves the clock forward (100-ns units) and returns once the system is idle.
using platform::kernel::advance;
using platform::kernel::ClockHold;
using platform::kernel::enterOutsideWait;
using platform::kernel::kTicksPerMillisecond;
using platform::kernel::kTicksPerSecond;
using platform::kernel::pendingDeadlines;
using platform::kernel::waitForPendingDeadlines;
// Interrupt time now, 100-ns units (the count QueryPerformanceCounter gives).
using platform::kernel::now;

}  // namespace platform::win32
