// Device glue: the driver entry, the device context and the device's add, start, stop and
// surprise removal.
#pragma once

#include <cstdint>

#include "driver/core/camera_control.h"
#include "driver/core/camera_state.h"
#include "driver/core/driver_counters.h"
#include "driver/core/frame_pipeline.h"
#include "driver/core/usb_transport.h"
#include "platform/base/ntstatus.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/unicode_string.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"

namespace driver::core {

struct PinContext;  // driver/core/ks_filter_pin.h

// Product id reported until the device descriptor has been read.
inline constexpr int32_t kDefaultProductId = 0x0001;

// One per device, zero-filled, kept in the device's bag.
struct DeviceContext {
    PipelineDevice sink;  // the frame sink: DeliverFrame, the staging buffer, the running pin
    PKSDEVICE device;
    volatile LONG pinBusy;  // 1 while a pin is acquired
    int32_t lightPattern;   // last pattern set through the light-pattern item
    PinContext* pin;
    KS_VIDEOINFOHEADER* format;
    CameraState* cameraState;
    int32_t vendorId;
    int32_t productId;
    CameraValues camera;  // capability flags, mirror byte, register flag, 2-bit value, info block
    BYTE item29;
    PVOID userEvent;  // referenced event object or null
    KSEMAPHORE propertySemaphore;
    KSEMAPHORE effectsSemaphore;
    TransportState* transport;
};

// What the device's Context points at.
struct DevicePair {
    TransportState* transport;
    DeviceContext* context;
};

// Seam: the effects module of each device start is made by the factory installed here (null: no module,
// the start stops). driver/kovrid_entry.cpp installs the real one; tests install their own.
void SetModuleFactory(ModuleFactory factory);
ModuleFactory GetModuleFactory();

// The driver's entry: keeps a copy of the registry path and hands the device descriptor to the
// kernel-streaming class driver.
NTSTATUS KovridDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

NTSTATUS DeviceAdd(PKSDEVICE device);
NTSTATUS DeviceStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated,
                     PCM_RESOURCE_LIST untranslated);
void DeviceStop(PKSDEVICE device, PIRP irp);
void DeviceSurpriseRemoval(PKSDEVICE device, PIRP irp);

// StopTransport, then waits until a completion that has just dropped the last unit of work has also
// released the transport's locks, so the transport may be freed next.
void StopTransportQuiet(TransportState* transport);
// The pin's stop: under the stream semaphore StopTransportQuiet, then FreeTransport.
void StopAndFreeTransportQuiet(TransportState* transport);

// The transport's and the pipeline's counters of the device as one record.
DriverCounters ReadDriverCounters(const DeviceContext& device);

// The device context of a device (null when it has none).
DeviceContext* GetDeviceContext(PKSDEVICE device);
// The device whose start took the driver's one camera state (null when none is started).
DeviceContext* ActiveDeviceContext();

}  // namespace driver::core
