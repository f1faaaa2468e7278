// The write side's MJPEG compressor: RGB pictures in, one JPEG key frame out per picture.
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/video_write_types.h"

namespace platform::dshow {

namespace {

using namespace write_side;

// ---- MJPEG Compressor ----

class MjpegCompressor;

// Compresses RGB pictures to JPEG in a filter with one input and one output pin. The input pin
// passes a sample to MjpegCompressor::receive, which encodes it and delivers the result through
// the output pin within the same call. The output pin derives its only media type from the
// input's, so the input has to be connected first. It also holds the quality setting, which Pause
// reads when it opens the encoder on leaving the stopped state; a change made later waits for the
// next such start.
class CompressorInput final : public CBaseInputPin {
  public:
    CompressorInput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

  private:
    // Not a counted reference: the filter owns this pin and deletes it in its destructor.
    MjpegCompressor* owner_;
};

// Every picture is a key frame: only the quality is a setting.
class CompressorOutput final : public CBaseOutputPin, public IAMVideoCompression {
  public:
    CompressorOutput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr);
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Compression settings are offered by the output pin, not by the filter.
        if (iid == IID_IAMVideoCompression)
            return com::GetInterface(static_cast<IAMVideoCompression*>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    HRESULT put_KeyFrameRate(LONG) override { return E_NOTIMPL; }
    HRESULT get_KeyFrameRate(LONG* rate) override {
        if (!rate) return E_POINTER;
        *rate = 1;
        return S_OK;
    }
    HRESULT put_PFramesPerKeyFrame(LONG) override { return E_NOTIMPL; }
    HRESULT get_PFramesPerKeyFrame(LONG* frames) override {
        if (!frames) return E_POINTER;
        *frames = 0;
        return S_OK;
    }
    HRESULT put_Quality(double quality) override {
        if (quality > 1.0) return E_INVALIDARG;
        // The quality can be set on one thread while Pause reads it through scale on another.
        std::lock_guard hold(settings_);
        // A negative value restores the default, while 0 is a real setting, the worst quality.
        quality_ = quality < 0 ? kDefaultQuality : quality;
        return S_OK;
    }
    HRESULT get_Quality(double* quality) override {
        if (!quality) return E_POINTER;
        std::lock_guard hold(settings_);
        *quality = quality_;
        return S_OK;
    }
    HRESULT put_WindowSize(DWORDLONG) override { return E_NOTIMPL; }
    HRESULT get_WindowSize(DWORDLONG* size) override {
        if (!size) return E_POINTER;
        *size = 1;
        return S_OK;
    }
    HRESULT GetInfo(char16_t* version, int* cbVersion, char16_t* description, int* cbDescription,
                    LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                    LONG* capabilities) override {
        // *bytes is the buffer's capacity on entry and the full size needed on return, terminator
        // included: 8 for "1.0". A null `out` just asks for that size.
        auto text = [](const std::u16string& t, char16_t* out, int* bytes) {
            if (!bytes) return;
            if (out && *bytes >= static_cast<int>(sizeof(char16_t)))
                CopyName(out, static_cast<size_t>(*bytes) / sizeof(char16_t), t);
            *bytes = static_cast<int>((t.size() + 1) * sizeof(char16_t));
        };
        text(u"1.0", version, cbVersion);
        text(u"MJPEG Compressor", description, cbDescription);
        if (defaultKeyFrameRate) *defaultKeyFrameRate = 1;
        if (defaultPFramesPerKey) *defaultPFramesPerKey = 0;
        if (defaultQuality) *defaultQuality = kDefaultQuality;
        if (capabilities) *capabilities = CompressionCaps_CanQuality;
        return S_OK;
    }
    HRESULT OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
    HRESULT OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

    // The encoder's scale for the quality: 31 (worst) .. 1 (best).
    int scale() {
        std::lock_guard hold(settings_);
        // Adding 0.5 makes the truncating cast round: quality 1.0 gives 1, 0 gives 31, and the
        // default gives 3.
        return static_cast<int>(31.0 - quality_ * 30.0 + 0.5);
    }

  private:
    // The encoder's scale 3.
    static constexpr double kDefaultQuality = 28.0 / 30.0;
    MjpegCompressor* owner_;
    std::mutex settings_;
    double quality_ = kDefaultQuality;
};

class MjpegCompressor final : public CBaseFilter {
  public:
    MjpegCompressor(IUnknown* outer, HRESULT* hr)
        : CBaseFilter("MJPEG Compressor", outer, &lock_, CLSID_MJPGEnc, hr) {
        input_ = new CompressorInput(this, &lock_, hr);
        output_ = new CompressorOutput(this, &lock_, hr);
    }
    ~MjpegCompressor() override {
        delete input_;
        delete output_;
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        // Without the cast the two pin classes have no common pointer type for the conditional.
        // The pin is returned without an added reference.
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Only a start from stopped makes a new encoder; going from running to paused keeps the
        // current one.
        if (state_ == State_Stopped && input_->IsConnected()) {
            const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
            encoder_ = std::make_unique<JpegEncoder>();
            // Picture size, depth and quality are fixed here for the whole run. If opening fails,
            // the base class is not called and the filter does not become paused.
            if (!encoder_->open(v->bmiHeader.biWidth, v->bmiHeader.biHeight, v->bmiHeader.biBitCount,
                                output_->scale()))
                return E_FAIL;
        }
        return CBaseFilter::Pause();
    }
    HRESULT receive(IMediaSample* sample) {
        // Serialises encoder_ and frame_ with a lock of its own, so that lock_ is not held here
        // while a delivery waits downstream.
        CAutoLock hold(&receiveLock_);
        // With no encoder or no downstream connection, pictures are dropped with success so that
        // the source carries on.
        if (!encoder_ || !output_->IsConnected()) return S_OK;
        const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
        // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, which round
        // up to 16.
        size_t need = static_cast<size_t>(((v->bmiHeader.biWidth * v->bmiHeader.biBitCount / 8) + 3) & ~3) *
                      static_cast<size_t>(v->bmiHeader.biHeight);
        // A short sample is refused before the encoder could read past its end.
        if (static_cast<size_t>(sample->GetActualDataLength()) < need) return VFW_E_BUFFER_OVERFLOW;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (!encoder_->encode(p, &frame_)) return E_FAIL;
        IMediaSample* out = nullptr;
        // The encoded size differs between pictures, so it is passed with the request; the copy
        // below relies on the buffer holding that many bytes.
        HRESULT hr = output_->GetDeliveryBuffer(&out, static_cast<LONG>(frame_.size()));
        if (FAILED(hr)) return hr;
        BYTE* q = nullptr;
        out->GetPointer(&q);
        std::memcpy(q, frame_.data(), frame_.size());
        out->SetActualDataLength(static_cast<LONG>(frame_.size()));
        REFERENCE_TIME a, b;
        // A sample without times gives an output without times; a and b are unset in that case.
        if (SUCCEEDED(sample->GetTime(&a, &b))) out->SetTime(&a, &b);
        // A JPEG picture decodes without any other, so each one is a point to start from.
        out->SetSyncPoint(TRUE);
        hr = output_->Deliver(out);
        // Gives back the reference from GetDeliveryBuffer whether or not the delivery succeeded.
        out->Release();
        return hr;
    }
    // Public because the pins reach each other through their owner.
    CompressorInput* input_;
    CompressorOutput* output_;

  private:
    CCritSec lock_, receiveLock_;
    // Null until the first Pause from stopped with a connected input.
    std::unique_ptr<JpegEncoder> encoder_;
    std::vector<uint8_t> frame_;
};

CompressorInput::CompressorInput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("compressor input", owner, lock, hr, u"Input", u"In"), owner_(owner) {}

HRESULT CompressorInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // A result other than S_OK, even a success code, keeps the picture from the encoder.
    return hr == S_OK ? owner_->receive(sample) : hr;
}

HRESULT CompressorInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // receive holds no pictures back, so there is nothing to drain before the end is passed on.
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndOfStream() : S_OK;
}

CompressorOutput::CompressorOutput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("compressor output", owner, lock, hr, u"Output", u"Out"), owner_(owner) {}

HRESULT CompressorOutput::GetMediaType(int position, CMediaType* type) {
    // There is no type to derive until the input is connected, whatever the position asked for.
    if (!owner_->input_->IsConnected()) return E_UNEXPECTED;
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    const CMediaType& in = owner_->input_->CurrentMediaType();
    *type = in;
    // The assignment above made a deep copy, so the changes from here on leave the input's type
    // alone.
    type->subtype = MEDIASUBTYPE_MJPG;
    type->bTemporalCompression = FALSE;
    // Marks the samples as varying in size, since the encoded length depends on the picture.
    type->SetSampleSize(0);
    // Relies on the input's format block beginning with a VIDEOINFOHEADER.
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    v->bmiHeader.biCompression = Fourcc('M', 'J', 'P', 'G');
    // Stated as 24 whatever the depth of the input pictures.
    v->bmiHeader.biBitCount = 24;
    v->bmiHeader.biSizeImage = 0;
    return S_OK;
}

HRESULT CompressorOutput::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    if (GetMediaType(0, &mine) != S_OK) return VFW_E_NOT_CONNECTED;
    // The comparison covers the whole format block, so a proposal that differs only in frame time
    // or biSizeImage is refused.
    return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// Makes just one class, so the CLSID goes unread.
HRESULT CreateMjpegCompressor(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) MjpegCompressor(outer, &hr), iid, object);
}

}  // namespace platform::dshow
