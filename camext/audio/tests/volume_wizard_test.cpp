// The volume wizard on a virtual clock: loud and quiet sequences, the quiet and limit timers, cancel,
// a microphone held by another program, no meter, and the page going away while it runs.
#include "camext/audio/volume_wizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kvtest {
namespace {

using camext::MicrophoneMixer;
using camext::VolumeWizard;
using namespace platform::audio;

// Timers fire in time order as the virtual clock advances.
struct ClockWindow : camext::WizardWindow {
    // due is an absolute time on the virtual clock; period is added to it at each firing, so a
    // timer repeats until it is killed.
    struct Timer {
        uint64_t period, due;
    };
    uint64_t now = 0;
    std::map<uint32_t, Timer> timers;
    VolumeWizard* wizard = nullptr;
    int message = 0, button = 0;
    bool barsActive = false, failTimers = false;
    LONG shown = -1;
    // Setting an id that is already there replaces its entry and restarts the wait from now, which
    // lets the quiet timer be pushed back. A result of 0 reports failure, as in Win32.
    uint32_t SetTimer(uint32_t id, uint32_t ms) override {
        if (failTimers) return 0;
        timers[id] = {ms, now + ms};
        return id;
    }
    void KillTimer(uint32_t id) override { timers.erase(id); }
    void SetMessage(int id) override { message = id; }
    void SetButton(int id) override { button = id; }
    void SetBarsActive(bool a) override { barsActive = a; }
    void ShowLevel(LONG l) override { shown = l; }
    // The earliest due timer fires first, and the search starts anew after each one because
    // OnTimer may set or kill timers. A timer set during the call still fires if it falls due by
    // the end. With equal times the lower id goes first, as the map is ordered by id and the
    // comparison is strict.
    void Advance(uint64_t ms) {
        const uint64_t end = now + ms;
        for (;;) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.due <= end && (next == timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == timers.end()) break;
            now = next->second.due;
            // due moves on before the call, since OnTimer may erase this entry through KillTimer
            // and leave next invalid.
            next->second.due += next->second.period;
            wizard->OnTimer(next->first);
        }
        now = end;
    }
};

// Plays the capture graph: the level comes from a function of the virtual time, so a case can be
// loud up to a given moment and quiet after it. clock must be set before GetLevel is called.
struct FakeGraph : camext::WizardGraph {
    bool meter = true, running = false;
    int runFailures = 0, runs = 0;
    BOOL meterMuted = FALSE;
    std::function<LONG(uint64_t)> level = [](uint64_t) { return 0; };
    const uint64_t* clock = nullptr;
    bool HasMeter() const override { return meter; }
    HRESULT Run() override {
        ++runs;
        // The first runFailures calls fail; after that the count goes negative and the calls
        // succeed.
        if (runFailures-- > 0) return E_FAIL;
        running = true;
        return S_OK;
    }
    HRESULT StopAndWait() override {
        running = false;
        return S_OK;
    }
    HRESULT StopWhenReady() override {
        running = false;
        return S_OK;
    }
    HRESULT GetLevel(LONG* l) override {
        *l = level(*clock);
        return S_OK;
    }
    HRESULT SetMeterMute(BOOL m) override {
        meterMuted = m;
        return S_OK;
    }
};

class VolumeWizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 13107 is exactly 20 % of 65535, so it reads as 20 without losing a point to truncation.
        const MixerDeviceSetup device{u"USB Camera Audio Device", 0xC000, false, 13107, true};  // 20 %, muted
        setMixerDevices(&device, 1);
        mixer = std::make_unique<MicrophoneMixer>(nullptr, "USB Camera Audio Device", false, nullptr, 1);
        graph = std::make_shared<FakeGraph>();
        graph->clock = &window.now;
        // window is a member and the table tests call SetUp again for each row, so the clock, the
        // timers and the failure switch are reset here.
        window.now = 0;
        window.timers.clear();
        window.failTimers = false;
    }
    void TearDown() override {
        // The wizard holds a bare pointer to the mixer, so it goes first.
        wizard.reset();
        mixer.reset();
        const MixerDeviceSetup device{u"Sound Mixer"};
        setMixerDevices(&device, 1);
    }
    void Make(std::shared_ptr<camext::WizardGraph> g) {
        wizard = std::make_unique<VolumeWizard>(&window, mixer.get(), std::move(g));
        window.wizard = wizard.get();
    }
    uint32_t Volume() {
        uint32_t percent = 0;
        EXPECT_EQ(mixer->GetMicrophoneVolume(&percent), S_OK);
        return percent;
    }
    BOOL Muted() {
        BOOL m = FALSE;
        EXPECT_EQ(mixer->GetMicrophoneMute(&m), S_OK);
        return m;
    }
    ClockWindow window;
    std::unique_ptr<MicrophoneMixer> mixer;
    std::shared_ptr<FakeGraph> graph;
    std::unique_ptr<VolumeWizard> wizard;
};

TEST_F(VolumeWizardTest, SequencesReachTheirVolumes) {
    struct Case {
        const char* what;
        std::function<LONG(uint64_t)> level;
        uint64_t endsAt;      // when the wizard stops by itself
        double wizardVolume;  // reached
        uint32_t percent;     // read back from the device (the write truncates)
    };
    // Polls come every 100 ms. Short speech has 10 loud polls, which take 10 * 50 = 500 off 10000,
    // and it ends at 1000 + 10000 ms; 19 polls of 74 take off 19 * 500 = 9500. A level of exactly
    // 50 is quiet, so that row ends like silence.
    const Case cases[] = {
        {"silence", [](uint64_t) { return 0; }, 10000, 10000, 100},
        {"exactly 50", [](uint64_t) { return 50; }, 10000, 10000, 100},
        // 10 loud polls of 51 (0.5 % each) then quiet: 10 s after the last loud poll.
        {"short speech", [](uint64_t t) { return t <= 1000 ? 51 : 10; }, 11000, 9500, 94},
        // Loud throughout: the limit ends it although the quiet timer keeps restarting.
        {"loud throughout", [](uint64_t) { return 74; }, 60000, 50, 0},
        // 19 polls above 70 reach 5 %.
        {"19 loud polls", [](uint64_t t) { return t <= 1900 ? 74 : 0; }, 11900, 500, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        graph->level = c.level;
        Make(graph);
        ASSERT_EQ(wizard->StartWizard(), 1);
        EXPECT_EQ(window.button, VolumeWizard::kCancel);
        EXPECT_EQ(window.message, VolumeWizard::kSpeakNow);
        EXPECT_TRUE(graph->meterMuted);
        EXPECT_FALSE(Muted());
        // Stopping 1 ms short pins the end to the exact millisecond.
        window.Advance(c.endsAt - 1);
        EXPECT_TRUE(wizard->Running());
        window.Advance(1);
        EXPECT_FALSE(wizard->Running());
        EXPECT_TRUE(window.timers.empty());
        EXPECT_EQ(mixer->WizardVolume(), c.wizardVolume);
        EXPECT_EQ(Volume(), c.percent);
        EXPECT_TRUE(Muted());  // the user's mute comes back
        EXPECT_FALSE(graph->running);
        EXPECT_EQ(window.button, VolumeWizard::kStart);
        EXPECT_EQ(window.message, MicrophoneMixer::kMessageReady);
        // SetUp replaces the mixer for the next row, so the wizard that points to it must be gone
        // first.
        wizard.reset();
    }
}

TEST_F(VolumeWizardTest, CancelRestoresVolumeAndMute) {
    graph->level = [](uint64_t) { return 74; };
    Make(graph);
    ASSERT_EQ(wizard->StartWizard(), 1);
    window.Advance(500);
    // Five polls of 74 in 500 ms take 5 * 500 off 10000.
    EXPECT_EQ(mixer->WizardVolume(), 7500);
    EXPECT_EQ(window.shown, 74);
    ASSERT_EQ(wizard->StopWizard(), 1);
    EXPECT_EQ(Volume(), 20u);
    EXPECT_TRUE(Muted());
    EXPECT_FALSE(graph->running);
    EXPECT_FALSE(graph->meterMuted);
    EXPECT_TRUE(window.timers.empty());
}

TEST_F(VolumeWizardTest, DeactivationCancelsARunningWizard) {
    graph->level = [](uint64_t) { return 74; };
    Make(graph);
    ASSERT_EQ(wizard->StartWizard(), 1);
    window.Advance(300);
    wizard->Deactivate();
    EXPECT_FALSE(wizard->Running());
    EXPECT_EQ(Volume(), 20u);
    EXPECT_TRUE(Muted());
    // Make was given a copy of the shared pointer, so a count of 1 leaves only the fixture's own.
    EXPECT_EQ(graph.use_count(), 1);  // the graph is let go
    EXPECT_FALSE(graph->running);
}

TEST_F(VolumeWizardTest, StartFailures) {
    struct Case {
        const char* what;
        int runFailures;
        bool meter, failTimers, withGraph;
        int message;
        int runs;
    };
    // Run is tried at most twice before the microphone counts as busy. The missing meter is
    // noticed before Run, the missing timers only after it, so that row has one run to undo.
    const Case cases[] = {
        {"run fails twice", 2, true, false, true, VolumeWizard::kMicrophoneBusy, 2},
        {"run fails once", 1, true, false, true, VolumeWizard::kSpeakNow, 2},
        {"no meter", 0, false, false, true, MicrophoneMixer::kMessageNoAudio, 0},
        {"no timers", 0, true, true, true, MicrophoneMixer::kMessageNoAudio, 1},
        {"no capture filter", 0, true, false, false, MicrophoneMixer::kMessageNoAudio, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window.failTimers = c.failTimers;
        graph->runFailures = c.runFailures;
        graph->meter = c.meter;
        Make(c.withGraph ? graph : nullptr);
        const bool starts = c.message == VolumeWizard::kSpeakNow;
        EXPECT_EQ(wizard->StartWizard(), starts ? 1 : 0);
        EXPECT_EQ(window.message, c.message);
        EXPECT_EQ(graph->runs, c.runs);
        if (!starts) {
            EXPECT_EQ(window.button, VolumeWizard::kStart);
            EXPECT_EQ(Volume(), 20u);  // unchanged
            EXPECT_TRUE(Muted());
            EXPECT_FALSE(graph->running);  // a started graph is stopped again
            EXPECT_TRUE(window.timers.empty());
            // Starts at 1, so the check passes only if GetWizardMode writes 0.
            int32_t mode = 1;
            mixer->GetWizardMode(&mode);
            EXPECT_EQ(mode, 0);
        }
        wizard.reset();
    }
}

TEST(LevelPicture, IndexTable) {
    // The rows agree with level / 8 rounded to the nearest step and held within 0 to 12: 51 / 8 =
    // 6.4 gives 6, 92 / 8 = 11.5 gives 12, and 500 stays at 12.
    const std::pair<LONG, int> cases[] = {{0, 0},   {3, 0},   {4, 1},    {51, 6},   {74, 9},
                                          {92, 12}, {99, 12}, {100, 12}, {500, 12}, {-20, 0}};
    for (auto [level, index] : cases) EXPECT_EQ(camext::LevelPictureIndex(level), index) << level;
}

}  // namespace
}  // namespace kvtest
