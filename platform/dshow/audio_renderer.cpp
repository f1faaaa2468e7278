// The audio renderer ("Default DirectSound Device"): plays PCM into the sink of the process, with the
// volume (hundredths of a decibel) applied to 16-bit samples.
#include <cmath>
#include <cstring>

#include "platform/dshow/audio_sink.h"
#include "platform/dshow/renderer_base.h"

namespace platform::dshow {

namespace {

// Plays incoming PCM through a sink that exists only between Started and Stopped. CheckType limits
// what may connect to formats the later steps can handle; Started copies the agreed format and
// opens the sink, Render writes each sample's bytes to it, and Stopped closes it. A sink that
// cannot be opened is dropped, and Render then discards the data without an error. The sink is
// guarded by sinkLock_, while the volume is an atomic read once per sample.
class AudioRenderer final : public RendererBase, public IBasicAudio {
  public:
    AudioRenderer(IUnknown* outer, HRESULT* hr)
        : RendererBase("Audio Renderer", CLSID_DSoundRender, outer, hr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IBasicAudio) return com::GetInterface(static_cast<IBasicAudio*>(this), object);
        return RendererBase::NonDelegatingQueryInterface(iid, object);
    }

    // Sound goes to the output a fifth of a second ahead of its time on the graph's clock, so the
    // output has some queued and the streams keep together.
    REFERENCE_TIME Lead() override { return 2'000'000; }
    HRESULT CheckType(const CMediaType* type) override {
        // Started copies 16 bytes out of the format block, so a shorter one is refused here.
        if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
            type->formattype != FORMAT_WaveFormatEx || type->cbFormat < 16)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        // The block alignment has to match the other fields, for example 4 for 16-bit stereo.
        bool ok = wf->wFormatTag == WAVE_FORMAT_PCM &&
                  (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16) && wf->nChannels >= 1 &&
                  wf->nChannels <= 8 && wf->nSamplesPerSec > 0 &&
                  wf->nBlockAlign == wf->nChannels * wf->wBitsPerSample / 8;
        return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    void Started() override {
        WAVEFORMATEX wf{};
        // Only the 16 bytes that CheckType vouches for are copied; the rest of the structure keeps
        // its zeros.
        std::memcpy(&wf, input_->CurrentMediaType().pbFormat, 16);
        std::lock_guard hold(sinkLock_);
        sink_ = makeAudioSink();
        if (sink_ && !sink_->open(wf)) sink_.reset();
        bits_ = wf.wBitsPerSample;
    }
    void Stopped() override {
        // Taking the lock waits for a Render in progress, so the sink is not closed in the middle
        // of a write.
        std::lock_guard hold(sinkLock_);
        if (sink_) sink_->close();
        sink_.reset();
    }

    void Render(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        size_t n = static_cast<size_t>(sample->GetActualDataLength());
        std::lock_guard hold(sinkLock_);
        if (!sink_) return;
        LONG volume = volume_;
        // Full volume needs no scaling, and 8-bit samples pass unscaled at any volume.
        if (volume == 0 || bits_ != 16) {
            sink_->write(p, n);
            return;
        }
        // Scaled in place: the sample is the renderer's to consume.
        double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
        // The volume is in hundredths of a decibel and amplitude uses 20 dB per decade, hence the
        // division by 2000. A volume of -600 gives a gain of about 0.501, so 10000 becomes 5012.
        // The lowest setting, -10000, is taken as complete silence.
        for (size_t i = 0; i + 1 < n; i += 2) {
            int16_t s;
            // Copied through a local because the byte pointer need not be aligned for 16-bit
            // access.
            std::memcpy(&s, p + i, 2);
            long v = std::lround(s * gain);
            s = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
            std::memcpy(p + i, &s, 2);
        }
        sink_->write(p, n);
    }

    HRESULT put_Volume(LONG volume) override {
        // Zero is full volume, so the sound can be lowered but not amplified.
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        volume_ = volume;
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override {
        if (!volume) return E_POINTER;
        *volume = volume_;
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override {
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        balance_ = balance;
        return S_OK;
    }
    HRESULT get_Balance(LONG* balance) override {
        if (!balance) return E_POINTER;
        *balance = balance_;
        return S_OK;
    }

  private:
    // Guards sink_ and bits_, which starting and stopping change while Render may be using them.
    std::mutex sinkLock_;
    std::unique_ptr<AudioSink> sink_;
    int bits_ = 16;
    std::atomic<LONG> volume_{0};
    std::atomic<LONG> balance_{0};
};

}  // namespace

HRESULT CreateAudioRenderer(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) AudioRenderer(outer, &hr), iid, object);
}

}  // namespace platform::dshow
