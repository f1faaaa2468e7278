// The driver module's entry: installs the effect components this build carries, then starts the
// driver proper.
#include "driver/core/ks_device.h"
#include "driver/core/webcam_module.h"
#include "driver/effects/digital_zoom.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject,
                                                                       PUNICODE_STRING registryPath) {
    driver::core::SetWebcamChildFactory(driver::core::WebcamChild::Zoom, driver::effects::CreateDigitalZoom);
    return driver::core::KovridDriverEntry(driverObject, registryPath);
}
