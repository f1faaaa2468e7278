// What the video and audio renderers share: the input pin, the paused picture, end of stream, pacing.
#include "platform/dshow/renderer_base.h"

#include <algorithm>
#include <chrono>

#include "platform/kernel/clock.h"

namespace platform::dshow {

RendererInput::RendererInput(RendererBase* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("renderer input", owner, lock, hr, u"Input", u"In"), owner_(owner) {}

HRESULT RendererInput::CheckMediaType(const CMediaType* type) {
    return owner_->CheckType(type);
}

HRESULT RendererInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return owner_->receive(sample);
}

HRESULT RendererInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return owner_->endOfStream();
}

HRESULT RendererInput::BeginFlush() {
    CBaseInputPin::BeginFlush();
    owner_->flush(true);
    return S_OK;
}

HRESULT RendererInput::EndFlush() {
    owner_->flush(false);
    return CBaseInputPin::EndFlush();
}

RendererBase::RendererBase(const char* name, const CLSID& clsid, IUnknown* outer, HRESULT* hr)
    : CBaseFilter(name, outer, &lock_, clsid, hr) {
    input_ = new RendererInput(this, &lock_, hr);
    KeInitializeEvent(&cancel_, NotificationEvent, TRUE);
}

RendererBase::~RendererBase() {
    delete input_;
}

HRESULT RendererBase::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IRendererState) return com::GetInterface(static_cast<IRendererState*>(this), object);
    if (iid == IID_IPlayRate) return com::GetInterface(static_cast<IPlayRate*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT RendererBase::Stop() {
    {
        std::lock_guard hold(wait_);
        state_ = State_Stopped;
        prerolled_ = eos_ = eosSent_ = false;
        end_ = -1;
        KeSetEvent(&cancel_, 0, FALSE);
    }
    changed_.notify_all();
    HRESULT hr = CBaseFilter::Stop();
    Stopped();
    return hr;
}

HRESULT RendererBase::Pause() {
    bool starting = state_ == State_Stopped;
    if (starting) Started();
    HRESULT hr;
    {
        std::lock_guard hold(wait_);
        if (starting) prerolled_ = eos_ = eosSent_ = false;
        KeSetEvent(&cancel_, 0, FALSE);
        hr = CBaseFilter::Pause();
    }
    changed_.notify_all();
    return hr;
}

HRESULT RendererBase::Run(REFERENCE_TIME start) {
    bool sendEos = false;
    if (state_ == State_Stopped) Pause();
    {
        std::lock_guard hold(wait_);
        HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr)) return hr;
        // The stream plays from where it holds (a paused sample, not before the segment's start) at the
        // start; else the first sample that comes plays when it comes.
        runClock_ = start;
        runPosition_ = -1;
        if (!eos_ && input_->IsConnected())
            runPosition_ = prerolled_ ? std::max(position_, input_->SegmentStart()) : input_->SegmentStart();
        KeClearEvent(&cancel_);
        // The clock waits for the held stream to go on (it counts as busy once it has woken).
        if (held_ && !resumeHold_) resumeHold_ = std::make_unique<kernel::ClockHold>();
        sendEos = eos_ && !eosSent_;
        if (sendEos) eosSent_ = true;
    }
    changed_.notify_all();
    if (sendEos) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT RendererBase::GetState(DWORD milliseconds, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::unique_lock hold(wait_);
    *state = state_;
    if (state_ != State_Paused || !input_->IsConnected()) return S_OK;
    bool ready = changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                   [this] { return prerolled_ || state_ != State_Paused; });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

LONGLONG RendererBase::Position() {
    std::lock_guard hold(wait_);
    REFERENCE_TIME now = 0;
    if (Lead() > 0 && state_ == State_Running && runPosition_ >= 0 && Clock() &&
        SUCCEEDED(Clock()->GetTime(&now))) {
        LONGLONG playing = runPosition_ + static_cast<LONGLONG>(static_cast<double>(now - runClock_) * rate_);
        return std::max(runPosition_, std::min(end_, playing));
    }
    return position_;
}

bool RendererBase::Prerolled() {
    std::lock_guard hold(wait_);
    return prerolled_;
}

bool RendererBase::Finished() {
    std::lock_guard hold(wait_);
    return eos_;
}

void RendererBase::SetPlayRate(double rate) {
    if (rate <= 0) return;
    std::lock_guard hold(wait_);
    // The rate changes from the next sample on.
    runPosition_ = -1;
    rate_ = rate;
}

void RendererBase::waitForTime(REFERENCE_TIME sampleTime) {
    IReferenceClock* clock = nullptr;
    REFERENCE_TIME due = 0;
    {
        std::lock_guard hold(wait_);
        if (state_ != State_Running || !Clock() || !Paced()) return;
        REFERENCE_TIME now = 0;
        Clock()->GetTime(&now);
        if (runPosition_ < 0) {
            runPosition_ = sampleTime;
            runClock_ = now;
            return;
        }
        due = runClock_ +
              static_cast<REFERENCE_TIME>(static_cast<double>(sampleTime - runPosition_) / rate_) - Lead();
        if (due <= now) return;
        clock = Clock();
        clock->AddRef();
    }
    WaitForClock(clock, due, &cancel_);
    clock->Release();
}

HRESULT RendererBase::receive(IMediaSample* sample) {
    REFERENCE_TIME a = 0, b = 0;
    bool timed = SUCCEEDED(sample->GetTime(&a, &b));
    // A picture shows while paused; sound queued ahead is not heard until the graph runs.
    const bool ahead = Lead() > 0;
    if (!ahead) {
        if (timed) waitForTime(a);
        Render(sample);
    }
    std::unique_lock hold(wait_);
    if (timed) {
        position_ = a;
        end_ = b > a ? b : a;
    }
    prerolled_ = true;
    changed_.notify_all();
    // A paused renderer holds the stream on the sample it has.
    kernel::enterOutsideWait();  // the clock may run while the stream waits here
    held_ = true;
    changed_.wait(hold, [this] { return state_ != State_Paused || input_->IsFlushing(); });
    held_ = false;
    kernel::enterBusy();  // what the stream does next, the clock waits for
    resumeHold_.reset();
    if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
    if (ahead && !input_->IsFlushing()) {
        hold.unlock();
        if (timed) waitForTime(a);
        Render(sample);
    }
    return S_OK;
}

HRESULT RendererBase::endOfStream() {
    REFERENCE_TIME last = -1;
    if (Lead() > 0) {
        std::lock_guard hold(wait_);
        if (runPosition_ >= 0) last = end_;
    }
    if (last >= 0) waitForTime(last + Lead());  // what was queued ahead has played
    bool send = false;
    {
        std::lock_guard hold(wait_);
        if (input_->IsFlushing()) return S_OK;  // a seek or stop came first: the stream goes on anew
        eos_ = true;
        prerolled_ = true;
        if (state_ == State_Running && !eosSent_) send = eosSent_ = true;
    }
    changed_.notify_all();
    if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

void RendererBase::flush(bool begin) {
    {
        std::lock_guard hold(wait_);
        if (begin) {
            KeSetEvent(&cancel_, 0, FALSE);
        } else {
            prerolled_ = eos_ = eosSent_ = false;
            runPosition_ = -1;
            end_ = -1;
            if (state_ == State_Running) KeClearEvent(&cancel_);
        }
    }
    changed_.notify_all();
}

}  // namespace platform::dshow
