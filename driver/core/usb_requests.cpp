// USB requests: synchronous URB submission, pipe reset and abort, descriptors and the configuration.
#include "driver/core/usb_requests.h"

#include "driver/media/pool_alloc.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbd_helpers.h"

namespace driver::core {

namespace {

// Sends USB requests down the driver stack and waits for each answer. The descriptor reads, pipe
// requests and selections all pass through SubmitUrbSync, which owns the IRP while the caller owns
// the URB. SelectUsbConfiguration reads the device and configuration descriptors, selects the
// configuration, then picks the alternate setting of interface 0. It leaves the pipe handles and
// packet size in TransportState, where the isochronous transfers take them from, so it has to
// succeed before streaming starts.
constexpr ULONG kInterfaceInfoBytes = static_cast<ULONG>(GET_USBD_INTERFACE_SIZE(2));
// On 64-bit, 24 bytes of interface fields plus two pipe entries of 24 bytes each: 24 + 2 * 24 =
// 72.
static_assert(kInterfaceInfoBytes == 72);

NTSTATUS SignalLocalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
    // The event lives on SubmitUrbSync's stack. Stopping completion here keeps the IRP with that
    // function, which still reads its status and frees it.
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS GetDescriptor(PDEVICE_OBJECT target, UCHAR type, void* buffer, ULONG length) {
    auto* urb = static_cast<PURB>(PoolAllocTransport(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST)));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0, buffer, nullptr,
                                 length, nullptr);
    NTSTATUS status = SubmitUrbSync(target, urb);
    // The USB stack writes the number of bytes really received back into TransferBufferLength.
    if (NT_SUCCESS(status) && urb->UrbControlDescriptorRequest.TransferBufferLength < length) {
        status = STATUS_UNSUCCESSFUL;  // a short descriptor would leave fields unset
    }
    ExFreePool(urb);
    return status;
}

}  // namespace

void SetUrbStackLocation(PIRP irp, PURB urb) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
}

NTSTATUS SubmitUrbSync(PDEVICE_OBJECT target, PURB urb) {
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    SetUrbStackLocation(irp, urb);
    // All three flags are TRUE, so the event is set on success, error and cancel alike; the wait
    // after a cancel depends on that.
    IoSetCompletionRoutine(irp, &SignalLocalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(target, irp);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout = RelativeMs(kSyncUrbTimeoutMs);
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            IoCancelIrp(irp);
            // This wait has no limit because the lower driver may still use the IRP, the URB and
            // the event on this stack. Returning earlier would free them under it.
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
    // The URB can go at once: SubmitUrbSync returns only after the request has completed, even
    // when it timed out.
    ExFreePool(urb);
    return status;
}

NTSTATUS SelectUsbConfiguration(TransportState* t, int32_t alternate) {
    PDEVICE_OBJECT target = t->nextDevice;
    // The alternate setting travels as one byte, so 256 would wrap to 0 in the cast below.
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
    // The full length is known only from the descriptor's own header, so the 9-byte header is read
    // first and the whole block second.
    status = GetDescriptor(target, USB_CONFIGURATION_DESCRIPTOR_TYPE, &head, sizeof(head));
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // A total below the header size would give a buffer too small for the fields read from it
    // later.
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
    // The device answers twice and may differ: if it says 100 bytes first and 200 the second time,
    // only 100 were allocated, so the length is set back to 100.
    if (config->wTotalLength > head.wTotalLength) {
        config->wTotalLength = head.wTotalLength;  // parse no further than what was read
    }
    // Each -1 matches anything, so this finds the first interface descriptor in the block.
    PUSB_INTERFACE_DESCRIPTOR iface = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
    if (iface == nullptr) {
        PoolFree(config);
        return STATUS_UNSUCCESSFUL;
    }
    // The entry with a null descriptor ends the list.
    USBD_INTERFACE_LIST_ENTRY list[2] = {{iface, nullptr}, {nullptr, nullptr}};
    PURB select = USBD_CreateConfigurationRequestEx(config, list);
    if (select == nullptr) {
        PoolFree(config);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = SubmitUrbSync(target, select);
    // Taken before the URB is freed; it is used only if the selection succeeded.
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
    // The length must cover both pipe entries, since the USB stack fills in the handles there.
    urb->UrbSelectInterface.Interface.Length = static_cast<USHORT>(kInterfaceInfoBytes);
    urb->UrbSelectInterface.Interface.NumberOfPipes = 2;
    for (ULONG i = 0; i < 2; ++i) {
        urb->UrbSelectInterface.Interface.Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    status = SubmitUrbSync(target, urb);
    if (NT_SUCCESS(status)) {
        const USBD_INTERFACE_INFORMATION& info = urb->UrbSelectInterface.Interface;
        // The stack writes back the real pipe count. With fewer than two, entry 1, the video pipe,
        // would hold no valid handle.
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
    // Written last, so a failed call leaves the previous setting on record.
    t->alternateSetting = alternate;
    return STATUS_SUCCESS;
}

}  // namespace driver::core
