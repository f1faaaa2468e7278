// The camera settings dialog over the main window's stand-in element: its lists from the camera's sizes
// and OHubvane.set, the stored value's fall-backs, OK's keys and size commands, the audio inputs.
#include "app/shell/camera/camera_settings_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/shell/camera/logo_settings.h"
#include "app/shell/dialogs/tests/dialog_fixture.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/windows/skin_combo.h"
#include "main_window_fixture.h"

namespace hubvane::test {

namespace {

// The record starts zeroed and copy() adds no terminator, so the zeros behind the copied
// characters end both texts. At most 259 characters are taken from each. `name` goes into
// devicePath, the text that the OK test later finds stored as the audio device; `shown` goes into
// friendlyName.
capture::CaptureDeviceRecord audioRecord(const char16_t* shown, const char16_t* name, DWORD reference) {
    capture::CaptureDeviceRecord r{};
    std::u16string(shown).copy(r.friendlyName, 259);
    std::u16string(name).copy(r.devicePath, 259);
    r.reference = reference;
    return r;
}

// Device 1 has one input, device 2 two.
int twoDevicesInputs(DWORD reference, int capacity, char16_t (*names)[capture::kPathChars]) {
    // A reference other than 1 gets the two-input list, so a third audio record needs its own
    // branch here if its inputs are to differ.
    const std::u16string one[] = {u"Microphone"}, two[] = {u"Line in", u"Front microphone"};
    const std::u16string* list = reference == 1 ? one : two;
    // The smaller of list length and capacity, so nothing is written past what the caller offers;
    // with capacity 1, device 2 gives Line in alone.
    int n = std::min(reference == 1 ? 1 : 2, capacity);
    // copy() returns the number of characters written, which is the index of the terminator: 10
    // for Microphone.
    for (int i = 0; i < n; ++i) names[i][list[i].copy(names[i], 259)] = 0;
    return n;
}

// Reads texts from index 0 until the first empty one, which marks the end of the list. An item
// with an empty text would cut the result short.
std::vector<std::u16string> items(PixObj combo) {
    std::vector<std::u16string> out;
    for (int i = 0;; ++i) {
        std::u16string t = SkinComboText(combo, i);
        if (t.empty()) return out;
        out.push_back(t);
    }
}

// Tests here start from four camera sizes and two audio devices, with device 2 and its second
// input as the camera's current choice. They open the dialog through run(), read the combos while
// its loop is running, and afterwards compare what reached the settings file and the camera's
// recorded commands.
class CameraSettingsDialogTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        cam.sizes = {{160, 120}, {320, 240}, {640, 480}, {1280, 1024}};
        cam.audioDevices = {audioRecord(u"USB microphone", u"usb-mic", 1),
                            audioRecord(u"Sound card", u"card", 2)};
        // These match the devicePath of the second record and the second input of reference 2, so
        // both audio combos open at index 1.
        cam.audioName = u"card";
        cam.audioInput = u"Front microphone";
        // The input source is static and outlives the fixture, so TearDown has to set it back to
        // null; otherwise later tests would get these two lists.
        CCameraSettingsDialog::SetAudioInputSourceForTest(twoDevicesInputs);
    }
    void TearDown() override {
        CCameraSettingsDialog::SetAudioInputSourceForTest(nullptr);
        MainWindowTest::TearDown();
    }
    void set(const std::string& text) { app.write(app.c("Program Files/Hubvane/OHubvane.set"), text); }

    // Runs the dialog: `look` in its first step, then `act` (which ends it).
    int run(CCameraSettingsDialog& d, std::function<void()> look, std::function<void()> act) {
        // DoModal returns only once the dialog has ended, so `act` has to press Escape, click
        // Cancel or call ok(), and `steps` has to live until then. The result is 1 after OK and 2
        // after cancelling.
        Steps steps({look, act});
        return d.DoModal(1);
    }
    PixObj control(const CSkinDialog& d, const char* name) { return FindSkinControl(d.GetRoot(), name); }
    int current(const CSkinDialog& d, const char* name) { return SkinComboCurrent(control(d, name)); }
    // Calls the static click handler directly with the dialog as its user value, so no button has
    // to be found and the object argument stays null.
    void ok(CCameraSettingsDialog& d) {
        CCameraSettingsDialog::OnApply(nullptr, platform::glimfold::kEventClicked, 0,
                                       reinterpret_cast<PixValue>(&d));
    }
    // Counts since the last cam.commands.clear(), so a test clears the list just before the action
    // it wants to measure.
    int count(uint32_t command) const {
        return static_cast<int>(std::count(cam.commands.begin(), cam.commands.end(), command));
    }
};

}  // namespace

TEST_F(CameraSettingsDialogTest, ListsFromTheCameraAndTheProductFile) {
    // A stored size is looked up in the finished list. In the second case the file names 640 x 480
    // before 320 x 240, but the video list comes in the camera's order, so 640 x 480 is index 1.
    // In the model B cases the picture list keeps the file's order and holds 800 x 600, which the
    // camera lacks; the unlisted 1024 x 768 then gives index 0 for type 0 and index 1 for type 2.
    struct Case {
        const char* set;
        int deviceType;
        int storedImage, storedVideo;  // 0: none stored
        std::vector<std::u16string> images, videos;
        int image, video;  // selected indexes
    } cases[] = {
        // No lists: every camera size; the stored defaults 640 x 480 and 320 x 240.
        {"",
         0,
         0,
         0,
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         2,
         1},
        // The video list keeps the camera sizes it names; the picture list needs model B or C.
        {"[Image Resolution]\nNum=2\n1=800 x 600\n2=640x480\n[Video Resolution]\nNum=2\n1=640 x "
         "480\n2=320x240\n",
         0,
         PackResolution(1280, 1024),
         PackResolution(640, 480),
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         {u"320 x 240", u"640 x 480"},
         3,
         1},
        // Model B: the picture list itself; a stored size the camera lacks gives the first item...
        {"[Models]\nB=pid_0b0b\n[Image Resolution]\nNum=2\n1=800 x 600\n2=640 x 480\n",
         0,
         PackResolution(1024, 768),
         PackResolution(352, 288),
         {u"800 x 600", u"640 x 480"},
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         0,
         0},
        // ... or 640 x 480 and 320 x 240 for device types 1 and 2.
        {"[Models]\nB=pid_0b0b\n[Image Resolution]\nNum=2\n1=800 x 600\n2=640 x 480\n",
         2,
         PackResolution(1024, 768),
         PackResolution(352, 288),
         {u"800 x 600", u"640 x 480"},
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         1,
         1},
        // Model C leaves the list's last entry out.
        {"[Models]\nC=pid_0b0b\n[Image Resolution]\nNum=3\n1=800 x 600\n2=640 x 480\n3=1600x1200\n",
         1,
         0,
         0,
         {u"800 x 600", u"640 x 480"},
         {u"160 x 120", u"320 x 240", u"640 x 480", u"1280 x 1024"},
         1,
         1},
    };
    // The pid part is the text that the B and C entries name, so the camera counts as one of these
    // models only in the cases that have such an entry.
    cam.deviceName = u"usb#vid_0c0c&pid_0b0b";
    for (const auto& c : cases) {
        set(c.set);
        // Sizes stored by the previous case would otherwise count as this case's stored values.
        std::filesystem::remove(app.ini());
        // A zero writes no key at all, so the dialog has to fall back to its default sizes.
        if (c.storedImage) WriteSettingInt(settings::kImageResolution, c.storedImage);
        if (c.storedVideo) WriteSettingInt(settings::kVideoResolution, c.storedVideo);
        CCameraSettingsDialog d(c.deviceType, nullptr);
        std::vector<std::u16string> images, videos;
        // No expected index is -1, so a look that never ran can't pass.
        int image = -1, video = -1;
        run(
            d,
            [&] {
                // The combos are read inside the step, while the dialog is open, and checked after
                // it has closed.
                images = items(control(d, "Combo_ImageResolution"));
                videos = items(control(d, "Combo_VideoResolution"));
                image = current(d, "Combo_ImageResolution");
                video = current(d, "Combo_VideoResolution");
            },
            [] { platform::user::pressKey(platform::user::VK_ESCAPE); });
        SCOPED_TRACE(c.set);
        EXPECT_EQ(images, c.images);
        EXPECT_EQ(videos, c.videos);
        EXPECT_EQ(image, c.image);
        EXPECT_EQ(video, c.video);
    }
}

TEST_F(CameraSettingsDialogTest, OkWithoutChangeWritesTheAudioKeysAndSendsNoSize) {
    CCameraSettingsDialog d(0, nullptr);
    int streams = 0, records = 0;
    EXPECT_EQ(run(
                  d, [] {},
                  [&] {
                      // Drops the commands sent while the dialog opened. Both counts are taken
                      // right after OK, so nothing sent later is included.
                      cam.commands.clear();
                      ok(d);
                      streams = count(25), records = count(26);
                  }),
              1);
    // The preview reopened once with the stored sizes; the dialog itself sent none.
    EXPECT_EQ(streams, 1);
    EXPECT_EQ(records, 1);
    // The device path is stored, not the shown name: card and not Sound card. The same text goes
    // to the camera.
    EXPECT_EQ(ReadSettingText(settings::kAudioDevice), u"card");
    EXPECT_EQ(ReadSettingText(settings::kAudioInputPin), u"Front microphone");
    EXPECT_EQ(cam.selectedAudio, u"card");
    EXPECT_EQ(cam.selectedInput, u"Front microphone");
}

TEST_F(CameraSettingsDialogTest, ANewSizeIsStoredAndSent) {
    CCameraSettingsDialog d(0, nullptr);
    std::vector<DWORD> sent;
    run(
        d, [] {},
        [&] {
            // In the camera's list index 3 is 1280 x 1024 and index 1 is 320 x 240.
            SkinComboSelect(control(d, "Combo_ImageResolution"), 3);
            SkinComboSelect(control(d, "Combo_VideoResolution"), 1);
            cam.streamRequests.clear();
            ok(d);
            sent = cam.streamRequests;
        });
    // The height sits in the high 16 bits and the width in the low 16: 0x0400 is 1024 and 0x0500
    // is 1280, 0x00F0 is 240 and 0x0140 is 320.
    EXPECT_EQ(ReadSettingInt(settings::kImageResolution), 0x04000500);
    EXPECT_EQ(ReadSettingInt(settings::kVideoResolution), 0x00F00140);
    // Stops on an empty list, because back() needs an element. Only the last request is compared,
    // so requests with another size may come before it.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 0x04000500u);
}

// With the logo on, a new size takes a still without the logo (once more when the first fails) and then
// shows the logo again; without the logo or without a new size no still is taken.
TEST_F(CameraSettingsDialogTest, ANewSizeWithTheLogoOnTakesAStillWithoutIt) {
    using enum capture::VcapCommand;
    // Each still costs two logo calls, one off and one on. With startOk 0 a second still follows,
    // so the counts become 2 and 4.
    struct Case {
        int show, startOk;
        bool newSize;
        int stills, logoCalls;
    } cases[] = {{1, 1, true, 1, 2}, {1, 0, true, 2, 4}, {0, 1, true, 0, 0}, {1, 1, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "show " << c.show << " start " << c.startOk << " new " << c.newSize);
        WriteSettingInt(settings::kLogoShow, c.show);
        LogoSettings loaded{};
        ReadLogoSettings(loaded, 1);
        // An earlier case has stored 1280 x 1024. Without this reset, choosing index 3 again would
        // be no change and no still would be due.
        WriteSettingInt(settings::kImageResolution, PackResolution(640, 480));
        cam.startOk = c.startOk;
        // Emptied so that the check at the end proves that this case set a still path.
        cam.stillPath.clear();
        CCameraSettingsDialog d(0, nullptr);
        std::vector<uint32_t> sent;
        run(
            d, [] {},
            [&] {
                if (c.newSize) SkinComboSelect(control(d, "Combo_ImageResolution"), 3);
                // Reset once the dialog is open, so that only what follows OK is counted. `sent`
                // is copied before the dialog closes, while logoCalls is read afterwards.
                cam.commands.clear();
                cam.logoCalls = 0;
                ok(d);
                sent = cam.commands;
            });
        const auto n = [&](capture::VcapCommand v) {
            return static_cast<int>(std::count(sent.begin(), sent.end(), static_cast<uint32_t>(v)));
        };
        EXPECT_EQ(n(VCAP_CAPTURE_STILL), c.stills);
        EXPECT_EQ(cam.logoCalls, c.logoCalls);
        // Without a still there is no path and no sequence to check.
        if (!c.stills) continue;
        EXPECT_EQ(cam.logoOn, 1);
        // Each still lies between the logo going off and coming back.
        std::vector<uint32_t> order;
        // Keeps the three commands whose order matters; other commands between them are dropped.
        for (uint32_t v : sent)
            if (v == static_cast<uint32_t>(VCAP_SET_LOGO) || v == static_cast<uint32_t>(VCAP_CAPTURE_STILL) ||
                v == static_cast<uint32_t>(VCAP_START))
                order.push_back(v);
        const auto L = static_cast<uint32_t>(VCAP_SET_LOGO), S = static_cast<uint32_t>(VCAP_CAPTURE_STILL),
                   G = static_cast<uint32_t>(VCAP_START);
        std::vector<uint32_t> want;
        // Two stills give L S G L L S G L: logo off, still, start, logo on, and the same again.
        for (int i = 0; i < c.stills; ++i) want.insert(want.end(), {L, S, G, L});
        // The preview opening again may start the camera before the first logo command.
        while (!order.empty() && order.front() == G) order.erase(order.begin());
        EXPECT_EQ(order, want);
        // The still's temporary file is gone.
        EXPECT_FALSE(cam.stillPath.empty());
        EXPECT_EQ(IsReadableFile(cam.stillPath.c_str()), 0);
    }
    // The last case leaves the logo switched on, so it is stored as off and read again before the
    // test ends.
    WriteSettingInt(settings::kLogoShow, 0);
    LogoSettings loaded{};
    ReadLogoSettings(loaded, 1);
}

TEST_F(CameraSettingsDialogTest, AnotherAudioDeviceRefreshesTheInputs) {
    CCameraSettingsDialog d(0, nullptr);
    std::vector<std::u16string> before, after;
    int device = -1, input = -1;
    run(
        d,
        [&] {
            device = current(d, "Combo_AudioDevice");
            before = items(control(d, "Combo_AudioInput"));
            input = current(d, "Combo_AudioInput");
        },
        [&] {
            // Index 0 is the USB microphone with reference 1. The choice is set first and then
            // reported by calling the handler directly; the inputs are read before Escape closes
            // the dialog.
            SkinComboSelect(control(d, "Combo_AudioDevice"), 0);
            CCameraSettingsDialog::OnAudioDevice(control(d, "Combo_AudioDevice"),
                                                 platform::glimfold::kEventComboChoice, 0,
                                                 reinterpret_cast<PixValue>(&d));
            after = items(control(d, "Combo_AudioInput"));
            platform::user::pressKey(platform::user::VK_ESCAPE);
        });
    EXPECT_EQ(device, 1);
    EXPECT_EQ(before, (std::vector<std::u16string>{u"Line in", u"Front microphone"}));
    EXPECT_EQ(input, 1);
    EXPECT_EQ(after, (std::vector<std::u16string>{u"Microphone"}));
}

TEST_F(CameraSettingsDialogTest, CancelWritesNothing) {
    WriteSettingInt(settings::kImageResolution, PackResolution(640, 480));
    // Compared as whole text, so a changed value or an added key in any section shows. The write
    // before it gives the file a picture size that a cancelled dialog could have changed.
    const std::string before = app.read(app.ini());
    for (int how = 0; how < 2; ++how) {
        CCameraSettingsDialog d(0, nullptr);
        int result = run(
            d, [] {},
            [&] {
                if (how == 0)
                    platform::user::pressKey(platform::user::VK_ESCAPE);
                else
                    clickControl(d, "butn_Cancel");
            });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(app.read(app.ini()), before);
    }
}

TEST_F(CameraSettingsDialogTest, TheWindowsButtonsAndMenuOpenIt) {
    for (const char* name : {"butn_Resolution", "butn_Resolution1", "menuitem_CaptureSet"}) {
        // The step runs inside the dialog's loop, and its Escape is what lets fire() return. 1000
        // is a marker put among the camera commands, so one list shows both that the camera was
        // asked and that the dialog opened.
        Steps steps({[&] {
            cam.commands.push_back(1000);
            platform::user::pressKey(platform::user::VK_ESCAPE);
        }});
        cam.commands.clear();
        // The event has to fit the kind of element: a name starting with menu gets the menu event,
        // the two buttons get a click.
        fire(name, std::string(name).starts_with("menu") ? platform::glimfold::kEventMenuChosen
                                                         : platform::glimfold::kEventClicked);
        SCOPED_TRACE(name);
        EXPECT_EQ(count(28), 1);    // the device type asked
        EXPECT_EQ(count(1000), 1);  // the dialog's loop ran
    }
}

}  // namespace hubvane::test

namespace hubvane::test {

TEST_F(MainWindowTest, TheAwayPictureButtonOpensItsDialog) {
    const std::string before = app.read(app.ini());
    int ran = 0;
    // `ran` counts the first step alone; the second does nothing. The ini check below then shows
    // that opening and cancelling writes nothing.
    Steps steps({[&] {
                     ++ran;
                     platform::user::pressKey(platform::user::VK_ESCAPE);
                 },
                 [] {}});
    fire("butn_AwayImage", platform::glimfold::kEventClicked);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(app.read(app.ini()), before);
}

}  // namespace hubvane::test
