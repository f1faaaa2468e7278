// The sample streams of multimedia streams (internal to platform/dshow): what a sample and its stream
// share, as the media stream filter's pins, the video stream and the audio stream use it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/media_filters.h"
#include "platform/dshow/media_streams.h"
#include "platform/win32/clock_idle.h"

namespace platform::dshow {

class SampleStream;

constexpr DWORD kInfiniteWait = 0xFFFFFFFF;

// What a sample does with the data that reaches its stream.
class StreamSampleBase : public CUnknown {
  public:
    StreamSampleBase(const char* name, SampleStream* stream);
    ~StreamSampleBase() override;

    HRESULT getMediaStream(IMediaStream** stream);
    HRESULT getSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current);
    HRESULT setSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end);
    HRESULT update(DWORD flags, HANDLE event, void* apc);
    HRESULT completionStatus(DWORD flags, DWORD milliseconds);

    // Called by the stream under its lock: takes data from `data` (at most `size` bytes), answers how
    // many it used and whether the sample is full.
    virtual LONG fill(const BYTE* data, LONG size, const CMediaType& type, REFERENCE_TIME start,
                      REFERENCE_TIME end, bool* full) = 0;
    // The same for a picture of `size` bytes not written yet; this one writes it and fills from it.
    virtual LONG fillPending(const std::shared_ptr<PendingPicture>& picture, LONG size,
                             const CMediaType& type, REFERENCE_TIME start, REFERENCE_TIME end, bool* full) {
        std::vector<BYTE> bytes(static_cast<size_t>(size));
        picture->write(bytes.data());
        return fill(bytes.data(), size, type, start, end, full);
    }
    // Called by the stream under its lock when the stream ends: whether what the sample holds completes it.
    virtual bool holdsData() { return false; }
    // Called by the stream under its lock on a flush: what the sample holds so far is dropped.
    virtual void drop() {}
    // Write mode: sends what the sample holds downstream.
    virtual HRESULT send() = 0;
    // Under the stream's lock: the update is done with `status`.
    void complete(HRESULT status);

    HRESULT status_ = S_OK;
    HANDLE event_ = nullptr;
    STREAM_TIME start_ = 0, end_ = 0;

  protected:
    SampleStream* stream_;  // a reference
};

// A stream sample that answers as `Sample`, its IStreamSample of one kind (id `sampleIid`, a constant):
// IStreamSample's calls on it are the base's.
template <typename Sample>
class StreamSampleAs : public StreamSampleBase, public Sample {
  public:
    StreamSampleAs(const char* name, SampleStream* stream, const IID& sampleIid)
        : StreamSampleBase(name, stream), sampleIid_(sampleIid) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IStreamSample || iid == sampleIid_)
            return com::GetInterface(static_cast<Sample*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetMediaStream(IMediaStream** stream) override { return getMediaStream(stream); }
    HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) override {
        return getSampleTimes(start, end, current);
    }
    HRESULT SetSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) override {
        return setSampleTimes(start, end);
    }
    HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR) override {
        return update(flags, event, apc);
    }
    HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) override {
        return completionStatus(flags, milliseconds);
    }

  private:
    const IID& sampleIid_;
};

// The part of a stream the pin and the samples share.
class SampleStream : public CUnknown, public IMediaStream {
  public:
    SampleStream(const char* name, IMultiMediaStream* owner, const MSPID& purpose, bool write)
        : CUnknown(name, nullptr), write_(write), owner_(owner), purpose_(purpose) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaStream) return com::GetInterface(static_cast<IMediaStream*>(this), object);
        return baseInterface(iid, object);
    }
    // A writing stream is also its output pin.
    HRESULT baseInterface(REFIID iid, void** object) {
        if (iid == IID_IPin && write_) {
            CBasePin* pin = nullptr;
            {
                std::lock_guard hold(lock_);
                pin = pin_;
            }
            if (pin) return pin->NonDelegatingQueryInterface(iid, object);
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override {
        if (!stream) return E_POINTER;
        std::lock_guard hold(lock_);
        *stream = owner_;
        if (!owner_) return E_UNEXPECTED;
        owner_->AddRef();
        return S_OK;
    }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override {
        if (purpose) *purpose = purpose_;
        if (type) *type = write_ ? STREAMTYPE_WRITE : STREAMTYPE_READ;
        return S_OK;
    }
    HRESULT SetSameFormat(IMediaStream*, DWORD) override { return E_NOTIMPL; }
    HRESULT CreateSharedSample(IStreamSample*, DWORD, IStreamSample**) override { return E_NOTIMPL; }
    HRESULT SendEndOfStream(DWORD) override {
        if (!write_) return MS_E_INVALIDSTREAMTYPE;
        auto* out = static_cast<CBaseOutputPin*>(pin_);
        return out && out->IsConnected() ? out->DeliverEndOfStream() : VFW_E_NOT_CONNECTED;
    }

    // The major type the stream's pin takes, and whether it takes a connection type.
    virtual const GUID& major() const = 0;
    virtual HRESULT checkType(const CMediaType& type) = 0;
    // Read mode, on the streaming thread: the data as the samples want it (*size in and out).
    virtual const BYTE* convert(const BYTE* data, LONG* size) {
        (void)size;
        return data;
    }
    // Whether the samples take pictures a decoder has not written yet (each media sample whole).
    virtual bool takesPending() const { return false; }
    // After a flush: what a conversion holds is dropped.
    virtual void restart() {}
    // Bytes per second and per sample frame of what the samples get when their times follow the bytes
    // (sound); 0 when the times are those of the media samples.
    virtual LONGLONG bytesPerSecond(LONG* frameBytes) {
        *frameBytes = 1;
        return 0;
    }
    // Write mode: the one type the output pin offers (major GUID_NULL before the format is set).
    virtual CMediaType outputType() = 0;
    bool writing() const { return write_; }

    // Write mode: one sample of `size` bytes with its times, to the output pin.
    HRESULT deliver(const BYTE* data, LONG size, REFERENCE_TIME start, REFERENCE_TIME end) {
        return deliverFilled(size, start, end, [data, size](BYTE* p) {
            if (size > 0) std::memcpy(p, data, static_cast<size_t>(size));
        });
    }
    // The same, the sample's `size` bytes written in place by `fill(BYTE*)`.
    template <class Fill>
    HRESULT deliverFilled(LONG size, REFERENCE_TIME start, REFERENCE_TIME end, Fill&& fill) {
        std::lock_guard sending(send_);
        auto* out = static_cast<CBaseOutputPin*>(pin_);
        if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
        IMediaSample* m = nullptr;
        HRESULT hr = out->GetDeliveryBuffer(&m, size);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        m->GetPointer(&p);
        fill(p);
        m->SetActualDataLength(size);
        m->SetTime(&start, &end);
        m->SetSyncPoint(TRUE);
        hr = out->Deliver(m);
        m->Release();
        {
            std::lock_guard hold(lock_);
            last_ = std::max(last_, end);
        }
        return hr;
    }

    // ---- from the pin (the streaming thread) ----
    // Hands the data to the waiting samples; holds the thread until they took all of it, or a flush
    // or stop.
    HRESULT receive(IMediaSample* sample, const CMediaType& type) {
        std::shared_ptr<PendingPicture> pending;
        if (takesPending())
            if (auto* own = dynamic_cast<CMediaSample*>(sample)) pending = own->TakePending();
        BYTE* raw = nullptr;
        if (!pending) sample->GetPointer(&raw);
        LONG left = sample->GetActualDataLength();
        const BYTE* data = pending ? nullptr : convert(raw, &left);
        REFERENCE_TIME a = 0, b = 0;
        HRESULT timed = sample->GetTime(&a, &b);
        if (FAILED(timed)) a = b = last_ < 0 ? 0 : last_;
        if (timed == VFW_S_NO_STOP_TIME) b = a;
        LONG frame = 1;
        const LONGLONG rate = bytesPerSecond(&frame);
        std::unique_lock hold(lock_);
        // Sound before the point a seek asked for (or a decoder's lead-in) is dropped.
        const REFERENCE_TIME segment = pin_ ? pin_->SegmentStart() : 0;
        if (rate > 0 && SUCCEEDED(timed) && a < segment && left > 0) {
            const LONGLONG skip = (segment - a) * rate / 10000000 / frame * frame;
            if (skip >= left) return S_OK;
            data += skip;
            left -= static_cast<LONG>(skip);
            a = segment;
        }
        if (left <= 0) return S_OK;
        // Sound: times counted in bytes from the first timed sample, so that they are exact to the
        // sample frame; a jump in the media sample times starts the count again.
        if (rate > 0) {
            const bool fresh = anchor_ < 0 || anchorRate_ != rate;
            if (fresh ||
                (SUCCEEDED(timed) && std::abs(anchor_ + anchorBytes_ * 10000000 / rate - a) > kJump)) {
                anchor_ = a;
                anchorBytes_ = 0;
                anchorRate_ = rate;
            }
        }
        auto at = [&](LONG used) { return anchor_ + (anchorBytes_ + used) * 10000000 / rate; };
        const REFERENCE_TIME first = a;
        const LONG total = left;
        if (rate > 0) {
            a = at(0);
            b = at(total);
        }
        while (left > 0) {
            {
                platform::win32::ClockIdleScope idle;
                changed_.wait(hold, [&] { return !waiting_.empty() || flushing_ || !running_; });
            }
            if (flushing_ || !running_) return flushing_ ? S_FALSE : VFW_E_WRONG_STATE;
            StreamSampleBase* s = waiting_.front();
            bool full = false;
            LONG used = pending ? s->fillPending(pending, left, type, a, b, &full)
                                : s->fill(data + (total - left), left, type, a, b, &full);
            left -= used;
            // Times within the sample move on with the bytes used.
            if (rate > 0) {
                anchorBytes_ += used;
                a = anchor_ + anchorBytes_ * 10000000 / rate;
            } else {
                a = first + (b - first) * (total - left) / total;
            }
            if (full) {
                waiting_.pop_front();
                last_ = std::max(last_, s->end_);
                s->complete(S_OK);
                s->NonDelegatingRelease();
            }
        }
        return S_OK;
    }
    void endOfStream() {
        std::lock_guard hold(lock_);
        eos_ = true;
        while (!waiting_.empty()) {
            StreamSampleBase* s = waiting_.front();
            waiting_.pop_front();
            bool data = s->holdsData();
            if (data) last_ = std::max(last_, s->end_);
            s->complete(data ? S_OK : MS_S_ENDOFSTREAM);
            s->NonDelegatingRelease();
        }
    }
    void flush(bool begin) {
        {
            std::lock_guard hold(lock_);
            flushing_ = begin;
            anchor_ = -1;
            if (begin) last_ = -1;
            if (!begin) eos_ = false;
            for (StreamSampleBase* s : waiting_) s->drop();
        }
        changed_.notify_all();
        if (!begin) restart();
    }
    // A stop ends the updates still waiting (MS_S_NOUPDATE).
    void setRunning(bool running) {
        {
            std::lock_guard hold(lock_);
            running_ = running;
            anchor_ = -1;
            if (running) eos_ = false;
            while (!running && !waiting_.empty()) {
                StreamSampleBase* s = waiting_.front();
                waiting_.pop_front();
                s->drop();
                s->complete(MS_S_NOUPDATE);
                s->NonDelegatingRelease();
            }
        }
        changed_.notify_all();
    }
    void setPin(CBasePin* pin) {
        std::lock_guard hold(lock_);
        pin_ = pin;
    }

    // ---- from the samples ----
    HRESULT queue(StreamSampleBase* sample, bool async) {
        if (write_) {
            {
                std::lock_guard hold(lock_);
                if (!running_) return MS_E_NOTRUNNING;
            }
            HRESULT hr = sample->send();
            std::lock_guard hold(lock_);
            sample->status_ = SUCCEEDED(hr) ? S_OK : hr;
            return hr;
        }
        std::unique_lock hold(lock_);
        if (!running_) return MS_E_NOTRUNNING;
        if (std::find(waiting_.begin(), waiting_.end(), sample) != waiting_.end()) return MS_E_BUSY;
        if (eos_) {
            sample->status_ = MS_S_ENDOFSTREAM;
            return MS_S_ENDOFSTREAM;
        }
        sample->status_ = MS_S_PENDING;
        sample->NonDelegatingAddRef();
        waiting_.push_back(sample);
        changed_.notify_all();
        if (async) return MS_S_PENDING;
        changed_.wait(hold, [&] { return sample->status_ != MS_S_PENDING; });
        return sample->status_;
    }
    HRESULT status(StreamSampleBase* sample, DWORD flags, DWORD milliseconds) {
        std::unique_lock hold(lock_);
        if (sample->status_ == MS_S_PENDING && (flags & COMPSTAT_WAIT)) {
            auto done = [&] { return sample->status_ != MS_S_PENDING; };
            if (milliseconds == kInfiniteWait)
                changed_.wait(hold, done);
            else
                changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), done);
        }
        if (sample->status_ == MS_S_PENDING && (flags & COMPSTAT_ABORT)) {
            auto it = std::find(waiting_.begin(), waiting_.end(), sample);
            if (it != waiting_.end()) {
                waiting_.erase(it);
                sample->complete(E_ABORT);
                sample->NonDelegatingRelease();
            }
        }
        return sample->status_;
    }
    void notifyAll() { changed_.notify_all(); }
    STREAM_TIME currentTime() {
        IMultiMediaStream* owner = nullptr;
        {
            std::lock_guard hold(lock_);
            owner = owner_;
            if (owner) owner->AddRef();
        }
        STREAM_TIME t = 0;
        if (owner) {
            owner->GetTime(&t);
            owner->Release();
        }
        return t;
    }
    void detach() {
        std::lock_guard hold(lock_);
        owner_ = nullptr;
    }
    STREAM_TIME lastTime() {
        std::lock_guard hold(lock_);
        return last_;
    }
    // After a seek: no data taken yet.
    void resetTime() {
        std::lock_guard hold(lock_);
        last_ = -1;
    }
    // The connection's type (major GUID_NULL when unconnected).
    CMediaType connection() {
        std::lock_guard hold(lock_);
        return pin_ && pin_->IsConnected() ? pin_->CurrentMediaType() : CMediaType();
    }

  protected:
    std::mutex lock_;
    std::condition_variable changed_;
    const bool write_;

  private:
    std::mutex send_;
    IMultiMediaStream* owner_;  // not a reference; cleared by DetachSampleStream
    MSPID purpose_;
    CBasePin* pin_ = nullptr;
    std::deque<StreamSampleBase*> waiting_;  // each with a reference
    bool running_ = false, flushing_ = false, eos_ = false;
    STREAM_TIME last_ = -1;
    static constexpr REFERENCE_TIME kJump = 50000;  // 5 ms
    REFERENCE_TIME anchor_ = -1;                    // time of the first byte counted; -1 none
    LONGLONG anchorBytes_ = 0, anchorRate_ = 0;
};

// A sample stream that also answers as `Media`, its IMediaStream of one purpose (id `mediaIid`, a
// constant): IMediaStream's calls on it are the sample stream's.
template <typename Media>
class SampleStreamAs : public SampleStream, public Media {
  public:
    SampleStreamAs(const char* name, IMultiMediaStream* owner, const MSPID& purpose, bool write,
                   const IID& mediaIid)
        : SampleStream(name, owner, purpose, write), mediaIid_(mediaIid) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaStream || iid == mediaIid_)
            return com::GetInterface(static_cast<Media*>(this), object);
        return baseInterface(iid, object);
    }
    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override {
        return SampleStream::GetMultiMediaStream(stream);
    }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override {
        return SampleStream::GetInformation(purpose, type);
    }
    HRESULT SetSameFormat(IMediaStream* other, DWORD flags) override {
        return SampleStream::SetSameFormat(other, flags);
    }
    HRESULT CreateSharedSample(IStreamSample* existing, DWORD flags, IStreamSample** sample) override {
        return SampleStream::CreateSharedSample(existing, flags, sample);
    }
    HRESULT SendEndOfStream(DWORD flags) override { return SampleStream::SendEndOfStream(flags); }

  private:
    const IID& mediaIid_;
};

// The streams of the two purposes.
SampleStream* NewVideoStream(IMultiMediaStream* owner, ddraw::IDirectDraw* directDraw, bool write);
SampleStream* NewAudioStream(IMultiMediaStream* owner, bool write);

}  // namespace platform::dshow
