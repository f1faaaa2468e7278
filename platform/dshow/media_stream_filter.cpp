/*
 * Turns the pushed data of a filter graph into samples that a caller pulls. SinkPin::Receive
 * copies each delivery into a StreamChannel, and a VideoSample or AudioSample takes it out again
 * during Update or CompletionStatus, writing to a surface or an audio block. Pin and stream share
 * the channel; its lock and condition variable pace the two sides, with one waiting frame for
 * video and a bounded byte queue for audio. The stream objects settle formats and create the
 * samples. A pin accepts data only while active, and a sample takes it only while the channel is
 * marked running.
 */
#include "platform/dshow/media_stream_filter.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/dshow/guids.h"

namespace platform::dshow {

namespace {

using namespace std::chrono_literals;
// Waits for data end here at the latest: a stalled graph must not hang its caller.
constexpr auto kHangGuard = 30s;
// Tested before an append, not after, so the queue can exceed this by one delivery: with 1,048,575
// bytes waiting, another sample is still let in.
constexpr size_t kMaxAudioBacklog = 1 << 20;

// The graph's end of a channel. Its streaming calls fill the channel and its state calls empty or
// block it; fields that change while streaming are touched under the channel's lock.
class SinkPin final : public CBaseInputPin {
  public:
    // The base class is initialised before channel_, so channel can still be read for the pin name
    // here and is moved from only afterwards.
    SinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, std::shared_ptr<StreamChannel> channel)
        : CBaseInputPin("stream sink", filter, lock, hr, channel->video ? u"Video" : u"Audio"),
          channel_(std::move(channel)) {}

    // The cbFormat test comes before each cast because pbFormat is then read as that header, and a
    // shorter block would be read past its end.
    HRESULT CheckMediaType(const CMediaType* type) override {
        if (channel_->video) {
            if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB32 ||
                type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER))
                return VFW_E_TYPE_NOT_ACCEPTED;
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
            // Positive heights mean bottom-up rows, which VideoSample::take counts on when it
            // flips the picture. The 16384 limit keeps a frame at or below 16384 * 16384 * 4
            // bytes, which is 1 GiB and still fits a LONG sample length.
            if (v->bmiHeader.biWidth <= 0 || v->bmiHeader.biHeight <= 0 || v->bmiHeader.biWidth > 16384 ||
                v->bmiHeader.biHeight > 16384 || v->bmiHeader.biBitCount != 32)
                return VFW_E_TYPE_NOT_ACCEPTED;
            return S_OK;
        }
        if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
            type->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* w = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        bool pcm = w->wFormatTag == WAVE_FORMAT_PCM || w->wFormatTag == 0xFFFE;
        int bits = w->wBitsPerSample;
        if (!pcm || w->nChannels == 0 || w->nSamplesPerSec == 0 ||
            (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    // Copies the agreed format into the channel so that streams and samples need not reach into
    // the pin. Size and connected change under one hold of the lock, so whoever sees connected
    // also sees the matching format.
    HRESULT CompleteConnect(IPin* receive) override {
        HRESULT hr = CBaseInputPin::CompleteConnect(receive);
        if (FAILED(hr)) return hr;
        std::lock_guard hold(channel_->lock);
        StreamChannel& c = *channel_;
        if (c.video) {
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat);
            c.width = v->bmiHeader.biWidth;
            c.height = v->bmiHeader.biHeight;
            c.frameTime = v->AvgTimePerFrame;
        } else {
            // Just the fixed part of the format is copied, so cbSize is zeroed: no extra bytes
            // follow it in the channel.
            std::memcpy(&c.input, type_.pbFormat, sizeof(WAVEFORMATEX));
            c.input.cbSize = 0;
        }
        c.connected = true;
        return S_OK;
    }
    // Once connected is cleared, Finished no longer waits for this pin. The inner scope frees the
    // channel lock before the base class is called.
    HRESULT BreakConnect() override {
        {
            std::lock_guard hold(channel_->lock);
            channel_->connected = false;
        }
        return CBaseInputPin::BreakConnect();
    }

    // Runs on the graph's streaming thread and holds it until the reader has made room, which is
    // how the reader's pace reaches the source. S_FALSE tells upstream that the data was refused
    // because of a flush or a stop.
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        LONG length = sample->GetActualDataLength();
        REFERENCE_TIME a = 0, b = 0;
        bool timed = SUCCEEDED(sample->GetTime(&a, &b));
        StreamChannel& c = *channel_;
        std::unique_lock hold(c.lock);
        // Part of both waits below, so that BeginFlush or setActive(false) can free a waiting
        // streaming thread. Without it the thread would stay until a reader took data, which may
        // never happen once the graph stops.
        auto blocked = [&] { return c.flushing || !c.active; };
        if (c.video) {
            size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4;
            // A sample too short for a whole picture is dropped with S_OK, so the stream goes on.
            // At 640 x 480 the minimum is 1,228,800 bytes.
            if (static_cast<size_t>(length) < bytes) return S_OK;
            // There is a single frame slot, so an unread frame is waited for and not overwritten;
            // video frames are not skipped here.
            c.changed.wait(hold, [&] { return !c.framePending || blocked(); });
            if (blocked()) return S_FALSE;
            c.frame.assign(p, p + bytes);
            c.framePending = true;
            // An untimed frame follows on from the one before: with frameTime 400000 and a
            // previous end of 800000 it covers 800000 to 1200000. A timed frame whose end is not
            // after its start lasts one frameTime instead.
            c.frameStart = timed ? a : c.frameEnd;
            c.frameEnd = timed ? (b > a ? b : a + c.frameTime) : c.frameStart + c.frameTime;
        } else {
            c.changed.wait(hold, [&] { return c.fifoBytes() < kMaxAudioBacklog || blocked(); });
            if (blocked()) return S_FALSE;
            AppendPcm(c, p, static_cast<size_t>(length), a, timed);
        }
        c.changed.notify_all();
        return S_OK;
    }
    // Marks the end without discarding anything. Samples first use up what is queued and report
    // the end of the stream after that.
    HRESULT EndOfStream() override {
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        std::lock_guard hold(channel_->lock);
        channel_->ended = true;
        channel_->changed.notify_all();
        return S_OK;
    }
    // The flag stays set until EndFlush, so a Receive already waiting on the channel wakes and
    // returns S_FALSE, and a later one does not queue anything either.
    HRESULT BeginFlush() override {
        CBaseInputPin::BeginFlush();
        std::lock_guard hold(channel_->lock);
        clearLocked(true);
        return S_OK;
    }
    HRESULT EndFlush() override {
        {
            std::lock_guard hold(channel_->lock);
            channel_->flushing = false;
        }
        return CBaseInputPin::EndFlush();
    }
    // Positions and the last frame kept for resampling belong to the previous segment, so they are
    // dropped, and an earlier end mark no longer holds for the data to come.
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        CBasePin::NewSegment(start, stop, rate);
        std::lock_guard hold(channel_->lock);
        channel_->segmentStart = start;
        channel_->ended = false;
        channel_->resamplePos = 0;
        channel_->lastFrame.clear();
        return S_OK;
    }

    // clearLocked notifies before active is changed, but the lock is held throughout, so a woken
    // thread cannot test its condition until both changes are in place. Activating clears nothing,
    // and doing it twice, as Pause followed by Run does, loses no data.
    void setActive(bool active) {
        std::lock_guard hold(channel_->lock);
        if (!active) clearLocked(false);
        channel_->active = active;
        channel_->changed.notify_all();
    }
    StreamChannel& channel() { return *channel_; }

  private:
    // The caller must hold the channel lock. Queued data and the end mark go, while the
    // connection, the format and the reader's position stay. BeginFlush passes true to keep
    // Receive out; a stop passes false and relies on active.
    void clearLocked(bool flushing) {
        StreamChannel& c = *channel_;
        c.flushing = flushing;
        c.framePending = false;
        c.ended = false;
        c.fifo.clear();
        c.fifoRead = 0;
        c.fifoTimed = false;
        c.changed.notify_all();
    }
    std::shared_ptr<StreamChannel> channel_;
};

}  // namespace

// Owns the pins, one per channel, and sums up the channels' progress for IRendererState. The pins
// go to the base class as plain pointers through GetPin and are deleted with the filter.
class MediaStreamFilter final : public CBaseFilter, public IRendererState {
  public:
    explicit MediaStreamFilter(HRESULT* hr)
        : CBaseFilter("MediaStreamFilter", nullptr, &lock_, CLSID_MediaStreamFilter, hr) {}
    ~MediaStreamFilter() override {
        for (SinkPin* p : pins_) delete p;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IRendererState) return com::GetInterface(static_cast<IRendererState*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < static_cast<int>(pins_.size()) ? pins_[static_cast<size_t>(n)] : nullptr;
    }
    // The pins are switched off before the base class stops, so a streaming thread waiting in
    // Receive is released first. In the other order, stopping could end up waiting for a thread
    // that itself waits for a reader.
    HRESULT Stop() override {
        for (SinkPin* p : pins_) p->setActive(false);
        return CBaseFilter::Stop();
    }
    // Pins take data from the paused state on, so the first frame and some audio can be queued
    // before Run.
    HRESULT Pause() override {
        HRESULT hr = CBaseFilter::Pause();
        for (SinkPin* p : pins_) p->setActive(true);
        return hr;
    }
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CBaseFilter::Run(start);
        for (SinkPin* p : pins_) p->setActive(true);
        return hr;
    }

    // Reports the furthest start time taken from any channel: video at 400000 and audio at 550000
    // give 550000. The channels are locked one after another, so the values need not stem from the
    // same instant.
    LONGLONG Position() override {
        LONGLONG at = 0;
        for (SinkPin* p : pins_) {
            std::lock_guard hold(p->channel().lock);
            if (p->channel().position > at) at = p->channel().position;
        }
        return at;
    }
    // One channel is enough: the flag is set when a sample's complete() has first taken data from
    // it.
    bool Prerolled() override {
        for (SinkPin* p : pins_) {
            std::lock_guard hold(p->channel().lock);
            if (p->channel().prerolled) return true;
        }
        return false;
    }
    // Unconnected pins do not hold up the result, since no end mark will reach them. The mark is
    // set when the graph signals the end, so this can be true while queued data is still unread.
    bool Finished() override {
        if (pins_.empty()) return false;
        for (SinkPin* p : pins_) {
            std::lock_guard hold(p->channel().lock);
            if (p->channel().connected && !p->channel().ended) return false;
        }
        return true;
    }

    // The pin is stored even when its constructor reported an error through hr, so that the
    // filter's destructor deletes it.
    HRESULT addPin(const std::shared_ptr<StreamChannel>& channel) {
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) SinkPin(this, &lock_, &hr, channel);
        if (!pin) return E_OUTOFMEMORY;
        pins_.push_back(pin);
        return hr;
    }

  private:
    CCritSec lock_;
    std::vector<SinkPin*> pins_;
};

// The caller receives one reference and has to release it. A non-null result can still come with a
// failure in hr, so both need checking.
MediaStreamFilter* NewMediaStreamFilter(HRESULT* hr) {
    auto* f = new (std::nothrow) MediaStreamFilter(hr);
    if (f) f->NonDelegatingAddRef();
    return f;
}

// The conversion to a base class needs the full class definition, which callers holding a
// forward-declared pointer do not have.
IBaseFilter* AsBaseFilter(MediaStreamFilter* filter) {
    return filter;
}

HRESULT AddSinkPin(MediaStreamFilter* filter, const std::shared_ptr<StreamChannel>& channel) {
    return filter ? filter->addPin(channel) : E_POINTER;
}

// ---- Streams and samples ----

namespace {

// What the video and audio streams share. owner_ is stored without a reference, so the owner must
// outlive the stream; GetMultiMediaStream adds a reference for its caller. The channel is shared
// with the pin and stays valid whichever of them goes first.
template <class Self, class Interface>
class StreamBase : public CUnknown, public Interface {
  public:
    StreamBase(const char* name, IMultiMediaStream* owner, const MSPID& purpose,
               std::shared_ptr<StreamChannel> c)
        : CUnknown(name, nullptr), owner_(owner), purpose_(purpose), channel_(std::move(c)) {}
    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = owner_;
        owner_->AddRef();
        return S_OK;
    }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override {
        if (purpose) *purpose = purpose_;
        if (type) *type = STREAMTYPE_READ;
        return S_OK;
    }
    HRESULT SetSameFormat(IMediaStream*, DWORD) override { return E_NOTIMPL; }
    HRESULT AllocateSample(DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateSharedSample(IUnknown*, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT SendEndOfStream(DWORD) override { return E_NOTIMPL; }

    StreamChannel& channel() { return *channel_; }

  protected:
    IMultiMediaStream* owner_;
    MSPID purpose_;
    std::shared_ptr<StreamChannel> channel_;
};

// The waits and the pending-update bookkeeping both sample kinds share.
template <class Interface>
class SampleBase : public CUnknown, public Interface {
  public:
    // The channel pointer is a bare one. It stays valid because the reference taken here keeps the
    // stream alive, and the stream holds a shared_ptr to the channel.
    SampleBase(const char* name, IMediaStream* stream, StreamChannel* channel)
        : CUnknown(name, nullptr), stream_(stream), channel_(channel) {
        stream_->AddRef();
    }
    ~SampleBase() override { stream_->Release(); }
    HRESULT GetMediaStream(IMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = stream_;
        stream_->AddRef();
        return S_OK;
    }
    // No clock is consulted: current receives the sample's own start time.
    HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) override {
        if (start) *start = start_;
        if (end) *end = end_;
        if (current) *current = start_;
        return S_OK;
    }
    HRESULT SetSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) override {
        if (start) start_ = *start;
        if (end) end_ = *end;
        return S_OK;
    }
    // An asynchronous update merely records the request; no thread works on it, and data is taken
    // when CompletionStatus is called. A synchronous one blocks here for up to the hang guard.
    // While a request is pending, a second one is refused with MS_E_BUSY.
    HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR) override {
        if (event || apc || (flags & SSUPDATE_CONTINUOUS)) return E_NOTIMPL;
        if (pending_) return MS_E_BUSY;
        if (flags & SSUPDATE_ASYNC) {
            pending_ = true;
            return MS_S_PENDING;
        }
        return complete(std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard), true);
    }
    // Does the work of an asynchronous update on the caller's thread. Without COMPSTAT_WAIT the
    // wait is zero, so the call is a poll. Even 0xFFFFFFFF is cut to the hang guard, so a waiting
    // caller can get MS_S_PENDING back and must be ready to ask again.
    HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) override {
        if (!pending_) return status_;
        // Aborting drops just the request. Nothing has been taken from the channel yet, so a
        // queued frame or audio block is still there for the next update.
        if (flags & COMPSTAT_ABORT) {
            pending_ = false;
            return status_ = E_ABORT;
        }
        auto wait = std::chrono::milliseconds(0);
        if (flags & COMPSTAT_WAIT)
            wait = milliseconds == 0xFFFFFFFF
                       ? std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard)
                       : std::chrono::milliseconds(milliseconds);
        HRESULT hr = complete(wait, false);
        // A request that found no data stays pending so it can be tried again; any other result,
        // failures included, ends it.
        if (hr != MS_S_PENDING) pending_ = false;
        return hr;
    }

  protected:
    // Takes the next data within `wait`: MS_S_PENDING when none came (or E_FAIL when a sync update
    // found none within the hang guard).
    HRESULT complete(std::chrono::milliseconds wait, bool sync) {
        StreamChannel& c = *channel_;
        std::unique_lock hold(c.lock);
        if (!c.running) return status_ = MS_E_NOTRUNNING;
        // The lock is released during the wait, which lets Receive fill the channel. wait_for
        // returns the condition's last value, so got is false only if time ran out with no data,
        // no end and the channel still running.
        bool got = c.changed.wait_for(hold, wait, [&] { return ready(c) || c.ended || !c.running; });
        if (!c.running) return status_ = MS_E_NOTRUNNING;
        if (!got) {
            if (sync) return status_ = E_FAIL;
            return MS_S_PENDING;
        }
        // The end is reported only when nothing usable is left. With a 4096-byte audio block and
        // 1000 bytes queued after the end, ready is false but partial is true, so this call
        // delivers the 1000 bytes and the next one gets MS_S_ENDOFSTREAM.
        if (!ready(c) && c.ended && !partial(c)) {
            atEnd();
            return status_ = MS_S_ENDOFSTREAM;
        }
        // take runs under the channel lock, so Receive cannot replace the data during the copy. It
        // also sets start_ and end_, which is why the position is published after it. The
        // notification then wakes a Receive that was waiting for room.
        status_ = take(c);
        c.prerolled = true;
        c.position = start_;
        c.takenEnd = end_;
        c.changed.notify_all();
        return status_;
    }
    // These hooks are called with the channel lock held and must not lock it again. ready means a
    // full delivery is possible, partial that a smaller one is acceptable once the stream has
    // ended.
    virtual bool ready(StreamChannel& c) = 0;
    virtual bool partial(StreamChannel&) { return false; }
    virtual void atEnd() {}
    virtual HRESULT take(StreamChannel& c) = 0;

    IMediaStream* stream_;
    StreamChannel* channel_;
    STREAM_TIME start_ = 0, end_ = 0;
    bool pending_ = false;
    HRESULT status_ = S_OK;
};

// Takes the waiting frame and draws it onto its surface, scaled to the surface's size. It holds
// its own reference on the surface, so the surface outlasts the caller's release.
class VideoSample final : public SampleBase<IDirectDrawStreamSample> {
  public:
    VideoSample(IMediaStream* stream, StreamChannel* channel, IDirectDrawSurface* surface)
        : SampleBase("VideoSample", stream, channel), surface_(surface) {
        surface_->AddRef();
    }
    ~VideoSample() override { surface_->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IDirectDrawStreamSample || iid == IID_IStreamSample)
            return com::GetInterface(static_cast<IDirectDrawStreamSample*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* clip) override {
        if (surface) {
            *surface = surface_;
            surface_->AddRef();
        }
        // The clip is the whole surface, in line with SetRect, which accepts no smaller area.
        if (clip) {
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            surface_->GetSurfaceDesc(&d);
            *clip = RECT{0, 0, static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
        }
        return S_OK;
    }
    HRESULT SetRect(const RECT*) override { return E_NOTIMPL; }

  private:
    bool ready(StreamChannel& c) override { return c.framePending; }
    HRESULT take(StreamChannel& c) override {
        // The slot is freed before the surface is locked, so a frame counts as used even if the
        // lock fails and the source can carry on.
        c.framePending = false;
        start_ = c.frameStart;
        end_ = c.frameEnd;
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        if (FAILED(surface_->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return E_FAIL;
        // Bytes per pixel: 4 or 3 for the 32-bit and 24-bit formats that VideoStream::SetFormat
        // accepts.
        int bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount) / 8;
        int dw = static_cast<int>(d.dwWidth), dh = static_cast<int>(d.dwHeight);
        auto* dst = static_cast<uint8_t*>(d.lpSurface);
        for (int y = 0; y < dh; ++y) {
            // Picks the nearest source row and flips it, since the source is stored bottom row
            // first. From height 240 to 480, y = 0 reads row 239 and y = 479 reads row 0.
            int sy = c.height - 1 - static_cast<int>(static_cast<int64_t>(y) * c.height / dh);
            const uint8_t* srow = c.frame.data() + static_cast<size_t>(sy) * static_cast<size_t>(c.width) * 4;
            // Rows are stepped by the surface's pitch in bytes, which may be larger than the
            // visible width because of padding.
            uint8_t* drow = dst + static_cast<ptrdiff_t>(y) * d.lPitch;
            // Equal widths and 4-byte pixels let a row be copied whole. The heights may still
            // differ, as the source row has already been chosen.
            if (dw == c.width && bpp == 4) {
                std::memcpy(drow, srow, static_cast<size_t>(dw) * 4);
                continue;
            }
            // Otherwise each pixel takes the nearest source column: from width 320 to 640, x = 639
            // reads column 319. Three colour bytes are copied, and a fourth, if there is one, is
            // zeroed, whereas the whole-row copy keeps the source's fourth byte.
            for (int x = 0; x < dw; ++x) {
                const uint8_t* s = srow + static_cast<size_t>(static_cast<int64_t>(x) * c.width / dw) * 4;
                uint8_t* o = drow + static_cast<ptrdiff_t>(x) * bpp;
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
                if (bpp == 4) o[3] = 0;
            }
        }
        surface_->Unlock(nullptr);
        return S_OK;
    }

    IDirectDrawSurface* surface_;
};

// Moves queued PCM into the caller's IAudioData block and works out the block's times from its
// byte count.
class AudioSample final : public SampleBase<IAudioStreamSample> {
  public:
    AudioSample(IMediaStream* stream, StreamChannel* channel, IAudioData* data)
        : SampleBase("AudioSample", stream, channel), data_(data) {
        data_->AddRef();
    }
    ~AudioSample() override { data_->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IAudioStreamSample || iid == IID_IStreamSample)
            return com::GetInterface(static_cast<IAudioStreamSample*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetAudioData(IAudioData** data) override {
        if (!data) return E_POINTER;
        *data = data_;
        data_->AddRef();
        return S_OK;
    }

  private:
    // If GetInfo fails because no buffer has been set, length stays 0. That is why ready also asks
    // for a capacity above zero: otherwise an empty queue would count as enough for an empty
    // block.
    DWORD capacity() {
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        data_->GetInfo(&length, &p, &actual);
        return length;
    }
    // A block is ready when the buffer can be filled, or what is left once the stream ended.
    bool ready(StreamChannel& c) override { return c.fifoBytes() >= capacity() && capacity() > 0; }
    bool partial(StreamChannel& c) override { return c.fifoBytes() > 0; }
    // Clears the length left by the previous block, so that a reader does not play it again at the
    // end.
    void atEnd() override { data_->SetActual(0); }
    HRESULT take(StreamChannel& c) override {
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        data_->GetInfo(&length, &p, &actual);
        const WAVEFORMATEX& f = c.output();
        // Takes what is queued or what fits, whichever is less, then rounds down to whole sample
        // frames. With 5000 bytes queued, a 4098-byte block and an alignment of 4, n is 4096; the
        // rest stays queued.
        size_t n = c.fifoBytes() < length ? c.fifoBytes() : length;
        if (f.nBlockAlign > 0) n -= n % f.nBlockAlign;
        if (p && n) std::memcpy(p, c.fifo.data() + c.fifoRead, n);
        c.fifoRead += n;
        // Reading moves an offset and does not shift the queue each time. The used front is erased
        // once it exceeds half, so fewer bytes are moved than were consumed: in a queue of 10000,
        // an offset of 4000 is left alone, while 8000 moves the last 2000 down.
        if (c.fifoRead == c.fifo.size()) {
            c.fifo.clear();
            c.fifoRead = 0;
        } else if (c.fifoRead > c.fifo.size() / 2) {
            c.fifo.erase(c.fifo.begin(), c.fifo.begin() + static_cast<ptrdiff_t>(c.fifoRead));
            c.fifoRead = 0;
        }
        data_->SetActual(static_cast<DWORD>(n));
        // Times count 10,000,000 units per second: 17640 bytes at 88200 bytes per second last
        // 2,000,000 units. The end becomes the queue's new time, so the next block joins on
        // without a gap. A rate of 0 is replaced by 1 to avoid dividing by zero.
        start_ = c.fifoTime;
        LONGLONG rate = f.nAvgBytesPerSec ? f.nAvgBytesPerSec : 1;
        end_ = start_ + static_cast<LONGLONG>(n) * 10000000 / rate;
        c.fifoTime = end_;
        return n ? S_OK : MS_S_ENDOFSTREAM;
    }

    IAudioData* data_;
};

// Describes the video format to callers and creates samples bound to a surface. format_ and
// formatSet_ are guarded by the channel lock, like the channel's own fields.
class VideoStream final : public StreamBase<VideoStream, IDirectDrawMediaStream> {
  public:
    VideoStream(IMultiMediaStream* owner, IDirectDraw* draw, std::shared_ptr<StreamChannel> c)
        : StreamBase("VideoStream", owner, MSPID_PrimaryVideo, std::move(c)), draw_(draw) {
        if (draw_) draw_->AddRef();
    }
    ~VideoStream() override { com::SafeRelease(draw_); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IDirectDrawMediaStream || iid == IID_IMediaStream)
            return com::GetInterface(static_cast<IDirectDrawMediaStream*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    // A format chosen through SetFormat wins over the connected one and is also returned before
    // any connection. Only with neither is there no stream to describe.
    HRESULT GetFormat(DDSURFACEDESC* current, void** palette, DDSURFACEDESC* desired, DWORD* flags) override {
        if (palette) *palette = nullptr;
        if (flags) *flags = 0;
        DDSURFACEDESC d{};
        {
            std::lock_guard hold(channel_->lock);
            if (!channel_->connected && !formatSet_) return MS_E_NOSTREAM;
            d = formatSet_ ? format_ : native(*channel_);
        }
        if (current) *current = d;
        if (desired) *desired = d;
        return S_OK;
    }
    // Fields the caller leaves out are taken from the connected picture, each on its own: for a
    // 640 x 480 source, a request for width 320 alone gives 320 x 480. If no size is known from
    // either side, the zero test refuses the request.
    HRESULT SetFormat(const DDSURFACEDESC* format, void*) override {
        if (!format) return E_POINTER;
        DDSURFACEDESC d = *format;
        std::lock_guard hold(channel_->lock);
        DDSURFACEDESC n = native(*channel_);
        if (!(d.dwFlags & ddraw::DDSD_WIDTH) || d.dwWidth == 0) d.dwWidth = n.dwWidth;
        if (!(d.dwFlags & ddraw::DDSD_HEIGHT) || d.dwHeight == 0) d.dwHeight = n.dwHeight;
        DWORD bits = (d.dwFlags & ddraw::DDSD_PIXELFORMAT) ? d.ddpfPixelFormat.dwRGBBitCount : 32;
        if (bits != 24 && bits != 32) return DDERR_INVALIDPIXELFORMAT_();
        if (d.dwWidth == 0 || d.dwHeight == 0 || d.dwWidth > 16384 || d.dwHeight > 16384) return E_INVALIDARG;
        // Flags, caps and colour masks are rebuilt whatever the caller passed, so the stored
        // format describes a plain system-memory surface that CreateSample can ask for.
        d.dwSize = sizeof d;
        d.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_HEIGHT | ddraw::DDSD_WIDTH | ddraw::DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN | ddraw::DDSCAPS_SYSTEMMEMORY;
        rgb(&d.ddpfPixelFormat, bits);
        format_ = d;
        formatSet_ = true;
        return S_OK;
    }
    HRESULT GetDirectDraw(IDirectDraw** draw) override {
        if (!draw) return E_POINTER;
        *draw = draw_;
        if (draw_) draw_->AddRef();
        return S_OK;
    }
    HRESULT SetDirectDraw(IDirectDraw* draw) override {
        // The new object is referenced before the old one is released; when both are the same, the
        // reverse order could destroy it in between.
        if (draw) draw->AddRef();
        com::SafeRelease(draw_);
        draw_ = draw;
        return S_OK;
    }
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT*, DWORD,
                         IDirectDrawStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        // From here on s carries one reference owned by this function, whether the surface came
        // from the caller or was created. Creating one needs a DirectDraw object and a format
        // known to GetFormat.
        IDirectDrawSurface* s = surface;
        if (s) {
            s->AddRef();
        } else {
            if (!draw_) return MS_E_NOTINIT;
            DDSURFACEDESC d{};
            HRESULT hr = GetFormat(&d, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            hr = draw_->CreateSurface(&d, &s, nullptr);
            if (FAILED(hr)) return hr;
        }
        auto* vs = new (std::nothrow) VideoSample(this, channel_.get(), s);
        // VideoSample has taken its own reference by now, so this one is given up. If the
        // allocation failed, the same line frees a surface created above.
        s->Release();
        if (!vs) return E_OUTOFMEMORY;
        return HandOut(vs, IID_IDirectDrawStreamSample, reinterpret_cast<void**>(sample));
    }
    HRESULT GetTimePerFrame(STREAM_TIME* frameTime) override {
        if (!frameTime) return E_POINTER;
        std::lock_guard hold(channel_->lock);
        if (!channel_->connected) return MS_E_NOSTREAM;
        *frameTime = channel_->frameTime;
        return S_OK;
    }

  private:
    static HRESULT DDERR_INVALIDPIXELFORMAT_() { return ddraw::DDERR_INVALIDPIXELFORMAT; }
    // Both depths use the same masks with blue in the lowest byte. That matches the source's byte
    // order, so VideoSample copies the bytes without swapping them.
    static void rgb(ddraw::DDPIXELFORMAT* pf, DWORD bits) {
        *pf = ddraw::DDPIXELFORMAT{};
        pf->dwSize = sizeof *pf;
        pf->dwFlags = ddraw::DDPF_RGB;
        pf->dwRGBBitCount = bits;
        pf->dwRBitMask = 0xFF0000;
        pf->dwGBitMask = 0x00FF00;
        pf->dwBBitMask = 0x0000FF;
    }
    // The caller must hold the channel lock, as width and height change when a pin connects.
    static DDSURFACEDESC native(const StreamChannel& c) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_HEIGHT | ddraw::DDSD_WIDTH | ddraw::DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(c.width);
        d.dwHeight = static_cast<DWORD>(c.height);
        d.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN | ddraw::DDSCAPS_SYSTEMMEMORY;
        rgb(&d.ddpfPixelFormat, 32);
        return d;
    }

    IDirectDraw* draw_;
    DDSURFACEDESC format_{};
    bool formatSet_ = false;
};

// Reports and records the audio format and creates samples on a caller's data block. The wanted
// format is kept in the channel, where the pin's side can see it too.
class AudioStream final : public StreamBase<AudioStream, IAudioMediaStream> {
  public:
    AudioStream(IMultiMediaStream* owner, std::shared_ptr<StreamChannel> c)
        : StreamBase("AudioStream", owner, MSPID_PrimaryAudio, std::move(c)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IAudioMediaStream || iid == IID_IMediaStream)
            return com::GetInterface(static_cast<IAudioMediaStream*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    // Unlike the video stream, the connected input format comes first here, even if another was
    // requested; the wanted format answers only while nothing is connected.
    HRESULT GetFormat(WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        std::lock_guard hold(channel_->lock);
        if (channel_->connected) {
            *format = channel_->input;
        } else if (channel_->wantedSet) {
            *format = channel_->wanted;
        } else {
            return MS_E_NOSTREAM;
        }
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 || format->nChannels > 8 ||
            format->nSamplesPerSec == 0 || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16))
            return E_INVALIDARG;
        std::lock_guard hold(channel_->lock);
        WAVEFORMATEX w = *format;
        // Alignment and byte rate are computed anew and the caller's values ignored, so they
        // always agree with the other fields: 2 channels of 16 bits at 22050 Hz give 4 and 88200.
        w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
        w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
        w.cbSize = 0;
        channel_->wanted = w;
        channel_->wantedSet = true;
        return S_OK;
    }
    // A data block is required here, while the video stream can create a missing surface itself.
    HRESULT CreateSample(IAudioData* data, DWORD, IAudioStreamSample** sample) override {
        if (!data || !sample) return E_POINTER;
        *sample = nullptr;
        auto* s = new (std::nothrow) AudioSample(this, channel_.get(), data);
        if (!s) return E_OUTOFMEMORY;
        return HandOut(s, IID_IAudioStreamSample, reinterpret_cast<void**>(sample));
    }
};

// Describes one block of PCM memory, either allocated here or lent by the caller. owned_ records
// which, and a lent block must stay valid for as long as this object uses it.
class AudioData final : public CUnknown, public IAudioData {
  public:
    AudioData() : CUnknown("AudioData", nullptr) {}
    ~AudioData() override {
        if (owned_) delete[] data_;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IAudioData || iid == IID_IMemoryData)
            return com::GetInterface(static_cast<IAudioData*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    // data null: the object allocates the block itself.
    HRESULT SetBuffer(DWORD size, BYTE* data, DWORD flags) override {
        if (flags || size == 0) return E_INVALIDARG;
        // Only a block allocated here is freed. owned_ has to be read for the old block before the
        // next line sets it for the new one.
        if (owned_) delete[] data_;
        owned_ = data == nullptr;
        data_ = data ? data : new (std::nothrow) BYTE[size];
        // After a failed allocation data_ is null, so GetInfo answers MS_E_NOTINIT and a later
        // delete[] does nothing.
        if (!data_) return E_OUTOFMEMORY;
        size_ = size;
        actual_ = 0;
        return S_OK;
    }
    HRESULT GetInfo(DWORD* length, BYTE** data, DWORD* actual) override {
        if (!data_) return MS_E_NOTINIT;
        if (length) *length = size_;
        if (data) *data = data_;
        if (actual) *actual = actual_;
        return S_OK;
    }
    HRESULT SetActual(DWORD actual) override {
        if (actual > size_) return E_INVALIDARG;
        actual_ = actual;
        return S_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        *format = format_;
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        if (format->wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
        format_ = *format;
        format_.cbSize = 0;
        return S_OK;
    }

  private:
    BYTE* data_ = nullptr;
    bool owned_ = false;
    DWORD size_ = 0, actual_ = 0;
    // The default is self-consistent: 2 channels of 16 bits make 4 bytes per frame, and 22050
    // frames per second make 88200 bytes.
    WAVEFORMATEX format_{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
};

}  // namespace

// The stream takes its own reference on draw but none on owner, so the caller has to keep owner
// alive. Null is returned if the allocation fails.
IMediaStream* NewVideoStream(IMultiMediaStream* owner, IDirectDraw* draw,
                             std::shared_ptr<StreamChannel> channel) {
    auto* s = new (std::nothrow) VideoStream(owner, draw, std::move(channel));
    if (!s) return nullptr;
    IMediaStream* out = nullptr;
    HandOut(s, IID_IMediaStream, reinterpret_cast<void**>(&out));
    return out;
}

IMediaStream* NewAudioStream(IMultiMediaStream* owner, std::shared_ptr<StreamChannel> channel) {
    auto* s = new (std::nothrow) AudioStream(owner, std::move(channel));
    if (!s) return nullptr;
    IMediaStream* out = nullptr;
    HandOut(s, IID_IMediaStream, reinterpret_cast<void**>(&out));
    return out;
}

// An outer object is refused because AudioData passes none on to CUnknown. The new object has no
// memory block yet, so SetBuffer must be called before GetInfo succeeds.
HRESULT CreateAudioData(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return HandOut(new (std::nothrow) AudioData(), iid, object);
}

}  // namespace platform::dshow
