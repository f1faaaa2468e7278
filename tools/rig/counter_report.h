// The driver's, the bus's and the camera's counters as report lines (kvcapture --stats, kvdevhost's SIGUSR2).
#pragma once

#include <cstdio>

#include "driver/core/driver_counters.h"
#include "platform/ks/user_api.h"
#include "tools/rig/camera_rig.h"

namespace tools::capture {

// The driver's counters through its diagnostic item; false when the driver does not answer it.
bool ReadDriverCounters(HANDLE filter, driver::core::DriverCounters* counters);

// One line per driver counter (name, value, meaning), then the bus's and the camera's own counts when the
// rig has them.
void PrintCounterReport(std::FILE* to, HANDLE filter, const CameraRig& rig);

}  // namespace tools::capture
