// The system's decoders: one filter class under each decoder's name and class id, decoding through
// FFmpeg the stream whose splitter pin it is connected to.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/catalogue.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow {

namespace {

// Decodes one compressed stream into RGB32 pictures or 16-bit PCM inside a filter graph.
// Connecting the input pin fetches the stream description behind the upstream pin; the filter
// holds that pointer, and both pins derive their media types from it. Pausing from the stopped
// state opens the decoder, samples then run from the input pin through the filter's decode step to
// the output pin within the same call, and stopping discards the decoder. A seek arrives as a
// flush and a new segment, whose start decides which pictures are dropped, kept back or delivered.
// The free functions choose the decoder class for a codec and build the media types that the pins
// compare.
bool isOneOf(const std::string& codec, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (codec == n) return true;
    return false;
}

class DecoderFilter;

// Accepts just the stream behind the pin it connects to. Samples and the end of the stream go
// through the filter's decoder first; flushes and segments are passed on by way of the output pin.
class DecoderInput final : public CBaseInputPin {
  public:
    DecoderInput(DecoderFilter* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  private:
    DecoderFilter* owner_;
};

// Offers a single type, computed from the connected stream, so there is nothing to offer until the
// input is connected.
class DecoderOutput final : public CBaseOutputPin {
  public:
    DecoderOutput(DecoderFilter* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    DecoderFilter* owner_;
};

class DecoderFilter final : public CBaseFilter, public IIPDVDec {
  public:
    DecoderFilter(const CLSID& clsid, IUnknown* outer, HRESULT* hr)
        : CBaseFilter("Decoder", outer, &lock_, clsid, hr) {
        input_ = new DecoderInput(this, &lock_, hr);
        output_ = new DecoderOutput(this, &lock_, hr);
    }
    DECLARE_IUNKNOWN
    // The DV decoder tells and takes its display resolution.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Under any other class id the interface is refused by the base class, although the C++
        // class implements it for all decoders.
        if (iid == IID_IIPDVDec && clsid_ == CLSID_DVVideoCodec)
            return com::GetInterface(static_cast<IIPDVDec*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT get_IPDisplay(int* displayPix) override {
        if (!displayPix) return E_POINTER;
        *displayPix = resolution_;
        return S_OK;
    }
    HRESULT put_IPDisplay(int displayPix) override {
        // The resolutions are consecutive constants, so a range check is enough, and outputSize
        // can use the distance from the full one as a shift.
        if (displayPix < DVRESOLUTION_FULL || displayPix > DVRESOLUTION_DC) return E_INVALIDARG;
        CAutoLock hold(&lock_);
        // This affects the types offered from now on. A connected output keeps its size, because
        // Pause reads the size from the agreed type.
        resolution_ = displayPix;
        return S_OK;
    }
    // The picture size the output gives.
    void outputSize(int* width, int* height) const {
        // Each step halves both sides: 720x576 at shift 2 gives 180x144. The lower bound of 1
        // keeps tiny pictures from shrinking to nothing.
        const int shift = resolution_ - DVRESOLUTION_FULL;
        *width = std::max(1, stream_->width >> shift);
        *height = std::max(1, stream_->height >> shift);
    }
    ~DecoderFilter() override {
        // The filter owns both pins, created in its constructor; they live exactly as long as it
        // does.
        delete input_;
        delete output_;
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Only leaving the stopped state opens a decoder. Pausing a running graph keeps the
        // present one with its reference pictures, and an unconnected filter pauses without any.
        if (state_ == State_Stopped && stream_) {
            decoder_ = std::make_unique<Decoder>();
            if (!decoder_->open(*stream_)) {
                // A decoder that failed to open must not stay behind, as decode() takes a non-null
                // pointer for a usable one.
                decoder_.reset();
                return E_FAIL;
            }
            if (stream_->kind == StreamKind::Video && output_->IsConnected()) {
                const auto* v =
                    reinterpret_cast<const VIDEOINFOHEADER*>(output_->CurrentMediaType().pbFormat);
                // The size comes from the agreed type, not from resolution_, which may have
                // changed since the connection. A bitmap height may be negative for top-down rows,
                // hence the absolute value.
                decoder_->setOutputSize(v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight));
            }
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        // The base class stops the pins before receiveLock_ is taken. In DirectShow's base classes
        // this decommits the allocator and so wakes a decode() that waits for a buffer while
        // holding that lock; in the reverse order Stop could wait for it forever.
        HRESULT hr = CBaseFilter::Stop();
        CAutoLock streaming(&receiveLock_);
        decoder_.reset();
        // The kept picture lived in the decoder just destroyed, so its size must not announce it
        // to the next run.
        forgetKept();
        return hr;
    }

    // Decodes one packet (null: drains) and delivers what comes out.
    HRESULT decode(const uint8_t* data, size_t size, int64_t time) {
        // Held through delivery as well, so Stop and flushDecoder wait until the sample under way
        // is done before they touch the decoder.
        CAutoLock hold(&receiveLock_);
        // Without a decoder or a receiver the data is dropped and reported as success, so the
        // upstream filter carries on.
        if (!decoder_ || !output_->IsConnected()) return S_OK;
        decoder_->send(data, size, time);
        if (stream_->kind == StreamKind::Video) return deliverPictures(size == 0);
        int64_t t = 0;
        while (decoder_->receive(&frame_, &t)) {
            int64_t length = 0;
            // Samples are 16-bit, so a frame takes 2 bytes per channel. For example 4608 stereo
            // bytes are 1152 frames, which at 48000 Hz last 1152 * 10000000 / 48000 = 240000 units
            // of 100 ns, or 24 ms.
            if (stream_->sampleRate > 0 && stream_->channels > 0)
                length =
                    static_cast<int64_t>(frame_.size() / (2u * static_cast<unsigned>(stream_->channels))) *
                    10000000 / stream_->sampleRate;
            IMediaSample* sample = nullptr;
            HRESULT hr = output_->GetDeliveryBuffer(&sample, static_cast<LONG>(frame_.size()));
            if (FAILED(hr)) return hr;
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            std::memcpy(p, frame_.data(), frame_.size());
            sample->SetActualDataLength(static_cast<LONG>(frame_.size()));
            // INT64_MIN stands for an unknown time throughout this filter; such a sample goes out
            // without a time stamp.
            if (t != INT64_MIN) {
                REFERENCE_TIME a = t, b = t + length;
                sample->SetTime(&a, &b);
            }
            sample->SetSyncPoint(TRUE);
            hr = output_->Deliver(sample);
            sample->Release();
            // S_FALSE ends the loop too: in DirectShow it is a receiver's way of saying that it
            // wants no more samples.
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }
    // The decoded pictures, each converted straight into its media sample. Of the pictures before the
    // point a seek asked for, the last is kept: when the next one starts after that point (empty index
    // entries repeat the picture before them), the kept one is what plays there.
    HRESULT deliverPictures(bool draining = false) {
        int64_t t = 0;
        size_t bytes = 0;
        const int64_t length = stream_->frameTime;
        while (decoder_->receivePicture(&t, &bytes)) {
            const int64_t start = input_->SegmentStart();
            // Half a frame of tolerance keeps a picture that starts just before the segment. With
            // a start of 10000000 and a frame of 400000, a picture at 9600000 is passed over
            // (9800000 is below the start), while one at 9900000 is delivered.
            if (t != INT64_MIN && t + length / 2 < start) {
                if (stream_->aviIndexed) {
                    decoder_->keepPicture();
                    keptBytes_ = bytes;
                    keptTime_ = t;
                }
                continue;
            }
            // A gap after the start means the kept picture is still showing there. With the start
            // at 10000000 and a frame of 400000, a next picture at 10800000 lies beyond 10200000,
            // so the kept one is delivered first and lasts until 10800000. If the next time is
            // unknown, it ends one frame after the start.
            if (keptBytes_ && (t == INT64_MIN || t > start + length / 2)) {
                HRESULT hr = deliverKept(keptTime_, t == INT64_MIN ? start + length : t);
                if (hr != S_OK) return hr;
            }
            // A picture at or past the start has arrived, so an older one has no more use, whether
            // it was delivered or not.
            keptBytes_ = 0;
            // The pending picture and the callback are two ways to the same pixels; deliver() uses
            // the callback when there is no pending one.
            HRESULT hr = deliver(bytes, t, t + length, decoder_->pendingPicture(), [this](BYTE* p) {
                decoder_->takePicture(p);
                return true;
            });
            if (hr != S_OK) return hr;
        }
        // Nothing after a point inside the stream (empty entries at its end): the kept picture plays there.
        const int64_t start = input_->SegmentStart();
        // Runs only on a drain, when no later picture can come. The end is at least one frame
        // after the start, so a seek to just before the stream's end still gets a picture of
        // visible length.
        if (draining && keptBytes_ && start < stream_->duration)
            return deliverKept(keptTime_, std::max(start + length, stream_->duration));
        return S_OK;
    }
    HRESULT deliverKept(int64_t a, int64_t b) {
        const size_t bytes = keptBytes_;
        // Cleared before the delivery, so the picture cannot be sent twice even when delivering it
        // fails.
        keptBytes_ = 0;
        return deliver(bytes, a, b, decoder_->pendingKeptPicture(),
                       [this](BYTE* p) { return decoder_->takeKeptPicture(p); });
    }
    // A picture of `bytes` bytes in a sample: `pending` converted when the receiver first reads it (now
    // on a sample not of the platform's pool), else `fill` now.
    template <typename Fill>
    HRESULT deliver(size_t bytes, int64_t a, int64_t b, std::shared_ptr<PendingPicture> pending, Fill fill) {
        IMediaSample* sample = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&sample, static_cast<LONG>(bytes));
        if (FAILED(hr)) return hr;
        // Only the platform's own sample class can carry a conversion still to be done. For
        // another allocator's sample the cast gives null, and its buffer has to be filled here.
        auto* own = pending ? dynamic_cast<CMediaSample*>(sample) : nullptr;
        if (own) {
            own->SetPending(std::move(pending));
        } else {
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            if (pending) {
                pending->write(p);
            } else if (!fill(p)) {
                // The callback had no picture to give: the buffer goes back unused, and S_OK lets
                // the stream go on.
                sample->Release();
                return S_OK;
            }
        }
        sample->SetActualDataLength(static_cast<LONG>(bytes));
        // The length above is set even when the pixels are still pending, since the size is known
        // before the conversion.
        if (a != INT64_MIN) {
            REFERENCE_TIME start = a, stop = b;
            sample->SetTime(&start, &stop);
        }
        // A decoded picture depends on no other one, so each is a point where playback may begin.
        sample->SetSyncPoint(TRUE);
        hr = output_->Deliver(sample);
        // Gives up this filter's own reference; a receiver that still needs the sample holds one
        // of its own.
        sample->Release();
        return hr;
    }
    void flushDecoder() {
        CAutoLock hold(&receiveLock_);
        // There may be no decoder, as a flush can also arrive while the filter is stopped.
        if (decoder_) decoder_->flush();
        forgetKept();
    }

    // Borrowed from the upstream pin, never freed here. Set in the input's CheckConnect and null
    // again after BreakConnect.
    const StreamDescription* stream_ = nullptr;
    int resolution_ = DVRESOLUTION_FULL;  // the DV decoder's display resolution
    DecoderInput* input_;
    DecoderOutput* output_;

  private:
    // Guards the state and settings, and is shared with both pins.
    CCritSec lock_;
    // Guards the decoder, frame_ and the kept picture. Stop takes it while holding lock_, so code
    // that already holds it must not take lock_, or the two threads could block each other.
    CCritSec receiveLock_;
    std::unique_ptr<Decoder> decoder_;
    // Decoded sound, reused from one block to the next to save allocations.
    std::vector<uint8_t> frame_;
    void forgetKept() { keptBytes_ = 0; }
    size_t keptBytes_ = 0;  // of a picture before the segment's start the decoder keeps, 0 when none
    int64_t keptTime_ = 0;  // its time
};

DecoderInput::DecoderInput(DecoderFilter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("decoder input", owner, lock, hr, u"XForm In", u"In"), owner_(owner) {}

HRESULT DecoderInput::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    IStreamOrigin* origin = nullptr;
    // A pin that cannot name its stream is refused: the decoder is opened from the stream's
    // description, not from the media type.
    if (FAILED(pin->QueryInterface(IID_IStreamOrigin, reinterpret_cast<void**>(&origin))))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const StreamDescription* s = origin->Stream();
    origin->Release();
    CLSID mine;
    owner_->GetClassID(&mine);
    // DecoderFor names one class per stream, so of all the decoders sharing this code just that
    // one connects.
    if (DecoderFor(*s) != mine) return VFW_E_TYPE_NOT_ACCEPTED;
    // Must be set before the type is checked, because CheckMediaType compares against this stream.
    owner_->stream_ = s;
    return S_OK;
}

HRESULT DecoderInput::CheckMediaType(const CMediaType* type) {
    const StreamDescription* s = owner_->stream_;
    if (!s) return VFW_E_TYPE_NOT_ACCEPTED;
    // The type is rebuilt from the stream and compared as a whole, so the upstream pin has to
    // offer what StreamMediaType builds.
    return *type == StreamMediaType(*s) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The stream belongs to the upstream pin, which may go away once disconnected (a splitter deletes its
// pins when its own input disconnects): it is forgotten on every break, also from Disconnect.
HRESULT DecoderInput::BreakConnect() {
    owner_->stream_ = nullptr;
    return S_OK;
}

HRESULT DecoderInput::Receive(IMediaSample* sample) {
    // The base class refuses samples during a flush or when stopped. Anything but S_OK goes back
    // before the data is touched.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    REFERENCE_TIME a = INT64_MIN, b = 0;
    // A failed call may have written to the variable, so the mark for an unknown time is set
    // again.
    if (FAILED(sample->GetTime(&a, &b))) a = INT64_MIN;
    return owner_->decode(p, static_cast<size_t>(sample->GetActualDataLength()), a);
}

HRESULT DecoderInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // Drains first, so pictures the decoder still holds back reach the receiver before the end of
    // the stream does.
    owner_->decode(nullptr, 0, INT64_MIN);
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndOfStream() : S_OK;
}

HRESULT DecoderInput::BeginFlush() {
    // The input refuses new samples before the flush goes downstream. The decoder is left alone
    // until EndFlush, because a delivery still blocked downstream holds receiveLock_ and is
    // released by the flush passed on here.
    CBaseInputPin::BeginFlush();
    return owner_->output_->IsConnected() ? owner_->output_->DeliverBeginFlush() : S_OK;
}

HRESULT DecoderInput::EndFlush() {
    // The decoder is emptied while the input still refuses samples; after the base call, new data
    // could mix with the old.
    owner_->flushDecoder();
    CBaseInputPin::EndFlush();
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndFlush() : S_OK;
}

HRESULT DecoderInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Stores the start that deliverPictures reads through SegmentStart, then passes the segment on
    // unchanged, as the output uses the same times.
    CBasePin::NewSegment(start, stop, rate);
    return owner_->output_->IsConnected() ? owner_->output_->DeliverNewSegment(start, stop, rate) : S_OK;
}

DecoderOutput::DecoderOutput(DecoderFilter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("decoder output", owner, lock, hr, u"XForm Out", u"Out"), owner_(owner) {}

HRESULT DecoderOutput::GetMediaType(int position, CMediaType* type) {
    const StreamDescription* s = owner_->stream_;
    // Both are checked because stream_ is set while a connection is still being tried, before the
    // input counts as connected.
    if (!s || !owner_->input_->IsConnected()) return E_UNEXPECTED;
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    if (s->kind == StreamKind::Video) {
        int w = 0, h = 0;
        owner_->outputSize(&w, &h);
        *type = Rgb32Type(w, h, s->frameTime);
    } else {
        *type = PcmType(s->sampleRate, s->channels, 16);
    }
    return S_OK;
}

HRESULT DecoderOutput::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    if (GetMediaType(0, &mine) != S_OK) return VFW_E_NOT_CONNECTED;
    // An exact match is required, so a receiver cannot ask for another size or pixel format.
    return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// The first match wins, and GUID_NULL means that no decoder takes the stream. The input pin relies
// on this choice to accept or refuse a connection.
CLSID DecoderFor(const StreamDescription& s) {
    const std::string& c = s.codec;
    if (s.kind == StreamKind::Video) {
        if (c == "mjpeg") return CLSID_MjpegDec;
        if (c == "dvvideo") return CLSID_DVVideoCodec;
        if (isOneOf(c, {"mpeg1video", "mpeg2video"})) return CLSID_CMpegVideoCodec;
        if (isOneOf(c, {"wmv1", "wmv2", "wmv3", "vc1"})) return CLSID_WMVideoDecoder;
        if (isOneOf(c, {"mpeg4", "msmpeg4v1", "msmpeg4v2", "msmpeg4", "h263", "cinepak", "msvideo1",
                        "rawvideo", "indeo3", "indeo5", "rpza", "qtrle", "png"}))
            return CLSID_AVIDec;
        // Codecs without a decoder of their own fall to the general FFmpeg filter, provided that
        // FFmpeg knows the tag.
        return FfmpegDecodesTag(s) ? CLSID_FfmpegVideoDecoder : GUID_NULL;
    }
    if (s.kind == StreamKind::Audio) {
        if (isOneOf(c, {"pcm_s16le", "pcm_u8"})) return GUID_NULL;  // played as it is
        if (c == "mp3") return CLSID_Mp3Decoder;
        if (isOneOf(c, {"mp1", "mp2"})) return CLSID_CMpegAudioCodec;
        if (isOneOf(c, {"wmav1", "wmav2"})) return CLSID_WMAudioDecoder;
        // rfind with position 0 tests for a prefix. The plain PCM formats have already returned
        // above, so pcm_s24le comes here while pcm_u8 does not.
        if (c.rfind("pcm_", 0) == 0 || c.rfind("adpcm_", 0) == 0 || isOneOf(c, {"gsm_ms", "truespeech"}))
            return CLSID_ACMWrapper;
        return FfmpegDecodesTag(s) ? CLSID_FfmpegAudioDecoder : GUID_NULL;
    }
    return GUID_NULL;
}

// The same stream must give the same type on each call, since connecting compares the result of
// separate calls.
CMediaType StreamMediaType(const StreamDescription& s) {
    CMediaType mt;
    if (s.kind == StreamKind::Video) {
        mt.majortype = MEDIATYPE_Video;
        bool raw = s.codec == "rawvideo";
        mt.subtype = raw ? MEDIASUBTYPE_RGB24 : FourccGuid(s.fourcc);
        // MPEG video has fixed subtypes of its own, which replace the one made from the stream's
        // tag.
        if (s.codec == "mpeg1video") mt.subtype = MEDIASUBTYPE_MPEG1Video;
        if (s.codec == "mpeg2video") mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        mt.formattype = FORMAT_VideoInfo;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (vih) {
            vih->AvgTimePerFrame = s.frameTime;
            vih->dwBitRate = static_cast<DWORD>(s.bitRate);
            vih->bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
            vih->bmiHeader.biWidth = s.width;
            vih->bmiHeader.biHeight = s.height;
            vih->bmiHeader.biPlanes = 1;
            vih->bmiHeader.biBitCount = 24;
            vih->bmiHeader.biCompression = raw ? 0 : s.fourcc;
            // The size as 24-bit pixels with rows padded to 4 bytes: a width of 321 needs 963
            // bytes and takes 964.
            vih->bmiHeader.biSizeImage = static_cast<DWORD>(((s.width * 3 + 3) & ~3) * s.height);
        }
        // Raw, Motion JPEG and DV pictures are each coded on their own; the others may depend on
        // earlier pictures.
        mt.bTemporalCompression = !raw && s.codec != "mjpeg" && s.codec != "dvvideo";
        mt.SetSampleSize(raw ? vih->bmiHeader.biSizeImage : 0);
    } else {
        mt.majortype = MEDIATYPE_Audio;
        // Layers 1 and 2 share one subtype; other formats carry their wave format tag in the GUID.
        mt.subtype = s.codec == "mp2" || s.codec == "mp1" ? MEDIASUBTYPE_MPEG1Audio : FourccGuid(s.formatTag);
        mt.formattype = FORMAT_WaveFormatEx;
        auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        if (wf) {
            wf->wFormatTag = s.formatTag;
            wf->nChannels = static_cast<WORD>(s.channels);
            wf->nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
            wf->wBitsPerSample = static_cast<WORD>(s.bitsPerSample);
            wf->nBlockAlign = static_cast<WORD>(s.blockAlign);
            // Bits to bytes: 128000 bits per second give 16000.
            wf->nAvgBytesPerSec = static_cast<DWORD>(s.bitRate / 8);
        }
        mt.SetSampleSize(static_cast<ULONG>(s.blockAlign));
    }
    return mt;
}

// The height is positive, which in a bitmap header means that the bottom row comes first. At 4
// bytes a pixel the rows need no padding.
CMediaType Rgb32Type(int width, int height, int64_t frameTime) {
    CMediaType mt(MEDIATYPE_Video);
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.formattype = FORMAT_VideoInfo;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (vih) {
        vih->AvgTimePerFrame = frameTime;
        vih->bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 32;
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
    }
    mt.SetSampleSize(static_cast<ULONG>(width * height * 4));
    return mt;
}

CMediaType PcmType(int sampleRate, int channels, int bitsPerSample) {
    CMediaType mt(MEDIATYPE_Audio);
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wf) {
        wf->wFormatTag = WAVE_FORMAT_PCM;
        wf->nChannels = static_cast<WORD>(channels);
        wf->nSamplesPerSec = static_cast<DWORD>(sampleRate);
        wf->wBitsPerSample = static_cast<WORD>(bitsPerSample);
        // A block holds one sample of every channel: 2 channels of 16 bits give 4 bytes, and at
        // 48000 Hz the rate below becomes 192000 bytes per second.
        wf->nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
        wf->nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * wf->nBlockAlign;
    }
    mt.SetSampleSize(static_cast<ULONG>(channels * bitsPerSample / 8));
    return mt;
}

HRESULT CreateDecoderFilter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    // One class serves every decoder; the class id settles which streams it accepts and whether it
    // offers IIPDVDec.
    return HandOut(new (std::nothrow) DecoderFilter(clsid, outer, &hr), iid, object);
}

}  // namespace platform::dshow
