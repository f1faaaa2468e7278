// The compressor filters of the installed-compressor table and the maker's encoder stand-ins: RGB
// pictures or PCM in, the packets of one FFmpeg encoder out, configured from their settings records.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/runtime.h"
#include "platform/dshow/compressor_table.h"
#include "platform/dshow/ffmpeg_encoders.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/video_write_types.h"

namespace platform::dshow {

namespace {

using namespace write_side;

// Wraps FFmpeg encoders as two-pin transform filters: RGB or PCM arrives at the input pin, passes
// to the owning filter, and leaves the output pin as encoded samples. The output type is built
// from the connected input type plus the settings, so the input has to be connected first. Pause
// opens the encoder on the way out of the stopped state, receive feeds it on the streaming thread,
// and Stop drops it. A locked process-wide table lists the installed compressors, and
// CreateTableCompressor turns a class id into a filter. Settings blocks given to filters are also
// kept per class id in gRecords, under gRecordLock, where they can be read back.
std::mutex gRecordLock;
std::map<std::vector<uint8_t>, std::vector<uint8_t>> gRecords;  // class id bytes -> last record

// The 16 raw bytes of the id serve as the key because a byte vector already has the ordering
// std::map needs. A GUID has no padding, so equal ids give equal keys.
std::vector<uint8_t> keyOf(const CLSID& clsid) {
    const auto* p = reinterpret_cast<const uint8_t*>(&clsid);
    return std::vector<uint8_t>(p, p + sizeof(CLSID));
}

// Takes gRecordLock through recordMakerSettings, so it must not be called with that mutex already
// held: std::mutex is not recursive.
void record(const CLSID& clsid, const void* data, size_t bytes) {
    recordMakerSettings(clsid, data, bytes);
}

// Builds the record one value at a time, unlike record(), which replaces it whole. The value for
// position n lands at byte 4 * n, so position 6 fills bytes 24 to 27.
void recordSlot(const CLSID& clsid, int position, DWORD value) {
    std::lock_guard hold(gRecordLock);
    auto& r = gRecords[keyOf(clsid)];
    // 48 slots of 4 bytes make 192, which just holds the highest position, 47, at bytes 188 to
    // 191. A new record starts empty and resize fills it with zeros; slots written earlier keep
    // their values.
    r.resize(48 * 4);
    std::memcpy(r.data() + position * 4, &value, 4);
}

// Copies with memcpy so the caller's block needs no particular alignment. No size is checked here:
// the caller vouches that offset + 4 bytes are readable.
int32_t field(const void* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 4);
    return v;
}

// ---- video ----

enum class VideoFlavor { Table, Mpeg4Encoder, Mpeg4Codec, Divx, H264 };

class VideoCompressor;

class VideoInput final : public CBaseInputPin {
  public:
    VideoInput(VideoCompressor* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

  private:
    VideoCompressor* owner_;
};

class VideoOutput final : public CBaseOutputPin, public IAMVideoCompression {
  public:
    VideoOutput(VideoCompressor* owner, CCritSec* lock, HRESULT* hr);
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    HRESULT put_KeyFrameRate(LONG rate) override {
        // The settings have their own mutex, apart from the filter's lock. Pause takes it through
        // quality() and keyFrames() while holding the filter lock, so code holding settings_ must
        // not go on to take the filter lock, or the two orders could deadlock.
        std::lock_guard hold(settings_);
        // The value is stored unchecked and reaches the encoder only when the filter next leaves
        // the stopped state; an encoder that is already open keeps its old interval.
        keyFrames_ = rate;
        return S_OK;
    }
    HRESULT get_KeyFrameRate(LONG* rate) override {
        if (!rate) return E_POINTER;
        std::lock_guard hold(settings_);
        *rate = keyFrames_;
        return S_OK;
    }
    HRESULT put_PFramesPerKeyFrame(LONG) override { return E_NOTIMPL; }
    HRESULT get_PFramesPerKeyFrame(LONG* frames) override {
        if (!frames) return E_POINTER;
        *frames = 0;
        return S_OK;
    }
    HRESULT put_Quality(double quality) override;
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
                    LONG* capabilities) override;
    HRESULT OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
    HRESULT OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

    double quality() {
        std::lock_guard hold(settings_);
        return quality_;
    }
    LONG keyFrames() {
        std::lock_guard hold(settings_);
        return keyFrames_;
    }

  private:
    VideoCompressor* owner_;
    std::mutex settings_;
    double quality_ = -1;  // the encoder's own
    LONG keyFrames_ = 0;
};

// The H.264 encoder's settings as it reports them before any were given: width 0, height 4, a frame rate
// at 8, a key-frame interval at 12, a profile at 16, a level at 20, the rate-control mode at 40, the bit
// rate in kbit/s at 44, a quality float at 52.
void h264Defaults(uint8_t* r) {
    // Clearing first gives the offsets not listed below a defined value of zero. The last write
    // covers bytes 56 to 59, so kH264SettingsSize has to be at least 60.
    std::memset(r, 0, kH264SettingsSize);
    // Pairs of byte offset and value. These are only what getH264 reports: width_, height_ and
    // bitRate_ stay 0 until setH264 is called, so an unconfigured filter encodes at the input's
    // size and not at 320x240.
    const int32_t fields[][2] = {{0, 320}, {4, 240}, {8, 30}, {12, 30}, {16, 66},  {20, 30}, {24, 1},
                                 {28, 1},  {32, 0},  {36, 0}, {40, 0},  {44, 512}, {48, 1},  {56, 3}};
    for (const auto& f : fields) std::memcpy(r + f[0], &f[1], 4);
    // Offset 52 holds a float, so it is written apart from the integer pairs.
    const float q = 0.5f;
    std::memcpy(r + 52, &q, 4);
}

class VideoCompressor final : public CBaseFilter,
                              public ILumoraEncoderSettings,
                              public IDivxEncoderSettings,
                              public ILumoraH264Settings {
  public:
    // Base classes are initialised before members, which is why info.clsid can still be read for
    // CBaseFilter although info is moved into info_ afterwards. For the same reason lock_ is not
    // constructed yet when its address is passed on, so the base constructor may only store the
    // pointer.
    VideoCompressor(IUnknown* outer, HRESULT* hr, VideoFlavor flavor, VideoCompressorInfo info)
        : CBaseFilter("video compressor", outer, &lock_, info.clsid, hr),
          flavor_(flavor),
          info_(std::move(info)) {
        input_ = new VideoInput(this, &lock_, hr);
        output_ = new VideoOutput(this, &lock_, hr);
        h264Defaults(h264_);
    }
    ~VideoCompressor() override {
        // The filter owns both pins. They are deleted in the destructor body, while lock_, to
        // which they hold a pointer, still exists.
        delete input_;
        delete output_;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Each settings interface is offered only by the flavor whose block layout SetSettings
        // will then apply. A filter made from the table exposes none of them.
        if (iid == IID_LumoraEncoderSettings &&
            (flavor_ == VideoFlavor::Mpeg4Encoder || flavor_ == VideoFlavor::Mpeg4Codec))
            return com::GetInterface(static_cast<ILumoraEncoderSettings*>(this), object);
        if (iid == IID_DivxEncoderSettings && flavor_ == VideoFlavor::Divx)
            return com::GetInterface(static_cast<IDivxEncoderSettings*>(this), object);
        if (iid == IID_LumoraH264Settings && flavor_ == VideoFlavor::H264)
            return com::GetInterface(static_cast<ILumoraH264Settings*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        // The cast gives the conditional a common type, since the two pin classes are unrelated
        // except through CBasePin. Other indexes yield null.
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }

    // MPEG-4 encoder: 0, width, height, rate, 0.0f, 1, bit rate, ...; codec: 0, width, height, 10, rate,
    // 1, bit rate, 2.
    // The DivX encoder's third method takes its block: bit rate at 12, size at 268 and 272 (its file
    // names are never opened).
    // The three settings interfaces share their methods' forms: the flavor tells which one is meant.
    HRESULT SetSettings(const void* block) override {
        if (!block) return E_POINTER;
        // One override serves all three interfaces, so the flavor has to be tested before any
        // offset is read: the same offset means different things in different blocks.
        if (flavor_ == VideoFlavor::H264) return setH264(block);
        CAutoLock hold(&lock_);
        if (flavor_ == VideoFlavor::Divx) {
            // The whole block is copied into the record, so the caller must pass 1744 readable
            // bytes even though only three fields are used.
            record(info_.clsid, block, 1744);
            bitRate_ = field(block, 12);
            width_ = field(block, 268);
            height_ = field(block, 272);
            return S_OK;
        }
        const bool encoder = flavor_ == VideoFlavor::Mpeg4Encoder;
        // The blocks are 13 and 8 fields of 4 bytes. Width, height and bit rate sit at the same
        // offsets in both; the rate does not, because the codec block has its constant 10 at
        // offset 12 and the rate after it at 16.
        record(info_.clsid, block, encoder ? 52 : 32);
        width_ = field(block, 4);
        height_ = field(block, 8);
        rate_ = field(block, encoder ? 12 : 16);
        bitRate_ = field(block, 24);
        return S_OK;
    }
    HRESULT GetSettings(void* block) override {
        if (!block) return E_POINTER;
        if (flavor_ == VideoFlavor::H264) return getH264(block);
        std::memset(block, 0, 1744);
        return S_OK;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT setH264(const void* block) {
        if (!block) return E_POINTER;
        CAutoLock hold(&lock_);
        // The block is kept whole so that getH264 returns exactly what was set, including fields
        // that have no effect on the encoder here.
        std::memcpy(h264_, block, kH264SettingsSize);
        record(info_.clsid, block, kH264SettingsSize);
        width_ = field(block, 0);
        height_ = field(block, 4);
        // The record counts in kbit/s and the encoder settings in bit/s, so 512 becomes 512000.
        // Widening to 64 bits before the multiplication keeps large values from overflowing an
        // int.
        bitRate_ = int64_t{field(block, 44)} * 1000;
        return S_OK;
    }
    HRESULT getH264(void* block) {
        if (!block) return E_POINTER;
        CAutoLock hold(&lock_);
        std::memcpy(block, h264_, kH264SettingsSize);
        return S_OK;
    }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Only the step out of the stopped state opens an encoder. Going from running back to
        // paused keeps the current one, and with it the state it has built up from earlier
        // pictures. With no input connected there is no format to open with, so the filter pauses
        // without an encoder and receive drops what comes.
        if (state_ == State_Stopped && input_->IsConnected()) {
            const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
            VideoEncoder::Settings s;
            s.codec = info_.codec;
            s.tag = info_.handler;
            s.width = v->bmiHeader.biWidth;
            s.height = v->bmiHeader.biHeight;
            s.bitsPerPixel = v->bmiHeader.biBitCount;
            s.frameTime = frameTime();
            s.bitRate = bitRate_;
            // Quality and key-frame interval live on the output pin, where IAMVideoCompression is
            // exposed, and are sampled once here.
            s.quality = output_->quality();
            s.keyFrameInterval = output_->keyFrames();
            s.outWidth = outWidth();
            s.outHeight = outHeight();
            encoder_ = std::make_unique<VideoEncoder>();
            // A failed open returns before the base class changes state, so the filter stays
            // stopped, and the half-made encoder is dropped so that receive cannot use it.
            if (!encoder_->open(s)) {
                encoder_.reset();
                return E_FAIL;
            }
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        // The base class stops first, without receiveLock_ held: that decommits the allocators and
        // releases a streaming thread waiting for a buffer inside receive. Taking receiveLock_
        // before this call could deadlock with such a thread. Once the lock is obtained no receive
        // is in progress and the encoder can be destroyed.
        HRESULT hr = CBaseFilter::Stop();
        CAutoLock hold(&receiveLock_);
        encoder_.reset();
        return hr;
    }
    HRESULT receive(IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        // With nothing to encode with or nobody to deliver to, the sample is dropped and reported
        // as accepted, so the upstream filter keeps running.
        if (!encoder_ || !output_->IsConnected()) return S_OK;
        const VIDEOINFOHEADER* v = videoHeader(input_->CurrentMediaType());
        return encodeAndDeliver(*encoder_, sample, v, output_, false);
    }

    // The picture the encoder makes: the record's size when one was given, else the input's.
    int outWidth() const { return width_ > 0 ? width_ : inputHeader()->bmiHeader.biWidth; }
    // Width and height fall back independently, so a record with only one of them set mixes it
    // with the input's other dimension. Output type and encoder both use these functions, which
    // keeps them in agreement as long as the settings are given before the output pin is
    // connected.
    int outHeight() const { return height_ > 0 ? height_ : inputHeader()->bmiHeader.biHeight; }
    // The result is in units of 100 ns: a rate of 25 gives 400000. A rate from the settings wins
    // over the input's frame time, and an input that states none is taken as about 30 frames per
    // second. Needs a connected input when no rate was set.
    int64_t frameTime() const {
        if (rate_ > 0) return 10'000'000 / rate_;
        const VIDEOINFOHEADER* v = inputHeader();
        return v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame : 333333;
    }
    const VIDEOINFOHEADER* inputHeader() const { return videoHeader(input_->CurrentMediaType()); }
    const VideoCompressorInfo& info() const { return info_; }
    bool hasQuality() const { return info_.quality; }

    VideoInput* input_;
    VideoOutput* output_;

  private:
    // lock_ guards state changes and settings; receiveLock_ guards use of the encoder on the
    // streaming thread. They are separate so that a receive blocked downstream does not hold up
    // callers that need only the filter's state.
    CCritSec lock_, receiveLock_;
    VideoFlavor flavor_;
    VideoCompressorInfo info_;
    std::unique_ptr<VideoEncoder> encoder_;
    // Zero means not given: the output then follows the connected input.
    int width_ = 0, height_ = 0, rate_ = 0;
    int64_t bitRate_ = 0;
    uint8_t h264_[kH264SettingsSize];
};

VideoInput::VideoInput(VideoCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("compressor input", owner, lock, hr, u"Input", u"In"), owner_(owner) {}

HRESULT VideoInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers something other than S_OK when the pin is flushing or stopped. Only
    // S_OK goes on to the encoder; other results return to the upstream filter unchanged.
    return hr == S_OK ? owner_->receive(sample) : hr;
}

HRESULT VideoInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return owner_->output_->IsConnected() ? owner_->output_->DeliverEndOfStream() : S_OK;
}

VideoOutput::VideoOutput(VideoCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("compressor output", owner, lock, hr, u"Output", u"Out"), owner_(owner) {}

HRESULT VideoOutput::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IAMVideoCompression)
        return com::GetInterface(static_cast<IAMVideoCompression*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT VideoOutput::put_Quality(double quality) {
    // Codecs without a quality setting refuse before anything is stored, so quality_ stays at -1
    // for them. Negative values pass the range test below, which lets a caller go back to the
    // encoder's own quality.
    if (!owner_->hasQuality()) return E_NOTIMPL;
    if (quality > 1.0) return E_INVALIDARG;
    std::lock_guard hold(settings_);
    quality_ = quality;
    return S_OK;
}

HRESULT VideoOutput::GetInfo(char16_t* version, int* cbVersion, char16_t* description, int* cbDescription,
                             LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                             LONG* capabilities) {
    // Sizes are in bytes, not characters. The text is written only when there is room for at least
    // one character, and the count is then set to the full size with terminator: "1.0" gives (3 +
    // 1) * 2 = 8. Passing a null buffer with a count therefore asks for the size needed.
    auto text = [](const std::u16string& t, char16_t* out, int* bytes) {
        if (!bytes) return;
        if (out && *bytes >= static_cast<int>(sizeof(char16_t)))
            CopyName(out, static_cast<size_t>(*bytes) / sizeof(char16_t), t);
        *bytes = static_cast<int>((t.size() + 1) * sizeof(char16_t));
    };
    text(u"1.0", version, cbVersion);
    text(owner_->info().name, description, cbDescription);
    if (defaultKeyFrameRate) *defaultKeyFrameRate = 0;
    if (defaultPFramesPerKey) *defaultPFramesPerKey = 0;
    if (defaultQuality) *defaultQuality = owner_->hasQuality() ? 0.75 : -1;
    if (capabilities)
        *capabilities = CompressionCaps_CanKeyFrame | (owner_->hasQuality() ? CompressionCaps_CanQuality : 0);
    return S_OK;
}

HRESULT VideoOutput::GetMediaType(int position, CMediaType* type) {
    // The offered type is derived from the input's, so the output has nothing to offer until the
    // input is connected.
    if (!owner_->input_->IsConnected()) return E_UNEXPECTED;
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    const uint32_t tag = owner_->info().handler;
    // IYUV is uncompressed planar 4:2:0: 8 bits of luma plus a quarter-size plane for each of two
    // chroma components make 12 bits per pixel. Its pictures do not depend on one another, hence
    // no temporal compression.
    const bool planar = tag == Fourcc('I', 'Y', 'U', 'V');
    *type = owner_->input_->CurrentMediaType();
    type->subtype = FourccGuid(tag);
    type->bTemporalCompression = !planar;
    type->SetSampleSize(0);
    // The header is patched inside the format block copied from the input, so fields not assigned
    // below keep the input's values.
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    v->bmiHeader.biWidth = owner_->outWidth();
    v->bmiHeader.biHeight = owner_->outHeight();
    v->bmiHeader.biCompression = tag;
    v->bmiHeader.biBitCount = planar ? 12 : 24;
    // Packet sizes vary from picture to picture, so no fixed image size is declared.
    v->bmiHeader.biSizeImage = 0;
    v->AvgTimePerFrame = owner_->frameTime();
    return S_OK;
}

HRESULT VideoOutput::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    if (GetMediaType(0, &mine) != S_OK) return VFW_E_NOT_CONNECTED;
    // Accepts only the exact type offered at this moment. Changing the size or rate settings after
    // a type was fetched makes that older type fail here.
    return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- audio ----

enum class AudioFlavor { Table, Mp3Encoder, MpaEncoder };

// The MP3 encoder's property interface: 32-bit values set by method position (3-47).
constexpr IID IID_Mp3EncoderProperties{
    0xCA7E9EF0, 0x1CBE, 0x11D3, {0x8D, 0x29, 0x00, 0xA0, 0xC9, 0x4B, 0xBF, 0xEE}};
// Each expansion adds one virtual method that passes its own number to set(), so a call through
// the interface arrives there knowing its position.
#define KV_SLOT(n)                         \
    virtual HRESULT slot##n(DWORD value) { \
        return set(n, value);              \
    }
// The order of declaration is the binary contract. IUnknown occupies vtable positions 0 to 2, so
// the first method here is number 3; inserting, removing or reordering a method would shift the
// later ones under callers that rely on position.
struct Mp3Properties : IUnknown {
    // clang-format off
    KV_SLOT(3)
    KV_SLOT(4)
    KV_SLOT(5)
    KV_SLOT(6)
    KV_SLOT(7)
    KV_SLOT(8)
    KV_SLOT(9)
    KV_SLOT(10)
    KV_SLOT(11)
    KV_SLOT(12)
    KV_SLOT(13)
    KV_SLOT(14)
    KV_SLOT(15)
    KV_SLOT(16)
    KV_SLOT(17)
    KV_SLOT(18)
    KV_SLOT(19)
    KV_SLOT(20)
    KV_SLOT(21)
    KV_SLOT(22)
    KV_SLOT(23)
    KV_SLOT(24)
    KV_SLOT(25)
    KV_SLOT(26)
    KV_SLOT(27)
    KV_SLOT(28)
    KV_SLOT(29)
    KV_SLOT(30)
    KV_SLOT(31)
    KV_SLOT(32)
    KV_SLOT(33)
    KV_SLOT(34)
    KV_SLOT(35)
    KV_SLOT(36)
    KV_SLOT(37)
    KV_SLOT(38)
    KV_SLOT(39)
    KV_SLOT(40)
    KV_SLOT(41)
    KV_SLOT(42)
    KV_SLOT(43)
    KV_SLOT(44)
    KV_SLOT(45)
    KV_SLOT(46)
    // clang-format on
    // The last method takes no value: the defaults.
    virtual HRESULT slot47() { return set(47, 0); }
    // Declared after slot47 so that it comes behind the positions callers use. Moving it up would
    // displace them.
    virtual HRESULT set(int position, DWORD value) = 0;

  protected:
    // Protected and not virtual: a virtual destructor would add entries to the vtable, and objects
    // are freed through Release, not by deleting this interface.
    ~Mp3Properties() = default;
};
#undef KV_SLOT

// Kbit/s of the MPEG audio bit-rate indexes 1-14 (layer II).
constexpr int kMpaRates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

class AudioCompressor;

class AudioInput final : public CBaseInputPin {
  public:
    AudioInput(AudioCompressor* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        // 16 bytes is the size of a PCM format without the trailing cbSize field. The fields read
        // below all lie within those 16 bytes, so the shorter form is accepted too.
        if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
            type->formattype != FORMAT_WaveFormatEx || type->cbFormat < 16)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        return (wf->nChannels == 1 || wf->nChannels == 2) && wf->nSamplesPerSec > 0 &&
                       (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

  private:
    AudioCompressor* owner_;
};

class AudioOutput final : public CBaseOutputPin {
  public:
    AudioOutput(AudioCompressor* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    AudioCompressor* owner_;
};

class AudioCompressor final : public CBaseFilter,
                              public Mp3Properties,
                              public ILumoraMpaMode,
                              public ILumoraMpaBitRate {
  public:
    AudioCompressor(IUnknown* outer, HRESULT* hr, AudioFlavor flavor, AudioCompressorInfo info)
        : CBaseFilter("audio compressor", outer, &lock_, info.clsid, hr),
          flavor_(flavor),
          info_(std::move(info)) {
        input_ = new AudioInput(this, &lock_, hr);
        output_ = new AudioOutput(this, &lock_, hr);
    }
    ~AudioCompressor() override {
        delete input_;
        delete output_;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_Mp3EncoderProperties && flavor_ == AudioFlavor::Mp3Encoder)
            return com::GetInterface(static_cast<Mp3Properties*>(this), object);
        if (iid == IID_LumoraMpaMode && flavor_ == AudioFlavor::MpaEncoder)
            return com::GetInterface(static_cast<ILumoraMpaMode*>(this), object);
        if (iid == IID_LumoraMpaBitRate && flavor_ == AudioFlavor::MpaEncoder)
            return com::GetInterface(static_cast<ILumoraMpaBitRate*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(input_) : n == 1 ? output_ : nullptr;
    }

    // Method 6 is the bit rate in kbit/s; the others are recorded only.
    HRESULT set(int position, DWORD value) override {
        recordSlot(info_.clsid, position, value);
        // 128 becomes 128000 bit/s. The new rate shows in the type the output pin offers next and
        // in the encoder opened by the next Pause from stopped.
        if (position == 6) bitRate_ = static_cast<int64_t>(value) * 1000;
        // Returning to the defaults puts the bit rate back to its initial 0. Values recorded
        // earlier for the other positions stay in the record.
        if (position == 47) bitRate_ = 0;
        return S_OK;
    }
    HRESULT SetMode(LONG mode) override {
        mpaMode_ = mode;
        // Mode and index share one 8-byte record, and record() replaces the previous one, so both
        // are written each time; otherwise setting one would lose the other. The mode goes no
        // further than the record.
        int32_t r[2] = {mpaMode_, mpaIndex_};
        record(info_.clsid, r, sizeof r);
        return S_OK;
    }
    HRESULT SetBitRateIndex(const LONG* index) override {
        if (!index) return E_POINTER;
        // The check keeps the lookup inside kMpaRates, whose last index is 14, and rejects 0,
        // which has no rate. A refused index changes neither the bit rate nor the record.
        if (*index < 1 || *index > 14) return E_INVALIDARG;
        mpaIndex_ = *index;
        // Index 8, for example, selects 128 kbit/s and stores 128000.
        bitRate_ = int64_t{kMpaRates[*index]} * 1000;
        int32_t r[2] = {mpaMode_, mpaIndex_};
        record(info_.clsid, r, sizeof r);
        return S_OK;
    }

    bool settings(AudioEncoder::Settings* s) const {
        // Without a connection there is no input format to read, so callers must look at the
        // result before using *s.
        if (!input_->IsConnected()) return false;
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(input_->CurrentMediaType().pbFormat);
        s->codec = info_.codec;
        s->sampleRate = static_cast<int>(wf->nSamplesPerSec);
        s->channels = wf->nChannels;
        s->bitsPerSample = wf->wBitsPerSample;
        s->bitRate = bitRate_;
        return true;
    }
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        if (state_ == State_Stopped && input_->IsConnected()) {
            AudioEncoder::Settings s;
            // The result can be ignored because the connection was tested just above.
            settings(&s);
            encoder_ = std::make_unique<AudioEncoder>();
            if (!encoder_->open(s)) {
                encoder_.reset();
                return E_FAIL;
            }
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        HRESULT hr = CBaseFilter::Stop();
        CAutoLock hold(&receiveLock_);
        encoder_.reset();
        return hr;
    }
    // Sends packets in order, one media sample each, and stops at the first failure, leaving the
    // rest undelivered. The callers hold receiveLock_, so packets from different calls cannot
    // interleave.
    HRESULT deliver(const std::vector<EncodedPacket>& packets) {
        for (const EncodedPacket& p : packets) {
            IMediaSample* out = nullptr;
            HRESULT hr = output_->GetDeliveryBuffer(&out, static_cast<LONG>(p.data.size()));
            if (FAILED(hr)) return hr;
            BYTE* q = nullptr;
            out->GetPointer(&q);
            std::memcpy(q, p.data.data(), p.data.size());
            out->SetActualDataLength(static_cast<LONG>(p.data.size()));
            REFERENCE_TIME a = p.time, b = p.time + p.duration;
            out->SetTime(&a, &b);
            // Each audio packet is marked as a point where decoding can start.
            out->SetSyncPoint(TRUE);
            hr = output_->Deliver(out);
            // This reference comes from GetDeliveryBuffer. It is given back before the result is
            // tested, so a failed delivery does not keep the buffer out of the allocator.
            out->Release();
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT receive(IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        if (!encoder_ || !output_->IsConnected()) return S_OK;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::vector<EncodedPacket> packets;
        // One input buffer may yield no packet or several, since codecs work on frames of their
        // own size; what does not fill a frame stays in the encoder until more input or a flush.
        if (!encoder_->encode(p, static_cast<size_t>(sample->GetActualDataLength()), &packets)) return E_FAIL;
        return deliver(packets);
    }
    HRESULT ended() {
        {
            CAutoLock hold(&receiveLock_);
            if (encoder_ && output_->IsConnected()) {
                std::vector<EncodedPacket> packets;
                // Draws out the audio still held in the encoder. These packets must go before the
                // end of stream, or the tail of the sound would be lost. Their delivery result is
                // not passed on, so the end of stream is announced regardless.
                encoder_->flush(&packets);
                deliver(packets);
            }
        }
        // Called after receiveLock_ is released, so the downstream filter's handling of the end of
        // stream does not run under it.
        return output_->IsConnected() ? output_->DeliverEndOfStream() : S_OK;
    }
    const AudioCompressorInfo& info() const { return info_; }

    AudioInput* input_;
    AudioOutput* output_;

  private:
    CCritSec lock_, receiveLock_;
    AudioFlavor flavor_;
    AudioCompressorInfo info_;
    std::unique_ptr<AudioEncoder> encoder_;
    int64_t bitRate_ = 0;
    int32_t mpaMode_ = 0, mpaIndex_ = 0;
};

AudioInput::AudioInput(AudioCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("audio compressor input", owner, lock, hr, u"Input", u"In"), owner_(owner) {}

HRESULT AudioInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? owner_->receive(sample) : hr;
}

HRESULT AudioInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    return hr == S_OK ? owner_->ended() : hr;
}

AudioOutput::AudioOutput(AudioCompressor* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("audio compressor output", owner, lock, hr, u"Output", u"Out"), owner_(owner) {}

// The wave format of the encoder's packets (a probe encoder gives block size, rate and extra bytes).
HRESULT AudioOutput::GetMediaType(int position, CMediaType* type) {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    AudioEncoder::Settings s;
    if (!owner_->settings(&s)) return E_UNEXPECTED;
    // Packet parameters are known only once an encoder is open, so a temporary one is opened with
    // the same settings Pause will use. This happens on each call, including those from
    // CheckMediaType, which makes both methods comparatively costly.
    AudioEncoder probe;
    if (!probe.open(s)) return VFW_E_TYPE_NOT_ACCEPTED;
    const std::vector<uint8_t>& extra = probe.extradata();
    // Codec-specific bytes follow directly after the WAVEFORMATEX, and cbSize below tells the
    // reader how many there are.
    std::vector<BYTE> format(sizeof(WAVEFORMATEX) + extra.size());
    WAVEFORMATEX wf{};
    wf.wFormatTag = owner_->info().formatTag;
    wf.nChannels = static_cast<WORD>(s.channels);
    wf.nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
    const int align = probe.blockAlign();
    const int64_t bits = probe.bitRate();
    // An encoder that reports no block size is given 1, since 0 would make the byte rate computed
    // below 0 as well.
    wf.nBlockAlign = static_cast<WORD>(align > 0 ? align : 1);
    // A reported bit rate is divided by 8: 128000 bit/s gives 16000 bytes per second. Otherwise
    // the rate is samples times block size, which is exact for PCM: 44100 with a block of 4 gives
    // 176400.
    wf.nAvgBytesPerSec =
        bits > 0 ? static_cast<DWORD>(bits / 8) : static_cast<DWORD>(s.sampleRate) * wf.nBlockAlign;
    wf.wBitsPerSample = static_cast<WORD>(probe.bitsPerCodedSample());
    wf.cbSize = static_cast<WORD>(extra.size());
    std::memcpy(format.data(), &wf, sizeof wf);
    if (!extra.empty()) std::memcpy(format.data() + sizeof wf, extra.data(), extra.size());
    *type = CMediaType(MEDIATYPE_Audio);
    // Wave format tags map to subtypes by the same scheme as FourCCs: the tag becomes the first
    // field of a fixed base GUID.
    type->subtype = FourccGuid(wf.wFormatTag);
    type->formattype = FORMAT_WaveFormatEx;
    type->SetFormat(format.data(), static_cast<ULONG>(format.size()));
    type->SetSampleSize(0);
    return S_OK;
}

HRESULT AudioOutput::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    // Any reason for having no type of its own, even an encoder that will not open, is reported as
    // not connected.
    if (GetMediaType(0, &mine) != S_OK) return VFW_E_NOT_CONNECTED;
    return *type == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- the table ----

constexpr CLSID tableClassId(uint32_t n) {
    // Only the first GUID field varies with n. The built-in entries use 1 to 5 and 20 to 25, while
    // added ones count up from 100; a new built-in entry needs a number outside those already
    // taken and below 100.
    return CLSID{0x6F1C2B00 + n, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
}

std::vector<VideoCompressorInfo> builtinVideo() {
    return {
        {Fourcc('M', 'S', 'V', 'C'), "msvideo1", u"Video 1 Compressor", tableClassId(1), true},
        {Fourcc('M', 'J', 'P', 'G'), "mjpeg", u"MJPEG Compressor", CLSID_MJPGEnc, true},
        {Fourcc('M', 'P', '4', '2'), "msmpeg4v2", u"MPEG-4 Video Codec V2", tableClassId(2), true},
        {Fourcc('M', 'P', '4', '3'), "msmpeg4", u"MPEG-4 Video Codec V3", tableClassId(3), true},
        {Fourcc('c', 'v', 'i', 'd'), "cinepak", u"Cinepak Codec", tableClassId(4), false},
        // Listed under the name the left-out list knows it by.
        {Fourcc('I', 'Y', 'U', 'V'), "rawvideo", u"Intel IYUV Codec", tableClassId(5), false},
    };
}

std::vector<AudioCompressorInfo> builtinAudio() {
    return {
        {0x0001, "pcm_s16le", u"PCM", tableClassId(20)},
        {0x0002, "adpcm_ms", u"ADPCM", tableClassId(21)},
        {0x0011, "adpcm_ima_wav", u"IMA ADPCM", tableClassId(22)},
        {0x0006, "pcm_alaw", u"CCITT A-Law", tableClassId(23)},
        {0x0007, "pcm_mulaw", u"CCITT u-Law", tableClassId(24)},
        // Listed under the name the left-out list knows it by.
        {0x0055, "libmp3lame", u"MPEG Layer-3", tableClassId(25)},
    };
}

// One lock covers both lists and the counter. Audio and video draw from the same counter, so a
// generated id cannot name an entry in each.
struct Table {
    std::mutex lock;
    std::vector<VideoCompressorInfo> video = builtinVideo();
    std::vector<AudioCompressorInfo> audio = builtinAudio();
    uint32_t next = 100;
};

Table& table() {
    // Built on first use, which C++ makes thread-safe, so it is ready even when called during the
    // initialisation of other globals.
    static Table t;
    return t;
}

// These fixed entries are not part of the table: the installed lists do not show them,
// resetCompressors does not touch them, and CreateTableCompressor reaches them by class id
// directly.
const VideoCompressorInfo kMpeg4Encoder{Fourcc('F', 'M', 'P', '4'), "mpeg4", u"Lumora MPEG4 Encoder",
                                        CLSID_LumoraMpeg4Encoder, false};
const VideoCompressorInfo kMpeg4Codec{Fourcc('F', 'M', 'P', '4'), "mpeg4", u"Lumora MPEG-4 Codec",
                                      CLSID_LumoraMpeg4Codec, false};
const VideoCompressorInfo kDivx{Fourcc('D', 'X', '5', '0'), "mpeg4", u"DivX Encoder", CLSID_DivxEncoder,
                                false};
const VideoCompressorInfo kH264{Fourcc('H', '2', '6', '4'), "libx264", u"Lumora H.264 Encoder",
                                CLSID_LumoraH264Encoder, false};
const AudioCompressorInfo kAac{0x00FF, "aac", u"Lumora AAC Encoder", CLSID_LumoraAacEncoder};
const AudioCompressorInfo kMp3{0x0055, "libmp3lame", u"Lumora MP3 Encoder", CLSID_LumoraMp3Encoder};
const AudioCompressorInfo kMpa{0x0050, "mp2", u"Lumora MPEG2Audio Encoder", CLSID_LumoraMpaEncoder};

}  // namespace

std::vector<VideoCompressorInfo> installedVideoCompressors() {
    Table& t = table();
    std::lock_guard hold(t.lock);
    // Returns a copy made under the lock, so callers can walk it while others add entries or reset
    // the table.
    return t.video;
}

std::vector<AudioCompressorInfo> installedAudioCompressors() {
    Table& t = table();
    std::lock_guard hold(t.lock);
    return t.audio;
}

CLSID addVideoCompressor(VideoCompressorInfo info) {
    Table& t = table();
    std::lock_guard hold(t.lock);
    // A null class id asks for a generated one; the first has n = 100, so its first field is
    // 0x6F1C2B64. An id supplied by the caller is not compared with existing entries, and on a
    // duplicate the lookup finds the one added first.
    if (info.clsid == GUID_NULL) info.clsid = tableClassId(t.next++);
    t.video.push_back(info);
    return info.clsid;
}

CLSID addAudioCompressor(AudioCompressorInfo info) {
    Table& t = table();
    std::lock_guard hold(t.lock);
    if (info.clsid == GUID_NULL) info.clsid = tableClassId(t.next++);
    t.audio.push_back(info);
    return info.clsid;
}

void resetCompressors() {
    Table& t = table();
    std::lock_guard hold(t.lock);
    // The counter is left alone, so ids generated before the reset are not handed out again for
    // different compressors.
    t.video = builtinVideo();
    t.audio = builtinAudio();
}

std::optional<VideoCompressorInfo> videoCompressorByClassId(const CLSID& clsid) {
    Table& t = table();
    std::lock_guard hold(t.lock);
    // Returns the first match as a copy, which stays valid after the lock is released and the
    // table changes.
    for (const VideoCompressorInfo& i : t.video)
        if (i.clsid == clsid) return i;
    return std::nullopt;
}

std::optional<AudioCompressorInfo> audioCompressorByClassId(const CLSID& clsid) {
    Table& t = table();
    std::lock_guard hold(t.lock);
    for (const AudioCompressorInfo& i : t.audio)
        if (i.clsid == clsid) return i;
    return std::nullopt;
}

std::string videoCodecForTag(uint32_t tag) {
    // Tags with a fixed codec are answered before the table is searched, so an added entry with
    // the same tag cannot change them. A tag found nowhere gives an empty string.
    if (tag == kMpeg4Encoder.handler || tag == kDivx.handler) return "mpeg4";
    if (tag == Fourcc('d', 'v', 's', 'd')) return "dvvideo";
    Table& t = table();
    std::lock_guard hold(t.lock);
    for (const VideoCompressorInfo& i : t.video)
        if (i.handler == tag) return i.codec;
    return {};
}

std::string audioCodecForTag(uint16_t formatTag) {
    // This tag has no built-in table entry, so it is answered from the fixed one. Others go to the
    // first table entry with that tag: 0x0055 gives libmp3lame from the built-in list.
    if (formatTag == kMpa.formatTag) return kMpa.codec;
    Table& t = table();
    std::lock_guard hold(t.lock);
    for (const AudioCompressorInfo& i : t.audio)
        if (i.formatTag == formatTag) return i.codec;
    return {};
}

HRESULT CreateTableCompressor(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    if (clsid == CLSID_LumoraMpeg4Encoder)
        return HandOut(new (std::nothrow)
                           VideoCompressor(outer, &hr, VideoFlavor::Mpeg4Encoder, kMpeg4Encoder),
                       iid, object);
    if (clsid == CLSID_LumoraMpeg4Codec)
        return HandOut(new (std::nothrow) VideoCompressor(outer, &hr, VideoFlavor::Mpeg4Codec, kMpeg4Codec),
                       iid, object);
    if (clsid == CLSID_DivxEncoder)
        return HandOut(new (std::nothrow) VideoCompressor(outer, &hr, VideoFlavor::Divx, kDivx), iid, object);
    if (clsid == CLSID_LumoraH264Encoder)
        return HandOut(new (std::nothrow) VideoCompressor(outer, &hr, VideoFlavor::H264, kH264), iid, object);
    if (clsid == CLSID_LumoraAacEncoder)
        return HandOut(new (std::nothrow) AudioCompressor(outer, &hr, AudioFlavor::Table, kAac), iid, object);
    if (clsid == CLSID_LumoraMp3Encoder)
        return HandOut(new (std::nothrow) AudioCompressor(outer, &hr, AudioFlavor::Mp3Encoder, kMp3), iid,
                       object);
    if (clsid == CLSID_LumoraMpaEncoder)
        return HandOut(new (std::nothrow) AudioCompressor(outer, &hr, AudioFlavor::MpaEncoder, kMpa), iid,
                       object);
    // The built-in table also lists this id, so the test has to come before the table lookup;
    // otherwise a plain VideoCompressor would be created in place of the dedicated filter.
    if (clsid == CLSID_MJPGEnc) return CreateMjpegCompressor(clsid, outer, iid, object);
    // Video entries are searched before audio ones, so a class id present in both lists creates
    // the video compressor. The lookup returns a copy and has released the table lock before the
    // filter is built.
    if (auto v = videoCompressorByClassId(clsid))
        return HandOut(new (std::nothrow) VideoCompressor(outer, &hr, VideoFlavor::Table, *v), iid, object);
    if (auto a = audioCompressorByClassId(clsid))
        return HandOut(new (std::nothrow) AudioCompressor(outer, &hr, AudioFlavor::Table, *a), iid, object);
    return com::REGDB_E_CLASSNOTREG;
}

void recordMakerSettings(const CLSID& clsid, const void* data, size_t bytes) {
    std::lock_guard hold(gRecordLock);
    const auto* p = static_cast<const uint8_t*>(data);
    // Replaces any earlier record for the class, whatever its length. The bytes are copied, so the
    // caller's block may go away afterwards. Records belong to the class id, not to a filter: two
    // filters of one class overwrite each other's.
    gRecords[keyOf(clsid)] = std::vector<uint8_t>(p, p + bytes);
}

std::vector<uint8_t> makerFilterRecord(const CLSID& clsid) {
    std::lock_guard hold(gRecordLock);
    auto it = gRecords.find(keyOf(clsid));
    // A class with no record gives an empty vector, and find() is used so that asking does not
    // create an entry. The copy is made before the lock is released.
    return it == gRecords.end() ? std::vector<uint8_t>{} : it->second;
}

void resetMakerFilters() {
    std::lock_guard hold(gRecordLock);
    // Forgets the records only; filters that exist keep the settings they took from them.
    gRecords.clear();
}

}  // namespace platform::dshow
