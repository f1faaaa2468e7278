// Audio capture sources: the "Capture" pin streaming 20 ms PCM buffers from a WAV file, a tone or ALSA.
#include "platform/dshow/audio_capture.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/mmio.h"
#include "platform/base/utf16.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/results.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/ksproxy/interfaces.h"

namespace platform::dshow {

namespace {

using audio::WAVEFORMATEX;

// Serves captured audio as a DirectShow source filter with one output pin.
// CreateAudioCaptureFilter turns the source string into a PcmSource, which the filter owns and
// which fixes the one format the pin offers. Pausing a stopped, connected filter opens the source
// and starts a thread that loops through read, mix, deliver and, for paced sources, a timed wait.
// Stopping raises quit_ and the stop_ event, flushes downstream, joins the thread and only then
// closes the source. The mixer settings are atomics, so a caller may change them while the thread
// runs.
constexpr int kBufferMs = 20;
// The whole data chunk is held in memory, so this caps what one file can cost: 67,108,864 bytes.
// It also keeps the size well inside the signed LONG passed to mmioRead.
constexpr uint32_t kMaxWavBytes = 64u << 20;

// Set and reported by the two functions at the end of the file. AlsaCaptureDevices does not
// consult it, so a caller has to ask for it separately.
std::atomic<bool> gAlsaListed{true};

// What a source gives: its format and, per call, the next buffer's bytes.
class PcmSource {
  public:
    virtual ~PcmSource() = default;
    virtual const WAVEFORMATEX& format() const = 0;
    // Runs on the thread that calls Pause, before the streaming thread exists. A failure here
    // fails the pause. Sources without a device keep this default.
    virtual HRESULT open() { return S_OK; }
    // Called after the streaming thread has been joined, and also when nothing was opened, so an
    // override must tolerate repeated calls.
    virtual void close() {}
    // Fills `out` (a whole number of frames); false when the source can give no more.
    virtual bool read(std::vector<BYTE>& out) = 0;
    // Whether the streaming thread paces itself (a device's reads block by themselves).
    virtual bool paced() const { return true; }
};

// Derives the two dependent fields so they always agree with the rest. For 44100 Hz, 2 channels
// and 16 bits, nBlockAlign is 2 * 16 / 8 = 4 and nAvgBytesPerSec is 176400.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Counts whole frames first and multiplies afterwards, so a buffer never splits a frame. At 44100
// Hz that is 882 frames, or 1764 bytes in 16-bit mono. Rates below 50 Hz would round to zero
// frames, so at least one is given.
size_t BufferBytes(const WAVEFORMATEX& f) {
    size_t frames = f.nSamplesPerSec * kBufferMs / 1000;
    return (frames ? frames : 1) * f.nBlockAlign;
}

// A PCM WAV file read whole at creation and played in a loop.
class WavSource final : public PcmSource {
  public:
    HRESULT load(const std::string& path) {
        ::HMMIO h = audio::mmioOpenA(path.c_str(), nullptr, audio::MMIO_READ);
        // Every failure to open gives this same code, whatever the cause.
        if (!h) return com::HRESULT_FROM_WIN32(2);
        // The result is kept rather than returned at once, so the handle is closed whether or not
        // parsing succeeds.
        HRESULT hr = parse(h);
        audio::mmioClose(h, 0);
        return hr;
    }
    const WAVEFORMATEX& format() const override { return format_; }
    bool read(std::vector<BYTE>& out) override {
        out.resize(BufferBytes(format_));
        // The read position carries over between buffers and wraps at the end, so a file shorter
        // than one buffer simply repeats inside it. parse leaves data_ non-empty and a whole
        // number of frames long, which keeps the modulo valid and the channels aligned across the
        // seam.
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = data_[pos_];
            pos_ = (pos_ + 1) % data_.size();
        }
        return true;
    }

  private:
    // Walks the RIFF tree in file order: the WAVE form, its format chunk, then its data chunk.
    // Members are filled along the way, so the source is usable only after S_OK.
    HRESULT parse(::HMMIO h) {
        using namespace audio;
        MMCKINFO riff{};
        riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
        if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != 0) return VFW_E_INVALIDMEDIATYPE;
        MMCKINFO fmt{};
        fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
        // Only the first 16 bytes, the plain PCM fields, are needed; a longer chunk is accepted.
        if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != 0 || fmt.cksize < 16)
            return VFW_E_INVALIDMEDIATYPE;
        WAVEFORMATEX f{};
        if (mmioRead(h, reinterpret_cast<char*>(&f), 16) != 16) return VFW_E_INVALIDMEDIATYPE;
        // Moves past whatever is left of the format chunk, so that the search for the data chunk
        // starts at a chunk boundary.
        mmioAscend(h, &fmt, 0);
        if (f.wFormatTag != 1 || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nChannels == 0 ||
            f.nChannels > 8 || f.nSamplesPerSec == 0 || f.nSamplesPerSec > 192000)
            return VFW_E_INVALIDMEDIATYPE;
        // Rebuilt from the three checked fields, so the file's own block alignment and byte rate
        // are ignored. This guarantees a non-zero nBlockAlign for the remainders taken below.
        format_ = Pcm(f.nSamplesPerSec, f.nChannels, f.wBitsPerSample);
        MMCKINFO data{};
        data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != 0) return VFW_E_INVALIDMEDIATYPE;
        // Drops a trailing partial frame: 1001 bytes of 4-byte frames become 1000.
        uint32_t size = data.cksize - data.cksize % format_.nBlockAlign;
        if (size == 0 || size > kMaxWavBytes) return VFW_E_INVALIDMEDIATYPE;
        data_.resize(size);
        LONG got = mmioRead(h, reinterpret_cast<char*>(data_.data()), static_cast<LONG>(size));
        if (got <= 0) return VFW_E_INVALIDMEDIATYPE;
        // A truncated file may yield less than its header promises. What was read is kept, again
        // cut to whole frames, and is refused only if no full frame remains.
        data_.resize(static_cast<size_t>(got) - static_cast<size_t>(got) % format_.nBlockAlign);
        return data_.empty() ? VFW_E_INVALIDMEDIATYPE : S_OK;
    }

    WAVEFORMATEX format_{};
    std::vector<BYTE> data_;
    // Byte offset of the next byte to play, always below data_.size() once loaded.
    size_t pos_ = 0;
};

// A sine tone, 44.1 kHz 16-bit mono.
class ToneSource final : public PcmSource {
  public:
    // The ranges of both values are checked by CreateAudioCaptureFilter; a peak of at most 1 keeps
    // each sample within 16 bits.
    ToneSource(double hz, double peak) : hz_(hz), peak_(peak), format_(Pcm(44100, 1, 16)) {}
    const WAVEFORMATEX& format() const override { return format_; }
    bool read(std::vector<BYTE>& out) override {
        const size_t frames = BufferBytes(format_) / 2;
        out.resize(frames * 2);
        // The frame counter n_ runs on across buffers, so the phase is continuous and no click is
        // heard where they meet. At 440 Hz and peak 0.5, frame 25 is close to the crest and gives
        // 16383, stored low byte first as FF 3F.
        for (size_t i = 0; i < frames; ++i, ++n_) {
            double v = std::sin(2.0 * M_PI * hz_ * static_cast<double>(n_) / format_.nSamplesPerSec);
            auto s = static_cast<int16_t>(std::lround(v * peak_ * 32767.0));
            out[2 * i] = static_cast<BYTE>(s & 0xFF);
            out[2 * i + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
        }
        return true;
    }

  private:
    double hz_, peak_;
    WAVEFORMATEX format_;
    uint64_t n_ = 0;
};

// An ALSA capture PCM: 44.1 kHz 16-bit stereo, as the device converts it.
class AlsaSource final : public PcmSource {
  public:
    explicit AlsaSource(std::string device) : device_(std::move(device)), format_(Pcm(44100, 2, 16)) {}
    ~AlsaSource() override { close(); }
    const WAVEFORMATEX& format() const override { return format_; }
    // The blocking reads in read() set the rhythm, so the streaming loop adds no wait of its own.
    bool paced() const override { return false; }
    HRESULT open() override {
        // Opening an open device succeeds and keeps the handle.
        if (pcm_) return S_OK;
        if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0) {
            pcm_ = nullptr;
            return VFW_E_CANNOT_CONNECT;
        }
        // The 1 lets ALSA resample when the hardware lacks this rate, and 100000 is the wanted
        // latency in microseconds, a tenth of a second.
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format_.nChannels,
                               format_.nSamplesPerSec, 1, 100000) < 0) {
            close();
            return VFW_E_CANNOT_CONNECT;
        }
        return S_OK;
    }
    // Clearing the handle makes a second call harmless, as happens when the destructor follows a
    // stop, and makes read() report the end.
    void close() override {
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    bool read(std::vector<BYTE>& out) override {
        if (!pcm_) return false;
        const snd_pcm_uframes_t frames = BufferBytes(format_) / format_.nBlockAlign;
        out.resize(frames * format_.nBlockAlign);
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_, out.data(), frames);
        // Overruns and similar conditions can be recovered from. A recovered error counts as zero
        // frames, so the caller gets true with an empty buffer and tries again; only a failed
        // recovery ends the stream.
        if (got < 0) got = snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0 ? -1 : 0;
        if (got < 0) return false;
        // A read may return fewer frames than asked, so the buffer shrinks to what arrived. The
        // stream derives its timestamps from this size.
        out.resize(static_cast<size_t>(got) * format_.nBlockAlign);
        return true;
    }

  private:
    std::string device_;
    WAVEFORMATEX format_;
    snd_pcm_t* pcm_ = nullptr;
};

class AudioCaptureFilter;

// The pin tells its category (capture) through IKsPropertySet, as a device's capture pin does.
class AudioCapturePin final : public CBaseOutputPin, public ksproxy::IKsPropertySet {
  public:
    AudioCapturePin(AudioCaptureFilter* owner, CCritSec* lock, HRESULT* hr);
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == ksproxy::IID_IKsPropertySet)
            return com::GetInterface(static_cast<ksproxy::IKsPropertySet*>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }
    // This and GetMediaType are defined below the filter, because they need its complete type to
    // call type().
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // The category is read-only, so every attempt to set a property is refused.
    HRESULT Set(const GUID&, DWORD, void*, DWORD, void*, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
    HRESULT Get(const GUID& set, DWORD id, void*, DWORD, void* data, DWORD length, DWORD* returned) override {
        // The set is judged before the id, so a caller can tell an unknown set from an unknown
        // property. The buffer is checked last, and the returned size is optional.
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (!data) return E_POINTER;
        if (length < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT QuerySupported(const GUID& set, DWORD id, DWORD* support) override {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (support) *support = 1;  // KSPROPERTY_SUPPORT_GET
        return S_OK;
    }

  private:
    // Not owned. The filter creates this pin and deletes it in its destructor, so the pointer
    // stays valid for the pin's lifetime.
    AudioCaptureFilter* owner_;
};

class AudioCaptureFilter final : public CBaseFilter, public IAMAudioInputMixer {
  public:
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IAMAudioInputMixer)
            return com::GetInterface(static_cast<IAMAudioInputMixer*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    // Takes no lock: the streaming thread picks the value up at its next buffer. Disabling
    // silences the samples but does not stop the delivery.
    HRESULT put_Enable(BOOL enable) override {
        enabled_ = enable != FALSE;
        return S_OK;
    }
    HRESULT get_Enable(BOOL* enable) override {
        if (!enable) return E_POINTER;
        *enable = enabled_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT put_MixLevel(double level) override {
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(level >= 0.0 && level <= 1.0)) return E_INVALIDARG;
        level_ = level;
        return S_OK;
    }
    HRESULT get_MixLevel(double* level) override {
        if (!level) return E_POINTER;
        *level = level_;
        return S_OK;
    }
    HRESULT put_Pan(double pan) override {
        if (!(pan >= -1.0 && pan <= 1.0)) return E_INVALIDARG;
        pan_ = pan;
        return S_OK;
    }
    HRESULT get_Pan(double* pan) override {
        if (!pan) return E_POINTER;
        *pan = pan_;
        return S_OK;
    }

    AudioCaptureFilter(std::unique_ptr<PcmSource> source, HRESULT* hr)
        : CBaseFilter("Audio capture", nullptr, &lock_, CLSID_AudioCaptureSource, hr),
          source_(std::move(source)) {
        pin_ = new AudioCapturePin(this, &lock_, hr);
        // A notification event stays signalled until cleared, so a stop raised just before the
        // thread begins its wait is not lost.
        KeInitializeEvent(&stop_, NotificationEvent, FALSE);
    }
    ~AudioCaptureFilter() override {
        // The thread uses the pin, the source and this object, so it must be gone before any of
        // them is destroyed.
        joinStreaming();
        delete pin_;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Only the step out of the stopped state starts a thread. Going from running to paused
        // keeps the existing one, and an unconnected pin needs none.
        if (state_ == State_Stopped && pin_->IsConnected()) {
            joinStreaming();
            HRESULT hr = source_->open();
            if (FAILED(hr)) return hr;
            // joinStreaming left both stop signals raised. They have to be lowered before the
            // thread is created, or it would leave its loop at once.
            quit_ = false;
            KeClearEvent(&stop_);
            // The buffers are due from now on, whenever the thread gets to run.
            const LONGLONG start = kernel::now();
            thread_ = std::thread([this, start] { stream(start); });
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        // Done first, so that the base class stops the filter with no thread still delivering.
        joinStreaming();
        return CBaseFilter::Stop();
    }

    CMediaType type() const {
        const WAVEFORMATEX& f = source_->format();
        return PcmType(static_cast<int>(f.nSamplesPerSec), f.nChannels, f.wBitsPerSample);
    }

  private:
    // The graph stops its sources first: a paused renderer downstream may hold the thread in a
    // delivery, so a flush lets it go before the join.
    void joinStreaming() {
        // The flag goes up before the event, so the thread finds the loop condition false as soon
        // as the event wakes it.
        quit_ = true;
        KeSetEvent(&stop_, 0, FALSE);
        if (thread_.joinable()) {
            if (pin_->IsConnected()) pin_->DeliverBeginFlush();
            thread_.join();
            // Ending the flush after the join ensures that no sample of the old thread arrives
            // behind it.
            if (pin_->IsConnected()) pin_->DeliverEndFlush();
        }
        // Waits for the join because the thread may be reading from the source until then.
        source_->close();
    }
    // Keeps two separate times: next is the clock deadline of the coming buffer, while time is the
    // stream position stamped on samples, starting at zero on each start.
    void stream(LONGLONG next) {
        std::vector<BYTE> buffer;
        REFERENCE_TIME time = 0;
        const WAVEFORMATEX& f = source_->format();
        while (!quit_) {
            if (!source_->read(buffer)) break;
            mix(buffer, f);
            // An empty buffer follows a recovered device error; nothing is sent and the time stays
            // put.
            if (!buffer.empty()) {
                IMediaSample* s = nullptr;
                if (SUCCEEDED(pin_->GetDeliveryBuffer(&s, static_cast<LONG>(buffer.size())))) {
                    BYTE* p = nullptr;
                    s->GetPointer(&p);
                    std::memcpy(p, buffer.data(), buffer.size());
                    s->SetActualDataLength(static_cast<LONG>(buffer.size()));
                    // Length in 100 ns units from the frames actually held: 882 frames at 44100 Hz
                    // give 200000, which is 20 ms. Each sample starts where the previous one
                    // ended.
                    REFERENCE_TIME end = time + static_cast<REFERENCE_TIME>(buffer.size() / f.nBlockAlign) *
                                                    10000000 / f.nSamplesPerSec;
                    s->SetTime(&time, &end);
                    s->SetSyncPoint(TRUE);
                    time = end;
                    const HRESULT hr = pin_->Deliver(s);
                    s->Release();
                    if (FAILED(hr)) break;
                }
            }
            if (source_->paced()) {
                // Live sources give their samples as the platform clock runs (a kernel wait, so that
                // virtual time steps from buffer to buffer).
                next += kBufferMs * kernel::kTicksPerMillisecond;
                LARGE_INTEGER wait;
                // A negative value means a relative wait. Since next advances in fixed steps from
                // the start time, time spent delivering is subtracted: after 5 ms of work the wait
                // is 15 ms. When already late, the minimum of 1 keeps the value negative, as a
                // positive one would mean an absolute time, and the loop catches up.
                wait.QuadPart = -std::max<LONGLONG>(next - kernel::now(), 1);
                KeWaitForSingleObject(&stop_, Executive, KernelMode, FALSE, &wait);
            }
        }
    }

    // The input mixer on the samples: gain in 1/65536, pan lowering the other channel of a stereo pair.
    void mix(std::vector<BYTE>& buffer, const WAVEFORMATEX& f) const {
        // The settings are read once per buffer, so one buffer has one gain throughout. A disabled
        // input becomes level 0, which yields silence of the same length.
        const int level = enabled_ ? static_cast<int>(std::lround(level_.load() * 65536.0)) : 0;
        const int pan = static_cast<int>(std::lround(pan_.load() * 65536.0));
        // Full level with centred pan leaves the samples untouched.
        if (level == 65536 && pan == 0) return;
        const int left = pan > 0 ? level * (65536 - pan) / 65536 : level;
        const int right = pan < 0 ? level * (65536 + pan) / 65536 : level;
        const bool stereo = f.nChannels == 2;
        if (f.wBitsPerSample == 16) {
            for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
                // Samples alternate left and right, so the parity of the sample index selects the
                // channel. Mono and formats with more than two channels use the plain level.
                const int gain = stereo ? ((i / 2) % 2 ? right : left) : level;
                int v = static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8);
                v = static_cast<int>((static_cast<int64_t>(v) * gain) / 65536);
                buffer[i] = static_cast<BYTE>(v & 0xFF);
                buffer[i + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
            }
        } else {
            for (size_t i = 0; i < buffer.size(); ++i) {
                const int gain = stereo ? (i % 2 ? right : left) : level;
                // 8-bit PCM is unsigned with silence at 128, so the gain applies to the distance
                // from 128. At level 0.5 the byte 200 becomes 72 * 32768 / 65536 + 128 = 164.
                const int v = (static_cast<int>(buffer[i]) - 128) * gain / 65536;
                buffer[i] = static_cast<BYTE>(v + 128);
            }
        }
    }

    CCritSec lock_;
    std::atomic<bool> enabled_{true};
    std::atomic<double> level_{1.0}, pan_{0.0};
    std::unique_ptr<PcmSource> source_;
    AudioCapturePin* pin_;
    std::thread thread_;
    KEVENT stop_;
    std::atomic<bool> quit_{false};
};

AudioCapturePin::AudioCapturePin(AudioCaptureFilter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("audio capture pin", owner, lock, hr, u"Capture"), owner_(owner) {}

HRESULT AudioCapturePin::CheckMediaType(const CMediaType* type) {
    // Samples are delivered in the source's own format without conversion, so only an exact match
    // is accepted.
    return type && *type == owner_->type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioCapturePin::GetMediaType(int position, CMediaType* type) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = owner_->type();
    return S_OK;
}

}  // namespace

HRESULT CreateAudioCaptureFilter(const std::string& source, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    std::unique_ptr<PcmSource> s;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (source.rfind("wav:", 0) == 0) {
        auto wav = std::make_unique<WavSource>();
        // The file is read here, so a bad one fails the creation; an ALSA device is not touched
        // until the filter pauses.
        HRESULT hr = wav->load(source.substr(4));
        if (FAILED(hr)) return hr;
        s = std::move(wav);
    } else if (source.rfind("tone:", 0) == 0) {
        double hz = 0, peak = 0;
        char tail = 0;
        // The extra %c catches trailing text: "440:0.5" converts two items, "440:0.5x" three, and
        // is refused. The frequency must stay below half of the 44100 Hz rate, and the negated
        // tests also refuse NaN.
        if (std::sscanf(source.c_str() + 5, "%lf:%lf%c", &hz, &peak, &tail) != 2 || !(hz > 0 && hz < 22050) ||
            !(peak >= 0 && peak <= 1))
            return E_INVALIDARG;
        s = std::make_unique<ToneSource>(hz, peak);
    } else if (source.rfind("alsa:", 0) == 0 && source.size() > 5) {
        s = std::make_unique<AlsaSource>(source.substr(5));
    } else {
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) AudioCaptureFilter(std::move(s), &hr), IID_IBaseFilter,
                   reinterpret_cast<void**>(filter));
}

std::vector<AlsaCaptureDevice> AlsaCaptureDevices() {
    std::vector<AlsaCaptureDevice> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
    // The hint array ends with a null pointer. Each string obtained from a hint is the caller's to
    // free, and freeing a null one is allowed.
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* io = snd_device_name_get_hint(*h, "IOID");
        // No IOID: both directions.
        if (name && (!io || std::strcmp(io, "Input") == 0)) {
            std::string d = desc ? desc : name;
            // Without a line break find gives npos, and the whole text is kept.
            d = d.substr(0, d.find('\n'));
            out.push_back({name, base::toUtf16(d)});
        }
        std::free(name);
        std::free(desc);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
}

void setAlsaCaptureListed(bool listed) {
    gAlsaListed = listed;
}

bool alsaCaptureListed() {
    return gAlsaListed;
}

}  // namespace platform::dshow
