// The audio sample stream and the audio data block its samples fill (read) or send (write).
#include <memory>
#include <vector>

#include "platform/dshow/sample_stream.h"

namespace platform::dshow {

namespace {

// Carries PCM audio between a multimedia stream and the data blocks of its samples. For reading,
// convert() turns connection data into the format set on the stream, and a sample's fill() appends
// bytes to its block until that is full, which can take several calls. For writing, send() passes
// the block's filled bytes to the stream's deliver(). A block needs memory from SetBuffer() before
// its sample can be updated. Blocks have a lock of their own, while the stream keeps its format
// and its resampler under two separate ones.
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
    // Given memory is used in place, not copied, so the caller must keep it alive as long as the
    // block uses it. With null data the block allocates size zeroed bytes itself. Either way the
    // block counts as empty afterwards.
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
    // Each out pointer may be null. Before the first SetBuffer() the call fails and writes
    // nothing. The data pointer is used after the lock is released, so it holds only until the
    // next SetBuffer().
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
        // The filled length may equal the buffer's size but not pass it: append() subtracts the
        // two unsigned numbers and relies on this.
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
        // Only the fixed structure is kept, so it must not announce extra bytes behind it.
        format_.cbSize = 0;
        return S_OK;
    }

    // For the stream: appends what fits, answers the bytes taken and whether the block is full.
    LONG append(const BYTE* bytes, LONG count, bool* full) {
        std::lock_guard hold(lock_);
        // With size_ 4410, actual_ 4000 and count 1000 the room is 410: 410 bytes are copied, the
        // block is full and the caller still has 590 left. A full block takes 0 bytes and reports
        // full again.
        const LONG room = static_cast<LONG>(size_ - actual_);
        const LONG n = std::max<LONG>(0, std::min(room, count));
        if (n > 0) std::memcpy(data_ + actual_, bytes, static_cast<size_t>(n));
        actual_ += static_cast<DWORD>(n);
        *full = actual_ == size_;
        return n;
    }
    void clear() {
        std::lock_guard hold(lock_);
        // The old bytes stay in memory; only the filled length returns to zero.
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
    // Taken by each method that touches the fields below. None of them calls another while holding
    // it, since a std::mutex can't be locked twice by one thread.
    std::mutex lock_;
    std::vector<BYTE> own_;
    BYTE* data_ = nullptr;
    DWORD size_ = 0, actual_ = 0;
    // PCM, stereo, 22050 Hz, 16 bits: 4 bytes a frame and 22050 * 4 = 88200 bytes a second, until
    // SetFormat() replaces it.
    WAVEFORMATEX format_{1, 2, 22050, 88200, 4, 16, 0};
};

// Ties one data block to the stream. filling_ is true from the first fill() of an update until the
// block is full, the update is dropped or holdsData() is asked; the next fill() then starts over
// with an empty block.
class AudioSample final : public StreamSampleAs<IAudioStreamSample> {
  public:
    AudioSample(SampleStream* stream, IAudioData* data, AudioData* block)
        : StreamSampleAs("AudioSample", stream, IID_IAudioStreamSample), data_(data), block_(block) {
        data_->AddRef();
    }
    ~AudioSample() override { data_->Release(); }
    HRESULT Update(DWORD flags, HANDLE event, void* apc, DWORD_PTR) override {
        // Without a buffer there is nowhere to put or take bytes, so the update is refused before
        // the base class sees it.
        if (!block_->ready()) return E_UNEXPECTED;
        return update(flags, event, apc);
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
        // The end time moves in proportion to the bytes taken: 400 of 1000 bytes from a delivery
        // spanning 0 to 100000 give 40000. An empty delivery ends where it starts, which also
        // avoids dividing by zero.
        end_ = size > 0 ? start + (end - start) * used / size : start;
        if (*full) filling_ = false;
        return used;
    }
    // Only bytes of this update count: the block keeps the previous update's until the first fill.
    bool holdsData() override {
        // Asking also ends the update, so a second call answers false and the next fill() clears
        // the block.
        const bool filled = filling_;
        filling_ = false;
        return filled && block_->actual() > 0;
    }
    void drop() override { filling_ = false; }
    HRESULT send() override {
        DWORD length = 0, actual = 0;
        BYTE* p = nullptr;
        // Goes out with the filled length, not the buffer's size. A block without memory fails
        // here and nothing is delivered.
        HRESULT hr = data_->GetInfo(&length, &p, &actual);
        if (FAILED(hr)) return hr;
        return stream_->deliver(p, static_cast<LONG>(actual), start_, end_);
    }

  private:
    IAudioData* data_;  // a reference
    AudioData* block_;  // the same object
    bool filling_ = false;
};

class AudioStream final : public SampleStreamAs<IAudioMediaStream> {
  public:
    AudioStream(IMultiMediaStream* owner, bool write)
        : SampleStreamAs("AudioStream", owner, MSPID_PrimaryAudio, write, IID_IAudioMediaStream) {}

    const GUID& major() const override { return MEDIATYPE_Audio; }
    // 8 or 16-bit PCM of any rate and channel count: the samples get it in the format set.
    HRESULT checkType(const CMediaType& t) override {
        // The length and the pointer are checked before the format bytes are read as a
        // WAVEFORMATEX.
        if (t.majortype != MEDIATYPE_Audio || t.subtype != MEDIASUBTYPE_PCM ||
            t.formattype != FORMAT_WaveFormatEx || t.cbFormat < sizeof(WAVEFORMATEX) || !t.pbFormat)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return supported(*reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Answers the input pointer itself when no conversion is needed, else a pointer into
    // converted_, which holds only until the next call. *size is changed to the converted length.
    // A conversion that can't be opened, or that fails, gives size 0, so the block is left out.
    const BYTE* convert(const BYTE* data, LONG* size) override {
        CMediaType t = connection();
        WAVEFORMATEX want{};
        {
            std::lock_guard hold(lock_);
            if (!set_) return data;
            want = format_;
        }
        if (t.majortype == GUID_NULL) return data;
        const auto& in = *reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat);
        if (same(in, want)) return data;
        std::lock_guard hold(convertLock_);
        // The resampler is kept from block to block and replaced only when one of the two formats
        // has changed.
        if (!resampler_ || !same(from_, in) || !same(to_, want)) {
            resampler_ = std::make_unique<Resampler>();
            if (!resampler_->open(static_cast<int>(in.nSamplesPerSec), in.nChannels, in.wBitsPerSample,
                                  static_cast<int>(want.nSamplesPerSec), want.nChannels,
                                  want.wBitsPerSample)) {
                resampler_.reset();
                *size = 0;
                return data;
            }
            from_ = in;
            to_ = want;
        }
        converted_.clear();
        if (!resampler_->convert(data, static_cast<size_t>(*size), &converted_)) converted_.clear();
        *size = static_cast<LONG>(converted_.size());
        return converted_.data();
    }
    // The set format counts before the connection's, because the samples get their bytes in it.
    // 44100 Hz, stereo, 16 bits give a frame of 4 bytes and 176400 bytes a second. With neither
    // format the base class answers.
    LONGLONG bytesPerSecond(LONG* frameBytes) override {
        WAVEFORMATEX f{};
        bool set = false;
        {
            std::lock_guard hold(lock_);
            f = format_;
            set = set_;
        }
        if (!set) {
            CMediaType t = connection();
            if (t.majortype == GUID_NULL || !t.pbFormat) return SampleStream::bytesPerSecond(frameBytes);
            f = *reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat);
        }
        if (f.nBlockAlign == 0) return SampleStream::bytesPerSecond(frameBytes);
        *frameBytes = f.nBlockAlign;
        return LONGLONG(f.nSamplesPerSec) * f.nBlockAlign;
    }
    void restart() override {
        // Waits for a running conversion to end. The resampler and its formats stay, so the next
        // block needs no new open.
        std::lock_guard hold(convertLock_);
        if (resampler_) resampler_->reset();
    }

    HRESULT GetFormat(WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        CMediaType t = connection();
        std::lock_guard hold(lock_);
        // Once open, the file's format, unless a format was set after that.
        const bool connected = t.majortype != GUID_NULL;
        // A format set before the connection gives way to the connection's here; one set
        // afterwards wins. With no connection the set format is all there is.
        if (set_ && (!connected || setConnected_)) {
            *format = format_;
        } else if (connected) {
            std::memcpy(format, t.pbFormat, sizeof(WAVEFORMATEX));
            format->cbSize = 0;
        } else {
            return MS_E_NOSTREAM;
        }
        return S_OK;
    }
    // Reading, any format the conversion takes; writing, once connected, only the connection's.
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return E_POINTER;
        if (format->wFormatTag != 1 || !supported(*format)) return E_INVALIDARG;
        CMediaType t = connection();
        // Nothing is converted to suit a writing connection here, so a differing format is
        // refused. Before the connection any supported format passes.
        if (write_ && t.majortype != GUID_NULL &&
            !same(*reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat), *format))
            return MS_E_INCOMPATIBLE;
        std::lock_guard hold(lock_);
        format_ = *format;
        format_.cbSize = 0;
        set_ = true;
        setConnected_ = t.majortype != GUID_NULL;
        return S_OK;
    }
    HRESULT AllocateSample(DWORD flags, IStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        if (flags) return E_INVALIDARG;
        // Blocks of the format the samples get.
        WAVEFORMATEX wf{};
        bool set = false;
        {
            std::lock_guard hold(lock_);
            set = set_;
            wf = format_;
        }
        // A set format is used even where GetFormat() would answer the connection's, as convert()
        // delivers in the set one. The lock is released by now because GetFormat() takes it
        // itself.
        if (!set && FAILED(GetFormat(&wf))) return MS_E_NOSTREAM;
        IAudioData* data = nullptr;
        HRESULT hr =
            CreateAudioData(CLSID_AMAudioData, nullptr, IID_IAudioData, reinterpret_cast<void**>(&data));
        if (FAILED(hr)) return hr;
        // A tenth of a second in whole frames, and at least one frame. 11025 Hz mono with 16 bits:
        // 22050 / 10 = 2205 bytes, / 2 = 1102 frames, * 2 = 2204 bytes.
        const DWORD block = std::max<DWORD>(wf.nAvgBytesPerSec / 10 / wf.nBlockAlign, 1) * wf.nBlockAlign;
        hr = data->SetFormat(&wf);
        if (SUCCEEDED(hr)) hr = data->SetBuffer(block, nullptr, 0);
        IAudioStreamSample* s = nullptr;
        if (SUCCEEDED(hr)) hr = CreateSample(data, 0, &s);
        // Released on success and failure alike: a sample that was made holds its own reference to
        // the block.
        data->Release();
        if (SUCCEEDED(hr)) *sample = s;
        return hr;
    }
    CMediaType outputType() override {
        std::lock_guard hold(lock_);
        // An empty type means that no format was asked for.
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
        // This is the reference that the caller gets with *sample.
        s->NonDelegatingAddRef();
        *sample = s;
        return S_OK;
    }

  private:
    static bool supported(const WAVEFORMATEX& f) {
        // The frame size must agree with the other fields, as 2 channels * 16 bits / 8 = 4. That
        // also rules out a zero nBlockAlign, by which other methods divide.
        return f.nChannels >= 1 && f.nChannels <= 8 && f.nSamplesPerSec > 0 &&
               (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
               f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
    }
    static bool same(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
        // The average byte rate is left out, so two formats differing only there need no
        // conversion.
        return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
               a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
    }
    WAVEFORMATEX format_{};
    bool set_ = false;
    bool setConnected_ = false;  // the format was set on an open stream
    std::mutex convertLock_;     // the conversion, on the streaming thread and after flushes
    std::unique_ptr<Resampler> resampler_;
    WAVEFORMATEX from_{}, to_{};
    std::vector<BYTE> converted_;  // reused for every block
};

}  // namespace

SampleStream* NewAudioStream(IMultiMediaStream* owner, bool write) {
    // Null when memory runs out.
    return new (std::nothrow) AudioStream(owner, write);
}

HRESULT CreateAudioData(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return HandOut(new (std::nothrow) AudioData(), iid, object);
}

}  // namespace platform::dshow
