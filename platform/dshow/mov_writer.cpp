// The movie writer over libavformat's mov muxer.
#include "platform/dshow/mov_writer.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace platform::dshow {

namespace {

// Turns encoded samples into a QuickTime file by handing them to libavformat's mov muxer. Calls go
// in a fixed order: addVideo and addSound describe the tracks, begin opens the file and writes the
// header, write feeds samples, and finish writes the trailer and closes. The flags in Impl enforce
// that order, and its failed flag, once set, makes write refuse further samples. Codec names are
// looked up among FFmpeg's descriptors; an unknown one makes the add call return -1.
AVCodecID codecNamed(const std::string& name) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d ? d->id : AV_CODEC_ID_NONE;
}

}  // namespace

struct MovWriter::Impl {
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    // Indexed by stream number: both add methods push one entry for each stream they create, so a
    // track number fits this list and fmt->streams alike.
    std::vector<AVRational> bases;
    bool begun = false, finished = false, failed = false;

    ~Impl() {
        if (fmt) {
            // A writer dropped between begin and finish still gets its trailer, which has to go
            // out before the output is closed below.
            if (begun && !finished) av_write_trailer(fmt);
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
        av_packet_free(&pkt);
    }
};

MovWriter::MovWriter() : impl_(std::make_unique<Impl>()) {
    av_log_set_level(AV_LOG_ERROR);
    avformat_alloc_output_context2(&impl_->fmt, nullptr, "mov", nullptr);
    impl_->pkt = av_packet_alloc();
}
MovWriter::~MovWriter() = default;

int MovWriter::addVideo(const VideoTrack& t) {
    Impl& w = *impl_;
    const AVCodecID id = codecNamed(t.codec);
    if (!w.fmt || w.begun || id == AV_CODEC_ID_NONE || t.width <= 0 || t.height <= 0 || t.timeScale <= 0)
        return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = id;
    par->codec_tag = t.tag;
    par->width = t.width;
    par->height = t.height;
    par->bits_per_coded_sample = t.depth;
    if (!t.pixelFormat.empty()) par->format = av_get_pix_fmt(t.pixelFormat.c_str());
    st->time_base = AVRational{1, t.timeScale};
    w.bases.push_back(st->time_base);
    return st->index;
}

int MovWriter::addSound(const SoundTrack& t) {
    Impl& w = *impl_;
    const AVCodecID id = codecNamed(t.codec);
    if (!w.fmt || w.begun || id == AV_CODEC_ID_NONE || t.sampleRate <= 0 || t.channels <= 0) return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->codec_tag = t.tag;
    par->sample_rate = t.sampleRate;
    av_channel_layout_default(&par->ch_layout, t.channels);
    par->bits_per_coded_sample = t.bitsPerSample;
    par->block_align = t.blockAlign;
    // Block-coded sound passes its block's sample count, so 64 stays 64; with 1 sample a block the
    // frame size is left unset at 0.
    par->frame_size = t.samplesPerBlock > 1 ? t.samplesPerBlock : 0;
    st->time_base = AVRational{1, t.sampleRate};
    w.bases.push_back(st->time_base);
    return st->index;
}

bool MovWriter::begin(const std::string& path) {
    Impl& w = *impl_;
    if (!w.fmt || !w.pkt || w.begun || w.bases.empty()) return false;
    if (avio_open(&w.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    AVDictionary* options = nullptr;
    // Picture tracks keep the movie's 600 units a second.
    av_dict_set(&options, "video_track_timescale", "600", 0);
    const int r = avformat_write_header(w.fmt, &options);
    // The muxer removes the options it used; what remains is still owned here, whether the header
    // succeeded or not.
    av_dict_free(&options);
    if (r < 0) {
        avio_closep(&w.fmt->pb);
        return false;
    }
    // The muxer may have chosen other time bases; the samples are given in the tracks' own.
    w.begun = true;
    return true;
}

bool MovWriter::write(int track, const uint8_t* data, size_t size, int64_t time, int64_t duration, bool key) {
    Impl& w = *impl_;
    if (!w.begun || w.finished || w.failed || track < 0 || track >= static_cast<int>(w.bases.size()) ||
        !data || size == 0 || size > INT32_MAX)
        return false;
    AVStream* st = w.fmt->streams[track];
    if (av_new_packet(w.pkt, static_cast<int>(size)) < 0) return w.failed = true, false;
    std::memcpy(w.pkt->data, data, size);
    w.pkt->stream_index = track;
    // A sample at 3 in a track of 15 units a second lands at 120 when the stream runs at 600.
    // Equal pts and dts mean that samples come in display order, with no reordered frames.
    w.pkt->pts = w.pkt->dts = av_rescale_q(time, w.bases[static_cast<size_t>(track)], st->time_base);
    w.pkt->duration = av_rescale_q(duration, w.bases[static_cast<size_t>(track)], st->time_base);
    if (key) w.pkt->flags |= AV_PKT_FLAG_KEY;
    // Tracks are written as their samples come: the movie's sample tables find them anywhere.
    const int r = av_write_frame(w.fmt, w.pkt);
    av_packet_unref(w.pkt);
    // Output is buffered, so an I/O error may show only in the context's error field.
    if (r < 0 || w.fmt->pb->error < 0) w.failed = true;
    return !w.failed;
}

bool MovWriter::finish() {
    Impl& w = *impl_;
    if (!w.begun || w.finished) return false;
    // Set before the trailer is tried, so that the destructor does not write it again even when it
    // fails here.
    w.finished = true;
    if (av_write_trailer(w.fmt) < 0) w.failed = true;
    // Flushing first lets the error field cover the last bytes; it must be read before avio_closep
    // frees the context.
    avio_flush(w.fmt->pb);
    if (w.fmt->pb->error < 0) w.failed = true;
    if (avio_closep(&w.fmt->pb) < 0) w.failed = true;
    return !w.failed;
}

bool MovWriter::failed() const {
    return impl_->failed;
}

}  // namespace platform::dshow
