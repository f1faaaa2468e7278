// Mixers: finding the recording line and its controls as the microphone page does, reading and writing
// them, and the change message every window that opened the mixer receives.
#include <gtest/gtest.h>

#include "platform/audio/alsa_mixer.h"
#include "platform/audio/mmsystem.h"
#include "platform/user/user.h"

namespace platform::audio {
namespace {

// Checks the mixer calls against device lists the tests set themselves, then against the sound
// cards of the machine. Most tests go the way a program does: open a device, find the recording
// line by its component type, find a control on that line by its type, then read or write it by
// control id. controlByType and details wrap the last two steps. The windows made here exist to
// receive the control-change messages.
HWND makeWindow() {
    // The static makes the registration run once; registering the same class name again would
    // fail.
    static ATOM atom = [] {
        platform::user::WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = platform::user::DefWindowProcW;
        wc.lpszClassName = u"MixerTestWindow";
        return platform::user::RegisterClassExW(&wc);
    }();
    (void)atom;
    return platform::user::CreateWindowExW(0, u"MixerTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                           nullptr, nullptr);
}

class MixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const MixerDeviceSetup devices[] = {{u"Speakers of the board"},
                                            {u"USB Camera Audio Device", 0xC000, false, 0x4000, true}};
        setMixerDevices(devices, 2);
    }
    void TearDown() override {
        const MixerDeviceSetup device{u"Sound Mixer"};
        // The list outlives a test, so a single device is put back for whatever runs next.
        setMixerDevices(&device, 1);
    }
};

// Asks for exactly one control of the given type on the line and has it written to `c`. The result
// code is passed on, so callers can test refusals too.
MMRESULT controlByType(HMIXER h, DWORD lineId, DWORD type, MIXERCONTROLW& c) {
    MIXERLINECONTROLSW lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    return mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(h), &lc,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
}

// Reads into `value` or writes from it, by `set`. One channel means one value for the whole line.
// Mute goes through the same path as volume, since its value also fills one DWORD.
MMRESULT details(HMIXER h, DWORD id, DWORD& value, bool set) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = id;
    d.cChannels = 1;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    d.paDetails = &value;
    auto obj = reinterpret_cast<HMIXEROBJ>(h);
    // The HMIXER flag says that `obj` is an open handle; without it the number would be taken as a
    // device index.
    return set ? mixerSetControlDetails(obj, &d, MIXER_OBJECTF_HMIXER)
               : mixerGetControlDetailsW(obj, &d, MIXER_OBJECTF_HMIXER);
}

TEST_F(MixerTest, RecordingLineVolumeAndMuteAreFoundReadAndWritten) {
    ASSERT_EQ(mixerGetNumDevs(), 2u);
    MIXERCAPSW caps{};
    ASSERT_EQ(mixerGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), u"USB Camera Audio Device");
    EXPECT_EQ(caps.cDestinations, 2u);

    HWND window = makeWindow();
    ASSERT_NE(window, nullptr);
    HMIXER h = nullptr;
    // CALLBACK_WINDOW makes the second argument pair a window handle, and control changes are then
    // posted to that window.
    ASSERT_EQ(mixerOpen(&h, 1, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(h), &line,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    // The device has two destinations, counted from 0, so recording is the second.
    EXPECT_EQ(line.dwDestination, 1u);
    MIXERCONTROLW volume{}, mute{};
    ASSERT_EQ(controlByType(h, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, volume), MMSYSERR_NOERROR);
    ASSERT_EQ(controlByType(h, line.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, mute), MMSYSERR_NOERROR);
    EXPECT_EQ(volume.Bounds.dwMinimum, 0u);
    EXPECT_EQ(volume.Bounds.dwMaximum, 0xFFFFu);
    EXPECT_NE(volume.dwControlID, mute.dwControlID);
    // An unknown control type on a valid line is an error about the control, not about the line.
    EXPECT_EQ(controlByType(h, line.dwLineID, 0x12345678, volume), MIXERR_INVALCONTROL);

    DWORD v = 0;
    ASSERT_EQ(details(h, volume.dwControlID, v, false), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0x4000u);
    ASSERT_EQ(details(h, mute.dwControlID, v, false), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 1u);
    // One above the maximum of 0xFFFF. The write is refused, not clamped.
    v = 0x10000;
    EXPECT_EQ(details(h, volume.dwControlID, v, true), MMSYSERR_INVALPARAM);

    // A second opener (another program's mixer) changes the volume: both windows hear of it.
    HWND other = makeWindow();
    HMIXER h2 = nullptr;
    ASSERT_EQ(mixerOpen(&h2, 1, reinterpret_cast<DWORD_PTR>(other), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    v = 0x8000;
    ASSERT_EQ(details(h2, volume.dwControlID, v, true), MMSYSERR_NOERROR);
    // Cleared first, so that the 0x8000 checked below must come from the read through the first
    // handle.
    v = 0;
    details(h, volume.dwControlID, v, false);
    EXPECT_EQ(v, 0x8000u);
    // Each window is told of its own mixer handle in wParam, not of the one that made the change;
    // lParam has the control id, the same for both.
    for (auto [w, hm] : {std::pair{window, h}, std::pair{other, h2}}) {
        platform::user::MSG msg{};
        // The same message as lower and upper limit filters out everything else in the window's
        // queue.
        ASSERT_TRUE(platform::user::PeekMessageW(&msg, w, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE,
                                                 platform::user::PM_REMOVE));
        EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(hm));
        EXPECT_EQ(static_cast<DWORD>(msg.lParam), volume.dwControlID);
    }
    // The other device is untouched.
    MIXERLINEW speakers{};
    speakers.cbStruct = sizeof speakers;
    speakers.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    // No HMIXER flag here, so 0 is the index of the first device and nothing has to be opened.
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(0), &speakers, MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
    // A closed handle is dead for a second close as well as for the control calls.
    EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(details(h, volume.dwControlID, v, false), MMSYSERR_INVALHANDLE);
    mixerClose(h2);
    platform::user::DestroyWindow(window);
    platform::user::DestroyWindow(other);
}

TEST_F(MixerTest, BadDevicesAndLinesAreRefused) {
    HMIXER h = nullptr;
    // Two devices are set up, so the valid ids are 0 and 1.
    EXPECT_EQ(mixerOpen(&h, 2, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // The device exists; it is the callback kind that is refused.
    EXPECT_EQ(mixerOpen(&h, 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
    ASSERT_EQ(mixerOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = 1234;
    EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(h), &line,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MIXERR_INVALLINE);
    // Looked up by index this time: destinations are 0 and 1, and 2 is a bad parameter rather than
    // a missing line.
    line.dwDestination = 2;
    EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(h), &line,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_INVALPARAM);
    MIXERCONTROLW c{};
    // No line has this id, so the line is refused before its controls matter.
    EXPECT_EQ(controlByType(h, 0x77, MIXERCONTROL_CONTROLTYPE_VOLUME, c), MIXERR_INVALLINE);
    // Replacing the devices makes old handles invalid.
    const MixerDeviceSetup one{u"Only"};
    setMixerDevices(&one, 1);
    EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(h), &line, MIXER_OBJECTF_HMIXER),
              MMSYSERR_INVALHANDLE);
    mixerClose(h);
}

}  // namespace
}  // namespace platform::audio

namespace platform::audio {
namespace {

// The system's choice: one device per sound card with a capture control, or the process's own mixer
// when there is none (a machine without sound cards, as in CI).
TEST(SystemMixers, SoundCardsOrTheOwnMixer) {
    // Called first because the tests above leave a device list of their own in place.
    useSystemMixers();
    const auto cards = alsa_mixer::cards();
    ASSERT_EQ(mixerGetNumDevs(), cards.empty() ? 1u : cards.size());
    for (UINT i = 0; i < mixerGetNumDevs(); ++i) {
        MIXERCAPSW caps{};
        ASSERT_EQ(mixerGetDevCapsW(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        // The empty test also guards the index: with no cards the one device is the process's own
        // mixer, and cards[i] must not be read.
        EXPECT_EQ(std::u16string(caps.szPname), cards.empty() ? u"Sound Mixer" : cards[i].name);
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        // The device index itself is passed in place of a handle, which works because no HMIXER
        // flag is given.
        EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(static_cast<uintptr_t>(i)), &line,
                                    MIXER_GETLINEINFOF_COMPONENTTYPE),
                  MMSYSERR_NOERROR);
    }
    // A program's own devices replace them.
    const MixerDeviceSetup mine[] = {{u"Mine"}};
    setMixerDevices(mine, 1);
    EXPECT_EQ(mixerGetNumDevs(), 1u);
}

}  // namespace
}  // namespace platform::audio
