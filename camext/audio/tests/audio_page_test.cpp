// The Audio page in a property frame: the microphone found through the registry and the capture
// category, the slider over the mixer's recording line, changes by other programs, the error boxes,
// and the wizard listening to a real graph (tone source -> level meter -> renderer).
#include "audio_fixture.h"

namespace kvtest {
namespace {

using namespace platform::user;

TEST_F(AudioPageTest, ShowsTheMicrophoneVolumeAndFollowsOtherPrograms) {
    addMicrophone("tone:440:0.5");
    open({camext::CLSID_AudioPage});
    EXPECT_TRUE(enabled(1008));
    EXPECT_TRUE(enabled(1285));
    EXPECT_EQ(pos(1008), 50);  // 0x8000 of 0..65535
    EXPECT_EQ(text(1267), "Press start to help you set-up microphone volume.");
    EXPECT_EQ(text(1285), "Start");
    // Another program moves the volume; the page follows.
    setControl(kVolume, 65535 / 4);
    pumpUntilIdle();
    EXPECT_EQ(pos(1008), 24);
    // The user moves the slider: 30 % of 0..65535.
    slide(1008, 30);
    EXPECT_EQ(control(kVolume), 19660u);
    // Mode 1: muting from another program leaves the slider enabled, the hidden box checked.
    setControl(kMute, 1);
    pumpUntilIdle();
    EXPECT_TRUE(enabled(1008));
    EXPECT_TRUE(checked(1308));
}

TEST_F(AudioPageTest, OtherModesUseTheCaptureFiltersInputMixerToo) {
    filter_.control[32] = 0;
    addMicrophone("tone:440:0.5");
    open({camext::CLSID_AudioPage});
    EXPECT_EQ(text(1267), "Press start to help you set-up microphone volume.");
    // Reads come from the input mixer (level 1.0), writes go to both.
    EXPECT_EQ(pos(1008), 100);
    slide(1008, 40);
    EXPECT_EQ(control(kVolume), 65535u * 40 / 100);
    // The mute state is the input mixer's too: the line muted by another program leaves it enabled.
    setControl(kMute, 1);
    pumpUntilIdle();
    EXPECT_TRUE(enabled(1008));
    EXPECT_FALSE(checked(1308));
    EXPECT_EQ(pos(1008), 40);
}

TEST_F(AudioPageTest, SearchOutcomes) {
    struct Case {
        const char* what;
        bool productId;
        const char16_t* deviceName;  // null: no capture device at all
        const char* mixer;
        const char* box;
        const char* message;
        bool slider;
    };
    const Case cases[] = {
        {"found", true, u"Orvane USB Microphone", "USB Audio Device", nullptr,
         "Press start to help you set-up microphone volume.", true},
        {"no product id", false, u"Orvane USB Microphone", "USB Audio Device", nullptr,
         "The Volume wizard can not produce audio on your computer. Please set the volume manually.", false},
        {"name without the camera's", true, u"Other Microphone", "USB Audio Device", nullptr,
         "The Volume wizard can not produce audio on your computer. Please set the volume manually.", true},
        {"no capture device", true, nullptr, "USB Audio Device",
         "Can not search for device, AudioDevice enumerator failed. No audio functions are available",
         "Message", true},
        {"no mixer of that name", true, u"Orvane USB Microphone", "Other Mixer", nullptr,
         "Press start to help you set-up microphone volume.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::dshow::resetCatalogue();
        if (c.deviceName) addMicrophone("tone:440:0.5", c.deviceName);
        std::u16string mixer(c.mixer, c.mixer + std::strlen(c.mixer));
        setMixers({{mixer}});
        if (c.productId)
            filter_.control[22] = 1;
        else
            filter_.control.erase(22);
        clearMessageBoxes();
        open({camext::CLSID_AudioPage});
        auto boxes = messageBoxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(platform::base::toUtf8(boxes[0].text), c.box);
            EXPECT_EQ(platform::base::toUtf8(boxes[0].caption), "Camera communication");
            EXPECT_EQ(boxes[0].type, MB_ICONERROR);
        }
        EXPECT_EQ(text(1267), c.message);
        EXPECT_EQ(enabled(1008), c.slider);
        DestroyWindow(frame_);
        frame_ = nullptr;
        pumpUntilIdle();
    }
}

TEST_F(AudioPageTest, WizardStepsDownOnLoudSoundAndCancelRestores) {
    addMicrophone("tone:440:1.0");  // level 74: the large step
    setControl(kVolume, 0x4000);
    setControl(kMute, 1);
    open({camext::CLSID_AudioPage});
    click(1285);
    ASSERT_EQ(text(1285), "Cancel");
    EXPECT_EQ(text(1267), "You can speak now !");
    EXPECT_FALSE(enabled(1008));
    EXPECT_EQ(control(kMute), 0u);  // unmuted for the wizard
    EXPECT_FALSE(enabled(1308));
    // The first loud poll takes the wizard from 100 % to 95 %: (9500 / 100) x 655.
    ASSERT_TRUE(pollUntil([&] { return control(kVolume) != 65535; }));
    EXPECT_EQ(control(kVolume), 62225u);
    click(1285);
    EXPECT_EQ(text(1285), "Start");
    EXPECT_EQ(text(1267), "Press start to help you set-up microphone volume.");
    EXPECT_EQ(control(kVolume), 0x4000u * 100 / 65535 * 65535 / 100);
    EXPECT_EQ(control(kMute), 1u);
    EXPECT_TRUE(enabled(1308));
    EXPECT_TRUE(checked(1308));
}

TEST_F(AudioPageTest, QuietWizardEndsAfterTenSecondsAtFullVolume) {
    addMicrophone("tone:440:0.05");
    open({camext::CLSID_AudioPage});
    click(1285);
    ASSERT_EQ(text(1285), "Cancel");
    advanceTime(10000);
    EXPECT_EQ(text(1285), "Start");
    EXPECT_EQ(control(kVolume), 65535u);
    EXPECT_TRUE(enabled(1008));
    EXPECT_EQ(pos(1008), 100);
}

TEST_F(AudioPageTest, LeavingThePageCancelsARunningWizard) {
    addMicrophone("tone:440:1.0");
    setControl(kVolume, 0x2000);
    open({camext::CLSID_AudioPage, camext::CLSID_GeneralPage});
    click(1285);
    ASSERT_EQ(text(1285), "Cancel");
    EXPECT_EQ(control(kVolume), 65535u);
    showTab(1);
    EXPECT_EQ(control(kVolume), 0x2000u * 100 / 65535 * 65535 / 100);
    showTab(0);
    EXPECT_EQ(text(1285), "Start");
}

}  // namespace
}  // namespace kvtest
