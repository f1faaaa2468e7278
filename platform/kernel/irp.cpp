// IRPs, their stack locations, completion and cancel; driver and device objects.
#include "platform/kernel/irp.h"

#include <cstring>
#include <mutex>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/pool.h"

namespace {

// Moves I/O request packets down and up a stack of devices, and builds the packets, devices and
// driver objects involved. A request is allocated with its stack locations behind it, filled in at
// the next location and sent with IoCallDriver, which steps down one location and dispatches to
// that device's driver. IoCompleteRequest climbs back up, running completion routines until one
// keeps the packet or the top is reached. CurrentLocation and CurrentStackLocation describe the
// same position and must move together. Cancellation shares one spin lock, while links between
// devices are guarded by a separate mutex.
constexpr ULONG kIrpTag = MakeFourCC('I', 'r', 'p', ' ');
constexpr ULONG kSystemBufferTag = MakeFourCC('I', 'o', 'S', 'b');
constexpr ULONG kDeviceTag = MakeFourCC('D', 'e', 'v', 'i');
constexpr ULONG kDriverTag = MakeFourCC('D', 'r', 'v', 'r');
// Written into Type at initialization and checked by IoFreeIrp, which clears it before the block
// goes back to the pool.
constexpr CSHORT kIrpType = 6;
constexpr CSHORT kDeviceType = 3;
constexpr CSHORT kDriverType = 4;

// AllocationFlags bits.
constexpr UCHAR kAllocated = 0x01;       // from IoAllocateIrp
constexpr UCHAR kBuiltRequest = 0x02;    // from IoBuildDeviceIoControlRequest: freed at the top
constexpr UCHAR kBufferedOutput = 0x04;  // system buffer copied back to UserBuffer

// A system buffer remembers the caller's output length in front of the data.
struct alignas(16) SystemBufferHeader {
    ULONG outputLength;
};

KSPIN_LOCK gCancelLock = 0;

// Error severity (warnings such as STATUS_BUFFER_OVERFLOW still carry data).
bool isError(NTSTATUS s) {
    return (static_cast<ULONG>(s) >> 30) == 3;
}

// Guards the per-driver device chains and the AttachedDevice/AttachedTo links. As a function-local
// static it is constructed on first use, whatever the order of static initialization.
std::mutex& stackMutex() {
    static std::mutex m;
    return m;
}

// Location 1 is the lowest in memory. With StackCount 3, location 3 is at index 2, and a fresh IRP
// points at index 3, one past the end, matching CurrentLocation 4.
PIO_STACK_LOCATION firstLocation(PIRP irp) {
    return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
}

// Stands in for a missing dispatch routine. It returns the constant instead of reading
// irp->IoStatus, because completion may already have freed the IRP.
NTSTATUS invalidRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Last step for a request from IoBuildDeviceIoControlRequest. SystemBuffer must still hold the
// pointer set there, since the header is located from it.
void finishBuiltRequest(PIRP irp) {
    if (irp->AssociatedIrp.SystemBuffer) {
        auto* h = static_cast<SystemBufferHeader*>(irp->AssociatedIrp.SystemBuffer) - 1;
        if ((irp->AllocationFlags & kBufferedOutput) && irp->UserBuffer && !isError(irp->IoStatus.Status)) {
            ULONG_PTR n = irp->IoStatus.Information;
            if (n > h->outputLength)
                n = h->outputLength;  // never trust the driver's count past the caller's buffer
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, n);
        }
        ExFreePoolWithTag(h, kSystemBufferTag);
        irp->AssociatedIrp.SystemBuffer = nullptr;
    }
    // The status is stored before the event is signalled, so a woken waiter can read it at once.
    // UserEvent is saved first because IoFreeIrp releases the memory that holds it.
    if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

USHORT IoSizeOfIrp(CCHAR stackSize) {
    return static_cast<USHORT>(sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION));
}

// Clears the packet together with its stack locations, so packetSize must cover both.
// AllocationFlags are wiped too, which is why callers set them afterwards.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize) {
    std::memset(irp, 0, packetSize);
    irp->Type = kIrpType;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = firstLocation(irp) + stackSize;
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    // The upper limit keeps StackCount + 1 (at most 101) within a CHAR, and the total size within
    // the USHORT returned by IoSizeOfIrp.
    if (stackSize < 1 || stackSize > 100) return nullptr;
    USHORT size = IoSizeOfIrp(stackSize);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (!irp) return nullptr;
    IoInitializeIrp(irp, size, stackSize);
    irp->AllocationFlags = kAllocated;
    return irp;
}

void IoReuseIrp(PIRP irp, NTSTATUS status) {
    // Saved across the reinitialization, which would otherwise forget how the IRP was allocated.
    UCHAR flags = irp->AllocationFlags;
    IoInitializeIrp(irp, irp->Size, irp->StackCount);
    irp->AllocationFlags = flags;
    irp->IoStatus.Status = status;
}

// Releases the packet and its stack locations, but not a system buffer; finishBuiltRequest frees
// that beforehand.
void IoFreeIrp(PIRP irp) {
    if (irp->Type != kIrpType) {
        platform::kernel::reportViolation("IoFreeIrp: not an IRP");
        return;
    }
    irp->Type = 0;
    ExFreePoolWithTag(irp, kIrpTag);
}

// On an IRP that has not been sent yet this points one past the last location, so it must not be
// dereferenced until IoCallDriver has stepped down.
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation;
}

// Does no bounds check: at CurrentLocation 1 the result would lie inside the IRP itself, so the
// caller must know that a location is left.
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}

void IoSetNextIrpStackLocation(PIRP irp) {
    --irp->CurrentLocation;
    --irp->Tail.Overlay.CurrentStackLocation;
}

// Cancels out the step that IoCallDriver makes: from location 2 it goes to 3, and the call returns
// to 2. The lower driver thus sees the same parameters, and a completion routine already stored
// there stays in force.
void IoSkipCurrentIrpStackLocation(PIRP irp) {
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION cur = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    std::memcpy(next, cur, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // Control lies inside the copied range, so it has to be cleared separately; otherwise the
    // pending and invoke bits of the current location would carry over to the lower driver.
    next->Control = 0;
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
}

// Overwrites Control of the next location, so it belongs after
// IoCopyCurrentIrpStackLocationToNext, which would erase the routine again. With no invoke flag
// set the routine is stored but not run.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// The mark stays in the current location until IoCompleteRequest passes it and turns it into
// PendingReturned for the level above.
void IoMarkIrpPending(PIRP irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

// When the IRQL or stack check fails, the IRP is neither moved nor completed and still belongs to
// the caller. Otherwise the dispatch routine may complete and free it before this returns, so
// callers must not touch it afterwards unless they have kept hold of it.
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
    platform::kernel::detail::Dispatcher::noteCaller();
    if (!platform::kernel::requireIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver"))
        return STATUS_INVALID_DEVICE_STATE;
    // With StackCount 2 the location goes from 3 to 2 to 1, and a third nested call is refused
    // here.
    if (irp->CurrentLocation <= 1) {
        platform::kernel::reportViolation("IoCallDriver: no stack location left in the IRP");
        return STATUS_INVALID_PARAMETER;
    }
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = device;
    PDRIVER_OBJECT driver = device ? device->DriverObject : nullptr;
    PDRIVER_DISPATCH dispatch = nullptr;
    if (driver && stack->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION)
        dispatch = driver->MajorFunction[stack->MajorFunction];
    // Covers a null device, a device without a driver, a code beyond the table and an empty table
    // entry; in these cases the IRP is completed with an error.
    if (!dispatch) dispatch = invalidRequest;
    return dispatch(device, irp);
}

// Example with StackCount 2, completed by the driver at location 1: the walk moves to 2 and runs
// the routine stored in location 1 with the device of location 2, which is the level that set it.
// It then moves to 3 and runs the routine stored in location 2 with a null device, since the
// sender has no location of its own.
void IoCompleteRequest(PIRP irp, CCHAR) {
    if (irp->CurrentLocation > irp->StackCount + 1) {
        platform::kernel::reportViolation("IoCompleteRequest: IRP completed twice");
        return;
    }
    if (irp->CancelRoutine) {
        platform::kernel::reportViolation("IoCompleteRequest: cancel routine still set");
        // Left in place, the routine could still be called by a later IoCancelIrp on an IRP that
        // is already completed.
        irp->CancelRoutine = nullptr;
    }
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // Stepping up before the routine runs makes its owner's location current. If the routine
        // stops the walk, a later IoCompleteRequest resumes from there without running it again.
        IoSkipCurrentIrpStackLocation(irp);
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        // The values were copied out and the slot is emptied before the call, because the routine
        // may free the IRP or send it down again through this same location.
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        // Read afresh at each level: a routine that changes IoStatus decides whether the success
        // or error routines above it run.
        NTSTATUS status = irp->IoStatus.Status;
        bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        bool atTop = irp->CurrentLocation > irp->StackCount;
        if (invoke) {
            PDEVICE_OBJECT device = atTop ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            // The routine may already have freed or resent the IRP, so nothing may touch it after
            // this return.
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (irp->PendingReturned && !atTop) {
            // Without a routine the pending mark is passed up here. A routine that does run has to
            // call IoMarkIrpPending itself when PendingReturned is set. At the top there is no
            // location left to mark.
            IoMarkIrpPending(irp);
        }
    }
    // Other IRPs are not freed at the top and remain their allocator's responsibility.
    if (irp->AllocationFlags & kBuiltRequest) finishBuiltRequest(irp);
}

void IoAcquireCancelSpinLock(PKIRQL irql) {
    KeAcquireSpinLock(&gCancelLock, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(&gCancelLock, irql);
}

// The exchange hands a given routine to one caller. A driver that passes null and gets null back
// for a routine it had set knows that IoCancelIrp has taken it and that the routine will deal with
// the IRP.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    return __atomic_exchange_n(&irp->CancelRoutine, routine, __ATOMIC_SEQ_CST);
}

BOOLEAN IoCancelIrp(PIRP irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Set even when no cancel routine is found: the driver can test it later, and
    // IoCompleteRequest uses it for SL_INVOKE_ON_CANCEL.
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // Must be stored before the call, since the routine passes it to IoReleaseCancelSpinLock. The
    // routine may also complete and free the IRP, so it is not used after the call.
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device =
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    routine(device, irp);
    return TRUE;
}

// Only prepares the request; the caller sends it with IoCallDriver. The device must not be null,
// as its StackSize is read at once, and outputBuffer, event and ioStatus must stay valid until
// completion.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatus) {
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp) return nullptr;
    irp->AllocationFlags |= kBuiltRequest;
    irp->RequestorMode = KernelMode;
    irp->UserIosb = ioStatus;
    irp->UserEvent = event;
    irp->UserBuffer = outputBuffer;
    // The request is described in the next location because IoCallDriver makes that one current
    // for the receiving driver.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    ULONG method = IoControlMethod(ioControlCode);
    // The driver gets the caller's own pointers here, so no system buffer exists and nothing is
    // copied back on completion.
    if (method == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
        return irp;
    }
    // Buffered (and, without memory descriptors here, the direct methods): input through a system buffer.
    ULONG size = method == METHOD_BUFFERED && outputBufferLength > inputBufferLength ? outputBufferLength
                                                                                     : inputBufferLength;
    // A buffered request shares one block for input and output, sized for the larger: 8 bytes in
    // and 32 out give 32. A direct method with the same lengths gets 8, and its output goes
    // through UserBuffer. If the size is zero, SystemBuffer stays null.
    if (size > 0) {
        auto* h = static_cast<SystemBufferHeader*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(SystemBufferHeader) + size, kSystemBufferTag));
        if (!h) {
            IoFreeIrp(irp);
            return nullptr;
        }
        h->outputLength = method == METHOD_BUFFERED ? outputBufferLength : 0;
        void* data = h + 1;
        // Zeroing keeps old pool contents out of the part beyond the input, which the driver can
        // read and which may be copied back to the caller.
        std::memset(data, 0, size);
        if (inputBuffer && inputBufferLength) std::memcpy(data, inputBuffer, inputBufferLength);
        irp->AssociatedIrp.SystemBuffer = data;
        if (method == METHOD_BUFFERED) irp->AllocationFlags |= kBufferedOutput;
    }
    return irp;
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG deviceExtensionSize, PUNICODE_STRING,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN,
                        PDEVICE_OBJECT* deviceObject) {
    // Rounds up to a multiple of 16 so that the extension starts on such an offset; a size of 100
    // would become 112.
    constexpr size_t kHead = (sizeof(DEVICE_OBJECT) + 15) & ~size_t{15};
    size_t size = kHead + deviceExtensionSize;
    auto* device = static_cast<PDEVICE_OBJECT>(ExAllocatePoolWithTag(NonPagedPool, size, kDeviceTag));
    if (!device) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(device, 0, size);
    device->Type = kDeviceType;
    device->Size = static_cast<USHORT>(kHead);
    device->DriverObject = driver;
    device->Flags = DO_DEVICE_INITIALIZING;
    device->Characteristics = deviceCharacteristics;
    device->DeviceType = deviceType;
    device->StackSize = 1;
    device->DeviceExtension = deviceExtensionSize ? reinterpret_cast<char*>(device) + kHead : nullptr;
    {
        std::lock_guard<std::mutex> lock(stackMutex());
        if (driver) {
            // New devices go to the front, so the driver's list runs from newest to oldest.
            device->NextDevice = driver->DeviceObject;
            driver->DeviceObject = device;
        }
    }
    *deviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
    {
        std::lock_guard<std::mutex> lock(stackMutex());
        if (PDRIVER_OBJECT driver = device->DriverObject) {
            // Walking the links instead of the devices lets the first entry be removed in the same
            // way as a later one.
            for (PDEVICE_OBJECT* p = &driver->DeviceObject; *p; p = &(*p)->NextDevice) {
                if (*p == device) {
                    *p = device->NextDevice;
                    break;
                }
            }
        }
        // Neighbours above and below only lose their link to this device; they are not joined to
        // each other, so deleting a middle device splits the stack.
        if (device->AttachedDevice) device->AttachedDevice->AttachedTo = nullptr;
        if (device->AttachedTo && device->AttachedTo->AttachedDevice == device)
            device->AttachedTo->AttachedDevice = nullptr;
    }
    device->Type = 0;
    ExFreePoolWithTag(device, kDeviceTag);
}

// The target may be anywhere in the stack, since the loop climbs to its top. If a device with
// StackSize 1 is topped by one with 2, a new source gets 3, giving an IRP sent to it a location
// for each level.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    if (!source || !target) return nullptr;
    std::lock_guard<std::mutex> lock(stackMutex());
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice) top = top->AttachedDevice;
    top->AttachedDevice = source;
    source->AttachedTo = top;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Takes the lower device, not the one being removed, and clears the link from both sides.
// StackSize of the upper device is left unchanged.
void IoDetachDevice(PDEVICE_OBJECT target) {
    std::lock_guard<std::mutex> lock(stackMutex());
    if (PDEVICE_OBJECT above = target->AttachedDevice) above->AttachedTo = nullptr;
    target->AttachedDevice = nullptr;
}

namespace platform::kernel {

// Places the driver object, its extension and two copies of the name in one block, so a single
// free releases them all. Returns null when the pool allocation fails.
PDRIVER_OBJECT createDriverObject(std::u16string_view name) {
    // The cap keeps the byte length within the 16-bit fields of UNICODE_STRING: 32000 units plus
    // the terminator take 64002 bytes.
    size_t units = name.size() > 32000 ? 32000 : name.size();
    size_t nameBytes = (units + 1) * sizeof(WCHAR);
    constexpr size_t kDriverBytes = (sizeof(DRIVER_OBJECT) + 15) & ~size_t{15};
    constexpr size_t kExtBytes = (sizeof(DRIVER_EXTENSION) + 15) & ~size_t{15};
    size_t size = kDriverBytes + kExtBytes + 2 * nameBytes;
    auto* base = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, size, kDriverTag));
    if (!base) return nullptr;
    std::memset(base, 0, size);
    auto* driver = reinterpret_cast<PDRIVER_OBJECT>(base);
    auto* ext = reinterpret_cast<PDRIVER_EXTENSION>(base + kDriverBytes);
    auto* name1 = reinterpret_cast<PWSTR>(base + kDriverBytes + kExtBytes);
    auto* name2 = reinterpret_cast<PWSTR>(base + kDriverBytes + kExtBytes + nameBytes);
    std::memcpy(name1, name.data(), units * sizeof(WCHAR));
    std::memcpy(name2, name.data(), units * sizeof(WCHAR));
    driver->Type = kDriverType;
    driver->Size = static_cast<CSHORT>(sizeof(DRIVER_OBJECT));
    driver->DriverExtension = ext;
    ext->DriverObject = driver;
    // Relies on the zeroed block for the terminator after the copied units; a NUL inside the name
    // ends the string early.
    RtlInitUnicodeString(&driver->DriverName, name1);
    RtlInitUnicodeString(&ext->ServiceKeyName, name2);
    for (auto& f : driver->MajorFunction) f = invalidRequest;
    return driver;
}

// Accepts null. Devices point back to this block through DriverObject, which is why they have to
// be deleted first.
void deleteDriverObject(PDRIVER_OBJECT driver) {
    if (!driver) return;
    if (driver->DeviceObject) reportViolation("deleteDriverObject: the driver still has devices");
    driver->Type = 0;
    ExFreePoolWithTag(driver, kDriverTag);
}

}  // namespace platform::kernel
