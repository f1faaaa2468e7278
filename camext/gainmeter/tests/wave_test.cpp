// WAV files made by sox through a graph: file source, WAVE parser, the meter, the audio renderer into a
// null sink. The expected level comes from the file's samples (read back by sox) and the model meter.
#include <functional>
#include <memory>

#include "meter_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/audio_sink.h"
#include "platform/dshow/tests/media_fixture.h"
#include "testing/tools.h"

namespace gainmeter::test {
namespace {

namespace ds = platform::dshow;

// Plays generated tones through a real filter graph and compares the meter's answer with an
// independent model fed the same samples. A test makes a file with make(), runs it with play(),
// then reads it back with samples() to fill a ModelMeter. The fixture holds its own reference to
// the meter, so the level can still be read after play() has taken the graph apart. The bytes that
// reach the audio sink are kept in record_, where the mute test looks for silence.
class WaveMeterTest : public ds::test::MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // A skip raised in the base SetUp does not end this function by itself, so it has to
        // return here. filter_ then stays null, which TearDown allows for.
        if (IsSkipped()) return;
        KV_NEED(ds::test::tool("sox")) << "sox is needed";
        record_ = std::make_shared<NullAudioSink::Record>();
        // The factory captures a shared pointer of its own and not the fixture, so a sink created
        // later writes to the record the test reads.
        auto record = record_;
        setAudioSinkFactory([record] { return std::make_unique<NullAudioSink>(record); });
        HRESULT hr = S_OK;
        filter_ = static_cast<LevelMeterFilter*>(LevelMeterFilter::CreateInstance(nullptr, &hr));
        filter_->NonDelegatingAddRef();
    }
    void TearDown() override {
        if (filter_) filter_->NonDelegatingRelease();
        // The factory is global to the process; left in place, later tests would go on recording
        // into this one's buffer.
        setAudioSinkFactory(nullptr);
        MediaTest::TearDown();
    }

    // `connected` runs once every pin is connected, before the graph runs.
    void play(const std::string& wav, const std::function<void(IGraphBuilder*)>& connected = nullptr) {
        auto g = platform::com::Ptr<IGraphBuilder>::adopt(newGraph());
        IBaseFilter* source = nullptr;
        ASSERT_EQ(g->AddSourceFilter(platform::base::toUtf16(wav).c_str(), u"wave", &source), S_OK);
        IBaseFilter* parser = nullptr;
        ASSERT_EQ(CreateCatalogueFilter(CLSID_WAVEParser, &parser), S_OK);
        ASSERT_EQ(g->AddFilter(parser, u"WAVE Parser"), S_OK);
        ASSERT_EQ(g->AddFilter(filter_, u"Gain_meter"), S_OK);
        IPin *sourceOut = nullptr, *parserIn = nullptr, *parserOut = nullptr, *in = nullptr, *out = nullptr;
        ASSERT_EQ(source->FindPin(u"Output", &sourceOut), S_OK);
        ASSERT_EQ(parser->FindPin(u"input pin", &parserIn), S_OK);
        // ConnectDirect joins exactly these two pins, whereas Connect, used further down, lets the
        // graph put other filters in between.
        ASSERT_EQ(g->ConnectDirect(sourceOut, parserIn, nullptr), S_OK);
        // Looked up only after the input is connected, because a DirectShow parser makes its
        // output pins from the stream it finds there.
        ASSERT_EQ(parser->FindPin(u"output", &parserOut), S_OK);
        ASSERT_EQ(filter_->FindPin(u"In", &in), S_OK);
        ASSERT_EQ(filter_->FindPin(u"Out", &out), S_OK);
        ASSERT_EQ(g->Connect(parserOut, in), S_OK);
        // Leaves the choice of the remaining filters to the graph, which ends in the audio
        // renderer and so in the recording sink.
        ASSERT_EQ(g->Render(out), S_OK);
        if (connected) connected(g.get());
        IMediaControl* control = as<IMediaControl>(g.get(), IID_IMediaControl);
        IMediaEventEx* events = as<IMediaEventEx>(g.get(), IID_IMediaEventEx);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // The tones last half a second, so 20 seconds is a generous limit. A timeout is only
        // recorded, so the graph is still stopped and released below.
        EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
        control->Stop();
        for (IUnknown* u : std::initializer_list<IUnknown*>{sourceOut, parserIn, parserOut, in, out, control,
                                                            events, source, parser})
            u->Release();
        g.reset();
    }

    // The file's samples as sox decodes them.
    std::vector<int> samples(const std::string& wav, int bits) {
        // Asks sox for signed values at both widths. An 8-bit file stores unsigned bytes around
        // 128, so its byte 0 arrives as -128, whose size is the same 128 that the filter measures
        // as distance from the middle.
        std::string raw =
            ds::test::run("sox '" + wav + "' -t raw -e signed-integer -b " + std::to_string(bits) + " -");
        // 16-bit values are joined low byte first, 0x34 0x12 becoming 0x1234. The bytes are made
        // unsigned before joining, since a negative char would otherwise spread its sign over the
        // high byte.
        std::vector<int> v;
        if (bits == 8)
            for (char c : raw) v.push_back(static_cast<int8_t>(c));
        else
            for (size_t i = 0; i + 1 < raw.size(); i += 2)
                v.push_back(
                    static_cast<int16_t>(uint16_t(uint8_t(raw[i])) | uint16_t(uint8_t(raw[i + 1])) << 8));
        return v;
    }

    // A file made by sox: the generator's options, the path, then the effects.
    static std::string make(const std::string& name, const std::string& options, const std::string& effects) {
        std::string path = ds::test::mediaDir() + "/" + name;
        // With -D sox adds no dither. Dither noise would make the silent files non-zero, and in 8
        // bits a peak of 1 already gives level 1.
        std::string cmd = "sox -n " + options + " -D '" + path + "' " + effects + " >/dev/null 2>&1";
        // Failure is reported as an empty path, which the tests assert on before playing.
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(path)) return {};
        return path;
    }

    std::shared_ptr<NullAudioSink::Record> record_;
    LevelMeterFilter* filter_ = nullptr;
};

struct WaveCase {
    const char* name;
    const char* options;  // the generator's format
    int bits;
    double peak;  // nominal peak as a fraction of full scale
};

TEST_F(WaveMeterTest, LevelOfSoxFilesMatchesTheirSamples) {
    const WaveCase cases[] = {
        {"half16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", 16, 0.5},
        {"full16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", 16, 0.999},
        {"quiet16.wav", "-r 22050 -c 1 -b 16 -e signed-integer", 16, 0.02},
        {"half8.wav", "-r 8000 -c 1 -b 8 -e unsigned-integer", 8, 0.5},
        {"stereo16.wav", "-r 11025 -c 2 -b 16 -e signed-integer", 16, 0.3},
        {"stereo8.wav", "-r 11025 -c 2 -b 8 -e unsigned-integer", 8, 0.8},
        {"silence16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", 16, 0.0},
        {"silence8.wav", "-r 8000 -c 2 -b 8 -e unsigned-integer", 8, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file gets a new meter and a new record, so levels and bytes of the previous file
        // cannot mix in.
        TearDown();
        SetUp();
        char synth[80];
        // Half a second at 8000 Hz is 4000 values, enough to close 39 blocks of 101.
        std::snprintf(synth, sizeof synth, "synth 0.5 sine 440 vol %g", c.peak);
        std::string wav = make(c.name, c.options, synth);
        ASSERT_FALSE(wav.empty());
        play(wav);
        ModelMeter model;
        for (int v : samples(wav, c.bits)) model.add(v);
        // With fewer than three closed blocks the filter repeats its old level instead of
        // computing, and the model, which divides by its block count, would no longer be
        // comparable.
        ASSERT_GE(model.blocks, 3);
        LONG level = -1;
        ASSERT_EQ(filter_->GetLevel(&level), S_OK);
        EXPECT_EQ(level, model.level(c.bits));
        // A 440 Hz tone peaks in every block of 100 samples, so the level is the nominal peak's.
        double full = c.bits == 8 ? 128.0 : 32768.0;
        // The nominal peak 0.5 gives 16384 / 65536 * 9 + 1 = 3.25 and level 51. A tolerance of 1
        // is needed because samples can miss the crest of the wave and the level is truncated.
        EXPECT_NEAR(level, LevelMeterFilter::LevelOf(c.peak * full, c.bits), 1.0);
        // Silence has to give exactly 0; the tolerance above would let 1 pass.
        if (c.peak == 0.0) {
            EXPECT_EQ(level, 0);
        }
    }
}

TEST_F(WaveMeterTest, MutedGraphPlaysSilenceWhileTheLevelFollowsTheTone) {
    std::string wav =
        make("mute16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", "synth 0.5 sine 440 vol 0.5");
    ASSERT_FALSE(wav.empty());
    filter_->SetMute(TRUE);
    play(wav);
    // An empty record would equal the empty expected vector below, so the silence check means
    // something only once bytes have arrived.
    ASSERT_FALSE(record_->bytes.empty());
    EXPECT_EQ(record_->bytes, std::vector<uint8_t>(record_->bytes.size(), 0));
    LONG level = 0;
    filter_->GetLevel(&level);
    // 16384 is half of the 16-bit full scale, matching the volume 0.5 given to sox.
    EXPECT_NEAR(level, LevelMeterFilter::LevelOf(16384, 16), 1.0);
}

// A graph that only counts the reconnections asked of it.
struct CountingGraph final : IFilterGraph {
    int reconnects = 0;
    IPin* reconnected = nullptr;
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers, because the object lives on the stack of the test's callback and no count
    // governs its lifetime.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin* pin) override {
        ++reconnects;
        reconnected = pin;
        return S_OK;
    }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
};

// Calls SetMediaType on the connected filter by hand, with a counting graph standing in for the
// real one, and then plays the file to show that the detour left the measurement intact.
TEST_F(WaveMeterTest, OutputTypeOtherThanTheInputsReconnectsTheInput) {
    std::string wav = make("reconnect16.wav", "-r 8000 -c 1 -b 16 -e signed-integer", "synth 0.5 sine 440");
    ASSERT_FALSE(wav.empty());
    play(wav, [this](IGraphBuilder* g) {
        CountingGraph counting;
        filter_->JoinFilterGraph(&counting, u"Gain_meter");
        // The type agreed by the real connection. It serves as the matching output type here and
        // is what gets restored at the end.
        CMediaType same = filter_->InputPin()->CurrentMediaType();
        EXPECT_EQ(filter_->SetMediaType(PINDIR_OUTPUT, &same), S_OK);
        EXPECT_EQ(counting.reconnects, 0);
        // Set on the input, nothing is reconnected either.
        CMediaType other = pcmType(8, 2, 11025);
        EXPECT_EQ(filter_->SetMediaType(PINDIR_INPUT, &other), S_OK);
        EXPECT_EQ(counting.reconnects, 0);
        // The same type was just set on the input side, yet a reconnection is asked for: the
        // output type is compared with the input pin's connected type and not with the format the
        // filter kept last.
        EXPECT_EQ(filter_->SetMediaType(PINDIR_OUTPUT, &other), S_OK);
        EXPECT_EQ(counting.reconnects, 1);
        EXPECT_EQ(counting.reconnected, static_cast<IPin*>(filter_->InputPin()));
        // The kept format is the one set last; back to the connection's own before the graph runs.
        EXPECT_EQ(filter_->SetMediaType(PINDIR_INPUT, &same), S_OK);
        // The filter has to leave the counting graph before this callback returns, because that
        // object ends with it and the real graph runs next.
        filter_->JoinFilterGraph(g, u"Gain_meter");
    });
    // The graph still streams into the meter with the format of its connection.
    ModelMeter model;
    for (int v : samples(wav, 16)) model.add(v);
    LONG level = 0;
    filter_->GetLevel(&level);
    EXPECT_EQ(level, model.level(16));
}

}  // namespace
}  // namespace gainmeter::test
