// The in-place transform base carrying a WAV file made by sox from the WAVE parser to the audio
// renderer, sample by sample, into the null and the WAV-file sinks.
#include <fstream>
#include <iterator>

#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/audio_sink.h"
#include "platform/dshow/transform_inplace.h"
#include "testing/tools.h"

namespace platform::dshow::test {
namespace {

// Only tells the base class an identity. The tests make the filter with new, so the id need not be
// known to any catalogue.
constexpr CLSID kTestFilter{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Counts what passes and remembers the calls the base makes.
class CountingFilter final : public CTransInPlaceFilter {
  public:
    explicit CountingFilter(HRESULT* hr) : CTransInPlaceFilter("counting", nullptr, kTestFilter, hr) {}
    // Takes audio of whatever format and nothing else. The counter lets play confirm that the base
    // asked before it connected the input.
    HRESULT CheckInputType(const CMediaType* type) override {
        ++checks;
        return type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The base reports the agreed type of each pin here. play compares the two after connecting,
    // because a filter that works in place cannot change the format between its pins.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override {
        (direction == PINDIR_INPUT ? inputType : outputType) = *type;
        return S_OK;
    }
    // Copies the bytes and leaves the sample untouched; S_OK lets the base pass it on. The vector
    // grows while the graph runs, so the tests read it only after play has stopped the graph.
    HRESULT Transform(IMediaSample* sample) override {
        ++samples;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        seen.insert(seen.end(), p, p + sample->GetActualDataLength());
        return S_OK;
    }
    int checks = 0;
    int samples = 0;
    std::vector<uint8_t> seen;
    CMediaType inputType, outputType;
};

// A file that cannot be opened gives an empty vector, and waveData turns that into an empty
// result.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The bytes of the "data" chunk of a RIFF WAVE file.
std::vector<uint8_t> waveData(const std::vector<uint8_t>& file) {
    // The first chunk follows the 12 bytes of "RIFF", the file size and "WAVE".
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                        uint32_t(file[at + 7]) << 24;
        // A size that reaches past the end of the file is cut to what is there, so a damaged or
        // unfinished header cannot make the copy run over.
        if (std::equal(file.begin() + static_cast<ptrdiff_t>(at),
                       file.begin() + static_cast<ptrdiff_t>(at + 4), "data"))
            return std::vector<uint8_t>(
                file.begin() + static_cast<ptrdiff_t>(at + 8),
                file.begin() + static_cast<ptrdiff_t>(std::min<size_t>(at + 8 + size, file.size())));
        // Chunks start at even offsets, so an odd size has a padding byte: a chunk of 5 bytes is
        // followed by the next one 14 bytes on.
        at += 8 + size + (size & 1);
    }
    return {};
}

class TransformTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        // A skip in the base's SetUp returns only from that function, so it has to be checked
        // again here.
        if (IsSkipped()) return;
        KV_NEED(tool("sox")) << "sox is needed";
        wav_ = mediaDir() + "/tone.wav";
        // The tone is made once and shared by the tests: 1.3 seconds of stereo with 440 Hz in one
        // channel and 660 Hz in the other, so exchanged channels would change the bytes.
        if (!std::filesystem::exists(wav_))
            std::system(
                ("sox -n -r 22050 -c 2 -b 16 -e signed-integer '" + wav_ + "' synth 1.3 sine 440 sine 660")
                    .c_str());
        ASSERT_TRUE(std::filesystem::exists(wav_));
    }
    void TearDown() override {
        // The factory is global. Left in place, it would give the sinks of this test to whichever
        // test runs next.
        setAudioSinkFactory(nullptr);
        MediaTest::TearDown();
    }

    // File source -> WAVE parser -> the counting filter -> audio renderer, run to its end.
    void play(CountingFilter* counting) {
        auto g = platform::com::Ptr<IGraphBuilder>::adopt(newGraph());
        IBaseFilter* source = nullptr;
        ASSERT_EQ(g->AddSourceFilter(base::toUtf16(wav_).c_str(), u"tone", &source), S_OK);
        IBaseFilter* parser = nullptr;
        ASSERT_EQ(CreateCatalogueFilter(CLSID_WAVEParser, &parser), S_OK);
        ASSERT_EQ(g->AddFilter(parser, u"WAVE Parser"), S_OK);
        ASSERT_EQ(g->AddFilter(counting, u"Counting"), S_OK);
        IBaseFilter* renderer = nullptr;
        ASSERT_EQ(CreateCatalogueFilter(CLSID_DSoundRender, &renderer), S_OK);
        ASSERT_EQ(g->AddFilter(renderer, nullptr), S_OK);

        IPin *sourceOut = nullptr, *parserIn = nullptr, *parserOut = nullptr, *in = nullptr, *out = nullptr,
             *render = nullptr;
        ASSERT_EQ(source->FindPin(u"Output", &sourceOut), S_OK);
        ASSERT_EQ(parser->FindPin(u"input pin", &parserIn), S_OK);
        ASSERT_EQ(g->ConnectDirect(sourceOut, parserIn, nullptr), S_OK);
        ASSERT_EQ(parser->FindPin(u"output", &parserOut), S_OK);
        // Pins named "Input" and "Output" are found as "In" and "Out".
        EXPECT_EQ(counting->FindPin(u"Input", &in), VFW_E_NOT_FOUND);
        ASSERT_EQ(counting->FindPin(u"In", &in), S_OK);
        ASSERT_EQ(counting->FindPin(u"Out", &out), S_OK);
        PIN_INFO info{};
        in->QueryPinInfo(&info);
        // The pin's name stays "Input" although it is looked up by the id "In".
        EXPECT_EQ(std::u16string(info.achName), u"Input");
        // QueryPinInfo adds a reference to the filter it reports, which has to be given back.
        info.pFilter->Release();
        // The output offers nothing before the input is connected.
        EXPECT_NE(
            g->ConnectDirect(out, renderer->FindPin(u"In", &render) == S_OK ? render : nullptr, nullptr),
            S_OK);
        // The input goes first, because its type is what the output can then offer to the
        // renderer.
        ASSERT_EQ(g->Connect(parserOut, in), S_OK);
        EXPECT_GE(counting->checks, 1);
        ASSERT_EQ(g->Connect(out, render), S_OK);
        EXPECT_TRUE(counting->inputType == counting->outputType);

        IMediaControl* control = as<IMediaControl>(g.get(), IID_IMediaControl);
        IMediaEventEx* events = as<IMediaEventEx>(g.get(), IID_IMediaEventEx);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
        for (IUnknown* u : std::initializer_list<IUnknown*>{sourceOut, parserIn, parserOut, in, out, render,
                                                            control, events, source, parser, renderer})
            u->Release();
        g.reset();
    }

    std::string wav_;
};

TEST_F(TransformTest, PassesEverySampleOfTheWaveThroughToTheNullSink) {
    // The record is shared with the sink, so the bytes can still be read after the graph has
    // destroyed the sink.
    auto record = std::make_shared<NullAudioSink::Record>();
    setAudioSinkFactory([record] { return std::make_unique<NullAudioSink>(record); });
    HRESULT hr = S_OK;
    auto* counting = new CountingFilter(&hr);
    // Taken before the graph sees the filter; without it the graph's last release would delete the
    // object while the test still needs it.
    counting->NonDelegatingAddRef();
    play(counting);
    std::vector<uint8_t> data = waveData(readFile(wav_));
    ASSERT_FALSE(data.empty());
    // More than one sample shows that the sound really came in pieces, whose order the comparisons
    // below then prove.
    EXPECT_GT(counting->samples, 1);
    EXPECT_EQ(counting->seen, data);
    EXPECT_EQ(record->bytes, data);
    EXPECT_EQ(record->format.nSamplesPerSec, 22050u);
    EXPECT_EQ(record->format.nChannels, 2);
    counting->NonDelegatingRelease();
}

TEST_F(TransformTest, TheWaveSinkWritesTheBytesPlayed) {
    std::string out = mediaDir() + "/played.wav";
    setAudioSinkFactory([out] { return std::make_unique<WavFileSink>(out); });
    HRESULT hr = S_OK;
    auto* counting = new CountingFilter(&hr);
    counting->NonDelegatingAddRef();
    play(counting);
    counting->NonDelegatingRelease();
    std::vector<uint8_t> played = readFile(out);
    // Only the data chunks are compared, so the two files may differ in their headers.
    EXPECT_EQ(waveData(played), waveData(readFile(wav_)));
    // sox reads the file back with the same format.
    std::string info = run("soxi '" + out + "'");
    EXPECT_NE(info.find("22050"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
}

}  // namespace
}  // namespace platform::dshow::test
