// The kernel executive substitute in one include, and the reset for tests.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/file.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/unicode_string.h"
#include "platform/kernel/workitem.h"

namespace platform::kernel {

// Back to a clean state for the next test: waits for queued work and DPCs, disarms every timer and
// times out every timed wait, clock back to its default mode (KV_CLOCK, else Automatic) at time 0,
// pool failure injection and the allocation counter cleared (live blocks stay counted), the default
// violation hook, the calling thread at PASSIVE_LEVEL, and the state directory and file root moved to
// a fresh temporary folder (removed at the next reset and at exit).
void reset();

}  // namespace platform::kernel
