// The graph helpers of the players and save back ends (letter box, category filters, rendering
// through a named filter) and the MP3 encoder set-up's property calls.
#include <utility>
#include <vector>

#include "media_files.h"
#include "medialib/graph_helpers.h"
#include "medialib/platform_caps.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"

namespace medialib::test {
namespace {

namespace com = platform::com;
namespace dshow = platform::dshow;

// The MP3 encoder's property interface as a bare table of 48 slots that record (position, value),
// behind an encoder object that hands it out.
struct FakeEncoderProps {
    // A COM caller reads the table address from the first word of the object, so this has to stay
    // the first member.
    void** table;
    std::vector<std::pair<int, DWORD>> calls;
    // Starts at 0 and is raised by the encoder's QueryInterface, so a caller that releases what it
    // got brings it back to 0, which the tests check.
    int refs = 0;

    // Takes self as a plain pointer because the caller goes through the table. Release destroys
    // nothing at 0, since the object is a member of FakeEncoder.
    static ULONG addRef(void* self) { return ULONG(++static_cast<FakeEncoderProps*>(self)->refs); }
    static ULONG release(void* self) { return ULONG(--static_cast<FakeEncoderProps*>(self)->refs); }
    static HRESULT query(void*, const IID&, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    template <int N>
    static HRESULT slot(void* self, DWORD value) {
        static_cast<FakeEncoderProps*>(self)->calls.emplace_back(N, value);
        return S_OK;
    }
    static HRESULT defaults(void* self) {  // position 47 takes no value
        static_cast<FakeEncoderProps*>(self)->calls.emplace_back(47, 0);
        return S_OK;
    }
    // Positions 0 to 2 are the IUnknown calls, N from 0 to 43 gives slot<3> to slot<46>, and
    // defaults takes position 47: 3 + 44 + 1 = 48. A call at position 22 therefore lands in
    // slot<22> and records 22.
    template <int... N>
    static void** makeTable(std::integer_sequence<int, N...>) {
        // One static table serves all the fakes, as what differs between them is reached through
        // self.
        static void* t[] = {reinterpret_cast<void*>(&query), reinterpret_cast<void*>(&addRef),
                            reinterpret_cast<void*>(&release), reinterpret_cast<void*>(&slot<N + 3>)...,
                            reinterpret_cast<void*>(&defaults)};
        return t;
    }
    FakeEncoderProps() : table(makeTable(std::make_integer_sequence<int, 44>{})) {}
};

class FakeEncoder final : public com::IUnknown {
  public:
    explicit FakeEncoder(bool answers) : answers_(answers) {}
    HRESULT QueryInterface(const IID& iid, void** out) override {
        static constexpr IID kProps{
            0xCA7E9EF0, 0x1CBE, 0x11D3, {0x8D, 0x29, 0x00, 0xA0, 0xC9, 0x4B, 0xBF, 0xEE}};
        *out = nullptr;
        if (!answers_ || !(iid == kProps)) return E_NOINTERFACE;
        // The reference is counted on props, not on the encoder, because the caller will release
        // the pointer it is handed here.
        ++props.refs;
        *out = &props;
        return S_OK;
    }
    // The tests keep the encoder on the stack, so counting must never lead to a delete.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    FakeEncoderProps props;

  private:
    bool answers_;
};

TEST(MedialibMp3Encoder, PropertyCallsInTheirOrderWithAndWithoutSettings) {
    // Only a missing encoder is a failure here: one without the property interface gives 1 and
    // gets no calls.
    EXPECT_EQ(ConfigureMp3Encoder(nullptr, nullptr), 0);
    FakeEncoder none(false);
    EXPECT_EQ(ConfigureMp3Encoder(&none, nullptr), 1);
    EXPECT_TRUE(none.props.calls.empty());

    FakeEncoder defaults(true);
    EXPECT_EQ(ConfigureMp3Encoder(&defaults, nullptr), 1);
    ASSERT_EQ(defaults.props.calls.size(), 1u);
    EXPECT_EQ(defaults.props.calls[0].first, 47);
    EXPECT_EQ(defaults.props.refs, 0);

    // The calls that are the same in both cases. Order counts, as whole vectors are compared: 5
    // pairs, then positions 24 to 42 in steps of 2 (10 pairs), then 4 and 44, 17 in all.
    std::vector<std::pair<int, DWORD>> tail = {{10, 80}, {12, 160}, {14, 0}, {16, 4}, {8, 0}};
    for (int p = 24; p <= 42; p += 2) tail.emplace_back(p, 0);
    tail.insert(tail.end(), {{4, 0}, {44, 0}});
    // One channel expects mode 3 and two expect 0; a kbits of 0 expects 128, while 192 goes
    // through unchanged.
    struct Case {
        WORD channels;
        DWORD rate, kbits;
        DWORD mode, wantKbits;
    } cases[] = {{1, 22050, 0, 3, 128}, {2, 44100, 192, 0, 192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Mp3EncoderSettings save;
        save.wfxAudio.nChannels = c.channels;
        save.wfxAudio.nSamplesPerSec = c.rate;
        save.dwParam1 = c.kbits;
        FakeEncoder encoder(true);
        EXPECT_EQ(ConfigureMp3Encoder(&encoder, &save), 1);
        std::vector<std::pair<int, DWORD>> want = {{22, c.mode}, {20, c.rate}, {6, c.wantKbits}};
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(encoder.props.calls, want);
        EXPECT_EQ(encoder.props.refs, 0);
    }
}

class MedialibRenderHelpers : public SourceTest {
  protected:
    // The caller owns the one reference returned, so the tests wrap it with adopt, which adds
    // none. If creation fails, the check is recorded and the test goes on.
    IGraphBuilder* newGraph() {
        IGraphBuilder* g = nullptr;
        EXPECT_EQ(com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER,
                                        dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&g)),
                  S_OK);
        return g;
    }
};

TEST_F(MedialibRenderHelpers, CategoryFiltersByFriendlyName) {
    dshow::addCategoryDevice(dshow::CLSID_VideoCompressorCategory, {u"DivX Pro 5.0.5 Codec", GUID_NULL});
    com::Ptr<IBaseFilter> f;
    com::LPOLESTR display = nullptr;
    // Case does not matter; the filter and its display name.
    ASSERT_EQ(FindCategoryFilter(u"video compressor", u"mjpeg compressor", f.put(), &display), 1);
    ASSERT_NE(f.get(), nullptr);
    CLSID c{};
    f->GetClassID(&c);
    EXPECT_EQ(c, dshow::CLSID_MJPGEnc);
    f.reset();
    ASSERT_NE(display, nullptr);
    com::CoTaskMemFree(display);
    // Any installed DivX codec stands for a wanted DivX codec (here one that cannot be bound).
    display = nullptr;
    // The result and the name are separate: 0 comes back as no filter is delivered, yet the
    // display name of the match is filled in and has to be freed.
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"DivX\u00ae 5.2.1 Codec", nullptr, &display), 0);
    EXPECT_NE(display, nullptr);
    com::CoTaskMemFree(display);
    // Starts as a value that is not null, so the check below proves that the call clears it when
    // nothing is found.
    IBaseFilter* missing = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"No Such Codec", &missing, nullptr), 0);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(FindCategoryFilter(u"Video Renderers", u"Video Renderer", &missing, nullptr), 0);
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"", &missing, nullptr), 0);
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"MJPEG Compressor", nullptr, nullptr), 0);
}

TEST_F(MedialibRenderHelpers, RendersThroughTheNamedCompressorOrDirectly) {
    // Uncompressed pictures, so the codec of the written file shows whether a compressor was in
    // the path.
    ASSERT_FALSE(makeMedia("raw.avi", testsrc(0.4, 96, 64, 25) + "-c:v rawvideo -pix_fmt bgr24").empty());
    struct Case {
        const char16_t* name;
        bool through;
    } cases[] = {{u"MJPEG Compressor", true}, {u"No Such Codec", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(platform::base::toUtf8(k.name));
        auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
        com::Ptr<dshow::ICaptureGraphBuilder> builder;
        ASSERT_EQ(com::CoCreateInstance(dshow::CLSID_CaptureGraphBuilder, nullptr, com::CLSCTX_INPROC_SERVER,
                                        dshow::IID_ICaptureGraphBuilder, builder.putVoid()),
                  S_OK);
        // The builder has to be given the graph before SetOutputFileName, so that the writing
        // filters are placed in the same graph as the source.
        ASSERT_EQ(builder->SetFiltergraph(g.get()), S_OK);
        com::Ptr<IBaseFilter> source;
        ASSERT_EQ(g->AddSourceFilter(onDriveM("raw.avi").c_str(), u"Source", source.put()), S_OK);
        com::Ptr<IBaseFilter> mux;
        com::Ptr<dshow::IFileSinkFilter> sink;
        std::u16string out = onDriveM(k.through ? "through.avi" : "direct.avi");
        ASSERT_EQ(builder->SetOutputFileName(&dshow::MEDIASUBTYPE_Avi, out.c_str(), mux.put(), sink.put()),
                  S_OK);
        // No category: nothing is done.
        EXPECT_EQ(RenderThroughNamedFilter(k.name, nullptr, builder.get(), source.get(), mux.get()), S_OK);
        EXPECT_EQ(FindFilterByName(g.get(), u"Video Compressor"), nullptr);
        EXPECT_EQ(
            RenderThroughNamedFilter(k.name, u"Video Compressor", builder.get(), source.get(), mux.get()),
            S_OK);
        // The inserted filter carries the category text as its name in the graph, not the name of
        // the codec. With an unknown codec the call still gives S_OK and there is no such filter.
        auto named = com::Ptr<IBaseFilter>::adopt(FindFilterByName(g.get(), u"Video Compressor"));
        EXPECT_EQ(named.get() != nullptr, k.through);
        if (named.get()) {
            int ins = 0, outs = 0;
            CountPins(named.get(), &ins, &outs);
            EXPECT_EQ(ins, 1);
            named.reset();
        }
        // The file written holds what the filter in between made of the pictures.
        com::Ptr<dshow::IMediaControl> control;
        com::Ptr<dshow::IMediaEventEx> events;
        ASSERT_EQ(g->QueryInterface(dshow::IID_IMediaControl, control.putVoid()), S_OK);
        ASSERT_EQ(g->QueryInterface(dshow::IID_IMediaEventEx, events.putVoid()), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // Run can return before the file is written, so the test waits, at most 30 seconds, before
        // it stops the graph and reads the result.
        EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
        control->Stop();
        control.reset();
        events.reset();
        std::string codec = runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name "
            "-of default=nw=1:nk=1 '" +
            mediaFolder() + (k.through ? "/through.avi'" : "/direct.avi'"));
        EXPECT_EQ(codec, k.through ? "mjpeg\n" : "rawvideo\n");
    }
}

TEST_F(MedialibRenderHelpers, AspectModeNeedsTheMixingRenderer) {
    ASSERT_FALSE(makeMedia("aspect.avi", testsrc(0.4) + "-c:v mjpeg").empty());
    ASSERT_FALSE(makeMedia("aspect.wav", sine(0.4) + "-c:a pcm_s16le").empty());
    EXPECT_EQ(SetRendererAspectMode(nullptr), E_FAIL);
    auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
    ASSERT_EQ(g->RenderFile(onDriveM("aspect.wav").c_str(), nullptr), S_OK);
    EXPECT_EQ(SetRendererAspectMode(g.get()), S_OK);  // no picture renderer: nothing to do
    g.reset();
    // A new graph, so that the filters of the sound file play no part in the second check.
    g = com::Ptr<IGraphBuilder>::adopt(newGraph());
    ASSERT_EQ(g->RenderFile(onDriveM("aspect.avi").c_str(), nullptr), S_OK);
    EXPECT_EQ(SetRendererAspectMode(g.get()), E_NOINTERFACE);  // the platform's renderer is not one
}

}  // namespace
}  // namespace medialib::test
