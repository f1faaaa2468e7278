// FFmpeg muxing of camera pictures and the null audio source.
#include "platform/grabora/recorder.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/grabora/grabora.h"

namespace platform::grabora {

namespace {

// Encodes camera pictures, and optionally a generated sound track, into a clip file. Opening picks
// a row of this table, sets up the encoders and streams, and writes the header; each accepted
// picture is then copied, encoded and followed by enough audio frames to reach the same moment.
// Finishing flushes what the encoders still hold and closes the file. The shared state owns the
// FFmpeg objects, and its failed flag makes later writes refuse after an encoding error.
constexpr RecordKind kKinds[] = {
    {GRABORA_FILE_AVI, "avi", "mjpeg", "pcm_s16le"}, {GRABORA_FILE_MPEG, "mpeg", "mpeg1video", "mp2"},
    {GRABORA_FILE_WMV, "asf", "wmv2", "wmav2"},      {GRABORA_FILE_MPEG2, "vob", "mpeg2video", "mp2"},
    {GRABORA_FILE_MP4, "mp4", "mpeg4", "aac"},
};

std::string averr(int e) {
    char b[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, b, sizeof b);
    return b;
}

}  // namespace

const RecordKind& recordKindOf(int kind) {
    for (const RecordKind& k : kKinds)
        if (k.kind == kind) return k;
    // The fallback is chosen by position, so reordering the table changes what unknown kinds
    // record as.
    return kKinds[1];
}

struct Recorder::State {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;
    AVRational rate{30, 1};
    long frames = 0;
    int64_t samples = 0;
    bool headerWritten = false;
    bool failed = false;

    // Also serves the early returns of open, where some pointers are still null; the FFmpeg free
    // calls used here accept that.
    ~State() {
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (fmt) {
            // finish closes the file through the same pointer and leaves it null, so the file is
            // not closed twice.
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    // Sends one frame, then writes out whatever packets are ready. A null frame tells the encoder
    // to flush, after which it takes no more input.
    bool drain(AVCodecContext* c, AVStream* st, const AVFrame* f) {
        if (avcodec_send_frame(c, f) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(c, packet);
            // EAGAIN means the encoder wants another frame first, EOF that a flush is complete;
            // both are normal ends of the loop.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // Packets carry encoder ticks, while the muxer may have picked another time base for
            // the stream when the header was written.
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, packet) < 0) return false;
        }
    }

    // Silence up to the time of `frames` pictures.
    bool soundUpTo(long pictures) {
        if (!audio) return true;
        // Converts the picture count to audio samples: at 15 fps and 44100 Hz one picture is due
        // 2940 samples. With frames of 1152 that takes three, or 3456 samples, and the surplus
        // counts towards the next picture.
        const int64_t due = av_rescale_q(pictures, av_inv_q(rate), AVRational{1, audio->sample_rate});
        while (samples < due) {
            // The encoder may still hold a reference to the previous buffer, so it must not be
            // overwritten in place.
            if (av_frame_make_writable(sound) < 0) return false;
            for (int p = 0; p < AV_NUM_DATA_POINTERS && sound->data[p]; ++p)
                std::memset(sound->data[p], 0, static_cast<size_t>(sound->linesize[p]));
            sound->pts = samples;
            if (!drain(audio, as, sound)) return false;
            samples += sound->nb_samples;
        }
        return true;
    }
};

Recorder::Recorder(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Recorder::~Recorder() = default;
long Recorder::frames() const {
    return s_->frames;
}

std::unique_ptr<Recorder> Recorder::open(const RecordSettings& o, std::string* error) {
    auto s = std::make_unique<State>();
    const RecordKind& kind = recordKindOf(o.kind);
    auto fail = [&](const std::string& what) -> std::unique_ptr<Recorder> {
        *error = what;
        return nullptr;
    };
    // Chroma planes have half the width and height, so both sizes must be even.
    if (o.width <= 0 || o.height <= 0 || o.width % 2 || o.height % 2) return fail("bad picture size");
    // Rates outside the range, including NaN, fall back to 30.
    const double fps = o.fps > 0 && o.fps <= 240 ? o.fps : 30.0;
    s->rate = av_d2q(fps, 100000);
    s->width = o.width;
    s->height = o.height;
    int r = avformat_alloc_output_context2(&s->fmt, nullptr, kind.muxer, o.path.c_str());
    if (r < 0 || !s->fmt) return fail("no muxer " + std::string(kind.muxer));
    const AVCodec* vc = avcodec_find_encoder_by_name(kind.videoCodec);
    if (!vc) return fail("no encoder " + std::string(kind.videoCodec));
    s->video = avcodec_alloc_context3(vc);
    s->video->width = o.width;
    s->video->height = o.height;
    s->video->time_base = av_inv_q(s->rate);
    s->video->framerate = s->rate;
    // The MJPEG encoder takes the full-range variant of the same planar layout.
    s->video->pix_fmt = vc->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    s->video->bit_rate = o.bitRate > 0 ? o.bitRate : 1500000;
    s->video->gop_size = 12;
    // Camera rates such as 15 fps are outside the MPEG-1/2 rate table.
    s->video->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // Such containers keep codec setup data in their header, so the flag has to be set before the
    // encoder is opened.
    if (s->fmt->oformat->flags & AVFMT_GLOBALHEADER) s->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(s->video, vc, nullptr)) < 0) return fail("video encoder: " + averr(r));
    s->vs = avformat_new_stream(s->fmt, nullptr);
    avcodec_parameters_from_context(s->vs->codecpar, s->video);
    s->vs->time_base = s->video->time_base;
    if (o.audio) {
        const AVCodec* ac = avcodec_find_encoder_by_name(kind.audioCodec);
        if (!ac) return fail("no encoder " + std::string(kind.audioCodec));
        s->audio = avcodec_alloc_context3(ac);
        s->audio->sample_rate = o.sampleRate > 0 ? o.sampleRate : 44100;
        av_channel_layout_default(&s->audio->ch_layout, o.channels == 1 ? 1 : 2);
        s->audio->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        s->audio->bit_rate = 128000;
        s->audio->time_base = AVRational{1, s->audio->sample_rate};
        if (s->fmt->oformat->flags & AVFMT_GLOBALHEADER) s->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((r = avcodec_open2(s->audio, ac, nullptr)) < 0) return fail("audio encoder: " + averr(r));
        s->as = avformat_new_stream(s->fmt, nullptr);
        avcodec_parameters_from_context(s->as->codecpar, s->audio);
        s->as->time_base = s->audio->time_base;
        s->sound = av_frame_alloc();
        s->sound->format = s->audio->sample_fmt;
        // PCM encoders report a frame size of 0 because they take any length; 1024 is then used.
        s->sound->nb_samples = s->audio->frame_size > 0 ? s->audio->frame_size : 1024;
        s->sound->sample_rate = s->audio->sample_rate;
        av_channel_layout_copy(&s->sound->ch_layout, &s->audio->ch_layout);
        if (av_frame_get_buffer(s->sound, 0) < 0) return fail("no memory");
    }
    s->picture = av_frame_alloc();
    s->picture->format = s->video->pix_fmt;
    s->picture->width = o.width;
    s->picture->height = o.height;
    s->packet = av_packet_alloc();
    if (av_frame_get_buffer(s->picture, 0) < 0 || !s->packet) return fail("no memory");
    // The file is created only after the encoders opened, so a refused setting leaves no empty
    // file behind.
    if ((r = avio_open(&s->fmt->pb, o.path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return fail("cannot create the file: " + averr(r));
    if ((r = avformat_write_header(s->fmt, nullptr)) < 0) return fail("header: " + averr(r));
    s->headerWritten = true;
    return std::unique_ptr<Recorder>(new Recorder(std::move(s)));
}

bool Recorder::write(const Frame& f) {
    State& s = *s_;
    // A picture refused here does not mark the clip as failed; later good ones are still accepted.
    if (s.failed || f.width != s.width || f.height != s.height ||
        f.data.size() < Frame::bytesFor(f.width, f.height))
        return false;
    if (av_frame_make_writable(s.picture) < 0) return s.failed = true, false;
    // For 176x144 the planes start at 0, 25344 and 31680.
    const uint8_t* planes[3] = {f.data.data(), f.data.data() + size_t(f.width) * f.height,
                                f.data.data() + size_t(f.width) * f.height * 5 / 4};
    const int widths[3] = {f.width, f.width / 2, f.width / 2};
    const int heights[3] = {f.height, f.height / 2, f.height / 2};
    // Copied row by row because the encoder's rows may be longer than the picture's.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < heights[p]; ++y)
            std::memcpy(s.picture->data[p] + size_t(y) * s.picture->linesize[p],
                        planes[p] + size_t(y) * widths[p], size_t(widths[p]));
    // One tick is one picture, as the encoder's time base is the inverse of the frame rate.
    s.picture->pts = s.frames;
    if (!s.drain(s.video, s.vs, s.picture)) return s.failed = true, false;
    ++s.frames;
    if (!s.soundUpTo(s.frames)) return s.failed = true, false;
    return true;
}

bool Recorder::finish() {
    State& s = *s_;
    if (!s.headerWritten) return false;
    // Cleared at once, so a second call returns false instead of writing another trailer.
    s.headerWritten = false;
    bool ok = !s.failed && s.drain(s.video, s.vs, nullptr);
    // The call stands before ok so that audio is flushed even when video failed; the trailer and
    // the close below follow the same pattern.
    if (s.audio) ok = s.drain(s.audio, s.as, nullptr) && ok;
    ok = av_write_trailer(s.fmt) == 0 && ok;
    ok = avio_closep(&s.fmt->pb) == 0 && ok;
    // A clip without pictures counts as a failure even if the file closed properly.
    return ok && s.frames > 0;
}

}  // namespace platform::grabora
