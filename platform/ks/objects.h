// Records behind the kernel-streaming objects (driver, device, filter factory, filter) and their registry.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/ks_mutex.h"
#include "platform/ks/object_bag.h"

namespace platform::ks {

struct DeviceRecord;
struct FactoryRecord;

// FsContext2 of the file objects of filters and pins tells them apart.
constexpr uintptr_t kFilterFileKind = 1;
constexpr uintptr_t kPinFileKind = 2;
class PinRecord;

struct DriverRecord {
    PDRIVER_OBJECT driver = nullptr;
    const KSDEVICE_DESCRIPTOR* descriptor = nullptr;
};

enum class DevicePnpState { Added, Started, Stopped, SurpriseRemoved };

struct DeviceRecord : KSDEVICE {
    ObjectBag bag;
    KsMutex control;  // KsAcquireDevice, and the framework around create, close and format dispatch
    DriverRecord* driverRecord = nullptr;
    ULONG number = 0;
    std::u16string friendlyName;
    DevicePnpState pnpState = DevicePnpState::Added;
    std::vector<FactoryRecord*> factories;  // guarded by the registry lock
    std::atomic<int> openObjects{0};        // filters open on the device
};

struct FactoryRecord : KSFILTERFACTORY {
    ObjectBag bag;
    DeviceRecord* device = nullptr;
    std::u16string refString;
    bool freeOnStop = false;
    bool published = true;  // new filters may be opened
    int openFilters = 0;    // guarded by the registry lock
};

struct FilterRecord : KSFILTER {
    ObjectBag bag;
    FactoryRecord* factory = nullptr;
    DeviceRecord* device = nullptr;
    FILE_OBJECT file{};
    std::vector<ULONG> pinCounts;    // open pins per pin type; guarded by device->control
    std::atomic<int> references{1};  // the filter handle and every pin
};

// The device an object belongs to (device, factory, filter or pin), or null.
DeviceRecord* deviceOfObject(const void* object);
void registerObject(const void* object, DeviceRecord* device);
void unregisterObject(const void* object);

DriverRecord* driverRecordOf(PDRIVER_OBJECT driver);
void forgetDriver(PDRIVER_OBJECT driver);

// Device lifetime, driven by the Plug and Play manager.
NTSTATUS startDevice(DeviceRecord* device);
NTSTATUS stopDevice(DeviceRecord* device);
void surpriseRemoveDevice(DeviceRecord* device);
NTSTATUS removeDevice(DeviceRecord* device);
void setFriendlyName(DeviceRecord* device, std::u16string name);

// Published filters, for the user-mode side.
struct FilterEntryInfo {
    FactoryRecord* factory;
    ULONG device;
    std::u16string refString;
    std::u16string friendlyName;
    const KSFILTER_DESCRIPTOR* descriptor;
};
std::vector<FilterEntryInfo> publishedFactories();
// Opens a filter on a published factory (reference taken on the factory), or fails.
NTSTATUS openFilter(ULONG deviceNumber, std::u16string_view refString, FilterRecord** filter);
// Drops one reference; the last one closes the filter (Close dispatch, bag freed).
void releaseFilter(FilterRecord* filter);

// A pnp or create IRP for a dispatch routine: one stack location, made current. Free with IoFreeIrp.
PIRP makeIrp(UCHAR major, UCHAR minor, PFILE_OBJECT file);

}  // namespace platform::ks
