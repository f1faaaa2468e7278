// The filter graph: creation, membership (adding, removing, finding, enumerating filters) and direct
// connections.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/utf16.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph_impl.h"
#include "platform/dshow/pointer_enumerator.h"

namespace platform::dshow::graph_impl {

// The graph keeps this clock reference for its whole life. AddFilter hands the clock to each
// filter, and the destructor releases it after the filters have let go of it.
FilterGraph::FilterGraph(IUnknown* outer) : CUnknown("FilterGraph", outer) {
    CreateSystemClock(CLSID_SystemClock, nullptr, IID_IReferenceClock, reinterpret_cast<void**>(&clock_));
}

FilterGraph::~FilterGraph() {
    Stop();
    // Every pin of every filter is disconnected before the first filter is released, so no filter
    // goes away while a neighbour in the graph is still connected to it.
    for (Record& r : filters_) {
        for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
            auto pins = pinsOf(r.filter, d, false);
            for (IPin* p : pins) p->Disconnect();
            releaseAll(pins);
        }
    }
    // Each filter gives up the clock and its link to the graph before the graph drops its
    // reference, because that Release may destroy the filter.
    for (Record& r : filters_) {
        r.filter->SetSyncSource(nullptr);
        r.filter->JoinFilterGraph(nullptr, nullptr);
        r.filter->Release();
    }
    com::SafeRelease(clock_);
}

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
    // IGraphBuilder derives from IFilterGraph, so one pointer serves both ids.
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
    // The graph's own interface, through which ExcludeFilterFromGraph reaches it from a plain
    // IUnknown.
    if (iid == IID_IGraphExclusion) return com::GetInterface(static_cast<IGraphExclusion*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A taken name is not a failure: the filter joins under a numbered one and the answer is the
// success code VFW_S_DUPLICATE_NAME. Adding the same filter object twice does fail, with
// VFW_E_DUPLICATE_NAME.
HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    std::lock_guard hold(lock_);
    for (const Record& r : filters_)
        if (r.filter == filter) return VFW_E_DUPLICATE_NAME;
    std::u16string base;
    if (name) {
        base = name;
    } else {
        // A filter added without a name is called after its class id. addedByUs later recognises
        // filters by this same name.
        CLSID clsid{};
        filter->GetClassID(&clsid);
        base = filterName(clsid);
    }
    std::u16string chosen = base;
    HRESULT result = S_OK;
    // The number is always appended to the base name, so suffixes do not pile up: with "X" and "X
    // 0001" taken, the filter becomes "X 0002". After " 9999" the search gives up.
    for (int n = 1; nameTaken(chosen); ++n) {
        if (n > 9999) return VFW_E_DUPLICATE_NAME;
        char buf[16];
        std::snprintf(buf, sizeof buf, " %04d", n);
        chosen = base + base::toUtf16(buf);
        result = VFW_S_DUPLICATE_NAME;
    }
    // The filter is asked before anything is recorded, so one that refuses to join leaves the list
    // and its reference count as they were.
    HRESULT hr = filter->JoinFilterGraph(this, chosen.c_str());
    if (FAILED(hr)) return hr;
    // Every filter of the graph runs on the graph's clock, at the graph's rate.
    filter->SetSyncSource(clock_);
    // A filter added after SetRate must still play at the rate chosen then.
    if (auto* r = query<IPlayRate>(filter, IID_IPlayRate)) {
        r->SetPlayRate(rate_);
        r->Release();
    }
    // This reference belongs to the record in filters_; RemoveFilter or the destructor gives it
    // back.
    filter->AddRef();
    filters_.push_back({filter, chosen});
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    std::lock_guard hold(lock_);
    auto it =
        std::find_if(filters_.begin(), filters_.end(), [&](const Record& r) { return r.filter == filter; });
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        auto pins = pinsOf(filter, d, false);
        for (IPin* p : pins) {
            // Both ends are disconnected, since each pin keeps its own side of the connection.
            // ConnectedTo hands out a reference, released once the peer is done with.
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
    // The record goes first and the reference last, as Release may destroy the filter. The
    // parameter is still usable after the erase because it is a copy of the pointer.
    filters_.erase(it);
    filter->Release();
    return S_OK;
}

// Names must match exactly, including case. The caller owns the reference it receives, and gets
// null when nothing matches.
HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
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

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    return out->Connect(in, type);
}

// Either end may be passed: given an input pin, the peer is the output, and the connection is made
// again from there. The null type lets the pins agree on a format afresh. If that fails, both pins
// stay disconnected.
HRESULT FilterGraph::Reconnect(IPin* pin) {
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

// Only the given pin is disconnected; the caller disconnects the other end with a call of its own.
HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    return pin->Disconnect();
}

// Nothing to do, as AddFilter has already given each filter the graph's clock.
HRESULT FilterGraph::SetDefaultSyncSource() {
    return S_OK;
}

void FilterGraph::Exclude(const CLSID& clsid) {
    std::lock_guard hold(lock_);
    excluded_.push_back(clsid);
}

// Takes no lock itself; AddFilter calls it with lock_ held.
bool FilterGraph::nameTaken(const std::u16string& name) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Record& r) { return r.name == name; });
}

bool FilterGraph::isExcluded(const CLSID& clsid) const {
    return std::find(excluded_.begin(), excluded_.end(), clsid) != excluded_.end();
}

// Judged by name alone: the class's name, or that name followed by a space as AddFilter numbers
// it. For class name "X", "X" and "X 0002" match but "X2" does not.
bool FilterGraph::addedByUs(IBaseFilter* f) {
    CLSID clsid{};
    f->GetClassID(&clsid);
    std::lock_guard hold(lock_);
    for (const Record& r : filters_)
        if (r.filter == f)
            return r.name == filterName(clsid) || r.name.rfind(filterName(clsid) + u" ", 0) == 0;
    return false;
}

// The enumerator works on a copy of the list, so filters added later do not appear in it. Walking
// backwards puts the newest filter first.
HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    std::lock_guard hold(lock_);
    std::vector<IBaseFilter*> list;
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) list.push_back(it->filter);
    *out = new PointerEnumerator<IEnumFilters, IBaseFilter>(IID_IEnumFilters, std::move(list));
    (*out)->AddRef();
    return S_OK;
}

}  // namespace platform::dshow::graph_impl

namespace platform::dshow {

HRESULT CreateFilterGraph(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    return HandOut(new (std::nothrow) graph_impl::FilterGraph(outer), iid, object);
}

// Answers E_NOINTERFACE for an object that is not this kind of graph.
HRESULT ExcludeFilterFromGraph(IUnknown* graph, const CLSID& clsid) {
    if (!graph) return E_POINTER;
    graph_impl::IGraphExclusion* e =
        graph_impl::query<graph_impl::IGraphExclusion>(graph, graph_impl::IID_IGraphExclusion);
    if (!e) return E_NOINTERFACE;
    e->Exclude(clsid);
    e->Release();
    return S_OK;
}

}  // namespace platform::dshow
