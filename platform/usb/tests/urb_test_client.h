// Test side of the bus: URBs sent on IRPs to the PDO, synchronously or as streaming isochronous reads.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/usb/host_controller.h"
#include "platform/usb/urb.h"
#include "platform/usb/usbd_helpers.h"

namespace platform::usb::testing {

// `status` is the final status read from the IRP. `pended` records whether IoCallDriver itself
// returned STATUS_PENDING, which the final status no longer shows.
struct SyncResult {
    NTSTATUS status;
    bool pended;
};

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion processing here, so the IRP stays
// with the submitter, which still reads its status and frees it.
inline NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends one URB and waits for it; with `timeoutMs` > 0 cancels it after that long, as a driver would.
inline SyncResult SubmitUrb(PDEVICE_OBJECT pdo, PURB urb, LONGLONG timeoutMs = 0) {
    PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
    KEVENT done;
    // A notification event stays signaled, so a completion that runs before the wait begins is not
    // lost.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &SignalEvent, &done, TRUE, TRUE, TRUE);
    const NTSTATUS s = IoCallDriver(pdo, irp);
    SyncResult r{s, s == STATUS_PENDING};
    if (s == STATUS_PENDING) {
        LARGE_INTEGER t;
        // Negative means relative, in units of 100 ns: 250 ms becomes -2,500,000. With `timeoutMs`
        // 0 the wait gets a null timeout instead and has no limit.
        t.QuadPart = -timeoutMs * 10'000;
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, timeoutMs > 0 ? &t : nullptr) ==
            STATUS_TIMEOUT) {
            // Cancelling only asks for completion, and the transfer may still finish normally
            // first. The second wait has no limit because `done` and the URB must outlive the
            // completion routine.
            IoCancelIrp(irp);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
    }
    r.status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return r;
}

// The size of `data` is the request length in both directions; an empty vector sends a null buffer
// with length 0. `usbd`, if given, is written on failure too.
inline SyncResult VendorRequest(PDEVICE_OBJECT pdo, bool in, UCHAR request, USHORT value, USHORT index,
                                std::vector<uint8_t>& data, USBD_STATUS* usbd = nullptr,
                                LONGLONG timeoutMs = 0) {
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT, 0, request, value,
                          index, data.empty() ? nullptr : data.data(), nullptr,
                          static_cast<ULONG>(data.size()), nullptr);
    const SyncResult r = SubmitUrb(pdo, &urb, timeoutMs);
    if (usbd) *usbd = urb.UrbHeader.Status;
    // The bus returns the byte count in TransferBufferLength: ask for 64, get 18, and `data`
    // shrinks to 18. A failed read keeps its size.
    if (in && NT_SUCCESS(r.status)) data.resize(urb.UrbControlVendorClassRequest.TransferBufferLength);
    return r;
}

// Reads the descriptors, selects configuration 1 and then interface 0 at `alternate`; returns the
// status and the pipes (first, video).
struct Pipes {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    USBD_CONFIGURATION_HANDLE config = nullptr;
    USBD_PIPE_HANDLE first = nullptr;
    USBD_PIPE_HANDLE video = nullptr;
    USHORT videoMaxPacket = 0;
};

// Needs `pipes.config` from an earlier configuration request. The handles are replaced only on
// success, so after a failure `pipes` still holds the previous ones.
inline NTSTATUS SelectAlternate(PDEVICE_OBJECT pdo, Pipes& pipes, UCHAR alternate) {
    // 80 bytes for the request with its one built-in pipe entry plus 24 for a second, 104 in all,
    // since Pipes[1] is read below.
    std::vector<uint8_t> buf(GET_SELECT_INTERFACE_REQUEST_SIZE(2), 0);
    auto* urb = reinterpret_cast<PURB>(buf.data());
    UsbBuildSelectInterfaceRequest(urb, static_cast<USHORT>(buf.size()), pipes.config, 0, alternate);
    urb->UrbSelectInterface.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(2));
    const SyncResult r = SubmitUrb(pdo, urb);
    if (NT_SUCCESS(r.status)) {
        pipes.first = urb->UrbSelectInterface.Interface.Pipes[0].PipeHandle;
        pipes.video = urb->UrbSelectInterface.Interface.Pipes[1].PipeHandle;
        pipes.videoMaxPacket = urb->UrbSelectInterface.Interface.Pipes[1].MaximumPacketSize;
    }
    return r.status;
}

// Stops at the first failing step and returns its status, so the pipe handles are set only if
// `status` is a success.
inline Pipes Configure(PDEVICE_OBJECT pdo, UCHAR alternate) {
    Pipes pipes;
    USB_CONFIGURATION_DESCRIPTOR head{};
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, &head, nullptr, sizeof(head),
                                 nullptr);
    pipes.status = SubmitUrb(pdo, &urb).status;
    if (!NT_SUCCESS(pipes.status)) return pipes;
    // The first read fetched only the header, to learn wTotalLength; the second fetches the whole
    // set with its interface and endpoint descriptors.
    std::vector<uint8_t> config(head.wTotalLength);
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config.data(), nullptr,
                                 static_cast<ULONG>(config.size()), nullptr);
    pipes.status = SubmitUrb(pdo, &urb).status;
    if (!NT_SUCCESS(pipes.status)) return pipes;
    auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    // Each -1 matches anything, so this finds the first interface descriptor. It points into
    // `config`, which must therefore live until the select request has completed.
    PUSB_INTERFACE_DESCRIPTOR iface = USBD_ParseConfigurationDescriptorEx(cd, cd, -1, -1, -1, -1, -1);
    USBD_INTERFACE_LIST_ENTRY list[2] = {{iface, nullptr}, {nullptr, nullptr}};
    PURB select = USBD_CreateConfigurationRequestEx(cd, list);
    pipes.status = SubmitUrb(pdo, select).status;
    if (NT_SUCCESS(pipes.status)) pipes.config = select->UrbSelectConfiguration.ConfigurationHandle;
    ExFreePool(select);
    if (!NT_SUCCESS(pipes.status)) return pipes;
    pipes.status = SelectAlternate(pdo, pipes, alternate);
    return pipes;
}

// `length` is what the bus reported, while `bytes` is cut to the maximum packet size: a reported
// 1200 on a 1024-byte pipe keeps 1024 bytes.
struct Packet {
    ULONG length;
    USBD_STATUS status;
    std::vector<uint8_t> bytes;
};

struct Transfer {
    KIRQL irql;  // level the completion ran at
    NTSTATUS status;
    USBD_STATUS usbd;
    ULONG startFrame;
    ULONG errorCount;
    std::vector<Packet> packets;
};

// Keeps `depth` isochronous transfers of `packets` packets in flight on a pipe, resubmitting each from
// its completion (at dispatch level) until `limit` transfers completed or the bus fails one.
class IsoReader {
  public:
    // `depth` must be at least 1: without a slot nothing signals finished_ and wait() would block
    // forever.
    IsoReader(PDEVICE_OBJECT pdo, USBD_PIPE_HANDLE pipe, ULONG maxPacket, size_t limit, int depth = 2,
              ULONG packets = 32)
        : pdo_(pdo), pipe_(pipe), maxPacket_(maxPacket), packets_(packets), limit_(limit) {
        KeInitializeEvent(&finished_, NotificationEvent, FALSE);
        for (int i = 0; i < depth; ++i) {
            auto s = std::make_unique<Slot>();
            s->owner = this;
            s->irp = IoAllocateIrp(pdo->StackSize, FALSE);
            s->urb.assign(GET_ISO_URB_SIZE(packets), 0);
            s->buffer.assign(static_cast<size_t>(maxPacket) * packets, 0);
            slots_.push_back(std::move(s));
        }
    }
    // Once started, destroy the reader only after wait() has returned, because a transfer in
    // flight still uses its slot's IRP, URB and buffer.
    ~IsoReader() {
        for (auto& s : slots_) IoFreeIrp(s->irp);
    }

    void start() {
        for (auto& s : slots_) {
            // Counted before sending, because the completion can run inside IoCallDriver and
            // relies on this transfer being included.
            ++inFlight_;
            send(*s);
        }
    }
    // Waits until the limit was reached or the stream ended, and every transfer is back.
    void wait() { KeWaitForSingleObject(&finished_, Executive, KernelMode, FALSE, nullptr); }
    std::vector<Transfer> transfers() const {
        std::lock_guard lock(mutex_);
        return transfers_;
    }
    // Stops resubmitting (transfers in flight still complete).
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }

  private:
    // One transfer's IRP, URB and data, reused for each round. The slot's address is the
    // completion context, so slots are held by pointer and do not move when slots_ grows.
    struct Slot {
        IsoReader* owner;
        PIRP irp;
        std::vector<uint8_t> urb;
        std::vector<uint8_t> buffer;
    };

    void send(Slot& s) {
        auto* urb = reinterpret_cast<PURB>(s.urb.data());
        // Clears the results of the previous round, such as packet lengths, statuses and the error
        // count.
        std::memset(urb, 0, s.urb.size());
        auto& iso = urb->UrbIsochronousTransfer;
        iso.Hdr.Length = static_cast<USHORT>(s.urb.size());
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = pipe_;
        iso.TransferFlags =
            USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
        iso.TransferBuffer = s.buffer.data();
        iso.TransferBufferLength = static_cast<ULONG>(s.buffer.size());
        iso.NumberOfPackets = packets_;
        // Each packet gets a full-size place in the buffer: with 1024-byte packets, packet 3
        // starts at 3072 however short the earlier ones were.
        for (ULONG i = 0; i < packets_; ++i) iso.IsoPacket[i].Offset = i * maxPacket_;
        // Resets the IRP along with its stack locations, so the request and the completion routine
        // must be set again after it on every round.
        IoReuseIrp(s.irp, STATUS_SUCCESS);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(s.irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = urb;
        IoSetCompletionRoutine(s.irp, &IsoReader::Completed, &s, TRUE, TRUE, TRUE);
        IoCallDriver(pdo_, s.irp);
    }

    static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto& s = *static_cast<Slot*>(context);
        IsoReader& self = *s.owner;
        auto* urb = reinterpret_cast<PURB>(s.urb.data());
        const auto& iso = urb->UrbIsochronousTransfer;
        Transfer t{KeGetCurrentIrql(), irp->IoStatus.Status, iso.Hdr.Status,
                   iso.StartFrame,     iso.ErrorCount,       {}};
        // Copies the data out before any resubmission, as send() clears the URB and the next
        // transfer overwrites the buffer.
        for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
            const auto& p = iso.IsoPacket[i];
            const size_t len = std::min<size_t>(p.Length, self.maxPacket_);
            t.packets.push_back(
                {p.Length, p.Status,
                 std::vector<uint8_t>(s.buffer.begin() + p.Offset, s.buffer.begin() + p.Offset + len)});
        }
        bool again;
        {
            std::lock_guard lock(self.mutex_);
            self.transfers_.push_back(std::move(t));
            // inFlight_ still counts this transfer, so the sum is the total if the slot goes round
            // again. With limit 5 and depth 2, completions 1 to 3 resend (3, 4, 5) and 4 and 5 do
            // not. A limit below `depth` still yields `depth` transfers.
            again = !self.stopping_ && NT_SUCCESS(irp->IoStatus.Status) &&
                    self.transfers_.size() + self.inFlight_ <= self.limit_;
            // The decrement runs only when the slot retires; the last one to retire releases
            // wait().
            if (!again && --self.inFlight_ == 0) KeSetEvent(&self.finished_, 0, FALSE);
        }
        // Sent outside the lock: a completion running inside IoCallDriver would try to take the
        // same non-recursive mutex again.
        if (again) self.send(s);
        // Keeps the IRP with its slot. It may already be in flight again here, so nothing may
        // touch it after send().
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    PDEVICE_OBJECT pdo_;
    USBD_PIPE_HANDLE pipe_;
    ULONG maxPacket_;
    ULONG packets_;
    size_t limit_;
    std::vector<std::unique_ptr<Slot>> slots_;
    mutable std::mutex mutex_;
    std::vector<Transfer> transfers_;
    size_t inFlight_ = 0;
    bool stopping_ = false;
    KEVENT finished_;
};

}  // namespace platform::usb::testing
