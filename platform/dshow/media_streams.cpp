// The media stream filter: one input pin per reading stream, one output pin per writing stream.
#include <vector>

#include "platform/com/runtime.h"
#include "platform/dshow/sample_stream.h"

namespace platform::dshow {

namespace {

// Connects a multimedia stream's streams to the filter graph. CreateSampleStream makes a stream
// for a purpose, and the filter's add wraps it in an input pin when it reads or an output pin when
// it writes. A pin holds a reference to its stream for life and registers itself through setPin.
// Input pins pass samples, end of stream and flushes on to the stream, while output pins offer the
// single type it reports. Pause and Stop tell the streams whether they are running.
class StreamInput final : public CBaseInputPin {
  public:
    StreamInput(CBaseFilter* owner, CCritSec* lock, SampleStream* stream, const std::u16string& id,
                HRESULT* hr)
        : CBaseInputPin("stream input", owner, lock, hr, id.c_str()), stream_(stream) {
        // Counted on the stream's own count, not through its delegating AddRef; the destructor
        // gives it back the same way, so stream_ stays valid while the pin lives.
        stream_->NonDelegatingAddRef();
        stream_->setPin(this);
    }
    ~StreamInput() override {
        // The back pointer goes first: the stream may outlive this pin, and after the release it
        // may no longer exist.
        stream_->setPin(nullptr);
        stream_->NonDelegatingRelease();
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return stream_->checkType(*type); }
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // Only S_OK lets the sample through. A success code such as S_FALSE, which DirectShow pins
        // return while flushing, goes back upstream without the stream seeing the sample.
        if (hr != S_OK) return hr;
        return stream_->receive(sample, CurrentMediaType());
    }
    HRESULT EndOfStream() override {
        HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        stream_->endOfStream();
        return S_OK;
    }
    HRESULT BeginFlush() override {
        // The pin starts refusing samples before the stream is flushed. EndFlush runs the other
        // way round, so the stream is ready again before the pin accepts data.
        CBaseInputPin::BeginFlush();
        stream_->flush(true);
        return S_OK;
    }
    HRESULT EndFlush() override {
        stream_->flush(false);
        return CBaseInputPin::EndFlush();
    }
    SampleStream* stream() const { return stream_; }

  private:
    SampleStream* stream_;  // a reference
};

class StreamOutput final : public CBaseOutputPin {
  public:
    StreamOutput(CBaseFilter* owner, CCritSec* lock, SampleStream* stream, const std::u16string& id,
                 HRESULT* hr)
        : CBaseOutputPin("stream output", owner, lock, hr, id.c_str()), stream_(stream) {
        stream_->NonDelegatingAddRef();
        stream_->setPin(this);
    }
    ~StreamOutput() override {
        stream_->setPin(nullptr);
        stream_->NonDelegatingRelease();
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        CMediaType t = stream_->outputType();
        // A GUID_NULL major type means the stream has no format to offer yet, so nothing is
        // accepted.
        return t.majortype != GUID_NULL && *type == t ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        CMediaType t = stream_->outputType();
        if (t.majortype == GUID_NULL) return VFW_S_NO_MORE_ITEMS;
        *type = t;
        return S_OK;
    }
    SampleStream* stream() const { return stream_; }

  private:
    SampleStream* stream_;  // a reference
};

class MediaStreamFilter final : public CBaseFilter {
  public:
    explicit MediaStreamFilter(HRESULT* hr)
        : CBaseFilter("MediaStreamFilter", nullptr, &lock_, CLSID_MediaStreamFilter, hr) {}
    ~MediaStreamFilter() override {
        // The vectors own the pins; deleting a pin also drops its stream reference.
        for (StreamInput* p : pins_) delete p;
        for (StreamOutput* p : outputs_) delete p;
    }
    int GetPinCount() override {
        CAutoLock hold(&lock_);
        return static_cast<int>(pins_.size() + outputs_.size());
    }
    CBasePin* GetPin(int n) override {
        CAutoLock hold(&lock_);
        if (n < 0) return nullptr;
        auto i = static_cast<size_t>(n);
        if (i < pins_.size()) return pins_[i];
        // Inputs are numbered before outputs: with two inputs and one output, n = 2 becomes index
        // 0 in outputs_ and n = 3 gives null. Adding an input therefore shifts the outputs'
        // numbers.
        i -= pins_.size();
        return i < outputs_.size() ? outputs_[i] : nullptr;
    }
    HRESULT Stop() override {
        setRunning(false);
        return CBaseFilter::Stop();
    }
    HRESULT Pause() override {
        HRESULT hr = CBaseFilter::Pause();
        setRunning(true);
        return hr;
    }
    void add(SampleStream* stream, const std::u16string& id) {
        // Keeps GetPin and GetPinCount from seeing a vector while it grows.
        CAutoLock hold(&lock_);
        HRESULT hr = S_OK;
        if (stream->writing())
            outputs_.push_back(new StreamOutput(this, &lock_, stream, id, &hr));
        else
            pins_.push_back(new StreamInput(this, &lock_, stream, id, &hr));
    }

  private:
    void setRunning(bool running) {
        for (StreamInput* p : pins_) p->stream()->setRunning(running);
        for (StreamOutput* p : outputs_) p->stream()->setRunning(running);
    }

    CCritSec lock_;
    std::vector<StreamInput*> pins_;
    std::vector<StreamOutput*> outputs_;
};

}  // namespace

HRESULT CreateMediaStreamFilter(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) MediaStreamFilter(&hr), IID_IBaseFilter,
                   reinterpret_cast<void**>(filter));
}

HRESULT CreateSampleStream(IBaseFilter* filter, IMultiMediaStream* owner, const MSPID& purpose,
                           IUnknown* streamObject, bool write, IMediaStream** stream) {
    if (!filter || !stream) return E_POINTER;
    *stream = nullptr;
    // Streams can only be added to this file's own filter class; another IBaseFilter fails the
    // cast.
    auto* f = dynamic_cast<MediaStreamFilter*>(filter);
    if (!f) return E_INVALIDARG;
    SampleStream* s = nullptr;
    if (purpose == MSPID_PrimaryVideo) {
        ddraw::IDirectDraw* dd = nullptr;
        // The stream object is optional for video, but one that is given must offer IDirectDraw.
        // Without it dd stays null.
        if (streamObject &&
            FAILED(streamObject->QueryInterface(ddraw::IID_IDirectDraw, reinterpret_cast<void**>(&dd))))
            return E_NOINTERFACE;
        s = NewVideoStream(owner, dd, write);
        // Ends the reference from QueryInterface, so a stream that keeps dd needs its own.
        com::SafeRelease(dd);
    } else if (purpose == MSPID_PrimaryAudio) {
        if (streamObject) return E_NOTIMPL;
        s = NewAudioStream(owner, write);
    } else {
        return MS_E_PURPOSEID;
    }
    if (!s) return E_OUTOFMEMORY;
    // A GUID string has 38 characters and a terminator, so 40 is enough. It becomes the pin's id,
    // which two streams of the same purpose would share.
    char16_t id[40];
    com::StringFromGUID2(purpose, id, 40);
    f->add(s, id);
    // The pin has its own reference from add; this query gives the caller a separate one.
    return s->NonDelegatingQueryInterface(IID_IMediaStream, reinterpret_cast<void**>(stream));
}

void DetachSampleStream(IMediaStream* stream) {
    // Null and foreign streams both make the cast yield null and are ignored.
    if (auto* s = dynamic_cast<SampleStream*>(stream)) s->detach();
}

STREAM_TIME SampleStreamTime(IMediaStream* stream) {
    auto* s = dynamic_cast<SampleStream*>(stream);
    // -1 marks a null or foreign stream.
    return s ? s->lastTime() : -1;
}

void ResetSampleStreamTime(IMediaStream* stream) {
    if (auto* s = dynamic_cast<SampleStream*>(stream)) s->resetTime();
}

}  // namespace platform::dshow
