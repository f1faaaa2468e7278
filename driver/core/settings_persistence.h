// Effect settings persistence: four REG_BINARY values under the driver's registry key, their restore
// at start and on request, and the effects' defaults.
#pragma once

#include <cstdint>

#include "driver/core/camera_control.h"
#include "driver/core/camera_state.h"
#include "platform/base/ntstatus.h"
#include "platform/kernel/unicode_string.h"

namespace driver::core {

inline constexpr const char16_t* kZoomValueName = u"Digital Zoom";
inline constexpr const char16_t* kEnhancementValueName = u"Picture Enhancement";
inline constexpr const char16_t* kRoomSecurityValueName = u"Room Security";
inline constexpr const char16_t* kLogoValueName = u"Add Logo";

// Creates or opens the key and sets the REG_BINARY value: 0, or 1 when the key cannot be created or the
// value cannot be written. Passive level.
int32_t WriteEffectSetting(CameraState* state, PUNICODE_STRING keyPath, PCWSTR valueName, const void* data,
                           ULONG size);
// Copies the value out only when it is REG_BINARY of exactly `size` bytes: 0, else 1 (missing key or
// value, other type or size, no memory).
int32_t ReadEffectSetting(CameraState* state, PUNICODE_STRING keyPath, PCWSTR valueName, void* buffer,
                          ULONG size);

// Each sets the effect's settings built from the module's defaults and answers the read-back's result.
int32_t ApplyZoomDefaults(CameraState* state);
int32_t ApplyEnhancementDefaults(CameraState* state);
int32_t ApplyRoomSecurityDefaults(CameraState* state);
int32_t ApplyLogoDefaults(CameraState* state);

// Defaults, then the stored values of every effect the module has (room security and logo come back off,
// zoom without pan, enhancement without split and badge). 1 when the module refused a record, else 0.
// Stored records outside their ranges are ignored (the effect keeps its defaults).
int32_t RestoreEffectSettings(CameraState* state);
// The same under cameraLock; STATUS_UNSUCCESSFUL when it reports a failure.
NTSTATUS RestoreEffectSettingsLocked(CameraState* state);

// Saves the camera's user settings, then the four records of the effects the module has. The status
// of the camera request, or STATUS_UNSUCCESSFUL when a module read or a registry write failed.
NTSTATUS SaveEffectSettings(CameraControlContext& control);
// Pauses streaming, restores the camera's factory settings (then re-reads its capabilities), applies the
// defaults of all four effects under cameraLock and resumes. Always STATUS_UNSUCCESSFUL.
NTSTATUS RestoreDefaultSettings(CameraControlContext& control);

}  // namespace driver::core
