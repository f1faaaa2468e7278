// Frame pipeline: one camera frame from its ring slot through the effects module into the pin's buffers.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "driver/core/usb_transport.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"

namespace driver::core {

// All output frames of one camera frame when the module produces more than one.
inline constexpr ULONG kStagingBufferBytes = 1228800;

// Module property identifier of the per-frame camera values.
inline constexpr uint32_t kFrameInfoPropertyId = 760006;

// The running capture pin as the pipeline sees it; the pin code fills it at acquire.
struct PinFrameContext {
    PKSPIN pin;
    KS_VIDEOINFOHEADER* videoInfo;  // the pin's header copy (AvgTimePerFrame, biSizeImage)
    PIKSREFERENCECLOCK clock;       // null without a reference clock
};

// Counters of the pipeline (approximate while streaming).
struct PipelineStats {
    volatile LONGLONG framesDelivered;   // pictures written into clones as valid frames
    volatile LONGLONG framesNoClone;     // dropped: no buffer queued
    volatile LONGLONG framesTooLarge;    // dropped: the outputs would not fit the staging buffer
    volatile LONGLONG framesFailed;      // processing failed; clones completed empty
    volatile LONGLONG outputsDiscarded;  // module outputs beyond the buffers that hold them
    volatile LONGLONG bandsDecoded;      // compressed bands decoded, damaged ones included
    volatile LONGLONG bandsDamaged;      // compressed bands cut short or impossible (pixels kept)
    volatile LONGLONG bandsMissing;      // compressed bands beyond the end of a short frame
};

// The device's frame sink: what the pipeline reaches through the device context.
struct PipelineDevice final : IFrameSink {
    TransportState* transport = nullptr;
    CameraState* state = nullptr;
    BYTE* stagingBuffer = nullptr;            // kStagingBufferBytes, allocated at device start
    PinFrameContext* volatile pin = nullptr;  // the running pin or null
    PipelineStats stats{};

    // Runs CompleteMappings on the running pin, then drops the transport's outstanding work.
    void DeliverFrame(FrameSlot* slot) override;
};

// Fills the pin's queued clones from one slot, in first-in, first-out order. Holds frameSemaphore.
void CompleteMappings(PipelineDevice* device, PinFrameContext* pin, FrameSlot* slot);

// Stores the frame's header values, runs ProcessCameraFrame under cameraLock, then the rate adaptation.
// `outputSize` is the bytes of one output frame; `outputCapacity` the bytes outputBuffer holds.
// Answers the number of outputs written (0: the frame failed or produced nothing to write), or -1
// when processing failed.
[[nodiscard]] int32_t FrameStep(CameraState* state, const BYTE* payload, ULONG payloadSize,
                                BYTE* outputBuffer, ULONG outputSize, ULONG outputCapacity,
                                const FrameHeaderRecord* header, PipelineStats* stats = nullptr);

// Result of one camera frame through the module.
struct ProcessResult {
    bool ok;          // false: the frame failed (input invalid, module or conversion failure)
    int32_t written;  // output frames written into the buffer
};

// Decodes or copies the payload into input image 0, runs the module until drained and converts each
// output into the buffer; never writes past outputCapacity (surplus outputs are drained unwritten).
ProcessResult ProcessCameraFrame(CameraState* state, const BYTE* payload, ULONG payloadSize,
                                 BYTE* outputBuffer, ULONG outputSize, ULONG outputCapacity,
                                 const CameraModeBlock& mode, bool mirror, PipelineStats* stats = nullptr);

// Raw camera bands of 4 lines (6 x w bytes each: 4 luma + 2 chroma per group) into planar 4:2:0 at
// `luma` (chroma planes follow in the same block). False when the payload is too short for the picture.
bool CopyRawFrame(const BYTE* payload, ULONG payloadSize, BYTE* luma, ULONG lumaBlockSize,
                  const CameraModeBlock& mode, bool mirror);

// Presentation time, duration, flags, picture number and drop count of one completed buffer.
void StampStreamHeader(PinFrameContext* pin, PKSSTREAM_HEADER header, TransportState* transport,
                       LONGLONG timeOffset);

}  // namespace driver::core
