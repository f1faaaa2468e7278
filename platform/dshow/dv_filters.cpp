// The DV Video Encoder (RGB pictures scaled to the DV frame, FFmpeg's dvvideo) and the DV Muxer (DV
// frames and sound into one interleaved DV stream, the sound resampled to 48 kHz when not at a DV rate).
#include "platform/dshow/dv_filters.h"

#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/dv_writers.h"
#include "platform/dshow/ffmpeg_encoders.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/video_write_types.h"

namespace platform::dshow {

namespace {

using namespace write_side;

// Builds two filters for writing DV: one scales and encodes RGB pictures to DV frames, the other
// joins such frames with sound into an interleaved stream. Both open their FFmpeg-side workers
// when pausing from the stopped state, handle each sample inside the input pin's Receive, and drop
// the workers on Stop. A streaming lock separate from the filter lock covers the workers. PAL or
// NTSC is a setting on the encoder, while the muxer reads it from the height of its connected
// video type, so the type built here carries the choice from one to the other.
CMediaType dvVideoType(bool pal) {
    CMediaType t(MEDIATYPE_Video);
    t.subtype = MEDIASUBTYPE_dvsd;
    t.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER v{};
    // In units of 100 ns: 10000000 / 25 = 400000 for PAL, and 10000000 * 1001 / 30000 = 333666.7,
    // rounded to 333667, for NTSC.
    v.AvgTimePerFrame = pal ? 400000 : 333667;
    v.bmiHeader.biSize = sizeof(v.bmiHeader);
    v.bmiHeader.biWidth = 720;
    v.bmiHeader.biHeight = pal ? 576 : 480;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = Fourcc('d', 'v', 's', 'd');
    // The size of a compressed frame, not of the 24-bit picture the header describes. It is also
    // the sample size, and the muxer's output type uses the same two figures.
    v.bmiHeader.biSizeImage = pal ? 144000 : 120000;
    t.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
    t.SetSampleSize(v.bmiHeader.biSizeImage);
    return t;
}

// ---- DV Video Encoder ----

class DvEncoder;

// Takes RGB of whatever size the type names; the scaling to the DV frame is set up when the filter
// pauses.
class DvEncoderInput final : public CBaseInputPin {
  public:
    DvEncoderInput(DvEncoder* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

  private:
    DvEncoder* owner_;
};

// Offers the one DV type that the filter's PAL or NTSC setting gives.
class DvEncoderOutput final : public CBaseOutputPin {
  public:
    DvEncoderOutput(DvEncoder* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    DvEncoder* owner_;
};

// The PAL or NTSC choice has to be made before the output connects, because it fixes the output
// type; the encoder is then opened to match on Pause.
class DvEncoder final : public CBaseFilter, public IDVEnc {
  public:
    DvEncoder(IUnknown* outer, HRESULT* hr)
        : CBaseFilter("DV Video Encoder", outer, &lock_, CLSID_DVVideoEnc, hr) {
        input_ = new DvEncoderInput(this, &lock_, hr);
        output_ = new DvEncoderOutput(this, &lock_, hr);
    }
    ~DvEncoder() override {
        delete input_;
        delete output_;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IDVEnc) return com::GetInterface(static_cast<IDVEnc*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }

    HRESULT get_IFormatResolution(int* videoFormat, int* dvFormat, int* resolution, BYTE,
                                  DVINFO* info) override {
        // The three results are required, while the DVINFO is optional and comes back zeroed.
        if (!videoFormat || !dvFormat || !resolution) return E_POINTER;
        CAutoLock hold(&lock_);
        *videoFormat = pal_ ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC;
        *dvFormat = DVENCODERFORMAT_DVSD;
        *resolution = resolution_;
        if (info) *info = DVINFO{};
        return S_OK;
    }
    // Only full-resolution DVSD is written.
    HRESULT put_IFormatResolution(int videoFormat, int dvFormat, int resolution, BYTE, DVINFO*) override {
        if (videoFormat != DVENCODERVIDEOFORMAT_PAL && videoFormat != DVENCODERVIDEOFORMAT_NTSC)
            return E_INVALIDARG;
        if (dvFormat != DVENCODERFORMAT_DVSD || resolution != DVENCODERRESOLUTION_720x480)
            return E_INVALIDARG;
        CAutoLock hold(&lock_);
        // The connected type was built from pal_, so changing it now would make the frames differ
        // from what the receiver agreed to.
        if (output_->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        pal_ = videoFormat == DVENCODERVIDEOFORMAT_PAL;
        resolution_ = resolution;
        return S_OK;
    }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Resuming from a pause without a stop in between keeps the running encoder. With no input
        // connected there is no type to read, and the filter pauses without an encoder.
        if (state_ == State_Stopped && input_->IsConnected()) {
            const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
            VideoEncoder::Settings s;
            s.codec = "dvvideo";
            s.tag = Fourcc('d', 'v', 's', 'd');
            // The source size comes from the connected type and the target size is the DV frame's,
            // so the encoder does the scaling: 640x480 becomes 720x576 under PAL.
            s.width = v->bmiHeader.biWidth;
            s.height = v->bmiHeader.biHeight;
            s.bitsPerPixel = v->bmiHeader.biBitCount;
            s.frameTime = pal_ ? 400000 : 333667;
            // The exact rate as a fraction; the rounded frameTime alone could not express
            // 30000/1001.
            s.rateNum = pal_ ? 25 : 30000;
            s.rateDen = pal_ ? 1 : 1001;
            s.outWidth = 720;
            s.outHeight = pal_ ? 576 : 480;
            // These are the chroma layouts of 25 Mbit DV, 4:2:0 for PAL and 4:1:1 for NTSC, which
            // FFmpeg's dvvideo encoder expects for each frame size.
            s.pixelFormat = pal_ ? "yuv420p" : "yuv411p";
            encoder_ = std::make_unique<VideoEncoder>();
            if (!encoder_->open(s)) {
                // receive() takes a non-null encoder for an open one, so a failed one is removed.
                encoder_.reset();
                return E_FAIL;
            }
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        // The pins stop before the streaming lock is taken, so a receive() that waits for an
        // output buffer with the lock held can finish first.
        HRESULT hr = CBaseFilter::Stop();
        CAutoLock hold(&receiveLock_);
        encoder_.reset();
        return hr;
    }
    HRESULT receive(IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        // Samples are swallowed with S_OK when there is nobody to send them to, so the source
        // keeps running.
        if (!encoder_ || !output_->IsConnected()) return S_OK;
        const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
        return encodeAndDeliver(*encoder_, sample, v, output_, true);
    }
    bool pal() {
        // put_IFormatResolution writes the setting under the same lock, and the output pin asks
        // for it from outside the filter.
        CAutoLock hold(&lock_);
        return pal_;
    }

    DvEncoderInput* input_;
    DvEncoderOutput* output_;

  private:
    CCritSec lock_, receiveLock_;
    std::unique_ptr<VideoEncoder> encoder_;
    bool pal_ = false;  // NTSC until told
    int resolution_ = DVENCODERRESOLUTION_720x480;
};

DvEncoderInput::DvEncoderInput(DvEncoder* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("DV encoder input", owner, lock, hr, u"Input"), owner_(owner) {}
HRESULT DvEncoderInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Samples refused by the base class, as in a flush, never reach the encoder.
    return hr == S_OK ? owner_->receive(sample) : hr;
}
HRESULT DvEncoderInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndOfStream() : S_OK;
}
DvEncoderOutput::DvEncoderOutput(DvEncoder* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("DV encoder output", owner, lock, hr, u"Output"), owner_(owner) {}
HRESULT DvEncoderOutput::GetMediaType(int position, CMediaType* type) {
    // The type depends on the setting alone, so the output can offer it before the input is
    // connected.
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = dvVideoType(owner_->pal());
    return S_OK;
}
HRESULT DvEncoderOutput::CheckMediaType(const CMediaType* type) {
    // An exact match: a receiver asking for the other standard is refused until
    // put_IFormatResolution changes it.
    return *type == dvVideoType(owner_->pal()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- DV Muxer ----

class DvMuxer;

// One class serves both inputs; the flag given at construction decides which types it accepts and
// which way the filter sends its samples.
class DvMuxInput final : public CBaseInputPin {
  public:
    DvMuxInput(DvMuxer* owner, CCritSec* lock, HRESULT* hr, bool video, LPCWSTR name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    const bool& isVideo() const { return video_; }

  private:
    DvMuxer* owner_;
    bool video_;
};

class DvMuxOutput final : public CBaseOutputPin {
  public:
    DvMuxOutput(DvMuxer* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    DvMuxer* owner_;
};

// Needs both inputs connected to leave the stopped state, and ends its output once both have
// ended. The output frames are numbered and timed here, independently of the times on the incoming
// samples.
class DvMuxer final : public CBaseFilter {
  public:
    DvMuxer(IUnknown* outer, HRESULT* hr) : CBaseFilter("DV Muxer", outer, &lock_, CLSID_DVMux, hr) {
        video_ = new DvMuxInput(this, &lock_, hr, true, u"Stream 0");
        audio_ = new DvMuxInput(this, &lock_, hr, false, u"Stream 1");
        output_ = new DvMuxOutput(this, &lock_, hr);
    }
    ~DvMuxer() override {
        delete video_;
        delete audio_;
        delete output_;
    }
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        if (n == 2) return output_;
        return n == 0 ? video_ : n == 1 ? audio_ : nullptr;
    }
    // PAL when the pictures are 576 lines (NTSC before they are connected).
    bool pal() const {
        // There is no type to read without a connection, so the output offers NTSC until the video
        // is connected.
        if (!video_->IsConnected()) return false;
        const VIDEOINFOHEADER* v = videoHeader(video_->CurrentMediaType());
        return v && v->bmiHeader.biHeight == 576;
    }
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        if (state_ == State_Stopped) {
            // A DV frame carries pictures and sound together, so a missing input fails here rather
            // than during streaming.
            if (!video_->IsConnected() || !audio_->IsConnected()) return VFW_E_NOT_CONNECTED;
            const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(audio_->CurrentMediaType().pbFormat);
            const int rate = static_cast<int>(wf->nSamplesPerSec);
            const bool dvRate = rate == 32000 || rate == 44100 || rate == 48000;
            // DV rates stay as they are and others go to 48000: 44100 is kept, 22050 becomes
            // 48000.
            outRate_ = dvRate ? rate : 48000;
            // Mono or 8-bit sound is converted even at a DV rate, because the muxer is fed 16-bit
            // stereo. 32000 Hz mono thus becomes 32000 Hz stereo.
            convert_ = !(dvRate && wf->nChannels == 2 && wf->wBitsPerSample == 16);
            if (convert_) {
                resampler_ = std::make_unique<Resampler>();
                if (!resampler_->open(rate, wf->nChannels, wf->wBitsPerSample, outRate_, 2, 16))
                    return E_FAIL;
            }
            muxer_ = std::make_unique<DvStreamMuxer>();
            // The standard and the sound rate are fixed here for the whole run, after outRate_ has
            // been settled above.
            if (!muxer_->open(pal(), outRate_)) return E_FAIL;
            // Each run starts its time stamps at zero and waits afresh for both inputs to end.
            sent_ = 0;
            ended_ = 0;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        // The base class comes first here too, so a receive() blocked on an output buffer can let
        // go of the lock that the next line waits for.
        HRESULT hr = CBaseFilter::Stop();
        CAutoLock hold(&receiveLock_);
        muxer_.reset();
        resampler_.reset();
        return hr;
    }
    HRESULT receive(DvMuxInput* pin, IMediaSample* sample) {
        // Pictures and sound may arrive on different threads; the lock lets them into the muxer
        // one at a time and keeps the output frames in order.
        CAutoLock hold(&receiveLock_);
        if (!muxer_ || !output_->IsConnected()) return S_OK;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const size_t n = static_cast<size_t>(sample->GetActualDataLength());
        // One sample can complete no frame, one or several, since the muxer needs enough of both
        // streams for each.
        std::vector<std::vector<uint8_t>> frames;
        bool ok;
        if (pin->isVideo()) {
            ok = muxer_->addVideo(p, n, &frames);
        } else if (convert_) {
            std::vector<uint8_t> pcm;
            // The resampler may hold its input back and give nothing yet; that counts as success
            // and leaves the muxer alone.
            ok = resampler_->convert(p, n, &pcm) &&
                 (pcm.empty() || muxer_->addAudio(pcm.data(), pcm.size(), &frames));
        } else {
            ok = muxer_->addAudio(p, n, &frames);
        }
        if (!ok) return E_FAIL;
        const REFERENCE_TIME frameTime = pal() ? 400000 : 333667;
        for (const auto& f : frames) {
            IMediaSample* out = nullptr;
            HRESULT hr = output_->GetDeliveryBuffer(&out, static_cast<LONG>(f.size()));
            if (FAILED(hr)) return hr;
            BYTE* q = nullptr;
            out->GetPointer(&q);
            std::memcpy(q, f.data(), f.size());
            out->SetActualDataLength(static_cast<LONG>(f.size()));
            // Times follow from the count of frames sent. The third NTSC frame (sent_ is 2) runs
            // from 667334 to 1001001.
            REFERENCE_TIME a = sent_ * frameTime, b = a + frameTime;
            out->SetTime(&a, &b);
            // Every DV frame is coded on its own, so playback may start at any of them.
            out->SetSyncPoint(TRUE);
            // Counted before the delivery, so the number is already used up whatever the receiver
            // answers.
            ++sent_;
            hr = output_->Deliver(out);
            out->Release();
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT ended() {
        {
            CAutoLock hold(&receiveLock_);
            // The first input to end only raises the count, as the other may still complete
            // frames; the second one ends the output.
            if (++ended_ < 2) return S_OK;
        }
        // Sent after the inner block has released receiveLock_, so the receiver's handling of the
        // end does not run under it.
        return output_->IsConnected() ? output_->DeliverEndOfStream() : S_OK;
    }

  private:
    CCritSec lock_, receiveLock_;
    DvMuxInput* video_;
    DvMuxInput* audio_;
    DvMuxOutput* output_;
    std::unique_ptr<DvStreamMuxer> muxer_;
    std::unique_ptr<Resampler> resampler_;
    // Set on Pause; tells receive() whether the sound goes through the resampler.
    bool convert_ = false;
    int outRate_ = 48000;
    // Frames sent in this run, from which their times are computed.
    int64_t sent_ = 0;
    // Inputs that have ended in this run, up to 2.
    int ended_ = 0;
};

DvMuxInput::DvMuxInput(DvMuxer* owner, CCritSec* lock, HRESULT* hr, bool video, LPCWSTR name)
    : CBaseInputPin("DV mux input", owner, lock, hr, name), owner_(owner), video_(video) {}

HRESULT DvMuxInput::CheckMediaType(const CMediaType* type) {
    if (video_) {
        const VIDEOINFOHEADER* v = videoHeader(*type);
        // The header pointer is tested before its fields are read. The two heights accepted are
        // the ones pal() tells apart.
        return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_dvsd && v &&
                       v->bmiHeader.biWidth == 720 &&
                       (v->bmiHeader.biHeight == 576 || v->bmiHeader.biHeight == 480)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // 16 bytes is a WAVEFORMATEX without its last field, cbSize, as plain PCM formats often come.
    // The fields read below all lie within them.
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || type->cbFormat < 16)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    // Any rate from 8000 Hz up will do, since Pause sets up a conversion for what DV cannot carry.
    return (wf->nChannels == 1 || wf->nChannels == 2) && wf->nSamplesPerSec >= 8000 &&
                   (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT DvMuxInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Passes itself along, so the filter can tell pictures from sound.
    return hr == S_OK ? owner_->receive(this, sample) : hr;
}
HRESULT DvMuxInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    // An end that arrives while flushing or stopped is not counted; otherwise the output could end
    // too early.
    return hr == S_OK ? owner_->ended() : hr;
}

DvMuxOutput::DvMuxOutput(DvMuxer* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("DV mux output", owner, lock, hr, u"Output"), owner_(owner) {}
HRESULT DvMuxOutput::GetMediaType(int position, CMediaType* type) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Interleaved);
    type->subtype = MEDIASUBTYPE_dvsd;
    type->formattype = FORMAT_DvInfo;
    DVINFO info{};
    type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    // Follows the connected video, so the size is right only when asked for after the video input
    // is connected.
    type->SetSampleSize(owner_->pal() ? 144000 : 120000);
    return S_OK;
}
HRESULT DvMuxOutput::CheckMediaType(const CMediaType* type) {
    // Unlike the encoder's output, the format block is not compared, so a receiver's type with
    // other DVINFO contents is accepted.
    return type->majortype == MEDIATYPE_Interleaved && type->subtype == MEDIASUBTYPE_dvsd
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

HRESULT CreateDvVideoEncoder(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    // The class id is not needed, as the filter's constructor sets its own.
    return HandOut(new (std::nothrow) DvEncoder(outer, &hr), iid, object);
}

HRESULT CreateDvMuxer(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) DvMuxer(outer, &hr), iid, object);
}

}  // namespace platform::dshow
