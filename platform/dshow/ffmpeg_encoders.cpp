// The write side's video and audio encoders over libavcodec and libswscale.
#include "platform/dshow/ffmpeg_encoders.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/rgb_to_yuv.h"

namespace platform::dshow {

namespace {

// Turns raw pictures and PCM sound into compressed packets stamped in ticks of 1/kUnits second.
// Video goes one picture at a time through a colour conversion chosen at open into a reused frame,
// then to the codec, giving at most one packet per call. Audio is widened to 16-bit, queued, cut
// into frames of the size the codec wants, and may give several packets per call. In both, open
// must succeed once before encode. The closing flush drains what the codec still holds, after
// which it takes no more input.
constexpr int64_t kUnits = 10'000'000;

// The log level belongs to the whole process, not to one encoder. The function-local static sets
// it on the first call only, even if several threads build encoders at once.
void quiet() {
    static const bool once = (av_log_set_level(AV_LOG_ERROR), true);
    (void)once;
}

std::vector<uint8_t> copyExtradata(const AVCodecContext* ctx) {
    if (!ctx->extradata || ctx->extradata_size <= 0) return {};
    return std::vector<uint8_t>(ctx->extradata, ctx->extradata + ctx->extradata_size);
}

// The nearest of the 216-colour cube (six levels a channel) for each pixel, and the cube as palette.
void toCube(const uint8_t* src, int stride, int w, int h, int bytesPerPixel, AVFrame* frame) {
    // In PAL8 frames the second plane holds 256 native-endian ARGB words, while the first holds
    // one index per pixel.
    auto* palette = reinterpret_cast<uint32_t*>(frame->data[1]);
    for (int i = 0; i < 256; ++i) {
        // Red varies fastest, then green, then blue, matching the index built per pixel below.
        // Entry 8 is 8 % 6 = 2 and 8 / 6 = 1, so red 102, green 51, blue 0. Entries from 216 up
        // are opaque black and no pixel refers to them.
        const uint32_t r = (i % 6) * 51, g = (i / 6 % 6) * 51, b = (i / 36 % 6) * 51;
        palette[i] = i < 216 ? 0xFF000000u | r << 16 | g << 8 | b : 0xFF000000u;
    }
    // Rounds to the nearest multiple of 51: 25 gives level 0, 26 gives 1, and 255 gives 280 / 51 =
    // 5, so the level stays within the cube.
    auto level = [](uint8_t v) { return (v + 25) / 51; };
    for (int y = 0; y < h; ++y) {
        // The stride may be negative, as it is when encode passes bottom-up rows, so the offset is
        // computed in a signed, pointer-wide type.
        const uint8_t* p = src + static_cast<std::ptrdiff_t>(y) * stride;
        uint8_t* q = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < w; ++x, p += bytesPerPixel)
            q[x] = static_cast<uint8_t>(level(p[2]) + 6 * level(p[1]) + 36 * level(p[0]));
    }
}

}  // namespace

// ---- video ----

namespace {

// The frame ready to be written whole: one the encoder still holds gets a new buffer rather than a copy
// of the old picture (av_frame_make_writable) that would be overwritten at once.
bool writableFrame(AVFrame* frame) {
    if (av_frame_is_writable(frame)) return true;
    // av_frame_unref resets these fields along with the buffer, and av_frame_get_buffer needs them
    // to size the new one, so they are saved first.
    const int format = frame->format, width = frame->width, height = frame->height;
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame, 0) >= 0;
}

}  // namespace

struct VideoEncoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    Settings settings;
    std::vector<uint8_t> extra;
    // Zero means no fixed quantiser; otherwise encode stamps it on each frame.
    int qscale = 0;
    // Number of the next picture, used as its pts.
    int64_t next = 0;
    bool ownYuv = false;   // BgrToYuvj420 instead of the scaler
    bool ownSwap = false;  // 24-bit BGR to RGB of the same size by a byte swap (what the scaler does)

    // The FFmpeg free functions accept null, so an open that stopped halfway is cleaned up here
    // and its early returns release nothing themselves.
    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
};

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {
    quiet();
}
// Defined here because unique_ptr needs the complete Impl to destroy it.
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::available(const std::string& codec) {
    return avcodec_find_encoder_by_name(codec.c_str()) != nullptr;
}

bool VideoEncoder::open(const Settings& s) {
    Impl& e = *impl_;
    // A context that already exists refuses a second open, so an object serves one stream.
    if (e.ctx || s.width <= 0 || s.height <= 0 || s.frameTime <= 0 ||
        (s.bitsPerPixel != 24 && s.bitsPerPixel != 32))
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
    if (!codec) return false;
    e.ctx = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.ctx || !e.frame || !e.pkt) return false;
    const int outW = s.outWidth > 0 ? s.outWidth : s.width;
    const int outH = s.outHeight > 0 ? s.outHeight : s.height;
    // A format named by the caller wins; next comes 4:2:0 for raw video or for codecs that list no
    // formats; otherwise the codec's first listed format. An unknown name yields AV_PIX_FMT_NONE
    // and is refused.
    AVPixelFormat format = !s.pixelFormat.empty()                      ? av_get_pix_fmt(s.pixelFormat.c_str())
                           : s.codec == "rawvideo" || !codec->pix_fmts ? AV_PIX_FMT_YUV420P
                                                                       : codec->pix_fmts[0];
    if (format == AV_PIX_FMT_NONE) return false;
    e.ctx->width = outW;
    e.ctx->height = outH;
    e.ctx->pix_fmt = format;
    // The time base is the length of one picture, so pts can simply count pictures. An exact rate
    // is used as given; otherwise it is derived from the frame time: 400,000 ticks give 25
    // pictures a second and a time base of 1/25.
    e.ctx->time_base = s.rateNum > 0 && s.rateDen > 0
                           ? AVRational{s.rateDen, s.rateNum}
                           : av_inv_q(av_d2q(double(kUnits) / double(s.frameTime), 65535));
    e.ctx->framerate = av_inv_q(e.ctx->time_base);
    e.ctx->codec_tag = s.tag;
    // Frame threads would hold pictures back before the first packet comes out.
    e.ctx->thread_count = 1;
    // Without B-frames packets leave in display order, so a packet needs one time only.
    e.ctx->max_b_frames = 0;
    if (s.keyFrameInterval > 0) e.ctx->gop_size = s.keyFrameInterval;
    if (s.bitRate > 0) {
        e.ctx->bit_rate = s.bitRate;
    } else if (codec->id == AV_CODEC_ID_MPEG4 || codec->id == AV_CODEC_ID_MSMPEG4V2 ||
               codec->id == AV_CODEC_ID_MSMPEG4V3) {
        // Without a bit rate these encoders keep a fixed quantiser: from the quality, else a fine one.
        e.qscale = s.quality >= 0 ? static_cast<int>(31.0 - s.quality * 29.0 + 0.5) : 3;
        e.ctx->flags |= AV_CODEC_FLAG_QSCALE;
        e.ctx->global_quality = FF_QP2LAMBDA * e.qscale;
    }
    // An explicit quantiser replaces the one derived from quality and applies to any codec, but a
    // bit rate overrides both.
    if (s.qscale > 0 && s.bitRate <= 0) {
        e.qscale = s.qscale;
        e.ctx->flags |= AV_CODEC_FLAG_QSCALE;
        e.ctx->global_quality = FF_QP2LAMBDA * e.qscale;
    }
    if (s.maxBitRate > 0) {
        // The ceiling is lifted to the average rate if it was set lower. The buffer then equals
        // one second at the ceiling, up to a cap: 1,000,000 stays as it is, 4,000,000 becomes
        // 1,835,008.
        e.ctx->rc_max_rate = std::max(s.maxBitRate, s.bitRate);
        e.ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(e.ctx->rc_max_rate, 1'835'008));
    }
    // Asks for stream headers in the extradata instead of in the key frames. It has to be set
    // before avcodec_open2, and the extradata is copied only after it.
    if (s.globalHeader) e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // Switches off x264's lookahead, so a picture's packet is not delayed until later pictures
    // arrive.
    if (s.codec == "libx264") av_dict_set(&options, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(e.ctx, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the open succeeded.
    av_dict_free(&options);
    if (opened < 0) return false;
    e.frame->format = format;
    e.frame->width = outW;
    e.frame->height = outH;
    if (av_frame_get_buffer(e.frame, 0) < 0) return false;
    e.settings = s;
    e.extra = copyExtradata(e.ctx);
    // Paletted output takes the 216-colour cube, mapped here (the scaler writes no palettes); full-range
    // 4:2:0 of 24-bit pictures of the same size is converted here too (the scaler's general road is slow).
    if (format == AV_PIX_FMT_PAL8) return outW == s.width && outH == s.height;
    e.ownYuv = s.fastConversion && format == AV_PIX_FMT_YUVJ420P && s.bitsPerPixel == 24 && outW == s.width &&
               outH == s.height;
    if (e.ownYuv) return true;
    e.ownSwap = format == AV_PIX_FMT_RGB24 && s.bitsPerPixel == 24 && outW == s.width && outH == s.height;
    if (e.ownSwap) return true;
    // The fourth byte of 32-bit pixels is treated as padding, not alpha.
    e.sws = sws_getContext(s.width, s.height, s.bitsPerPixel == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0, outW,
                           outH, format, s.fastConversion ? SWS_FAST_BILINEAR : SWS_BICUBIC, nullptr, nullptr,
                           nullptr);
    return e.sws != nullptr;
}

bool VideoEncoder::encode(const uint8_t* rows, EncodedPacket* packet, bool* produced) {
    Impl& e = *impl_;
    *produced = false;
    // The codec may still refer to the previous picture's buffer, so the frame is made writable
    // before any pixel is stored.
    if (!e.ctx || !writableFrame(e.frame)) return false;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and occupy
    // 16.
    const int rowBytes = ((e.settings.width * e.settings.bitsPerPixel / 8) + 3) & ~3;
    // The input is stored bottom row first. Starting at the last row in memory and stepping back
    // by a negative stride reads the picture top-down.
    const uint8_t* src[4] = {rows + static_cast<size_t>(e.settings.height - 1) * rowBytes, nullptr, nullptr,
                             nullptr};
    int stride[4] = {-rowBytes, 0, 0, 0};
    if (e.ownYuv) {
        // Unlike the other conversions, this one is handed the start of the buffer and a positive
        // row size.
        BgrToYuvj420(rows, rowBytes, e.settings.width, e.settings.height, e.frame->data[0],
                     e.frame->linesize[0], e.frame->data[1], e.frame->linesize[1], e.frame->data[2],
                     e.frame->linesize[2]);
    } else if (e.ownSwap) {
        for (int y = 0; y < e.settings.height; ++y) {
            const uint8_t* p = src[0] + static_cast<std::ptrdiff_t>(y) * stride[0];
            uint8_t* q = e.frame->data[0] + static_cast<std::ptrdiff_t>(y) * e.frame->linesize[0];
            for (int x = 0; x < e.settings.width; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    } else if (e.sws) {
        sws_scale(e.sws, src, stride, 0, e.settings.height, e.frame->data, e.frame->linesize);
    } else {
        toCube(src[0], stride[0], e.settings.width, e.settings.height, e.settings.bitsPerPixel / 8, e.frame);
    }
    // Set for every picture, since a frame renewed by writableFrame has lost its quality value.
    if (e.qscale) e.frame->quality = FF_QP2LAMBDA * e.qscale;
    e.frame->pts = e.next++;
    if (avcodec_send_frame(e.ctx, e.frame) < 0) return false;
    int r = avcodec_receive_packet(e.ctx, e.pkt);
    // The codec wants more input before it can deliver; this counts as success with nothing
    // produced.
    if (r == AVERROR(EAGAIN)) return true;
    if (r < 0) return false;
    packet->data.assign(e.pkt->data, e.pkt->data + e.pkt->size);
    packet->key = (e.pkt->flags & AV_PKT_FLAG_KEY) != 0;
    // The pts counts pictures, so picture 3 at 400,000 ticks each starts at 1,200,000. The frame
    // time is used even when an exact rate set the time base.
    packet->time = e.pkt->pts * e.settings.frameTime;
    packet->duration = e.settings.frameTime;
    av_packet_unref(e.pkt);
    *produced = true;
    return true;
}

bool VideoEncoder::flush(std::vector<EncodedPacket>* out) {
    Impl& e = *impl_;
    // A null frame puts the codec into draining mode; packets then follow until AVERROR_EOF.
    if (!e.ctx || avcodec_send_frame(e.ctx, nullptr) < 0) return false;
    for (;;) {
        const int r = avcodec_receive_packet(e.ctx, e.pkt);
        if (r == AVERROR_EOF) return true;
        if (r < 0) return false;
        EncodedPacket p;
        p.data.assign(e.pkt->data, e.pkt->data + e.pkt->size);
        p.key = (e.pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.time = e.pkt->pts * e.settings.frameTime;
        p.duration = e.settings.frameTime;
        av_packet_unref(e.pkt);
        out->push_back(std::move(p));
    }
}

const std::vector<uint8_t>& VideoEncoder::extradata() const {
    return impl_->extra;
}

// ---- audio ----

struct AudioEncoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    Settings settings;
    // Always 16-bit, whatever the input depth; a stereo sample takes two entries.
    std::vector<int16_t> pending;  // interleaved samples not yet encoded
    std::vector<uint8_t> extra;
    int chunk = 0;     // samples per frame handed to the encoder
    int64_t next = 0;  // samples sent so far

    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }

    // Collects packets until the codec asks for more input or has ended, both of which count as
    // success. Packets are appended, so earlier ones in the list remain.
    bool drain(std::vector<EncodedPacket>* out) {
        for (;;) {
            int r = avcodec_receive_packet(ctx, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            EncodedPacket p;
            p.data.assign(pkt->data, pkt->data + pkt->size);
            p.key = true;
            const int64_t pts = pkt->pts == AV_NOPTS_VALUE ? 0 : pkt->pts;
            // Converts samples to ticks with rounding: pts 1024 at 48,000 Hz becomes 213,333.
            p.time = av_rescale(pts, kUnits, ctx->sample_rate);
            p.duration = av_rescale(pkt->duration, kUnits, ctx->sample_rate);
            out->push_back(std::move(p));
            av_packet_unref(pkt);
        }
    }

    // One frame of `samples` from the front of `pending` (zeros beyond what it holds).
    bool send(int samples, std::vector<EncodedPacket>* out) {
        const int channels = settings.channels;
        // The unref at the end of each send clears the frame, so its description and buffer are
        // set up afresh every time. The codec can thus keep a reference to an earlier buffer
        // without it being overwritten.
        frame->nb_samples = samples;
        frame->format = ctx->sample_fmt;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0) return false;
        frame->sample_rate = ctx->sample_rate;
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        // Counts single values, not samples per channel; anything past it reads as silence.
        const size_t have = std::min(pending.size(), static_cast<size_t>(samples) * channels);
        auto sample = [&](int i, int c) -> int16_t {
            size_t k = static_cast<size_t>(i) * channels + c;
            return k < have ? pending[k] : int16_t(0);
        };
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c) {
                const int16_t v = sample(i, c);
                // Formats ending in P keep each channel in its own plane; the others interleave
                // all channels in the first plane.
                switch (ctx->sample_fmt) {
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = v;
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame->data[c])[i] = v;
                        break;
                    case AV_SAMPLE_FMT_S32P:
                        // Puts the 16-bit value in the upper half, so -32768 becomes the lowest
                        // 32-bit value without overflow.
                        reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v) * 65536;
                        break;
                    case AV_SAMPLE_FMT_FLTP:
                        // Scales to the range from -1.0 up to just below 1.0.
                        reinterpret_cast<float*>(frame->data[c])[i] = float(v) / 32768.0f;
                        break;
                    case AV_SAMPLE_FMT_S32:
                        reinterpret_cast<int32_t*>(frame->data[0])[i * channels + c] = int32_t(v) * 65536;
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(frame->data[0])[i * channels + c] = float(v) / 32768.0f;
                        break;
                    case AV_SAMPLE_FMT_DBL:
                        reinterpret_cast<double*>(frame->data[0])[i * channels + c] = double(v) / 32768.0;
                        break;
                    case AV_SAMPLE_FMT_U8:
                        // Keeps the high byte and moves the centre to 128: -32768 gives 0, 0 gives
                        // 128, 32767 gives 255.
                        frame->data[0][i * channels + c] = static_cast<uint8_t>((v >> 8) + 128);
                        break;
                    default:
                        return false;
                }
            }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(have));
        frame->pts = next;
        // Padding counts too, so the pts follows what the codec received.
        next += samples;
        int r = avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        // Draining after each frame empties the codec's output, which could otherwise make it
        // refuse the next frame.
        return r >= 0 && drain(out);
    }
};

AudioEncoder::AudioEncoder() : impl_(std::make_unique<Impl>()) {
    quiet();
}
AudioEncoder::~AudioEncoder() = default;

bool AudioEncoder::open(const Settings& s) {
    Impl& e = *impl_;
    if (e.ctx || s.sampleRate <= 0 || s.channels < 1 || s.channels > 2 ||
        (s.bitsPerSample != 8 && s.bitsPerSample != 16))
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
    if (!codec || !codec->sample_fmts) return false;
    e.ctx = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.ctx || !e.frame || !e.pkt) return false;
    // The codec's first listed sample format is taken; send converts to it and fails for a format
    // its switch does not cover.
    e.ctx->sample_fmt = codec->sample_fmts[0];
    e.ctx->sample_rate = s.sampleRate;
    av_channel_layout_default(&e.ctx->ch_layout, s.channels);
    // One tick per sample, so the pts is a running sample count.
    e.ctx->time_base = AVRational{1, s.sampleRate};
    if (s.bitRate > 0) e.ctx->bit_rate = s.bitRate;
    e.ctx->thread_count = 1;
    if (avcodec_open2(e.ctx, codec, nullptr) < 0) return false;
    e.settings = s;
    // A frame size of 0 means the codec accepts any length, so a chunk of 1024 samples is used.
    e.chunk = e.ctx->frame_size > 0 ? e.ctx->frame_size : 1024;
    e.extra = copyExtradata(e.ctx);
    return true;
}

bool AudioEncoder::encode(const uint8_t* pcm, size_t bytes, std::vector<EncodedPacket>* out) {
    Impl& e = *impl_;
    if (!e.ctx) return false;
    if (e.settings.bitsPerSample == 8) {
        // Unsigned 8-bit sound is centred on 128: 0 becomes -32768, 128 becomes 0, 255 becomes
        // 32512.
        for (size_t i = 0; i < bytes; ++i)
            e.pending.push_back(static_cast<int16_t>((int(pcm[i]) - 128) * 256));
    } else {
        const size_t n = bytes / 2;
        const size_t at = e.pending.size();
        e.pending.resize(at + n);
        // Copied bytewise because the caller's buffer need not be aligned for 16-bit access.
        std::memcpy(e.pending.data() + at, pcm, n * 2);
    }
    const size_t frame = static_cast<size_t>(e.chunk) * e.settings.channels;
    // Only whole frames are sent and the rest waits for the next call or flush. With stereo chunks
    // of 1024, 5000 queued values make two frames of 2048 and leave 904.
    while (e.pending.size() >= frame)
        if (!e.send(e.chunk, out)) return false;
    return true;
}

bool AudioEncoder::flush(std::vector<EncodedPacket>* out) {
    Impl& e = *impl_;
    if (!e.ctx) return false;
    if (!e.pending.empty()) {
        // Decides whether the last frame may be short. With 500 samples left, a codec of variable
        // frame size gets exactly 500, while one with a fixed size of 1024 gets those plus 524 of
        // silence.
        const bool variable =
            (e.ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || e.ctx->frame_size == 0;
        const int samples = variable ? static_cast<int>(e.pending.size() / e.settings.channels) : e.chunk;
        if (samples > 0 && !e.send(samples, out)) return false;
        e.pending.clear();
    }
    // A refusal here, as when the codec was already flushed, counts as success with nothing more
    // to deliver.
    if (avcodec_send_frame(e.ctx, nullptr) < 0) return true;
    return e.drain(out);
}

const std::vector<uint8_t>& AudioEncoder::extradata() const {
    return impl_->extra;
}
// Like the other getters that read the context, gives 0 before open; afterwards it gives the
// codec's own value.
int AudioEncoder::sampleRate() const {
    return impl_->ctx ? impl_->ctx->sample_rate : 0;
}
int AudioEncoder::channels() const {
    return impl_->settings.channels;
}
int AudioEncoder::blockAlign() const {
    return impl_->ctx ? impl_->ctx->block_align : 0;
}
int64_t AudioEncoder::bitRate() const {
    return impl_->ctx ? impl_->ctx->bit_rate : 0;
}
// Stays 0 for codecs that accept any length, even though encode then sends chunks of 1024.
int AudioEncoder::frameSize() const {
    return impl_->ctx ? impl_->ctx->frame_size : 0;
}
int AudioEncoder::bitsPerCodedSample() const {
    return impl_->ctx ? impl_->ctx->bits_per_coded_sample : 0;
}

}  // namespace platform::dshow
