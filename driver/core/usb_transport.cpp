// USB transport: isochronous transfers, the frame ring, frame work items, start, pause and stop.
#include "driver/core/usb_transport.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "driver/core/frame_assembly.h"
#include "driver/core/rate_control.h"
#include "driver/core/usb_requests.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_tables.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbd_helpers.h"

namespace driver::core {

namespace cam = platform::camera;

namespace {

// Keeps a fixed set of isochronous transfers cycling and passes the received packets into a ring
// of frame slots. AllocateFrameRing builds the slots and sends the transfers; TransferComplete
// feeds the packets to AssemblePackets and re-arms the transfer through a timer, whose DPC sends
// it again. QueueFrameWork moves a slot to a work item for delivery. The outstanding count holds
// one unit for each transfer in flight, armed timer and queued work item. Pause and stop change
// the state first, then wait for that count to reach 0, and only then may memory be freed.
constexpr ULONG kIsoUrbBytes = static_cast<ULONG>(GET_ISO_URB_SIZE(kPacketsPerTransfer));
static_assert(kIsoUrbBytes == 536);
constexpr ULONG kIsoFlags =
    USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;

// ---- Transfers.

NTSTATUS TransferComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

// Rebuilt before each send, because the USB stack overwrites packet lengths and status fields on
// completion.
void BuildIsoUrb(IsoTransfer* transfer) {
    std::memset(transfer->urb, 0, kIsoUrbBytes);
    auto& iso = transfer->urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(kIsoUrbBytes);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = transfer->pipe;
    iso.TransferFlags = kIsoFlags;
    iso.TransferBuffer = transfer->buffer;
    iso.TransferBufferLength = transfer->bufferSize;
    // Ignored by the USB stack, as the ASAP flag lets it choose the start frame.
    iso.StartFrame = 0;
    iso.NumberOfPackets = kPacketsPerTransfer;
    // The buffer was sized as packet size times packet count, so this gives back the endpoint's
    // maximum packet size. With 960 bytes, packet 3 starts at offset 2880.
    const ULONG packetSize = transfer->bufferSize / kPacketsPerTransfer;
    for (ULONG i = 0; i < kPacketsPerTransfer; ++i) {
        iso.IsoPacket[i].Offset = i * packetSize;
    }
}

void SendTransfer(IsoTransfer* transfer) {
    BuildIsoUrb(transfer);
    // Reuse clears the IRP's stack locations, so the URB pointer and completion routine must be
    // set again after it, on each send.
    IoReuseIrp(transfer->irp, STATUS_SUCCESS);
    SetUrbStackLocation(transfer->irp, transfer->urb);
    // Called on success, error and cancel, which is why the result of IoCallDriver can be dropped:
    // a failed send also ends in TransferComplete. The transfer may complete before IoCallDriver
    // returns, so nothing touches it afterwards.
    IoSetCompletionRoutine(transfer->irp, &TransferComplete, transfer, TRUE, TRUE, TRUE);
    (void)IoCallDriver(transfer->target, transfer->irp);
}

// The unit counted when the timer was armed passes on to the transfer sent here. The state is not
// checked: a transfer armed just before a pause goes out once more and parks at its next
// completion.
void RearmDpc(PKDPC, PVOID context, PVOID, PVOID) {
    SendTransfer(static_cast<IsoTransfer*>(context));
}

// The caller must have counted a unit first, and the timer must not be pending, since it is
// initialized anew. Both callers arm only a transfer that has completed.
void ArmTransfer(IsoTransfer* transfer, LONG delayMs) {
    KeInitializeTimer(&transfer->timer);
    KeInitializeDpc(&transfer->dpc, &RearmDpc, transfer);
    KeSetTimer(&transfer->timer, RelativeMs(delayMs), &transfer->dpc);
}

// Also takes a partly built transfer from StartIsoTransfer. For one that has been sent, the
// transport must be drained first: cancelling the timer does not wait for a DPC already running.
void FreeTransfer(IsoTransfer* transfer) {
    if (transfer == nullptr) {
        return;
    }
    KeCancelTimer(&transfer->timer);
    PoolFree(transfer->buffer);
    PoolFree(transfer->urb);
    if (transfer->irp != nullptr) {
        IoFreeIrp(transfer->irp);
    }
    PoolFree(transfer);
}

// ---- Frame work.

void RunFrameWork(PDEVICE_OBJECT, PVOID context) {
    FrameSlot* slot = static_cast<FrameWork*>(context)->slot;
    TransportState* transport = slot->transport;
    // With a sink, neither the ready flag nor the outstanding unit is handled here. Both are left
    // to the sink, and until the unit is given back, pause and stop keep waiting.
    if (transport->frameSink != nullptr) {
        transport->frameSink->DeliverFrame(slot);
        return;
    }
    // The slot is marked ready before the unit is dropped, because once the count is 0 a stop may
    // free the slot.
    InterlockedExchange(&slot->ready, 1);
    CompleteTransportWork(transport);
}

// Completion routine of the isochronous transfers. Its return value keeps the IRP from being
// completed further, so the same IRP can be sent again.
NTSTATUS TransferComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* transfer = static_cast<IsoTransfer*>(context);
    TransportState* t = transfer->transport;
    (void)irp;
    KIRQL old;
    // Held to the end of the routine: it keeps completions on different processors from assembling
    // into the ring together, and WaitForIdle takes it to learn that the last one has left.
    KeAcquireSpinLock(&t->completionLock, &old);
    InterlockedIncrement64(&t->stats.transfers);
    const auto& iso = transfer->urb->UrbIsochronousTransfer;
    ULONG packets = iso.NumberOfPackets;
    // The URB has room for only this many packet entries, so a larger count must not reach the
    // assembler.
    if (packets > kPacketsPerTransfer) {
        packets = kPacketsPerTransfer;
    }
    AssemblePackets(t, transfer->buffer, transfer->bufferSize, iso.IsoPacket, packets);

    // The timer's unit is counted before this transfer's unit is dropped, so the count never passes
    // through 0 while the transfer is about to go out again.
    const bool rearm = t->state == kTransportRunning;
    // With one transfer out, the count goes 1, 2, 1 when re-arming and 1, 0 when parking. A parked
    // transfer has out = 0, which lets a resume claim it.
    if (rearm) {
        InterlockedIncrement(&t->outstanding);
    } else {
        InterlockedExchange(&transfer->out, 0);
    }
    const LONG left = InterlockedDecrement(&t->outstanding);
    if (left == 0 && t->state != kTransportRunning) {
        KeSetEvent(&t->idleEvent, 0, FALSE);
    }
    // Armed last, because the DPC may fire on another processor and send the transfer at once.
    if (rearm) {
        ArmTransfer(transfer, kRearmAfterCompletionMs);
    }
    KeReleaseSpinLock(&t->completionLock, old);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

void QueueFrameWork(TransportState* t, FrameSlot* slot) {
    // Rate changes are considered only while slot 0 is current, not for each frame.
    if (t->currentSlot == 0) {
        QueueRateChange(t);
    }
    // Without a work item the frame is counted as a failure and dropped; the ready flag and the
    // outstanding count stay as they were.
    if (slot->work == nullptr || slot->work->item == nullptr) {
        InterlockedIncrement64(&t->stats.workItemFailures);
        return;
    }
    // The unit and the cleared flag must come before queuing. The work item may run at once, and a
    // later write of 0 would undo the ready flag it sets.
    InterlockedIncrement(&t->outstanding);
    InterlockedExchange(&slot->ready, 0);
    InterlockedIncrement64(&t->stats.framesQueued);
    IoQueueWorkItem(slot->work->item, &RunFrameWork, DelayedWorkQueue, slot->work);
}

void InitTransport(TransportState* t, PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT nextDevice,
                   PDEVICE_OBJECT physicalDevice) {
    t->functionalDevice = functionalDevice;
    t->nextDevice = nextDevice;
    t->physicalDevice = physicalDevice;
    KeInitializeSpinLock(&t->completionLock);
    KeInitializeSpinLock(&t->workLock);
    // A count of 1 with a limit of 1 makes each semaphore a lock with a single holder, which,
    // unlike a spin lock, may be held while blocking.
    KeInitializeSemaphore(&t->streamSemaphore, 1, 1);
    KeInitializeSemaphore(&t->frameSemaphore, 1, 1);
    // A synchronization event resets itself when a wait succeeds, so each signal wakes one wait
    // and WaitForIdle then checks the count again.
    KeInitializeEvent(&t->idleEvent, SynchronizationEvent, FALSE);
}

namespace {

// Payload bytes foreseen per requested width, with the size group of the camera mode table it uses.
struct SlotSize {
    int32_t width;
    int32_t group;
    ULONG payload;
};
// SlotBufferSize falls back to the last row for an unknown width, so the order of rows matters.
constexpr SlotSize kSlotSizes[] = {
    {640, 0, 464640}, {352, 1, 117120}, {320, 2, 157440}, {176, 3, 40320}, {160, 4, 40320},
};
constexpr ULONG kFrameFraming = cam::kFrameHeaderSize + cam::kFrameTrailerSize;

// The largest frame any row of a size group can put on the wire, framing included.
constexpr ULONG LargestFrame(int32_t group) {
    ULONG largest = 0;
    // Alternate settings are counted from 1 here; the loop includes kAlternateCount itself and
    // leaves out 0.
    for (int a = 1; a <= cam::kAlternateCount; ++a) {
        for (int r = 0; r < cam::kRateIndexCount; ++r) {
            const cam::CameraModeRow& row = cam::CameraModeTable[cam::ModeRowIndex(a, group, r)];
            const cam::CaptureSize size = cam::kCaptureSizes[group];
            largest = std::max<ULONG>(
                largest, cam::FrameBytes(size.width, size.height, row.compressed != 0, row.bandBits));
        }
    }
    return largest;
}
// Evaluated at compile time, so a mode table change that outgrows a slot breaks the build instead
// of overrunning a buffer while streaming.
constexpr bool EverySlotHoldsItsFrames() {
    for (const SlotSize& s : kSlotSizes) {
        if (s.payload + kFrameFraming < LargestFrame(s.group)) return false;
    }
    return true;
}
static_assert(EverySlotHoldsItsFrames(), "a slot is smaller than a frame of its mode table rows");

}  // namespace

ULONG SlotBufferSize(int32_t requestedWidth) {
    for (const SlotSize& s : kSlotSizes) {
        if (s.width == requestedWidth) return s.payload + kFrameFraming;
    }
    // A width that is not listed, such as 800, gets 40320 bytes plus framing.
    return kSlotSizes[std::size(kSlotSizes) - 1].payload + kFrameFraming;
}

// The caller must already have counted a unit for this transfer and takes it back on failure; an
// error return means nothing was sent. The packet size and pipe come from SelectUsbConfiguration.
NTSTATUS StartIsoTransfer(TransportState* t, PDEVICE_OBJECT target, int32_t index) {
    if (t->maxPacketSize <= 0) {
        return STATUS_UNSUCCESSFUL;
    }
    if (index < 0 || index >= kTransfers || target == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* transfer = static_cast<IsoTransfer*>(PoolAllocTransport(sizeof(IsoTransfer)));
    if (transfer == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    transfer->bufferSize = static_cast<ULONG>(t->maxPacketSize) * kPacketsPerTransfer;
    transfer->irp = IoAllocateIrp(static_cast<CCHAR>(target->StackSize + 1), FALSE);
    transfer->buffer = static_cast<BYTE*>(PoolAllocTransport(transfer->bufferSize));
    transfer->urb = static_cast<PURB>(PoolAllocTransport(kIsoUrbBytes));
    if (transfer->irp == nullptr || transfer->buffer == nullptr || transfer->urb == nullptr) {
        FreeTransfer(transfer);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The handle is copied, so transfers must be freed before another interface selection replaces
    // the transport's pipes.
    transfer->pipe = t->videoPipe;
    transfer->target = target;
    transfer->transport = t;
    transfer->index = index;
    KeInitializeTimer(&transfer->timer);
    KeInitializeDpc(&transfer->dpc, &RearmDpc, transfer);
    // Out before it is seen: a resume on another thread must not re-arm a transfer about to be sent.
    InterlockedExchange(&transfer->out, 1);
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&t->transfers[index]), transfer);
    // Success only means the transfer was handed over. Later errors show up in TransferComplete.
    SendTransfer(transfer);
    return STATUS_SUCCESS;
}

// Fills only the gaps: existing slots and transfers are kept, so a new width takes effect only
// after FreeTransport has emptied the ring. The state should already be running, or the first
// completions park their transfers instead of re-arming them.
NTSTATUS AllocateFrameRing(TransportState* t, PDEVICE_OBJECT target, int32_t requestedWidth) {
    const ULONG dataSize = SlotBufferSize(requestedWidth);
    NTSTATUS status = STATUS_SUCCESS;
    if (t->rateWork == nullptr) {
        auto* work = static_cast<RateChangeWork*>(PoolAllocTransport(sizeof(RateChangeWork)));
        if (work != nullptr) {
            work->transport = t;
            work->item = IoAllocateWorkItem(t->physicalDevice != nullptr ? t->physicalDevice : target);
            // The record is kept only together with its item, so FreeTransport can free the item
            // without a check.
            if (work->item == nullptr) {
                PoolFree(work);
                work = nullptr;
            }
        }
        t->rateWork = work;  // without it rate changes are skipped, frames still flow
    }
    for (int32_t i = 0; i < kFrameSlots; ++i) {
        if (t->slots[i] != nullptr) {
            continue;
        }
        auto* slot = static_cast<FrameSlot*>(PoolAllocTransport(sizeof(FrameSlot)));
        if (slot == nullptr) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            continue;
        }
        slot->target = target;
        slot->data = static_cast<BYTE*>(PoolAllocTransport(dataSize));
        // The size is 0 when the buffer is missing, so it does not promise room that isn't there.
        slot->dataSize = slot->data != nullptr ? dataSize : 0;
        slot->header = static_cast<FrameHeaderRecord*>(PoolAllocTransport(sizeof(FrameHeaderRecord)));
        slot->lastPacketLength = kLastPacketUnknown;
        slot->transport = t;
        slot->ready = 1;
        slot->index = i;
        slot->work = static_cast<FrameWork*>(PoolAllocTransport(sizeof(FrameWork)));
        if (slot->work != nullptr) {
            slot->work->slot = slot;
            slot->work->item = IoAllocateWorkItem(t->physicalDevice != nullptr ? t->physicalDevice : target);
            slot->workItems[0] = slot->work->item;
        }
        KIRQL old;
        // The slot is filled in completely before it is published under the lock that completions
        // hold while assembling.
        KeAcquireSpinLock(&t->completionLock, &old);
        t->slots[i] = slot;
        KeReleaseSpinLock(&t->completionLock, old);
    }
    for (int32_t i = 0; i < kTransfers; ++i) {
        if (t->transfers[i] != nullptr) {
            continue;
        }
        // Slots that failed to allocate leave gaps. If slot 0 is missing and slot 1 exists,
        // assembly starts at 1; with no slot at all, no transfer is sent.
        int32_t first = -1;
        for (int32_t s = 0; s < kFrameSlots; ++s) {
            if (t->slots[s] != nullptr) {
                first = s;
                break;
            }
        }
        if (first < 0) {
            return STATUS_UNSUCCESSFUL;
        }
        KIRQL old;
        KeAcquireSpinLock(&t->completionLock, &old);
        t->currentSlot = first;
        KeReleaseSpinLock(&t->completionLock, old);
        // Counted before the send, since the transfer can complete and drop its unit before
        // StartIsoTransfer returns.
        InterlockedIncrement(&t->outstanding);
        status = StartIsoTransfer(t, target, i);
        if (!NT_SUCCESS(status)) {
            // Nothing went out, so nothing will complete: give the unit back or stop would wait forever.
            CompleteTransportWork(t);
        }
    }
    return status;
}

void CompleteTransportWork(TransportState* t) {
    KIRQL old;
    KeAcquireSpinLock(&t->workLock, &old);
    const LONG left = InterlockedDecrement(&t->outstanding);
    // No signal is needed while running: pause and stop change the state before they look at the
    // count, so a waiter arriving later sees the 0 itself.
    if (left == 0 && t->state != kTransportRunning) {
        KeSetEvent(&t->idleEvent, 0, FALSE);
    }
    KeReleaseSpinLock(&t->workLock, old);
}

namespace {

// Waits until every transfer, armed timer and queued work item is back (passive level).
void WaitForIdle(TransportState* t) {
    // idleEvent may hold a signal from an earlier drain; the count decides.
    while (t->outstanding != 0) {
        // The wait cancels nothing; it relies on transfers completing and work items finishing by
        // themselves.
        KeWaitForSingleObject(&t->idleEvent, Executive, KernelMode, FALSE, nullptr);
    }
    // The last unit is dropped inside these locks; once both were free, no completion or work item is
    // still inside the transport's code.
    KIRQL old;
    KeAcquireSpinLock(&t->completionLock, &old);
    KeReleaseSpinLock(&t->completionLock, old);
    KeAcquireSpinLock(&t->workLock, &old);
    KeReleaseSpinLock(&t->workLock, old);
}

}  // namespace

// Resumes a paused transport or pauses a running one. Other combinations, such as resuming a
// stopped transport, change nothing and still return success.
NTSTATUS StartStopStreaming(TransportState* t, bool pause) {
    if (!pause && t->state == kTransportPaused) {
        {
            // The bytes before the pause belong to no frame; the first packet after it only sets the
            // length that the next frame start is measured against.
            KIRQL old;
            KeAcquireSpinLock(&t->completionLock, &old);
            for (FrameSlot* slot : t->slots) {
                if (slot != nullptr) {
                    slot->lastPacketLength = kLastPacketUnknown;
                }
            }
            if (FrameSlot* cur = t->slots[t->currentSlot]) {
                cur->discard = 1;
            }
            KeReleaseSpinLock(&t->completionLock, old);
        }
        InterlockedExchange(&t->active, 1);
        // Must precede the re-arming below: a transfer that completes in any other state parks
        // again.
        InterlockedExchange(&t->state, kTransportRunning);
        // A transfer still out (started while the pause was under way) goes on from its completion.
        for (IsoTransfer* transfer : t->transfers) {
            // The exchange claims a parked transfer by turning 0 into 1, so it cannot be armed
            // twice. The unit is counted before the timer can fire.
            if (transfer != nullptr && InterlockedCompareExchange(&transfer->out, 1, 0) == 0) {
                InterlockedIncrement(&t->outstanding);
                ArmTransfer(transfer, kRearmAtResumeMs);
            }
        }
    } else if (pause && t->state == kTransportRunning) {
        // Changed before the wait, otherwise each completion would re-arm its transfer and the
        // count would not drain. The parked transfers keep their buffers for the resume.
        InterlockedExchange(&t->state, kTransportPaused);
        InterlockedExchange(&t->active, 0);
        WaitForIdle(t);
    }
    return STATUS_SUCCESS;
}

void SetTransportRunning(TransportState* t) {
    t->completedFrames = -1;
    t->frameInfo.PictureNumber = 0;
    t->frameInfo.DropCount = 0;
    t->frameInfo.dwFrameFlags = 0;
    t->firstFrame = 1;
    InterlockedExchange(&t->active, 1);
    // Written last, so code that sees the running state also finds the counters reset.
    InterlockedExchange(&t->state, kTransportRunning);
}

// Blocks at passive level until the transport is drained. From a pause that has finished, the
// count is already 0 and the wait ends at once.
void StopTransport(TransportState* t) {
    InterlockedExchange(&t->state, kTransportStopped);
    if (t->hooks.setStreamingLight != nullptr) {
        t->hooks.setStreamingLight(t->hooks.context, false);
    }
    WaitForIdle(t);
}

// The caller must not hold streamSemaphore: it has a single unit, so waiting for it again would
// never end. It stays held until the ring is gone.
void StopAndFreeTransport(TransportState* t) {
    // A queued rate change waiting for the semaphore sees the stop and gives its unit back.
    KeWaitForSingleObject(&t->streamSemaphore, Executive, KernelMode, FALSE, nullptr);
    StopTransport(t);
    FreeTransport(t);
    KeReleaseSemaphore(&t->streamSemaphore, 0, 1, FALSE);
}

// The transport must be drained first, as by StopTransport. Pointers are cleared as they are
// freed, so AllocateFrameRing can build a new ring afterwards.
void FreeTransport(TransportState* t) {
    for (IsoTransfer*& transfer : t->transfers) {
        FreeTransfer(transfer);
        transfer = nullptr;
    }
    for (FrameSlot*& slot : t->slots) {
        if (slot == nullptr) {
            continue;
        }
        PoolFree(slot->data);
        PoolFree(slot->header);
        // The item goes before the work record, which holds the pointer to it.
        if (slot->work != nullptr && slot->work->item != nullptr) {
            IoFreeWorkItem(slot->work->item);
        }
        PoolFree(slot->work);
        PoolFree(slot);
        slot = nullptr;
    }
    if (t->rateWork != nullptr) {
        IoFreeWorkItem(t->rateWork->item);
        PoolFree(t->rateWork);
        t->rateWork = nullptr;
    }
    t->currentSlot = 0;
    // Comes after the transfers are freed, because the selection replaces the pipe handles they
    // copied. It sends blocking requests, so passive level is required; the result does not affect
    // the teardown.
    if (t->nextDevice != nullptr) {
        (void)SelectUsbConfiguration(t, 0);
    }
}

// Forgets the pointers without freeing anything, so it must not be used on a ring that still owns
// memory. AllocateFrameRing and FreeTransport take any non-null entry as live.
void ClearTransportRing(TransportState* t) {
    for (FrameSlot*& slot : t->slots) {
        slot = nullptr;
    }
    for (IsoTransfer*& transfer : t->transfers) {
        transfer = nullptr;
    }
}

}  // namespace driver::core
