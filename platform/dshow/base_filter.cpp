// The filter base class CBaseFilter: state, clock, pins and the graph it joined.
#include "platform/dshow/base_filter.h"

#include "platform/dshow/pointer_enumerator.h"

namespace platform::dshow {

// Gives a filter its common part: the moves between stopped, paused and running, the reference
// clock, the list of its pins and its place in a graph. The state methods walk the pins through
// GetPinCount() and GetPin() and switch the connected ones on or off. Derived classes override
// Pause() and Stop() and call these for the pins. Run() calls Pause() with the lock held, so the
// lock passed in must allow its thread to take it again. The clock is held with a reference, the
// graph and its event sink without one.
CBaseFilter::CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
                         HRESULT* result)
    : CUnknown(objectName, outer, result), lock_(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() {
    com::SafeRelease(clock_);
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IBaseFilter) return com::GetInterface(static_cast<IBaseFilter*>(this), object);
    if (iid == IID_IMediaFilter) return com::GetInterface(static_cast<IMediaFilter*>(this), object);
    if (iid == IID_IPersist) return com::GetInterface(static_cast<IPersist*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    CAutoLock hold(lock_);
    HRESULT result = S_OK;
    if (state_ != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* p = GetPin(i);
            if (p && p->IsConnected()) {
                HRESULT hr = p->Inactive();
                // A failing pin doesn't keep the others from being stopped. The first error is
                // returned, and the filter counts as stopped all the same.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    CAutoLock hold(lock_);
    if (state_ == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* p = GetPin(i);
            if (p && p->IsConnected()) {
                HRESULT hr = p->Active();
                // The first pin that fails ends the start, and state_ remains stopped.
                if (FAILED(hr)) return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock hold(lock_);
    start_ = start;
    if (state_ == State_Stopped) {
        // From stopped, the way leads through Pause(), so that a derived class's own preparation
        // and the pins' activation aren't skipped.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    state_ = State_Running;
    return S_OK;
}

// Answers at once and ignores the timeout, since the state changes are complete when their calls
// return.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock hold(lock_);
    // Taken before the old one is released: if the same clock is set again, its last reference
    // could otherwise go.
    if (clock) clock->AddRef();
    com::SafeRelease(clock_);
    clock_ = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CAutoLock hold(lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    // A snapshot of the pins at this moment: one added later doesn't appear in this enumerator.
    std::vector<IPin*> list;
    for (int i = 0; i < GetPinCount(); ++i)
        if (CBasePin* p = GetPin(i)) list.push_back(p);
    *pins = new PointerEnumerator<IEnumPins, IPin>(IID_IEnumPins, std::move(list));
    (*pins)->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    CAutoLock hold(lock_);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Id() == id) {
            *pin = p;
            // The caller owns this reference; when no pin matches, it gets null instead.
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    CopyName(info->achName, MAX_FILTER_NAME, name_);
    info->pGraph = graph_;
    // The caller must release the graph it gets here.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock hold(lock_);
    graph_ = graph;
    // Cleared first, so that no old sink remains after leaving the graph, which a null graph
    // means.
    sink_ = nullptr;
    if (graph) {
        // The sink is held without a reference, like the graph itself.
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_))))
            sink_->Release();
    }
    name_ = name ? name : u"";
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPOLESTR*) {
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = sink_;
    // Outside a graph, or in one without an event sink, the event goes nowhere and the caller is
    // told so.
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

}  // namespace platform::dshow
