// Plug and Play manager of the kernel-streaming platform.
#include "platform/ks/pnp_manager.h"

#include <dlfcn.h>

#include <algorithm>

#include "platform/ks/objects.h"

namespace platform::ks {

namespace {
// Carries one driver through its life: it creates the driver object, runs the entry point, adds
// devices on top of physical ones, and tears everything down in the opposite order. A single
// driver pointer gates the calls: loading needs it null, adding a device needs it set. Added
// devices are kept in a list that removal checks and unloading drains. Start, stop and surprise
// removal pass straight through to the device record behind the handle.
DeviceRecord* recordOf(PKSDEVICE device) {
    return static_cast<DeviceRecord*>(device);
}
}  // namespace

PnpManager::~PnpManager() {
    unloadDriver();
}

NTSTATUS PnpManager::loadDriver(PDRIVER_INITIALIZE entry, std::u16string_view serviceName) {
    if (driver_) return STATUS_INVALID_DEVICE_STATE;
    if (!entry || serviceName.empty()) return STATUS_INVALID_PARAMETER;
    driver_ = platform::kernel::createDriverObject(serviceName);
    if (!driver_) return STATUS_INSUFFICIENT_RESOURCES;
    driver_->DriverInit = entry;
    // The path and its counted string are members, so a driver that keeps the pointer it is given
    // still finds them after its entry returns.
    registryPath_ = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
    registryPath_.append(serviceName);
    registryPathString_.Buffer = registryPath_.data();
    // Lengths are in bytes and leave out the terminator: a path of 60 characters gives 120.
    registryPathString_.Length = static_cast<USHORT>(registryPath_.size() * sizeof(WCHAR));
    registryPathString_.MaximumLength = registryPathString_.Length;
    NTSTATUS status = entry(driver_, &registryPathString_);
    if (!NT_SUCCESS(status)) {
        forgetDriver(driver_);
        platform::kernel::deleteDriverObject(driver_);
        driver_ = nullptr;
    }
    return status;
}

NTSTATUS PnpManager::loadDriverModule(const std::string& path, std::u16string_view serviceName) {
    // Checked before the library is opened, so a manager in use never loads a second module.
    if (driver_) return STATUS_INVALID_DEVICE_STATE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return STATUS_OBJECT_NAME_NOT_FOUND;
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (!entry) {
        dlclose(module);
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = loadDriver(entry, serviceName);
    // The module is closed only after loadDriver has dropped the driver object, which points at
    // code inside it.
    if (!NT_SUCCESS(status)) {
        dlclose(module);
        return status;
    }
    module_ = module;
    return status;
}

NTSTATUS PnpManager::addDevice(PDEVICE_OBJECT physicalDevice, std::u16string_view friendlyName,
                               PKSDEVICE* device) {
    if (device) *device = nullptr;
    if (!driver_ || !driver_->DriverExtension || !driver_->DriverExtension->AddDevice) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (!physicalDevice) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, physicalDevice);
    if (!NT_SUCCESS(status)) return status;
    // The driver's device sits at the top of the attachment chain above the physical device, so
    // the lookup starts there.
    PDEVICE_OBJECT top = physicalDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    PKSDEVICE added = KsGetDeviceForDeviceObject(top);
    if (!added) return STATUS_UNSUCCESSFUL;
    setFriendlyName(recordOf(added), std::u16string(friendlyName));
    devices_.push_back(added);
    if (device) *device = added;
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::startDevice(PKSDEVICE device) {
    return platform::ks::startDevice(recordOf(device));
}

NTSTATUS PnpManager::stopDevice(PKSDEVICE device) {
    return platform::ks::stopDevice(recordOf(device));
}

void PnpManager::surpriseRemoveDevice(PKSDEVICE device) {
    platform::ks::surpriseRemoveDevice(recordOf(device));
}

NTSTATUS PnpManager::removeDevice(PKSDEVICE device) {
    // A handle that is not in the list is refused before its record is touched, which also covers
    // a second removal of the same device.
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = platform::ks::removeDevice(recordOf(device));
    if (NT_SUCCESS(status)) devices_.erase(it);
    return status;
}

NTSTATUS PnpManager::unloadDriver() {
    if (!driver_) return STATUS_SUCCESS;
    // Devices go in the reverse of the order they were added. A refused removal ends the unload
    // with the driver still loaded, so the call can be repeated once the filters are closed.
    while (!devices_.empty()) {
        NTSTATUS status = removeDevice(devices_.back());
        if (!NT_SUCCESS(status)) return status;
    }
    if (driver_->DriverUnload) driver_->DriverUnload(driver_);
    forgetDriver(driver_);
    platform::kernel::deleteDriverObject(driver_);
    driver_ = nullptr;
    // The module goes last because DriverUnload and the other driver callbacks are code inside it.
    if (module_) {
        dlclose(module_);
        module_ = nullptr;
    }
    return STATUS_SUCCESS;
}

}  // namespace platform::ks
