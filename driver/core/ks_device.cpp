// Device glue: driver entry, device context, device add, start, stop and surprise removal.
#include "driver/core/ks_device.h"

#include <cstring>
#include <new>

#include "driver/core/camera_mode.h"
#include "driver/core/ks_filter_pin.h"
#include "driver/core/settings_persistence.h"
#include "driver/core/usb_requests.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"

namespace driver::core {

namespace {

// The registry-path copy made at driver entry (freed at device stop).
UNICODE_STRING gRegistryPath{};
// The device whose start owns the driver's one CameraState.
DeviceContext* gActiveDevice = nullptr;

// The class library calls these four in the order of a device's life: add, start, stop, surprise
// removal. The descriptor below lists no filter factories, which is why DeviceStart creates one
// itself.
const KSDEVICE_DISPATCH kDeviceDispatch{DeviceAdd, DeviceStart, DeviceStop, DeviceSurpriseRemoval};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor{&kDeviceDispatch, 0, nullptr};

// Called by the object bag when the device goes away, or directly by DeviceAdd if the bag refuses
// the context. The context was built with placement new, so its destructor must run by hand before
// the memory is freed. Clearing gActiveDevice avoids a dangling owner that would block later
// devices.
void FreeDeviceContext(PVOID p) {
    auto* context = static_cast<DeviceContext*>(p);
    if (gActiveDevice == context) {
        gActiveDevice = nullptr;
    }
    context->~DeviceContext();
    PoolFree(context);
}

// Gives PoolFree the signature an object bag expects. It runs no destructor and serves the
// transport and the pair.
void FreeBlock(PVOID p) {
    PoolFree(p);
}

// May be called repeatedly: clearing the record makes the next call do nothing. Driver entry,
// device stop and unload all use it.
void FreeRegistryPath() {
    if (gRegistryPath.Buffer != nullptr) {
        ExFreePoolWithTag(gRegistryPath.Buffer, kRegistryPathPoolTag);
    }
    gRegistryPath = {};
}

// The effects module's maker; kovrid_entry.cpp installs the real one, tests their own.
ModuleFactory gModuleFactory = nullptr;

// The context is the DeviceContext that DeviceAdd stored in the transport's hooks.
void LightHook(void* context, bool on) {
    auto* device = static_cast<DeviceContext*>(context);
    if (device->transport != nullptr) {
        (void)SetStreamingLight(device->transport->physicalDevice, on);
    }
}

NTSTATUS ReconfigureHook(void*, CameraState* state) {
    return Reconfigure(state);
}

// Unload: what a device that never started or stopped still holds driver-wide.
void DriverUnload(PDRIVER_OBJECT) {
    FreeRegistryPath();
    if (gActiveDevice == nullptr) {
        FreeCameraState();
    }
}

}  // namespace

// The factory is read when DeviceStart initialises the camera state, so it has to be installed
// before that; a later change takes effect at the next start.
void SetModuleFactory(ModuleFactory factory) {
    gModuleFactory = factory;
}

ModuleFactory GetModuleFactory() {
    return gModuleFactory;
}

// Copies the registry path, because the string passed in is only good during driver entry while
// DeviceStart needs it later. A missing path is no error; the camera state is then initialised
// with a null path.
NTSTATUS KovridDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    FreeRegistryPath();
    if (registryPath != nullptr && registryPath->Buffer != nullptr) {
        // Length counts bytes without the terminator. A path of 10 characters has Length 20, takes
        // 22 bytes and gets its zero at index 10.
        const ULONG bytes = registryPath->Length + sizeof(char16_t);
        auto* copy = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, bytes, kRegistryPathPoolTag));
        if (copy == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memcpy(copy, registryPath->Buffer, registryPath->Length);
        copy[registryPath->Length / sizeof(char16_t)] = u'\0';
        gRegistryPath.Buffer = copy;
        gRegistryPath.Length = registryPath->Length;
        gRegistryPath.MaximumLength = static_cast<USHORT>(bytes);
    }
    NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &kDeviceDescriptor);
    // An unload routine that is already set is left in place.
    if (NT_SUCCESS(status) && driverObject->DriverUnload == nullptr) {
        driverObject->DriverUnload = DriverUnload;
    }
    return status;
}

// Returns only after the locks have been free once following the stop. Taking and releasing each
// lock waits out a completion that has signalled idle but has not yet let go, so the caller may
// then free what completions use.
void StopTransportQuiet(TransportState* transport) {
    StopTransport(transport);
    // Completions signal idleness while still holding their lock.
    KIRQL old;
    KeAcquireSpinLock(&transport->completionLock, &old);
    KeReleaseSpinLock(&transport->completionLock, old);
    KeAcquireSpinLock(&transport->workLock, &old);
    KeReleaseSpinLock(&transport->workLock, old);
}

// Holds streamSemaphore across both steps, so that no other holder of it sees the transport
// stopped but half freed. The wait has no timeout, and a caller that already holds the semaphore
// would block forever.
void StopAndFreeTransportQuiet(TransportState* transport) {
    KeWaitForSingleObject(&transport->streamSemaphore, Executive, KernelMode, FALSE, nullptr);
    StopTransportQuiet(transport);
    FreeTransport(transport);
    KeReleaseSemaphore(&transport->streamSemaphore, 0, 1, FALSE);
}

// Reads the counters one by one without a lock, so while streaming they may come from slightly
// different moments and need not add up. Without a transport its counters stay 0. The pipeline's
// framesNoClone appears here as framesNoBuffer.
DriverCounters ReadDriverCounters(const DeviceContext& device) {
    DriverCounters c{};
    if (const TransportState* t = device.transport) {
        const TransportStats& s = t->stats;
        c.transfers = s.transfers;
        c.packetErrors = s.packetErrors;
        c.framesQueued = s.framesQueued;
        c.framesWrongSize = s.framesWrongSize;
        c.framesOverlong = s.framesOverlong;
        c.framesBusySlot = s.framesBusySlot;
        c.framesDiscarded = s.framesDiscarded;
        c.workItemFailures = s.workItemFailures;
    }
    const PipelineStats& p = device.sink.stats;
    c.framesDelivered = p.framesDelivered;
    c.framesNoBuffer = p.framesNoClone;
    c.framesTooLarge = p.framesTooLarge;
    c.framesFailed = p.framesFailed;
    c.outputsDiscarded = p.outputsDiscarded;
    c.bandsDecoded = p.bandsDecoded;
    c.bandsDamaged = p.bandsDamaged;
    c.bandsMissing = p.bandsMissing;
    return c;
}

// Answers null until DeviceAdd has finished, because device->Context is set there as the last
// step.
DeviceContext* GetDeviceContext(PKSDEVICE device) {
    if (device == nullptr || device->Context == nullptr) {
        return nullptr;
    }
    return static_cast<DevicePair*>(device->Context)->context;
}

// Null while no device owns the camera state. The caller gets a borrowed pointer, which the object
// bag frees with the device.
DeviceContext* ActiveDeviceContext() {
    return gActiveDevice;
}

// Allocates what lasts as long as the device and connects it; the camera itself is not touched
// before DeviceStart. Once the object bag has accepted a block, the bag frees it, so the later
// error returns release only the block that was not yet accepted.
NTSTATUS DeviceAdd(PKSDEVICE device) {
    void* block = PoolAllocDevice(sizeof(DeviceContext));
    if (block == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* context = new (block) DeviceContext{};
    context->device = device;
    context->cameraState = GetCameraState();
    context->productId = kDefaultProductId;
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeDeviceContext);
    if (!NT_SUCCESS(status)) {
        FreeDeviceContext(context);
        return status;
    }
    // The transport and the pair live as long as the device, so a restart finds them again.
    auto* transport = static_cast<TransportState*>(PoolAllocDevice(sizeof(TransportState)));
    if (transport == nullptr || !NT_SUCCESS(KsAddItemToObjectBag(device->Bag, transport, FreeBlock))) {
        PoolFree(transport);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* pair = static_cast<DevicePair*>(PoolAllocDevice(sizeof(DevicePair)));
    if (pair == nullptr || !NT_SUCCESS(KsAddItemToObjectBag(device->Bag, pair, FreeBlock))) {
        PoolFree(pair);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    InitTransport(transport, device->FunctionalDeviceObject, device->NextDeviceObject,
                  device->PhysicalDeviceObject);
    // A count and limit of 1 make each semaphore a lock with one holder at a time.
    KeInitializeSemaphore(&context->propertySemaphore, 1, 1);
    KeInitializeSemaphore(&context->effectsSemaphore, 1, 1);
    context->transport = transport;
    context->sink.transport = transport;
    // Closes the loop between the halves: the transport delivers finished frames to the sink, and
    // the sink reaches the transport through its own pointer.
    transport->frameSink = &context->sink;
    transport->hooks = {context, LightHook, ReconfigureHook};
    pair->transport = transport;
    pair->context = context;
    device->Context = pair;
    return STATUS_SUCCESS;
}

// Claims the driver's camera state for this device, connects it to transport and sink, then runs
// the camera's start sequence and selects the USB configuration. DeviceStop undoes these links.
NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    DeviceContext* context = GetDeviceContext(device);
    if (context == nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // One camera state per driver: a second camera is refused rather than sharing the first one's.
    if (gActiveDevice != nullptr && gActiveDevice != context) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The filter factory is created before ownership is claimed, so a failure here leaves
    // gActiveDevice unchanged.
    if (!device->Started) {
        KsAcquireDevice(device);
        NTSTATUS status =
            KsCreateFilterFactory(device->FunctionalDeviceObject, CaptureFilterDescriptor(), u"GLOBAL",
                                  nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
        KsReleaseDevice(device);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    CameraState* state = GetCameraState();
    if (state == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    gActiveDevice = context;
    TransportState* transport = context->transport;
    // Context, transport and sink each keep their own pointer to the one camera state. DeviceStop
    // must clear all three, or one would outlive the state.
    context->cameraState = state;
    InitCameraState(state, gRegistryPath.Buffer != nullptr ? &gRegistryPath : nullptr, context,
                    gModuleFactory, RestoreEffectSettings);
    state->transport = transport;
    transport->cameraState = state;
    context->sink.state = state;
    AttachControlDevice(transport->physicalDevice, &context->camera, state);
    KeInitializeSemaphore(&context->propertySemaphore, 1, 1);
    KeInitializeSemaphore(&context->effectsSemaphore, 1, 1);
    // A failed start sequence does not end the function: buffer, configuration and light are still
    // handled, and its status is returned at the end.
    NTSTATUS status = RunCameraStartSequence(*GetControlContext(), RestoreEffectSettingsLocked);
    if (context->sink.stagingBuffer == nullptr) {
        context->sink.stagingBuffer = static_cast<BYTE*>(PoolAllocDevice(kStagingBufferBytes));
        if (context->sink.stagingBuffer == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    transport->outstanding = 0;
    // If the selection fails, the identifiers keep their earlier values, such as the default
    // product set in DeviceAdd, and the start result does not change.
    if (NT_SUCCESS(SelectUsbConfiguration(transport, 0))) {
        context->vendorId = transport->vendorId;
        context->productId = transport->productId;
    }
    (void)SetStreamingLight(transport->physicalDevice, false);
    return status;
}

// The order matters: the transport is stopped first, so that no frame is in delivery while the
// pointers are cleared and the camera state and staging buffer are freed.
void DeviceStop(PKSDEVICE device, PIRP) {
    DeviceContext* context = GetDeviceContext(device);
    if (context == nullptr || gActiveDevice != context) {
        return;  // a refused second device owns nothing
    }
    TransportState* transport = context->transport;
    StopTransportQuiet(transport);
    // The copy is made only in driver entry, so a start after this stop passes a null path to
    // InitCameraState.
    FreeRegistryPath();
    context->sink.pin = nullptr;
    context->sink.state = nullptr;
    transport->cameraState = nullptr;
    FreeCameraState();
    context->cameraState = nullptr;
    FreeTransport(transport);
    PoolFree(context->sink.stagingBuffer);
    context->sink.stagingBuffer = nullptr;
    if (context->userEvent != nullptr) {
        ObDereferenceObject(context->userEvent);
        context->userEvent = nullptr;
    }
    // Ownership is given up last; from here on another device may start and take the camera state.
    gActiveDevice = nullptr;
}

// Stops streaming at once when the camera is unplugged. The device stays the owner of the camera
// state, and the staging buffer and remaining links are left for DeviceStop.
void DeviceSurpriseRemoval(PKSDEVICE device, PIRP) {
    DeviceContext* context = GetDeviceContext(device);
    if (context == nullptr || gActiveDevice != context) {
        return;
    }
    TransportState* transport = context->transport;
    // The TransportState block itself belongs to the object bag, so its fields can still be read
    // for the pipe request after this call.
    StopAndFreeTransportQuiet(transport);
    (void)PipeRequest(transport->physicalDevice, false, transport->videoPipe);
}

}  // namespace driver::core
