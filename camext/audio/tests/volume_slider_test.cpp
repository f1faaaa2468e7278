// The slider, picture and mute box following the device: muting from any program in the input-mixer
// mode, the mixer-line-only mode, and the wizard holding its volume and unmuting.
#include <gtest/gtest.h>

#include "camext/audio/microphone_mixer.h"

namespace kvtest {
namespace {

using camext::MicrophoneMixer;
using namespace platform::audio;
using platform::com::E_HANDLE;

// Runs MicrophoneMixer against recorded page controls and a one-device mixer table, with no real
// window. A test changes the volume or mute, calls RefreshVolumeSlider or RefreshMuteBox as a
// change notification would, then compares the fields recorded here with what the device holds.
// SetControls has to come before the slider can be updated. The range fields start at 7, which is
// neither 0 nor 100, so a missing SetSliderRange call shows up.
struct RecordedControls : camext::VolumeControls {
    uint32_t minimum = 7, maximum = 7, position = 0;
    bool enabled = true, pictureOn = true, muteChecked = false;
    void SetSliderRange(uint32_t lo, uint32_t hi) override {
        minimum = lo;
        maximum = hi;
    }
    void SetSliderPosition(uint32_t p) override { position = p; }
    uint32_t SliderPosition() const override { return position; }
    void EnableSlider(bool e) override { enabled = e; }
    bool SliderEnabled() const override { return enabled; }
    void ShowVolumePicture(bool on) override { pictureOn = on; }
    void CheckMuteBox(bool c) override { muteChecked = c; }
};

// Holds 0.4 while the device starts at 50 %, so the slider position tells which of the two was
// read.
struct FakeInputMixer : camext::AudioInputMixer {
    double level = 0.4;
    BOOL enabled = TRUE;
    HRESULT GetMixLevel(double* l) override {
        *l = level;
        return S_OK;
    }
    HRESULT PutMixLevel(double l) override {
        level = l;
        return S_OK;
    }
    HRESULT GetEnable(BOOL* e) override {
        *e = enabled;
        return S_OK;
    }
    HRESULT PutEnable(BOOL e) override {
        enabled = e;
        return S_OK;
    }
    HRESULT PutPan(double) override { return S_OK; }
};

class VolumeSliderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 0x8000 is just over half: 32768 * 100 / 65535 = 50.0008, so it reads as 50.
        const MixerDeviceSetup device{u"USB Camera Audio Device", 0xC000, false, 0x8000, false};
        setMixerDevices(&device, 1);
    }
    void TearDown() override {
        const MixerDeviceSetup device{u"Sound Mixer"};
        setMixerDevices(&device, 1);
    }
    RecordedControls controls;
};

TEST_F(VolumeSliderTest, MutingDisablesTheSliderOnlyWithTheInputMixer) {
    struct Case {
        int32_t mode;
        bool mutedEnabled;  // slider enabled while muted
        uint32_t mutedPosition;
    };
    // Modes 0 and 2 behave alike: muting disables the slider and parks it at 50. In mode 1 it
    // stays enabled and keeps the volume read from the line, which on this device is also 50.
    const Case cases[] = {{0, false, 50}, {2, false, 50}, {1, true, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The row before ended with the volume at 80 %, so the device table is set up again.
        SetUp();  // the device as it started
        auto input = std::make_shared<FakeInputMixer>();
        MicrophoneMixer mixer(nullptr, "USB Camera Audio Device", true, input, c.mode);
        controls = {};
        mixer.SetControls(&controls);
        ASSERT_EQ(mixer.InitVolumeSlider(), S_OK);
        EXPECT_EQ(controls.minimum, 0u);
        EXPECT_EQ(controls.maximum, 100u);
        // Mode 1 reads the mixer line (0x8000 = 50 %), else the input mixer (40 %).
        const uint32_t volume = c.mode == 1 ? 50 : 40;
        EXPECT_EQ(controls.position, volume);

        // Another program mutes: the box is checked, and the input-mixer modes go neutral.
        ASSERT_EQ(mixer.SetMicrophoneMute(TRUE), S_OK);
        ASSERT_EQ(mixer.RefreshMuteBox(), S_OK);
        EXPECT_TRUE(controls.muteChecked);
        EXPECT_EQ(controls.enabled, c.mutedEnabled);
        EXPECT_EQ(controls.position, c.mode == 1 ? volume : c.mutedPosition);
        if (c.mode != 1) {
            EXPECT_FALSE(controls.pictureOn);
            // A neutral slider ignores volume notifications.
            EXPECT_EQ(mixer.RefreshVolumeSlider(), E_UNEXPECTED);
        }

        // Unmuting restores the slider.
        ASSERT_EQ(mixer.SetMicrophoneMute(FALSE), S_OK);
        // RefreshMuteBox alone brings the slider, picture and position back in the input-mixer
        // modes; no separate volume refresh is called.
        ASSERT_EQ(mixer.RefreshMuteBox(), S_OK);
        EXPECT_FALSE(controls.muteChecked);
        if (c.mode != 1) {
            EXPECT_TRUE(controls.enabled);
            EXPECT_TRUE(controls.pictureOn);
            EXPECT_EQ(controls.position, volume);
        }
        // The slider moved by the user sets the volume.
        controls.position = 80;
        ASSERT_EQ(mixer.OnVolumeScroll(), S_OK);
        uint32_t percent = 0;
        ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
        // 80 survives the round trip exactly: 65535 * 80 / 100 = 52428 with no remainder, so the
        // mixer line in mode 1 reads 80 too.
        EXPECT_EQ(percent, 80u);
    }
}

TEST_F(VolumeSliderTest, WithoutAMicrophoneTheSliderStaysNeutral) {
    MicrophoneMixer mixer(nullptr, "Nothing here", false, nullptr, 1);
    EXPECT_EQ(mixer.UpdateVolumeSlider(true), E_HANDLE);  // no controls yet
    mixer.SetControls(&controls);
    ASSERT_EQ(mixer.InitVolumeSlider(), S_OK);
    // 50 is the neutral position, not a reading: no device matched the description.
    EXPECT_EQ(controls.position, 50u);
    ASSERT_EQ(mixer.UpdateVolumeSlider(true), S_OK);
    EXPECT_FALSE(controls.enabled);
    EXPECT_FALSE(controls.pictureOn);
    EXPECT_EQ(mixer.RefreshMuteBox(), E_NOINTERFACE);
    EXPECT_FALSE(controls.muteChecked);
}

TEST_F(VolumeSliderTest, TheWizardHoldsItsVolumeAndUnmutes) {
    MicrophoneMixer mixer(nullptr, "USB Camera Audio Device", false, nullptr, 1);
    mixer.SetControls(&controls);
    ASSERT_EQ(mixer.SetWizardMode(1), S_OK);
    mixer.SetWizardVolume(6000.0);
    ASSERT_EQ(mixer.ApplyWizardVolume(), S_OK);
    ASSERT_EQ(mixer.UpdateVolumeSlider(true), S_OK);
    EXPECT_FALSE(controls.enabled);  // the wizard owns the volume
    EXPECT_FALSE(controls.pictureOn);
    EXPECT_EQ(controls.position, 60u);

    struct Change {
        uint32_t otherProgram;  // percent written through another handle
        uint32_t after;         // percent on the device after the notification
    };
    // A difference of up to 2 points from the wizard's 60 is left on the device; from 3 points on,
    // as with 63 and 57, 60 is written back.
    const Change changes[] = {{62, 62}, {58, 58}, {63, 60}, {40, 60}, {57, 60}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.otherProgram);
        HMIXER other = nullptr;
        ASSERT_EQ(mixerOpen(&other, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        HMIXER own = nullptr;
        uint32_t volumeId = 0, muteId = 0;
        mixer.GetMixerControls(&own, &volumeId, &muteId);
        // The + 1 makes up for the two truncations: 62 gives 40631, which would read back as 61,
        // while 40632 reads as 62.
        DWORD value = 0xFFFFu * c.otherProgram / 100u + 1;  // lands on the percentage when read back
        MIXERCONTROLDETAILS d{sizeof d, volumeId, 1, {}, sizeof value, &value};
        ASSERT_EQ(mixerSetControlDetails(other, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        mixerClose(other);
        ASSERT_EQ(mixer.RefreshVolumeSlider(), S_OK);
        EXPECT_EQ(controls.position, 60u);
        mixer.SetWizardMode(0);
        uint32_t percent = 0;
        ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
        EXPECT_EQ(percent, c.after);
        mixer.SetWizardMode(1);
        // Entering wizard mode puts the wizard volume back to 100 %, so 60 % is set again for the
        // next row.
        mixer.SetWizardVolume(6000.0);
    }

    // Another program mutes during the wizard: the page unmutes at once.
    ASSERT_EQ(mixer.SetWizardMode(0), S_OK);
    // The mute is made outside the mode, because SetMicrophoneMute unmutes while the wizard is on.
    ASSERT_EQ(mixer.SetMicrophoneMute(TRUE), S_OK);
    ASSERT_EQ(mixer.SetWizardMode(1), S_OK);
    ASSERT_EQ(mixer.RefreshMuteBox(), S_OK);
    EXPECT_FALSE(controls.muteChecked);
    ASSERT_EQ(mixer.SetWizardMode(0), S_OK);
    BOOL muted = TRUE;
    ASSERT_EQ(mixer.GetMicrophoneMute(&muted), S_OK);
    EXPECT_FALSE(muted);
}

}  // namespace
}  // namespace kvtest
