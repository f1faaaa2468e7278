// The filter graph's class, shared by the files that implement its jobs (membership, rendering,
// control and events, forwarded renderer interfaces).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow::graph_impl {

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

inline std::vector<IPin*> pinsOf(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly) {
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

inline void releaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

inline IBaseFilter* filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;  // a reference
}

// The major type a pin offers first.
inline GUID majorOf(IPin* pin) {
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
    explicit FilterGraph(IUnknown* outer);
    ~FilterGraph() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // ---- IFilterGraph ----
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;

    // ---- IGraphBuilder ----
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
    HRESULT SetLogFile(intptr_t) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // ---- IMediaControl ----
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
    HRESULT RenderFile(com::BSTR file) override;
    HRESULT StopWhenReady() override;

    // ---- IMediaSeeking ----
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    // The renderers divide the stream's times by the rate.
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

    // ---- IMediaEventEx and the filters' sink ----
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override;
    HRESULT GetEventHandle(HEVENT* event) override;
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG milliseconds) override;
    HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override;
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override;
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG* flags) override;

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
    HRESULT put_Volume(LONG v) override;
    HRESULT get_Volume(LONG* v) override;
    HRESULT put_Balance(LONG v) override;
    HRESULT get_Balance(LONG* v) override;
    HRESULT get_AvgTimePerFrame(double* s) override;
    HRESULT get_SourceWidth(LONG* w) override;
    HRESULT get_SourceHeight(LONG* h) override;
    HRESULT GetVideoSize(LONG* w, LONG* h) override;
    HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override;
    HRESULT GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    HRESULT GetCurrentImage(LONG* size, LONG* image) override;
    HRESULT put_Owner(OAHWND o) override;
    HRESULT get_Owner(OAHWND* o) override;
    HRESULT put_WindowStyle(LONG s) override;
    HRESULT get_WindowStyle(LONG* s) override;
    HRESULT put_Visible(LONG s) override;
    HRESULT get_Visible(LONG* s) override;
    HRESULT put_AutoShow(LONG s) override;
    HRESULT put_MessageDrain(OAHWND d) override;
    HRESULT SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override;
    HRESULT GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override;
    HRESULT put_Width(LONG w) override;
    HRESULT get_Width(LONG* w) override;
    HRESULT put_Height(LONG h) override;
    HRESULT get_Height(LONG* h) override;

    void Exclude(const CLSID& clsid) override;

  private:
    struct Record {
        IBaseFilter* filter;
        std::u16string name;
    };

    bool nameTaken(const std::u16string& name) const;
    bool isExcluded(const CLSID& clsid) const;
    int rendererCount() const;
    std::vector<IFileSeeking*> seekers();

    // Filters ordered so that each comes before every filter upstream of it.
    std::vector<IBaseFilter*> downstreamFirst();
    void resetCompletion();
    HRESULT pauseAll();

    // Filters in the graph with a free input (not the pin's own), then new catalogue filters of the
    // roles that can take the pin's data; each a reference.
    std::vector<IBaseFilter*> intermediateCandidates(IPin* out);
    // A filter this graph added for a connection that did not come about leaves again.
    void dropIfUnused(IBaseFilter* f);
    bool addedByUs(IBaseFilter* f);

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

}  // namespace platform::dshow::graph_impl
