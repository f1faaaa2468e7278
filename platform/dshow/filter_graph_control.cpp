// The filter graph's media control, seeking and events.
#include <algorithm>
#include <chrono>

#include "platform/dshow/filter_graph_impl.h"
#include "platform/user/user.h"

namespace platform::dshow::graph_impl {

// A stopped graph is paused first, which sets the renderer count and empties the event queue.
// Running from pause skips that, so completions already counted and events already queued are
// kept.
HRESULT FilterGraph::Run() {
    std::lock_guard hold(lock_);
    if (state_ == State_Running) return S_OK;
    if (state_ == State_Stopped) {
        HRESULT hr = pauseAll();
        if (FAILED(hr)) return hr;
    }
    // The stream starts now on the graph's clock.
    REFERENCE_TIME start = 0;
    // Read once, so that all filters share the same starting time.
    if (clock_) clock_->GetTime(&start);
    // Receivers start before the filters that feed them, so data finds them already running.
    for (IBaseFilter* f : downstreamFirst()) f->Run(start);
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::Pause() {
    std::lock_guard hold(lock_);
    if (state_ == State_Paused) return S_OK;
    HRESULT hr = pauseAll();
    if (FAILED(hr)) return hr;
    state_ = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    std::lock_guard hold(lock_);
    auto order = downstreamFirst();
    // Upstream filters stop first, so the sources cease before the filters they feed.
    std::reverse(order.begin(), order.end());
    for (IBaseFilter* f : order) f->Stop();
    state_ = State_Stopped;
    // Done after the filters have stopped, so ends reported during the stop are not carried into
    // the next run. Queued events stay readable.
    resetCompletion();
    return S_OK;
}

// The filters are asked outside lock_, so a long wait does not block other calls on the graph. The
// timeout applies to each filter in turn: three filters at 1000 ms can take three seconds. A
// negative value becomes the largest positive one, about 24 days.
HRESULT FilterGraph::GetState(LONG milliseconds, OAFilterState* state) {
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

// Pausing lets data reach the renderers before the stop. The wait is at most ten seconds per
// filter, and the graph is stopped whatever its outcome.
HRESULT FilterGraph::StopWhenReady() {
    Pause();
    OAFilterState s;
    GetState(10000, &s);
    return Stop();
}

HRESULT FilterGraph::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    // S_FALSE is still a success code, so callers must compare with S_OK rather than test for
    // failure.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// The longest duration among the filters that can seek. With none of them the answer is E_NOTIMPL
// and the value is 0.
HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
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

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    // A negative stop_ means no stop position is set; the end of the file stands in for it.
    if (stop_ >= 0) {
        *stop = stop_;
        return S_OK;
    }
    return GetDuration(stop);
}

// Starts from the last seek target and takes the furthest renderer that has prerolled and is not
// finished. After a seek to 50,000,000 (5 s) it gives that value until a renderer passes it, say
// at 52,000,000.
HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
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

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
    // Only an absolute stop position is stored; with other modes stop_ keeps its value.
    if (stop && (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) stop_ = *stop;
    if (how == AM_SEEKING_NoPositioning) return S_OK;
    if (!current) return E_POINTER;
    LONGLONG target = *current;
    // A relative move counts from the current position: at 30,000,000, a move of -50,000,000 gives
    // -20,000,000, which is then raised to 0.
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
        // The new target and a zero completion count are in place before any filter seeks, so ends
        // reported afterwards count afresh. lock_ is released again before SeekTo is called.
        std::lock_guard hold(lock_);
        seekTarget_ = target;
        resetCompletion();
    }
    // A failure does not end the loop: every filter is still asked to seek and every reference
    // released. The last failure is the one returned.
    for (IFileSeeking* s : list) {
        HRESULT hr = s->SeekTo(target);
        if (FAILED(hr)) result = hr;
        s->Release();
    }
    return result;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
    if (rate <= 0) return E_INVALIDARG;
    std::lock_guard hold(lock_);
    // Remembered so that AddFilter can give it to filters that join later.
    rate_ = rate;
    for (const Record& r : filters_)
        if (auto* p = query<IPlayRate>(r.filter, IID_IPlayRate)) {
            p->SetPlayRate(rate);
            p->Release();
        }
    return S_OK;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = rate_;
    return S_OK;
}

HRESULT FilterGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
    if (code == EC_COMPLETE) {
        // One completion for the graph, when every renderer has finished. Not under the graph's
        // lock: a stream may end while a stop holding it waits for the streaming threads.
        std::lock_guard hold(completion_);
        // With two renderers the first EC_COMPLETE makes the count 1 and is swallowed; the second
        // makes it 2 and goes on to the queue.
        if (++completed_ < renderers_) return S_OK;
    }
    {
        // Posted before the event is visible, so a caller woken by the event finds the message too.
        std::lock_guard hold(events_);
        // The flag silences only the window message; the event is queued either way.
        if (window_ && !(flags_ & 1)) user::PostMessageW(window_, message_, 0, instance_);
        queue_.push_back({code, p1, p2});
    }
    // GetEvent and WaitForCompletion wait on the same condition for different things, so waking
    // just one thread could pick one that has no use for this event.
    arrived_.notify_all();
    return S_OK;
}

HRESULT FilterGraph::GetEventHandle(HEVENT* event) {
    if (!event) return E_POINTER;
    *event = 0;
    return E_NOTIMPL;
}

// Takes the oldest event off the queue. A negative timeout waits without limit, and 0 only polls,
// giving E_ABORT when the queue is empty.
HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG milliseconds) {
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

// The event is only looked at, not removed, so a later GetEvent still returns it. Works only while
// the graph is running.
HRESULT FilterGraph::WaitForCompletion(LONG milliseconds, LONG* code) {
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
    // events_ has been held since the wait ended, so a matching event is still there. The earliest
    // one decides the code.
    for (const Event& e : queue_)
        if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) {
            *code = e.code;
            break;
        }
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) {
    // Notify reads these three under the same lock, so it never posts with a mix of old and new
    // values. A null window turns posting off.
    std::lock_guard hold(events_);
    window_ = reinterpret_cast<HWND>(window);
    message_ = static_cast<UINT>(message);
    instance_ = instance;
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    if (flags != 0 && flags != 1) return E_INVALIDARG;
    flags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
}

// A renderer with no connected input gets no end of stream, and counting it would hold back the
// graph's completion for good. One with several connected inputs counts once.
int FilterGraph::rendererCount() const {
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

// Each pointer returned carries a reference that the caller must release.
std::vector<IFileSeeking*> FilterGraph::seekers() {
    std::lock_guard hold(lock_);
    std::vector<IFileSeeking*> out;
    for (const Record& r : filters_)
        if (auto* s = query<IFileSeeking>(r.filter, IID_IFileSeeking)) out.push_back(s);
    return out;
}

// Orders the filters so that each comes after those it feeds. For source, decoder, renderer added
// in that order, the first pass takes the renderer, the second the decoder, the third the source.
// Callers hold lock_, and the pointers returned carry no reference.
std::vector<IBaseFilter*> FilterGraph::downstreamFirst() {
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
                    // Only a downstream filter still waiting in left holds this one back. A peer
                    // in neither list does not belong to the graph and would otherwise block it
                    // forever.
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
        // A pass that places nothing means the remaining filters form or feed a loop. They are
        // appended in the order they were added, so the search ends.
        if (!progressed) {
            order.insert(order.end(), left.begin(), left.end());
            break;
        }
    }
    return order;
}

void FilterGraph::resetCompletion() {
    std::lock_guard hold(completion_);
    completed_ = 0;
}

HRESULT FilterGraph::pauseAll() {
    {
        // Counted before completion_ is taken, so that lock is not held during calls into filters
        // and pins.
        int renderers = rendererCount();
        std::lock_guard hold(completion_);
        completed_ = 0;
        // Set before any filter is paused, because a short stream may report its end while the
        // others are still being paused.
        renderers_ = renderers;
    }
    {
        std::lock_guard hold(events_);
        // Otherwise an EC_COMPLETE left from an earlier run would satisfy WaitForCompletion at
        // once.
        queue_.clear();
    }
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            // One refusal stops all the filters, including those not yet paused, so the graph is
            // not left half started.
            for (const Record& r : filters_) r.filter->Stop();
            return hr;
        }
    }
    return S_OK;
}

}  // namespace platform::dshow::graph_impl
