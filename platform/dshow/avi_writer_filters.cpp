// The write side of a graph: the MJPEG compressor, the AVI multiplexer ("AVI Mux") and the file writer.
// The multiplexer writes the file itself, through FFmpeg, under the name its file writer holds.
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow {

namespace {

const VIDEOINFOHEADER* videoHeader(const CMediaType& mt) {
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

bool sensibleSize(const VIDEOINFOHEADER* v) {
    return v && v->bmiHeader.biWidth > 0 && v->bmiHeader.biHeight > 0 && v->bmiHeader.biWidth <= 16384 &&
           v->bmiHeader.biHeight <= 16384;
}

bool isRgb(const CMediaType& mt) {
    const VIDEOINFOHEADER* v = videoHeader(mt);
    return mt.majortype == MEDIATYPE_Video &&
           (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32) && sensibleSize(v) &&
           v->bmiHeader.biBitCount == (mt.subtype == MEDIASUBTYPE_RGB24 ? 24 : 32);
}

bool isYuv(const CMediaType& mt) {
    return mt.majortype == MEDIATYPE_Video &&
           (mt.subtype == MEDIASUBTYPE_I420 || mt.subtype == MEDIASUBTYPE_IYUV ||
            mt.subtype == MEDIASUBTYPE_YUY2);
}

const char* videoCodecOf(const CMediaType& mt) {
    if (mt.subtype == MEDIASUBTYPE_MJPG) return "mjpeg";
    if (mt.subtype == MEDIASUBTYPE_I420) return "I420";
    if (mt.subtype == MEDIASUBTYPE_IYUV) return "IYUV";
    if (mt.subtype == MEDIASUBTYPE_YUY2) return "YUY2";
    return "rawvideo";
}

// ---- MJPEG Compressor ----

class MjpegCompressor;

class CompressorInput final : public CBaseInputPin {
  public:
    CompressorInput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

  private:
    MjpegCompressor* owner_;
};

// Every picture is a key frame: only the quality is a setting.
class CompressorOutput final : public CBaseOutputPin, public IAMVideoCompression {
  public:
    CompressorOutput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr);
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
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
        std::lock_guard hold(settings_);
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
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        if (state_ == State_Stopped && input_->IsConnected()) {
            const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
            encoder_ = std::make_unique<JpegEncoder>();
            if (!encoder_->open(v->bmiHeader.biWidth, v->bmiHeader.biHeight, v->bmiHeader.biBitCount,
                                output_->scale()))
                return E_FAIL;
        }
        return CBaseFilter::Pause();
    }
    HRESULT receive(IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        if (!encoder_ || !output_->IsConnected()) return S_OK;
        const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
        size_t need = static_cast<size_t>(((v->bmiHeader.biWidth * v->bmiHeader.biBitCount / 8) + 3) & ~3) *
                      static_cast<size_t>(v->bmiHeader.biHeight);
        if (static_cast<size_t>(sample->GetActualDataLength()) < need) return VFW_E_BUFFER_OVERFLOW;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (!encoder_->encode(p, &frame_)) return E_FAIL;
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, static_cast<LONG>(frame_.size()));
        if (FAILED(hr)) return hr;
        BYTE* q = nullptr;
        out->GetPointer(&q);
        std::memcpy(q, frame_.data(), frame_.size());
        out->SetActualDataLength(static_cast<LONG>(frame_.size()));
        REFERENCE_TIME a, b;
        if (SUCCEEDED(sample->GetTime(&a, &b))) out->SetTime(&a, &b);
        out->SetSyncPoint(TRUE);
        hr = output_->Deliver(out);
        out->Release();
        return hr;
    }
    CompressorInput* input_;
    CompressorOutput* output_;

  private:
    CCritSec lock_, receiveLock_;
    std::unique_ptr<JpegEncoder> encoder_;
    std::vector<uint8_t> frame_;
};

CompressorInput::CompressorInput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("compressor input", owner, lock, hr, u"Input", u"In"), owner_(owner) {}

HRESULT CompressorInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? owner_->receive(sample) : hr;
}

HRESULT CompressorInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndOfStream() : S_OK;
}

CompressorOutput::CompressorOutput(MjpegCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("compressor output", owner, lock, hr, u"Output", u"Out"), owner_(owner) {}

HRESULT CompressorOutput::GetMediaType(int position, CMediaType* type) {
    if (!owner_->input_->IsConnected()) return E_UNEXPECTED;
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    const CMediaType& in = owner_->input_->CurrentMediaType();
    *type = in;
    type->subtype = MEDIASUBTYPE_MJPG;
    type->bTemporalCompression = FALSE;
    type->SetSampleSize(0);
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    v->bmiHeader.biCompression = Fourcc('M', 'J', 'P', 'G');
    v->bmiHeader.biBitCount = 24;
    v->bmiHeader.biSizeImage = 0;
    return S_OK;
}

HRESULT CompressorOutput::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    if (GetMediaType(0, &mine) != S_OK) return VFW_E_NOT_CONNECTED;
    return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- File writer ----

class WriterInput final : public CBaseInputPin {
  public:
    WriterInput(CBaseFilter* owner, CCritSec* lock, HRESULT* hr)
        : CBaseInputPin("writer input", owner, lock, hr, u"in", u"in") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT EndOfStream() override;
};

class FileWriter final : public CBaseFilter, public IFileSinkFilter, public IRendererState {
  public:
    FileWriter(IUnknown* outer, HRESULT* hr)
        : CBaseFilter("File writer", outer, &lock_, CLSID_FileWriter, hr) {
        input_ = new WriterInput(this, &lock_, hr);
    }
    ~FileWriter() override { delete input_; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSinkFilter) return com::GetInterface(static_cast<IFileSinkFilter*>(this), object);
        if (iid == IID_IRendererState) return com::GetInterface(static_cast<IRendererState*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? input_ : nullptr; }
    HRESULT SetFileName(LPCWSTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        CAutoLock hold(&lock_);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        path_ = file;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override {
        if (!file) return E_POINTER;
        if (type) *type = AM_MEDIA_TYPE{};
        *file = path_.empty() ? nullptr : TaskString(path_);
        return path_.empty() ? E_FAIL : (*file ? S_OK : E_OUTOFMEMORY);
    }
    HRESULT Pause() override {
        if (state_ == State_Stopped) finished_ = sent_ = false;
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CBaseFilter::Run(start);
        if (finished_ && !sent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }
    HRESULT finished() {
        finished_ = true;
        if (state_ == State_Running && !sent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    LONGLONG Position() override { return 0; }
    bool Prerolled() override { return true; }
    bool Finished() override { return finished_; }

  private:
    CCritSec lock_;
    WriterInput* input_;
    std::u16string path_;
    std::atomic<bool> finished_{false}, sent_{false};
};

HRESULT WriterInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return static_cast<FileWriter*>(filter_)->finished();
}

// ---- AVI Mux ----

class AviMux;

class MuxInput final : public CBaseInputPin {
  public:
    MuxInput(AviMux* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    int stream = -1;
    bool ended = false;

  private:
    AviMux* owner_;
};

class MuxOutput final : public CBaseOutputPin {
  public:
    MuxOutput(AviMux* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_Avi
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Stream);
        type->subtype = MEDIASUBTYPE_Avi;
        type->formattype = FORMAT_None;
        return S_OK;
    }
};

class AviMux final : public CBaseFilter {
  public:
    AviMux(IUnknown* outer, HRESULT* hr) : CBaseFilter("AVI Mux", outer, &lock_, CLSID_AviDest, hr) {
        output_ = new MuxOutput(this, &lock_, hr);
        inputs_.push_back(new MuxInput(this, &lock_, hr, u"Input 01"));
    }
    ~AviMux() override {
        delete output_;
        for (MuxInput* p : inputs_) delete p;
    }
    int GetPinCount() override { return static_cast<int>(inputs_.size()) + 1; }
    CBasePin* GetPin(int n) override {
        if (n == 0) return output_;
        return n >= 1 && n <= static_cast<int>(inputs_.size()) ? inputs_[static_cast<size_t>(n - 1)]
                                                               : nullptr;
    }
    // A free input is always there.
    void inputConnected() {
        HRESULT hr = S_OK;
        char16_t name[16] = u"Input 00";
        size_t n = inputs_.size() + 1;
        name[6] = char16_t(u'0' + n / 10 % 10);
        name[7] = char16_t(u'0' + n % 10);
        inputs_.push_back(new MuxInput(this, &lock_, &hr, name));
    }

    // A video input whose type gives no frame time makes the file begin with the first sample, whose
    // duration then is the frame time.
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        if (state_ == State_Stopped) {
            deferred_ = false;
            for (MuxInput* p : inputs_)
                if (p->IsConnected() && p->CurrentMediaType().majortype == MEDIATYPE_Video &&
                    videoHeader(p->CurrentMediaType())->AvgTimePerFrame <= 0)
                    deferred_ = true;
            HRESULT hr = deferred_ ? S_OK : begin(0);
            if (FAILED(hr)) return hr;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        {
            CAutoLock streaming(&receiveLock_);
            if (deferred_ && !writer_) begin(0);
            deferred_ = false;
            if (writer_) writer_->finish();
            writer_.reset();
        }
        return CBaseFilter::Stop();
    }

    HRESULT write(MuxInput* pin, IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        REFERENCE_TIME a = 0, b = 0;
        HRESULT timed = sample->GetTime(&a, &b);
        if (deferred_ && !writer_) {
            const bool video = pin->CurrentMediaType().majortype == MEDIATYPE_Video;
            HRESULT hr = begin(video && timed == S_OK && b > a ? b - a : 0);
            deferred_ = false;
            if (FAILED(hr)) return hr;
        }
        if (!writer_ || pin->stream < 0) return S_OK;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        return writer_->write(
                   pin->stream, p, static_cast<size_t>(sample->GetActualDataLength()), a,
                   sample->IsSyncPoint() == S_OK || pin->CurrentMediaType().majortype == MEDIATYPE_Audio)
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT ended(MuxInput* pin) {
        bool all = true;
        {
            CAutoLock hold(&receiveLock_);
            pin->ended = true;
            for (MuxInput* p : inputs_)
                if (p->IsConnected() && !p->ended) all = false;
            if (all && deferred_ && !writer_) {
                begin(0);
                deferred_ = false;
            }
            if (all && writer_) {
                writer_->finish();
                writer_.reset();
            }
        }
        if (all && output_->IsConnected()) output_->DeliverEndOfStream();
        return S_OK;
    }

  private:
    // `frameTime` stands for a video input's frame time its type does not give (0: 1/30 s).
    HRESULT begin(REFERENCE_TIME frameTime) {
        IPin* peer = output_->GetConnected();
        if (!peer) return VFW_E_NOT_CONNECTED;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info))) return E_FAIL;
        IFileSinkFilter* sink = nullptr;
        HRESULT hr = info.pFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
        info.pFilter->Release();
        if (FAILED(hr)) return hr;
        LPOLESTR file = nullptr;
        hr = sink->GetCurFile(&file, nullptr);
        sink->Release();
        if (FAILED(hr)) return hr;
        std::string path = MediaHostPath(file);
        com::CoTaskMemFree(file);
        auto w = std::make_unique<AviWriter>();
        for (MuxInput* p : inputs_) {
            p->ended = false;
            p->stream = -1;
            if (!p->IsConnected()) continue;
            const CMediaType& mt = p->CurrentMediaType();
            if (mt.majortype == MEDIATYPE_Video) {
                const VIDEOINFOHEADER* v = videoHeader(mt);
                REFERENCE_TIME frame = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame
                                       : frameTime > 0        ? frameTime
                                                              : 333333;
                p->stream = w->addVideo(videoCodecOf(mt), v->bmiHeader.biWidth, v->bmiHeader.biHeight,
                                        v->bmiHeader.biBitCount, frame);
            } else {
                const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
                p->stream =
                    w->addAudio(static_cast<int>(wf->nSamplesPerSec), wf->nChannels, wf->wBitsPerSample);
            }
            if (p->stream < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (!w->begin(path)) return com::HRESULT_FROM_WIN32(5);  // ERROR_ACCESS_DENIED
        CAutoLock streaming(&receiveLock_);
        writer_ = std::move(w);
        return S_OK;
    }

    CCritSec lock_, receiveLock_;
    MuxOutput* output_;
    std::vector<MuxInput*> inputs_;
    std::unique_ptr<AviWriter> writer_;
    bool deferred_ = false;  // the file begins with the first sample
};

MuxOutput::MuxOutput(AviMux* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("mux output", owner, lock, hr, u"AVI Out") {}

MuxInput::MuxInput(AviMux* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name)
    : CBaseInputPin("mux input", owner, lock, hr, name.c_str()), owner_(owner) {}

HRESULT MuxInput::CheckMediaType(const CMediaType* type) {
    if (type->majortype == MEDIATYPE_Video) {
        if ((type->subtype == MEDIASUBTYPE_MJPG || isYuv(*type)) && sensibleSize(videoHeader(*type)))
            return S_OK;
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
        type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= 16) {
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        return wf->nChannels >= 1 && wf->nSamplesPerSec > 0 &&
                       (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxInput::CompleteConnect(IPin*) {
    owner_->inputConnected();
    return S_OK;
}

HRESULT MuxInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? owner_->write(this, sample) : hr;
}

HRESULT MuxInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    return hr == S_OK ? owner_->ended(this) : hr;
}

}  // namespace

HRESULT CreateMjpegCompressor(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) MjpegCompressor(outer, &hr), iid, object);
}

HRESULT CreateAviMux(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) AviMux(outer, &hr), iid, object);
}

HRESULT CreateFileWriter(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) FileWriter(outer, &hr), iid, object);
}

}  // namespace platform::dshow
