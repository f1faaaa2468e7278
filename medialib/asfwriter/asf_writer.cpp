// Plimsor over libavformat: ASF files with WMV 8 video and WMA 2 audio, written through the platform's
// file calls, with the profile lists, the header read and the audio-format query.
#include "medialib/asfwriter/asf_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "medialib/asfwriter/asf_header.h"
#include "platform/base/utf16.h"
#include "platform/dshow/guids.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"

namespace w32 = platform::win32;
namespace dshow = platform::dshow;

namespace {

// A WMV profile: the bit rates it stands for and its picture size (0 x 0: the pushed pictures' size).
struct WmvProfile {
    const WCHAR* name;
    DWORD videoBitRate;
    DWORD audioBitRate;
    int width, height;
};
constexpr WmvProfile kWmvProfiles[] = {
    {u"Video for dial-up modems (56 Kbps, 176 x 144)", 24'000, 32'000, 176, 144},
    {u"Video for LAN (256 Kbps, 320 x 240)", 224'000, 32'000, 320, 240},
    {u"Video for broadband (768 Kbps video, 128 Kbps audio, 640 x 480)", 768'000, 128'000, 640, 480},
    {u"Video at the picture size (1 Mbps)", 896'000, 128'000, 0, 0},
    {u"High quality video at the picture size (2 Mbps)", 1'872'000, 128'000, 0, 0},
};
// WMA profiles: names only; a WMA save takes its bit rate from the record.
constexpr const WCHAR* kWmaProfiles[] = {
    u"Voice quality audio (32 Kbps)",           u"FM radio quality audio (64 Kbps)",
    u"Near CD quality audio (96 Kbps)",         u"CD quality audio (128 Kbps)",
    u"Better than CD quality audio (160 Kbps)",
};

constexpr int kIoBufferBytes = 64 * 1024;
constexpr uint64_t kLargestHeader = 16u << 20;
constexpr AVRational kUnits{1, 10'000'000};
constexpr size_t kTextChars = 260;
constexpr int64_t kLeadMs = 3000;

struct VideoSetup {
    int srcWidth = 0, srcHeight = 0;  // the pushed pictures
    int width = 0, height = 0;        // the file's pictures
    double frameRate = 0;
    int64_t bitRate = 0;
};

struct AudioSetup {
    int rate = 0, channels = 0, bits = 0;
    int64_t bitRate = 0;
};

class Session {
  public:
    ~Session() { release(); }

    bool open(const WCHAR* path, const VideoSetup* video, const AudioSetup& audio,
              const tagASF_TEXTINFO* texts);
    int writeVideo(const BYTE* bits, DWORD bytes, LONGLONG time);
    int writeAudio(const BYTE* pcm, DWORD bytes, LONGLONG time);
    int finish();

  private:
    static int writeBytes(void* opaque, uint8_t* data, int size);
    static int64_t seekTo(void* opaque, int64_t offset, int whence);
    bool openVideo(const VideoSetup& v);
    bool openAudio(const AudioSetup& a);
    bool encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame);
    bool encodeAudioFrame();
    // Writes the queued packets in time order (all: to the end of both queues).
    bool drain(bool all);
    bool writeQueued(int from);
    void release();

    HANDLE file_ = nullptr;
    bool ioFailed_ = false;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    int srcWidth_ = 0, srcHeight_ = 0;
    int64_t lastVideoPts_ = -1;
    int channels_ = 0, bits_ = 0;
    int64_t nextAudioPts_ = -1;  // samples
    std::vector<std::vector<float>> pending_;
    std::deque<AVPacket*> queue_[2];      // encoded and not yet written: video, audio
    int64_t lastWrittenDts_ = INT64_MIN;  // milliseconds, the muxer's time base
    bool headerWritten_ = false;
};

int Session::writeBytes(void* opaque, uint8_t* data, int size) {
    auto* s = static_cast<Session*>(opaque);
    DWORD written = 0;
    if (size < 0 || !w32::WriteFile(s->file_, data, static_cast<DWORD>(size), &written, nullptr) ||
        written != static_cast<DWORD>(size)) {
        s->ioFailed_ = true;
        return AVERROR(EIO);
    }
    return size;
}

int64_t Session::seekTo(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<Session*>(opaque);
    LARGE_INTEGER to{}, at{};
    if (whence == AVSEEK_SIZE) {
        return w32::GetFileSizeEx(s->file_, &at) ? at.QuadPart : -1;
    }
    to.QuadPart = offset;
    const DWORD method = whence == SEEK_CUR   ? w32::FILE_CURRENT
                         : whence == SEEK_END ? w32::FILE_END
                                              : w32::FILE_BEGIN;
    if (!w32::SetFilePointerEx(s->file_, to, &at, method)) return -1;
    return at.QuadPart;
}

bool Session::openVideo(const VideoSetup& v) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (!codec || !(video_ = avcodec_alloc_context3(codec))) return false;
    video_->width = v.width;
    video_->height = v.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = av_inv_q(av_d2q(v.frameRate, 65535));
    video_->framerate = av_d2q(v.frameRate, 65535);
    video_->bit_rate = v.bitRate;
    video_->thread_count = 1;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video_, codec, nullptr) < 0) return false;
    if (!(videoStream_ = avformat_new_stream(format_, nullptr))) return false;
    if (avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0) return false;
    videoStream_->time_base = video_->time_base;
    scaler_ = sws_getContext(v.srcWidth, v.srcHeight, AV_PIX_FMT_BGR24, v.width, v.height, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler_ || !(picture_ = av_frame_alloc())) return false;
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = v.width;
    picture_->height = v.height;
    srcWidth_ = v.srcWidth;
    srcHeight_ = v.srcHeight;
    return av_frame_get_buffer(picture_, 0) >= 0;
}

bool Session::openAudio(const AudioSetup& a) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec || !(audio_ = avcodec_alloc_context3(codec))) return false;
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = a.rate;
    av_channel_layout_default(&audio_->ch_layout, a.channels);
    audio_->bit_rate = a.bitRate;
    audio_->time_base = AVRational{1, a.rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audio_, codec, nullptr) < 0 || audio_->frame_size <= 0) return false;
    if (!(audioStream_ = avformat_new_stream(format_, nullptr))) return false;
    if (avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0) return false;
    audioStream_->time_base = audio_->time_base;
    if (!(sound_ = av_frame_alloc())) return false;
    sound_->format = AV_SAMPLE_FMT_FLTP;
    sound_->nb_samples = audio_->frame_size;
    sound_->sample_rate = a.rate;
    if (av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout) < 0) return false;
    channels_ = a.channels;
    bits_ = a.bits;
    pending_.assign(static_cast<size_t>(a.channels), {});
    return av_frame_get_buffer(sound_, 0) >= 0;
}

bool Session::open(const WCHAR* path, const VideoSetup* video, const AudioSetup& audio,
                   const tagASF_TEXTINFO* texts) {
    if (audio.channels < 1 || audio.channels > 2 || (audio.bits != 8 && audio.bits != 16) || audio.rate <= 0)
        return false;
    if (video && (video->width <= 0 || video->height <= 0 || video->srcWidth <= 0 || video->srcHeight <= 0 ||
                  !std::isfinite(video->frameRate) || video->frameRate <= 0))
        return false;
    file_ = w32::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, w32::CREATE_ALWAYS,
                             w32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == w32::INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return false;
    }
    if (avformat_alloc_output_context2(&format_, nullptr, "asf", nullptr) < 0 || !format_) return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, writeBytes, seekTo);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    io_->seekable = AVIO_SEEKABLE_NORMAL;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (texts) {
        static constexpr const char* kKeys[5] = {"title", "author", "copyright", "comment", "rating"};
        for (int i = 0; i < 5; ++i) {
            const std::u16string text(texts->szText[i],
                                      platform::base::u16len(texts->szText[i], kTextChars - 1));
            if (!text.empty())
                av_dict_set(&format_->metadata, kKeys[i], platform::base::toUtf8(text).c_str(), 0);
        }
    }
    if (video && !openVideo(*video)) return false;
    if (!openAudio(audio)) return false;
    if (!(packet_ = av_packet_alloc())) return false;
    if (avformat_write_header(format_, nullptr) < 0 || ioFailed_) return false;
    headerWritten_ = true;
    return true;
}

bool Session::encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(encoder, frame) < 0) return false;
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return !ioFailed_;
        if (r < 0) return false;
        av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        AVPacket* queued = av_packet_alloc();
        if (!queued) return false;
        av_packet_move_ref(queued, packet_);
        queue_[stream == videoStream_ ? 0 : 1].push_back(queued);
        if (!drain(false)) return false;
    }
}

bool Session::writeQueued(int from) {
    AVPacket* p = queue_[from].front();
    queue_[from].pop_front();
    bool ok = true;
    // The muxer takes payloads in time order only; a packet later than a bound behind the other
    // stream (which the save's own interleaving never gives) is dropped.
    if (p->dts >= lastWrittenDts_) {
        lastWrittenDts_ = p->dts;
        ok = av_write_frame(format_, p) >= 0;
    }
    av_packet_free(&p);
    return ok && !ioFailed_;
}

bool Session::drain(bool all) {
    for (;;) {
        std::deque<AVPacket*>& v = queue_[0];
        std::deque<AVPacket*>& a = queue_[1];
        int from = 0;
        if (!v.empty() && !a.empty()) {
            from = v.front()->dts <= a.front()->dts ? 0 : 1;
        } else if (v.empty() && a.empty()) {
            return true;
        } else {
            from = v.empty() ? 1 : 0;
            // One stream alone waits for the other, so many seconds at most (the muxer's own
            // interleaving would hold the whole rest of the file once the sound has ended).
            const std::deque<AVPacket*>& q = queue_[from];
            if (!all && videoStream_ && q.back()->dts - q.front()->dts <= kLeadMs) return true;
        }
        if (!writeQueued(from)) return false;
    }
}

int Session::writeVideo(const BYTE* bits, DWORD bytes, LONGLONG time) {
    if (!video_ || !bits) return 0;
    // Rows of a DIB: each padded to four bytes, the bottom row first.
    const size_t row = (static_cast<size_t>(srcWidth_) * 3 + 3) & ~size_t{3};
    if (bytes < row * static_cast<size_t>(srcHeight_)) return 0;
    if (av_frame_make_writable(picture_) < 0) return 0;
    const uint8_t* src[1] = {bits + row * static_cast<size_t>(srcHeight_ - 1)};
    const int stride[1] = {-static_cast<int>(row)};
    sws_scale(scaler_, src, stride, 0, srcHeight_, picture_->data, picture_->linesize);
    int64_t pts = av_rescale_q_rnd(time, kUnits, video_->time_base, AV_ROUND_NEAR_INF);
    if (pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
    lastVideoPts_ = pts;
    picture_->pts = pts;
    return encode(video_, videoStream_, picture_) ? 1 : 0;
}

bool Session::encodeAudioFrame() {
    if (av_frame_make_writable(sound_) < 0) return false;
    const size_t n = static_cast<size_t>(audio_->frame_size);
    for (int c = 0; c < channels_; ++c) {
        std::vector<float>& samples = pending_[static_cast<size_t>(c)];
        std::memcpy(sound_->data[c], samples.data(), n * sizeof(float));
        samples.erase(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(n));
    }
    sound_->pts = nextAudioPts_;
    nextAudioPts_ += audio_->frame_size;
    return encode(audio_, audioStream_, sound_);
}

int Session::writeAudio(const BYTE* pcm, DWORD bytes, LONGLONG time) {
    if (!audio_ || !pcm) return 0;
    if (nextAudioPts_ < 0)
        nextAudioPts_ = std::max<int64_t>(0, av_rescale(time, audio_->sample_rate, 10'000'000));
    const size_t step = static_cast<size_t>(bits_ / 8);
    const size_t frames = bytes / (step * static_cast<size_t>(channels_));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c) {
            const BYTE* p = pcm + (i * static_cast<size_t>(channels_) + static_cast<size_t>(c)) * step;
            const float v =
                bits_ == 16 ? static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f : (p[0] - 128) / 128.0f;
            pending_[static_cast<size_t>(c)].push_back(v);
        }
    bool ok = true;
    while (ok && pending_[0].size() >= static_cast<size_t>(audio_->frame_size)) ok = encodeAudioFrame();
    return ok ? 1 : 0;
}

int Session::finish() {
    if (!headerWritten_) return 0;
    bool ok = true;
    // The last partial frame is completed with silence, so no pushed sound is lost.
    if (!pending_[0].empty()) {
        if (nextAudioPts_ < 0) nextAudioPts_ = 0;
        for (std::vector<float>& samples : pending_)
            samples.resize(static_cast<size_t>(audio_->frame_size), 0.0f);
        ok = encodeAudioFrame();
    }
    if (video_) ok = encode(video_, videoStream_, nullptr) && ok;
    ok = encode(audio_, audioStream_, nullptr) && ok;
    ok = drain(true) && ok;
    ok = av_write_trailer(format_) >= 0 && ok;
    headerWritten_ = false;
    avio_flush(io_);
    ok = ok && !ioFailed_ && io_->error >= 0;
    const bool closed = w32::CloseHandle(file_) != 0;
    file_ = nullptr;
    return ok && closed ? 1 : 0;
}

void Session::release() {
    for (std::deque<AVPacket*>& q : queue_)
        for (AVPacket*& p : q) av_packet_free(&p);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (format_) {
        format_->pb = nullptr;
        avformat_free_context(format_);
        format_ = nullptr;
    }
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    if (file_) w32::CloseHandle(file_);
    file_ = nullptr;
}

bool isGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The PCM format of an audio media type; null when it is not one.
const dshow::WAVEFORMATEX* pcmFormat(const WM_MEDIA_TYPE* type) {
    if (!type || !type->pbFormat || type->cbFormat < sizeof(dshow::WAVEFORMATEX)) return nullptr;
    if (!isGuid(type->formattype, dshow::FORMAT_WaveFormatEx)) return nullptr;
    auto* f = reinterpret_cast<const dshow::WAVEFORMATEX*>(type->pbFormat);
    return f->wFormatTag == dshow::WAVE_FORMAT_PCM ? f : nullptr;
}

bool audioSetup(const dshow::WAVEFORMATEX& f, DWORD bitRate, AudioSetup& out) {
    if (f.nChannels == 0 || f.wBitsPerSample == 0 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    out.rate = static_cast<int>(f.nSamplesPerSec);
    out.channels = f.nChannels;
    out.bits = f.wBitsPerSample;
    out.bitRate = bitRate ? bitRate : kAsfDefaultAudioBitRate;
    return true;
}

// The file's picture size: the even size at most as large (the video encoder takes even sizes only).
int even(int v) {
    return v & ~1;
}

AsfWriter startSession(const WCHAR* path, const VideoSetup* video, const AudioSetup& audio,
                       const tagASF_TEXTINFO* texts) {
    auto* s = new (std::nothrow) Session;
    if (!s) return nullptr;
    if (!path || !*path || !s->open(path, video, audio, texts)) {
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace

extern "C" {

int AsfInit() {
    return 1;
}

void AsfEnd() {}

AsfWriter SaveAsfStart2(const tagSAVEASSTRUCT* record, int profile, const WM_MEDIA_TYPE* audio,
                        const WM_MEDIA_TYPE* video, DWORD) {
    if (!record || profile < 0 || profile >= AsfGetProfileCountForWMV() || !video) return nullptr;
    const WmvProfile& p = kWmvProfiles[profile];
    const dshow::WAVEFORMATEX* wave = pcmFormat(audio);
    AudioSetup a;
    if (!wave || !audioSetup(*wave, p.audioBitRate, a)) return nullptr;
    if (!video->pbFormat || video->cbFormat < sizeof(dshow::VIDEOINFOHEADER) ||
        !isGuid(video->formattype, dshow::FORMAT_VideoInfo) ||
        !isGuid(video->subtype, dshow::MEDIASUBTYPE_RGB24))
        return nullptr;
    const auto* info = reinterpret_cast<const dshow::VIDEOINFOHEADER*>(video->pbFormat);
    VideoSetup v;
    v.srcWidth = info->bmiHeader.biWidth;
    v.srcHeight = info->bmiHeader.biHeight;
    if (info->bmiHeader.biBitCount != 24) return nullptr;
    v.width = even(p.width ? p.width : v.srcWidth);
    v.height = even(p.height ? p.height : v.srcHeight);
    v.frameRate = record->dFrameRate > 0      ? record->dFrameRate
                  : info->AvgTimePerFrame > 0 ? 1e7 / static_cast<double>(info->AvgTimePerFrame)
                                              : 0;
    v.bitRate = p.videoBitRate;
    WCHAR path[260]{};
    std::memcpy(path, record->szFileName, sizeof path - sizeof(WCHAR));
    return startSession(path, &v, a, nullptr);
}

AsfWriter SaveAsfStart3(const AsfStartParams* params) {
    if (!params || params->dwSize != sizeof(AsfStartParams) || !params->pAudio) return nullptr;
    if (!params->pVideo != !params->pVideoType) return nullptr;
    const dshow::WAVEFORMATEX* wave = pcmFormat(params->pAudioType);
    AudioSetup a;
    if (!wave || !audioSetup(*wave, params->pAudio->dwBitRate, a)) return nullptr;
    VideoSetup v;
    if (params->pVideo) {
        const AsfVideoParams& p = *params->pVideo;
        if (p.dwWidth > 0xFFFF || p.dwHeight > 0xFFFF) return nullptr;
        v.srcWidth = static_cast<int>(p.dwWidth);
        v.srcHeight = static_cast<int>(p.dwHeight);
        v.width = even(v.srcWidth);
        v.height = even(v.srcHeight);
        v.frameRate = p.dFrameRate;
        v.bitRate = p.dwBitRate ? p.dwBitRate : kAsfDefaultVideoBitRate;
    }
    WCHAR path[260]{};
    std::memcpy(path, params->szFileName, sizeof path - sizeof(WCHAR));
    return startSession(path, params->pVideo ? &v : nullptr, a, params->pTextInfo);
}

int SaveAsfEnd2(AsfWriter writer) {
    auto* s = static_cast<Session*>(writer);
    if (!s) return 0;
    const int r = s->finish();
    delete s;
    return r;
}

int SaveAsfUpdateVideo2(AsfWriter writer, const BYTE* bits, DWORD bytes, LONGLONG time) {
    return writer ? static_cast<Session*>(writer)->writeVideo(bits, bytes, time) : 0;
}

int SaveAsfUpdateAudio2(AsfWriter writer, const BYTE* pcm, DWORD bytes, LONGLONG time) {
    return writer ? static_cast<Session*>(writer)->writeAudio(pcm, bytes, time) : 0;
}

int AsfGetProfileCountForWMV() {
    return static_cast<int>(std::size(kWmvProfiles));
}

const WCHAR* AsfGetProfileNameForWMV(int index) {
    return index >= 0 && index < AsfGetProfileCountForWMV() ? kWmvProfiles[index].name : nullptr;
}

int AsfGetProfileCountForWMA() {
    return static_cast<int>(std::size(kWmaProfiles));
}

const WCHAR* AsfGetProfileNameForWMA(int index) {
    return index >= 0 && index < AsfGetProfileCountForWMA() ? kWmaProfiles[index] : nullptr;
}

int AsfVideoFast2() {
    return 0;
}

int AsfGetAttributeFromFile(const WCHAR* path, void* result) {
    auto* out = static_cast<AsfFileAttributes*>(result);
    if (!path || !*path || !out || out->dwSize != sizeof(AsfFileAttributes)) return 0;
    HANDLE f = w32::CreateFileW(path, GENERIC_READ, w32::FILE_SHARE_READ, nullptr, w32::OPEN_EXISTING,
                                w32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == w32::INVALID_HANDLE_VALUE) return 0;
    std::vector<uint8_t> bytes(medialib::asf::kHeaderObjectBytes);
    DWORD got = 0;
    bool ok = w32::ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
              got == bytes.size();
    const uint64_t size = ok ? medialib::asf::HeaderSize(bytes) : 0;
    ok = size != 0 && size <= kLargestHeader;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        const DWORD rest = static_cast<DWORD>(size - medialib::asf::kHeaderObjectBytes);
        ok = w32::ReadFile(f, bytes.data() + medialib::asf::kHeaderObjectBytes, rest, &got, nullptr) &&
             got == rest;
    }
    w32::CloseHandle(f);
    const std::optional<medialib::asf::HeaderInfo> info =
        ok ? medialib::asf::ParseHeader(bytes) : std::nullopt;
    if (!info) return 0;
    const uint64_t playMs = info->playDuration / 10'000;
    const uint64_t ms = playMs > info->prerollMs ? playMs - info->prerollMs : 0;
    out->dwDurationMs = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(ms);
    out->dwBitRate = info->maxBitRate;
    for (int i = 0; i < 5; ++i) {
        std::memset(out->szText[i], 0, sizeof out->szText[i]);
        std::memcpy(out->szText[i], info->text[i].data(), info->text[i].size() * sizeof(WCHAR));
    }
    return 1;
}

int AsfQuerySupportAudioFormat(DWORD samplesPerSec, DWORD channels) {
    if (samplesPerSec == 0 || samplesPerSec > 0x7FFFFFFF || channels == 0 || channels > 8) return 0;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c) return 0;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(samplesPerSec);
    av_channel_layout_default(&c->ch_layout, static_cast<int>(channels));
    c->bit_rate = kAsfDefaultAudioBitRate;
    const int r = avcodec_open2(c, codec, nullptr);
    avcodec_free_context(&c);
    return r >= 0 ? 1 : 0;
}

}  // extern "C"
