// Capture filter and video pin: descriptors, the 15 data ranges, intersection, format checks, state
// changes and processing.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "driver/core/frame_pipeline.h"
#include "platform/base/ntstatus.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"

namespace driver::core {

struct DeviceContext;  // driver/core/ks_device.h

enum PinStreamState : int32_t { kPinStopped = 0, kPinPaused = 1, kPinRunning = 2 };

// One per pin, zero-filled, kept in the pin's bag.
struct PinContext {
    PinFrameContext frame;  // the pin, its header copy and its clock, as the pipeline reads them
    DeviceContext* device;
    CameraState* cameraState;
    volatile LONG streamState;  // PinStreamState
    BYTE acquired;
};

inline constexpr int32_t kDataRangeCount = 15;
inline constexpr ULONG kPinFrames = 6;
inline constexpr ULONG kVideoInfoFormatSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);  // 152

// The filter descriptor of the one capture filter (reference string "GLOBAL").
const KSFILTER_DESCRIPTOR* CaptureFilterDescriptor();
// The pin's data ranges in declaration order.
const KS_DATARANGE_VIDEO& PinDataRange(int32_t index);

// Bytes of one sample of width x |height| at `bitCount` bits per pixel, rows padded to 32 bits;
// 0 when it would not fit in 32 bits.
ULONG VideoSampleSize(LONG width, LONG height, WORD bitCount);

// Maps the pin's header copy to subtype, size and rate; writes the normalised AvgTimePerFrame back.
NTSTATUS ParseStreamFormat(PinContext* pin);

NTSTATUS PinCreate(PKSPIN pin, PIRP irp);
NTSTATUS PinProcess(PKSPIN pin);
NTSTATUS PinSetState(PinContext* pin, KSSTATE to, KSSTATE from);
NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributeList,
                          const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
NTSTATUS VideoInfoIntersect(PVOID context, PIRP irp, PKSP_PIN pinInstance, PKSDATARANGE callerRange,
                            PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data, PULONG dataSize);
// Format checks of PinSetDataFormat against one range, without touching a pin.
NTSTATUS CheckVideoFormat(const KSDATAFORMAT* format, const KSDATARANGE* range);

// Completes every clone of the pin empty.
void ReleaseClones(PinContext* pin);

}  // namespace driver::core
