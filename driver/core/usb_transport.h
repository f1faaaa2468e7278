// USB transport: two isochronous transfers, the 16-slot frame ring, frame work items, start, pause and
// stop. The requests are in usb_requests.h, the assembly in frame_assembly.h, rate changes in
// rate_control.h.
#pragma once

#include <cstdint>

#include "driver/core/camera_state.h"
#include "platform/base/types.h"
#include "platform/camera/camera_protocol.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/workitem.h"
#include "platform/ks/ksmedia.h"
#include "platform/usb/urb.h"

namespace driver::core {

inline constexpr int32_t kFrameSlots = 16;
inline constexpr int32_t kTransfers = 2;
inline constexpr ULONG kPacketsPerTransfer = 32;
inline constexpr int32_t kSlotWorkItems = 16;
inline constexpr ULONG kFrameHeaderBytes = platform::camera::kFrameHeaderSize;
inline constexpr ULONG kFrameTrailerBytes = platform::camera::kFrameTrailerSize;
inline constexpr ULONG kLastPacketUnknown = 0xFFFFFFFF;
inline constexpr LONG kRearmAfterCompletionMs = 2;
inline constexpr LONG kRearmAtResumeMs = 50;
inline constexpr LONG kSyncUrbTimeoutMs = 5000;

enum TransportRunState : int32_t {
    kTransportStopped = 0,
    kTransportPaused = 1,
    kTransportRunning = 2,
};

// Values of one frame's header and trailer, in this order; all 0 until a frame is parsed.
struct FrameHeaderRecord {
    uint16_t level;  // header bytes 2-3, big-endian (signed)
    uint16_t load;   // header bytes 4-5, big-endian
    uint16_t extra;  // header bytes 6-7, big-endian, header kind 1 only
    BYTE trailer[4];
};

struct FrameSlot;

// Context of a frame work item: made with the slot and reused for every frame it holds.
struct FrameWork {
    FrameSlot* slot;
    PIO_WORKITEM item;
    int32_t position;
};

// Context of the rate-change work item: made with the ring, reused once per ring cycle.
struct RateChangeWork {
    TransportState* transport;
    PIO_WORKITEM item;
    volatile LONG busy;  // queued or running
};

// One ring entry, allocated once per start.
struct FrameSlot {
    PDEVICE_OBJECT target;
    BYTE* data;      // frame bytes: header, payload, trailer
    ULONG dataSize;  // bytes data holds
    BYTE newFrame;   // a packet was longer than the previous one
    ULONG fill;      // bytes written into data
    ULONG received;  // bytes counted for this frame
    ULONG lastPacketLength;
    BYTE discard;  // the bytes came while the transport was not active
    PIO_WORKITEM workItems[kSlotWorkItems];
    TransportState* transport;
    volatile LONG ready;  // 1 may be filled; 0 while a work item processes it
    int32_t extraOutputs;
    FrameHeaderRecord* header;
    int32_t index;  // position in the ring
    FrameWork* work;
    BYTE skipped;   // a frame start found the slot busy: its counters belong to no frame
    BYTE overlong;  // more bytes arrived than the expected frame size
};

struct IsoTransfer {
    PIRP irp;
    PURB urb;      // GET_ISO_URB_SIZE(32) bytes
    BYTE* buffer;  // maxPacketSize x 32 bytes
    ULONG bufferSize;
    USBD_PIPE_HANDLE pipe;
    KDPC dpc;
    KTIMER timer;
    PDEVICE_OBJECT target;
    TransportState* transport;
    int32_t index;
    volatile LONG out;  // 1 from a send or an armed re-send until a completion that sends nothing more
};

// Receives each finished frame at passive level (the frame pipeline).
class IFrameSink {
  public:
    virtual void DeliverFrame(FrameSlot* slot) = 0;

  protected:
    ~IFrameSink() = default;
};

// Counters of the assembly; read them at any time (approximate while streaming).
struct TransportStats {
    volatile LONGLONG framesQueued;      // frames handed to the pipeline
    volatile LONGLONG framesWrongSize;   // finished with a byte count other than expected
    volatile LONGLONG framesOverlong;    // a packet would have run past the expected size
    volatile LONGLONG framesBusySlot;    // the next slot was still being processed
    volatile LONGLONG framesDiscarded;   // came while the transport was not active
    volatile LONGLONG packetErrors;      // packets with an error status
    volatile LONGLONG transfers;         // transfer completions
    volatile LONGLONG workItemFailures;  // a frame could not be queued (no work item)
};

// Device glue hooks the transport calls; any may be null.
struct TransportHooks {
    void* context;
    void (*setStreamingLight)(void* context, bool on);  // the camera's streaming light
    // Camera reconfiguration for a pending rate change (stops and restarts streaming; takes cameraLock).
    NTSTATUS (*reconfigure)(void* context, CameraState* state);
};

// One per device, zero-filled at device add. The ring and the transfers are only changed by the
// completion (under completionLock) and at stop, after outstanding reached 0.
struct TransportState {
    PDEVICE_OBJECT functionalDevice;
    PDEVICE_OBJECT nextDevice;
    PDEVICE_OBJECT physicalDevice;
    KSPIN_LOCK completionLock;
    KSPIN_LOCK workLock;
    KSEMAPHORE streamSemaphore;  // stop-and-free against the rate-change work item
    KSEMAPHORE frameSemaphore;   // one frame in the pipeline at a time
    int32_t currentSlot;
    volatile LONG outstanding;  // transfers in flight + armed timers + queued work items
    KEVENT idleEvent;
    USBD_PIPE_HANDLE videoPipe;
    USBD_PIPE_HANDLE firstPipe;
    int32_t maxPacketSize;
    CameraModeBlock cameraMode;
    int32_t extraOutputFrameSize;
    int32_t alternateSetting;
    volatile LONG state;  // TransportRunState
    volatile LONG active;
    FrameSlot* slots[kFrameSlots];
    IsoTransfer* transfers[kTransfers];
    RateChangeWork* rateWork;
    KS_FRAME_INFO frameInfo;
    BYTE firstFrame;
    LONGLONG startTime;
    LONGLONG completedFrames;  // frames handed to the pipeline since run; -1 at run
    // Beside the record of the device code:
    IFrameSink* frameSink;
    CameraState* cameraState;  // rate-change work item target
    TransportHooks hooks;
    USHORT vendorId;
    USHORT productId;
    TransportStats stats;
};

// Sets up locks, semaphores and the idle event and records the device objects (device add).
void InitTransport(TransportState* transport, PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT nextDevice,
                   PDEVICE_OBJECT physicalDevice);

// Slot data bytes for a requested output width (the largest frame foreseen, + 12).
ULONG SlotBufferSize(int32_t requestedWidth);

// Allocates missing slots (data sized for requestedWidth) and starts missing transfers.
NTSTATUS AllocateFrameRing(TransportState* transport, PDEVICE_OBJECT target, int32_t requestedWidth);
NTSTATUS StartIsoTransfer(TransportState* transport, PDEVICE_OBJECT target, int32_t index);

// pause 0 from paused: running again, both transfers re-armed in 50 ms. pause non-zero from running:
// paused, waits until outstanding work drained. Otherwise nothing. STATUS_SUCCESS.
NTSTATUS StartStopStreaming(TransportState* transport, bool pause);
// The run values of a pin's run step: completedFrames -1, running, active, counters 0, firstFrame 1.
void SetTransportRunning(TransportState* transport);
// Stopped; streaming light off; waits until outstanding work drained.
void StopTransport(TransportState* transport);
// Under streamSemaphore: StopTransport, then FreeTransport.
void StopAndFreeTransport(TransportState* transport);
// Frees both transfers and every slot; currentSlot 0; selects alternate setting 0. Call when stopped.
void FreeTransport(TransportState* transport);
// Clears the transfer and slot pointers (pin acquire from stop).
void ClearTransportRing(TransportState* transport);

// Drops one unit of outstanding work under workLock and signals idleEvent at 0 while not running.
void CompleteTransportWork(TransportState* transport);
// Under completionLock: hands a finished slot to a frame work item (and, at the ring's start, queues the
// rate-change work item).
void QueueFrameWork(TransportState* transport, FrameSlot* slot);

}  // namespace driver::core
