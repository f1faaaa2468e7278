// The video device dialog over the main window's stand-in element and two present cameras: OK without a
// change, another camera, a failed reconnection, the sound switch, the first use, a device change while it
// runs, and the endings that store nothing.
#include "app/shell/camera/video_device_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/shell/camera/capture_control.h"
#include "app/shell/camera/device_table.h"
#include "app/shell/dialogs/tests/dialog_fixture.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/skin_combo.h"
#include "main_window_fixture.h"

namespace hubvane::test {

namespace {

// copy() writes no terminator. The record starts zeroed and at most 259 characters go in, so the
// zero that follows ends the string.
capture::CaptureDeviceRecord audioRecord(const char16_t* shown, const char16_t* name) {
    capture::CaptureDeviceRecord r{};
    std::u16string(shown).copy(r.friendlyName, 259);
    std::u16string(name).copy(r.devicePath, 259);
    return r;
}

// The vendor and product numbers in these paths match the two entries of the profile written
// below.
const char16_t kFirst[] = u"usb#vid_0c45&pid_6001#1", kSecond[] = u"usb#vid_0c45&pid_6002#2";

class VideoDeviceDialogTest : public MainWindowTest {
  protected:
    // The profile has to be on disk before the main window is created, because the device table
    // that SetUp checks is filled from it.
    void BeforeCreate() override {
        app.write(app.c("Program Files/Hubvane/Profile.lum"),
                  "[Device Info]\nDevice Count=2\n0=First\nVID0=vid_0c45\nPID0=pid_6001\n"
                  "1=Second\nVID1=vid_0c45\nPID1=pid_6002\n");
    }
    void SetUp() override {
        // The base class creates the window, so the table can be reached only after this call.
        MainWindowTest::SetUp();
        CDeviceTable* table = window->GetDeviceTable();
        ASSERT_EQ(table->Count(), 2);
        for (int i = 0; i < 2; ++i) {
            // No camera is attached here, so both table entries are marked present by hand, each
            // with one matching path.
            DeviceRecord& r = table->Record(i);
            r.present = 1;
            r.matchedCount = 1;
            std::u16string(i ? kSecond : kFirst).copy(r.matchedPaths[0], 259);
        }
        cam.deviceName = kFirst;
        cam.audioDevices = {audioRecord(u"USB microphone", u"usb-mic"), audioRecord(u"Sound card", u"card")};
        // Matches the second audio record, which is why the dialog is expected to open with index
        // 1 selected.
        cam.audioName = u"card";
        cam.followVideoSelect = true;
        cam.audioInput = u"Line in";
    }
    PixObj control(const CSkinDialog& d, const char* name) { return FindSkinControl(d.GetRoot(), name); }
    // Tests count command 2 to learn how often the camera was attached again.
    int count(uint32_t command) const {
        return static_cast<int>(std::count(cam.commands.begin(), cam.commands.end(), command));
    }
    // Calls the handler of the OK button directly, so its work is finished on return and a step
    // can count commands on the next line.
    void ok(CVideoDeviceDialog& d) {
        CVideoDeviceDialog::OnApply(nullptr, platform::glimfold::kEventClicked, 0,
                                    reinterpret_cast<PixValue>(&d));
    }
    // Runs the dialog with the steps; the commands heard from the first step on.
    int run(CVideoDeviceDialog& d, std::deque<std::function<void()>> steps) {
        // Runs as the first step inside DoModal, so commands sent while the window and the dialog
        // were being set up are not counted.
        steps.push_front([this] { cam.commands.clear(); });
        Steps s(std::move(steps));
        return d.DoModal(1);
    }
    void storeEffects() {
        for (const SettingKey* k :
             {&settings::kDigitalZoom, &settings::kPeEnable, &settings::kBgEnable, &settings::kFxEnable,
              &settings::kAtEnable, &settings::kDenoiseEnable, &settings::kDeechoEnable})
            WriteSettingInt(*k, 1);
    }
    std::string ini(const char* section, const char* key) {
        char16_t s[64], k[64], out[300] = {};
        std::copy(section, section + std::strlen(section) + 1, s);
        std::copy(key, key + std::strlen(key) + 1, k);
        CAppSettings::ReadIniString(s, k, u"<none>", out, 300);
        std::u16string t(out);
        return std::string(t.begin(), t.end());
    }
};

}  // namespace

TEST_F(VideoDeviceDialogTest, OkWithoutChangeRewritesTheKeysWithoutReconnecting) {
    WriteSettingInt(settings::kCaptureAudio, 1);
    // Both resolutions start away from their defaults, so the last two checks can show that OK
    // puts them back.
    WriteSettingInt(settings::kImageResolution, PackResolution(1280, 1024));
    WriteSettingInt(settings::kVideoResolution, PackResolution(640, 480));
    // Gives a default for video only. Video therefore ends at 352 x 288, while still pictures go
    // to 640 by 480.
    app.write(app.c("Program Files/Hubvane/OHubvane.set"), "[Video Resolution]\nDefault=352 x 288\n");
    CVideoDeviceDialog d(nullptr);
    // -1 is no valid result for any of these, so a step that did not run makes the checks fail.
    int video = -1, audio = -1, checked = -1, attaches = -1;
    EXPECT_EQ(run(d, {[&] {
                      video = SkinComboCurrent(control(d, "comb_SlideVideo"));
                      audio = SkinComboCurrent(control(d, "comb_SlideAudio"));
                      checked = static_cast<int>(platform::pixcore::Pix0Inter(
                          control(d, "chck_withaudio"), platform::glimfold::kPixGroupCheck,
                          platform::glimfold::kCheckGetState, 0, 0));
                      ok(d);
                      // Counted inside the step, right after OK, so nothing sent while the dialog
                      // closes can add to it.
                      attaches = count(2);
                  }}),
              1);
    EXPECT_EQ(video, 0);
    EXPECT_EQ(audio, 1);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(attaches, 0);
    // The blank at the end of the key name belongs to it; without the blank this would read
    // another key.
    EXPECT_EQ(ini("Video", "VideoDevice "), "usb#vid_0c45&pid_6001#1");
    EXPECT_EQ(ini("Resolution", "AudioDevice"), "card");
    EXPECT_EQ(ini("General", "Capture Audio"), "1");
    EXPECT_EQ(ReadSettingInt(settings::kImageResolution), PackResolution(640, 480));
    EXPECT_EQ(ReadSettingInt(settings::kVideoResolution), PackResolution(352, 288));
}

TEST_F(VideoDeviceDialogTest, OnFirstUseOkReconnectsOnce) {
    // Unlike the other tests, this one stores no sound setting beforehand. The first OK reconnects
    // and writes the keys, so the second dialog finds nothing changed and sends no attach.
    for (int round = 0; round < 2; ++round) {
        CVideoDeviceDialog d(nullptr);
        int attaches = -1;
        run(d, {[&] {
                ok(d);
                attaches = count(2);
            }});
        EXPECT_EQ(attaches, round == 0 ? 1 : 0) << round;
    }
}

TEST_F(VideoDeviceDialogTest, AnotherCameraClearsTheSevenEffectKeysAndReconnects) {
    WriteSettingInt(settings::kCaptureAudio, 1);
    // All seven effects start at 1, so a 0 afterwards can only come from choosing another camera.
    storeEffects();
    WriteSettingInt(settings::kAlEnable, 1);
    // The reconnection writes the camera's add-logo state, which stays on: [AL] is not the dialog's.
    cam.hasFeature[3] = 1, cam.featureState[3] = 1;
    CVideoDeviceDialog d(nullptr);
    int attaches = -1;
    run(d, {[&] {
            // Index 1 is the second camera, while the first one is connected.
            SkinComboSelect(control(d, "comb_SlideVideo"), 1);
            ok(d);
            attaches = count(2);
        }});
    EXPECT_EQ(attaches, 1);
    EXPECT_EQ(ini("Video", "VideoDevice "), "usb#vid_0c45&pid_6002#2");
    // The key names are spelled as they are stored, "Denoice" included.
    for (auto [section, key] : {std::pair{"General", "Digital Zoom"},
                                {"PE", "PE_Enable"},
                                {"BG", "BG_Enable"},
                                {"FX", "FX_Enable"},
                                {"AT", "AT_Enable"},
                                {"Audio Enhance", "AE_Denoice_Enable"},
                                {"Audio Enhance", "AE_Deecho_Enable"}})
        EXPECT_EQ(ini(section, key), "0") << key;
    EXPECT_EQ(ini("AL", "AL_Enable"), "1");
    EXPECT_EQ(ini("Resolution", "AudioInputPin"), "Line in");
    EXPECT_EQ(cam.selectedInput, u"Line in");
    // The main window's check box has to follow the cleared PE_Enable key, not just the stored
    // value.
    EXPECT_EQ(checkedBox(app, "chck_pixel_enhance"), 0);
}

TEST_F(VideoDeviceDialogTest, AFailedReconnectionShowsTheMessage) {
    WriteSettingInt(settings::kCaptureAudio, 1);
    cam.attachOk = 0;
    CVideoDeviceDialog d(nullptr);
    bool inside = false, boxShown = false;
    std::u16string boxText;
    EXPECT_EQ(run(d, {[&] {
                          // The message box keeps OK from returning. Running OK through later()
                          // lets this step finish, so the next step can run while the box is open.
                          later([&] {
                              SkinComboSelect(control(d, "comb_SlideVideo"), 1);
                              inside = true;
                              ok(d);
                              inside = false;
                          });
                      },
                      [&] {
                          // The flag is true only between entering and leaving OK, so this proves
                          // that the box is up while OK is still waiting. Return then closes it.
                          boxShown = inside;
                          platform::user::pressKey(platform::user::VK_RETURN);
                      },
                      [] {}}),
              1);
    EXPECT_TRUE(boxShown);
    // The new camera stays stored although it could not be attached, and the dialog still ends
    // with 1.
    EXPECT_EQ(ini("Video", "VideoDevice "), "usb#vid_0c45&pid_6002#2");
}

TEST_F(VideoDeviceDialogTest, WithoutSoundTheListIsDisabledAndOkReconnects) {
    WriteSettingInt(settings::kCaptureAudio, 1);
    CVideoDeviceDialog d(nullptr);
    int attaches = -1;
    bool enabledAfter = true;
    run(d, {[&] {
            // Sound is stored as on, so a single click turns it off.
            clickControl(d, "chck_withaudio");
            auto* c = platform::glimfold::detail::controlOf(control(d, "comb_SlideAudio"));
            enabledAfter = c && c->enabled;
            ok(d);
            attaches = count(2);
        }});
    EXPECT_FALSE(enabledAfter);
    EXPECT_EQ(d.CaptureAudio(), 0);
    // The camera itself did not change; switching the sound is enough for a reconnection.
    EXPECT_EQ(attaches, 1);
    EXPECT_EQ(ini("General", "Capture Audio"), "0");
}

TEST_F(VideoDeviceDialogTest, StatusOneWhileOpenRefreshesTheAudioListAndEndingsStoreNothing) {
    WriteSettingInt(settings::kCaptureAudio, 1);
    // Taken after the setting above is written, so the comparison at the end covers just what the
    // dialog does.
    const std::string before = app.read(app.ini());
    int published = 0, itemsAfter = -1;
    // The steps are queued directly instead of through run(), because here the main window creates
    // the dialog from its menu.
    Steps steps({[&] {
                     published = window->GetVideoDeviceDialog() != nullptr;
                     cam.audioDevices.push_back(audioRecord(u"Headset", u"headset"));
                     // The device change is reported by hand with status 1. The list is read in
                     // the next step, which gives the dialog a chance to handle it.
                     CCaptureControl::OnCaptureNotify(1, nullptr);
                 },
                 [&] {
                     CVideoDeviceDialog* d = window->GetVideoDeviceDialog();
                     // Two audio devices were there at the start, so index 2 has text only if the
                     // new headset was added. The 3 stands for that third entry.
                     itemsAfter = d && !SkinComboText(control(*d, "comb_SlideAudio"), 2).empty() ? 3 : 0;
                     platform::user::pressKey(platform::user::VK_ESCAPE);
                 },
                 [] {}});
    // The sink swallows the capture messages during the run and is removed straight afterwards, so
    // that it cannot affect other tests.
    CCaptureControl::SetMessageSinkForTest([](unsigned) {});
    fire("menuitem_Videodevice", platform::glimfold::kEventMenuChosen);
    CCaptureControl::SetMessageSinkForTest(nullptr);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(itemsAfter, 3);
    // The main window offers the dialog only while it is open; a pointer kept after closing would
    // lead to a destroyed object.
    EXPECT_EQ(window->GetVideoDeviceDialog(), nullptr);
    // Compares the whole settings file, so any key written before Escape would show.
    EXPECT_EQ(app.read(app.ini()), before);
}

}  // namespace hubvane::test
