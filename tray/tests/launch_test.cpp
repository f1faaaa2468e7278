// The launch over the driver loaded here with the simulated camera and the page server installed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "camext/io_control.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/media_registry.h"
#include "tools/rig/camera_rig.h"
#include "tray/camera_launcher.h"

namespace {

using namespace platform;

// Loads the page server just long enough to call its DllRegisterServer export. A missing export
// becomes E_FAIL, and the handle is closed before the result is examined, so failure paths release
// it too. The && chain stops at the first failing registration.
bool InstallPages() {
    void* handle = dlopen(KV_OPLIX, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto reg = reinterpret_cast<com::DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    HRESULT hr = reg ? reg() : E_FAIL;
    dlclose(handle);
    return SUCCEEDED(hr) && SUCCEEDED(ksproxy::registerInterfaceHandler(PROPSETID_CAMEFFECTS)) &&
           SUCCEEDED(ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, camext::CLSID_GeneralPage)) &&
           SUCCEEDED(ksproxy::registerPropertyPage(PROPSETID_CAMEFFECTS, camext::CLSID_PicturePage));
}

class LaunchTest : public ::testing::Test {
  protected:
    // The order matters: the driver path is in the environment before the rig opens, and the
    // backend is chosen and COM initialised before media classes and pages are registered. A fatal
    // assertion here keeps the test body from running.
    void SetUp() override {
        setenv("KV_DRIVER_MODULE", KV_DRIVER, 1);
        std::string error;
        ASSERT_TRUE(rig_.open({}, &error)) << error;
        ks::KsSetBackend(ks::KsBackend::InProcess);
        com::CoInitialize(nullptr);
        dshow::InstallMediaClasses();
        ASSERT_TRUE(InstallPages());
    }
    // Runs after the test body's local launcher is destroyed and before rig_ is, so the launcher
    // goes while COM is still up and the simulated camera outlasts both.
    void TearDown() override { com::CoUninitialize(); }
    tools::capture::CameraRig rig_;
};

// The callback runs inside OnLaunch, so its nested OnLaunch arrives while busy() is true. If that
// call were not refused, it would re-enter the callback and push frames past 1.
TEST_F(LaunchTest, DoubleLaunchWhileFrameOpenIsRefusedAndNameIgnoresCase) {
    tray::CameraLauncher launcher(u"kOVRID cAMERA");
    int frames = 0;
    size_t pageCount = 0;
    launcher.setPropertyFrame(
        [&](HWND, UINT x, UINT y, com::IUnknown* object, const std::vector<CLSID>& pages) {
            ++frames;
            pageCount = pages.size();
            EXPECT_EQ(x, 30u);
            EXPECT_EQ(y, 30u);
            EXPECT_NE(object, nullptr);
            EXPECT_TRUE(launcher.busy());
            launcher.OnLaunch(nullptr);  // a second double click while the frame is open
            return S_OK;
        });
    launcher.OnLaunch(nullptr);
    for (auto& e : launcher.errors()) ADD_FAILURE() << e;
    EXPECT_EQ(frames, 1);
    // InstallPages registers two pages for the property set, hence the lower bound of two.
    EXPECT_GE(pageCount, 2u);
    EXPECT_FALSE(launcher.busy());
    EXPECT_FALSE(launcher.hasVideoFilter());  // released after the frame closed
    // The name has the device's own spelling, not the swapped case given to the constructor.
    EXPECT_EQ(launcher.videoName(), u"Kovrid Camera");
    // A later launch works again.
    launcher.setPropertyFrame([&](HWND, UINT, UINT, com::IUnknown*, const std::vector<CLSID>&) {
        // The same counter continues, so 1 becomes 2 only if the first launch left the launcher
        // ready for another.
        ++frames;
        return S_OK;
    });
    launcher.OnLaunch(nullptr);
    EXPECT_EQ(frames, 2);
}

TEST_F(LaunchTest, OtherCameraNameIsAQuietReturn) {
    tray::CameraLauncher launcher;  // the product's own name, which this driver does not publish
    int frames = 0;
    launcher.setPropertyFrame([&](HWND, UINT, UINT, com::IUnknown*, const std::vector<CLSID>&) {
        ++frames;
        return S_OK;
    });
    // An unmatched name opens no frame, leaves no busy state and records no error.
    launcher.OnLaunch(nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(launcher.busy());
    EXPECT_TRUE(launcher.errors().empty());
}

TEST_F(LaunchTest, CameraJoinsTheGraphWithItsStreamConfiguration) {
    tray::CameraLauncher launcher(u"Kovrid Camera");
    // Fatal on failure, because the checks below need a built graph.
    ASSERT_TRUE(launcher.FindCameraCaptureDevice(u"", u""));
    for (auto& e : launcher.errors()) ADD_FAILURE() << e;  // the camera was added and configured
    EXPECT_TRUE(launcher.hasVideoFilter());
    EXPECT_TRUE(launcher.hasStreamConfig());
    EXPECT_TRUE(launcher.audioRelevant());  // a video format
    EXPECT_FALSE(launcher.hasAudioFilter());
    EXPECT_FALSE(launcher.captionsAvailable());
    EXPECT_EQ(launcher.crossbarRoutes(), 0);  // no analog input
    // The stream configuration is checked only after both calls, teardown first and then release.
    launcher.TearDownCaptureGraph();
    launcher.ReleaseCaptureGraph();
    EXPECT_FALSE(launcher.hasStreamConfig());
}

}  // namespace
