// The driver module's entry: installs the effects module and the effect components this build carries,
// then starts the driver proper.
#include "driver/core/camera_state.h"
#include "driver/core/ks_device.h"
#include "driver/effects/add_logo.h"
#include "driver/effects/attribute_overlay.h"
#include "driver/effects/background_learner.h"
#include "driver/effects/background_replace.h"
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
    driver::core::SetWebcamChildFactory(WebcamChild::AddLogo, driver::effects::CreateAddLogo);
    // Made only where a feature mask switches them on (test builds).
    driver::core::SetWebcamChildFactory(WebcamChild::EffectStyleHost, driver::effects::CreateEffectStyleHost);
    driver::core::SetWebcamChildFactory(WebcamChild::AttributeOverlay,
                                        driver::effects::CreateAttributeOverlay);
    driver::core::SetWebcamChildFactory(WebcamChild::BackgroundLearner,
                                        driver::effects::CreateBackgroundLearner);
    driver::core::SetWebcamChildFactory(WebcamChild::BackgroundReplace,
                                        driver::effects::CreateBackgroundReplace);
    return driver::core::KovridDriverEntry(driverObject, registryPath);
}

// Test hosts only: the data directory (a kernel path below "\DosDevices\") that modules made from now
// on read and write their data files in. The shipped driver never calls it and names no directory.
extern "C" __attribute__((visibility("default"))) void KovridSetTestDataDirectory(const WCHAR* path) {
    driver::core::SetWebcamTestDataDirectory(path);
}

// Test hosts only: the feature mask (eight bytes) of modules made from now on, e.g. with background
// replacement switched on, which the shipped driver's mask leaves off.
extern "C" __attribute__((visibility("default"))) void KovridSetTestFeatureMask(const uint8_t* mask) {
    driver::core::EffectCapabilities features{};
    for (int i = 0; i < 8; ++i) features.features[i] = mask[i];
    driver::core::SetWebcamTestFeatureMask(&features);
}

// Test hosts only: one effect SetProperty on the running module, under the camera lock as the property
// sets take it; for the effects the property sets carry no items for (background replacement). 4 when
// there is no module.
extern "C" __attribute__((visibility("default"))) int32_t KovridTestEffectProperty(uint32_t id, void* data) {
    driver::core::CameraState* state = driver::core::GetCameraState();
    if (state == nullptr || state->module == nullptr) {
        return driver::core::kResultNotHandled;
    }
    driver::core::AcquireCameraLock(state);
    const int32_t result = state->module->SetProperty(id, data);
    driver::core::ReleaseCameraLock(state);
    return result;
}
