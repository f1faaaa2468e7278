// A write graph: pictures pushed by a test source through the capture-graph builder's output file, as
// uncompressed AVI and through the MJPEG compressor, read back with ffprobe and ffmpeg.
#include <filesystem>
#include <thread>

#include "media_fixture.h"
#include "platform/com/ptr.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow::test {
namespace {

// A picture takes 96 * 3 * 64 = 18,432 bytes. A row of 288 bytes is a multiple of four, so the DIB
// rows need no padding and the plain products used below are right.
constexpr int kWidth = 96, kHeight = 64, kFrames = 12;
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 per second
constexpr CLSID kPushSource{0x22222222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};

// Bottom-up BGR24 rows of picture `n`: a gradient that moves with n.
std::vector<uint8_t> picture(int n) {
    std::vector<uint8_t> rows(static_cast<size_t>(kWidth * 3) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Row y counts from the top while the buffer starts with the bottom row, so the top
            // left pixel lies at 63 * 96 * 3 = 18,144.
            uint8_t* p = rows.data() + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3;
            // The cast keeps the low byte, so the blue gradient wraps in later pictures: n = 11
            // and x = 95 give 278, stored as 22. Green stays at or below 189 and red at or below
            // 172.
            p[0] = static_cast<uint8_t>(x * 2 + n * 8);
            p[1] = static_cast<uint8_t>(y * 3);
            p[2] = static_cast<uint8_t>(128 + n * 4);
        }
    return rows;
}

// An output pin with a single fixed type. GetMediaType describes it and CheckMediaType accepts
// nothing that differs from it, so a downstream filter must take RGB24 at this size and rate or
// the connection fails. Buffers and delivery come from the base class.
class PushPin final : public CBaseOutputPin {
  public:
    PushPin(CBaseFilter* f, CCritSec* lock, HRESULT* hr) : CBaseOutputPin("push", f, lock, hr, u"Capture") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        CMediaType mine;
        GetMediaType(0, &mine);
        return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = Rgb32Type(kWidth, kHeight, kFrameTime);
        // The type starts as a 32-bit one and is turned into RGB24. The subtype, the bit count,
        // the image size and the sample size have to change together, or the filters downstream
        // would read contradictory sizes.
        type->subtype = MEDIASUBTYPE_RGB24;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        v->bmiHeader.biBitCount = 24;
        v->bmiHeader.biSizeImage = kWidth * kHeight * 3;
        type->SetSampleSize(kWidth * kHeight * 3);
        return S_OK;
    }
};

// A source with no streaming thread of its own: the test calls push from a thread it starts after
// Run. The filter owns its one pin and deletes it, and both use the filter's lock.
class PushSource final : public CBaseFilter {
  public:
    explicit PushSource(HRESULT* hr) : CBaseFilter("push source", nullptr, &lock_, kPushSource, hr) {
        pin_ = new PushPin(this, &lock_, hr);
    }
    ~PushSource() override { delete pin_; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
    // Call this only while the graph runs, as the pin hands out buffers only after its allocator
    // has been committed. Each picture goes into a fresh buffer, is stamped and then delivered.
    void push() {
        for (int n = 0; n < kFrames; ++n) {
            com::Ptr<IMediaSample> s;
            ASSERT_EQ(pin_->GetDeliveryBuffer(s.put(), kWidth * kHeight * 3), S_OK);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            std::vector<uint8_t> rows = picture(n);
            std::copy(rows.begin(), rows.end(), p);
            s->SetActualDataLength(static_cast<LONG>(rows.size()));
            // The pictures follow each other without a gap: the last one, n = 11, runs from
            // 4,400,000 to 4,800,000, so the whole stream is 0.48 seconds long.
            REFERENCE_TIME a = n * kFrameTime, b = a + kFrameTime;
            s->SetTime(&a, &b);
            s->SetSyncPoint(TRUE);
            EXPECT_EQ(pin_->Deliver(s.get()), S_OK);
            s.reset();
        }
        // Without the end of the stream the writer would wait for more pictures and the test's
        // WaitForCompletion would run into its timeout.
        pin_->DeliverEndOfStream();
    }

  private:
    CCritSec lock_;
    PushPin* pin_;
};

using WriteGraphTest = MediaTest;

TEST_F(WriteGraphTest, PushedPicturesBecomeAnAviThatFfprobeReads) {
    struct Case {
        const char* file;
        bool compress;
        const char* codec;
    } cases[] = {{"raw.avi", false, "rawvideo"}, {"mjpeg-out.avi", true, "mjpeg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = mediaDir() + "/" + c.file;
        auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
        com::Ptr<ICaptureGraphBuilder2> builder;
        ASSERT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                        IID_ICaptureGraphBuilder2, builder.putVoid()),
                  S_OK);
        ASSERT_EQ(builder->SetFiltergraph(g.get()), S_OK);
        HRESULT hr = S_OK;
        auto* source = new PushSource(&hr);
        // The test's own reference keeps the source alive for the pusher thread and beyond the
        // release of the graph.
        source->NonDelegatingAddRef();
        ASSERT_EQ(g->AddFilter(source, u"Push"), S_OK);
        // Stays empty in the uncompressed case, and RenderStream then gets null, which connects
        // the source to the multiplexer with nothing chosen in between.
        com::Ptr<IBaseFilter> compressor;
        if (c.compress) {
            ASSERT_EQ(CreateCatalogueFilter(CLSID_MJPGEnc, compressor.put()), S_OK);
            ASSERT_EQ(g->AddFilter(compressor.get(), u"MJPEG Compressor"), S_OK);
        }
        com::Ptr<IBaseFilter> mux;
        com::Ptr<IFileSinkFilter> sink;
        ASSERT_EQ(
            builder->SetOutputFileName(&MEDIASUBTYPE_Avi, base::toUtf16(path).c_str(), mux.put(), sink.put()),
            S_OK);
        ASSERT_EQ(builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source), compressor.get(),
                                        mux.get()),
                  S_OK);
        std::vector<std::string> names = filterNames(g.get());
        EXPECT_NE(std::find(names.begin(), names.end(), "AVI Mux"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "File writer"), names.end());

        auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto events = com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
        ASSERT_EQ(control->Run(), S_OK);
        // Delivery can block, so the pictures are pushed from a second thread while this one waits
        // with a time limit. The thread is joined before the graph is stopped and the source
        // released.
        std::thread pusher([source] { source->push(); });
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
        pusher.join();
        control->Stop();

        std::string info = probeStream(path, "codec_name,width,height,r_frame_rate,nb_frames");
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec), std::string::npos) << info;
        EXPECT_NE(info.find("width=96"), std::string::npos) << info;
        EXPECT_NE(info.find("height=64"), std::string::npos) << info;
        EXPECT_NE(info.find("r_frame_rate=25/1"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_frames=12"), std::string::npos) << info;
        auto frames = referenceFrames(path, kWidth, kHeight);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
        for (int n : {0, kFrames - 1}) {
            std::vector<uint8_t> rows = picture(n);
            auto pushed = [&](int x, int y) {
                const uint8_t* p = rows.data() + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3;
                return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            };
            double db = psnr(kWidth, kHeight, pushed,
                             [&](int x, int y) { return topDown(frames[size_t(n)], kWidth, x, y); });
            // MJPEG loses detail, so a close picture is enough there. The raw file must give back
            // the same bytes, for which psnr returns 99.
            if (c.compress)
                EXPECT_GT(db, 30.0);
            else
                EXPECT_EQ(db, 99.0);  // exact
        }
        // The references are dropped before the next case builds its graph, and the source goes
        // last, when the graph no longer uses it.
        events.reset();
        control.reset();
        sink.reset();
        mux.reset();
        compressor.reset();
        builder.reset();
        g.reset();
        source->NonDelegatingRelease();
    }
}

// The compressor's quality, through IAMVideoCompression on its output pin, sets the encoder's scale:
// the best quality gives the larger file and the closer picture.
TEST_F(WriteGraphTest, CompressorQualityChangesTheEncodedPictures) {
    com::Ptr<IBaseFilter> probe;
    ASSERT_EQ(CreateCatalogueFilter(CLSID_MJPGEnc, probe.put()), S_OK);
    com::Ptr<IPin> out;
    ASSERT_EQ(probe->FindPin(u"Out", out.put()), S_OK);
    auto compression =
        com::Ptr<IAMVideoCompression>::adopt(as<IAMVideoCompression>(out.get(), IID_IAMVideoCompression));
    ASSERT_NE(compression.get(), nullptr);
    LONG caps = 0;
    double def = 0;
    int cbDescription = 0;
    // Passing a null text with a size of 0 asks how many bytes the description needs; the other
    // null arguments are values the test does not want.
    ASSERT_EQ(compression->GetInfo(nullptr, nullptr, nullptr, &cbDescription, nullptr, nullptr, &def, &caps),
              S_OK);
    EXPECT_TRUE(caps & CompressionCaps_CanQuality);
    // The size is in bytes and includes the terminator: 16 characters and the zero make 17 * 2 =
    // 34.
    EXPECT_EQ(cbDescription, static_cast<int>(sizeof(u"MJPEG Compressor")));
    double q = 0;
    ASSERT_EQ(compression->get_Quality(&q), S_OK);
    EXPECT_EQ(q, def);
    // A value above 1 is an error, but a negative one is a request for the default, as the -1
    // further down shows.
    EXPECT_EQ(compression->put_Quality(1.5), E_INVALIDARG);
    ASSERT_EQ(compression->put_Quality(0.25), S_OK);
    compression->get_Quality(&q);
    EXPECT_EQ(q, 0.25);
    ASSERT_EQ(compression->put_Quality(-1), S_OK);
    compression->get_Quality(&q);
    EXPECT_EQ(q, def);
    compression.reset();
    out.reset();
    probe.reset();

    struct Result {
        uintmax_t bytes = 0;
        double db = 0;
    };
    // Writes the twelve pictures through the compressor at the given quality and returns the size
    // of the file with the PSNR of its first picture. The checks inside are EXPECT ones, because
    // an ASSERT can be used only in a function that returns nothing.
    auto write = [&](const char* file, double quality) {
        Result r;
        std::string path = mediaDir() + "/" + file;
        auto g = com::Ptr<IGraphBuilder>::adopt(newGraph());
        com::Ptr<ICaptureGraphBuilder2> builder;
        EXPECT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                        IID_ICaptureGraphBuilder2, builder.putVoid()),
                  S_OK);
        builder->SetFiltergraph(g.get());
        HRESULT hr = S_OK;
        auto* source = new PushSource(&hr);
        source->NonDelegatingAddRef();
        g->AddFilter(source, u"Push");
        com::Ptr<IBaseFilter> compressor;
        CreateCatalogueFilter(CLSID_MJPGEnc, compressor.put());
        g->AddFilter(compressor.get(), u"Video Compressor");
        com::Ptr<IBaseFilter> mux;
        com::Ptr<IFileSinkFilter> sink;
        EXPECT_EQ(
            builder->SetOutputFileName(&MEDIASUBTYPE_Avi, base::toUtf16(path).c_str(), mux.put(), sink.put()),
            S_OK);
        EXPECT_EQ(builder->RenderStream(nullptr, nullptr, static_cast<IBaseFilter*>(source), compressor.get(),
                                        mux.get()),
                  S_OK);
        com::Ptr<IAMVideoCompression> c;
        EXPECT_EQ(builder->FindInterface(nullptr, &MEDIATYPE_Video, compressor.get(), IID_IAMVideoCompression,
                                         c.putVoid()),
                  S_OK);
        if (c.get()) {
            // The quality is set after the graph is connected but before Run, so that it already
            // applies to the first picture, the one that is measured.
            c->put_Quality(quality);
            c.reset();
        }
        auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
        auto events = com::Ptr<IMediaEventEx>::adopt(as<IMediaEventEx>(g.get(), IID_IMediaEventEx));
        EXPECT_EQ(control->Run(), S_OK);
        std::thread pusher([source] { source->push(); });
        LONG code = 0;
        EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
        pusher.join();
        control->Stop();
        r.bytes = std::filesystem::file_size(path);
        auto frames = referenceFrames(path, kWidth, kHeight);
        // If nothing could be decoded db stays 0, and the checks at the end fail instead of
        // indexing an empty list.
        if (!frames.empty()) {
            std::vector<uint8_t> rows = picture(0);
            r.db = psnr(
                kWidth, kHeight,
                [&](int x, int y) {
                    const uint8_t* p = rows.data() + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3;
                    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                },
                [&](int x, int y) { return topDown(frames[0], kWidth, x, y); });
        }
        events.reset();
        control.reset();
        sink.reset();
        mux.reset();
        compressor.reset();
        builder.reset();
        g.reset();
        source->NonDelegatingRelease();
        return r;
    };
    Result worst = write("quality-0.avi", 0.0), best = write("quality-1.avi", 1.0);
    // Size and closeness have to move together: a quality setting that was ignored would give
    // equal files and fail both comparisons.
    EXPECT_LT(worst.bytes, best.bytes);
    EXPECT_LT(worst.db, best.db);
    EXPECT_GT(best.db, 35.0);
}

}  // namespace
}  // namespace platform::dshow::test
