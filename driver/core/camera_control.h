// Camera control requests: vendor requests on the default pipe, the small typed requests, the
// capability query and the camera's part of device start.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irp.h"

namespace driver::core {

// Capability flags taken from the camera type word.
enum CameraCapabilityFlag : uint32_t {
    kCapabilityBasic = 0x1,           // type 1
    kCapabilityExtended = 0x2,        // type 2 and up
    kCapabilityStatusWord = 0x4,      // type 2 and up: the 16-bit status item
    kCapabilityMainsFrequency = 0x8,  // type 2 and up: the mains frequency item
    kCapabilityAudioMode = 0x10,      // type 3 and up: the 2-bit value of the capability block
};

// Values the device context keeps from the camera; the device glue embeds this record.
struct CameraValues {
    uint32_t capabilityFlags;
    uint8_t mirrorByte;    // the camera's mirror byte (status 0x3700)
    uint8_t registerFlag;  // 1 when bit 1 of register 0xC200 is clear
    uint8_t audioMode;     // bits 2-3 of byte 9 of the capability block
    uint8_t infoBlock[9];  // status 0x4000
};

// One per driver; device and target are written at each device start.
struct CameraControlContext {
    bool initialised;
    PDEVICE_OBJECT* target;  // cell holding the target of every control request
    CameraState* state;
    CameraValues* device;
};

// The driver-wide control context, created on first use with its target cell and the current
// CameraState.
CameraControlContext* GetControlContext();
// The target a control context's requests go to; null before device start.
PDEVICE_OBJECT TargetOf(const CameraControlContext& control);
// The target of the driver-wide control context.
PDEVICE_OBJECT ControlTarget();
// Device start: the target of every request (the physical device object), the device's camera values
// and the CameraState now in use.
void AttachControlDevice(PDEVICE_OBJECT target, CameraValues* device, CameraState* state);

// Address of the raw register requests (driver-wide): 0xC200 after the capability query.
uint16_t RegisterAddress();
void SetRegisterAddress(uint16_t address);

// Capability flags of a camera type word.
uint32_t CapabilityFlagsFromType(uint16_t cameraType);

// One vendor device request, bounded by 5 seconds (STATUS_IO_TIMEOUT). STATUS_UNSUCCESSFUL when the URB
// cannot be allocated or there is no target. Passive level.
NTSTATUS SendVendorRequest(PDEVICE_OBJECT target, bool directionIn, uint8_t request, uint16_t value,
                           uint16_t index, void* buffer, ULONG length);

// Status group set and get (requests 5 and 6, index 3).
NTSTATUS SetStatus(PDEVICE_OBJECT target, uint16_t selector, void* buffer, ULONG length);
NTSTATUS GetStatus(PDEVICE_OBJECT target, uint16_t selector, void* buffer, ULONG length);

// Streaming light: 255, 0 on; 0, 255 off.
NTSTATUS SetStreamingLight(PDEVICE_OBJECT target, bool on);
NTSTATUS SetLightPattern(PDEVICE_OBJECT target, uint8_t a, uint8_t b);
// Colour enable as 255 or 0.
NTSTATUS GetColourEnable(PDEVICE_OBJECT target, uint8_t& value);
// Sends nothing when both the request and the camera's state are off.
NTSTATUS SetColourEnable(PDEVICE_OBJECT target, bool on);
NTSTATUS SetBacklight(PDEVICE_OBJECT target, bool on);
NTSTATUS GetCameraType(PDEVICE_OBJECT target, uint16_t& type);
// Full automatic as 255 or 0; also sets the camera state's autoRate.
NTSTATUS GetFullAutomatic(CameraControlContext& control, uint8_t& value);
// The register flag from register 0xC200 (register access opened and closed around it).
NTSTATUS ReadRegisterFlag(CameraControlContext& control);
// Full automatic, mirror byte, capability block (level thresholds), info block, mirror. Always success.
NTSTATUS QueryCapabilities(CameraControlContext& control);

// Restores the saved effect settings under cameraLock (0 success, else failure).
using LockedSettingsRestorer = NTSTATUS (*)(CameraState* state);

// The camera's part of device start: capability flags from the camera type, the register flag, restore
// of the camera's user settings, then the capability query and the effect settings restore. Returns the
// status of the last step run.
NTSTATUS RunCameraStartSequence(CameraControlContext& control, LockedSettingsRestorer restoreSettings);

}  // namespace driver::core
