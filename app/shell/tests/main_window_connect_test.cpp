// The main window's camera connection through a stand-in capture element: the camera started at Create
// in the preview area, disconnects by status code, soft-eject reconnection, the window buttons while
// recording, and the window's part of the recording status codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "fake_vcap.h"
#include "framework_fixture.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"

using namespace hubvane;
using hubvane::test::FrameworkApp;
namespace pixcore = platform::pixcore;

using namespace platform::glimfold;

namespace {

class HubvaneConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pixcore::Pix0RegisterClass(&fake_vcap::g_fakeClass, 0), 1);
        fake_vcap::g_cam = &cam;
        // The sink collects message ids in the fixture. It captures this, so TearDown has to
        // remove it before the fixture dies.
        CCaptureControl::SetMessageSinkForTest([this](unsigned id) { messages.push_back(id); });
        window = std::make_unique<CMainWindow>();
        AppContext::SetMainWindow(window.get());
        ASSERT_EQ(window->Create(), 1);
        ASSERT_TRUE(window->GetCaptureControl());
        element = window->GetCaptureControl()->Element();
        ASSERT_TRUE(element);
        // The start-up commands are set aside and the log emptied, so sent() in a test sees just
        // what that test caused.
        startCommands = cam.commands;
        cam.commands.clear();
    }
    void TearDown() override {
        // The window goes first, while the sink, the camera and the element class it was built on
        // still exist.
        window.reset();
        CCaptureControl::SetMessageSinkForTest(nullptr);
        fake_vcap::g_cam = nullptr;
        pixcore::Pix0UnregisterClass(pixcore::PixFourCC("vcap"));
    }
    pixcore::PixObj find(const char* name) const { return FindSkinControl(app.root(), name); }
    // A control that is not found counts as hidden, so a misspelt name would satisfy EXPECT_FALSE.
    bool visible(const char* name) const {
        pixcore::PixObj c = find(name);
        return c && pixcore::Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    bool enabled(const char* name) const {
        auto* c = platform::glimfold::detail::controlOf(find(name));
        return c && c->enabled;
    }
    bool checked(const char* name) const {
        return pixcore::Pix0Inter(find(name), kPixGroupCheck, kCheckGetState, 0, 0) != 0;
    }
    // Changes the state without firing a click. A test that wants the window to react sets the
    // state first and then fires kEventClicked, the order in which a real click arrives.
    void setChecked(const char* name, bool on) {
        pixcore::Pix0Inter(find(name), kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
    }
    // Looks through the log since its last clear and tells neither how often nor in what order a
    // command came.
    bool sent(uint32_t command) const {
        return std::find(cam.commands.begin(), cam.commands.end(), command) != cam.commands.end();
    }

    // Members are destroyed in reverse order, so the window would go before the camera and the
    // sandbox even without the reset in TearDown.
    FrameworkApp app;
    fake_vcap::FakeCamera cam;
    std::unique_ptr<CMainWindow> window;
    pixcore::PixObj element = nullptr;
    std::vector<uint32_t> startCommands;
    std::vector<unsigned> messages;
};

TEST_F(HubvaneConnect, CreateStartsTheCameraInThePreviewArea) {
    // Sizes, attach, the device name, the device interface, then monitor mode off.
    std::vector<uint32_t> order;
    // Other commands may come in between and are ignored, but a repeat of one of these six would
    // lengthen the list and fail the comparison.
    for (uint32_t c : startCommands)
        if (c == 25 || c == 26 || c == 2 || c == 61 || c == 67 || c == 35) order.push_back(c);
    EXPECT_EQ(order, (std::vector<uint32_t>{25, 26, 2, 61, 67, 35}));
    // (Its place in the preview area is the real element's: HubvaneDeviceHost.preview.)
    EXPECT_EQ(window->IsCameraConnected(), 1);
    EXPECT_EQ(window->IsCameraOn(), 1);
}

TEST_F(HubvaneConnect, OpenPreviewSetsTheDefaultFrameRateBeforeAttaching) {
    cam.deviceType = 5;  // the product's default rate for its own device type
    ASSERT_EQ(window->GetCaptureControl()->OpenPreview(0), 1);
    EXPECT_EQ(cam.frameRate, 15.0);
    // Finds the first occurrence, or end() if the command was not sent. The comparisons below
    // therefore test positions in the log: 26, then 58, then 2.
    auto at = [&](uint32_t c) { return std::find(cam.commands.begin(), cam.commands.end(), c); };
    ASSERT_NE(at(58), cam.commands.end());
    EXPECT_LT(at(26), at(58));
    EXPECT_LT(at(58), at(2));
}

TEST_F(HubvaneConnect, OpenFailuresDisconnectWithoutMessageAndSoftEjectReconnects) {
    // The four codes must behave alike. Each pass ends connected again, so the next code starts
    // from the same state, and the log is cleared before each half so that 18 belongs to the
    // disconnect and 2 to the reconnect.
    for (int code : {1229, 1231, 1232, 1237}) {
        cam.commands.clear();
        EXPECT_EQ(CCaptureControl::OnCaptureNotify(code, nullptr), 1) << code;
        EXPECT_EQ(window->IsCameraConnected(), 0) << code;
        EXPECT_EQ(window->GetCaptureControl()->IsCameraConnected(), 0) << code;
        EXPECT_TRUE(sent(18)) << code;  // the preview goes, the element stays
        EXPECT_TRUE(checked("chck_SoftEject")) << code;
        EXPECT_EQ(window->IsCameraOn(), 0) << code;
        EXPECT_FALSE(visible("cata_view")) << code;
        EXPECT_TRUE(visible("Panel_Disconnect")) << code;
        EXPECT_FALSE(enabled("butn_ocuvo")) << code;
        EXPECT_TRUE(messages.empty()) << code;
        // A click on the box (the framework has unchecked it) connects again.
        cam.commands.clear();
        setChecked("chck_SoftEject", false);
        pixcore::Pix0FireEvent(find("chck_SoftEject"), platform::glimfold::kEventClicked, 0);
        EXPECT_TRUE(sent(2)) << code;
        EXPECT_EQ(window->IsCameraConnected(), 1) << code;
        EXPECT_FALSE(checked("chck_SoftEject")) << code;
        EXPECT_TRUE(visible("cata_view")) << code;
        EXPECT_FALSE(visible("Panel_Disconnect")) << code;
        EXPECT_TRUE(enabled("butn_ocuvo")) << code;
        EXPECT_EQ(window->GetCurrentMode(), 0) << code;
    }
    EXPECT_EQ(window->GetCaptureControl()->Element(), element);  // the same element throughout
}

TEST_F(HubvaneConnect, PreviewOffGivesThePreviewAreaBackToTheUpperPanel) {
    // Each pair is width, then height. With a webcam skin height of 200, for example, the test
    // stretches it to 240; switching the preview off must bring it back to 200 and add the 40 to
    // the height of pc.
    int32_t pc[2] = {0, 0}, webcam[2] = {0, 0}, skin[2] = {0, 0};
    int32_t taller[2] = {0, 0};
    pixcore::Pix0Inter(find("webcam"), kPixGroupElement, kPixSkinSize, 0, reinterpret_cast<PixValue>(skin));
    // Read before the webcam area is stretched, as the base for the 40 px that pc must gain.
    pixcore::Pix0Inter(find("pc"), kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(pc));
    // The splitter made the preview 40 px taller.
    taller[0] = skin[0], taller[1] = skin[1] + 40;
    pixcore::Pix0Inter(find("webcam"), kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(taller));
    // The box and the recording flag are set by hand, so that switching the preview off has
    // something to clear.
    setChecked("chck_video", true);
    window->SetRecording(1);
    ASSERT_EQ(window->SetPreviewActive(0), 1);
    int32_t pcAfter[2] = {0, 0};
    pixcore::Pix0Inter(find("webcam"), kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(webcam));
    pixcore::Pix0Inter(find("pc"), kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(pcAfter));
    EXPECT_EQ(webcam[1], skin[1]);
    EXPECT_EQ(pcAfter[1], pc[1] + 40);
    EXPECT_FALSE(checked("chck_video"));
    EXPECT_EQ(window->IsRecording(), 0);
    EXPECT_TRUE(sent(18));
}

TEST_F(HubvaneConnect, WindowButtonsFollowTheRecording) {
    const char* buttons[] = {"butn_close", "chck_restore", "butn_image", "Panel_resize"};
    // The record box starts a clip that the element reports as running.
    cam.recording = 1;
    // The box is checked before the event fires, as it would be after a real click.
    setChecked("chck_video", true);
    pixcore::Pix0FireEvent(find("chck_video"), platform::glimfold::kEventClicked, 0);
    for (const char* b : buttons) EXPECT_FALSE(enabled(b)) << b;
    CCaptureControl::OnCaptureNotify(1243, nullptr);  // a recording ended well
    for (const char* b : buttons) EXPECT_TRUE(enabled(b)) << b;
    EXPECT_TRUE(messages.empty());
    // Code 1243 has just enabled the buttons, so they are disabled again; otherwise the check
    // after 1233 would pass without the code doing anything.
    window->EnableWindowButtons(0);
    CCaptureControl::OnCaptureNotify(1233, nullptr);  // a recording could not start
    for (const char* b : buttons) EXPECT_TRUE(enabled(b)) << b;
    // One entry for the whole test: the good end added no message, the failed start added 0x407.
    EXPECT_EQ(messages, (std::vector<unsigned>{0x407}));
}

TEST_F(HubvaneConnect, DiskFullStopsTheClipInCaptureMode) {
    setChecked("chck_video", true);
    // The window and the capture control each keep a recording flag. Both are set here, and the
    // status code must clear both.
    window->SetRecording(1);
    window->GetCaptureControl()->SetRecording(1);
    EXPECT_EQ(CCaptureControl::OnCaptureNotify(1240, nullptr), 1);
    EXPECT_TRUE(sent(5));
    EXPECT_FALSE(checked("chck_video"));
    EXPECT_EQ(window->IsRecording(), 0);
    EXPECT_EQ(window->GetCaptureControl()->IsRecording(), 0);
    EXPECT_FALSE(visible("cata_CaptureTimer"));
    EXPECT_EQ(messages, (std::vector<unsigned>{0x402}));
    // Unlike the open failures above, a full disk ends the clip but keeps the camera connected.
    EXPECT_EQ(window->IsCameraConnected(), 1);
}

}  // namespace
