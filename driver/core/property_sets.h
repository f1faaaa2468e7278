// The filter's property sets: VideoProcAmp, VideoControl, the two camera-control sets, the effects set
// and the driver's diagnostic set, with their item tables and the one handler of every get and set.
#pragma once

#include <cstdint>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/kernel/irp.h"
#include "platform/ks/ks.h"

namespace driver::core {

inline constexpr GUID PROPSETID_CAMCTRL{
    0x1B3C6C20, 0xCCE8, 0x11D3, {0xA5, 0x9B, 0x00, 0x10, 0x4B, 0x13, 0xEA, 0xF2}};
inline constexpr GUID PROPSETID_CAMCTRL2{
    0x1B3C6C21, 0xCCE8, 0x11D3, {0xA5, 0x9B, 0x00, 0x10, 0x4B, 0x13, 0xEA, 0xF2}};
inline constexpr GUID PROPSETID_CAMEFFECTS{
    0x63B8CCB6, 0x015F, 0x4B1D, {0xAA, 0xD3, 0xD4, 0x15, 0x8A, 0xA1, 0xA9, 0xE3}};

// Record sizes of the private sets.
inline constexpr ULONG kCamCtrlRecordSize = 40;
inline constexpr ULONG kCamCtrlShortRecordSize = 8;
inline constexpr ULONG kCamEffectsRecordSize = 280;
inline constexpr ULONG kCamEffectsHeaderRecordSize = 56;
inline constexpr ULONG kCamEffectsBlockRecordSize = 1072;

// Private diagnostic item of PROPSETID_CAMEFFECTS (get only): the temporal enhancer's output counts as
// three LONGLONG (interpolated, repeated, copied) from byte 24 of a 280-byte record.
inline constexpr ULONG kCamEffectsEnhancerOutputsItem = 0xF0;
// Private item of PROPSETID_CAMEFFECTS (get and set): F0 (byte 24) the plane filter's strength, -1
// automatic (from the camera's level) or 0..100.
inline constexpr ULONG kCamEffectsPlaneFilterStrengthItem = 0xF1;

// Shutter values by rate row 0..5 and shutter setting 0..10.
inline constexpr uint8_t ShutterTable[6][11] = {
    {248, 233, 213, 198, 183, 168, 148, 133, 118, 98, 83},
    {248, 233, 224, 204, 189, 174, 154, 139, 128, 113, 98},
    {248, 233, 222, 207, 192, 183, 163, 148, 137, 122, 107},
    {248, 239, 219, 204, 193, 178, 169, 154, 139, 128, 113},
    {247, 232, 223, 208, 197, 182, 167, 158, 143, 132, 117},
    {248, 237, 222, 213, 198, 187, 172, 157, 148, 137, 122},
};

// The five sets and the diagnostic set (driver_counters.h) in automation-table order.
const KSPROPERTY_SET* PropertySets();
ULONG PropertySetCount();

// The single get and set handler of every item; the IRP addresses the capture filter.
NTSTATUS PropertyHandler(PIRP irp, PKSIDENTIFIER property, PVOID data);

}  // namespace driver::core
