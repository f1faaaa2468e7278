// The driver module's entry: installs the effects module and the effect components this build carries,
// then starts the driver proper.
#include "driver/core/ks_device.h"
#include "driver/effects/attribute_overlay.h"
#include "driver/effects/digital_zoom.h"
#include "driver/effects/effect_style_host.h"
#include "driver/effects/face_tracker.h"
#include "driver/effects/object_tracker.h"
#include "driver/effects/webcam_module.h"
#include "driver/interp/plane_temporal_filter.h"
#include "driver/interp/temporal_enhancer.h"

namespace {

driver::core::CVideoComponent* CreateModule(int32_t model) {
    return driver::core::CreateWebcamModule(model);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject,
                                                                       PUNICODE_STRING registryPath) {
    using driver::core::WebcamChild;
    driver::core::SetModuleFactory(CreateModule);
    // The plain half of the split screen and the background's resize are digital zooms too.
    for (WebcamChild child : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
        driver::core::SetWebcamChildFactory(child, driver::effects::CreateDigitalZoom);
    }
    driver::core::SetWebcamChildFactory(WebcamChild::TemporalEnhancer,
                                        [](driver::core::CFileStore*) -> driver::core::CVideoComponent* {
                                            return driver::interp::CreateTemporalEnhancer();
                                        });
    driver::core::SetWebcamChildFactory(WebcamChild::FaceTracker, driver::effects::CreateFaceTracker);
    driver::core::SetWebcamChildFactory(WebcamChild::ObjectTracker, driver::effects::CreateObjectTracker);
    driver::core::SetWebcamChildFactory(WebcamChild::PlaneFilter,
                                        [](driver::core::CFileStore*) -> driver::core::CVideoComponent* {
                                            return driver::interp::CreatePlaneTemporalFilter();
                                        });
    // Made only where the feature mask switches them on.
    driver::core::SetWebcamChildFactory(WebcamChild::EffectStyleHost, driver::effects::CreateEffectStyleHost);
    driver::core::SetWebcamChildFactory(WebcamChild::AttributeOverlay,
                                        driver::effects::CreateAttributeOverlay);
    return driver::core::KovridDriverEntry(driverObject, registryPath);
}
