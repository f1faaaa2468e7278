// USB request blocks sent to the bus with IOCTL_INTERNAL_USB_SUBMIT_URB, their status codes and builders.
// Layouts use natural x86-64 alignment; only the fields callers use are given meaning.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/usb/usb_descriptors.h"

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// Internal device control code of URB submission (method neither, internal).
inline constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;

// URB function codes.
inline constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
inline constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
inline constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
// The three vendor functions differ in the recipient of the request: device, interface or
// endpoint. UsbBuildVendorRequest takes the choice as its `function` argument.
inline constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
inline constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
inline constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
inline constexpr USHORT URB_FUNCTION_RESET_PIPE = 0x001E;
// Same value as URB_FUNCTION_RESET_PIPE, so the two names cannot both be case labels in one
// switch.
inline constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;
inline constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE = 0x0030;
inline constexpr USHORT URB_FUNCTION_SYNC_CLEAR_STALL = 0x0031;

// Transfer flags.
inline constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0;
// Direction is bit 0 and OUT is its absence, so test for OUT by checking that this bit is clear;
// masking with the OUT constant always gives 0.
inline constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr ULONG USBD_SHORT_TRANSFER_OK = 2;
// Lets the bus choose the starting frame instead of taking StartFrame from the caller.
inline constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 4;

inline constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 0x1000;

// URB status codes: bit 31 error, bit 30 pending.
inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
// Positive as a signed value, so USBD_SUCCESS accepts it too; use USBD_PENDING to tell it from a
// finished request.
inline constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
// The cast turns the unsigned literal into a negative LONG, and that sign is what USBD_SUCCESS and
// USBD_ERROR test.
inline constexpr USBD_STATUS USBD_STATUS_CRC = static_cast<USBD_STATUS>(0xC0000001);
inline constexpr USBD_STATUS USBD_STATUS_BTSTUFF = static_cast<USBD_STATUS>(0xC0000002);
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
inline constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = static_cast<USBD_STATUS>(0xC0000008);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = static_cast<USBD_STATUS>(0xC000000C);
inline constexpr USBD_STATUS USBD_STATUS_XACT_ERROR = static_cast<USBD_STATUS>(0xC0000011);
inline constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = static_cast<USBD_STATUS>(0xC0000030);
// Codes starting with 0x8 have bit 30 clear but bit 31 set, so they are errors just like the 0xC
// ones.
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = static_cast<USBD_STATUS>(0x80000200);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_BUSY = static_cast<USBD_STATUS>(0x80000400);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = static_cast<USBD_STATUS>(0x80000600);
inline constexpr USBD_STATUS USBD_STATUS_NO_BANDWIDTH = static_cast<USBD_STATUS>(0x80000700);
inline constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = static_cast<USBD_STATUS>(0xC0000A00);
inline constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = static_cast<USBD_STATUS>(0xC0000B00);
inline constexpr USBD_STATUS USBD_STATUS_INSUFFICIENT_RESOURCES = static_cast<USBD_STATUS>(0xC0001000);
inline constexpr USBD_STATUS USBD_STATUS_TIMEOUT = static_cast<USBD_STATUS>(0xC0006000);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = static_cast<USBD_STATUS>(0xC0020000);

// Tests the sign bit only, so it means "not an error" and also holds for USBD_STATUS_PENDING.
constexpr bool USBD_SUCCESS(USBD_STATUS s) {
    return s >= 0;
}
// Compares the top two bits as a number: 0x40000000 gives 1, while 0x80000200 gives 2 and
// 0xC0000004 gives 3, both errors.
constexpr bool USBD_PENDING(USBD_STATUS s) {
    return (static_cast<ULONG>(s) >> 30) == 1;
}
constexpr bool USBD_ERROR(USBD_STATUS s) {
    return s < 0;
}

// The values equal the transfer type in the low two bits of an endpoint descriptor's bmAttributes.
enum USBD_PIPE_TYPE {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3
};

// 24 bytes with x86-64 alignment; the size helpers below add this much for each pipe after the
// first.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;     // out
    UCHAR EndpointAddress;        // out
    UCHAR Interval;               // out
    USBD_PIPE_TYPE PipeType;      // out
    USBD_PIPE_HANDLE PipeHandle;  // out
    ULONG MaximumTransferSize;    // in
    ULONG PipeFlags;              // in
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// Variable length: the pipe entries run on past the end of the struct. Where several interfaces
// follow each other, Length is the step from one to the next.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;  // in: GET_USBD_INTERFACE_SIZE(NumberOfPipes)
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;  // out
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;  // out
    ULONG NumberOfPipes;                    // out (in: room for this many)
    // The first entry is part of sizeof, which is why the size helpers add only `pipes - 1` more.
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// First member of every request, so Function, Length and Status can be reached through UrbHeader
// whichever request the URB holds.
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// Host-controller scratch of transfer URBs.
struct _URB_HCD_AREA {
    // 64 bytes that put the request-specific fields of the control and isochronous URBs at offset
    // 128. Changing the size moves all of them.
    PVOID Reserved8[8];
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;          // out
    USBD_INTERFACE_INFORMATION Interface;                   // one per interface, back to back
};

// Interface must stay last, since its pipe entries extend beyond the struct. It starts at offset
// 32, after the 24-byte header and the handle.
struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;  // in: room; out: bytes transferred
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    struct _URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    // Index and DescriptorType lie where the vendor request has Value, low byte first: type 2 with
    // index 0 reads as 0x0200, the wValue of a standard GET_DESCRIPTOR.
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;  // in: request length; out: bytes transferred
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    struct _URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

// Offset counts from the start of the transfer buffer. Length is the number of bytes received
// there, so short packets leave gaps between one packet's data and the next.
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;        // in
    ULONG Length;        // out
    USBD_STATUS Status;  // out
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;

// Shares its layout up to `hca` with the vendor request, apart from the handle in place of
// Reserved. The packet array must stay last because it grows with NumberOfPackets.
struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PVOID TransferBufferMDL;
    struct _URB* UrbLink;
    _URB_HCD_AREA hca;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;  // out
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

// As large as its largest member, the 152-byte isochronous request with one packet. More packets
// need a separate buffer sized with GET_ISO_URB_SIZE.
struct _URB {
    union {
        _URB_HEADER UrbHeader;
        _URB_SELECT_INTERFACE UrbSelectInterface;
        _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        _URB_PIPE_REQUEST UrbPipeRequest;
        _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
        _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
    };
};
using URB = _URB;
using PURB = URB*;

// Two pipes give 48 + 24 = 72. For 0 pipes the unsigned subtraction wraps, but the sum wraps back
// to 24, the size without any pipe entry.
constexpr size_t GET_USBD_INTERFACE_SIZE(size_t pipes) {
    return sizeof(USBD_INTERFACE_INFORMATION) + (pipes - 1) * sizeof(USBD_PIPE_INFORMATION);
}
constexpr size_t GET_SELECT_INTERFACE_REQUEST_SIZE(size_t pipes) {
    return sizeof(_URB_SELECT_INTERFACE) + (pipes - 1) * sizeof(USBD_PIPE_INFORMATION);
}
// Adds all `packets` to a struct that already holds one, so there is room for one descriptor more
// than requested: 152 + 32 * 12 = 536. URB lengths are USHORT, which limits this to 5448 packets.
constexpr size_t GET_ISO_URB_SIZE(size_t packets) {
    return sizeof(_URB_ISOCH_TRANSFER) + packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
}

// These sizes pin the layout shared by both ends of the bus. The header, for example, is 2 + 2 + 4
// + 8 + 4 bytes plus 4 of padding.
static_assert(sizeof(_URB_HEADER) == 24);
static_assert(sizeof(_URB_PIPE_REQUEST) == 40);
static_assert(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(GET_USBD_INTERFACE_SIZE(2) == 72);
static_assert(GET_ISO_URB_SIZE(32) == 536);

// Sets only the fields named here. Status and the reserved fields keep their old contents, so a
// reused URB shows the previous status until the bus writes a new one.
inline void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR descriptorIndex,
                                         USHORT languageId, PVOID transferBuffer, PVOID transferBufferMDL,
                                         ULONG transferBufferLength, PURB link) {
    auto& r = urb->UrbControlDescriptorRequest;
    r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    r.Hdr.Length = length;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMDL;
    r.TransferBuffer = transferBuffer;
    r.DescriptorType = descriptorType;
    r.Index = descriptorIndex;
    r.LanguageId = languageId;
    r.UrbLink = link;
}

// `length` is the size of the URB structure and `transferBufferLength` that of the data. Direction
// comes from `transferFlags` alone, not from `reservedBits`.
inline void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID transferBuffer, PVOID transferBufferMDL, ULONG transferBufferLength,
                                  PURB link) {
    auto& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Function = function;
    r.Hdr.Length = length;
    r.TransferBufferLength = transferBufferLength;
    r.TransferBufferMDL = transferBufferMDL;
    r.TransferBuffer = transferBuffer;
    r.RequestTypeReservedBits = reservedBits;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    r.TransferFlags = transferFlags;
    r.UrbLink = link;
}

// Fills in the header and descriptor only; the caller must still describe the interfaces that
// follow, and `length` must cover them.
inline void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length,
                                               PUSB_CONFIGURATION_DESCRIPTOR config) {
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = length;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
}

// Pipe entries are left as they were, so the caller should pass zeroed memory or set them itself.
inline void UsbBuildSelectInterfaceRequest(PURB urb, USHORT length, USBD_CONFIGURATION_HANDLE configHandle,
                                           UCHAR interfaceNumber, UCHAR alternateSetting) {
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbHeader.Length = length;
    urb->UrbSelectInterface.Interface.AlternateSetting = alternateSetting;
    urb->UrbSelectInterface.Interface.InterfaceNumber = interfaceNumber;
    // What remains after the 32 bytes before Interface: a 104-byte request for two pipes gives 72,
    // equal to GET_USBD_INTERFACE_SIZE(2). A `length` below 32 would wrap to a large value.
    urb->UrbSelectInterface.Interface.Length =
        static_cast<USHORT>(length - offsetof(_URB_SELECT_INTERFACE, Interface));
    urb->UrbSelectInterface.ConfigurationHandle = configHandle;
}
