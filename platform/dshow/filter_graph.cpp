// The filter graph: graph building, RenderFile, control, seeking, events, forwarded renderer interfaces.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/multimedia_stream.h"
#include "platform/dshow/pointer_enumerator.h"
#include "platform/user/user.h"

namespace platform::dshow {

namespace {

constexpr IID IID_IGraphExclusion{
    0x6F1C2A13, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IGraphExclusion : IUnknown {
    virtual void Exclude(const CLSID& clsid) = 0;

  protected:
    ~IGraphExclusion() = default;
};

template <typename I>
I* query(IUnknown* object, REFIID iid) {
    I* out = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

std::vector<IPin*> pinsOf(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly) {
    std::vector<IPin*> out;
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e))) return out;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        IPin* peer = nullptr;
        bool connected = SUCCEEDED(p->ConnectedTo(&peer));
        com::SafeRelease(peer);
        if (d == direction && (!unconnectedOnly || !connected))
            out.push_back(p);
        else
            p->Release();
    }
    e->Release();
    return out;
}

void releaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

IBaseFilter* filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // a reference
}

// The major type a pin offers first.
GUID majorOf(IPin* pin) {
    GUID major = GUID_NULL;
    IEnumMediaTypes* e = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&e))) {
        AM_MEDIA_TYPE* t = nullptr;
        if (e->Next(1, &t, nullptr) == S_OK) {
            major = t->majortype;
            DeleteMediaType(t);
        }
        e->Release();
    }
    return major;
}

struct Event {
    LONG code;
    LONG_PTR p1, p2;
};

class FilterGraph final : public CUnknown,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IBasicAudio,
                          public IBasicVideo,
                          public IVideoWindow,
                          public IGraphExclusion {
  public:
    explicit FilterGraph(IUnknown* outer) : CUnknown("FilterGraph", outer) {
        CreateSystemClock(CLSID_SystemClock, nullptr, IID_IReferenceClock, reinterpret_cast<void**>(&clock_));
    }
    ~FilterGraph() override {
        Stop();
        for (Record& r : filters_) {
            for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
                auto pins = pinsOf(r.filter, d, false);
                for (IPin* p : pins) p->Disconnect();
                releaseAll(pins);
            }
        }
        for (Record& r : filters_) {
            r.filter->SetSyncSource(nullptr);
            r.filter->JoinFilterGraph(nullptr, nullptr);
            r.filter->Release();
        }
        com::SafeRelease(clock_);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
            return com::GetInterface(static_cast<IGraphBuilder*>(this), object);
        if (iid == IID_IMediaControl) return com::GetInterface(static_cast<IMediaControl*>(this), object);
        if (iid == IID_IMediaSeeking) return com::GetInterface(static_cast<IMediaSeeking*>(this), object);
        if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent)
            return com::GetInterface(static_cast<IMediaEventEx*>(this), object);
        if (iid == IID_IMediaEventSink) return com::GetInterface(static_cast<IMediaEventSink*>(this), object);
        if (iid == IID_IBasicAudio) return com::GetInterface(static_cast<IBasicAudio*>(this), object);
        if (iid == IID_IBasicVideo) return com::GetInterface(static_cast<IBasicVideo*>(this), object);
        if (iid == IID_IVideoWindow) return com::GetInterface(static_cast<IVideoWindow*>(this), object);
        if (iid == IID_IGraphExclusion) return com::GetInterface(static_cast<IGraphExclusion*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    // ---- IFilterGraph ----
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        std::lock_guard hold(lock_);
        for (const Record& r : filters_)
            if (r.filter == filter) return VFW_E_DUPLICATE_NAME;
        std::u16string base;
        if (name) {
            base = name;
        } else {
            CLSID clsid{};
            filter->GetClassID(&clsid);
            base = filterName(clsid);
        }
        std::u16string chosen = base;
        HRESULT result = S_OK;
        for (int n = 1; nameTaken(chosen); ++n) {
            if (n > 9999) return VFW_E_DUPLICATE_NAME;
            char buf[16];
            std::snprintf(buf, sizeof buf, " %04d", n);
            chosen = base + base::toUtf16(buf);
            result = VFW_S_DUPLICATE_NAME;
        }
        HRESULT hr = filter->JoinFilterGraph(this, chosen.c_str());
        if (FAILED(hr)) return hr;
        // Every filter of the graph runs on the graph's clock, at the graph's rate.
        filter->SetSyncSource(clock_);
        if (auto* r = query<IPlayRate>(filter, IID_IPlayRate)) {
            r->SetPlayRate(rate_);
            r->Release();
        }
        filter->AddRef();
        filters_.push_back({filter, chosen});
        return result;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard hold(lock_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [&](const Record& r) { return r.filter == filter; });
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
            auto pins = pinsOf(filter, d, false);
            for (IPin* p : pins) {
                IPin* peer = nullptr;
                if (SUCCEEDED(p->ConnectedTo(&peer))) {
                    peer->Disconnect();
                    peer->Release();
                }
                p->Disconnect();
            }
            releaseAll(pins);
        }
        filter->Stop();
        filter->SetSyncSource(nullptr);
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        filter->Release();
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (!name || !filter) return E_POINTER;
        std::lock_guard hold(lock_);
        for (const Record& r : filters_)
            if (r.name == name) {
                *filter = r.filter;
                r.filter->AddRef();
                return S_OK;
            }
        *filter = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        if (!out || !in) return E_POINTER;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return out->Connect(in, type);
    }
    HRESULT Reconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer))) return VFW_E_NOT_CONNECTED;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        IPin* out = d == PINDIR_OUTPUT ? pin : peer;
        IPin* in = d == PINDIR_OUTPUT ? peer : pin;
        out->Disconnect();
        in->Disconnect();
        HRESULT hr = out->Connect(in, nullptr);
        peer->Release();
        return hr;
    }
    HRESULT Disconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        return pin->Disconnect();
    }
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // ---- IGraphBuilder ----
    HRESULT Connect(IPin* out, IPin* in) override {
        if (!out || !in) return E_POINTER;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
        // Through one intermediate filter: those in the graph first, then the catalogue's decoders.
        Candidates candidates{this, intermediateCandidates(out)};
        for (IBaseFilter* f : candidates.list) {
            bool done = false;
            auto ins = pinsOf(f, PINDIR_INPUT, true);
            for (IPin* i : ins)
                if (SUCCEEDED(out->Connect(i, nullptr))) {
                    auto outs = pinsOf(f, PINDIR_OUTPUT, true);
                    for (IPin* o : outs)
                        if (!done && SUCCEEDED(o->Connect(in, nullptr))) done = true;
                    releaseAll(outs);
                    if (!done) {
                        out->Disconnect();
                        i->Disconnect();
                    }
                    break;
                }
            releaseAll(ins);
            if (done) return S_OK;
        }
        return VFW_E_CANNOT_CONNECT;
    }
    HRESULT Render(IPin* out) override {
        if (!out) return E_POINTER;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        IPin* peer = nullptr;
        if (SUCCEEDED(out->ConnectedTo(&peer))) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
        return renderPin(out, 0);
    }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override {
        if (!file || !filter) return E_POINTER;
        *filter = nullptr;
        IBaseFilter* source = nullptr;
        HRESULT hr = makeSource(file, &source);
        if (FAILED(hr)) return hr;
        hr = AddFilter(source, name ? name : file);
        if (FAILED(hr)) {
            source->Release();
            return hr;
        }
        *filter = source;
        return S_OK;
    }
    HRESULT SetLogFile(intptr_t) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // ---- IMediaControl ----
    HRESULT Run() override {
        std::lock_guard hold(lock_);
        if (state_ == State_Running) return S_OK;
        if (state_ == State_Stopped) {
            HRESULT hr = pauseAll();
            if (FAILED(hr)) return hr;
        }
        // The stream starts now on the graph's clock.
        REFERENCE_TIME start = 0;
        if (clock_) clock_->GetTime(&start);
        for (IBaseFilter* f : downstreamFirst()) f->Run(start);
        state_ = State_Running;
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard hold(lock_);
        if (state_ == State_Paused) return S_OK;
        HRESULT hr = pauseAll();
        if (FAILED(hr)) return hr;
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override {
        std::lock_guard hold(lock_);
        auto order = downstreamFirst();
        std::reverse(order.begin(), order.end());
        for (IBaseFilter* f : order) f->Stop();
        state_ = State_Stopped;
        resetCompletion();
        return S_OK;
    }
    HRESULT GetState(LONG milliseconds, OAFilterState* state) override {
        if (!state) return E_POINTER;
        std::vector<IBaseFilter*> list;
        {
            std::lock_guard hold(lock_);
            *state = state_;
            for (const Record& r : filters_) list.push_back(r.filter);
        }
        HRESULT result = S_OK;
        for (IBaseFilter* f : list) {
            FILTER_STATE s;
            if (f->GetState(static_cast<DWORD>(milliseconds < 0 ? 0x7FFFFFFF : milliseconds), &s) ==
                VFW_S_STATE_INTERMEDIATE)
                result = VFW_S_STATE_INTERMEDIATE;
        }
        return result;
    }
    HRESULT RenderFile(com::BSTR file) override { return RenderFile(file, nullptr); }
    HRESULT StopWhenReady() override {
        Pause();
        OAFilterState s;
        GetState(10000, &s);
        return Stop();
    }

    // ---- IMediaSeeking ----
    HRESULT GetCapabilities(DWORD* caps) override {
        if (!caps) return E_POINTER;
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    HRESULT IsFormatSupported(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT GetTimeFormat(GUID* format) override {
        if (!format) return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT SetTimeFormat(const GUID* format) override {
        if (!format) return E_POINTER;
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        *duration = 0;
        bool any = false;
        for (IFileSeeking* s : seekers()) {
            *duration = std::max(*duration, s->Duration());
            s->Release();
            any = true;
        }
        return any ? S_OK : E_NOTIMPL;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override {
        if (!stop) return E_POINTER;
        if (stop_ >= 0) {
            *stop = stop_;
            return S_OK;
        }
        return GetDuration(stop);
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        if (!current) return E_POINTER;
        std::lock_guard hold(lock_);
        *current = seekTarget_;
        for (const Record& r : filters_)
            if (auto* rs = query<IRendererState>(r.filter, IID_IRendererState)) {
                if (rs->Prerolled() && !rs->Finished()) *current = std::max(*current, rs->Position());
                rs->Release();
            }
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
        DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
        if (stop && (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
            stop_ = *stop;
        if (how == AM_SEEKING_NoPositioning) return S_OK;
        if (!current) return E_POINTER;
        LONGLONG target = *current;
        if (how == AM_SEEKING_RelativePositioning) {
            LONGLONG now = 0;
            GetCurrentPosition(&now);
            target += now;
        }
        if (target < 0) target = 0;
        auto list = seekers();
        if (list.empty()) return E_NOTIMPL;
        HRESULT result = S_OK;
        {
            std::lock_guard hold(lock_);
            seekTarget_ = target;
            resetCompletion();
        }
        for (IFileSeeking* s : list) {
            HRESULT hr = s->SeekTo(target);
            if (FAILED(hr)) result = hr;
            s->Release();
        }
        return result;
    }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
        if (current) GetCurrentPosition(current);
        if (stop) GetStopPosition(stop);
        return S_OK;
    }
    // The renderers divide the stream's times by the rate.
    HRESULT SetRate(double rate) override {
        if (rate <= 0) return E_INVALIDARG;
        std::lock_guard hold(lock_);
        rate_ = rate;
        for (const Record& r : filters_)
            if (auto* p = query<IPlayRate>(r.filter, IID_IPlayRate)) {
                p->SetPlayRate(rate);
                p->Release();
            }
        return S_OK;
    }
    HRESULT GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = rate_;
        return S_OK;
    }

    // ---- IMediaEventEx and the filters' sink ----
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
        if (code == EC_COMPLETE) {
            // One completion for the graph, when every renderer has finished. Not under the graph's
            // lock: a stream may end while a stop holding it waits for the streaming threads.
            std::lock_guard hold(completion_);
            if (++completed_ < renderers_) return S_OK;
        }
        {
            // Posted before the event is visible, so a caller woken by the event finds the message too.
            std::lock_guard hold(events_);
            if (window_ && !(flags_ & 1)) user::PostMessageW(window_, message_, 0, instance_);
            queue_.push_back({code, p1, p2});
        }
        arrived_.notify_all();
        return S_OK;
    }
    HRESULT GetEventHandle(HEVENT* event) override {
        if (!event) return E_POINTER;
        *event = 0;
        return E_NOTIMPL;
    }
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG milliseconds) override {
        if (!code || !p1 || !p2) return E_POINTER;
        std::unique_lock hold(events_);
        auto has = [this] { return !queue_.empty(); };
        if (milliseconds < 0)
            arrived_.wait(hold, has);
        else if (!arrived_.wait_for(hold, std::chrono::milliseconds(milliseconds), has))
            return E_ABORT;
        Event e = queue_.front();
        queue_.pop_front();
        *code = e.code;
        *p1 = e.p1;
        *p2 = e.p2;
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override {
        if (!code) return E_POINTER;
        *code = 0;
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
        std::unique_lock hold(events_);
        auto done = [this] {
            return std::any_of(queue_.begin(), queue_.end(), [](const Event& e) {
                return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
            });
        };
        if (milliseconds < 0)
            arrived_.wait(hold, done);
        else if (!arrived_.wait_for(hold, std::chrono::milliseconds(milliseconds), done))
            return E_ABORT;
        for (const Event& e : queue_)
            if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) {
                *code = e.code;
                break;
            }
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override {
        std::lock_guard hold(events_);
        window_ = reinterpret_cast<HWND>(window);
        message_ = static_cast<UINT>(message);
        instance_ = instance;
        return S_OK;
    }
    HRESULT SetNotifyFlags(LONG flags) override {
        if (flags != 0 && flags != 1) return E_INVALIDARG;
        flags_ = flags;
        return S_OK;
    }
    HRESULT GetNotifyFlags(LONG* flags) override {
        if (!flags) return E_POINTER;
        *flags = flags_;
        return S_OK;
    }

    // ---- the renderers' interfaces ----
    template <typename I, typename F>
    HRESULT forward(REFIID iid, F call) {
        I* target = nullptr;
        {
            std::lock_guard hold(lock_);
            for (const Record& r : filters_)
                if ((target = query<I>(r.filter, iid))) break;
        }
        if (!target) return E_NOINTERFACE;
        HRESULT hr = call(target);
        target->Release();
        return hr;
    }
    HRESULT put_Volume(LONG v) override {
        return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->put_Volume(v); });
    }
    HRESULT get_Volume(LONG* v) override {
        return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->get_Volume(v); });
    }
    HRESULT put_Balance(LONG v) override {
        return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->put_Balance(v); });
    }
    HRESULT get_Balance(LONG* v) override {
        return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->get_Balance(v); });
    }
    HRESULT get_AvgTimePerFrame(double* s) override {
        return forward<IBasicVideo>(IID_IBasicVideo,
                                    [&](IBasicVideo* v) { return v->get_AvgTimePerFrame(s); });
    }
    HRESULT get_SourceWidth(LONG* w) override {
        return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->get_SourceWidth(w); });
    }
    HRESULT get_SourceHeight(LONG* h) override {
        return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->get_SourceHeight(h); });
    }
    HRESULT GetVideoSize(LONG* w, LONG* h) override {
        return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->GetVideoSize(w, h); });
    }
    HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override {
        return forward<IBasicVideo>(IID_IBasicVideo,
                                    [&](IBasicVideo* v) { return v->SetDestinationPosition(l, t, w, h); });
    }
    HRESULT GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        return forward<IBasicVideo>(IID_IBasicVideo,
                                    [&](IBasicVideo* v) { return v->GetDestinationPosition(l, t, w, h); });
    }
    HRESULT GetCurrentImage(LONG* size, LONG* image) override {
        return forward<IBasicVideo>(IID_IBasicVideo,
                                    [&](IBasicVideo* v) { return v->GetCurrentImage(size, image); });
    }
    HRESULT put_Owner(OAHWND o) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Owner(o); });
    }
    HRESULT get_Owner(OAHWND* o) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Owner(o); });
    }
    HRESULT put_WindowStyle(LONG s) override {
        return forward<IVideoWindow>(IID_IVideoWindow,
                                     [&](IVideoWindow* v) { return v->put_WindowStyle(s); });
    }
    HRESULT get_WindowStyle(LONG* s) override {
        return forward<IVideoWindow>(IID_IVideoWindow,
                                     [&](IVideoWindow* v) { return v->get_WindowStyle(s); });
    }
    HRESULT put_Visible(LONG s) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Visible(s); });
    }
    HRESULT get_Visible(LONG* s) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Visible(s); });
    }
    HRESULT put_AutoShow(LONG s) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_AutoShow(s); });
    }
    HRESULT put_MessageDrain(OAHWND d) override {
        return forward<IVideoWindow>(IID_IVideoWindow,
                                     [&](IVideoWindow* v) { return v->put_MessageDrain(d); });
    }
    HRESULT SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override {
        return forward<IVideoWindow>(IID_IVideoWindow,
                                     [&](IVideoWindow* v) { return v->SetWindowPosition(l, t, w, h); });
    }
    HRESULT GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override {
        return forward<IVideoWindow>(IID_IVideoWindow,
                                     [&](IVideoWindow* v) { return v->GetWindowPosition(l, t, w, h); });
    }
    HRESULT put_Width(LONG w) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Width(w); });
    }
    HRESULT get_Width(LONG* w) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Width(w); });
    }
    HRESULT put_Height(LONG h) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Height(h); });
    }
    HRESULT get_Height(LONG* h) override {
        return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Height(h); });
    }

    void Exclude(const CLSID& clsid) override {
        std::lock_guard hold(lock_);
        excluded_.push_back(clsid);
    }

  private:
    struct Record {
        IBaseFilter* filter;
        std::u16string name;
    };

    bool nameTaken(const std::u16string& name) const {
        return std::any_of(filters_.begin(), filters_.end(), [&](const Record& r) { return r.name == name; });
    }
    bool isExcluded(const CLSID& clsid) const {
        return std::find(excluded_.begin(), excluded_.end(), clsid) != excluded_.end();
    }
    int rendererCount() const {
        int n = 0;
        for (const Record& r : filters_)
            if (auto* rs = query<IRendererState>(r.filter, IID_IRendererState)) {
                auto ins = pinsOf(r.filter, PINDIR_INPUT, false);
                bool connected = false;
                for (IPin* p : ins) {
                    IPin* peer = nullptr;
                    if (SUCCEEDED(p->ConnectedTo(&peer))) {
                        connected = true;
                        peer->Release();
                    }
                }
                releaseAll(ins);
                if (connected) ++n;
                rs->Release();
            }
        return n;
    }
    std::vector<IFileSeeking*> seekers() {
        std::lock_guard hold(lock_);
        std::vector<IFileSeeking*> out;
        for (const Record& r : filters_)
            if (auto* s = query<IFileSeeking>(r.filter, IID_IFileSeeking)) out.push_back(s);
        return out;
    }

    // Filters ordered so that each comes before every filter upstream of it.
    std::vector<IBaseFilter*> downstreamFirst() {
        std::vector<IBaseFilter*> order, left;
        for (const Record& r : filters_) left.push_back(r.filter);
        while (!left.empty()) {
            bool progressed = false;
            for (auto it = left.begin(); it != left.end();) {
                bool ready = true;
                auto outs = pinsOf(*it, PINDIR_OUTPUT, false);
                for (IPin* o : outs) {
                    IPin* peer = nullptr;
                    if (SUCCEEDED(o->ConnectedTo(&peer))) {
                        IBaseFilter* down = filterOf(peer);
                        if (down && std::find(order.begin(), order.end(), down) == order.end() &&
                            std::find(left.begin(), left.end(), down) != left.end())
                            ready = false;
                        com::SafeRelease(down);
                        peer->Release();
                    }
                }
                releaseAll(outs);
                if (ready) {
                    order.push_back(*it);
                    it = left.erase(it);
                    progressed = true;
                } else {
                    ++it;
                }
            }
            if (!progressed) {
                order.insert(order.end(), left.begin(), left.end());
                break;
            }
        }
        return order;
    }
    void resetCompletion() {
        std::lock_guard hold(completion_);
        completed_ = 0;
    }
    HRESULT pauseAll() {
        {
            int renderers = rendererCount();
            std::lock_guard hold(completion_);
            completed_ = 0;
            renderers_ = renderers;
        }
        {
            std::lock_guard hold(events_);
            queue_.clear();
        }
        for (IBaseFilter* f : downstreamFirst()) {
            HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                for (const Record& r : filters_) r.filter->Stop();
                return hr;
            }
        }
        return S_OK;
    }

    // Filters in the graph with a free input (not the pin's own), then new catalogue filters of the
    // roles that can take the pin's data; each a reference.
    std::vector<IBaseFilter*> intermediateCandidates(IPin* out) {
        std::vector<IBaseFilter*> list;
        IBaseFilter* own = filterOf(out);
        {
            std::lock_guard hold(lock_);
            for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
                if (it->filter == own) continue;
                auto ins = pinsOf(it->filter, PINDIR_INPUT, true);
                bool free = !ins.empty();
                releaseAll(ins);
                if (free) {
                    it->filter->AddRef();
                    list.push_back(it->filter);
                }
            }
        }
        com::SafeRelease(own);
        GUID major = majorOf(out);
        for (const CatalogueEntry& e : catalogueEntries()) {
            if (!e.installed || isExcluded(e.clsid)) continue;
            bool fits = (major == MEDIATYPE_Stream && e.role == FilterRole::Splitter) ||
                        (major == MEDIATYPE_Video && e.role == FilterRole::VideoDecoder) ||
                        (major == MEDIATYPE_Audio && e.role == FilterRole::AudioDecoder);
            if (!fits) continue;
            IBaseFilter* f = nullptr;
            if (FAILED(CreateCatalogueFilter(e.clsid, &f))) continue;
            if (FAILED(AddFilter(f, e.name.c_str()))) {
                f->Release();
                continue;
            }
            list.push_back(f);
        }
        return list;
    }
    // A filter this graph added for a connection that did not come about leaves again.
    void dropIfUnused(IBaseFilter* f) {
        bool used = false;
        for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
            auto pins = pinsOf(f, d, false);
            for (IPin* p : pins) {
                IPin* peer = nullptr;
                if (SUCCEEDED(p->ConnectedTo(&peer))) {
                    used = true;
                    peer->Release();
                }
            }
            releaseAll(pins);
        }
        if (!used && addedByUs(f)) RemoveFilter(f);
    }
    bool addedByUs(IBaseFilter* f) {
        CLSID clsid{};
        f->GetClassID(&clsid);
        std::lock_guard hold(lock_);
        for (const Record& r : filters_)
            if (r.filter == f)
                return r.name == filterName(clsid) || r.name.rfind(filterName(clsid) + u" ", 0) == 0;
        return false;
    }

    // The candidates of one connection: those left unused leave the graph again at the end.
    struct Candidates {
        FilterGraph* graph;
        std::vector<IBaseFilter*> list;
        ~Candidates() {
            for (IBaseFilter* f : list) {
                graph->dropIfUnused(f);
                f->Release();
            }
        }
    };

    // Renders one output pin: a renderer for decoded data, else an intermediate filter whose outputs are
    // rendered in turn. The result says what stopped it.
    HRESULT renderPin(IPin* out, int depth);
    HRESULT makeSource(LPCWSTR file, IBaseFilter** source);

    std::recursive_mutex lock_;
    std::vector<Record> filters_;
    std::vector<CLSID> excluded_;
    std::atomic<OAFilterState> state_{State_Stopped};
    std::mutex completion_;
    int completed_ = 0;  // renderers finished since the last pause from stopped, seek or stop
    int renderers_ = 0;  // connected renderers when the graph last left the stopped state
    LONGLONG seekTarget_ = 0;
    LONGLONG stop_ = -1;
    double rate_ = 1.0;
    IReferenceClock* clock_ = nullptr;

    std::mutex events_;
    std::condition_variable arrived_;
    std::deque<Event> queue_;
    HWND window_ = nullptr;
    UINT message_ = 0;
    LONG_PTR instance_ = 0;
    LONG flags_ = 0;
};

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    std::lock_guard hold(lock_);
    std::vector<IBaseFilter*> list;
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) list.push_back(it->filter);
    *out = new PointerEnumerator<IEnumFilters, IBaseFilter>(IID_IEnumFilters, std::move(list));
    (*out)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::renderPin(IPin* out, int depth) {
    if (depth > 6) return VFW_E_CANNOT_RENDER;
    GUID major = majorOf(out);
    HRESULT rendererFailure = S_OK;
    // A multimedia stream's filter takes the data it has a stream for; the graph then makes no
    // renderer of its own (one already in the graph is still used).
    IBaseFilter* streams = nullptr;
    {
        std::lock_guard hold(lock_);
        for (const Record& r : filters_) {
            CLSID c{};
            r.filter->GetClassID(&c);
            if (c == CLSID_MediaStreamFilter) {
                streams = r.filter;
                streams->AddRef();
                break;
            }
        }
    }
    const bool streamFilter = streams != nullptr;
    if (streams) {
        auto ins = pinsOf(streams, PINDIR_INPUT, true);
        bool done = false;
        for (IPin* i : ins) done = done || SUCCEEDED(out->Connect(i, nullptr));
        releaseAll(ins);
        streams->Release();
        if (done) return S_OK;
    }
    // A renderer straight away when the pin's data is playable.
    if (major == MEDIATYPE_Video || major == MEDIATYPE_Audio) {
        const CLSID& clsid = major == MEDIATYPE_Video ? CLSID_VideoRenderer : CLSID_DSoundRender;
        IBaseFilter* renderer = nullptr;
        // A renderer in the graph whose input is free is used first.
        {
            std::lock_guard hold(lock_);
            for (const Record& r : filters_) {
                CLSID c{};
                r.filter->GetClassID(&c);
                if (c != clsid) continue;
                auto ins = pinsOf(r.filter, PINDIR_INPUT, true);
                bool free = !ins.empty();
                releaseAll(ins);
                if (free) {
                    renderer = r.filter;
                    renderer->AddRef();
                    break;
                }
            }
        }
        if (!renderer && !streamFilter && !isExcluded(clsid)) {
            rendererFailure = CreateCatalogueFilter(clsid, &renderer);
            if (SUCCEEDED(rendererFailure) && FAILED(AddFilter(renderer, filterName(clsid).c_str())))
                com::SafeRelease(renderer);
        }
        if (renderer) {
            auto ins = pinsOf(renderer, PINDIR_INPUT, true);
            bool done = !ins.empty() && SUCCEEDED(out->Connect(ins[0], nullptr));
            releaseAll(ins);
            if (done) {
                renderer->Release();
                return S_OK;
            }
            dropIfUnused(renderer);
            renderer->Release();
        }
    }
    // Else through a filter that takes the data, whose outputs are rendered in turn.
    Candidates candidates{this, intermediateCandidates(out)};
    for (IBaseFilter* f : candidates.list) {
        HRESULT result = VFW_E_CANNOT_RENDER;
        CLSID c{};
        f->GetClassID(&c);
        bool isRenderer = c == CLSID_VideoRenderer || c == CLSID_DSoundRender;
        auto ins = pinsOf(f, PINDIR_INPUT, true);
        for (IPin* i : ins)
            if (!isRenderer && SUCCEEDED(out->Connect(i, nullptr))) {
                auto outs = pinsOf(f, PINDIR_OUTPUT, true);
                result = S_OK;
                int rendered = 0;
                for (IPin* o : outs) {
                    HRESULT hr = renderPin(o, depth + 1);
                    if (SUCCEEDED(hr))
                        ++rendered;
                    else
                        result = hr;
                }
                if (!outs.empty() && rendered == 0) {
                    out->Disconnect();
                    i->Disconnect();
                } else if (rendered > 0) {
                    result = S_OK;
                }
                releaseAll(outs);
                break;
            }
        releaseAll(ins);
        if (SUCCEEDED(result)) return S_OK;
        if (result == VFW_E_NO_AUDIO_HARDWARE) rendererFailure = result;
    }
    if (rendererFailure == VFW_E_NO_AUDIO_HARDWARE) return VFW_E_NO_AUDIO_HARDWARE;
    if (major == MEDIATYPE_Video) return VFW_E_UNSUPPORTED_VIDEO;
    if (major == MEDIATYPE_Audio) return VFW_E_UNSUPPORTED_AUDIO;
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::makeSource(LPCWSTR file, IBaseFilter** source) {
    std::string path = MediaHostPath(file);
    Demuxer probe;
    bool known = probe.open(path);
    if (!known) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return com::HRESULT_FROM_WIN32(2);  // ERROR_FILE_NOT_FOUND
        std::fclose(f);
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    const CLSID& clsid = probe.formatName() == "asf" ? CLSID_WMAsfReader : CLSID_AsyncReader;
    if (isExcluded(clsid)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    IBaseFilter* f = nullptr;
    HRESULT hr = CreateCatalogueFilter(clsid, &f);
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    IFileSourceFilter* load = query<IFileSourceFilter>(f, IID_IFileSourceFilter);
    hr = load ? load->Load(file, nullptr) : E_NOINTERFACE;
    com::SafeRelease(load);
    if (FAILED(hr)) {
        f->Release();
        return hr;
    }
    *source = f;
    return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(file, file, &source);
    if (FAILED(hr)) return hr;
    // Every stream of the file: through the splitter the source's pin leads to.
    auto outs = pinsOf(source, PINDIR_OUTPUT, true);
    std::vector<IPin*> streams;
    HRESULT failure = S_OK;
    for (IPin* o : outs) {
        if (majorOf(o) != MEDIATYPE_Stream) {
            streams.push_back(o);
            o->AddRef();
            continue;
        }
        HRESULT connected = VFW_E_CANNOT_RENDER;
        Candidates candidates{this, intermediateCandidates(o)};
        for (IBaseFilter* f : candidates.list) {
            auto ins = pinsOf(f, PINDIR_INPUT, true);
            for (IPin* i : ins)
                if (SUCCEEDED(o->Connect(i, nullptr))) {
                    connected = S_OK;
                    auto splitOuts = pinsOf(f, PINDIR_OUTPUT, true);
                    streams.insert(streams.end(), splitOuts.begin(), splitOuts.end());
                    break;
                }
            releaseAll(ins);
            if (connected == S_OK) break;
        }
        if (FAILED(connected)) failure = connected;
    }
    releaseAll(outs);
    if (streams.empty()) {
        RemoveFilter(source);
        source->Release();
        return FAILED(failure) ? failure : VFW_E_CANNOT_RENDER;
    }
    int rendered = 0;
    bool videoFailed = false, audioFailed = false, noHardware = false, unsupported[2] = {false, false};
    for (IPin* s : streams) {
        GUID major = majorOf(s);
        HRESULT r = renderPin(s, 0);
        if (SUCCEEDED(r)) {
            ++rendered;
        } else if (major == MEDIATYPE_Video) {
            videoFailed = true;
            unsupported[0] = r == VFW_E_UNSUPPORTED_VIDEO;
        } else if (major == MEDIATYPE_Audio) {
            audioFailed = true;
            noHardware = noHardware || r == VFW_E_NO_AUDIO_HARDWARE;
            unsupported[1] = r == VFW_E_UNSUPPORTED_AUDIO;
        }
    }
    releaseAll(streams);
    source->Release();
    if (noHardware) return VFW_E_NO_AUDIO_HARDWARE;
    if (rendered == 0) {
        if (videoFailed && !audioFailed && unsupported[0]) return VFW_E_UNSUPPORTED_VIDEO;
        if (audioFailed && !videoFailed && unsupported[1]) return VFW_E_UNSUPPORTED_AUDIO;
        return VFW_E_CANNOT_RENDER;
    }
    if (videoFailed) return VFW_S_VIDEO_NOT_RENDERED;
    if (audioFailed) return VFW_S_AUDIO_NOT_RENDERED;
    return S_OK;
}

}  // namespace

HRESULT CreateFilterGraph(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    return HandOut(new (std::nothrow) FilterGraph(outer), iid, object);
}

HRESULT ExcludeFilterFromGraph(IUnknown* graph, const CLSID& clsid) {
    if (!graph) return E_POINTER;
    IGraphExclusion* e = query<IGraphExclusion>(graph, IID_IGraphExclusion);
    if (!e) return E_NOINTERFACE;
    e->Exclude(clsid);
    e->Release();
    return S_OK;
}

}  // namespace platform::dshow
