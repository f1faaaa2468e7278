// Rate control: the rate adaptation after each frame, the rate-change work item and the pin's frame
// duration.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "driver/core/frame_pipeline.h"
#include "driver/core/usb_transport.h"
#include "platform/kernel/irp.h"

namespace driver::core {

// Rate adaptation after one frame (only while autoRate is set): records a pending change.
void AdaptFrameRate(CameraState* state, int32_t level, int32_t load);

// AvgTimePerFrame of the pin's header copy from the requested rate index (unchanged outside 0..8).
void SetFrameDuration(PinFrameContext* pin, const CameraState* state);

// Under completionLock, once per ring cycle: queues the rate-change work item unless it is still busy.
void QueueRateChange(TransportState* transport);

// Work-item routine of a pending rate change; context is a RateChangeWork from the transport.
void ApplyRateChange(PDEVICE_OBJECT device, PVOID context);

}  // namespace driver::core
