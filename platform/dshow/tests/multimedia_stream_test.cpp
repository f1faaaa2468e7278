// A read-mode multimedia stream playing an MP3 through the default renderer, with the splitter and
// decoder the caller put into its graph.
#include "platform/dshow/multimedia_stream.h"

#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/audio_sink.h"

namespace platform::dshow::test {
namespace {

using MultiMediaStreamTest = MediaTest;

TEST_F(MultiMediaStreamTest, PlaysSoundThroughTheFiltersTheCallerAdded) {
    std::string mp3 = media(
        "tone.mp3", "-f lavfi -i sine=frequency=440:duration=1.5:sample_rate=22050 -c:a libmp3lame -b:a 64k");
    // An empty path means the clip could not be made, so the test stops here before any stream
    // exists.
    ASSERT_FALSE(mp3.empty());
    // The factory's lambda keeps its own reference to this record, so the bytes and the format can
    // still be read once the stream has stopped, whatever became of the sink.
    auto record = std::make_shared<NullAudioSink::Record>();
    setAudioSinkFactory([record] { return std::make_unique<NullAudioSink>(record); });

    com::Ptr<IAMMultiMediaStream> mms;
    ASSERT_EQ(com::CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_IAMMultiMediaStream, mms.putVoid()),
              S_OK);
    ASSERT_EQ(mms->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, nullptr), S_OK);
    EXPECT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryVideo, AMMSF_ADDDEFAULTRENDERER, nullptr),
              E_NOTIMPL);
    ASSERT_EQ(mms->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr), S_OK);
    com::Ptr<IGraphBuilder> g;
    ASSERT_EQ(mms->GetFilterGraph(g.put()), S_OK);
    com::Ptr<IBaseFilter> decoder, splitter;
    ASSERT_EQ(CreateCatalogueFilter(CLSID_Mp3Decoder, decoder.put()), S_OK);
    ASSERT_EQ(CreateCatalogueFilter(CLSID_MPEG1Splitter, splitter.put()), S_OK);
    // The filters go in unconnected, decoder first; joining them to the source and the renderer is
    // left to OpenFile.
    ASSERT_EQ(g->AddFilter(decoder.get(), u"MPEG Layer-3 Decoder"), S_OK);
    ASSERT_EQ(g->AddFilter(splitter.get(), u"MPEG-I Stream Splitter"), S_OK);

    ASSERT_EQ(mms->OpenFile(base::toUtf16(mp3).c_str(), 0), S_OK);
    std::vector<std::string> names = filterNames(g.get());
    // Exactly one of each: a second splitter or decoder would mean OpenFile had built its own
    // chain beside the caller's filters.
    EXPECT_EQ(std::count(names.begin(), names.end(), "MPEG-I Stream Splitter"), 1)
        << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MPEG Layer-3 Decoder"), 1);
    DWORD flags = 0;
    STREAM_TYPE type;
    mms->GetInformation(&flags, &type);
    EXPECT_EQ(flags, MMSSF_HASCLOCK);
    STREAM_TIME duration = 0;
    ASSERT_EQ(mms->GetDuration(&duration), S_OK);
    // STREAM_TIME counts 100 ns units, so dividing by 1e7 gives seconds; 5e-6 allows 50 of those
    // units.
    EXPECT_NEAR(static_cast<double>(duration) / 1e7, probeDuration(mp3), 5e-6);

    ASSERT_EQ(mms->SetState(STREAMSTATE_RUN), S_OK);
    STREAM_STATE state;
    mms->GetState(&state);
    EXPECT_EQ(state, STREAMSTATE_RUN);
    auto events = com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    ASSERT_EQ(mms->SetState(STREAMSTATE_STOP), S_OK);
    {
        // That is 66150 bytes expected, give or take 4410, or a tenth of a second.
        std::lock_guard hold(record->lock);
        // 1.5 s of 16-bit mono, give or take the decoder's padding.
        EXPECT_NEAR(static_cast<double>(record->bytes.size()), 1.5 * 22050 * 2, 22050 * 2 * 0.1);
        EXPECT_EQ(record->format.nSamplesPerSec, 22050u);
    }
    // 5000000 units are 0.5 s. The stream is stopped here, so the position must read back exactly,
    // with no clock running to move it.
    ASSERT_EQ(mms->Seek(5000000), S_OK);
    STREAM_TIME now = 0;
    mms->GetTime(&now);
    EXPECT_EQ(now, 5000000);
    // The pointers taken from the graph go first, then the graph, then the stream, and the sink
    // factory is replaced only when none of them is held here.
    events.reset();
    decoder.reset();
    splitter.reset();
    g.reset();
    mms.reset();
    setAudioSinkFactory(nullptr);
}

}  // namespace
}  // namespace platform::dshow::test
