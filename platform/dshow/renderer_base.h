// What the video and audio renderers share: one input pin, the paused picture that holds the stream,
// the end of the stream reported to the graph when running, and (for a paced renderer) each sample
// played when the graph's clock reaches its time: the time since the first sample played after Run or
// a flush, divided by the rate, after the clock time of that sample.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/dshow/media_filters.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

namespace platform::dshow {

class RendererBase;

class RendererInput final : public CBaseInputPin {
  public:
    RendererInput(RendererBase* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

  private:
    RendererBase* owner_;
};

class RendererBase : public CBaseFilter, public IRendererState, public IPlayRate {
  public:
    RendererBase(const char* name, const CLSID& clsid, IUnknown* outer, HRESULT* hr);
    ~RendererBase() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? input_ : nullptr; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;

    LONGLONG Position() override;
    bool Prerolled() override;
    bool Finished() override;
    void SetPlayRate(double rate) override;

    virtual HRESULT CheckType(const CMediaType* type) = 0;
    // Plays one sample; called on the streaming thread.
    virtual void Render(IMediaSample* sample) = 0;
    virtual void Started() {}
    virtual void Stopped() {}
    // Whether samples wait for their time on the clock (a renderer whose output paces itself does not).
    virtual bool Paced() { return true; }
    // How long before its time a sample is played (an output that queues sound gets it ahead). The
    // position of such a renderer is the clock's while it runs, and its end of stream waits for the
    // time of the last sample's end.
    virtual REFERENCE_TIME Lead() { return 0; }

    HRESULT receive(IMediaSample* sample);
    HRESULT endOfStream();
    void flush(bool begin);

  protected:
    CCritSec lock_;
    RendererInput* input_;
    std::mutex wait_;
    std::condition_variable changed_;
    bool prerolled_ = false;
    bool eos_ = false;
    bool eosSent_ = false;
    LONGLONG position_ = 0;
    LONGLONG end_ = -1;  // end time of the last sample played since the run, flush or stop (-1: none)

  private:
    // Waits for the sample's time on the clock; returns early on a stop, pause or flush.
    void waitForTime(REFERENCE_TIME sampleTime);

    KEVENT cancel_;                    // set while the stream must not wait
    double rate_ = 1.0;                // under wait_
    REFERENCE_TIME runClock_ = 0;      // clock time at which runPosition_ plays
    REFERENCE_TIME runPosition_ = -1;  // stream time that plays at runClock_ (-1: the next sample's)
    bool held_ = false;                // a paused stream waits in receive (under wait_)
    std::unique_ptr<kernel::ClockHold> resumeHold_;  // from Run until the held stream has woken
};

}  // namespace platform::dshow
