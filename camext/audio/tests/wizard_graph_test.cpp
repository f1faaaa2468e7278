// The wizard's graph over the media layer: capture source -> level meter -> renderer, the level the
// meter reads for tones and sox files against the meter's formula, the registration fallback run by
// the worker, and objects delivered too late counting as missing.
#include "camext/audio/wizard_graph.h"

#include <cmath>
#include <cstdlib>
#include <future>

#include "audio_fixture.h"
#include "camext/gainmeter/level_meter_filter.h"
#include "platform/com/ptr.h"
#include "testing/tools.h"

namespace kvtest {
namespace {

using namespace platform::com;
namespace ds = platform::dshow;

class WizardGraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::setClockMode(platform::kernel::ClockMode::Manual);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ds::resetCatalogue();
        ds::setAudioSinkFactory([] { return std::make_unique<ds::NullAudioSink>(); });
    }
    void TearDown() override {
        ds::setAudioSinkFactory(nullptr);
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    static IUnknown* source(const std::string& spec) {
        ds::IBaseFilter* f = nullptr;
        EXPECT_EQ(ds::CreateAudioCaptureFilter(spec, &f), S_OK) << spec;
        return f;
    }
    // The level after `ms` of audio (the source asleep until its next buffer is due, so that the clock
    // steps through its buffers); the first reading only restarts the meter's blocks.
    static LONG levelAfter(camext::WizardGraph& g, unsigned ms) {
        LONG level = -1;
        platform::kernel::waitForPendingDeadlines(1);
        platform::kernel::advance(ms * platform::kernel::kTicksPerMillisecond);
        EXPECT_EQ(g.GetLevel(&level), S_OK);
        return level;
    }
    Sandbox sandbox_;
};

LONG Formula(double meanPeak, int bits) {
    return static_cast<LONG>(100.0 * std::log10(meanPeak / std::pow(2.0, bits) * 9.0 + 1.0));
}

TEST_F(WizardGraphTest, MeterReadsTheCaptureSourcesLevel) {
    ASSERT_EQ(RunRegsvr32({"/s", KV_GAINMETER_MODULE}), 0);
    struct Case {
        std::string source;
        LONG level;
    };
    // A 441 Hz tone has a whole period in every block of 100 samples: each block's peak is the tone's.
    const Case cases[] = {
        {"tone:441:1.0", Formula(32767, 16)},
        {"tone:441:0.5", Formula(std::lround(0.5 * 32767), 16)},
        {"tone:441:0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto capture = Ptr<IUnknown>::adopt(source(c.source));
        auto graph = camext::CreateWizardGraph(capture.get(), kPagesModule, nullptr, 60000);
        capture.reset();
        ASSERT_TRUE(graph);
        ASSERT_TRUE(graph->HasMeter());
        ASSERT_EQ(graph->SetMeterMute(TRUE), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        levelAfter(*graph, 100);
        EXPECT_NEAR(levelAfter(*graph, 200), c.level, 1);
        EXPECT_EQ(graph->StopWhenReady(), S_OK);
    }
}

TEST_F(WizardGraphTest, TheCaptureFiltersInputMixerScalesWhatTheMeterHears) {
    ASSERT_EQ(RunRegsvr32({"/s", KV_GAINMETER_MODULE}), 0);
    auto capture = Ptr<IUnknown>::adopt(source("tone:441:1.0"));
    Ptr<ds::IAMAudioInputMixer> mixer;
    ASSERT_EQ(capture->QueryInterface(ds::IID_IAMAudioInputMixer, mixer.putVoid()), S_OK);
    EXPECT_EQ(mixer->put_MixLevel(1.5), E_INVALIDARG);
    auto graph = camext::CreateWizardGraph(capture.get(), kPagesModule, nullptr, 60000);
    ASSERT_TRUE(graph && graph->HasMeter());
    ASSERT_EQ(graph->Run(), S_OK);
    struct Step {
        double level;
        BOOL enabled;
        LONG expected;
    };
    for (const Step& s : {Step{0.5, TRUE, Formula(std::lround(32767 * 0.5), 16)}, Step{1.0, FALSE, 0},
                          Step{1.0, TRUE, Formula(32767, 16)}}) {
        SCOPED_TRACE(s.level);
        ASSERT_EQ(mixer->put_MixLevel(s.level), S_OK);
        ASSERT_EQ(mixer->put_Enable(s.enabled), S_OK);
        levelAfter(*graph, 100);
        EXPECT_NEAR(levelAfter(*graph, 200), s.expected, 1);
    }
    graph->StopWhenReady();
}

TEST_F(WizardGraphTest, SoxFilesThroughTheGraph) {
    KV_NEED(kv::testing::HaveTool("sox")) << "sox is needed";
    ASSERT_EQ(RunRegsvr32({"/s", KV_GAINMETER_MODULE}), 0);
    struct Case {
        const char* options;
        int bits;
        double peak;
    };
    const Case cases[] = {{"-b 16 -c 1", 16, 0.5}, {"-b 16 -c 2", 16, 0.999}, {"-b 8 -c 1", 8, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string wav = sandbox_.root() + "/tone.wav";
        const std::string make = std::string("sox -n -r 44100 ") + c.options + " '" + wav +
                                 "' synth 1 sine 441 vol " + std::to_string(c.peak) + " 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        auto capture = Ptr<IUnknown>::adopt(source("wav:" + wav));
        auto graph = camext::CreateWizardGraph(capture.get(), kPagesModule, nullptr, 60000);
        capture.reset();
        ASSERT_TRUE(graph && graph->HasMeter());
        ASSERT_EQ(graph->Run(), S_OK);
        levelAfter(*graph, 100);
        // Full scale of b bits is 2^(b-1); the meter divides the mean block peak by 2^b.
        const double full = c.bits == 16 ? 32767.0 : 127.0;
        EXPECT_NEAR(levelAfter(*graph, 200), Formula(c.peak * full, c.bits), 1);
        graph->StopWhenReady();
    }
}

TEST_F(WizardGraphTest, WorkerRegistersAMissingMeterByAbsolutePath) {
    std::vector<std::string> seen;
    auto tool = [&](const std::vector<std::string>& args) {
        seen = args;
        return RunRegsvr32(args);
    };
    auto capture = Ptr<IUnknown>::adopt(source("tone:441:1.0"));
    auto graph = camext::CreateWizardGraph(capture.get(), kPagesModule, tool, 60000);
    capture.reset();
    EXPECT_EQ(seen, (std::vector<std::string>{"/s", KV_GAINMETER_MODULE}));
    ASSERT_TRUE(graph->HasMeter());
    EXPECT_EQ(graph->Run(), S_OK);
    graph->StopWhenReady();
}

TEST_F(WizardGraphTest, LateObjectsCountAsMissing) {
    // The worker is held in the registration tool until the graph has stopped waiting for it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto tool = [released](const std::vector<std::string>& args) {
        released.wait();
        return RunRegsvr32(args);
    };
    auto capture = Ptr<IUnknown>::adopt(source("tone:441:1.0"));
    auto graph = camext::CreateWizardGraph(capture.get(), kPagesModule, tool, 50);
    capture.reset();
    ASSERT_TRUE(graph);
    EXPECT_FALSE(graph->HasMeter());
    EXPECT_EQ(graph->Run(), E_NOINTERFACE);
    LONG level = 0;
    EXPECT_EQ(graph->GetLevel(&level), E_NOINTERFACE);
    release.set_value();
    graph.reset();  // joins the worker, which released what it made late (the sanitizer checks)
    EXPECT_FALSE(camext::CreateWizardGraph(nullptr, kPagesModule, nullptr));
}

}  // namespace
}  // namespace kvtest
