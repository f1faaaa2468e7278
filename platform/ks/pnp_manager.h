// Plug and Play manager: loads a kernel-streaming driver, adds the devices a bus reports, starts,
// stops, surprise-removes and removes them, and unloads the driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/irp.h"
#include "platform/kernel/unicode_string.h"
#include "platform/ks/ks.h"

namespace platform::ks {

class PnpManager {
  public:
    PnpManager() = default;
    // Removes what is left and unloads the driver.
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Creates the driver object of service `serviceName` and runs `entry` with the service's registry
    // path ("\REGISTRY\MACHINE\SYSTEM\CurrentControlSet\Services\<name>"). One driver per manager.
    NTSTATUS loadDriver(PDRIVER_INITIALIZE entry, std::u16string_view serviceName);
    // The same for a driver module: a shared library that exports "DriverEntry".
    NTSTATUS loadDriverModule(const std::string& path, std::u16string_view serviceName);

    // Hands the driver the physical device object a bus created; the friendly name is what capture
    // applications find the device's filters by.
    NTSTATUS addDevice(PDEVICE_OBJECT physicalDevice, std::u16string_view friendlyName,
                       PKSDEVICE* device = nullptr);
    NTSTATUS startDevice(PKSDEVICE device);
    // Refused (STATUS_INVALID_DEVICE_STATE) while filters are open on the device.
    NTSTATUS stopDevice(PKSDEVICE device);
    // The device is gone: no new opens; open handles stay until closed.
    void surpriseRemoveDevice(PKSDEVICE device);
    // Stops a started device and deletes it; refused while filters are open.
    NTSTATUS removeDevice(PKSDEVICE device);
    // Removes every device, runs DriverUnload and closes the module.
    NTSTATUS unloadDriver();

    PDRIVER_OBJECT driverObject() const { return driver_; }
    const std::vector<PKSDEVICE>& devices() const { return devices_; }

  private:
    PDRIVER_OBJECT driver_ = nullptr;
    void* module_ = nullptr;
    std::u16string registryPath_;
    UNICODE_STRING registryPathString_{};
    std::vector<PKSDEVICE> devices_;
};

}  // namespace platform::ks
