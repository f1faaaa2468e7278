// RenderFile on real files of every container: the topology, the durations ffprobe reports, the end of
// the stream, and the results of what is missing.
#include "media_fixture.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/ptr.h"
#include "platform/com/variant.h"

namespace platform::dshow::test {
namespace {

// One clip to make and render: the file name, the ffmpeg arguments that produce it, and the
// filters its graph needs. The filter list may leave some out, since the tests look up each name
// and do not compare the whole graph.
struct Format {
    const char* file;
    std::string make;
    std::vector<std::string> filters;  // names the graph must hold
};

// The order matters: other tests take entries by index, 0 for mjpeg.avi, 2 for clip.dv and 7 for
// tone.wav. A new entry belongs at the end, or those indexes have to change with it.
std::vector<Format> formats() {
    // The DV clip has its own inputs, 720 by 576 at 25 pictures a second with 48 kHz sound,
    // because DV accepts only fixed picture formats.
    const std::string dvInputs =
        "-f lavfi -i testsrc=size=720x576:rate=25:duration=1 "
        "-f lavfi -i sine=frequency=440:duration=1:sample_rate=48000 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:duration=1.5:sample_rate=22050 ";
    return {
        {"mjpeg.avi",
         lavfi(2, true) + "-c:v mjpeg -q:v 3 -c:a pcm_s16le",
         {"AVI Splitter", "MJPEG Decompressor", "Video Renderer", "Default DirectSound Device"}},
        {"mpeg4.avi",
         lavfi(2, true) + "-c:v mpeg4 -q:v 2 -vtag XVID -c:a pcm_s16le",
         {"AVI Splitter", "AVI Decompressor", "Video Renderer"}},
        {"clip.dv",
         dvInputs + "-ac 2 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -f dv",
         {"DV Splitter", "DV Video Decoder", "Video Renderer", "Default DirectSound Device"}},
        {"clip.mpg",
         lavfi(2, true, 160, 120, 25) + "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg",
         {"MPEG-I Stream Splitter", "MPEG Video Decoder", "MPEG Audio Decoder", "Video Renderer"}},
        {"clip.wmv",
         lavfi(2, true) + "-c:v wmv2 -q:v 2 -c:a wmav2",
         {"WMVideo Decoder DMO", "WMAudio Decoder DMO", "Video Renderer"}},
        {"clip.mov",
         lavfi(2, true) + "-c:v mjpeg -q:v 3 -c:a pcm_s16le",
         {"QuickTime Movie Parser", "MJPEG Decompressor", "Video Renderer", "Default DirectSound Device"}},
        {"clip.mp4", lavfi(2, false) + "-c:v mpeg4 -q:v 2", {"QuickTime Movie Parser", "AVI Decompressor"}},
        {"tone.wav", tone + "-c:a pcm_s16le", {"WAVE Parser", "Default DirectSound Device"}},
        {"tone.mp3", tone + "-c:a libmp3lame -b:a 64k", {"MPEG-I Stream Splitter", "MPEG Layer-3 Decoder"}},
    };
}

// The whole name must match, so a longer name that merely includes the text does not count.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

using RenderFileTest = MediaTest;

TEST_F(RenderFileTest, EveryContainerOpensWithItsDurationAndPlaysToTheEnd) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.file);
        std::string path = media(f.file, f.make);
        ASSERT_FALSE(path.empty()) << "could not make the file";
        auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
        // This asks for S_OK itself. A partial success such as VFW_S_VIDEO_NOT_RENDERED is also
        // non-negative, but would mean a stream was left out.
        ASSERT_EQ(g->RenderFile(base::toUtf16(path).c_str(), nullptr), S_OK);
        std::vector<std::string> names = filterNames(g.get());
        for (const std::string& n : f.filters) EXPECT_TRUE(contains(names, n)) << n;
        // The source comes first in, so it is enumerated last.
        EXPECT_EQ(names.back(), path) << ::testing::PrintToString(names);

        auto seeking = com::Ptr<IMediaSeeking>::adopt(as<IMediaSeeking>(g.get(), IID_IMediaSeeking));
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        // The duration is in 100 ns units; the allowance of 5e-6 s is 50 of them.
        EXPECT_NEAR(static_cast<double>(duration) / 1e7, probeDuration(path), 5e-6);

        auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto events = com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
        ASSERT_EQ(control->Run(), S_OK);
        // Zero is not EC_COMPLETE, so the check below also shows that the wait stored a code.
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(control->Stop(), S_OK);
    }
}

TEST_F(RenderFileTest, MissingPiecesGiveTheResultsTheCallersBranchOn) {
    // The clips are made under the same names and with the same arguments as in the table of
    // formats.
    std::string avi = media("mjpeg.avi", formats()[0].make);
    std::string wav = media("tone.wav", formats()[7].make);
    std::string aac = media("tone.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac");
    ASSERT_FALSE(avi.empty() || wav.empty() || aac.empty());
    // One thing to take away and what RenderFile must then return. The setup is a plain function
    // pointer, so its lambdas can capture nothing and act only on settings shared by the whole
    // process.
    struct Case {
        const char* what;
        std::string path;
        void (*setup)();
        HRESULT expected;
        // Null where nothing is checked in the graph. The case with no sound device but with video
        // expects a failure code and still finds the video renderer, so a failed result does not
        // mean that the graph is empty.
        const char* present;  // a filter still in the graph
    } cases[] = {
        {"no MJPEG decoder", avi, [] { setFilterInstalled(CLSID_MjpegDec, false); }, VFW_S_VIDEO_NOT_RENDERED,
         "Default DirectSound Device"},
        {"no sound device, with video", avi, [] { setAudioHardwarePresent(false); }, VFW_E_NO_AUDIO_HARDWARE,
         "Video Renderer"},
        {"no sound device, sound only", wav, [] { setAudioHardwarePresent(false); }, VFW_E_NO_AUDIO_HARDWARE,
         nullptr},
        {"no decoder for the only stream", aac, [] {}, VFW_E_UNSUPPORTED_AUDIO, nullptr},
        {"no file", mediaDir() + "/none.avi", [] {}, com::HRESULT_FROM_WIN32(2), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setups change shared settings, so each case begins by resetting the catalogue; a
        // decoder removed for one case must not be missing in the next.
        resetCatalogue();
        c.setup();
        auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
        // The last case expects Win32 error 2, file not found, wrapped as an HRESULT.
        EXPECT_EQ(g->RenderFile(base::toUtf16(c.path).c_str(), nullptr), c.expected);
        if (c.present) {
            EXPECT_TRUE(contains(filterNames(g.get()), c.present));
        }
    }
}

TEST_F(RenderFileTest, ADecoderExcludedFromOneGraphStaysInOthers) {
    std::string avi = media("mjpeg.avi", formats()[0].make);
    ASSERT_FALSE(avi.empty());
    auto a = com::Ptr<IGraphBuilder>::adopt(newGraph());
    auto b = com::Ptr<IGraphBuilder>::adopt(newGraph());
    // The exclusion names a filter class and one graph, and has to be in place before that graph
    // renders.
    ASSERT_EQ(ExcludeFilterFromGraph(a.get(), CLSID_MjpegDec), S_OK);
    // For this graph the result is the same as if the decoder were not installed at all: the sound
    // is rendered and the picture is not.
    EXPECT_EQ(a->RenderFile(base::toUtf16(avi).c_str(), nullptr), VFW_S_VIDEO_NOT_RENDERED);
    EXPECT_FALSE(contains(filterNames(a.get()), "MJPEG Decompressor"));
    EXPECT_EQ(b->RenderFile(base::toUtf16(avi).c_str(), nullptr), S_OK);
    EXPECT_TRUE(contains(filterNames(b.get()), "MJPEG Decompressor"));
    // The catalogue itself is untouched, which is why the second graph could still use the
    // decoder.
    EXPECT_TRUE(isFilterInstalled(CLSID_MjpegDec));
}

TEST_F(RenderFileTest, CatalogueCreatesOnlyWhatIsInstalledAndListsCategories) {
    com::Ptr<IBaseFilter> f;
    // The first creation succeeds, so the refusal further down can only come from the filter
    // having been uninstalled in between.
    EXPECT_EQ(com::CoCreateInstance(CLSID_AviSplitter, nullptr, com::CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    f.putVoid()),
              S_OK);
    CLSID clsid{};
    f->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AviSplitter);
    f.reset();
    setFilterInstalled(CLSID_AviSplitter, false);
    EXPECT_EQ(com::CoCreateInstance(CLSID_AviSplitter, nullptr, com::CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    f.putVoid()),
              com::REGDB_E_CLASSNOTREG);

    // This device is registered without a filter class of its own and is only listed: the loop
    // below binds a different entry to a filter.
    addCategoryDevice(CLSID_VideoCompressorCategory, {u"PICVideo MJPEG Compressor", GUID_NULL});
    com::Ptr<com::ICreateDevEnum> devices;
    ASSERT_EQ(com::CoCreateInstance(com::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                    com::IID_ICreateDevEnum, devices.putVoid()),
              S_OK);
    com::Ptr<com::IEnumMoniker> e;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, e.put(), 0), S_OK);
    std::vector<std::string> names;
    com::Ptr<com::IMoniker> m;
    // Next returns S_OK while it delivers the one moniker asked for, and S_FALSE at the end of the
    // list, which ends the loop.
    while (e->Next(1, m.put(), nullptr) == S_OK) {
        com::Ptr<com::IPropertyBag> bag;
        ASSERT_EQ(m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, bag.putVoid()), S_OK);
        // Read stores a string that belongs to the variant. The name is copied into the list
        // first, and VariantClear then frees the string.
        com::VARIANT v;
        com::VariantInit(&v);
        ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
        names.push_back(base::toUtf8(v.bstrVal));
        com::VariantClear(&v);
        bag.reset();
        if (names.back() == "MJPEG Compressor") {
            com::Ptr<IBaseFilter> c;
            // One entry is bound all the way to a filter, to show that a listed compressor can
            // also be created.
            EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, c.putVoid()), S_OK);
            c.reset();
        }
        m.reset();
    }
    e.reset();
    // The installed-compressor table in compressor-number order, then the one the test added.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Video 1 Compressor", "MJPEG Compressor", "MPEG-4 Video Codec V2",
                                        "MPEG-4 Video Codec V3", "Cinepak Codec", "Intel IYUV Codec",
                                        "PICVideo MJPEG Compressor"}));
    // With no sound device the category is empty, and the result is S_FALSE. That is a success
    // code, so a caller that tests only for failure would go on as if it had an enumerator.
    setAudioHardwarePresent(false);
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_AudioRendererCategory, e.put(), 0), S_FALSE);
}

// The DV decoder's display resolution (IIPDVDec) sizes the pictures from its next connection on; the
// other decoders do not answer it.
TEST_F(RenderFileTest, TheDvDecoderResolutionSizesItsPictures) {
    std::string dv = media("clip.dv", formats()[2].make);
    ASSERT_FALSE(dv.empty());
    auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
    ASSERT_GE(g->RenderFile(base::toUtf16(dv).c_str(), nullptr), S_OK);
    com::Ptr<IBaseFilter> decoder;
    ASSERT_EQ(g->FindFilterByName(u"DV Video Decoder", decoder.put()), S_OK);
    // The interface is asked of the decoder that RenderFile put in the graph, so the settings act
    // on a live connection.
    auto dvdec = com::Ptr<IIPDVDec>::adopt(as<IIPDVDec>(decoder.get(), IID_IIPDVDec));
    ASSERT_NE(dvdec.get(), nullptr);
    int resolution = 0;
    ASSERT_EQ(dvdec->get_IPDisplay(&resolution), S_OK);
    EXPECT_EQ(resolution, DVRESOLUTION_FULL);
    // 999 and 1004 lie just outside the range of the four DVRESOLUTION values, which run from 1000
    // to 1003.
    EXPECT_EQ(dvdec->put_IPDisplay(999), E_INVALIDARG);
    EXPECT_EQ(dvdec->put_IPDisplay(1004), E_INVALIDARG);
    auto basic = com::Ptr<IBasicVideo>::adopt(as<IBasicVideo>(g.get(), IID_IBasicVideo));
    com::Ptr<IPin> out;
    // The output pin is the one to reconnect, since the resolution changes what the decoder offers
    // downstream and not what it takes in.
    ASSERT_EQ(decoder->FindPin(u"Out", out.put()), S_OK);
    // The sides of the 720 by 576 picture divided by 2, 4 and 8, then full size again, to show
    // that the setting can also be taken back.
    struct Case {
        int resolution;
        LONG width, height;
    } cases[] = {{DVRESOLUTION_HALF, 360, 288},
                 {DVRESOLUTION_QUARTER, 180, 144},
                 {DVRESOLUTION_DC, 90, 72},
                 {DVRESOLUTION_FULL, 720, 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        ASSERT_EQ(dvdec->put_IPDisplay(c.resolution), S_OK);
        // Setting the resolution leaves the present connection as it is; reconnecting makes the
        // decoder and the renderer agree on the new size, which GetVideoSize then reports.
        ASSERT_EQ(g->Reconnect(out.get()), S_OK);
        LONG w = 0, h = 0;
        ASSERT_EQ(basic->GetVideoSize(&w, &h), S_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // A half-size picture is what the renderer gets when the graph plays.
    ASSERT_EQ(dvdec->put_IPDisplay(DVRESOLUTION_HALF), S_OK);
    // The cases ended at full size, so the half size has to be connected again before the run.
    ASSERT_EQ(g->Reconnect(out.get()), S_OK);
    auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    auto events = com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    events.reset();
    LONG size = 0;
    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    // A 40-byte header and 360 by 288 pixels of 4 bytes each: 414760 bytes.
    EXPECT_EQ(size, 40 + 360 * 288 * 4);
    control->Stop();
    control.reset();

    com::Ptr<IBaseFilter> mjpeg;
    ASSERT_EQ(CreateCatalogueFilter(CLSID_MjpegDec, mjpeg.put()), S_OK);
    // A plain pointer is enough, because the query is expected to fail and so leaves no reference
    // to release.
    IIPDVDec* none = nullptr;
    EXPECT_EQ(mjpeg->QueryInterface(IID_IIPDVDec, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

}  // namespace
}  // namespace platform::dshow::test
