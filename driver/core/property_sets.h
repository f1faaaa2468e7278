// The filter's property sets: VideoProcAmp, VideoControl, the two camera-control sets, the effects set
// and the driver's diagnostic set, with their item tables and the one handler of every get and set.
#pragma once

#include <cstdint>

#include "platform/base/ntstatus.h"
#include "platform/kernel/irp.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/ks.h"

namespace driver::core {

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
