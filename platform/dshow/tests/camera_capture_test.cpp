// The camera's capture filter on the simulated camera: its formats as media types, and frames streamed
// into a graph while it runs.
#include "platform/dshow/camera_capture.h"

#include <condition_variable>
#include <mutex>

#include "platform/camera/picture_source.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph.h"
#include "platform/kernel/clock.h"
#include "platform/ksproxy/tests/camera_fixture.h"

namespace platform::dshow {
namespace {

constexpr CLSID kCountingSink{0x33333333, 0x4444, 0x5555, {0x66, 0x66, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}};

class SinkPin;

// Counts the frames it receives and keeps their sizes.
class CountingSink final : public CBaseFilter {
  public:
    explicit CountingSink(HRESULT* hr);
    ~CountingSink() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    bool waitFor(int frames) {
        kernel::enterOutsideWait();  // lets the clock run while this thread waits here
        std::unique_lock hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(10), [&] { return count >= frames; });
    }
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    std::vector<LONG> sizes;
    std::vector<REFERENCE_TIME> times;

  private:
    CCritSec filterLock_;
    SinkPin* pin_;
};

class SinkPin final : public CBaseInputPin {
  public:
    SinkPin(CountingSink* owner, CCritSec* lock, HRESULT* hr)
        : CBaseInputPin("sink", owner, lock, hr, u"In"), owner_(owner) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_I420
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        REFERENCE_TIME a = 0, b = 0;
        sample->GetTime(&a, &b);
        {
            std::lock_guard hold(owner_->lock);
            ++owner_->count;
            owner_->sizes.push_back(sample->GetActualDataLength());
            owner_->times.push_back(a);
        }
        owner_->arrived.notify_all();
        return S_OK;
    }

  private:
    CountingSink* owner_;
};

CountingSink::CountingSink(HRESULT* hr)
    : CBaseFilter("counting sink", nullptr, &filterLock_, kCountingSink, hr) {
    pin_ = new SinkPin(this, &filterLock_, hr);
}
CountingSink::~CountingSink() {
    delete pin_;
}
CBasePin* CountingSink::GetPin(int n) {
    return n == 0 ? pin_ : nullptr;
}

using CaptureFilterTest = kvtest::CameraFixture;

TEST_F(CaptureFilterTest, OffersTheCameraFormatsAndStreamsFrames) {
    InstallMediaClasses();
    camera_->setSource(std::make_unique<camera::PatternSource>());
    IBaseFilter* capture = nullptr;
    ASSERT_EQ(CreateCaptureFilter(path_, &capture), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(capture->FindPin(u"Capture", &out), S_OK);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* t = nullptr;
    int offered = 0;
    bool i420At160 = false;
    while (types->Next(1, &t, nullptr) == S_OK) {
        ++offered;
        EXPECT_EQ(t->majortype, MEDIATYPE_Video);
        EXPECT_EQ(t->formattype, FORMAT_VideoInfo);
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t->pbFormat);
        if (t->subtype == MEDIASUBTYPE_I420 && v->bmiHeader.biWidth == 160) i420At160 = true;
        DeleteMediaType(t);
    }
    types->Release();
    EXPECT_GT(offered, 1);
    EXPECT_TRUE(i420At160);

    IGraphBuilder* g = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&g)),
              S_OK);
    ASSERT_EQ(g->AddFilter(capture, u"Kovrid Camera"), S_OK);
    HRESULT hr = S_OK;
    auto* sink = new CountingSink(&hr);
    sink->NonDelegatingAddRef();
    ASSERT_EQ(g->AddFilter(sink, u"Sink"), S_OK);
    IPin* in = nullptr;
    ASSERT_EQ(sink->FindPin(u"In", &in), S_OK);
    // The 160x120 I420 format, asked for exactly.
    IEnumMediaTypes* again = nullptr;
    out->EnumMediaTypes(&again);
    AM_MEDIA_TYPE* chosen = nullptr;
    while (again->Next(1, &t, nullptr) == S_OK) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t->pbFormat);
        if (!chosen && t->subtype == MEDIASUBTYPE_I420 && v->bmiHeader.biWidth == 160)
            chosen = t;
        else
            DeleteMediaType(t);
    }
    again->Release();
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(g->ConnectDirect(out, in, chosen), S_OK);
    DeleteMediaType(chosen);

    IMediaControl* control = nullptr;
    g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(sink->waitFor(5));
    EXPECT_EQ(control->Stop(), S_OK);
    {
        std::lock_guard hold(sink->lock);
        ASSERT_GE(sink->sizes.size(), 5u);
        for (LONG s : sink->sizes) EXPECT_EQ(s, 160 * 120 * 3 / 2);
        EXPECT_EQ(sink->times.front(), 0);
        for (size_t i = 1; i < sink->times.size(); ++i) EXPECT_GT(sink->times[i], sink->times[i - 1]);
    }
    control->Release();
    in->Release();
    out->Release();
    g->Release();
    capture->Release();
    sink->NonDelegatingRelease();
}

}  // namespace
}  // namespace platform::dshow
