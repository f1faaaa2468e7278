// USB transport: configuration, isochronous transfers, frame ring and frame work items.
#include "driver/core/usb_transport.h"

#include <cstring>

#include "driver/core/pool_alloc.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbd_helpers.h"

namespace driver::core {

void ApplyRateChange(PDEVICE_OBJECT device, PVOID context);  // frame_pipeline.cpp

namespace {

constexpr ULONG kInterfaceInfoBytes = static_cast<ULONG>(GET_USBD_INTERFACE_SIZE(2));
static_assert(kInterfaceInfoBytes == 72);
constexpr ULONG kIsoUrbBytes = static_cast<ULONG>(GET_ISO_URB_SIZE(kPacketsPerTransfer));
static_assert(kIsoUrbBytes == 536);
constexpr ULONG kIsoFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;

LARGE_INTEGER RelativeMs(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10'000;
    return t;
}

uint16_t BigEndian16(const BYTE* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// ---- Synchronous submission.

NTSTATUS SignalLocalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void SetUrbStackLocation(PIRP irp, PURB urb) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
}

NTSTATUS GetDescriptor(PDEVICE_OBJECT target, UCHAR type, void* buffer, ULONG length) {
    auto* urb = static_cast<PURB>(PoolAllocTransport(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST)));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0, buffer, nullptr, length,
                                 nullptr);
    NTSTATUS status = SubmitUrbSync(target, urb);
    if (NT_SUCCESS(status) && urb->UrbControlDescriptorRequest.TransferBufferLength < length) {
        status = STATUS_UNSUCCESSFUL;  // a short descriptor would leave fields unset
    }
    ExFreePool(urb);
    return status;
}

// ---- Transfers.

NTSTATUS TransferComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

void BuildIsoUrb(IsoTransfer* transfer) {
    std::memset(transfer->urb, 0, kIsoUrbBytes);
    auto& iso = transfer->urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(kIsoUrbBytes);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = transfer->pipe;
    iso.TransferFlags = kIsoFlags;
    iso.TransferBuffer = transfer->buffer;
    iso.TransferBufferLength = transfer->bufferSize;
    iso.StartFrame = 0;
    iso.NumberOfPackets = kPacketsPerTransfer;
    const ULONG packetSize = transfer->bufferSize / kPacketsPerTransfer;
    for (ULONG i = 0; i < kPacketsPerTransfer; ++i) {
        iso.IsoPacket[i].Offset = i * packetSize;
    }
}

void SendTransfer(IsoTransfer* transfer) {
    BuildIsoUrb(transfer);
    IoReuseIrp(transfer->irp, STATUS_SUCCESS);
    SetUrbStackLocation(transfer->irp, transfer->urb);
    IoSetCompletionRoutine(transfer->irp, &TransferComplete, transfer, TRUE, TRUE, TRUE);
    (void)IoCallDriver(transfer->target, transfer->irp);
}

void RearmDpc(PKDPC, PVOID context, PVOID, PVOID) { SendTransfer(static_cast<IsoTransfer*>(context)); }

void ArmTransfer(IsoTransfer* transfer, LONG delayMs) {
    KeInitializeTimer(&transfer->timer);
    KeInitializeDpc(&transfer->dpc, &RearmDpc, transfer);
    KeSetTimer(&transfer->timer, RelativeMs(delayMs), &transfer->dpc);
}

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
    if (transport->frameSink != nullptr) {
        transport->frameSink->DeliverFrame(slot);
        return;
    }
    InterlockedExchange(&slot->ready, 1);
    CompleteTransportWork(transport);
}

void QueueRateChange(TransportState* t) {
    RateChangeWork* work = t->rateWork;
    // One rate-change item at a time; a cycle that finds it still busy has nothing new to add.
    if (work == nullptr || work->item == nullptr || InterlockedCompareExchange(&work->busy, 1, 0) != 0) {
        return;
    }
    InterlockedIncrement(&t->outstanding);
    IoQueueWorkItem(work->item, &ApplyRateChange, DelayedWorkQueue, work);
}

// Completion side, under completionLock: the slot just finished is handed to the pipeline.
void QueueFrameWork(TransportState* t, FrameSlot* slot) {
    if (t->currentSlot == 0) {
        QueueRateChange(t);
    }
    if (slot->work == nullptr || slot->work->item == nullptr) {
        InterlockedIncrement64(&t->stats.workItemFailures);
        return;
    }
    InterlockedIncrement(&t->outstanding);
    InterlockedExchange(&slot->ready, 0);
    InterlockedIncrement64(&t->stats.framesQueued);
    IoQueueWorkItem(slot->work->item, &RunFrameWork, DelayedWorkQueue, slot->work);
}

// ---- Assembly, under completionLock.

// Bytes a slot may take: the expected size, never more than its buffer.
ULONG CopyLimit(const TransportState* t, const FrameSlot* slot) {
    const ULONG expected = ExpectedFrameSize(t);
    return expected < slot->dataSize ? expected : slot->dataSize;
}

void BeginNextFrame(TransportState* t, const BYTE* bytes, ULONG length) {
    FrameSlot* cur = t->slots[t->currentSlot];
    const ULONG expected = ExpectedFrameSize(t);
    if (cur != nullptr) {
        if (cur->skipped) {
            // Its counters are those of a frame delivered before; it must not go out twice.
            cur->skipped = 0;
        } else if (cur->discard) {
            InterlockedIncrement64(&t->stats.framesDiscarded);
        } else if (cur->received == expected && cur->fill == expected && expected != 0 && cur->ready) {
            ParseFrameHeader(cur);
            ++t->completedFrames;
            QueueFrameWork(t, cur);
        } else if (cur->received != 0) {
            InterlockedIncrement64(cur->overlong ? &t->stats.framesOverlong : &t->stats.framesWrongSize);
        }
    }

    int32_t nextIndex = -1;
    for (int32_t probe = 1; probe <= kFrameSlots; ++probe) {
        const int32_t i = (t->currentSlot + probe) % kFrameSlots;
        if (t->slots[i] != nullptr) {
            nextIndex = i;
            break;
        }
    }
    if (nextIndex < 0) {
        return;
    }
    t->currentSlot = nextIndex;
    FrameSlot* next = t->slots[nextIndex];
    if (!next->ready || next->data == nullptr) {
        // Dropped: the packets up to the next frame start find the slot busy too.
        next->skipped = 1;
        InterlockedIncrement64(&t->stats.framesBusySlot);
        return;
    }
    next->fill = 0;
    next->received = 0;
    next->discard = 0;
    next->skipped = 0;
    next->overlong = 0;
    if (length == 0) {
        return;
    }
    next->received = length;
    if (length > CopyLimit(t, next)) {
        next->overlong = 1;
        return;
    }
    std::memcpy(next->data, bytes, length);
    next->fill = length;
}

void AppendPacket(TransportState* t, const BYTE* bytes, ULONG length) {
    FrameSlot* slot = t->slots[t->currentSlot];
    if (length == 0 || slot == nullptr || slot->data == nullptr || !slot->ready || slot->discard ||
        slot->skipped) {
        return;
    }
    // Every byte counts, copied or not, so that an over-long frame never passes as a whole one.
    slot->received += length;
    if (slot->overlong || length > CopyLimit(t, slot) - slot->fill) {
        slot->overlong = 1;
        return;
    }
    std::memcpy(slot->data + slot->fill, bytes, length);
    slot->fill += length;
}

NTSTATUS TransferComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* transfer = static_cast<IsoTransfer*>(context);
    TransportState* t = transfer->transport;
    (void)irp;
    KIRQL old;
    KeAcquireSpinLock(&t->completionLock, &old);
    InterlockedIncrement64(&t->stats.transfers);
    const auto& iso = transfer->urb->UrbIsochronousTransfer;
    ULONG packets = iso.NumberOfPackets;
    if (packets > kPacketsPerTransfer) {
        packets = kPacketsPerTransfer;
    }
    AssemblePackets(t, transfer->buffer, transfer->bufferSize, iso.IsoPacket, packets);

    // The timer's unit is counted before this transfer's unit is dropped, so the count never passes
    // through 0 while the transfer is about to go out again.
    const bool rearm = t->state == kTransportRunning;
    if (rearm) {
        InterlockedIncrement(&t->outstanding);
    }
    const LONG left = InterlockedDecrement(&t->outstanding);
    if (left == 0 && t->state != kTransportRunning) {
        KeSetEvent(&t->idleEvent, 0, FALSE);
    }
    if (rearm) {
        ArmTransfer(transfer, kRearmAfterCompletionMs);
    }
    KeReleaseSpinLock(&t->completionLock, old);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

void InitTransport(TransportState* t, PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT nextDevice,
                   PDEVICE_OBJECT physicalDevice) {
    t->functionalDevice = functionalDevice;
    t->nextDevice = nextDevice;
    t->physicalDevice = physicalDevice;
    KeInitializeSpinLock(&t->completionLock);
    KeInitializeSpinLock(&t->workLock);
    KeInitializeSemaphore(&t->streamSemaphore, 1, 1);
    KeInitializeSemaphore(&t->frameSemaphore, 1, 1);
    KeInitializeEvent(&t->idleEvent, SynchronizationEvent, FALSE);
}

ULONG ExpectedFrameSize(const TransportState* t) {
    const CameraModeBlock& m = t->cameraMode;
    const FrameSize size = CameraSizeFromIndex(m.cameraSizeIndex);
    const ULONG w = size.width;
    const ULONG h = size.height;
    if (m.compressed != 0) {
        return h * (m.bandBits / 16u + 1u) * 2u / 4u + 12u;
    }
    return w * h * 12u / 8u + 12u;
}

ULONG SlotBufferSize(int32_t requestedWidth) {
    switch (requestedWidth) {
    case 640:
        return 464640 + 12;
    case 352:
        return 117120 + 12;
    case 320:
        return 157440 + 12;
    default:
        return 40320 + 12;
    }
}

NTSTATUS SubmitUrbSync(PDEVICE_OBJECT target, PURB urb) {
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    SetUrbStackLocation(irp, urb);
    IoSetCompletionRoutine(irp, &SignalLocalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(target, irp);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout = RelativeMs(kSyncUrbTimeoutMs);
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = STATUS_IO_TIMEOUT;
        } else {
            status = irp->IoStatus.Status;
        }
    }
    IoFreeIrp(irp);
    return status;
}

NTSTATUS PipeRequest(PDEVICE_OBJECT target, bool reset, USBD_PIPE_HANDLE pipe) {
    auto* urb = static_cast<PURB>(PoolAllocTransport(sizeof(_URB_PIPE_REQUEST)));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbHeader.Function = reset ? URB_FUNCTION_SYNC_RESET_PIPE : URB_FUNCTION_ABORT_PIPE;
    urb->UrbPipeRequest.PipeHandle = pipe;
    const NTSTATUS status = SubmitUrbSync(target, urb);
    ExFreePool(urb);
    return status;
}

NTSTATUS SelectUsbConfiguration(TransportState* t, int32_t alternate) {
    PDEVICE_OBJECT target = t->nextDevice;
    if (target == nullptr || alternate < 0 || alternate > 255) {
        return STATUS_INVALID_PARAMETER;
    }
    USB_DEVICE_DESCRIPTOR device{};
    NTSTATUS status = GetDescriptor(target, USB_DEVICE_DESCRIPTOR_TYPE, &device, sizeof(device));
    if (!NT_SUCCESS(status)) {
        return status;
    }
    t->vendorId = device.idVendor;
    t->productId = device.idProduct;

    USB_CONFIGURATION_DESCRIPTOR head{};
    status = GetDescriptor(target, USB_CONFIGURATION_DESCRIPTOR_TYPE, &head, sizeof(head));
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (head.wTotalLength < sizeof(head)) {
        return STATUS_UNSUCCESSFUL;
    }
    auto* config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(PoolAllocTransport(head.wTotalLength));
    if (config == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = GetDescriptor(target, USB_CONFIGURATION_DESCRIPTOR_TYPE, config, head.wTotalLength);
    if (!NT_SUCCESS(status)) {
        PoolFree(config);
        return status;
    }
    if (config->wTotalLength > head.wTotalLength) {
        config->wTotalLength = head.wTotalLength;  // parse no further than what was read
    }
    PUSB_INTERFACE_DESCRIPTOR iface = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
    if (iface == nullptr) {
        PoolFree(config);
        return STATUS_UNSUCCESSFUL;
    }
    USBD_INTERFACE_LIST_ENTRY list[2] = {{iface, nullptr}, {nullptr, nullptr}};
    PURB select = USBD_CreateConfigurationRequestEx(config, list);
    if (select == nullptr) {
        PoolFree(config);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = SubmitUrbSync(target, select);
    const USBD_CONFIGURATION_HANDLE configHandle = select->UrbSelectConfiguration.ConfigurationHandle;
    ExFreePool(select);
    PoolFree(config);
    if (!NT_SUCCESS(status)) {
        return status;
    }

    const ULONG selectBytes = static_cast<ULONG>(GET_SELECT_INTERFACE_REQUEST_SIZE(2));
    auto* urb = static_cast<PURB>(PoolAllocTransport(selectBytes));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildSelectInterfaceRequest(urb, static_cast<USHORT>(selectBytes), configHandle, 0,
                                   static_cast<UCHAR>(alternate));
    urb->UrbSelectInterface.Interface.Length = static_cast<USHORT>(kInterfaceInfoBytes);
    urb->UrbSelectInterface.Interface.NumberOfPipes = 2;
    for (ULONG i = 0; i < 2; ++i) {
        urb->UrbSelectInterface.Interface.Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    status = SubmitUrbSync(target, urb);
    if (NT_SUCCESS(status)) {
        const USBD_INTERFACE_INFORMATION& info = urb->UrbSelectInterface.Interface;
        if (info.NumberOfPipes < 2) {
            status = STATUS_UNSUCCESSFUL;
        } else {
            t->firstPipe = info.Pipes[0].PipeHandle;
            t->videoPipe = info.Pipes[1].PipeHandle;
            t->maxPacketSize = info.Pipes[1].MaximumPacketSize;
        }
    }
    PoolFree(urb);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    if (alternate > 0) {
        status = PipeRequest(target, true, t->videoPipe);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    t->alternateSetting = alternate;
    return STATUS_SUCCESS;
}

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
    transfer->pipe = t->videoPipe;
    transfer->target = target;
    transfer->transport = t;
    transfer->index = index;
    KeInitializeTimer(&transfer->timer);
    KeInitializeDpc(&transfer->dpc, &RearmDpc, transfer);
    t->transfers[index] = transfer;
    SendTransfer(transfer);
    return STATUS_SUCCESS;
}

NTSTATUS AllocateFrameRing(TransportState* t, PDEVICE_OBJECT target, int32_t requestedWidth) {
    const ULONG dataSize = SlotBufferSize(requestedWidth);
    NTSTATUS status = STATUS_SUCCESS;
    if (t->rateWork == nullptr) {
        auto* work = static_cast<RateChangeWork*>(PoolAllocTransport(sizeof(RateChangeWork)));
        if (work != nullptr) {
            work->transport = t;
            work->item = IoAllocateWorkItem(t->physicalDevice != nullptr ? t->physicalDevice : target);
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
        KeAcquireSpinLock(&t->completionLock, &old);
        t->slots[i] = slot;
        KeReleaseSpinLock(&t->completionLock, old);
    }
    for (int32_t i = 0; i < kTransfers; ++i) {
        if (t->transfers[i] != nullptr) {
            continue;
        }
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
        InterlockedIncrement(&t->outstanding);
        status = StartIsoTransfer(t, target, i);
        if (!NT_SUCCESS(status)) {
            // Nothing went out, so nothing will complete: give the unit back or stop would wait forever.
            CompleteTransportWork(t);
        }
    }
    return status;
}

void AssemblePackets(TransportState* t, const BYTE* buffer, ULONG bufferSize,
                     const USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG packetCount) {
    FrameSlot* entry = t->slots[t->currentSlot];
    if (entry == nullptr) {
        return;
    }
    const ULONG maxPacket = t->maxPacketSize > 0 ? static_cast<ULONG>(t->maxPacketSize) : 0;
    for (ULONG i = 0; i < packetCount && t->state == kTransportRunning; ++i) {
        entry->newFrame = 0;
        const USBD_ISO_PACKET_DESCRIPTOR& p = packets[i];
        ULONG length = p.Length;
        bool error = USBD_ERROR(p.Status);
        // A packet the bus describes outside the transfer buffer is treated as damaged.
        if (!error && (length > maxPacket || p.Offset > bufferSize || length > bufferSize - p.Offset)) {
            error = true;
        }
        FrameSlot* s = t->slots[t->currentSlot];
        if (error) {
            length = 0;
            InterlockedIncrement64(&t->stats.packetErrors);
        } else if (s != nullptr) {
            if (length > s->lastPacketLength) {
                s->newFrame = 1;
                s->discard = 0;
            }
            s->lastPacketLength = length;
        }
        if (!t->active && s != nullptr) {
            s->newFrame = 0;
            s->discard = 1;
            s->lastPacketLength = kLastPacketUnknown;
        }
        const BYTE* bytes = length != 0 ? buffer + p.Offset : nullptr;
        if (entry->newFrame) {
            BeginNextFrame(t, bytes, length);
        } else {
            AppendPacket(t, bytes, length);
        }
    }
}

void ParseFrameHeader(FrameSlot* slot) {
    FrameHeaderRecord* h = slot->header;
    if (h == nullptr || slot->received < kFrameHeaderBytes + kFrameTrailerBytes ||
        slot->fill < kFrameHeaderBytes + kFrameTrailerBytes) {
        return;
    }
    const BYTE* d = slot->data;
    const ULONG n = slot->fill;
    switch (d[1]) {
    case 1:
        h->level = BigEndian16(d + 2);
        h->load = BigEndian16(d + 4);
        h->extra = BigEndian16(d + 6);
        h->trailer[0] = d[n - 4];
        h->trailer[1] = d[n - 3];
        h->trailer[2] = d[n - 2];
        h->trailer[3] = d[n - 1];
        break;
    case 2:
        h->level = BigEndian16(d + 2);
        h->load = BigEndian16(d + 4);
        h->trailer[0] = d[n - 4];
        h->trailer[1] = d[n - 3];
        h->trailer[2] = d[n - 2];
        h->trailer[3] = d[7];
        break;
    default:
        break;
    }
}

void CompleteTransportWork(TransportState* t) {
    KIRQL old;
    KeAcquireSpinLock(&t->workLock, &old);
    const LONG left = InterlockedDecrement(&t->outstanding);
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
        InterlockedExchange(&t->state, kTransportRunning);
        for (IsoTransfer* transfer : t->transfers) {
            if (transfer != nullptr) {
                InterlockedIncrement(&t->outstanding);
                ArmTransfer(transfer, kRearmAtResumeMs);
            }
        }
    } else if (pause && t->state == kTransportRunning) {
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
    InterlockedExchange(&t->state, kTransportRunning);
}

void StopTransport(TransportState* t) {
    InterlockedExchange(&t->state, kTransportStopped);
    if (t->hooks.setStreamingLight != nullptr) {
        t->hooks.setStreamingLight(t->hooks.context, false);
    }
    WaitForIdle(t);
}

void StopAndFreeTransport(TransportState* t) {
    // A queued rate change waiting for the semaphore sees the stop and gives its unit back.
    KeWaitForSingleObject(&t->streamSemaphore, Executive, KernelMode, FALSE, nullptr);
    StopTransport(t);
    FreeTransport(t);
    KeReleaseSemaphore(&t->streamSemaphore, 0, 1, FALSE);
}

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
    if (t->nextDevice != nullptr) {
        (void)SelectUsbConfiguration(t, 0);
    }
}

void ClearTransportRing(TransportState* t) {
    for (FrameSlot*& slot : t->slots) {
        slot = nullptr;
    }
    for (IsoTransfer*& transfer : t->transfers) {
        transfer = nullptr;
    }
}

}  // namespace driver::core
