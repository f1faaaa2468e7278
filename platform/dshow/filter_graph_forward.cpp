// The filter graph's IBasicAudio, IBasicVideo and IVideoWindow, forwarded to its renderers.
#include "platform/dshow/filter_graph_impl.h"

namespace platform::dshow::graph_impl {

// Passes audio, video and window calls made on the graph to a filter that implements the
// interface. Each method goes through forward, which walks filters_ under lock_, takes the first
// filter that answers the interface query, then makes the call outside the lock and releases the
// filter. That filter's result comes back unchanged, or E_NOINTERFACE if none answers. Nothing is
// cached, so every call searches again and follows changes in the graph's membership.
HRESULT FilterGraph::put_Volume(LONG v) {
    return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->put_Volume(v); });
}

// With no audio filter in the graph the lambda never runs, so E_NOINTERFACE comes back and *v
// keeps whatever the caller had in it.
HRESULT FilterGraph::get_Volume(LONG* v) {
    return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->get_Volume(v); });
}

// Only the first filter that answers gets the value: with two audio renderers in the graph, the
// second keeps its own balance.
HRESULT FilterGraph::put_Balance(LONG v) {
    return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->put_Balance(v); });
}

HRESULT FilterGraph::get_Balance(LONG* v) {
    return forward<IBasicAudio>(IID_IBasicAudio, [&](IBasicAudio* a) { return a->get_Balance(v); });
}

HRESULT FilterGraph::get_AvgTimePerFrame(double* s) {
    return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->get_AvgTimePerFrame(s); });
}

HRESULT FilterGraph::get_SourceWidth(LONG* w) {
    return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->get_SourceWidth(w); });
}

HRESULT FilterGraph::get_SourceHeight(LONG* h) {
    return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->get_SourceHeight(h); });
}

HRESULT FilterGraph::GetVideoSize(LONG* w, LONG* h) {
    return forward<IBasicVideo>(IID_IBasicVideo, [&](IBasicVideo* v) { return v->GetVideoSize(w, h); });
}

// The lambda captures the four arguments by reference, which holds because forward runs it before
// returning and does not keep it.
HRESULT FilterGraph::SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) {
    return forward<IBasicVideo>(IID_IBasicVideo,
                                [&](IBasicVideo* v) { return v->SetDestinationPosition(l, t, w, h); });
}

HRESULT FilterGraph::GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    return forward<IBasicVideo>(IID_IBasicVideo,
                                [&](IBasicVideo* v) { return v->GetDestinationPosition(l, t, w, h); });
}

// Both pointers go through untouched, so what a null image means is up to the filter. A caller
// that asks for the size first and the image second causes two separate searches.
HRESULT FilterGraph::GetCurrentImage(LONG* size, LONG* image) {
    return forward<IBasicVideo>(IID_IBasicVideo,
                                [&](IBasicVideo* v) { return v->GetCurrentImage(size, image); });
}

// IVideoWindow is searched for apart from IBasicVideo, so window calls and picture calls reach the
// same filter only if the first match for both is the same.
HRESULT FilterGraph::put_Owner(OAHWND o) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Owner(o); });
}

HRESULT FilterGraph::get_Owner(OAHWND* o) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Owner(o); });
}

HRESULT FilterGraph::put_WindowStyle(LONG s) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_WindowStyle(s); });
}

HRESULT FilterGraph::get_WindowStyle(LONG* s) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_WindowStyle(s); });
}

HRESULT FilterGraph::put_Visible(LONG s) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Visible(s); });
}

HRESULT FilterGraph::get_Visible(LONG* s) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Visible(s); });
}

// The graph keeps no copy of the setting here; with no window filter present the call fails and
// the value is lost.
HRESULT FilterGraph::put_AutoShow(LONG s) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_AutoShow(s); });
}

HRESULT FilterGraph::put_MessageDrain(OAHWND d) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_MessageDrain(d); });
}

HRESULT FilterGraph::SetWindowPosition(LONG l, LONG t, LONG w, LONG h) {
    return forward<IVideoWindow>(IID_IVideoWindow,
                                 [&](IVideoWindow* v) { return v->SetWindowPosition(l, t, w, h); });
}

HRESULT FilterGraph::GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) {
    return forward<IVideoWindow>(IID_IVideoWindow,
                                 [&](IVideoWindow* v) { return v->GetWindowPosition(l, t, w, h); });
}

HRESULT FilterGraph::put_Width(LONG w) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Width(w); });
}

HRESULT FilterGraph::get_Width(LONG* w) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Width(w); });
}

HRESULT FilterGraph::put_Height(LONG h) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->put_Height(h); });
}

HRESULT FilterGraph::get_Height(LONG* h) {
    return forward<IVideoWindow>(IID_IVideoWindow, [&](IVideoWindow* v) { return v->get_Height(h); });
}

}  // namespace platform::dshow::graph_impl
