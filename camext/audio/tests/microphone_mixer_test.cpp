// The microphone mixer over the machine's mixer devices and a fake input mixer: which devices it
// opens, volume and mute through either or both interfaces, and the wizard's mode.
#include "camext/audio/microphone_mixer.h"

#include <gtest/gtest.h>

#include <string>

namespace kvtest {
namespace {

using camext::MicrophoneMixer;
using namespace platform::audio;

// Compares what MicrophoneMixer reports with what the device holds: a test writes through the
// mixer object, then reads the recording line back with RecordValue or looks at the fields of this
// fake input mixer. The fake's reads and writes return results the test sets, and a failed write
// leaves the stored value alone. The fixture gives each test a fresh device table, in which the
// camera is device 1. Volumes are checked as raw 16-bit values and as percentages, and both
// directions truncate, so 50 written to the line reads back as 49.
class FakeInputMixer : public camext::AudioInputMixer {
  public:
    double level = 0.5;
    BOOL enabled = TRUE;
    double pan = 9;
    HRESULT levelRead = S_OK, enableRead = S_OK, writes = S_OK;
    int queries = 0;
    HRESULT GetMixLevel(double* l) override {
        ++queries;
        *l = level;
        return levelRead;
    }
    HRESULT PutMixLevel(double l) override {
        if (SUCCEEDED(writes)) level = l;
        return writes;
    }
    HRESULT GetEnable(BOOL* e) override {
        ++queries;
        *e = enabled;
        return enableRead;
    }
    HRESULT PutEnable(BOOL e) override {
        if (SUCCEEDED(writes)) enabled = e;
        return writes;
    }
    HRESULT PutPan(double p) override {
        pan = p;
        return writes;
    }
};

const char kCamera[] = "USB Camera Audio Device";

// The recording line of device `n`, read through a handle of its own (as another program would).
DWORD RecordValue(UINT device, bool mute, DWORD* set = nullptr) {
    HMIXER h = nullptr;
    // EXPECT is used here because the ASSERT macros need a void function; after a failed call the
    // code runs on and returns whatever value holds.
    EXPECT_EQ(mixerOpen(&h, device, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    // The wave-in destination is the recording line. Its id is needed to look up the control, and
    // the control's id to read or write the value, so the three calls can't be reordered.
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    EXPECT_EQ(mixerGetLineInfoW(h, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    MIXERCONTROLW c{};
    c.cbStruct = sizeof c;
    MIXERLINECONTROLSW lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.dwControlType = mute ? MIXERCONTROL_CONTROLTYPE_MUTE : MIXERCONTROL_CONTROLTYPE_VOLUME;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    EXPECT_EQ(mixerGetLineControlsW(h, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    DWORD value = set ? *set : 0;
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = c.dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof value;
    d.paDetails = &value;
    if (set)
        EXPECT_EQ(mixerSetControlDetails(h, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    else
        EXPECT_EQ(mixerGetControlDetailsW(h, &d, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    mixerClose(h);
    return value;
}

// Setup and teardown replace the whole device table, which outlives a test, so teardown puts back
// a single device for whatever runs next.
class MicrophoneMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The camera is second, so tests address it as device 1. Its fourth value is the recording
        // volume, here the maximum, and the fifth its mute flag.
        const MixerDeviceSetup devices[] = {{u"Speakers of the board"},
                                            {u"USB Camera Audio Device", 0xC000, false, 0xFFFF, false}};
        setMixerDevices(devices, 2);
    }
    void TearDown() override {
        const MixerDeviceSetup device{u"Sound Mixer"};
        setMixerDevices(&device, 1);
    }
};

TEST_F(MicrophoneMixerTest, DiscoveryChoosesCapabilitiesAndMessage) {
    struct Case {
        const char* description;
        bool hasFilter, hasInputMixer;
        int32_t mode;
        HRESULT levelRead, enableRead;
        uint32_t caps;
        int message;
    };
    // The values 1 and 2 in caps come from the mixer line, 4 and 8 from the input mixer. A level
    // read other than S_OK drops both 4 and 8, although the enable read succeeds; a failed enable
    // read drops only 8, giving 3 + 4 = 7.
    const Case cases[] = {
        {kCamera, false, false, 1, S_OK, S_OK, 3, 32},
        {kCamera, true, true, 1, S_OK, S_OK, 3, 32},  // mode 1 never asks the input mixer
        {kCamera, true, true, 0, S_OK, S_OK, 15, 32},
        {kCamera, true, true, 0, S_OK, E_FAIL, 7, 32},
        {kCamera, true, true, 0, S_FALSE, S_OK, 3, 32},  // only S_OK counts
        {kCamera, true, false, 0, S_OK, S_OK, 3, 35},
        {"Other device", false, false, 0, S_OK, S_OK, 0, 36},
        {"Other device", true, true, 0, S_OK, S_OK, 12, 32},
        {"Other device", true, false, 2, S_OK, S_OK, 0, 35},
        {"", false, false, 0, S_OK, S_OK, 0, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " mode " + std::to_string(c.mode));
        auto input = std::make_shared<FakeInputMixer>();
        input->levelRead = c.levelRead;
        input->enableRead = c.enableRead;
        MicrophoneMixer mixer(nullptr, c.description, c.hasFilter, c.hasInputMixer ? input : nullptr, c.mode);
        EXPECT_EQ(mixer.Caps(), c.caps);
        EXPECT_EQ(mixer.MessageId(), c.message);
        if (c.mode == 1) {
            EXPECT_EQ(input->queries, 0);
        }
        HMIXER h = nullptr;
        uint32_t volumeId = 0, muteId = 0;
        EXPECT_EQ(mixer.GetMixerControls(&h, &volumeId, &muteId), S_OK);
        // A mixer handle is held exactly when a control of the line was found; the call itself
        // returns S_OK either way.
        EXPECT_EQ(h != nullptr, (c.caps & 3) != 0);
    }
}

// A mixer device name has room for 31 characters plus the terminator. Here these are "USB Camera
// Audio Device with a " including the last space, so both devices and the description agree up to
// there and the differing tails don't count.
TEST_F(MicrophoneMixerTest, NamesMatchInTheirFirst31CharactersAndTheLastDeviceIsHeld) {
    const MixerDeviceSetup devices[] = {
        {u"USB Camera Audio Device with a very long name A", 0xC000, false, 0},
        {u"USB Camera Audio Device with a very long name B", 0xC000, false, 0xFFFF}};
    setMixerDevices(devices, 2);
    MicrophoneMixer mixer(nullptr, "USB Camera Audio Device with a v-different tail", false, nullptr, 1);
    EXPECT_EQ(mixer.Caps(), 3u);
    uint32_t percent = 0;
    ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
    EXPECT_EQ(percent, 100u);  // the second device's volume
    // A description that differs within the first 31 characters matches nothing.
    MicrophoneMixer other(nullptr, "USB Camera Audio Device with a_", false, nullptr, 1);
    // The underscore is character 31, where the devices have a space, so the cut doesn't hide it.
    EXPECT_EQ(other.Caps(), 0u);
    EXPECT_EQ(other.GetMicrophoneVolume(&percent), E_NOINTERFACE);
    EXPECT_EQ(other.SetMicrophoneVolume(10), E_NOINTERFACE);
    BOOL muted = FALSE;
    EXPECT_EQ(other.GetMicrophoneMute(&muted), E_NOINTERFACE);
    EXPECT_EQ(other.SetMicrophoneMute(TRUE), E_NOINTERFACE);
}

TEST_F(MicrophoneMixerTest, VolumeThroughTheMixerLine) {
    MicrophoneMixer mixer(nullptr, kCamera, false, nullptr, 1);
    uint32_t percent = 0;
    ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
    EXPECT_EQ(percent, 100u);  // exactly the maximum
    struct Write {
        uint32_t percent;
        HRESULT result;
        DWORD value;
        uint32_t readBack;
    };
    // A write stores 65535 * percent / 100 without the fraction: 50 gives 32767.5, stored as
    // 32767. Reading back gives 32767 * 100 / 65535 = 49.999, so 49. The refused 101 leaves the
    // 655 of the row before, so the last two rows must stay in this order.
    const Write writes[] = {{50, S_OK, 32767, 49},
                            {0, S_OK, 0, 0},
                            {100, S_OK, 65535, 100},
                            {1, S_OK, 655, 0},
                            {101, E_INVALIDARG, 655, 0}};
    for (const Write& w : writes) {
        SCOPED_TRACE(w.percent);
        EXPECT_EQ(mixer.SetMicrophoneVolume(w.percent), w.result);
        EXPECT_EQ(RecordValue(1, false), w.value);
        ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
        EXPECT_EQ(percent, w.readBack);
    }
    // Another program's change is read back.
    DWORD quarter = 0x4000;
    RecordValue(1, false, &quarter);
    ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
    EXPECT_EQ(percent, 25u);
}

TEST_F(MicrophoneMixerTest, BothInterfacesReadFromTheInputMixerAndWriteBoth) {
    auto input = std::make_shared<FakeInputMixer>();
    input->level = 0.3;
    MicrophoneMixer mixer(nullptr, kCamera, true, input, 0);
    ASSERT_EQ(mixer.Caps(), 15u);
    uint32_t percent = 0;
    ASSERT_EQ(mixer.GetMicrophoneVolume(&percent), S_OK);
    EXPECT_EQ(percent, 30u);
    ASSERT_EQ(mixer.SetMicrophoneVolume(70), S_OK);
    EXPECT_DOUBLE_EQ(input->level, 0.7);
    // The input mixer gets 0.7 and the line gets 65535 * 70 / 100 = 45874.5, truncated.
    EXPECT_EQ(RecordValue(1, false), 45874u);
    input->level = 1.5;
    // A level above 1.0 would be more than 100 %, so it is refused rather than clamped.
    EXPECT_EQ(mixer.GetMicrophoneVolume(&percent), E_UNEXPECTED);
    input->levelRead = E_FAIL;
    // The level is still 1.5 here, but the failed read decides the result, not the range.
    EXPECT_EQ(mixer.GetMicrophoneVolume(&percent), E_FAIL);
    input->writes = E_FAIL;
    EXPECT_EQ(mixer.SetMicrophoneVolume(20), E_FAIL);

    // Mute: the input mixer holds the opposite flag, and a write sets both.
    input->writes = S_OK;
    ASSERT_EQ(mixer.SetMicrophoneMute(TRUE), S_OK);
    EXPECT_FALSE(input->enabled);
    EXPECT_EQ(RecordValue(1, true), 1u);
    BOOL muted = FALSE;
    ASSERT_EQ(mixer.GetMicrophoneMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    input->enabled = TRUE;  // the input mixer's answer wins
    ASSERT_EQ(mixer.GetMicrophoneMute(&muted), S_OK);
    // The line still holds mute 1 at this point, so FALSE can only come from the input mixer.
    EXPECT_FALSE(muted);
}

TEST_F(MicrophoneMixerTest, MuteThroughTheMixerLine) {
    MicrophoneMixer mixer(nullptr, kCamera, false, nullptr, 1);
    BOOL muted = TRUE;
    ASSERT_EQ(mixer.GetMicrophoneMute(&muted), S_OK);
    EXPECT_FALSE(muted);
    ASSERT_EQ(mixer.SetMicrophoneMute(TRUE), S_OK);
    EXPECT_EQ(RecordValue(1, true), 1u);
    DWORD off = 0;
    RecordValue(1, true, &off);  // another program unmutes
    ASSERT_EQ(mixer.GetMicrophoneMute(&muted), S_OK);
    EXPECT_FALSE(muted);
}

TEST_F(MicrophoneMixerTest, WizardModeOverridesVolumeAndMute) {
    MicrophoneMixer mixer(nullptr, kCamera, false, nullptr, 1);
    EXPECT_EQ(mixer.WizardVolume(), MicrophoneMixer::kNoWizardVolume);
    ASSERT_EQ(mixer.SetMicrophoneVolume(40), S_OK);
    ASSERT_EQ(mixer.ApplyWizardVolume(), S_OK);  // no result yet: nothing written
    EXPECT_EQ(RecordValue(1, false), 26214u);

    // Setting the mode that is already active is an error, in both directions.
    EXPECT_EQ(mixer.SetWizardMode(0), E_UNEXPECTED);
    ASSERT_EQ(mixer.SetWizardMode(1), S_OK);
    EXPECT_EQ(mixer.SetWizardMode(1), E_UNEXPECTED);
    int32_t mode = 0;
    ASSERT_EQ(mixer.GetWizardMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    // The wizard volume counts hundredths of a percent, so entering the mode starts it at 100 %.
    EXPECT_EQ(mixer.WizardVolume(), 10000.0);
    // During the wizard the argument is ignored and muting unmutes.
    ASSERT_EQ(mixer.SetMicrophoneVolume(10), S_OK);
    EXPECT_EQ(RecordValue(1, false), 65535u);
    // 6250 is 62.5 %, and only the whole percent is applied: 65535 * 62 / 100 = 40631.7, stored as
    // 40631.
    mixer.SetWizardVolume(6250.0);
    ASSERT_EQ(mixer.ApplyWizardVolume(), S_OK);
    EXPECT_EQ(RecordValue(1, false), 40631u);  // 62 %
    ASSERT_EQ(mixer.SetMicrophoneMute(TRUE), S_OK);
    EXPECT_EQ(RecordValue(1, true), 0u);

    ASSERT_EQ(mixer.SetWizardMode(0), S_OK);
    ASSERT_EQ(mixer.SetMicrophoneVolume(10), S_OK);
    EXPECT_EQ(RecordValue(1, false), 6553u);
    ASSERT_EQ(mixer.ApplyWizardVolume(), S_OK);  // the kept result is applied
    EXPECT_EQ(RecordValue(1, false), 40631u);
}

TEST_F(MicrophoneMixerTest, CloseReleasesTheMixerAndTheInputMixer) {
    auto input = std::make_shared<FakeInputMixer>();
    {
        MicrophoneMixer mixer(nullptr, kCamera, true, input, 0);
        HMIXER h = nullptr;
        uint32_t v = 0, m = 0;
        mixer.GetMixerControls(&h, &v, &m);
        ASSERT_NE(h, nullptr);
        // One reference is the test's, the other the mixer's; Close must drop the latter without
        // waiting for the destructor.
        EXPECT_EQ(input.use_count(), 2);
        mixer.Close();
        EXPECT_EQ(input.use_count(), 1);
        EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);  // already closed
        uint32_t percent = 0;
        EXPECT_EQ(mixer.GetMicrophoneVolume(&percent), E_NOINTERFACE);
    }
    EXPECT_EQ(input.use_count(), 1);
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A level above 50 takes 50 (0.5 %) off the wizard volume, and one above 70 takes 500 (5 %) as
// long as the volume is still above 500. At the bottom the volume is held at 50.
TEST_F(MicrophoneMixerTest, WizardStepsDownTheVolume) {
    MicrophoneMixer mixer(nullptr, kCamera, false, nullptr, 1);
    ASSERT_EQ(mixer.SetWizardMode(1), S_OK);
    struct Step {
        double before;
        uint32_t level;
        double after;
        DWORD value;  // written to the line
    };
    // The raw value is built from 655 per percent, the whole part of 65535 / 100: 100 % writes
    // 65500 and 99.5 % writes 655 * 99.5 = 65172.5, cut to 65172. SetMicrophoneVolume writes 65535
    // for 100 %, so the two scales don't match. A level of 50 changes no volume, yet the line is
    // written.
    const Step steps[] = {
        {10000, 50, 10000, 65500}, {10000, 51, 9950, 65172}, {10000, 71, 9500, 62225},
        {10000, 70, 9950, 65172},  {600, 74, 100, 655},      {500, 74, 450, 2947},
        {100, 51, 50, 327},        {50, 74, 50, 327},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before);
        SCOPED_TRACE(s.level);
        mixer.SetWizardVolume(s.before);
        uint32_t level = s.level;
        ASSERT_EQ(mixer.StepDownVolume(&level), S_OK);
        EXPECT_EQ(mixer.WizardVolume(), s.after);
        EXPECT_EQ(level, static_cast<uint32_t>(s.after / 100));
        EXPECT_EQ(RecordValue(1, false), s.value);
    }
    // A constant loud level: 19 large steps reach 5 %, then small ones down to 0.5 %.
    mixer.SetWizardVolume(10000);
    int polls = 0;
    for (; mixer.WizardVolume() > 500; ++polls) {
        uint32_t level = 74;
        ASSERT_EQ(mixer.StepDownVolume(&level), S_OK);
    }
    EXPECT_EQ(polls, 19);
    // Nine steps of 50 go from 500 to 50; the other eleven show that the floor holds.
    for (int i = 0; i < 20; ++i) {
        uint32_t level = 74;
        ASSERT_EQ(mixer.StepDownVolume(&level), S_OK);
    }
    EXPECT_EQ(mixer.WizardVolume(), 50.0);
}

TEST_F(MicrophoneMixerTest, WizardStepsTheInputMixerOnlyWithoutAMixerLine) {
    auto input = std::make_shared<FakeInputMixer>();
    MicrophoneMixer mixer(nullptr, "No such mixer", true, input, 0);
    ASSERT_EQ(mixer.Caps(), 12u);
    ASSERT_EQ(mixer.SetWizardMode(1), S_OK);
    input->level = 0.33;
    uint32_t level = 50;
    ASSERT_EQ(mixer.StepDownVolume(&level), S_OK);
    EXPECT_DOUBLE_EQ(input->level, 0.33);  // quiet: nothing written
    level = 71;
    ASSERT_EQ(mixer.StepDownVolume(&level), S_OK);
    // The wizard volume starts at 10000, not at the 0.33 the input mixer held, so one large step
    // gives 9500 and 0.95 is written.
    EXPECT_DOUBLE_EQ(input->level, 0.95);
    EXPECT_EQ(level, 95u);
    MicrophoneMixer none(nullptr, "No such mixer", false, nullptr, 0);
    EXPECT_EQ(none.StepDownVolume(&level), E_NOINTERFACE);
}

}  // namespace
}  // namespace kvtest
