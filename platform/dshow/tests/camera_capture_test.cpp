// The camera's capture filter on the simulated camera: its formats as media types, and frames streamed
// into a graph while it runs.
#include "platform/dshow/camera_capture.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/camera/picture_source.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/ptr.h"
#include "platform/com/variant.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph.h"
#include "platform/kernel/clock.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/tests/camera_fixture.h"

namespace platform::dshow {
namespace {

// Runs the camera's capture filter in real filter graphs, with a counting sink as the downstream
// end. The sink's pin accepts I420 video, records each frame's size and start time under a lock,
// and wakes the test thread waiting for a number of frames. Around it, the tests create the camera
// by path or through the device enumerator, pick a format, connect, run and stop the graph, then
// inspect what arrived. Other tests look at the same object through its COM interfaces: identity,
// lifetime, stream configuration and property sets. Media types and interface pointers handed out
// by these calls belong to the caller, so each test frees them as it goes.
constexpr CLSID kCountingSink{0x33333333, 0x4444, 0x5555, {0x66, 0x66, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}};

class SinkPin;

// Counts the frames it receives and keeps their sizes.
class CountingSink final : public CBaseFilter {
  public:
    explicit CountingSink(HRESULT* hr);
    ~CountingSink() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    // The count is never reset, so frames that came before the call also satisfy the wait. The
    // result is false if the count is still too low after ten seconds, which makes a stalled
    // stream a test failure instead of a hang.
    bool waitFor(int frames) {
        kernel::enterOutsideWait();  // lets the clock run while this thread waits here
        std::unique_lock hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(10), [&] { return count >= frames; });
    }
    // Guards count, sizes and times, which the pin writes as samples arrive and the test reads. It
    // is separate from filterLock_, the lock given to the base filter and the pin.
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    std::vector<LONG> sizes;
    std::vector<REFERENCE_TIME> times;

  private:
    CCritSec filterLock_;
    // Owned by the filter: created in the constructor, deleted in the destructor.
    SinkPin* pin_;
};

class SinkPin final : public CBaseInputPin {
  public:
    // The name "In" is the one the tests pass to FindPin.
    SinkPin(CountingSink* owner, CCritSec* lock, HRESULT* hr)
        : CBaseInputPin("sink", owner, lock, hr, u"In"), owner_(owner) {}
    // Accepts I420 of any size, which lets a connected graph change from 160x120 to a larger
    // picture, and refuses the camera's YUY2 format, which the stream configuration test relies
    // on.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_I420
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The base class sees the sample first, and any answer but S_OK goes straight back, so a
    // sample it turns away is not counted. Only the start time is kept.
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
        // Notifies after the guard's scope has ended, so the woken thread can take the lock at
        // once.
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
    // Comes before the first class is created by its CLSID, here and in the other tests.
    InstallMediaClasses();
    camera_->setSource(std::make_unique<camera::PatternSource>());
    com::Ptr<IBaseFilter> capture;
    ASSERT_EQ(CreateCaptureFilter(path_, capture.put()), S_OK);
    com::Ptr<IPin> out;
    ASSERT_EQ(capture->FindPin(u"Capture", out.put()), S_OK);
    com::Ptr<IEnumMediaTypes> types;
    ASSERT_EQ(out->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* t = nullptr;
    int offered = 0;
    bool i420At160 = false;
    while (types->Next(1, &t, nullptr) == S_OK) {
        ++offered;
        EXPECT_EQ(t->majortype, MEDIATYPE_Video);
        EXPECT_EQ(t->formattype, FORMAT_VideoInfo);
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t->pbFormat);
        if (t->subtype == MEDIASUBTYPE_I420 && v->bmiHeader.biWidth == 160) i420At160 = true;
        // Next hands over ownership of each type, so it is freed on every pass. The header pointer
        // v points into it and must not be used afterwards.
        DeleteMediaType(t);
    }
    types.reset();
    EXPECT_GT(offered, 1);
    EXPECT_TRUE(i420At160);

    com::Ptr<IGraphBuilder> g;
    ASSERT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    g.putVoid()),
              S_OK);
    ASSERT_EQ(g->AddFilter(capture.get(), u"Kovrid Camera"), S_OK);
    HRESULT hr = S_OK;
    auto* sink = new CountingSink(&hr);
    // The test's own reference, dropped by NonDelegatingRelease on the last line. It keeps the
    // recorded frames readable whatever the graph does with its reference.
    sink->NonDelegatingAddRef();
    ASSERT_EQ(g->AddFilter(sink, u"Sink"), S_OK);
    com::Ptr<IPin> in;
    ASSERT_EQ(sink->FindPin(u"In", in.put()), S_OK);
    // The 160x120 I420 format, asked for exactly.
    com::Ptr<IEnumMediaTypes> again;
    out->EnumMediaTypes(again.put());
    AM_MEDIA_TYPE* chosen = nullptr;
    while (again->Next(1, &t, nullptr) == S_OK) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t->pbFormat);
        // Keeps the first match and frees everything else, later matches included. The kept type
        // is freed once the connection has been made from it.
        if (!chosen && t->subtype == MEDIASUBTYPE_I420 && v->bmiHeader.biWidth == 160)
            chosen = t;
        else
            DeleteMediaType(t);
    }
    again.reset();
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(g->ConnectDirect(out.get(), in.get(), chosen), S_OK);
    DeleteMediaType(chosen);

    com::Ptr<IMediaControl> control;
    g->QueryInterface(IID_IMediaControl, control.putVoid());
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(sink->waitFor(5));
    EXPECT_EQ(control->Stop(), S_OK);
    {
        // Taken even though the graph has stopped, since these lists are only touched under the
        // lock.
        std::lock_guard hold(sink->lock);
        ASSERT_GE(sink->sizes.size(), 5u);
        // I420 holds a full-size luma plane and two quarter-size chroma planes: 19200 + 4800 +
        // 4800 = 28800 bytes.
        for (LONG s : sink->sizes) EXPECT_EQ(s, 160 * 120 * 3 / 2);
        // Stream time starts at zero with the first frame, and each later frame must start
        // strictly after the one before, so a repeated time stamp fails too.
        EXPECT_EQ(sink->times.front(), 0);
        for (size_t i = 1; i < sink->times.size(); ++i) EXPECT_GT(sink->times[i], sink->times[i - 1]);
    }
    control.reset();
    in.reset();
    out.reset();
    g.reset();
    capture.reset();
    sink->NonDelegatingRelease();
}

// Asks an object for an interface and returns it with a reference the caller must release or
// adopt. The result is null if the object is null or lacks the interface.
template <class T>
T* as(IUnknown* u, REFIID iid) {
    void* p = nullptr;
    return u && SUCCEEDED(u->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}

// The camera as the device enumerator lists it, bound to its object.
IUnknown* bindCamera() {
    com::Ptr<com::ICreateDevEnum> devices;
    // ASSERT macros return void and cannot be used in a function with a result, so the calls are
    // checked with EXPECT and null pointers are tested by hand.
    EXPECT_EQ(com::CoCreateInstance(com::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                    com::IID_ICreateDevEnum, devices.putVoid()),
              S_OK);
    if (!devices.get()) return nullptr;
    com::Ptr<com::IEnumMoniker> monikers;
    EXPECT_EQ(devices->CreateClassEnumerator(com::CLSID_VideoInputDeviceCategory, monikers.put(), 0), S_OK);
    // The moniker enumerator has to go on working after the object that made it is released.
    devices.reset();
    if (!monikers.get()) return nullptr;
    com::Ptr<com::IMoniker> m;
    // Stays null when the category lists no device. Otherwise it carries the reference from
    // BindToObject, which callers adopt.
    IUnknown* object = nullptr;
    if (monikers->Next(1, m.put(), nullptr) == S_OK) {
        EXPECT_EQ(m->BindToObject(nullptr, nullptr, com::IID_IUnknown, reinterpret_cast<void**>(&object)),
                  S_OK);
        m.reset();
    }
    return object;
}

// Every format the pin enumerates.
std::vector<CMediaType> offered(IPin* pin) {
    std::vector<CMediaType> out;
    com::Ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.put()))) return out;
    AM_MEDIA_TYPE* t = nullptr;
    while (types->Next(1, &t, nullptr) == S_OK) {
        // The copy is made before the enumerator's type is freed, so the list stands on its own.
        // If the enumeration cannot start, the list comes back empty.
        out.emplace_back(*t);
        DeleteMediaType(t);
    }
    return out;
}

// Reads the format block without checking formattype, so it suits only types known to carry
// FORMAT_VideoInfo. The pointer is good only as long as t keeps its block.
const VIDEOINFOHEADER* vih(const AM_MEDIA_TYPE& t) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
}

using CameraObjectTest = kvtest::CameraFixture;

// The moniker's object is the proxy and the graph filter at once: one identity whichever way it is asked.
TEST_F(CameraObjectTest, TheMonikerGivesOneObjectThatIsProxyAndFilter) {
    InstallMediaClasses();
    // The baseline for the lifetime check at the end: every reference taken below must be gone
    // before the count can return to it.
    const LONG before = com::ModuleObjectCount();
    auto object = com::Ptr<IUnknown>::adopt(bindCamera());
    ASSERT_NE(object.get(), nullptr);
    auto filter = com::Ptr<IBaseFilter>::adopt(as<IBaseFilter>(object.get(), IID_IBaseFilter));
    ASSERT_NE(filter.get(), nullptr);
    auto ks =
        com::Ptr<ksproxy::IKsObject>::adopt(as<ksproxy::IKsObject>(filter.get(), ksproxy::IID_IKsObject));
    ASSERT_NE(ks.get(), nullptr);
    EXPECT_NE(ks->KsGetObjectHandle(), nullptr);
    auto* back = as<IBaseFilter>(ks.get(), IID_IBaseFilter);
    EXPECT_EQ(back, filter.get());
    // COM promises a stable pointer only for IUnknown, so identity is judged by asking each
    // interface for it and comparing the answers.
    IUnknown* id1 = as<IUnknown>(filter.get(), com::IID_IUnknown);
    IUnknown* id2 = as<IUnknown>(ks.get(), com::IID_IUnknown);
    EXPECT_EQ(id1, object.get());
    EXPECT_EQ(id2, object.get());
    // Each query added a reference. One left over would keep the object alive and fail the last
    // check.
    for (IUnknown* u : {id1, id2, static_cast<IUnknown*>(back)}) com::SafeRelease(u);
    for (const IID* iid :
         {&ksproxy::IID_IAMVideoProcAmp, &ksproxy::IID_IAMVideoControl, &ksproxy::IID_ISpecifyPropertyPages,
          &ksproxy::IID_IKsPropertySet, &IID_IMediaFilter}) {
        IUnknown* u = as<IUnknown>(filter.get(), *iid);
        EXPECT_NE(u, nullptr);
        com::SafeRelease(u);
    }
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CaptureProxy);

    com::Ptr<IPin> pin;
    ASSERT_EQ(filter->FindPin(u"Capture", pin.put()), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, filter.get());
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo returns the filter with a reference added, which the caller has to drop.
    info.pFilter->Release();
    // The pin keeps the object alive.
    ks.reset();
    filter.reset();
    object.reset();
    EXPECT_GT(com::ModuleObjectCount(), before);
    // This is the last reference, so the object must go with the pin.
    pin.reset();
    EXPECT_EQ(com::ModuleObjectCount(), before);
}

// The pin's formats through IAMStreamConfig: the driver's ranges and capabilities, the set format offered
// alone and recorded by RenderStream, a reconnection when it changes, refusals outside the ranges.
TEST_F(CameraObjectTest, StreamConfigChoosesTheFormatTheGraphConnectsWith) {
    InstallMediaClasses();
    camera_->setSource(std::make_unique<camera::PatternSource>());
    auto object = com::Ptr<IUnknown>::adopt(bindCamera());
    ASSERT_NE(object.get(), nullptr);
    auto filter = com::Ptr<IBaseFilter>::adopt(as<IBaseFilter>(object.get(), IID_IBaseFilter));
    object.reset();
    ASSERT_NE(filter.get(), nullptr);

    com::Ptr<IGraphBuilder> g;
    ASSERT_EQ(com::CoCreateInstance(CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    g.putVoid()),
              S_OK);
    com::Ptr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_ICaptureGraphBuilder2, builder.putVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(g.get()), S_OK);
    ASSERT_EQ(g->AddFilter(filter.get(), u"Kovrid Camera"), S_OK);

    // Found on the capture category for video, not for interleaved streams.
    com::Ptr<IAMStreamConfig> config;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, filter.get(),
                                     IID_IAMStreamConfig, config.putVoid()),
              E_NOINTERFACE);
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.get(),
                                     IID_IAMStreamConfig, config.putVoid()),
              S_OK);
    // The camera has no compression settings, capture dialogs or crossbar.
    for (const IID* none : {&IID_IAMVideoCompression, &IID_IAMVfwCaptureDialogs, &IID_IAMCrossbar}) {
        IUnknown* u = nullptr;
        EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.get(), *none,
                                         reinterpret_cast<void**>(&u)),
                  E_NOINTERFACE);
    }
    com::Ptr<IPin> pin;
    ASSERT_EQ(filter->FindPin(u"Capture", pin.put()), S_OK);
    // Taken before any format is set, because afterwards the pin offers just the set one. It
    // serves as the reference list for the rest of the test.
    const std::vector<CMediaType> all = offered(pin.get());

    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The size of VIDEO_STREAM_CONFIG_CAPS, the structure GetStreamCaps fills through a plain byte
    // pointer.
    EXPECT_EQ(size, 128);
    ASSERT_EQ(static_cast<size_t>(count), all.size());
    int i420At160 = -1;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* t = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &t, reinterpret_cast<BYTE*>(&caps)), S_OK);
        // Capability i must describe the i-th enumerated format, so an index found here can also
        // be used in the list.
        EXPECT_TRUE(all[static_cast<size_t>(i)] == CMediaType(*t));
        EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
        EXPECT_EQ(caps.MaxOutputSize.cx, vih(*t)->bmiHeader.biWidth);
        EXPECT_EQ(caps.MaxOutputSize.cy, vih(*t)->bmiHeader.biHeight);
        EXPECT_GT(caps.MinFrameInterval, 0);
        EXPECT_LE(caps.MinFrameInterval, caps.MaxFrameInterval);
        if (i420At160 < 0 && t->subtype == MEDIASUBTYPE_I420 && vih(*t)->bmiHeader.biWidth == 160)
            i420At160 = i;
        DeleteMediaType(t);
    }
    AM_MEDIA_TYPE* t = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // One past the last index ends the list with S_FALSE, which is not an error code, so a loop
    // testing only for failure would run on.
    EXPECT_EQ(config->GetStreamCaps(count, &t, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    ASSERT_GE(i420At160, 0);

    // Unset: the first format.
    ASSERT_EQ(config->GetFormat(&t), S_OK);
    EXPECT_TRUE(all.front() == CMediaType(*t));
    DeleteMediaType(t);

    // Refused: a size, a subtype or a frame time the driver has no range for.
    ASSERT_EQ(config->GetStreamCaps(i420At160, &t, reinterpret_cast<BYTE*>(&caps)), S_OK);
    CMediaType wanted(*t);
    DeleteMediaType(t);
    // Points into wanted's own format block, so a later write through v changes wanted itself.
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(wanted.pbFormat);
    // Each row spoils one field of an otherwise acceptable type, so a refusal can be put down to
    // that field. The text names the row when a check fails.
    struct Bad {
        const char* what;
        void (*spoil)(CMediaType*, const VIDEO_STREAM_CONFIG_CAPS&);
    };
    const Bad bad[] = {
        {"width",
         [](CMediaType* m, const VIDEO_STREAM_CONFIG_CAPS&) {
             // One pixel more than the 160 on offer.
             reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->bmiHeader.biWidth = 161;
         }},
        {"subtype", [](CMediaType* m, const VIDEO_STREAM_CONFIG_CAPS&) { m->subtype = MEDIASUBTYPE_RGB24; }},
        {"too fast",
         [](CMediaType* m, const VIDEO_STREAM_CONFIG_CAPS& c) {
             // Frame times are intervals, so a value one unit below the minimum asks for a rate
             // just above the fastest.
             reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->AvgTimePerFrame = c.MinFrameInterval - 1;
         }},
        {"too slow",
         [](CMediaType* m, const VIDEO_STREAM_CONFIG_CAPS& c) {
             reinterpret_cast<VIDEOINFOHEADER*>(m->pbFormat)->AvgTimePerFrame = c.MaxFrameInterval + 1;
         }},
        {"major", [](CMediaType* m, const VIDEO_STREAM_CONFIG_CAPS&) { m->majortype = MEDIATYPE_Audio; }},
    };
    for (const Bad& b : bad) {
        // A fresh copy for each row keeps one spoiled field from carrying over into the next, and
        // leaves wanted intact for the accepted case.
        CMediaType spoilt(wanted);
        b.spoil(&spoilt, caps);
        EXPECT_EQ(config->SetFormat(&spoilt), VFW_E_INVALIDMEDIATYPE) << b.what;
    }
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);

    // Chosen: 160x120 I420 at the slowest rate; the pin then offers that format alone.
    v->AvgTimePerFrame = caps.MaxFrameInterval;
    ASSERT_EQ(config->SetFormat(&wanted), S_OK);
    ASSERT_EQ(config->GetFormat(&t), S_OK);
    EXPECT_TRUE(wanted == CMediaType(*t));
    DeleteMediaType(t);
    const std::vector<CMediaType> now = offered(pin.get());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(now.front() == wanted);

    HRESULT hr = S_OK;
    auto* sink = new CountingSink(&hr);
    sink->NonDelegatingAddRef();
    ASSERT_EQ(g->AddFilter(sink, u"Sink"), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.get(), nullptr, sink),
              S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(CMediaType(connected) == wanted);
    // The structure lives on the stack, so only its format block is freed. DeleteMediaType would
    // free the structure as well.
    FreeMediaType(connected);

    // Another size while connected: the pin reconnects with it.
    com::Ptr<IPin> in;
    ASSERT_EQ(sink->FindPin(u"In", in.put()), S_OK);
    // Looks for an I420 format of another width, since the sink accepts no other subtype and the
    // reconnection has to succeed.
    int other = -1;
    for (int i = 0; i < count && other < 0; ++i) {
        const CMediaType& m = all[static_cast<size_t>(i)];
        if (m.subtype == MEDIASUBTYPE_I420 && vih(m)->bmiHeader.biWidth != 160) other = i;
    }
    ASSERT_GE(other, 0);
    CMediaType larger(all[static_cast<size_t>(other)]);
    ASSERT_EQ(config->SetFormat(&larger), S_OK);
    // Asked of the sink's pin this time, to show that the downstream end also took the new format.
    ASSERT_EQ(in->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(CMediaType(connected) == larger);
    FreeMediaType(connected);
    // One the downstream pin refuses leaves the connection as it was.
    CMediaType yuy2;
    for (const CMediaType& m : all)
        if (m.subtype == MEDIASUBTYPE_YUY2) yuy2 = m;
    ASSERT_EQ(yuy2.subtype, MEDIASUBTYPE_YUY2);
    // The camera does offer YUY2, so the refusal comes from the sink's CheckMediaType and not from
    // the driver's ranges.
    EXPECT_EQ(config->SetFormat(&yuy2), VFW_E_INVALIDMEDIATYPE);
    ASSERT_EQ(config->GetFormat(&t), S_OK);
    EXPECT_TRUE(CMediaType(*t) == larger);
    DeleteMediaType(t);

    // The frames have the chosen size.
    auto control = com::Ptr<IMediaControl>::adopt(as<IMediaControl>(g.get(), IID_IMediaControl));
    ASSERT_EQ(control->Run(), S_OK);
    // The same format was accepted earlier while stopped, so the running graph is the only ground
    // for refusal.
    EXPECT_EQ(config->SetFormat(&wanted), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(sink->waitFor(3));
    EXPECT_EQ(control->Stop(), S_OK);
    {
        std::lock_guard hold(sink->lock);
        ASSERT_FALSE(sink->sizes.empty());
        // The size comes from the reconnected format. Frames still in the first 160x120 format
        // would fail here.
        for (LONG s : sink->sizes) EXPECT_EQ(s, static_cast<LONG>(vih(larger)->bmiHeader.biSizeImage));
    }
    control.reset();
    in.reset();
    pin.reset();
    config.reset();
    builder.reset();
    g.reset();
    filter.reset();
    // Comes after the graph is released, and gives up the test's own reference to the sink.
    sink->NonDelegatingRelease();
}

// The pin's category and the filter's property sets, through the pin and through the builder's search.
TEST_F(CameraObjectTest, PinTellsItsCategoryAndForwardsFilterProperties) {
    InstallMediaClasses();
    auto object = com::Ptr<IUnknown>::adopt(bindCamera());
    ASSERT_NE(object.get(), nullptr);
    auto filter = com::Ptr<IBaseFilter>::adopt(as<IBaseFilter>(object.get(), IID_IBaseFilter));
    object.reset();
    ASSERT_NE(filter.get(), nullptr);
    com::Ptr<IPin> pin;
    ASSERT_EQ(filter->FindPin(u"Capture", pin.put()), S_OK);
    auto pinSet = com::Ptr<ksproxy::IKsPropertySet>::adopt(
        as<ksproxy::IKsPropertySet>(pin.get(), ksproxy::IID_IKsPropertySet));
    ASSERT_NE(pinSet.get(), nullptr);
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(pinSet->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                          &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof(GUID));
    DWORD support = 0;
    EXPECT_EQ(pinSet->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, ksproxy::KSPROPERTY_SUPPORT_GET);
    // The category can be read but not written, in line with the support flags just reported.
    EXPECT_EQ(pinSet->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category)),
              E_PROP_ID_UNSUPPORTED);
    // Eight bytes cannot hold a 16-byte GUID, and the call must fail instead of returning part of
    // it.
    EXPECT_EQ(pinSet->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
              E_UNEXPECTED);

    // The VideoProcAmp brightness record read through the pin is the filter's.
    auto amp = com::Ptr<ksproxy::IAMVideoProcAmp>::adopt(
        as<ksproxy::IAMVideoProcAmp>(filter.get(), ksproxy::IID_IAMVideoProcAmp));
    ASSERT_NE(amp.get(), nullptr);
    LONG lo = 0, hi = 0, step = 0, def = 0, caps = 0;
    ASSERT_EQ(amp->GetRange(ksproxy::VideoProcAmp_Brightness, &lo, &hi, &step, &def, &caps), S_OK);
    // Picks a value that differs from the default, so reading back an untouched default cannot
    // pass. With a low of 0 and a step of 1, a default of 1 gives 0 and any other default gives 1.
    const LONG value = lo + step == def ? lo : lo + step;
    ASSERT_EQ(amp->Set(ksproxy::VideoProcAmp_Brightness, value, ksproxy::VideoProcAmp_Flags_Manual), S_OK);
    BYTE record[40] = {};
    returned = 0;
    // The record starts with a 24-byte property header. The 16 bytes after it are passed as
    // instance data, and the value is the first LONG among them. It was set through the filter and
    // is read through the pin, so both must reach the same control.
    ASSERT_EQ(pinSet->Get(PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, record + 24, 16,
                          record, sizeof(record), &returned),
              S_OK);
    LONG got = 0;
    std::memcpy(&got, record + 24, sizeof(got));
    EXPECT_EQ(got, value);
    amp.reset();
    pinSet.reset();

    // The builder finds the pin on its category only.
    com::Ptr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(com::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                    IID_ICaptureGraphBuilder2, builder.putVoid()),
              S_OK);
    IPin* found = nullptr;
    EXPECT_EQ(builder->FindPin(filter.get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, &found),
              S_OK);
    EXPECT_EQ(found, pin.get());
    // FindPin returned a reference of its own besides the one held in pin.
    com::SafeRelease(found);
    for (const GUID* other : {&PIN_CATEGORY_VBI, &PIN_CATEGORY_CC, &PIN_CATEGORY_STILL}) {
        EXPECT_EQ(builder->FindPin(filter.get(), PINDIR_OUTPUT, other, nullptr, FALSE, 0, &found), E_FAIL);
        // A failed search must also leave the out pointer null, so a caller cannot pick up a stale
        // pin.
        EXPECT_EQ(found, nullptr);
    }
    IPin* asked = nullptr;
    // Pin and filter are both candidates in this search. Asking for IPin with the capture category
    // must give the very pin that FindPin returned.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, filter.get(), IID_IPin,
                                     reinterpret_cast<void**>(&asked)),
              S_OK);
    EXPECT_EQ(asked, pin.get());
    com::SafeRelease(asked);
}

}  // namespace
}  // namespace platform::dshow
