// Camera mode configuration: the alternate-setting choice, the negotiation with the effects module,
// the available rates and the 12-byte mode command.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "platform/base/ntstatus.h"
#include "platform/camera/camera_tables.h"

namespace driver::core {

// Row of the camera mode table for (alternate 1..9, size group 0..4, rate index 0..8); null outside.
const platform::camera::CameraModeRow* FindModeRow(int32_t alternate, int32_t group, int32_t rateIndex);

// The alternate setting tried first for a requested size and rate index: the first alternate with a
// raw row, at least 6, one above it when below the count; the count when no raw row exists.
int32_t FirstAlternateToTry(int32_t sizeIndex, int32_t rateIndex, int32_t alternateCount);

// Run step: selects the first alternate from FirstAlternateToTry downwards that the USB stack accepts,
// then reconfigures. STATUS_NOT_SUPPORTED or the last failure when none is accepted.
NTSTATUS ChooseAlternateSetting(CameraState* state);

// Pauses streaming, recomputes the available rates, negotiates the capture mode with the module,
// takes the mode-table row, tells the camera, rebuilds the decoder tables, resets the module and
// resumes. Takes cameraLock itself: never call it with cameraLock held.
NTSTATUS Reconfigure(CameraState* state);

// Requested mode to the module, the module's capture mode back, images reallocated, module format set.
NTSTATUS ConfigureModule(CameraState* state);

// Highest usable rate index of the requested width at the alternate (top, -1 when none), from the
// module's answer to the alternate's native modes; limited by the full-automatic mode.
NTSTATUS QueryAvailableRates(CameraState* state, int32_t alternate, int32_t sizeIndex, int32_t width,
                             bool autoRate, int32_t& top);

// Further output frames per camera frame for a requested rate index over the camera's rate index;
// `previous` for a pair the table does not list.
int32_t ExtraOutputsFor(int32_t rateIndex, int32_t cameraRateIndex, int32_t previous);

// The 12 bytes of the mode command for a camera mode block.
void BuildCameraModeCommand(const CameraModeBlock& block, uint8_t (&bytes)[12]);

// The mode command from the transport's copy of the camera mode; STATUS_INVALID_PARAMETER for a camera
// size index outside 0..4.
NTSTATUS SendModeCommand(CameraState* state);

}  // namespace driver::core
