// The DV stream muxer over FFmpeg's dv muxer and the type-1 DV AVI writer.
#include "platform/dshow/dv_writers.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace platform::dshow {

// ---- stream muxer ----

struct DvStreamMuxer::Impl {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    uint8_t* ioBuffer = nullptr;
    std::vector<uint8_t> out;  // bytes the muxer wrote
    size_t frame = 144000;
    int64_t videoCount = 0, audioCount = 0;
    int sampleRate = 48000;

    // The trailer goes first because it may still push bytes through collect into out, which lives
    // until this body ends. pb is set near the end of open, so an open that failed earlier skips
    // the trailer.
    ~Impl() {
        if (fmt) {
            if (fmt->pb) av_write_trailer(fmt);
            avformat_free_context(fmt);
        }
        if (io) {
            // FFmpeg may have replaced the buffer given in open, so the current one is freed
            // through io, and before avio_context_free, which does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    static int collect(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<Impl*>(opaque);
        self->out.insert(self->out.end(), data, data + size);
        return size;
    }
    // Flushes what FFmpeg still buffers, then cuts out into whole frames and leaves the rest in
    // front for the next call. With PAL frames, 300,000 bytes give two frames and keep 12,000.
    void take(std::vector<std::vector<uint8_t>>* frames) {
        avio_flush(fmt->pb);
        size_t at = 0;
        for (; at + frame <= out.size(); at += frame)
            frames->emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at),
                                 out.begin() + static_cast<std::ptrdiff_t>(at + frame));
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

DvStreamMuxer::DvStreamMuxer() : impl_(std::make_unique<Impl>()) {}
DvStreamMuxer::~DvStreamMuxer() = default;

size_t DvStreamMuxer::frameSize() const {
    return impl_->frame;
}

bool DvStreamMuxer::open(bool pal, int sampleRate) {
    Impl& m = *impl_;
    // One open per object: fmt stays set even when a later step fails, so a second try is refused.
    if (m.fmt) return false;
    if (avformat_alloc_output_context2(&m.fmt, nullptr, "dv", nullptr) < 0 || !m.fmt) return false;
    m.frame = pal ? 144000 : 120000;
    m.sampleRate = sampleRate;
    AVStream* v = avformat_new_stream(m.fmt, nullptr);
    AVStream* a = avformat_new_stream(m.fmt, nullptr);
    if (!v || !a) return false;
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_DVVIDEO;
    v->codecpar->width = 720;
    v->codecpar->height = pal ? 576 : 480;
    v->codecpar->format = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    // One tick is one picture here and one sample frame for the sound below, which lets addVideo
    // and addAudio use plain counts as timestamps.
    v->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    v->avg_frame_rate = av_inv_q(v->time_base);
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = sampleRate;
    av_channel_layout_default(&a->codecpar->ch_layout, 2);
    a->codecpar->block_align = 4;
    a->codecpar->bits_per_coded_sample = 16;
    a->time_base = AVRational{1, sampleRate};
    m.ioBuffer = static_cast<uint8_t*>(av_malloc(65536));
    if (!m.ioBuffer) return false;
    m.io = avio_alloc_context(m.ioBuffer, 65536, 1, &m, nullptr, &Impl::collect, nullptr);
    if (!m.io) return false;
    m.fmt->pb = m.io;
    m.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    return avformat_write_header(m.fmt, nullptr) >= 0;
}

namespace {

// Copies the data into a packet of its own, so the caller's buffer is free on return. pts and
// duration are in the stream's ticks. av_write_frame bypasses FFmpeg's interleaving queue, so
// packets reach the muxer in the order of the calls.
bool writePacket(AVFormatContext* fmt, int stream, const uint8_t* data, size_t size, int64_t pts,
                 int64_t duration) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return false;
    bool ok = av_new_packet(pkt, static_cast<int>(size)) >= 0;
    if (ok) {
        std::memcpy(pkt->data, data, size);
        pkt->stream_index = stream;
        pkt->pts = pkt->dts = pts;
        pkt->duration = duration;
        pkt->flags |= AV_PKT_FLAG_KEY;
        ok = av_write_frame(fmt, pkt) >= 0;
    }
    av_packet_free(&pkt);
    return ok;
}

}  // namespace

// Takes exactly one frame of frameSize() bytes. The count moves on only after a successful write,
// and success can leave frames unchanged when no whole frame has come out yet.
bool DvStreamMuxer::addVideo(const uint8_t* frame, size_t size, std::vector<std::vector<uint8_t>>* frames) {
    Impl& m = *impl_;
    if (!m.fmt || size != m.frame) return false;
    if (!writePacket(m.fmt, 0, frame, size, m.videoCount, 1)) return false;
    ++m.videoCount;
    m.take(frames);
    return true;
}

bool DvStreamMuxer::addAudio(const uint8_t* pcm, size_t size, std::vector<std::vector<uint8_t>>* frames) {
    Impl& m = *impl_;
    if (!m.fmt || size < 4) return false;
    // A sample frame is 4 bytes, two 16-bit channels; a broken tail is dropped, not kept for the
    // next call. 4,803 bytes become 4,800, which is 1,200 sample frames.
    size -= size % 4;
    const int64_t samples = static_cast<int64_t>(size / 4);
    if (!writePacket(m.fmt, 1, pcm, size, m.audioCount, samples)) return false;
    m.audioCount += samples;
    m.take(frames);
    return true;
}

// ---- type-1 AVI writer ----

namespace {

void le32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void fourcc(std::vector<uint8_t>* b, const char* id) {
    b->insert(b->end(), id, id + 4);
}

// Adds up to 216, the file offset of the first frame chunk. finish compares its real header with
// this sum, so a field added there must be added here too.
constexpr size_t kHeaderBytes = 12 + 8 + 4 + (8 + 56) + 8 + 4 + (8 + 56) + (8 + 32) + 12;  // through "movi"

}  // namespace

DvAviWriter::~DvAviWriter() {
    if (file_) std::fclose(file_);
}

// A failure sticks: later calls write nothing and return false, so callers may ignore single
// results and look at failed_ at the end.
bool DvAviWriter::put(const void* data, size_t size) {
    if (failed_ || !file_) return false;
    if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool DvAviWriter::begin(const std::string& path, bool pal) {
    if (file_) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    pal_ = pal;
    frameSize_ = pal ? 144000 : 120000;
    // Room for the headers, written at the end when the counts are known.
    std::vector<uint8_t> zeros(kHeaderBytes, 0);
    return put(zeros.data(), zeros.size());
}

bool DvAviWriter::write(const uint8_t* frame, size_t size) {
    if (!file_ || failed_) return false;
    std::vector<uint8_t> head;
    fourcc(&head, "00__");
    le32(&head, static_cast<uint32_t>(size));
    // idx1 offsets count from the "movi" tag.
    const long at = std::ftell(file_);
    // The first chunk lies at 216 and gets 4; the second PAL frame lies at 216 + 8 + 144,000 =
    // 144,224 and gets 144,012.
    offsets_.push_back(static_cast<uint32_t>(at - static_cast<long>(kHeaderBytes) + 4));
    sizes_.push_back(static_cast<uint32_t>(size));
    ++frames_;
    put(head.data(), head.size());
    put(frame, size);
    // RIFF chunks start at even offsets; the pad byte is not part of the size stored in the chunk
    // or the index.
    if (size % 2) put("", 1);
    // A full disk shows at once, not only at the end.
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
    return !failed_;
}

bool DvAviWriter::finish() {
    if (!file_) return false;
    std::vector<uint8_t> idx;
    fourcc(&idx, "idx1");
    le32(&idx, static_cast<uint32_t>(sizes_.size() * 16));
    for (size_t i = 0; i < sizes_.size(); ++i) {
        fourcc(&idx, "00__");
        le32(&idx, 0x10);
        le32(&idx, offsets_[i]);
        le32(&idx, sizes_[i]);
    }
    // Taken before the index goes out, since the movi list ends here, while end below also covers
    // the index and gives the RIFF size.
    const long moviEnd = std::ftell(file_);
    put(idx.data(), idx.size());
    const long end = std::ftell(file_);
    const uint32_t width = 720, height = pal_ ? 576 : 480;
    const uint32_t scale = pal_ ? 1 : 1001, rate = pal_ ? 25 : 30000;
    std::vector<uint8_t> h;
    fourcc(&h, "RIFF");
    le32(&h, static_cast<uint32_t>(end - 8));
    fourcc(&h, "AVI ");
    fourcc(&h, "LIST");
    le32(&h, 4 + (8 + 56) + 8 + 4 + (8 + 56) + (8 + 32));
    fourcc(&h, "hdrl");
    fourcc(&h, "avih");
    le32(&h, 56);
    for (uint32_t v : {pal_ ? 40000u : 33367u, frameSize_ * (pal_ ? 25u : 30u), 0u, 0x10u, frames_, 0u, 1u,
                       frameSize_, width, height, 0u, 0u, 0u, 0u})
        le32(&h, v);
    fourcc(&h, "LIST");
    le32(&h, 4 + (8 + 56) + (8 + 32));
    fourcc(&h, "strl");
    fourcc(&h, "strh");
    le32(&h, 56);
    fourcc(&h, "iavs");
    fourcc(&h, "dvsd");
    for (uint32_t v : {0u, 0u, 0u, scale, rate, 0u, frames_, frameSize_, 0xFFFFFFFFu, 0u}) le32(&h, v);
    le32(&h, 0);
    le32(&h, width | height << 16);
    fourcc(&h, "strf");
    le32(&h, 32);
    for (int i = 0; i < 8; ++i) le32(&h, 0);
    fourcc(&h, "LIST");
    le32(&h, static_cast<uint32_t>(moviEnd - static_cast<long>(kHeaderBytes) + 4));
    fourcc(&h, "movi");
    // A header of another length would run into the first frame or leave a gap before it, so it is
    // not written at all.
    bool ok = !failed_ && h.size() == kHeaderBytes && std::fseek(file_, 0, SEEK_SET) == 0;
    ok = ok && put(h.data(), h.size());
    // fclose stands first so that the file is closed whatever ok says, and a late write error
    // still turns the result false.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok && !failed_;
}

}  // namespace platform::dshow
