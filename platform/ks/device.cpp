// Driver, device, filter factory and filter objects of the kernel-streaming framework.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/kernel/irp.h"
#include "platform/ks/objects.h"
#include "platform/ks/pin.h"

namespace platform::ks {

namespace {

// Guards the registries below, the factory lists with their published flags and filter counts, and
// friendly names. It is not recursive and the lookup functions take it, so dispatch routines are
// called without it.
std::mutex gLock;
// Keyed by the address of a device, factory or filter, so a pointer can be checked without being
// dereferenced.
std::map<const void*, DeviceRecord*> gObjects;
std::vector<std::unique_ptr<DriverRecord>> gDrivers;
std::vector<DeviceRecord*> gDevices;
// Only counts up, so a removed device's number does not pass to the next device added.
ULONG gNextDevice = 0;

// Call without gLock, because unregisterObject takes it. The bag is emptied while the factory is
// still registered and allocated.
void freeFactory(FactoryRecord* factory) {
    factory->bag.freeAll();
    unregisterObject(factory);
    delete factory;
}

// Removes the factories that `pick` selects from the device; they must have no open filters.
template <typename Pick>
void dropFactories(DeviceRecord* device, Pick pick) {
    // Selected factories are unlinked under the lock and freed after it: freeFactory locks gLock
    // again, which would deadlock inside the guarded block.
    std::vector<FactoryRecord*> dropped;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto& list = device->factories;
        for (auto it = list.begin(); it != list.end();) {
            if (pick(*it)) {
                dropped.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (FactoryRecord* f : dropped) freeFactory(f);
}

void callDeviceIrp(DeviceRecord* device, PFNKSDEVICEIRPVOID routine, UCHAR minor) {
    if (!routine) return;
    PIRP irp = makeIrp(IRP_MJ_PNP, minor, nullptr);
    routine(device, irp);
    if (irp) IoFreeIrp(irp);
}

}  // namespace

// Builds an IRP for calling a dispatch routine directly; it is not sent down a device stack. The
// caller frees it with IoFreeIrp; null means out of memory.
PIRP makeIrp(UCHAR major, UCHAR minor, PFILE_OBJECT file) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    if (!irp) return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    next->FileObject = file;
    // Makes the location just filled the current one, which is where KsGetFilterFromIrp and
    // KsGetPinFromIrp look for the file object.
    IoSetNextIrpStackLocation(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    return irp;
}

// Returns null for an unregistered address. The result carries no reference, so the lock does not
// keep the device alive after return.
DeviceRecord* deviceOfObject(const void* object) {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = gObjects.find(object);
    return it == gObjects.end() ? nullptr : it->second;
}

void registerObject(const void* object, DeviceRecord* device) {
    std::lock_guard<std::mutex> guard(gLock);
    gObjects[object] = device;
}

void unregisterObject(const void* object) {
    std::lock_guard<std::mutex> guard(gLock);
    gObjects.erase(object);
}

// The record sits behind a unique_ptr, so the returned pointer survives growth of gDrivers and
// ends only with forgetDriver.
DriverRecord* driverRecordOf(PDRIVER_OBJECT driver) {
    std::lock_guard<std::mutex> guard(gLock);
    for (auto& d : gDrivers) {
        if (d->driver == driver) return d.get();
    }
    return nullptr;
}

void forgetDriver(PDRIVER_OBJECT driver) {
    std::lock_guard<std::mutex> guard(gLock);
    // Destroys the record. Devices keep a plain pointer to it in driverRecord, so they should be
    // gone first.
    gDrivers.erase(
        std::remove_if(gDrivers.begin(), gDrivers.end(),
                       [driver](const std::unique_ptr<DriverRecord>& d) { return d->driver == driver; }),
        gDrivers.end());
}

void setFriendlyName(DeviceRecord* device, std::u16string name) {
    std::lock_guard<std::mutex> guard(gLock);
    device->friendlyName = std::move(name);
}

// Runs the driver's Start, then creates a factory per filter descriptor, and sets the started
// state last; until then publishedFactories and openFilter pass the device over.
NTSTATUS startDevice(DeviceRecord* device) {
    // Starting a started device again would create its factories twice.
    if (device->pnpState != DevicePnpState::Added && device->pnpState != DevicePnpState::Stopped) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const KSDEVICE_DISPATCH* dispatch = device->Descriptor ? device->Descriptor->Dispatch : nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch && dispatch->Start) {
        PIRP irp = makeIrp(IRP_MJ_PNP, IRP_MN_START_DEVICE, nullptr);
        if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
        // No hardware resources are assigned here, so both resource lists are null.
        status = dispatch->Start(device, irp, nullptr, nullptr);
        IoFreeIrp(irp);
    }
    if (!NT_SUCCESS(status)) {
        // Start may have created factories itself; those marked to be freed on stop go when it
        // fails, the others stay until removal.
        dropFactories(device, [](FactoryRecord* f) { return f->freeOnStop; });
        return status;
    }
    const KSDEVICE_DESCRIPTOR* descriptor = device->Descriptor;
    for (ULONG i = 0; descriptor && descriptor->FilterDescriptors && i < descriptor->FilterDescriptorsCount;
         ++i) {
        // The flag makes stopDevice drop these factories, so a restart creates them anew without
        // duplicates.
        status = KsCreateFilterFactory(device->FunctionalDeviceObject, descriptor->FilterDescriptors[i],
                                       nullptr, nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
        if (!NT_SUCCESS(status)) return status;
    }
    device->Started = TRUE;
    device->pnpState = DevicePnpState::Started;
    return STATUS_SUCCESS;
}

NTSTATUS stopDevice(DeviceRecord* device) {
    if (device->pnpState != DevicePnpState::Started) return STATUS_INVALID_DEVICE_STATE;
    // Each open filter is counted here and points at its factory and device, which must therefore
    // outlive it.
    if (device->openObjects.load() > 0) return STATUS_INVALID_DEVICE_STATE;
    const KSDEVICE_DISPATCH* dispatch = device->Descriptor ? device->Descriptor->Dispatch : nullptr;
    // The driver's Stop runs while the factories still exist; they are dropped only afterwards.
    callDeviceIrp(device, dispatch ? dispatch->Stop : nullptr, IRP_MN_STOP_DEVICE);
    dropFactories(device, [](FactoryRecord* f) { return f->freeOnStop; });
    device->Started = FALSE;
    device->pnpState = DevicePnpState::Stopped;
    return STATUS_SUCCESS;
}

// Only hides the device from new opens. Open filters keep valid pointers, and the memory is
// released later by removeDevice once they are closed.
void surpriseRemoveDevice(DeviceRecord* device) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (FactoryRecord* f : device->factories) f->published = false;
    }
    // Read before the state is overwritten, since only a started device gets the SurpriseRemoval
    // call. Started stays TRUE, which later makes removeDevice call Stop.
    bool wasStarted = device->pnpState == DevicePnpState::Started;
    device->pnpState = DevicePnpState::SurpriseRemoved;
    const KSDEVICE_DISPATCH* dispatch = device->Descriptor ? device->Descriptor->Dispatch : nullptr;
    if (wasStarted)
        callDeviceIrp(device, dispatch ? dispatch->SurpriseRemoval : nullptr, IRP_MN_SURPRISE_REMOVAL);
}

// Tears down from the inside out: Stop, factories, device bag, registries, device stack, then the
// record. It refuses while anything is open, so the caller must retry after the last close.
NTSTATUS removeDevice(DeviceRecord* device) {
    if (device->openObjects.load() > 0) return STATUS_INVALID_DEVICE_STATE;
    const KSDEVICE_DISPATCH* dispatch = device->Descriptor ? device->Descriptor->Dispatch : nullptr;
    // A started device is stopped first, after a surprise removal as well.
    if (device->Started) callDeviceIrp(device, dispatch ? dispatch->Stop : nullptr, IRP_MN_REMOVE_DEVICE);
    device->Started = FALSE;
    // Takes the factories that stopDevice keeps as well, those created without
    // KSCREATE_ITEM_FREEONSTOP.
    dropFactories(device, [](FactoryRecord*) { return true; });
    device->bag.freeAll();
    {
        // From here on lookups by address or number no longer find the device, so this comes
        // before its memory goes.
        std::lock_guard<std::mutex> guard(gLock);
        gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), device), gDevices.end());
        gObjects.erase(device);
    }
    PDEVICE_OBJECT fdo = device->FunctionalDeviceObject;
    // The device object leaves the stack before it is deleted, so the lower device is not left
    // pointing at it.
    if (device->NextDeviceObject) IoDetachDevice(device->NextDeviceObject);
    if (fdo) IoDeleteDevice(fdo);
    delete device;
    return STATUS_SUCCESS;
}

// An entry takes no reference on its factory, which a later stop can free; openFilter therefore
// looks it up again by device number and reference string.
std::vector<FilterEntryInfo> publishedFactories() {
    std::vector<FilterEntryInfo> out;
    std::lock_guard<std::mutex> guard(gLock);
    for (DeviceRecord* d : gDevices) {
        if (d->pnpState != DevicePnpState::Started) continue;
        for (FactoryRecord* f : d->factories) {
            if (f->published)
                out.push_back({f, d->number, f->refString, d->friendlyName, f->FilterDescriptor});
        }
    }
    return out;
}

// Looks up and counts the factory under gLock, builds the filter, then runs the driver's Create.
// On success the caller gives the filter back through releaseFilter.
NTSTATUS openFilter(ULONG deviceNumber, std::u16string_view refString, FilterRecord** out) {
    *out = nullptr;
    FactoryRecord* factory = nullptr;
    DeviceRecord* device = nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (DeviceRecord* d : gDevices) {
            if (d->number != deviceNumber) continue;
            if (d->pnpState != DevicePnpState::Started) return STATUS_NO_SUCH_DEVICE;
            for (FactoryRecord* f : d->factories) {
                // The search does not stop at a match, so of two published factories with equal
                // names, ignoring case, the later one is opened.
                if (f->published && platform::base::equalsNoCase(f->refString, refString)) factory = f;
            }
            device = d;
        }
        // An unknown device number ends here too, while a known device that is not started has
        // already returned STATUS_NO_SUCH_DEVICE.
        if (!factory) return STATUS_OBJECT_NAME_NOT_FOUND;
        // Counted under the same lock as the lookup; a stopDevice or removeDevice call that begins
        // after this refuses until the count drops.
        ++factory->openFilters;
        ++device->openObjects;
    }
    auto* filter = new FilterRecord;
    const KSFILTER_DESCRIPTOR* descriptor = factory->FilterDescriptor;
    filter->Descriptor = descriptor;
    filter->Bag = &filter->bag;
    filter->Context = nullptr;
    filter->factory = factory;
    filter->device = device;
    filter->file.DeviceObject = device->FunctionalDeviceObject;
    // The base pointer is stored because KsGetFilterFromIrp casts this void pointer straight back
    // to PKSFILTER.
    filter->file.FsContext = static_cast<KSFILTER*>(filter);
    filter->file.FsContext2 = reinterpret_cast<PVOID>(kFilterFileKind);
    filter->pinCounts.assign(descriptor->PinDescriptorsCount, 0);
    // Registered before Create runs, so the driver can already call KsGetDevice on the filter
    // there.
    registerObject(static_cast<KSFILTER*>(filter), device);

    NTSTATUS status = STATUS_SUCCESS;
    if (descriptor->Dispatch && descriptor->Dispatch->Create) {
        // The same mutex as KsAcquireDevice, so Create and Close do not overlap with each other or
        // with a thread holding the device.
        std::lock_guard<KsMutex> control(device->control);
        PIRP irp = makeIrp(IRP_MJ_CREATE, 0, &filter->file);
        status = irp ? descriptor->Dispatch->Create(filter, irp) : STATUS_INSUFFICIENT_RESOURCES;
        if (irp) IoFreeIrp(irp);
    }
    // Undoes the steps above, including both counts. Close is not called for a filter whose Create
    // failed.
    if (!NT_SUCCESS(status)) {
        filter->bag.freeAll();
        unregisterObject(static_cast<KSFILTER*>(filter));
        delete filter;
        // Taken only now, because unregisterObject above locks gLock itself.
        std::lock_guard<std::mutex> guard(gLock);
        --factory->openFilters;
        --device->openObjects;
        return status;
    }
    *out = filter;
    return STATUS_SUCCESS;
}

void releaseFilter(FilterRecord* filter) {
    // fetch_sub returns the count before the decrement: with three references the calls see 3, 2
    // and 1, and only the last goes on to close.
    if (filter->references.fetch_sub(1) != 1) return;
    DeviceRecord* device = filter->device;
    const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
    if (descriptor->Dispatch && descriptor->Dispatch->Close) {
        std::lock_guard<KsMutex> control(device->control);
        PIRP irp = makeIrp(IRP_MJ_CLOSE, 0, &filter->file);
        if (irp) {
            descriptor->Dispatch->Close(filter, irp);
            IoFreeIrp(irp);
        }
    }
    // Emptied after Close, so the driver can still use what it put in the bag during that call.
    filter->bag.freeAll();
    unregisterObject(static_cast<KSFILTER*>(filter));
    {
        // The last use of the device here: once openObjects reaches zero, another thread may
        // remove it.
        std::lock_guard<std::mutex> guard(gLock);
        --filter->factory->openFilters;
        --device->openObjects;
    }
    delete filter;
}

}  // namespace platform::ks

using namespace platform::ks;

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING /*RegistryPath*/,
                            const KSDEVICE_DESCRIPTOR* Descriptor) {
    if (!DriverObject || !DriverObject->DriverExtension) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto record = std::make_unique<DriverRecord>();
        record->driver = DriverObject;
        // Only the pointer is kept, so the descriptor must stay valid as long as the driver's
        // devices use it.
        record->descriptor = Descriptor;
        gDrivers.push_back(std::move(record));
    }
    DriverObject->DriverExtension->AddDevice = KsAddDevice;
    return STATUS_SUCCESS;
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    DriverRecord* driver = driverRecordOf(DriverObject);
    if (!driver || !PhysicalDeviceObject) return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT fdo = nullptr;
    // The device extension holds just a pointer; the record is a C++ object with its own
    // constructor and destructor and lives on the heap.
    NTSTATUS status =
        IoCreateDevice(DriverObject, sizeof(DeviceRecord*), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    auto* device = new DeviceRecord;
    device->Descriptor = driver->descriptor;
    device->Bag = &device->bag;
    device->Context = nullptr;
    device->FunctionalDeviceObject = fdo;
    device->PhysicalDeviceObject = PhysicalDeviceObject;
    device->Started = FALSE;
    device->driverRecord = driver;
    *static_cast<DeviceRecord**>(fdo->DeviceExtension) = device;
    device->NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
    if (!device->NextDeviceObject) {
        IoDeleteDevice(fdo);
        delete device;
        return STATUS_NO_SUCH_DEVICE;
    }
    // IoCreateDevice sets this flag, and an AddDevice routine has to clear it once the device
    // object is ready.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    {
        // Done before the Add callback, which may create filter factories; KsCreateFilterFactory
        // accepts only a registered device.
        std::lock_guard<std::mutex> guard(gLock);
        device->number = gNextDevice++;
        gDevices.push_back(device);
        gObjects[static_cast<KSDEVICE*>(device)] = device;
    }
    const KSDEVICE_DISPATCH* dispatch = device->Descriptor ? device->Descriptor->Dispatch : nullptr;
    status = dispatch && dispatch->Add ? dispatch->Add(device) : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) {
        // Also frees factories that Add created before failing. Started is still FALSE, so the
        // driver's Stop is not called.
        removeDevice(device);
        return status;
    }
    return STATUS_SUCCESS;
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject) {
    if (!FunctionalDeviceObject || !FunctionalDeviceObject->DeviceExtension) return nullptr;
    DeviceRecord* device = *static_cast<DeviceRecord**>(FunctionalDeviceObject->DeviceExtension);
    // The pointer from the extension is looked up by address before it is used; one that is not
    // registered gives null.
    return deviceOfObject(static_cast<KSDEVICE*>(device)) ? device : nullptr;
}

// Each call needs a matching KsReleaseDevice on the same thread.
void KsAcquireDevice(PKSDEVICE Device) {
    static_cast<DeviceRecord*>(Device)->control.lock();
}

void KsReleaseDevice(PKSDEVICE Device) {
    static_cast<DeviceRecord*>(Device)->control.unlock();
}

PKSDEVICE KsGetDevice(PVOID Object) {
    return deviceOfObject(Object);
}

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PCWSTR RefString, PSECURITY_DESCRIPTOR /*SecurityDescriptor*/,
                               ULONG CreateItemFlags, PFNKSFILTERFACTORYPOWER /*SleepCallback*/,
                               PFNKSFILTERFACTORYPOWER /*WakeCallback*/, PKSFILTERFACTORY* FilterFactory) {
    // Cleared first, so each failure below leaves the caller with null.
    if (FilterFactory) *FilterFactory = nullptr;
    auto* device = static_cast<DeviceRecord*>(KsGetDeviceForDeviceObject(DeviceObject));
    if (!device || !Descriptor) return STATUS_INVALID_PARAMETER;
    // A filter without pins needs no array. PinDescriptorSize may exceed the structure, for
    // drivers that extend it, but may not be smaller.
    if (Descriptor->PinDescriptorsCount &&
        (!Descriptor->PinDescriptors || Descriptor->PinDescriptorSize < sizeof(KSPIN_DESCRIPTOR_EX))) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* factory = new FactoryRecord;
    factory->FilterDescriptor = Descriptor;
    factory->Bag = &factory->bag;
    factory->Context = nullptr;
    factory->device = device;
    // A null RefString leaves the name empty, and openFilter then finds the factory under the
    // empty string.
    if (RefString) factory->refString.assign(RefString, platform::base::u16len(RefString, 256));
    factory->freeOnStop = (CreateItemFlags & KSCREATE_ITEM_FREEONSTOP) != 0;
    {
        // List and map change under one lock, so a factory visible in the list can also be
        // resolved by KsGetDevice.
        std::lock_guard<std::mutex> guard(gLock);
        device->factories.push_back(factory);
        gObjects[static_cast<KSFILTERFACTORY*>(factory)] = device;
    }
    if (FilterFactory) *FilterFactory = factory;
    return STATUS_SUCCESS;
}

PKSFILTER KsGetFilterFromIrp(PIRP Irp) {
    if (!Irp) return nullptr;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (!stack || !stack->FileObject) return nullptr;
    // FsContext is untyped, so the kind tag set by openFilter is checked before the cast; a pin's
    // file object yields null.
    if (stack->FileObject->FsContext2 != reinterpret_cast<PVOID>(kFilterFileKind)) return nullptr;
    return static_cast<PKSFILTER>(stack->FileObject->FsContext);
}

PKSPIN KsGetPinFromIrp(PIRP Irp) {
    if (!Irp) return nullptr;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (!stack || !stack->FileObject) return nullptr;
    // The counterpart check: a filter's file object yields null here instead of being read as a
    // pin.
    if (stack->FileObject->FsContext2 != reinterpret_cast<PVOID>(kPinFileKind)) return nullptr;
    return static_cast<PKSPIN>(stack->FileObject->FsContext);
}
