// The camera effect controls mirrored from the element's features, the logo boxes and dialog round, and
// the device property pages, through a stand-in capture element.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "main_window_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"

using namespace hubvane;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;

using namespace platform::glimfold;

namespace {

using hubvane::test::checkedBox;
using hubvane::test::visible;

class HubvaneEffects : public hubvane::test::MainWindowTest {
  protected:
    void writeSet(const std::string& text) { app.write(app.c("Program Files/Hubvane/OHubvane.set"), text); }
    int ini(const char16_t* section, const char16_t* key) {
        return CAppSettings::ReadIniInt(section, key, -1);
    }
};

TEST_F(HubvaneEffects, ProductTypeOneHidesZoomAndTrackingAndMirrorsTheRest) {
    cam.hasFeature[0] = 1, cam.featureState[0] = 1;  // picture enhancement on
    cam.hasFeature[2] = 1;                           // attributes offered, off
    cam.hasLogo = 0;
    cam.denoise = 1;
    EXPECT_EQ(window->ApplyEffectStates(), 1);
    for (const char* box : {"chck_DigitalZoom", "chck_DigitalZoom2", "chck_facetrack", "chck_facetrack2",
                            "chck_effects", "chck_Logo", "chck_Logo1", "chck_audio_noise", "chck_audio_echo"})
        EXPECT_FALSE(visible(app, box)) << box;
    EXPECT_EQ(cam.digitalZoom, 0);
    EXPECT_EQ(cam.faceTracking, 0);
    EXPECT_TRUE(visible(app, "chck_pixel_enhance"));
    EXPECT_EQ(checkedBox(app, "chck_pixel_enhance"), 1);
    EXPECT_TRUE(visible(app, "chck_attributes"));
    EXPECT_EQ(checkedBox(app, "chck_attributes"), 0);
    EXPECT_EQ(checkedBox(app, "chck_audio_noise"), 1);
    EXPECT_EQ(window->EffectState(0), 1);
    EXPECT_EQ(window->EffectState(3), 0);
    EXPECT_EQ(window->EffectState(6), 1);
    EXPECT_EQ(ini(u"PE", u"PE_Enable"), 1);
    EXPECT_EQ(ini(u"AT", u"AT_Enable"), 0);
    EXPECT_EQ(ini(u"Audio Enhance", u"AE_Denoice_Enable"), 1);
    EXPECT_EQ(ini(u"Audio Enhance", u"AE_Deecho_Enable"), 0);
    EXPECT_NE(std::find(cam.commands.begin(), cam.commands.end(), 73u), cam.commands.end());
    // The clicks after the mirror invert the camera's states.
    fire("chck_pixel_enhance", glimfold::kEventClicked);
    EXPECT_EQ(cam.effects.back(), (std::pair<uint32_t, PixValue>{74, 0}));
}

// Product type 2 with the three model markers, as the window finds them at its start.
class HubvaneEffectsType2 : public HubvaneEffects {
  protected:
    void BeforeCreate() override {
        writeSet("[General]\nType=2\n[Models]\nA=pid_0aa1\nB=pid_0bb2\nC=pid_0cc3\n");
    }
};

TEST_F(HubvaneEffectsType2, ModelsAndStoredZoomDecideTheOtherBoxes) {
    WriteSettingInt(settings::kDigitalZoom, 1);
    cam.hasFaceTracking = 0;
    cam.hasFeature[3] = 1, cam.featureState[3] = 0;  // add-logo overlay offered, off
    cam.deecho = 1;
    cam.deviceName = u"\\\\?\\usb#vid_1234&pid_0cc3#5&1";
    ASSERT_EQ(window->ApplyEffectStates(), 1);
    EXPECT_TRUE(visible(app, "chck_DigitalZoom"));
    EXPECT_TRUE(visible(app, "chck_DigitalZoom2"));
    EXPECT_EQ(cam.digitalZoom, 1);  // the stored zoom switched back on
    EXPECT_EQ(ReadSettingInt(settings::kDigitalZoom), 1);
    EXPECT_TRUE(visible(app, "vscrl_DigitalZoom"));
    EXPECT_FALSE(visible(app, "chck_facetrack"));
    EXPECT_TRUE(visible(app, "chck_audio_noise"));
    EXPECT_TRUE(visible(app, "chck_audio_echo"));
    EXPECT_EQ(checkedBox(app, "chck_audio_echo"), 1);
    // Not model A: the logo box mirrors the add-logo overlay, the dialog box is checked.
    EXPECT_TRUE(visible(app, "chck_Logo"));
    EXPECT_EQ(checkedBox(app, "chck_Logo"), 0);
    EXPECT_EQ(checkedBox(app, "chck_Logo1"), 1);
    EXPECT_EQ(ini(u"AL", u"AL_Enable"), 0);
    fire("chck_Logo", glimfold::kEventClicked);
    fire("chck_Logo", glimfold::kEventClicked);
    using E = std::pair<uint32_t, PixValue>;
    EXPECT_EQ(cam.effects, (std::vector<E>{{78, 1}, {78, 0}}));
    // Model B alone shows the noise box only; the markers are case-sensitive.
    cam.deviceName = u"usb#vid_1234&pid_0bb2";
    window->ApplyEffectStates();
    EXPECT_TRUE(visible(app, "chck_audio_noise"));
    EXPECT_FALSE(visible(app, "chck_audio_echo"));
    cam.deviceName = u"USB#VID_1234&PID_0BB2";
    window->ApplyEffectStates();
    EXPECT_FALSE(visible(app, "chck_audio_noise"));
    // Model A: the logo box is the feature's presence only, unchecked.
    cam.deviceName = u"usb#vid_1234&pid_0aa1";
    pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_Logo"), kPixGroupCheck, kCheckSetState, 0, 0);
    window->ApplyEffectStates();
    EXPECT_TRUE(visible(app, "chck_Logo"));
    EXPECT_EQ(checkedBox(app, "chck_Logo"), 0);
}

// The dialog stand-in: remembers the sample's size and scales the logo to 80 %.
int g_sampleWidth = 0;
int logoDialog(PackedPicture sample, pixcore::PixObj element, LogoSettings& logo) {
    int h = 0;
    platform::qwikit::QkDibGetSize(sample, &g_sampleWidth, &h);
    logo.Scale = element ? 80 : 0;
    return 1;
}

TEST_F(HubvaneEffects, LogoDialogRoundTakesASampleWithoutTheLogo) {
    CAppSettings::WriteIniInt(u"Add Logo", u"Show", 1);
    CAppSettings::WriteIniInt(u"Add Logo", u"Scale", 50);
    CAppSettings::WriteIniString(u"Add Logo", u"FileName", u"C:\\logos\\sun.png");
    WriteSettingInt(settings::kImageCount, 4);
    CMainWindow::SetLogoDialogRunner(logoDialog);
    g_sampleWidth = 0;
    fire("chck_Logo1", glimfold::kEventClicked);
    CMainWindow::SetLogoDialogRunner(nullptr);
    // Off for the sample, back on, then the dialog's change.
    EXPECT_EQ(cam.logoCalls, 3);
    EXPECT_EQ(cam.logoOn, 1);
    EXPECT_EQ(cam.logoPath, u"C:\\logos\\sun.png");
    EXPECT_FLOAT_EQ(cam.logoScale, 0.8f);
    EXPECT_EQ(ini(u"Add Logo", u"Scale"), 80);
    EXPECT_EQ(g_sampleWidth, 640);
    ASSERT_FALSE(cam.stillPath.empty());
    EXPECT_EQ(IsReadableFile(cam.stillPath.c_str()), 0);  // the sample is deleted
    EXPECT_EQ(ReadSettingInt(settings::kImageCount), 4);  // a sample is no capture
    // Model A: the logo box opens the dialog too and ends unchecked; without a dialog nothing changes.
    writeSet("[Models]\nA=pid_0aa1\n");
    cam.deviceName = u"usb#vid_1234&pid_0aa1";
    cam.effects.clear();
    pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_Logo"), kPixGroupCheck, kCheckSetState, 1, 0);
    fire("chck_Logo", glimfold::kEventClicked);
    EXPECT_EQ(checkedBox(app, "chck_Logo"), 0);
    EXPECT_TRUE(cam.effects.empty());
    EXPECT_EQ(cam.logoCalls, 5);
}

TEST_F(HubvaneEffects, StartingTheCameraAppliesTheLogoAndTheEffects) {
    CAppSettings::WriteIniInt(u"Add Logo", u"Show", 1);
    CAppSettings::WriteIniInt(u"Add Logo", u"Scale", 30);
    cam.hasFeature[1] = 1, cam.featureState[1] = 1;
    window->StartCamera();
    EXPECT_EQ(cam.logoCalls, 1);
    EXPECT_EQ(cam.logoOn, 1);
    EXPECT_FLOAT_EQ(cam.logoScale, 0.3f);
    EXPECT_TRUE(visible(app, "chck_effects"));
    EXPECT_EQ(window->EffectState(2), 1);
}

TEST_F(HubvaneEffects, DevicePagesReadTheCameraBack) {
    cam.pagesResult = 7;
    cam.logoState = 1;
    cam.hasFeature[1] = 1, cam.featureState[1] = 1;
    for (const char* button : {"butn_webcamsetting", "butn_webcamsetting3"}) {
        cam.commands.clear();
        CAppSettings::WriteIniInt(u"Add Logo", u"Show", 0);
        fire(button, glimfold::kEventClicked);
        EXPECT_EQ(cam.commands.front(), 9u) << button;
        EXPECT_EQ(ini(u"Add Logo", u"Show"), 1) << button;
        EXPECT_TRUE(visible(app, "chck_effects")) << button;
        EXPECT_EQ(checkedBox(app, "chck_effects"), 1) << button;
    }
    EXPECT_EQ(window->ShowDevicePages(), 7);
    // The menu item opens them too.
    cam.commands.clear();
    pixcore::PixObj item = FindSkinControl(FindSkinControl(app.root(), "menu"), "menuitem_CameraSet");
    ASSERT_TRUE(item);
    pixcore::Pix0FireEvent(item, glimfold::kEventMenuChosen, 0);
    EXPECT_EQ(std::count(cam.commands.begin(), cam.commands.end(), 9u), 1);
}

}  // namespace
