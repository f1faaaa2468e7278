// Driver and device objects, I/O request packets with their stack locations, completion and cancel.
#pragma once

#include <cstddef>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/list.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/unicode_string.h"

using CCHAR = CHAR;
using CSHORT = SHORT;
using ACCESS_MASK = ULONG;
using DEVICE_TYPE = ULONG;

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct IO_STACK_LOCATION;
struct FILE_OBJECT;
struct MDL;  // not provided here
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;
using PFILE_OBJECT = FILE_OBJECT*;
using PMDL = MDL*;

// Major function codes.
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1b;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1b;

// Plug and Play minor codes.
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// I/O control codes.
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG FILE_READ_ACCESS = 1;
constexpr ULONG FILE_WRITE_ACCESS = 2;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr ULONG IoControlMethod(ULONG code) {
    return code & 3;
}

// Device types and flags.
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
constexpr DEVICE_TYPE FILE_DEVICE_KS = 0x2f;
constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2a;
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;
constexpr CCHAR IO_NO_INCREMENT = 0;

// Stack location control bits.
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driver);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
using PDRIVER_STARTIO = void (*)(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT device, PIRP irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp, PVOID context);

struct DRIVER_EXTENSION {
    PDRIVER_OBJECT DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
};
using PDRIVER_EXTENSION = DRIVER_EXTENSION*;

struct DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;  // first device the driver created; devices chain through NextDevice
    ULONG Flags;
    PVOID DriverStart;
    ULONG DriverSize;
    PVOID DriverSection;
    PDRIVER_EXTENSION DriverExtension;
    UNICODE_STRING DriverName;
    PUNICODE_STRING HardwareDatabase;
    PVOID FastIoDispatch;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_STARTIO DriverStartIo;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;      // next device of the same driver
    PDEVICE_OBJECT AttachedDevice;  // device attached on top of this one
    PIRP CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    CCHAR StackSize;  // stack locations an IRP sent to this device needs
    ULONG AlignmentRequirement;
    PDEVICE_OBJECT AttachedTo;  // device this one was attached on (IoAttachDeviceToDeviceStack)
};

struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;
    PVOID FsContext;
    PVOID FsContext2;
    PFILE_OBJECT RelatedFileObject;
    UNICODE_STRING FileName;
    ULONG Flags;
};

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// The x86-64 layout: the alignment of the parameter fields matches Argument1..4.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            PVOID SecurityContext;
            alignas(8) ULONG Options;
            alignas(8) USHORT FileAttributes;
            USHORT ShareAccess;
            alignas(8) ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            alignas(8) ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            alignas(8) ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            alignas(8) ULONG InputBufferLength;
            alignas(8) ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
static_assert(offsetof(IO_STACK_LOCATION, Parameters) == 8);
static_assert(sizeof(IO_STACK_LOCATION) == 72);

// The stack locations follow the IRP in the same block. CurrentLocation runs from StackCount + 1
// (nothing sent yet) down to 1.
struct IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        PIRP MasterIrp;
        PVOID SystemBuffer;
    } AssociatedIrp;
    LIST_ENTRY ThreadListEntry;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    UCHAR AllocationFlags;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    struct {
        struct {
            PVOID DriverContext[4];
            PVOID Thread;
            LIST_ENTRY ListEntry;
            PIO_STACK_LOCATION CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
    } Tail;
};

// IRPs: pool blocks tagged "Irp " (so failure injection reaches them). Null when out of memory.
USHORT IoSizeOfIrp(CCHAR stackSize);
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize);
// Back to the freshly allocated state, with IoStatus.Status = status.
void IoReuseIrp(PIRP irp, NTSTATUS status);
void IoFreeIrp(PIRP irp);

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp);
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp);
void IoSetNextIrpStackLocation(PIRP irp);
void IoSkipCurrentIrpStackLocation(PIRP irp);
// Copies the current location to the next one, without its completion routine.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
// Sets the routine on the next stack location; it runs when the next driver completes the IRP.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
void IoMarkIrpPending(PIRP irp);

// Moves to the next stack location, records the device there and calls its driver's MajorFunction
// for that location. Running out of stack locations is a violation (STATUS_INVALID_PARAMETER).
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
// Walks the stack locations upward at the caller's IRQL, running each completion routine that
// applies (success, error, or cancel when irp->Cancel); STATUS_MORE_PROCESSING_REQUIRED from a routine
// stops the walk and the IRP belongs to that routine's owner. When the walk reaches the top, an IRP
// built by IoBuildDeviceIoControlRequest copies its status to UserIosb, signals UserEvent and is freed.
// A cancel routine still set is a violation.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);

// Cancel: one process-wide cancel spin lock, as on the platform.
void IoAcquireCancelSpinLock(PKIRQL irql);
void IoReleaseCancelSpinLock(KIRQL irql);
// Atomically exchanges the IRP's cancel routine; returns the previous one.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);
// Sets Cancel; when a cancel routine is set, clears it and calls it with the cancel spin lock held
// (the routine releases it with IoReleaseCancelSpinLock(irp->CancelIrql)); TRUE when one was called.
BOOLEAN IoCancelIrp(PIRP irp);

// A synchronous-style request to `device`: stack size from the device, the next location set up as
// (internal) device control. METHOD_BUFFERED copies through a system buffer; the others pass the
// input as Type3InputBuffer and the output as UserBuffer. On completion the status lands in *ioStatus,
// `event` (may be null) is signalled and the IRP is freed.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatus);

// Devices: the device and its zeroed extension in one pool block. StackSize starts at 1; Flags
// hold DO_DEVICE_INITIALIZING. Named devices are not supported (the name is ignored).
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject);
// Unlinks the device from its driver and frees it (after detaching anything still attached).
void IoDeleteDevice(PDEVICE_OBJECT device);
// Attaches `source` on top of the stack that `target` belongs to; returns the device it now sits on
// (source->StackSize = that device's StackSize + 1), or null.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT target);

namespace platform::kernel {

// A driver object as the loader builds it: every MajorFunction answers STATUS_INVALID_DEVICE_REQUEST,
// DriverExtension set, DriverName and DriverExtension->ServiceKeyName copies of `name`.
PDRIVER_OBJECT createDriverObject(std::u16string_view name);
// Frees the driver object (its devices must be deleted first; remaining ones are a violation).
void deleteDriverObject(PDRIVER_OBJECT driver);

}  // namespace platform::kernel
