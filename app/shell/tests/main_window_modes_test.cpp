// The main window's modes against the main skin, and the snapshot button, the clip clock and the zoom
// slider through a stand-in capture element.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "main_window_fixture.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/user/user.h"

using namespace hubvane;
using hubvane::test::FrameworkApp;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;

using namespace platform::glimfold;

namespace {

using hubvane::test::enabled;
using hubvane::test::visible;
class HubvaneModes : public hubvane::test::MainWindowTest {};

TEST_F(HubvaneModes, PreviewMenusAndPanelsFollowTheMode) {
    EXPECT_EQ(window->GetCurrentMode(), 0);
    ASSERT_TRUE(window->GetPanel(0)->GetControl());  // capture.lui loaded on the first switch
    // Panels load on the first switch to their mode, so mode 1 has no control yet.
    EXPECT_EQ(window->GetPanel(1)->GetControl(), nullptr);
    // Visits every mode, returns to the first and then repeats it: a switch to the current mode
    // must also succeed and leave the same picture.
    for (int mode : {1, 3, 2, 0, 0}) {
        cam.commands.clear();
        ASSERT_EQ(window->SwitchMode(mode), 1) << mode;
        // Modes 0 and 2 are the ones with a preview; the picture, the splitter and the print menu
        // follow this flag, while Quit stays enabled and Undo disabled throughout.
        const bool preview = mode == 0 || mode == 2;
        EXPECT_EQ(visible(app, "webcam"), preview) << mode;
        EXPECT_EQ(visible(app, "ocat_split"), preview) << mode;
        EXPECT_EQ(enabled(app, "menuitem_Print"), preview ? 1 : 0) << mode;
        EXPECT_EQ(enabled(app, "menuitem_Quit"), 1) << mode;
        EXPECT_EQ(enabled(app, "menuitem_Undo"), 0) << mode;
        // The order matters: the index is the mode number that the inner loop compares with.
        const char* panels[] = {"Panel_capture", "Panel_communicate", "Panel_monitor", "Panel_broadcast"};
        for (int m = 0; m < 4; ++m) EXPECT_EQ(visible(app, panels[m]), m == mode) << mode << " " << m;
        // Asks the panel object's own control as well, so a panel that is found by name but not
        // held by the window would be noticed.
        EXPECT_TRUE(
            pixcore::Pix0Inter(window->GetPanel(mode)->GetControl(), kPixGroupElement, kPixIsVisible, 0, 0))
            << mode;
        // The list was cleared before the switch, so 17 must have been sent by this very switch,
        // including the repeated one to mode 0.
        EXPECT_NE(std::find(cam.commands.begin(), cam.commands.end(), 17u), cam.commands.end());
    }
    // Entering monitor mode switches the element's monitor mode on, leaving switches it off.
    cam.commands.clear();
    // Turned on beforehand so that the check below proves that entering the mode resets it.
    window->ShowMotionIndicator(1);
    window->SwitchMode(2);
    window->SwitchMode(2);
    // Three in total: the first switch enters (one), the second leaves and enters again (two
    // more).
    EXPECT_EQ(std::count(cam.commands.begin(), cam.commands.end(), 35u), 3);
    EXPECT_TRUE(visible(app, "cata_movementOff"));  // no motion shown on entering
    EXPECT_FALSE(visible(app, "cata_movementOn"));
    // 4 and -1 lie just outside the range 0 to 3; both are refused with 0 and the current mode
    // stays 2.
    EXPECT_EQ(window->SwitchMode(4), 0);
    EXPECT_EQ(window->SwitchMode(-1), 0);
    EXPECT_EQ(window->GetCurrentMode(), 2);
}

// The capture and monitor layouts each show their own camera tools inside the column beside the picture;
// the monitor layout's settings controls are locked while that mode runs.
TEST_F(HubvaneModes, EachPreviewModeShowsItsOwnCameraTools) {
    auto find = [this](const char* name) { return FindSkinControl(app.root(), name); };
    // Builds the rectangle from the client position plus the control's size, so tools and column
    // can be compared directly in the same coordinates.
    auto rect = [](pixcore::PixObj c) {
        const POINT at = detail::clientPosition(c);
        return RECT{at.x, at.y, at.x + detail::controlOf(c)->width, at.y + detail::controlOf(c)->height};
    };
    const char* const capture[] = {"butn_image",         "chck_video",      "chck_SoftEject",
                                   "butn_webcamsetting", "butn_Resolution", "butn_fullscreen",
                                   "butn_AwayImage"};
    const char* const monitor[] = {"butn_image",      "chck_video",          "chck_SoftEject",
                                   "chck_monitor",    "butn_webcamsetting2", "butn_Resolution1",
                                   "butn_fullscreen2"};
    const char* const locked[] = {"chck_DigitalZoom2", "chck_Logo1", "butn_webcamsetting2",
                                  "butn_Resolution1"};
    // Starts with 2 because the window is already in mode 0, and goes round twice so that the way
    // back is checked as well.
    for (int mode : {2, 0, 2, 0}) {
        ASSERT_EQ(window->SwitchMode(mode), 1);
        SCOPED_TRACE(mode);
        const RECT column = rect(find("cata_Right"));
        // butn_image, chck_video and chck_SoftEject stand in both lists: these must be in the
        // column in either mode.
        for (const char* name : mode == 0 ? capture : monitor) {
            pixcore::PixObj c = find(name);
            // Must stop the test here, since the calls below need a real control.
            ASSERT_TRUE(c) << name;
            EXPECT_TRUE(detail::effectivelyVisible(c)) << name;
            const RECT r = rect(c);
            EXPECT_TRUE(r.left >= column.left && r.top >= column.top && r.right <= column.right &&
                        r.bottom <= column.bottom)
                << name << " lies outside the column";
        }
        // The other layout's own tools are out of sight.
        const char* const other[] = {"butn_webcamsetting", "butn_Resolution",  "butn_fullscreen",
                                     "butn_AwayImage",     "chck_DigitalZoom", "chck_facetrack",
                                     "chck_Logo"};
        // The monitor layout's counterpart, checked in mode 0. Tools that both layouts use are in
        // neither list, or the check would contradict the one above.
        const char* const otherMonitor[] = {"butn_webcamsetting2", "butn_Resolution1", "butn_fullscreen2",
                                            "chck_DigitalZoom2", "chck_Logo1"};
        if (mode == 2)
            for (const char* name : other) EXPECT_FALSE(detail::effectivelyVisible(find(name))) << name;
        else
            for (const char* name : otherMonitor)
                EXPECT_FALSE(detail::effectivelyVisible(find(name))) << name;
        // The capture layout's own controls stay enabled in both modes, even while they are
        // hidden.
        for (const char* name : {"butn_Resolution", "butn_AwayImage"})
            EXPECT_TRUE(detail::controlOf(find(name))->enabled) << name;
        // Enabled in mode 0 although most of them are out of sight then: the lock depends on the
        // mode, not on visibility.
        for (const char* name : locked) EXPECT_EQ(detail::controlOf(find(name))->enabled, mode != 2) << name;
    }
    // Watching the room and stopping again leaves them locked: only leaving the mode unlocks them.
    ASSERT_EQ(window->SwitchMode(2), 1);
    // The first click checks the box and the second unchecks it; the lock must hold after both.
    for (int click = 0; click < 2; ++click) {
        fire("chck_monitor", glimfold::kEventClicked);
        EXPECT_EQ(checkedBox(app, "chck_monitor"), click == 0 ? 1 : 0);
        for (const char* name : locked) EXPECT_FALSE(detail::controlOf(find(name))->enabled) << name;
    }
}

TEST_F(HubvaneModes, SnapshotButtonAndMessageWriteNumberedPicturesAndAdvanceTheCounter) {
    // The stored resolution below matches the second of these sizes.
    cam.sizes = {{640, 480}, {1280, 960}};
    WriteSettingInt(settings::kImageCount, 7);
    // Width in the low 16 bits and height in the high 16 bits; the shift binds tighter than the
    // or, so this is 1280 + 960 * 65536 = 62915840.
    WriteSettingInt(settings::kImageResolution, 1280 | 960 << 16);
    const std::u16string folder = window->GetMediaFolder();
    ASSERT_FALSE(folder.empty());
    fire("butn_image", glimfold::kEventClicked);
    // The name takes the counter as it was before the picture: 7 gives Picture7.jpg, then 8 is
    // stored.
    EXPECT_EQ(cam.stillPath, folder + u"\\Picture7.jpg");
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 8);
    // The snapshot message does the same.
    window->OnSnapshotNotify();
    EXPECT_EQ(cam.stillPath, folder + u"\\Picture8.jpg");
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 9);
    // So does the message that the notification thread posts.
    ASSERT_TRUE(window->GetHwnd());
    // SendMessageW returns after the message has been handled, so the results can be checked at
    // once.
    platform::user::SendMessageW(window->GetHwnd(), WM_SNAPSHOT_NOTIFY, 0, 0);
    EXPECT_EQ(cam.stillPath, folder + u"\\Picture9.jpg");
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 10);
    // Nothing written: the counter stays.
    cam.writePicture = false;
    window->OnSnapshotNotify();
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 10);
    // Ignored while recording and outside capture mode (button only).
    cam.writePicture = true;
    window->SetRecording(1);
    window->OnSnapshotNotify();
    window->SetRecording(0);
    // Recording is switched off again first, so that the mode is the one reason left for ignoring
    // the button. The single check below covers both refusals.
    window->SwitchMode(1);
    fire("butn_image", glimfold::kEventClicked);
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 10);
}

TEST_F(HubvaneModes, RecordingShowsTheClock) {
    pixcore::PixObj video = FindSkinControl(app.root(), "chck_video");
    ASSERT_TRUE(video);
    WriteSettingInt(settings::kVideoCount, 3);
    // The box state is set before the event is fired: checked goes with a start here, unchecked
    // with the stop further down.
    pixcore::Pix0Inter(video, kPixGroupCheck, kCheckSetState, 1, 0);
    fire("chck_video", glimfold::kEventClicked);
    EXPECT_EQ(cam.clipPath, std::u16string(window->GetMediaFolder()) + u"\\Clip3.mpg");
    EXPECT_EQ(window->IsRecording(), 1);
    // As with pictures, the clip takes the old number (3) and the next one (4) is stored.
    EXPECT_EQ(ReadSettingInt(settings::kVideoCount), 4);
    EXPECT_TRUE(visible(app, "cata_CaptureTimer"));
    // The timer handler is called by hand, one second for each call, so the test does not wait for
    // real time.
    for (int i = 0; i < 3; ++i) window->OnRecordClockTimer();
    // Room for 16 characters, the same capacity that is passed with the call.
    char16_t text[16] = {};
    pixcore::Pix0Inter(FindSkinControl(app.root(), "view_CaptureTimer"), kPixGroupText, kTextGet, 16,
                       reinterpret_cast<PixValue>(text));
    EXPECT_EQ(std::u16string(text), u"00:03");
    pixcore::Pix0Inter(video, kPixGroupCheck, kCheckSetState, 0, 0);
    fire("chck_video", glimfold::kEventClicked);
    EXPECT_EQ(window->IsRecording(), 0);
    EXPECT_EQ(cam.commands.back(), 20u);  // asked whether a recording still runs
    EXPECT_FALSE(visible(app, "cata_CaptureTimer"));
    // Stopping also sets the clock back, so the next recording starts at 00:00.
    EXPECT_EQ(window->RecordClock().Seconds(), 0);
    // The scripted road: the box follows, a refused start leaves it unchecked and the counter alone.
    ASSERT_EQ(window->StartRecording(), 1);
    EXPECT_EQ(cam.clipPath, std::u16string(window->GetMediaFolder()) + u"\\Clip4.mpg");
    EXPECT_EQ(pixcore::Pix0Inter(video, kPixGroupCheck, kCheckGetState, 0, 0), 1);
    // Refused without touching the running recording or the counter.
    EXPECT_EQ(window->StartRecording(), 0);  // already recording
    window->StopRecording();
    EXPECT_EQ(window->IsRecording(), 0);
    EXPECT_EQ(pixcore::Pix0Inter(video, kPixGroupCheck, kCheckGetState, 0, 0), 0);
    // Makes the element refuse the start. The box was unchecked by the stop before and must stay
    // so.
    cam.startOk = 0;
    EXPECT_EQ(window->StartRecording(), 0);
    EXPECT_EQ(pixcore::Pix0Inter(video, kPixGroupCheck, kCheckGetState, 0, 0), 0);
    // 3 became 4 with the first clip and 5 with the second; the two refused starts do not count.
    EXPECT_EQ(ReadSettingInt(settings::kVideoCount), 5);
    EXPECT_FALSE(visible(app, "cata_CaptureTimer"));
}

TEST_F(HubvaneModes, ZoomSliderReachesTheElement) {
    ASSERT_EQ(window->UpdateZoomControls(1), 1);
    pixcore::PixObj slider = FindSkinControl(app.root(), "vscrl_DigitalZoom");
    ASSERT_TRUE(slider);
    EXPECT_TRUE(visible(app, "vscrl_DigitalZoom"));
    EXPECT_EQ(pixcore::Pix0Inter(slider, kPixGroupScrollBar, kScrollGetPosition, 0, 0), 400);
    // Setting the position and telling the window about it are two steps; the value reaches the
    // element through the scroll event, where position 250 arrives as a zoom of 2.5.
    pixcore::Pix0Inter(slider, kPixGroupScrollBar, kScrollSetPosition, 250, 0);
    pixcore::Pix0FireEvent(slider, glimfold::kEventScrollLine, 0);
    EXPECT_FLOAT_EQ(cam.zoom, 2.5f);
    // Switching the zoom off hides the slider again.
    window->UpdateZoomControls(0);
    EXPECT_FALSE(visible(app, "vscrl_DigitalZoom"));
}

TEST_F(HubvaneModes, SplitterHeightsAreKeptPerMode) {
    auto height = [&](const char* name) {
        // Receives width and height in that order; the lambda returns the height.
        int32_t s[2] = {0, 0};
        pixcore::Pix0Inter(FindSkinControl(app.root(), name), kPixGroupSize, kPixGetSize, 0,
                           reinterpret_cast<PixValue>(s));
        return s[1];
    };
    // Heights as first laid out. The checks are relative to them, so they do not depend on the
    // skin's numbers.
    const int pc = height("pc"), webcam = height("webcam");
    // The events carry no coordinates, so the cursor has to be placed before each one. From 340 to
    // 350 is 10 down: pc grows by 10, webcam shrinks by 10 and their sum stays the same.
    platform::user::SetCursorPos(300, 340);
    fire("butn_splt", glimfold::kEventMouseDown);
    platform::user::SetCursorPos(300, 350);
    fire("butn_splt", glimfold::kEventMouseMove);
    EXPECT_EQ(height("pc"), pc + 10);
    EXPECT_EQ(height("webcam"), webcam - 10);
    pixcore::Pix0SetGValue(1, 0);
    window->SwitchMode(2);
    EXPECT_EQ(height("pc"), pc + 10);  // mode 2 never moved: left as it is
    // Back in mode 0 the heights dragged there must be in force again.
    window->SwitchMode(0);
    EXPECT_EQ(height("pc"), pc + 10);
    EXPECT_EQ(height("webcam"), webcam - 10);
}

TEST_F(HubvaneModes, DefaultFrameRateForTheWantedDeviceType) {
    struct Case {
        int type;
        const char* set;  // OHubvane.set [Orvane]
        int applied;      // SetDefaultFps already 1
        // The rate expected at the element; 0.0 means that none was sent.
        double rate;
    };
    // With an empty section type 5 gets 15 and type 3 nothing. DefaultFpsDevice=0 still needs a
    // DefaultFps, and with 30 it applies to type 3 too, so 0 is not compared as a type. The last
    // case repeats the first with the flag set, and no rate is sent.
    const Case cases[] = {{5, "", 0, 15.0},
                          {3, "", 0, 0.0},
                          {0, "DefaultFpsDevice=0\n", 0, 0.0},
                          {3, "DefaultFpsDevice=0\nDefaultFps=30\n", 0, 30.0},
                          {2, "DefaultFpsDevice=2\nDefaultFps=10\n", 0, 10.0},
                          {5, "", 1, 0.0}};
    for (const Case& c : cases) {
        app.write(app.c("Program Files/Hubvane/OHubvane.set"), std::string("[Orvane]\n") + c.set);
        // Written afresh for each case, so that no case depends on what the one before left there.
        WriteSettingInt(settings::kSetDefaultFps, c.applied);
        cam.deviceType = c.type;
        // Cleared so that a rate from the previous case cannot pass for one sent now.
        cam.frameRate = 0;
        window->ApplyDefaultFrameRate();
        EXPECT_EQ(cam.frameRate, c.rate) << c.type << " " << c.set;
    }
}

TEST_F(HubvaneModes, EffectChecksInvertAndSend) {
    fire("chck_DigitalZoom", glimfold::kEventClicked);
    EXPECT_EQ(cam.digitalZoom, 1);
    EXPECT_EQ(ReadSettingInt(settings::kDigitalZoom), 1);
    EXPECT_TRUE(visible(app, "vscrl_DigitalZoom"));
    // The two zoom boxes belong to different layouts but share one state: this click undoes what
    // the first box switched on.
    fire("chck_DigitalZoom2", glimfold::kEventClicked);
    EXPECT_EQ(cam.digitalZoom, 0);
    EXPECT_EQ(ReadSettingInt(settings::kDigitalZoom), 0);
    // Face tracking takes the tracking mode from the zoom: the zoom box and slider follow.
    fire("chck_DigitalZoom", glimfold::kEventClicked);
    // The zoom was switched on just before, so a stored 0 and a hidden slider show that face
    // tracking took its place.
    fire("chck_facetrack", glimfold::kEventClicked);
    EXPECT_EQ(cam.faceTracking, 1);
    EXPECT_EQ(ReadSettingInt(settings::kDigitalZoom), 0);
    EXPECT_FALSE(visible(app, "vscrl_DigitalZoom"));
    EXPECT_EQ(pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_facetrack"), kPixGroupCheck,
                                 kCheckGetState, 0, 0),
              1);
    // Unchecks the box that the click above left checked.
    window->ClearEffectChecks();
    EXPECT_EQ(pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_facetrack"), kPixGroupCheck,
                                 kCheckGetState, 0, 0),
              0);
    // The states were read from the camera when it started (all off here).
    fire("chck_pixel_enhance", glimfold::kEventClicked);
    fire("chck_add_background", glimfold::kEventClicked);  // never read back: the first click sends 0
    fire("chck_pixel_enhance", glimfold::kEventClicked);
    fire("chck_audio_echo", glimfold::kEventClicked);   // off: now echo cancellation
    fire("chck_audio_noise", glimfold::kEventClicked);  // off: now noise suppression
    fire("chck_audio_noise", glimfold::kEventClicked);  // off again
    using E = std::pair<uint32_t, PixValue>;
    // The whole list in sending order. Both audio boxes use command 86 with one value between them
    // (2 echo, 1 noise, 0 off), so choosing one replaces the other. The zoom and face tracking
    // clicks above do not appear here.
    EXPECT_EQ(cam.effects, (std::vector<E>{{74, 1}, {75, 0}, {74, 0}, {86, 2}, {86, 1}, {86, 0}}));
    EXPECT_EQ(window->EffectState(7), 1);  // left as it was by the noise box
    pixcore::PixObj echo = FindSkinControl(app.root(), "chck_audio_echo");
    ASSERT_TRUE(echo);
    // Echo and noise exclude each other, so the echo box must not be left checked after the noise
    // clicks.
    EXPECT_EQ(pixcore::Pix0Inter(echo, kPixGroupCheck, kCheckGetState, 0, 0), 0);
}

}  // namespace
