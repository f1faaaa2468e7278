// Sample streams of multimedia streams: the media stream filter and its input pins, the video stream
// with DirectDraw samples, the audio stream with IAudioData samples, and the audio data block.
#include "platform/dshow/media_streams.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/dshow/media_filters.h"
#include "platform/win32/sync.h"

namespace platform::dshow {

namespace {

using ddraw::DDSURFACEDESC;
using ddraw::IDirectDraw;
using ddraw::IDirectDrawSurface;

constexpr DWORD kInfinite = 0xFFFFFFFF;

class SampleStream;
class MediaStreamFilter;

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
    // Write mode: the one type the output pin offers (major GUID_NULL before the format is set).
    virtual CMediaType outputType() = 0;
    bool writing() const { return write_; }

    // Write mode: one sample of `size` bytes with its times, to the output pin.
    HRESULT deliver(const BYTE* data, LONG size, REFERENCE_TIME start, REFERENCE_TIME end) {
        std::lock_guard sending(send_);
        auto* out = static_cast<CBaseOutputPin*>(pin_);
        if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
        IMediaSample* m = nullptr;
        HRESULT hr = out->GetDeliveryBuffer(&m, size);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        m->GetPointer(&p);
        if (size > 0) std::memcpy(p, data, static_cast<size_t>(size));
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
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG left = sample->GetActualDataLength();
        REFERENCE_TIME a = 0, b = 0;
        HRESULT timed = sample->GetTime(&a, &b);
        if (FAILED(timed)) a = b = last_ < 0 ? 0 : last_;
        if (timed == VFW_S_NO_STOP_TIME) b = a;
        if (left <= 0) return S_OK;
        const REFERENCE_TIME first = a;
        std::unique_lock hold(lock_);
        const LONG total = left;
        while (left > 0) {
            changed_.wait(hold, [&] { return !waiting_.empty() || flushing_ || !running_; });
            if (flushing_ || !running_) return flushing_ ? S_FALSE : VFW_E_WRONG_STATE;
            StreamSampleBase* s = waiting_.front();
            bool full = false;
            LONG used = s->fill(data + (total - left), left, type, a, b, &full);
            left -= used;
            // Times within the sample move on with the bytes used.
            a = first + (b - first) * (total - left) / total;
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
            if (!begin) eos_ = false;
            for (StreamSampleBase* s : waiting_) s->drop();
        }
        changed_.notify_all();
    }
    // A stop ends the updates still waiting (MS_S_NOUPDATE).
    void setRunning(bool running) {
        {
            std::lock_guard hold(lock_);
            running_ = running;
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
            if (milliseconds == kInfinite)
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
};

StreamSampleBase::StreamSampleBase(const char* name, SampleStream* stream)
    : CUnknown(name, nullptr), stream_(stream) {
    stream_->NonDelegatingAddRef();
}

StreamSampleBase::~StreamSampleBase() {
    stream_->NonDelegatingRelease();
}

HRESULT StreamSampleBase::getMediaStream(IMediaStream** stream) {
    if (!stream) return E_POINTER;
    *stream = stream_;
    stream_->AddRef();
    return S_OK;
}

HRESULT StreamSampleBase::getSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) {
    if (current) *current = stream_->currentTime();
    // The times are the stream's; read under its lock through status() to see a completed update.
    stream_->status(this, 0, 0);
    if (start) *start = start_;
    if (end) *end = end_;
    return S_OK;
}

HRESULT StreamSampleBase::setSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) {
    if (start) start_ = *start;
    if (end) end_ = *end;
    return S_OK;
}

HRESULT StreamSampleBase::update(DWORD flags, HANDLE event, void* apc) {
    if (apc) return E_NOTIMPL;
    if (flags & ~SSUPDATE_ASYNC) return E_INVALIDARG;
    // The caller's event, which it keeps open until the update completes.
    event_ = event;
    return stream_->queue(this, (flags & SSUPDATE_ASYNC) != 0);
}

HRESULT StreamSampleBase::completionStatus(DWORD flags, DWORD milliseconds) {
    return stream_->status(this, flags, milliseconds);
}

void StreamSampleBase::complete(HRESULT status) {
    status_ = status;
    if (event_) win32::SetEvent(event_);
    stream_->notifyAll();
}

// ---- Video ----

struct PixelLayout {
    int bits = 32;
    DWORD r = 0xFF0000, g = 0xFF00, b = 0xFF;
};

// Copies one picture (RGB24 or RGB32, bottom-up when its height is positive) into `rect` of a locked
// surface, nearest pixel when the sizes differ.
void drawPicture(const BYTE* data, LONG size, const VIDEOINFOHEADER& v, const DDSURFACEDESC& d, RECT rect) {
    const int bits = v.bmiHeader.biBitCount;
    if (bits != 24 && bits != 32) return;
    const LONG w = v.bmiHeader.biWidth, h = std::abs(v.bmiHeader.biHeight);
    if (w <= 0 || h <= 0) return;
    const LONG stride = ((w * bits / 8) + 3) & ~3;
    if (size < stride * h) return;
    const bool bottomUp = v.bmiHeader.biHeight > 0;
    const LONG dw = rect.right - rect.left, dh = rect.bottom - rect.top;
    const int outBits = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
    const bool is565 = d.ddpfPixelFormat.dwGBitMask == 0x07E0;
    auto* base = static_cast<BYTE*>(d.lpSurface);
    for (LONG y = 0; y < dh; ++y) {
        LONG sy = y * h / dh;
        const BYTE* row = data + (bottomUp ? h - 1 - sy : sy) * stride;
        BYTE* out = base + (rect.top + y) * d.lPitch;
        for (LONG x = 0; x < dw; ++x) {
            const BYTE* p = row + (x * w / dw) * (bits / 8);
            const LONG ox = rect.left + x;
            switch (outBits) {
                case 32: {
                    BYTE* q = out + ox * 4;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    break;
                }
                case 24: {
                    BYTE* q = out + ox * 3;
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    break;
                }
                case 16: {
                    WORD px = is565 ? static_cast<WORD>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3)
                                    : static_cast<WORD>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
                    std::memcpy(out + ox * 2, &px, 2);
                    break;
                }
                default:
                    return;
            }
        }
    }
}

class VideoStream;

class VideoSample final : public StreamSampleBase, public IDirectDrawStreamSample {
  public:
    VideoSample(SampleStream* stream, IDirectDrawSurface* surface, RECT rect)
        : StreamSampleBase("VideoSample", stream), surface_(surface), rect_(rect) {
        surface_->AddRef();
    }
    ~VideoSample() override { surface_->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IStreamSample || iid == IID_IDirectDrawStreamSample)
            return com::GetInterface(static_cast<IDirectDrawStreamSample*>(this), object);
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
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override {
        if (surface) {
            *surface = surface_;
            surface_->AddRef();
        }
        if (rect) *rect = rect_;
        return S_OK;
    }
    HRESULT SetRect(const RECT* rect) override {
        if (!rect) return E_POINTER;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        surface_->GetSurfaceDesc(&d);
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            rect->right > static_cast<LONG>(d.dwWidth) || rect->bottom > static_cast<LONG>(d.dwHeight))
            return E_INVALIDARG;
        rect_ = *rect;
        return S_OK;
    }

    LONG fill(const BYTE* data, LONG size, const CMediaType& type, REFERENCE_TIME start, REFERENCE_TIME end,
              bool* full) override {
        *full = true;
        start_ = start;
        end_ = end;
        if (type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) return size;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        if (FAILED(surface_->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return size;
        drawPicture(data, size, *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat), d, rect_);
        surface_->Unlock(nullptr);
        return size;
    }

    // The sample's rectangle as a bottom-up picture of the stream's type (the same depth), nearest
    // pixel when the sizes differ.
    HRESULT send() override {
        CMediaType t = stream_->outputType();
        if (t.majortype == GUID_NULL) return MS_E_NOSTREAM;
        const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
        const LONG w = b.biWidth, h = b.biHeight, bytes = b.biBitCount / 8;
        const LONG stride = (w * bytes + 3) & ~3;
        frame_.assign(static_cast<size_t>(stride * h), 0);
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        HRESULT hr = surface_->Lock(nullptr, &d, ddraw::DDLOCK_WAIT | ddraw::DDLOCK_READONLY, nullptr);
        if (FAILED(hr)) return hr;
        if (static_cast<LONG>(d.ddpfPixelFormat.dwRGBBitCount) == b.biBitCount) {
            const LONG rw = rect_.right - rect_.left, rh = rect_.bottom - rect_.top;
            const auto* base = static_cast<const BYTE*>(d.lpSurface);
            for (LONG y = 0; y < h; ++y) {
                const BYTE* in = base + (rect_.top + y * rh / h) * d.lPitch;
                BYTE* out = frame_.data() + (h - 1 - y) * stride;
                for (LONG x = 0; x < w; ++x)
                    std::memcpy(out + x * bytes, in + (rect_.left + x * rw / w) * bytes,
                                static_cast<size_t>(bytes));
            }
        }
        surface_->Unlock(nullptr);
        return stream_->deliver(frame_.data(), static_cast<LONG>(frame_.size()), start_, end_);
    }

  private:
    IDirectDrawSurface* surface_;
    RECT rect_;
    std::vector<BYTE> frame_;  // reused for every picture sent
};

class VideoStream final : public SampleStream, public IDirectDrawMediaStream {
  public:
    VideoStream(IMultiMediaStream* owner, IDirectDraw* directDraw, bool write)
        : SampleStream("VideoStream", owner, MSPID_PrimaryVideo, write), directDraw_(directDraw) {
        if (directDraw_) directDraw_->AddRef();
    }
    ~VideoStream() override { com::SafeRelease(directDraw_); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaStream || iid == IID_IDirectDrawMediaStream)
            return com::GetInterface(static_cast<IDirectDrawMediaStream*>(this), object);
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

    const GUID& major() const override { return MEDIATYPE_Video; }
    // Uncompressed 24 or 32-bit RGB pictures.
    HRESULT checkType(const CMediaType& t) override {
        if (t.majortype != MEDIATYPE_Video || t.formattype != FORMAT_VideoInfo ||
            t.cbFormat < sizeof(VIDEOINFOHEADER) || !t.pbFormat)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (t.subtype != MEDIASUBTYPE_RGB32 && t.subtype != MEDIASUBTYPE_RGB24)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetFormat(DDSURFACEDESC* current, IUnknown** palette, DDSURFACEDESC* desired,
                      DWORD* flags) override {
        if (palette) *palette = nullptr;
        if (flags) *flags = 0;
        LONG w = 0, h = 0;
        if (!size(&w, &h)) return MS_E_NOSTREAM;
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_WIDTH | ddraw::DDSD_HEIGHT | ddraw::DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN | ddraw::DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat.dwSize = sizeof(d.ddpfPixelFormat);
        d.ddpfPixelFormat.dwFlags = ddraw::DDPF_RGB;
        {
            std::lock_guard hold(lock_);
            d.ddpfPixelFormat.dwRGBBitCount = static_cast<DWORD>(pixels_.bits);
            d.ddpfPixelFormat.dwRBitMask = pixels_.r;
            d.ddpfPixelFormat.dwGBitMask = pixels_.g;
            d.ddpfPixelFormat.dwBBitMask = pixels_.b;
        }
        if (current) *current = d;
        if (desired) *desired = d;
        return S_OK;
    }
    HRESULT SetFormat(const DDSURFACEDESC* format, IUnknown* palette) override {
        if (!format) return E_POINTER;
        if (palette) return E_NOTIMPL;
        PixelLayout p;
        if (format->dwFlags & ddraw::DDSD_PIXELFORMAT) {
            const auto& f = format->ddpfPixelFormat;
            if (!(f.dwFlags & ddraw::DDPF_RGB)) return DDERR_INVALIDSURFACETYPE;
            p.bits = static_cast<int>(f.dwRGBBitCount);
            if (p.bits == 16) {
                const bool is565 = f.dwGBitMask == 0x07E0;
                p.r = is565 ? 0xF800 : 0x7C00;
                p.g = is565 ? 0x07E0 : 0x03E0;
                p.b = 0x1F;
            } else if (p.bits != 24 && p.bits != 32) {
                return DDERR_INVALIDSURFACETYPE;
            }
        }
        std::lock_guard hold(lock_);
        if (format->dwFlags & ddraw::DDSD_PIXELFORMAT) pixels_ = p;
        if ((format->dwFlags & ddraw::DDSD_WIDTH) && (format->dwFlags & ddraw::DDSD_HEIGHT)) {
            if (format->dwWidth == 0 || format->dwHeight == 0) return E_INVALIDARG;
            width_ = static_cast<LONG>(format->dwWidth);
            height_ = static_cast<LONG>(format->dwHeight);
        }
        return S_OK;
    }
    HRESULT GetDirectDraw(IDirectDraw** directDraw) override {
        if (!directDraw) return E_POINTER;
        std::lock_guard hold(lock_);
        *directDraw = directDraw_;
        if (directDraw_) directDraw_->AddRef();
        return S_OK;
    }
    HRESULT SetDirectDraw(IDirectDraw* directDraw) override {
        std::lock_guard hold(lock_);
        if (directDraw) directDraw->AddRef();
        com::SafeRelease(directDraw_);
        directDraw_ = directDraw;
        return S_OK;
    }
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD,
                         IDirectDrawStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        IDirectDrawSurface* s = surface;
        if (s) {
            s->AddRef();
        } else {
            DDSURFACEDESC d{};
            HRESULT hr = GetFormat(&d, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            IDirectDraw* dd = nullptr;
            GetDirectDraw(&dd);
            if (!dd) {
                hr = ddraw::DirectDrawCreate(nullptr, &dd, nullptr);
                if (FAILED(hr)) return hr;
                dd->SetCooperativeLevel(nullptr, ddraw::DDSCL_NORMAL);
                SetDirectDraw(dd);
            }
            hr = dd->CreateSurface(&d, &s, nullptr);
            dd->Release();
            if (FAILED(hr)) return hr;
        }
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        s->GetSurfaceDesc(&d);
        RECT whole{0, 0, static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
        auto* v = new (std::nothrow) VideoSample(this, s, whole);
        s->Release();
        if (!v) return E_OUTOFMEMORY;
        v->NonDelegatingAddRef();
        HRESULT hr = rect ? v->SetRect(rect) : S_OK;
        if (FAILED(hr)) {
            v->NonDelegatingRelease();
            return hr;
        }
        *sample = v;
        return S_OK;
    }
    HRESULT AllocateSample(DWORD flags, IStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        if (flags) return E_INVALIDARG;
        IDirectDrawStreamSample* s = nullptr;
        HRESULT hr = CreateSample(nullptr, nullptr, 0, &s);
        if (SUCCEEDED(hr)) *sample = s;
        return hr;
    }
    CMediaType outputType() override {
        LONG w = 0, h = 0;
        if (!size(&w, &h)) return CMediaType();
        PixelLayout p;
        {
            std::lock_guard hold(lock_);
            p = pixels_;
        }
        CMediaType mt(MEDIATYPE_Video);
        mt.subtype = p.bits == 32    ? MEDIASUBTYPE_RGB32
                     : p.bits == 24  ? MEDIASUBTYPE_RGB24
                     : p.g == 0x07E0 ? MEDIASUBTYPE_RGB565
                                     : MEDIASUBTYPE_RGB555;
        mt.formattype = FORMAT_VideoInfo;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        const LONG stride = (w * (p.bits / 8) + 3) & ~3;
        if (v) {
            v->bmiHeader.biSize = 40;
            v->bmiHeader.biWidth = w;
            v->bmiHeader.biHeight = h;
            v->bmiHeader.biPlanes = 1;
            v->bmiHeader.biBitCount = static_cast<WORD>(p.bits);
            v->bmiHeader.biSizeImage = static_cast<DWORD>(stride * h);
        }
        mt.SetSampleSize(static_cast<ULONG>(stride * h));
        return mt;
    }
    HRESULT GetTimePerFrame(STREAM_TIME* frameTime) override {
        if (!frameTime) return E_POINTER;
        *frameTime = 0;
        CMediaType t = connection();
        if (t.majortype == GUID_NULL) return MS_E_NOSTREAM;
        *frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame;
        return S_OK;
    }

  private:
    static constexpr HRESULT DDERR_INVALIDSURFACETYPE = static_cast<HRESULT>(0x88760250);

    // The size set, else the connection's.
    bool size(LONG* w, LONG* h) {
        {
            std::lock_guard hold(lock_);
            if (width_ > 0) {
                *w = width_;
                *h = height_;
                return true;
            }
        }
        CMediaType t = connection();
        if (t.majortype == GUID_NULL) return false;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
        *w = v->bmiHeader.biWidth;
        *h = std::abs(v->bmiHeader.biHeight);
        return *w > 0 && *h > 0;
    }

    IDirectDraw* directDraw_;
    PixelLayout pixels_;
    LONG width_ = 0, height_ = 0;
};

// ---- Audio ----

class AudioData final : public CUnknown, public IAudioData {
  public:
    AudioData() : CUnknown("AudioData", nullptr) {}
    ~AudioData() override = default;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMemoryData || iid == IID_IAudioData)
            return com::GetInterface(static_cast<IAudioData*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT SetBuffer(DWORD size, BYTE* data, DWORD flags) override {
        if (size == 0 || flags) return E_INVALIDARG;
        std::lock_guard hold(lock_);
        if (data) {
            own_.clear();
            data_ = data;
        } else {
            own_.assign(size, 0);
            data_ = own_.data();
        }
        size_ = size;
        actual_ = 0;
        return S_OK;
    }
    HRESULT GetInfo(DWORD* length, BYTE** data, DWORD* actual) override {
        std::lock_guard hold(lock_);
        if (!data_) return MS_E_NOTINIT;
        if (length) *length = size_;
        if (data) *data = data_;
        if (actual) *actual = actual_;
        return S_OK;
    }
    HRESULT SetActual(DWORD actual) override {
        std::lock_guard hold(lock_);
        if (actual > size_) return E_INVALIDARG;
        actual_ = actual;
        return S_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        std::lock_guard hold(lock_);
        *format = format_;
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        if (format->wFormatTag != 1 || format->nBlockAlign == 0) return E_INVALIDARG;
        std::lock_guard hold(lock_);
        format_ = *format;
        format_.cbSize = 0;
        return S_OK;
    }

    // For the stream: appends what fits, answers the bytes taken and whether the block is full.
    LONG append(const BYTE* bytes, LONG count, bool* full) {
        std::lock_guard hold(lock_);
        const LONG room = static_cast<LONG>(size_ - actual_);
        const LONG n = std::max<LONG>(0, std::min(room, count));
        if (n > 0) std::memcpy(data_ + actual_, bytes, static_cast<size_t>(n));
        actual_ += static_cast<DWORD>(n);
        *full = actual_ == size_;
        return n;
    }
    void clear() {
        std::lock_guard hold(lock_);
        actual_ = 0;
    }
    bool ready() {
        std::lock_guard hold(lock_);
        return data_ != nullptr;
    }
    DWORD actual() {
        std::lock_guard hold(lock_);
        return actual_;
    }

  private:
    static constexpr HRESULT MS_E_NOTINIT = static_cast<HRESULT>(0x80040407);
    std::mutex lock_;
    std::vector<BYTE> own_;
    BYTE* data_ = nullptr;
    DWORD size_ = 0, actual_ = 0;
    WAVEFORMATEX format_{1, 2, 22050, 88200, 4, 16, 0};
};

class AudioSample final : public StreamSampleBase, public IAudioStreamSample {
  public:
    AudioSample(SampleStream* stream, IAudioData* data, AudioData* block)
        : StreamSampleBase("AudioSample", stream), data_(data), block_(block) {
        data_->AddRef();
    }
    ~AudioSample() override { data_->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IStreamSample || iid == IID_IAudioStreamSample)
            return com::GetInterface(static_cast<IAudioStreamSample*>(this), object);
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
        if (!block_->ready()) return E_UNEXPECTED;
        return update(flags, event, apc);
    }
    HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) override {
        return completionStatus(flags, milliseconds);
    }
    HRESULT GetAudioData(IAudioData** data) override {
        if (!data) return E_POINTER;
        *data = data_;
        data_->AddRef();
        return S_OK;
    }

    LONG fill(const BYTE* data, LONG size, const CMediaType&, REFERENCE_TIME start, REFERENCE_TIME end,
              bool* full) override {
        // A new update starts an empty block at the time of its first byte.
        if (!filling_) {
            block_->clear();
            start_ = start;
            filling_ = true;
        }
        LONG used = block_->append(data, size, full);
        end_ = size > 0 ? start + (end - start) * used / size : start;
        if (*full) filling_ = false;
        return used;
    }
    bool holdsData() override {
        filling_ = false;
        return block_->actual() > 0;
    }
    void drop() override { filling_ = false; }
    HRESULT send() override {
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        HRESULT hr = data_->GetInfo(&length, &p, &actual);
        if (FAILED(hr)) return hr;
        return stream_->deliver(p, static_cast<LONG>(actual), start_, end_);
    }

  private:
    IAudioData* data_;  // a reference
    AudioData* block_;  // the same object
    bool filling_ = false;
};

class AudioStream final : public SampleStream, public IAudioMediaStream {
  public:
    AudioStream(IMultiMediaStream* owner, bool write)
        : SampleStream("AudioStream", owner, MSPID_PrimaryAudio, write) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaStream || iid == IID_IAudioMediaStream)
            return com::GetInterface(static_cast<IAudioMediaStream*>(this), object);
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

    const GUID& major() const override { return MEDIATYPE_Audio; }
    // PCM; the format set when there is one.
    HRESULT checkType(const CMediaType& t) override {
        if (t.majortype != MEDIATYPE_Audio || t.subtype != MEDIASUBTYPE_PCM ||
            t.formattype != FORMAT_WaveFormatEx || t.cbFormat < sizeof(WAVEFORMATEX) || !t.pbFormat)
            return VFW_E_TYPE_NOT_ACCEPTED;
        std::lock_guard hold(lock_);
        return !set_ || same(*reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat), format_)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetFormat(WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        CMediaType t = connection();
        std::lock_guard hold(lock_);
        if (t.majortype != GUID_NULL) {
            std::memcpy(format, t.pbFormat, sizeof(WAVEFORMATEX));
            format->cbSize = 0;
        } else if (set_) {
            *format = format_;
        } else {
            return MS_E_NOSTREAM;
        }
        return S_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        if (format->wFormatTag != 1 || format->nBlockAlign == 0) return E_INVALIDARG;
        CMediaType t = connection();
        if (t.majortype != GUID_NULL && !same(*reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat), *format))
            return MS_E_INCOMPATIBLE;
        std::lock_guard hold(lock_);
        format_ = *format;
        format_.cbSize = 0;
        set_ = true;
        return S_OK;
    }
    HRESULT AllocateSample(DWORD flags, IStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        if (flags) return E_INVALIDARG;
        WAVEFORMATEX wf{};
        if (FAILED(GetFormat(&wf))) return MS_E_NOSTREAM;
        IAudioData* data = nullptr;
        HRESULT hr =
            CreateAudioData(CLSID_AMAudioData, nullptr, IID_IAudioData, reinterpret_cast<void**>(&data));
        if (FAILED(hr)) return hr;
        const DWORD block = std::max<DWORD>(wf.nAvgBytesPerSec / 10 / wf.nBlockAlign, 1) * wf.nBlockAlign;
        hr = data->SetFormat(&wf);
        if (SUCCEEDED(hr)) hr = data->SetBuffer(block, nullptr, 0);
        IAudioStreamSample* s = nullptr;
        if (SUCCEEDED(hr)) hr = CreateSample(data, 0, &s);
        data->Release();
        if (SUCCEEDED(hr)) *sample = s;
        return hr;
    }
    CMediaType outputType() override {
        std::lock_guard hold(lock_);
        if (!set_) return CMediaType();
        return PcmType(static_cast<int>(format_.nSamplesPerSec), format_.nChannels, format_.wBitsPerSample);
    }
    HRESULT CreateSample(IAudioData* data, DWORD flags, IAudioStreamSample** sample) override {
        if (!data || !sample) return E_POINTER;
        *sample = nullptr;
        if (flags) return E_INVALIDARG;
        // Only this layer's data blocks: the stream writes into them itself.
        AudioData* block = dynamic_cast<AudioData*>(data);
        if (!block) return E_INVALIDARG;
        auto* s = new (std::nothrow) AudioSample(this, data, block);
        if (!s) return E_OUTOFMEMORY;
        s->NonDelegatingAddRef();
        *sample = s;
        return S_OK;
    }

  private:
    static bool same(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
        return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
               a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
    }
    WAVEFORMATEX format_{};
    bool set_ = false;
};

// ---- The filter ----

class StreamInput final : public CBaseInputPin {
  public:
    StreamInput(CBaseFilter* owner, CCritSec* lock, SampleStream* stream, const std::u16string& id,
                HRESULT* hr)
        : CBaseInputPin("stream input", owner, lock, hr, id.c_str()), stream_(stream) {
        stream_->NonDelegatingAddRef();
        stream_->setPin(this);
    }
    ~StreamInput() override {
        stream_->setPin(nullptr);
        stream_->NonDelegatingRelease();
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return stream_->checkType(*type); }
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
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
    auto* f = dynamic_cast<MediaStreamFilter*>(filter);
    if (!f) return E_INVALIDARG;
    SampleStream* s = nullptr;
    if (purpose == MSPID_PrimaryVideo) {
        IDirectDraw* dd = nullptr;
        if (streamObject &&
            FAILED(streamObject->QueryInterface(ddraw::IID_IDirectDraw, reinterpret_cast<void**>(&dd))))
            return E_NOINTERFACE;
        s = new (std::nothrow) VideoStream(owner, dd, write);
        com::SafeRelease(dd);
    } else if (purpose == MSPID_PrimaryAudio) {
        if (streamObject) return E_NOTIMPL;
        s = new (std::nothrow) AudioStream(owner, write);
    } else {
        return MS_E_PURPOSEID;
    }
    if (!s) return E_OUTOFMEMORY;
    char16_t id[40];
    com::StringFromGUID2(purpose, id, 40);
    f->add(s, id);
    return s->NonDelegatingQueryInterface(IID_IMediaStream, reinterpret_cast<void**>(stream));
}

void DetachSampleStream(IMediaStream* stream) {
    if (auto* s = dynamic_cast<SampleStream*>(stream)) s->detach();
}

STREAM_TIME SampleStreamTime(IMediaStream* stream) {
    auto* s = dynamic_cast<SampleStream*>(stream);
    return s ? s->lastTime() : -1;
}

HRESULT CreateAudioData(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return HandOut(new (std::nothrow) AudioData(), iid, object);
}

}  // namespace platform::dshow
