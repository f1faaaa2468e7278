// Demuxing, decoding, encoding and muxing through FFmpeg's libraries behind the graph's own classes.
#include "platform/dshow/ffmpeg_media.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::dshow {

namespace {

// One unit is 100 ns, a ten-millionth of a second. A length of 3003 ticks on a 90 kHz clock
// becomes 333667 here, rounded to the nearest unit.
constexpr AVRational kRefTime{1, 10000000};

// INT64_MIN stands for "no time" wherever a time leaves this code. Test for it before adding or
// subtracting, since arithmetic would overflow or turn it into an ordinary time.
int64_t toRef(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE) return INT64_MIN;
    return av_rescale_q(value, base, kRefTime);
}

// The container's own tag wins; the table only serves containers that give none, and 0 means no
// tag is known. The first character lands in the lowest byte, so "MJPG" becomes 0x47504A4D.
uint32_t tagFor(AVCodecID id, uint32_t containerTag) {
    if (containerTag) return containerTag;
    auto four = [](const char* s) {
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    };
    switch (id) {
        case AV_CODEC_ID_MJPEG:
            return four("MJPG");
        case AV_CODEC_ID_MPEG4:
            return four("XVID");
        case AV_CODEC_ID_H264:
            return four("H264");
        case AV_CODEC_ID_DVVIDEO:
            return four("dvsd");
        case AV_CODEC_ID_MPEG1VIDEO:
            return four("MPG1");
        case AV_CODEC_ID_MPEG2VIDEO:
            return four("MPG2");
        case AV_CODEC_ID_WMV1:
            return four("WMV1");
        case AV_CODEC_ID_WMV2:
            return four("WMV2");
        case AV_CODEC_ID_WMV3:
            return four("WMV3");
        default:
            return 0;
    }
}

// A wave format tag has 16 bits, so a container tag of 0x10000 or more, such as a four-character
// code, is passed over and the codec id decides. 0 means no tag is known.
uint16_t waveTagFor(AVCodecID id, uint32_t containerTag) {
    if (containerTag && containerTag < 0x10000) return static_cast<uint16_t>(containerTag);
    switch (id) {
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
            return 0x0001;
        case AV_CODEC_ID_PCM_S16BE:
            return 0x0001;
        case AV_CODEC_ID_MP3:
            return 0x0055;
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP1:
            return 0x0050;
        case AV_CODEC_ID_WMAV1:
            return 0x0160;
        case AV_CODEC_ID_WMAV2:
            return 0x0161;
        case AV_CODEC_ID_AAC:
            return 0x00FF;
        case AV_CODEC_ID_AC3:
            return 0x2000;
        default:
            return 0;
    }
}

// Only errors from the libraries reach the process's output.
void quietLibraries() {
    // The function-local static sets the level on the first call only, also when several threads
    // arrive together. The level is global to the process, not to one object.
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
}

}  // namespace

// The lookup goes by the tag alone, not by the codec the demuxer found. Streams without riffTag
// are refused, because their tags may have been filled in by tagFor or follow another container's
// numbering.
bool FfmpegDecodesTag(const StreamDescription& stream) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!stream.riffTag) return false;
    if (stream.kind == StreamKind::Video && stream.fourcc) {
        // av_codec_get_id walks a list of tables, so the list needs the closing null pointer.
        const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
        id = av_codec_get_id(tables, stream.fourcc);
    } else if (stream.kind == StreamKind::Audio && stream.formatTag) {
        const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        id = av_codec_get_id(tables, stream.formatTag);
    }
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

// Owns the open file. StreamDescription::parameters points into fmt, so those descriptions can
// open a decoder only while this object lives.
struct Demuxer::Impl {
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    std::string name;
    std::vector<StreamDescription> streams;
    std::vector<int> ours;  // FFmpeg's stream index -> ours, or -1
    // The file's first time: read subtracts it so that times count from zero, and seek adds it
    // back.
    int64_t start = 0;      // 100-ns units
    int64_t duration = 0;

    // Both calls accept null pointers, so an object whose open failed halfway is cleaned up the
    // same way.
    ~Impl() {
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    }
};

namespace {

// The end (100-ns units, from the first packet's time base origin) of the last packet of a file read to
// its end, at most 256 MiB of it; the file is rewound afterwards. 0 when nothing was timed.
int64_t measuredEnd(AVFormatContext* fmt, AVPacket* pkt) {
    // The limit is 268435456 bytes of packet data. For a longer file the result is the end of the
    // part that was read, not of the whole.
    int64_t end = 0, bytes = 0;
    while (bytes < (int64_t{256} << 20) && av_read_frame(fmt, pkt) >= 0) {
        AVStream* st = fmt->streams[pkt->stream_index];
        int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (t != AV_NOPTS_VALUE) {
            int64_t e = av_rescale_q(t + (pkt->duration > 0 ? pkt->duration : 0), st->time_base,
                                     AVRational{1, 10000000});
            // A packet without a duration counts as one picture at the stream's rate: at 25
            // pictures per second this adds 400000 units.
            AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
            if (pkt->duration <= 0 && rate.num > 0 && rate.den > 0)
                e += av_rescale(10000000, rate.den, rate.num);
            // The greatest end is kept rather than the last one, since packets come in decode
            // order and the last packet read need not be the last one shown.
            if (e > end) end = e;
        }
        bytes += pkt->size;
        av_packet_unref(pkt);
    }
    // Reading has moved the position, and the first Demuxer::read must start at the beginning
    // again. Formats that refuse a seek by bytes are sought by time.
    if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) < 0) av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD);
    return end;
}

}  // namespace

Demuxer::Demuxer() : impl_(std::make_unique<Impl>()) {
    quietLibraries();
}
Demuxer::~Demuxer() = default;

// Call it once per object, as the stream list is only appended to. It fails when the file can't be
// opened or probed, or when it holds no usable video or audio stream.
bool Demuxer::open(const std::string& path) {
    Impl& d = *impl_;
    if (avformat_open_input(&d.fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(d.fmt, nullptr) < 0) return false;
    d.pkt = av_packet_alloc();
    if (!d.pkt) return false;
    d.name = d.fmt->iformat->name;
    // FFmpeg gives these two in microseconds, hence the factor of 10. An unknown start or length
    // becomes 0.
    d.start = d.fmt->start_time == AV_NOPTS_VALUE ? 0 : d.fmt->start_time * 10;
    d.duration = d.fmt->duration == AV_NOPTS_VALUE ? 0 : d.fmt->duration * 10;
    // A length guessed from the bit rate (elementary streams) is measured from the packets instead.
    if (d.fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        int64_t end = measuredEnd(d.fmt, d.pkt);
        // The measured end still includes the file's start time: an end of 60 s in a file that
        // starts at 2 s gives a length of 58 s. If no packet was timed, the estimate stays.
        if (end > 0) d.duration = end - d.start;
    }
    // Streams start out unmapped. Each one skipped in the loop keeps its -1, and read drops its
    // packets.
    d.ours.assign(d.fmt->nb_streams, -1);
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i) {
        AVStream* st = d.fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        StreamDescription s;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Cover art appears as a video stream but is a single still picture, so it isn't
            // offered as video.
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            s.kind = StreamKind::Video;
            s.width = par->width;
            s.height = par->height;
            AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
            // The length of one picture: 30000/1001 pictures per second gives 333667 units.
            // Without a known rate the field keeps its default.
            if (rate.num > 0 && rate.den > 0) s.frameTime = av_rescale(10000000, rate.den, rate.num);
            s.fourcc = tagFor(par->codec_id, par->codec_tag);
            // Raw pictures are handed on as bottom-up DIBs; FFmpeg marks the stored bottom-up ones.
            const bool bottomUp = par->extradata_size >= 9 &&
                                  std::memcmp(par->extradata + par->extradata_size - 9, "BottomUp", 9) == 0;
            if (par->codec_id == AV_CODEC_ID_RAWVIDEO && !bottomUp && par->bits_per_coded_sample == 24)
                s.flippedRow = ((par->width * 3) + 3) & ~3;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.kind = StreamKind::Audio;
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
            s.bitsPerSample = par->bits_per_coded_sample;
            if (s.bitsPerSample == 0) s.bitsPerSample = av_get_bits_per_sample(par->codec_id);
            s.blockAlign = par->block_align;
            // Derived only for whole-byte samples: 16-bit stereo gives 4. Formats with 4 bits per
            // sample are packed in blocks whose size can't be worked out this way.
            if (s.blockAlign == 0 && s.bitsPerSample % 8 == 0)
                s.blockAlign = s.channels * s.bitsPerSample / 8;
            s.formatTag = waveTagFor(par->codec_id, par->codec_tag);
        } else {
            continue;
        }
        if (par->codec_id == AV_CODEC_ID_NONE) continue;
        s.codec = avcodec_get_name(par->codec_id);
        s.bitRate = par->bit_rate;
        // A stream without a length of its own takes that of the file.
        s.duration = st->duration == AV_NOPTS_VALUE ? d.duration : toRef(st->duration, st->time_base);
        // A borrowed pointer that Decoder::open casts back; the demuxer keeps ownership.
        s.parameters = par;
        // AVI and WAV store RIFF tags. Only for these may FfmpegDecodesTag look the tag up in the
        // RIFF tables.
        s.riffTag = par->codec_tag != 0 && (d.name == "avi" || d.name == "wav");
        s.aviIndexed = s.kind == StreamKind::Video && d.name == "avi";
        // Must come before push_back, while the size of the list still equals the index the new
        // stream will get.
        d.ours[i] = static_cast<int>(d.streams.size());
        d.streams.push_back(s);
    }
    return !d.streams.empty();
}

const std::string& Demuxer::formatName() const {
    return impl_->name;
}

const std::vector<StreamDescription>& Demuxer::streams() const {
    return impl_->streams;
}

int64_t Demuxer::duration() const {
    return impl_->duration;
}

// Returns the next packet of a stream listed in streams(), with its data copied, so it stays valid
// after the next call. False means the end of the file or a read error alike.
bool Demuxer::read(Packet* packet) {
    Impl& d = *impl_;
    for (;;) {
        // Also releases a packet that the loop has just skipped, before av_read_frame fills the
        // same structure again.
        av_packet_unref(d.pkt);
        if (av_read_frame(d.fmt, d.pkt) < 0) return false;
        int idx = d.pkt->stream_index;
        // The upper bound matters because some formats, such as transport streams, can add streams
        // while being read. Those have no entry in the map and are ignored.
        if (idx < 0 || idx >= static_cast<int>(d.ours.size()) || d.ours[idx] < 0) continue;
        AVStream* st = d.fmt->streams[idx];
        packet->stream = d.ours[idx];
        packet->data.assign(d.pkt->data, d.pkt->data + d.pkt->size);
        if (const int row = d.streams[static_cast<size_t>(packet->stream)].flippedRow; row > 0) {
            const size_t rows = packet->data.size() / static_cast<size_t>(row);
            uint8_t* p = packet->data.data();
            // Rows are swapped in pairs from the outside in. With 5 rows, 0 and 4 change places,
            // then 1 and 3, and row 2 stays.
            for (size_t y = 0; y < rows / 2; ++y)
                std::swap_ranges(p + y * row, p + (y + 1) * row, p + (rows - 1 - y) * row);
        }
        // In program and transport streams a picture's decode time is earlier than its display time:
        // a picture without a display time stays untimed (the decoder counts on from the last one).
        const bool decodeOrder =
            st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (d.name == "mpeg" || d.name == "mpegts");
        int64_t raw = d.pkt->pts != AV_NOPTS_VALUE || decodeOrder ? d.pkt->pts : d.pkt->dts;
        int64_t t = toRef(raw, st->time_base);
        // The "no time" mark is passed on untouched, as subtracting the start from INT64_MIN would
        // overflow.
        packet->time = t == INT64_MIN ? t : t - d.start;
        packet->duration = d.pkt->duration > 0 ? toRef(d.pkt->duration, st->time_base) : 0;
        packet->key = (d.pkt->flags & AV_PKT_FLAG_KEY) != 0;
        return true;
    }
}

// Takes a time counted from the start of the file, as read returns it. Decoders fed from here need
// a flush afterwards, or they mix pictures from both sides of the jump.
bool Demuxer::seek(int64_t time) {
    Impl& d = *impl_;
    // Program and elementary streams are sought by time stamps, not key frames: a seek lands on any
    // picture and the decoder then waits for the next key frame. Start a second earlier; the decoders
    // drop what lies before the point asked for.
    const std::string& n = d.name;
    bool byTimestamps = n == "mpeg" || n == "mpegts" || n == "mpegvideo" || n == "m4v" || n == "h264";
    // A request for 5 s is sought at 4 s; anything within the first second goes to 0 rather than
    // below it.
    if (byTimestamps) time = time > 10000000 ? time - 10000000 : 0;
    int64_t target = (time + d.start) / 10;  // AV_TIME_BASE is microseconds
    // Stream -1 makes FFmpeg take the target in microseconds. The first try lands on a key frame
    // at or before it; only if that fails is a landing on any frame accepted.
    return av_seek_frame(d.fmt, -1, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
           av_seek_frame(d.fmt, -1, target, AVSEEK_FLAG_ANY) >= 0;
}

namespace {

// Bottom-up: the first output row is the last picture row.
void convertPicture(SwsContext* sws, const AVFrame* frame, int w, int h, uint8_t* out) {
    uint8_t* dst[4] = {out + static_cast<size_t>(h - 1) * w * 4, nullptr, nullptr, nullptr};
    int stride[4] = {-w * 4, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
}

// The scaler of one input size and format to one output size, shared with the pictures that wait for
// it; it converts one picture at a time.
struct Converter {
    // A scaler context has working buffers of its own and can't serve two threads at once. Pending
    // pictures share it and may be written while the decoder converts another one.
    std::mutex lock;
    SwsContext* sws = nullptr;
    // Width, height and pixel format of the input, then the output size. Format -1 is no pixel
    // format, so a new converter fits no decoded picture.
    int in[3] = {0, 0, -1}, out[2] = {0, 0};
    ~Converter() { sws_freeContext(sws); }
    // Compares the input side only; receivePicture checks the output size itself.
    bool fits(const AVFrame* f) const {
        return f->width == in[0] && f->height == in[1] && f->format == in[2];
    }
    void convert(const AVFrame* frame, uint8_t* to) {
        std::lock_guard hold(lock);
        convertPicture(sws, frame, out[0], out[1], to);
    }
    // Unscaled pictures of the decoders' planar formats convert row by row, so bands in order give the
    // bytes of one whole conversion.
    bool convertBands(const AVFrame* f, int rows, uint8_t* band, ptrdiff_t stride,
                      const std::function<void(int, int)>& take) {
        const AVPixelFormat format = static_cast<AVPixelFormat>(in[2]);
        const bool is420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
        if (in[0] != out[0] || in[1] != out[1] ||
            !(is420 || format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P ||
              format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P))
            return false;
        // In 4:2:0 one chroma row serves two picture rows: a band starting at row 4 reads chroma
        // from row 2. The other accepted formats have a chroma row for each picture row.
        const int chromaShift = is420 ? 1 : 0;
        // Bands have an even number of rows, at least 2, so that each one starts on a chroma row
        // boundary: 5 becomes 4 and 1 becomes 2.
        rows = std::max(2, rows / 2 * 2);
        // Held until the last band is done, so take must not convert another picture through the
        // same converter: the mutex isn't recursive and would block.
        std::lock_guard hold(lock);
        for (int first = 0; first < f->height; first += rows) {
            const int count = std::min(rows, f->height - first);
            const uint8_t* src[4] = {
                f->data[0] + static_cast<ptrdiff_t>(first) * f->linesize[0],
                f->data[1] + static_cast<ptrdiff_t>(first >> chromaShift) * f->linesize[1],
                f->data[2] + static_cast<ptrdiff_t>(first >> chromaShift) * f->linesize[2], nullptr};
            // The scaler writes the slice's rows at their places below dst: the band holds row `first` on.
            uint8_t* dst[4] = {band - static_cast<ptrdiff_t>(first) * stride, nullptr, nullptr, nullptr};
            const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
            sws_scale(sws, src, f->linesize, first, count, dst, dstStride);
            // The next pass writes over the same band memory, so take has to use or copy the rows
            // before it returns. The last band may have fewer rows.
            take(first, count);
        }
        return true;
    }
};

// A decoded picture converted when it is first used.
class FramePicture final : public PendingPicture {
  public:
    // Takes over the frame, which the destructor frees; the caller must not free it.
    FramePicture(std::shared_ptr<Converter> converter, AVFrame* frame)
        : converter_(std::move(converter)), frame_(frame) {}
    ~FramePicture() override { av_frame_free(&frame_); }
    void write(BYTE* out) override { converter_->convert(frame_, out); }
    bool writeBands(int rows, BYTE* band, ptrdiff_t stride,
                    const std::function<void(int, int)>& take) override {
        return converter_->convertBands(frame_, rows, band, stride, take);
    }

  private:
    std::shared_ptr<Converter> converter_;
    AVFrame* frame_;
};

}  // namespace

// A picture travels from send into frame, where receivePicture leaves it, and then into kept once
// it has been taken, handed out as pending or set aside. The converter made in receivePicture
// serves both places.
struct Decoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* kept = nullptr;  // a picture set aside
    AVPacket* pkt = nullptr;
    // Built anew only when what it converts changes: the scaler's own check of a cached context fails
    // on every picture.
    std::shared_ptr<Converter> converter;
    SwrContext* swr = nullptr;
    StreamKind kind = StreamKind::Other;
    // 0 means the picture's own size, decided for each dimension separately.
    int outWidth = 0, outHeight = 0;
    int64_t frameTime = 0;         // of a picture, 100-ns units
    int64_t lastTime = INT64_MIN;  // of the last picture handed out

    ~Impl() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_frame_free(&kept);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    // The clone adds a reference to the picture's buffers and copies no pixels, hence the check
    // for buf[0]. Null tells the caller to convert at once instead.
    std::shared_ptr<PendingPicture> pending(const AVFrame* f) {
        if (!converter || !f->buf[0] || !converter->fits(f)) return nullptr;
        AVFrame* copy = av_frame_clone(f);
        if (!copy) return nullptr;
        return std::make_shared<FramePicture>(converter, copy);
    }
};

Decoder::Decoder() : impl_(std::make_unique<Impl>()) {}
Decoder::~Decoder() = default;

// The stream description must come from a demuxer that still exists, as its parameters are read
// here; they are copied into the codec context. The context and frames are allocated once, so open
// an object only once.
bool Decoder::open(const StreamDescription& stream) {
    Impl& d = *impl_;
    const auto* par = static_cast<const AVCodecParameters*>(stream.parameters);
    if (!par) return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    d.ctx = avcodec_alloc_context3(codec);
    d.frame = av_frame_alloc();
    d.kept = av_frame_alloc();
    d.pkt = av_packet_alloc();
    if (!d.ctx || !d.frame || !d.kept || !d.pkt) return false;
    if (avcodec_parameters_to_context(d.ctx, par) < 0) return false;
    if (stream.flippedRow > 0) {
        // The demuxer turned the rows bottom-up: the decoder is told so.
        static constexpr char kMark[] = "BottomUp";
        av_freep(&d.ctx->extradata);
        // The mark is 9 bytes long with its closing zero, the same 9 that Demuxer::open compares.
        // FFmpeg wants zeroed padding behind extradata and frees the block along with the context.
        d.ctx->extradata = static_cast<uint8_t*>(av_mallocz(sizeof kMark + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!d.ctx->extradata) return false;
        std::memcpy(d.ctx->extradata, kMark, sizeof kMark);
        d.ctx->extradata_size = sizeof kMark;
    }
    // send passes times in 100-ns units; this tells the decoder so, and the times of its frames
    // come back in the same units.
    d.ctx->pkt_timebase = kRefTime;
    // Frame threading would delay output by a picture for each further thread; a single thread
    // adds no such delay.
    d.ctx->thread_count = 1;
    if (avcodec_open2(d.ctx, codec, nullptr) < 0) return false;
    d.kind = stream.kind;
    d.frameTime = stream.frameTime;
    return true;
}

bool Decoder::send(const uint8_t* data, size_t size, int64_t time) {
    Impl& d = *impl_;
    if (!d.ctx) return false;
    // An empty packet starts draining: the decoder gives out what it still holds and takes no more
    // data until flush.
    if (size == 0) return avcodec_send_packet(d.ctx, nullptr) >= 0;
    av_packet_unref(d.pkt);
    if (av_new_packet(d.pkt, static_cast<int>(size)) < 0) return false;
    // The copy frees the caller to reuse its buffer, and av_new_packet adds the padding behind the
    // data that decoders may read into.
    std::memcpy(d.pkt->data, data, size);
    d.pkt->pts = time == INT64_MIN ? AV_NOPTS_VALUE : time;
    d.pkt->dts = AV_NOPTS_VALUE;
    int r = avcodec_send_packet(d.ctx, d.pkt);
    return r >= 0 || r == AVERROR(EAGAIN);
}

// Leaves the picture in frame and reports the buffer size it needs. False means that more input is
// needed, that the stream has ended or that something failed. Follow it with takePicture,
// pendingPicture or keepPicture.
bool Decoder::receivePicture(int64_t* time, size_t* bytes) {
    Impl& d = *impl_;
    if (!d.ctx || avcodec_receive_frame(d.ctx, d.frame) < 0) return false;
    int64_t t = d.frame->best_effort_timestamp;
    *time = t == AV_NOPTS_VALUE ? INT64_MIN : t;
    // An untimed picture follows the last one by a picture's length.
    if (*time == INT64_MIN && d.lastTime != INT64_MIN && d.frameTime > 0) *time = d.lastTime + d.frameTime;
    // Set from the filled-in time too, so several untimed pictures in a row keep counting: after
    // 400000 at 25 per second come 800000 and 1200000.
    d.lastTime = *time;
    const int sw = d.frame->width, sh = d.frame->height;
    const int w = d.outWidth > 0 ? d.outWidth : sw, h = d.outHeight > 0 ? d.outHeight : sh;
    const int format = d.frame->format;
    // A change of input size, format or output size makes a new converter instead of altering the
    // old one, which pending pictures may still be using.
    if (!d.converter || !d.converter->fits(d.frame) || d.converter->out[0] != w || d.converter->out[1] != h) {
        auto c = std::make_shared<Converter>();
        // BGR0 has four bytes per pixel, so the size reported below for a 720 by 576 picture is
        // 1658880 bytes.
        c->sws = sws_getContext(sw, sh, static_cast<AVPixelFormat>(format), w, h, AV_PIX_FMT_BGR0,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!c->sws) return false;
        c->in[0] = sw, c->in[1] = sh, c->in[2] = format, c->out[0] = w, c->out[1] = h;
        d.converter = std::move(c);
    }
    *bytes = static_cast<size_t>(w) * h * 4;
    return true;
}

// Needs a receivePicture that succeeded and a buffer of the size it gave. Call it once per
// picture, since frame is empty once the picture has moved to kept.
void Decoder::takePicture(uint8_t* out) {
    Impl& d = *impl_;
    d.converter->convert(d.frame, out);
    keepPicture();
}

// On null the picture stays in frame, so the caller can still fall back on takePicture.
std::shared_ptr<PendingPicture> Decoder::pendingPicture() {
    Impl& d = *impl_;
    std::shared_ptr<PendingPicture> p = d.pending(d.frame);
    if (p) keepPicture();
    return p;
}

void Decoder::keepPicture() {
    Impl& d = *impl_;
    // av_frame_move_ref overwrites its target without releasing it, so the previous kept picture
    // has to go first or its buffers would leak.
    av_frame_unref(d.kept);
    av_frame_move_ref(d.kept, d.frame);
}

// The picture stays in kept, so this can be repeated. It fails when nothing is kept, as after
// flush, or when the converter has since been remade for another input size or format.
bool Decoder::takeKeptPicture(uint8_t* out) {
    Impl& d = *impl_;
    if (!d.kept || !d.kept->buf[0] || !d.converter || !d.converter->fits(d.kept)) return false;
    d.converter->convert(d.kept, out);
    return true;
}

std::shared_ptr<PendingPicture> Decoder::pendingKeptPicture() {
    Impl& d = *impl_;
    return d.kept ? d.pending(d.kept) : nullptr;
}

// Video goes through receivePicture and takePicture. Sound is turned into interleaved 16-bit
// samples with its rate and channels unchanged.
bool Decoder::receive(std::vector<uint8_t>* out, int64_t* time) {
    Impl& d = *impl_;
    if (d.kind == StreamKind::Video) {
        size_t bytes = 0;
        if (!receivePicture(time, &bytes)) return false;
        out->resize(bytes);
        takePicture(out->data());
        return true;
    }
    if (!d.ctx || avcodec_receive_frame(d.ctx, d.frame) < 0) return false;
    int64_t t = d.frame->best_effort_timestamp;
    *time = t == AV_NOPTS_VALUE ? INT64_MIN : t;
    // Made when the first frame arrives, because the sample format and layout are read from the
    // frame itself.
    if (!d.swr) {
        if (swr_alloc_set_opts2(&d.swr, &d.frame->ch_layout, AV_SAMPLE_FMT_S16, d.frame->sample_rate,
                                &d.frame->ch_layout, static_cast<AVSampleFormat>(d.frame->format),
                                d.frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(d.swr) < 0)
            return false;
    }
    int channels = d.frame->ch_layout.nb_channels;
    // An upper bound for the buffer, which is cut to the real count after the conversion: 1152
    // stereo samples end up as 4608 bytes.
    int capacity = swr_get_out_samples(d.swr, d.frame->nb_samples);
    out->resize(static_cast<size_t>(capacity) * channels * 2);
    uint8_t* dst[1] = {out->data()};
    int n = swr_convert(d.swr, dst, capacity, const_cast<const uint8_t**>(d.frame->extended_data),
                        d.frame->nb_samples);
    if (n < 0) return false;
    out->resize(static_cast<size_t>(n) * channels * 2);
    av_frame_unref(d.frame);
    return true;
}

// For use after a seek, and it also ends draining. Forgetting lastTime keeps an untimed picture
// after the jump from being counted on from one before it.
void Decoder::flush() {
    if (impl_->ctx) avcodec_flush_buffers(impl_->ctx);
    if (impl_->kept) av_frame_unref(impl_->kept);
    impl_->lastTime = INT64_MIN;
}

// Takes effect at the next receivePicture. Until then a kept picture is still converted at the
// former size, so its buffer must match that one.
void Decoder::setOutputSize(int width, int height) {
    impl_->outWidth = width;
    impl_->outHeight = height;
}

// The size the decoder reports for the coded picture, not the one set with setOutputSize; 0 before
// open.
int Decoder::width() const {
    return impl_->ctx ? impl_->ctx->width : 0;
}

int Decoder::height() const {
    return impl_->ctx ? impl_->ctx->height : 0;
}

struct Resampler::Impl {
    SwrContext* swr = nullptr;
    int inRate = 0, outRate = 0, inFrame = 0, outFrame = 0;
    ~Impl() { swr_free(&swr); }
};

Resampler::Resampler() : impl_(std::make_unique<Impl>()) {}
Resampler::~Resampler() = default;

// May be called again to change formats. After a failure no context is left, and convert returns
// false until an open succeeds. 8-bit samples are taken as unsigned, 16-bit ones as signed.
bool Resampler::open(int inRate, int inChannels, int inBits, int outRate, int outChannels, int outBits) {
    Impl& r = *impl_;
    swr_free(&r.swr);
    if (inRate <= 0 || outRate <= 0 || inChannels < 1 || outChannels < 1 || (inBits != 8 && inBits != 16) ||
        (outBits != 8 && outBits != 16))
        return false;
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, inChannels);
    av_channel_layout_default(&out, outChannels);
    const AVSampleFormat inFormat = inBits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    const AVSampleFormat outFormat = outBits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    bool ok = swr_alloc_set_opts2(&r.swr, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr) >= 0;
    if (ok && inChannels == 1 && outChannels > 1) {
        // Mono goes to every channel as it is.
        std::vector<double> matrix(static_cast<size_t>(outChannels), 1.0);
        ok = swr_set_matrix(r.swr, matrix.data(), 1) >= 0;
    }
    ok = ok && swr_init(r.swr) >= 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (!ok) {
        swr_free(&r.swr);
        return false;
    }
    r.inRate = inRate;
    r.outRate = outRate;
    // Bytes of one sample across all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
    r.inFrame = inChannels * inBits / 8;
    r.outFrame = outChannels * outBits / 8;
    return true;
}

// Appends to out and leaves what is already there alone. Bytes beyond the last whole frame are not
// converted: 10 bytes of 16-bit stereo count as 2 frames.
bool Resampler::convert(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    Impl& r = *impl_;
    if (!r.swr) return false;
    const int frames = static_cast<int>(size / static_cast<size_t>(r.inFrame));
    // Includes samples still held from earlier calls, so the output can't be cut short for lack of
    // room.
    const int capacity = swr_get_out_samples(r.swr, frames);
    if (capacity < 0) return false;
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(capacity) * static_cast<size_t>(r.outFrame));
    uint8_t* dst[1] = {out->data() + at};
    const uint8_t* src[1] = {data};
    int n = swr_convert(r.swr, dst, capacity, src, frames);
    if (n < 0) {
        out->resize(at);
        return false;
    }
    // Fewer frames than the capacity may come out, as a rate change keeps some samples in its
    // filter until a later call.
    out->resize(at + static_cast<size_t>(n) * static_cast<size_t>(r.outFrame));
    return true;
}

void Resampler::reset() {
    Impl& r = *impl_;
    if (r.swr) {
        // Closing drops the samples held in the filter but keeps the settings, so the same
        // conversion starts afresh.
        swr_close(r.swr);
        swr_init(r.swr);
    }
}

struct JpegEncoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    // Quality is a quantiser: 1 is the finest and 31 the coarsest, the reverse of a percentage.
    int width = 0, height = 0, bits = 24, quality = 3;
    int64_t next = 0;

    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
};

JpegEncoder::JpegEncoder() : impl_(std::make_unique<Impl>()) {
    quietLibraries();
}
JpegEncoder::~JpegEncoder() = default;

// Prepares one frame and one scaler that each encode call uses again. Input rows are bottom-up
// with 24 or 32 bits per pixel; an object is opened only once.
bool JpegEncoder::open(int width, int height, int bitsPerPixel, int quality) {
    Impl& e = *impl_;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return false;
    e.ctx = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.ctx || !e.frame || !e.pkt) return false;
    e.ctx->width = width;
    e.ctx->height = height;
    e.ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    e.ctx->time_base = AVRational{1, 25};
    // Without this flag the encoder ignores the quantiser that encode sets on each frame.
    e.ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // With more threads the encoder may hold pictures back, while encode expects its packet right
    // after the picture.
    e.ctx->thread_count = 1;
    if (avcodec_open2(e.ctx, codec, nullptr) < 0) return false;
    e.frame->format = AV_PIX_FMT_YUVJ420P;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return false;
    e.sws = sws_getContext(width, height, bitsPerPixel == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0, width,
                           height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    e.width = width;
    e.height = height;
    e.bits = bitsPerPixel;
    // Limits the quantiser to 1..31: 0 becomes 1 and 40 becomes 31.
    e.quality = quality < 1 ? 1 : (quality > 31 ? 31 : quality);
    return e.sws != nullptr;
}

bool JpegEncoder::encode(const uint8_t* rows, std::vector<uint8_t>* frame) {
    Impl& e = *impl_;
    if (!e.ctx) return false;
    // The encoder may still hold a reference to the last picture's buffers; in that case this
    // gives the frame new ones instead of overwriting them.
    if (av_frame_make_writable(e.frame) < 0) return false;
    int rowBytes = ((e.width * e.bits / 8) + 3) & ~3;
    // Starts at the last stored row, the top of the picture, and walks back. Rows are padded to
    // four bytes, so 5 pixels of 24 bits step by 16.
    const uint8_t* src[4] = {rows + static_cast<size_t>(e.height - 1) * rowBytes, nullptr, nullptr, nullptr};
    int stride[4] = {-rowBytes, 0, 0, 0};
    sws_scale(e.sws, src, stride, 0, e.height, e.frame->data, e.frame->linesize);
    // FFmpeg counts frame quality in lambda units, so the quantiser is scaled; the default of 3
    // becomes 354.
    e.frame->quality = FF_QP2LAMBDA * e.quality;
    // Each picture needs a later time stamp than the one before; a plain counter is enough, as
    // only the packet's bytes are returned.
    e.frame->pts = e.next++;
    if (avcodec_send_frame(e.ctx, e.frame) < 0) return false;
    if (avcodec_receive_packet(e.ctx, e.pkt) < 0) return false;
    frame->assign(e.pkt->data, e.pkt->data + e.pkt->size);
    av_packet_unref(e.pkt);
    return true;
}

// Streams are added first, then begin, write and finish follow in that order. The five vectors run
// in parallel and are indexed by the stream number, so a method that adds a stream must append to
// each of them.
struct AviWriter::Impl {
    AVFormatContext* fmt = nullptr;
    // The time base asked for when the stream was added. Writing the header may change the
    // stream's own, so positions are counted in this one and converted in write.
    std::vector<AVRational> bases;
    // The position of the stream's next packet, in units of its base: pictures for video, samples
    // for sound.
    std::vector<int64_t> counts;
    std::vector<int> frameBytes;  // audio: bytes per sample frame
    std::vector<int> flipRows;    // raw video: bytes per row; FFmpeg writes such streams top-down
    std::vector<bool> timed;      // encoded audio: packets placed by their times
    // True from a successful begin until finish. Adding streams is refused while it is set.
    bool begun = false;

    ~Impl() {
        // Closes a file that finish hasn't closed, without writing the trailer; after finish pb is
        // null and only the context is freed.
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

AviWriter::AviWriter() : impl_(std::make_unique<Impl>()) {
    quietLibraries();
    // If this fails fmt stays null, which the add methods and begin test for.
    avformat_alloc_output_context2(&impl_->fmt, nullptr, "avi", nullptr);
}
AviWriter::~AviWriter() = default;

// Returns the stream number that write expects, or -1. A codec name other than the ones tested
// here is stored as raw BGR.
int AviWriter::addVideo(const std::string& codec, int width, int height, int bitsPerPixel,
                        int64_t frameTime) {
    Impl& w = *impl_;
    if (!w.fmt || w.begun || width <= 0 || height <= 0 || frameTime <= 0) return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = width;
    par->height = height;
    if (codec == "mjpeg") {
        par->codec_id = AV_CODEC_ID_MJPEG;
        par->codec_tag = 0x47504A4D;  // 'MJPG'
        par->bits_per_coded_sample = 24;
    } else if (codec == "I420" || codec == "IYUV" || codec == "YUY2") {
        // Packed or planar YUV as the camera gives it, top-down, under its own tag.
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        // Indexing four characters is fine here because the condition above admits only
        // four-letter names.
        par->codec_tag = MKTAG(codec[0], codec[1], codec[2], codec[3]);
        par->bits_per_coded_sample = bitsPerPixel;
        par->format = codec == "YUY2" ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_YUV420P;
    } else {
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->codec_tag = 0;
        par->bits_per_coded_sample = bitsPerPixel;
        par->format = bitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    }
    AVRational base{0, 1};
    // Reduces the picture length to a fraction of a second: 400000 becomes 1/25, and the rate is
    // its inverse, 25/1. A length of 333667 can't be reduced and stays 333667/10000000.
    av_reduce(&base.num, &base.den, frameTime, 10000000, INT_MAX);
    st->time_base = base;
    st->avg_frame_rate = AVRational{base.den, base.num};
    w.bases.push_back(base);
    w.counts.push_back(0);
    w.frameBytes.push_back(0);
    // Only pictures under the name "rawvideo" get their rows reversed in write; 0 leaves the data
    // as it comes.
    w.flipRows.push_back(codec == "rawvideo" ? ((width * bitsPerPixel / 8) + 3) & ~3 : 0);
    w.timed.push_back(false);
    return st->index;
}

namespace {

// No extradata counts as success. The block belongs to the stream's parameters and is freed with
// them; the zeroed padding behind it isn't part of the size.
bool setExtradata(AVCodecParameters* par, const std::vector<uint8_t>& extradata) {
    if (extradata.empty()) return true;
    par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
    return true;
}

}  // namespace

// Takes an FFmpeg encoder name and looks up the codec id through it, so an encoder absent from the
// build gives -1. The tag is the caller's, and the packets are written unchanged.
int AviWriter::addEncodedVideo(const std::string& codec, uint32_t tag, int width, int height,
                               int bitsPerPixel, int64_t frameTime, const std::vector<uint8_t>& extradata) {
    Impl& w = *impl_;
    const AVCodec* c = avcodec_find_encoder_by_name(codec.c_str());
    if (!c || !w.fmt || w.begun || width <= 0 || height <= 0 || frameTime <= 0) return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = c->id;
    par->codec_tag = tag;
    par->width = width;
    par->height = height;
    par->bits_per_coded_sample = bitsPerPixel;
    // Raw pictures carry no header that tells their layout, so it is set here as planar 4:2:0.
    if (c->id == AV_CODEC_ID_RAWVIDEO) par->format = AV_PIX_FMT_YUV420P;
    if (!setExtradata(par, extradata)) return -1;
    AVRational base{0, 1};
    av_reduce(&base.num, &base.den, frameTime, 10000000, INT_MAX);
    st->time_base = base;
    st->avg_frame_rate = AVRational{base.den, base.num};
    w.bases.push_back(base);
    w.counts.push_back(0);
    w.frameBytes.push_back(0);
    w.flipRows.push_back(0);
    w.timed.push_back(false);
    return st->index;
}

int AviWriter::addEncodedAudio(const std::string& codec, uint16_t formatTag, int sampleRate, int channels,
                               int blockAlign, int64_t bitRate, int bitsPerCodedSample,
                               const std::vector<uint8_t>& extradata) {
    Impl& w = *impl_;
    const AVCodec* c = avcodec_find_encoder_by_name(codec.c_str());
    if (!c || !w.fmt || w.begun || sampleRate <= 0 || channels <= 0) return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = c->id;
    par->codec_tag = formatTag;
    par->sample_rate = sampleRate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->block_align = blockAlign;
    par->bit_rate = bitRate;
    par->bits_per_coded_sample = bitsPerCodedSample;
    switch (c->id) {
        case AV_CODEC_ID_ADPCM_MS:
            // Each channel has a 7-byte block header that already holds two samples, and every
            // further byte holds two more. A stereo block of 1024 bytes gives (1024 - 14) * 2 / 2
            // + 2 = 1012 samples.
            par->frame_size = (blockAlign - 7 * channels) * 2 / channels + 2;
            break;
        case AV_CODEC_ID_ADPCM_IMA_WAV:
            // Here the header is 4 bytes per channel and holds one sample, with 4 bits for each
            // one after it: a stereo block of 1024 bytes gives 1016 * 8 / 8 + 1 = 1017 samples.
            par->frame_size = (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
            break;
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_MP2:
            par->frame_size = 1152;
            break;
        default:
            break;
    }
    if (!setExtradata(par, extradata)) return -1;
    st->time_base = AVRational{1, sampleRate};
    w.bases.push_back(st->time_base);
    w.counts.push_back(0);
    w.frameBytes.push_back(0);
    w.flipRows.push_back(0);
    // Compressed packets don't show their sample count in their size, so write places them by time
    // instead of counting bytes.
    w.timed.push_back(true);
    return st->index;
}

int AviWriter::addAudio(int sampleRate, int channels, int bitsPerSample) {
    Impl& w = *impl_;
    if (!w.fmt || w.begun || sampleRate <= 0 || channels <= 0 || (bitsPerSample != 8 && bitsPerSample != 16))
        return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = bitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = sampleRate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->bits_per_coded_sample = bitsPerSample;
    par->block_align = channels * bitsPerSample / 8;
    st->time_base = AVRational{1, sampleRate};
    w.bases.push_back(st->time_base);
    w.counts.push_back(0);
    // write divides a packet's size by this to learn how many samples it holds, so PCM needs no
    // times from the caller.
    w.frameBytes.push_back(par->block_align);
    w.flipRows.push_back(0);
    w.timed.push_back(false);
    return st->index;
}

// Needs at least one stream. If the header can't be written the file stays open until the
// destructor closes it, and write refuses packets.
bool AviWriter::begin(const std::string& path) {
    Impl& w = *impl_;
    if (!w.fmt || w.begun || w.fmt->nb_streams == 0) return false;
    if (avio_open(&w.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(w.fmt, nullptr) < 0) return false;
    w.begun = true;
    return true;
}

// Copies the data. The time is used only for encoded sound; video and PCM are placed by what was
// written before, so a gap in their times leaves no gap in the file.
bool AviWriter::write(int stream, const uint8_t* data, size_t size, int64_t time, bool key) {
    Impl& w = *impl_;
    if (!w.begun || stream < 0 || stream >= static_cast<int>(w.counts.size())) return false;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    bool ok = av_new_packet(pkt, static_cast<int>(size)) >= 0;
    if (ok) {
        int row = w.flipRows[stream];
        // Data that isn't a whole number of rows is copied as it is, since reversing it would
        // leave bytes over.
        if (row > 0 && size % static_cast<size_t>(row) == 0) {
            // Bottom-up DIB rows in, top-down rows out.
            size_t rows = size / static_cast<size_t>(row);
            for (size_t y = 0; y < rows; ++y)
                std::memcpy(pkt->data + y * row, data + (rows - 1 - y) * row, static_cast<size_t>(row));
        } else {
            std::memcpy(pkt->data, data, size);
        }
        pkt->stream_index = stream;
        AVStream* st = w.fmt->streams[stream];
        // How far the stream advances: one picture, or the number of samples, so 17640 bytes of
        // 16-bit stereo count as 4410.
        int64_t n = w.frameBytes[stream] ? static_cast<int64_t>(size) / w.frameBytes[stream] : 1;
        if (w.timed[stream]) {
            // Encoded sound: the packet's place is its time; never before the last one.
            const int64_t at = av_rescale(time, w.bases[stream].den, 10000000LL * w.bases[stream].num);
            n = 0;
            if (at > w.counts[stream]) w.counts[stream] = at;
        }
        pkt->pts = pkt->dts = av_rescale_q(w.counts[stream], w.bases[stream], st->time_base);
        pkt->duration = av_rescale_q(n, w.bases[stream], st->time_base);
        if (w.timed[stream]) {
            pkt->duration = 0;
            // Moves the position on by one sample, so a second packet with the same time goes to
            // 24001 instead of 24000 and the stream's time stamps keep rising.
            n = 1;
        }
        if (key) pkt->flags |= AV_PKT_FLAG_KEY;
        w.counts[stream] += n;
        // The muxer queues packets to interleave the streams by time, and takes over the packet's
        // data. What is freed afterwards is the empty structure.
        ok = av_interleaved_write_frame(w.fmt, pkt) >= 0;
    }
    av_packet_free(&pkt);
    return ok;
}

// The trailer writes out queued packets and completes the file's index. A second call returns
// false, as begun is already cleared.
bool AviWriter::finish() {
    Impl& w = *impl_;
    if (!w.begun) return false;
    w.begun = false;
    bool ok = av_write_trailer(w.fmt) >= 0;
    // The close stands first in the condition so that it runs even when the trailer failed; the
    // result is true only if both worked.
    ok = avio_closep(&w.fmt->pb) >= 0 && ok;
    return ok;
}

}  // namespace platform::dshow
