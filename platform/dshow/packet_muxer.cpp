// The packet muxer over libavformat; a program stream's padding text goes in through its own output.
#include "platform/dshow/packet_muxer.h"

#include <cstdio>
#include <cstring>

#include "platform/dshow/pack_padding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace platform::dshow {

namespace {

// Writes already encoded packets into a container chosen by name through libavformat. Streams are
// added first, begin writes the header, write converts times from units of 100 ns to each stream's
// time base, and finish writes the trailer and closes the output. Without padding text libavformat
// opens the file itself. With it, output passes through Impl::writeOut, which holds the first
// bytes until the place behind the first pack's headers is known, inserts a padding packet there
// and then passes everything on.
constexpr AVRational kUnits{1, 10'000'000};
constexpr int kIoBuffer = 32768;

AVCodecID codecNamed(const std::string& name) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str());
    return d ? d->id : AV_CODEC_ID_NONE;
}

}  // namespace

struct PacketMuxer::Impl {
    std::string format;
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    // Only its size is read: begin wants at least one stream, and write bounds the stream number
    // by it.
    std::vector<AVRational> bases;  // what the streams were given in
    bool begun = false, finished = false, failed = false;
    // A program stream with padding text: the file, the bytes held until the first pack is whole.
    FILE* file = nullptr;
    // Grows with each writeOut call while padded is false, and is emptied once release has written
    // it.
    std::vector<uint8_t> head;
    std::string pad;
    // True means that bytes go straight to the file. It starts true, and begin clears it only when
    // there is text to insert.
    bool padded = true;

    ~Impl() {
        if (fmt) {
            // The trailer still writes through the output, so it comes before closeOutput. After
            // finish the output is gone and closeOutput finds nothing to close.
            if (begun && !finished) av_write_trailer(fmt);
            closeOutput();
            avformat_free_context(fmt);
        }
        av_packet_free(&pkt);
    }

    bool put(const uint8_t* p, size_t n) {
        // An empty block is not written, so a null pointer with length 0 is fine. A short write
        // sets failed for good.
        if (n && std::fwrite(p, 1, n, file) != n) failed = true;
        return !failed;
    }
    // The first pack's headers, the padding packet, then everything as it comes.
    bool release(bool all) {
        // Returning true with padded still false means that more bytes are needed; `all` says that
        // none will come. A result of 0 may just be a cut header, so up to 63 bytes are held
        // before giving up on finding one.
        size_t at = PackHeaderBytes(head.data(), head.size());
        if (!at) {
            if (!all && head.size() < 64) return true;
            padded = true;  // not a program stream as expected: written as it is
            return put(head.data(), head.size());
        }
        if (head.size() >= at + 6 && head[at] == 0 && head[at + 1] == 0 && head[at + 2] == 1 &&
            head[at + 3] == 0xBB) {
            // The length field does not count its own six leading bytes. After a 12-byte pack
            // header, a system header with length 12 takes 18 bytes, so the padding goes in at
            // offset 30.
            const size_t system = 6 + Be16(head.data() + at + 4);
            if (head.size() >= at + system)
                at += system;
            else if (!all)
                return true;  // a cut system header: the padding goes after the pack header
        } else if (head.size() < at + 6 && !all) {
            // With fewer than six bytes after the pack header it cannot be told yet whether a
            // system header follows.
            return true;
        }
        // Start code, padding stream id and a 16-bit length, high byte first: 300 bytes of text
        // give 1 and 44. The limit in begin keeps the text well within the field.
        const uint8_t packet[6] = {
            0, 0, 1, 0xBE, static_cast<uint8_t>(pad.size() >> 8), static_cast<uint8_t>(pad.size())};
        // Set before writing, so that a failed write is not followed by a second insertion.
        padded = true;
        return put(head.data(), at) && put(packet, 6) &&
               put(reinterpret_cast<const uint8_t*>(pad.data()), pad.size()) &&
               put(head.data() + at, head.size() - at);
    }
    static int writeOut(void* opaque, uint8_t* data, int size) {
        auto* w = static_cast<Impl*>(opaque);
        if (size < 0) return AVERROR(EINVAL);
        // libavformat expects the number of bytes taken or a negative error code, so held bytes
        // also count as written.
        if (w->padded) return w->put(data, static_cast<size_t>(size)) ? size : AVERROR(EIO);
        w->head.insert(w->head.end(), data, data + size);
        if (!w->release(false)) return AVERROR(EIO);
        if (w->padded) w->head.clear();
        return size;
    }
    bool closeOutput() {
        bool ok = true;
        if (file) {
            if (fmt->pb) {
                // The flush sends the last buffered bytes through writeOut, so it must come before
                // the final release and before the file is closed.
                avio_flush(fmt->pb);
                if (fmt->pb->error < 0) ok = false;
                // avio_context_free does not free the buffer. It is taken from the context because
                // libavformat may have replaced the one allocated in begin.
                av_freep(&fmt->pb->buffer);
                avio_context_free(&fmt->pb);
            }
            // The whole output ended before the first pack's headers could be settled; what is
            // held is written now.
            if (!padded && !release(true)) ok = false;
            // stdio buffers too, so a full disk may show only here.
            if (std::fclose(file) != 0) ok = false;
            file = nullptr;
        } else if (fmt->pb) {
            if (avio_closep(&fmt->pb) < 0) ok = false;
        }
        return ok && !failed;
    }
};

PacketMuxer::PacketMuxer(const std::string& format) : impl_(std::make_unique<Impl>()) {
    av_log_set_level(AV_LOG_ERROR);
    impl_->format = format;
    avformat_alloc_output_context2(&impl_->fmt, nullptr, format.c_str(), nullptr);
    impl_->pkt = av_packet_alloc();
}
PacketMuxer::~PacketMuxer() = default;

int PacketMuxer::add(const Stream& s) {
    Impl& w = *impl_;
    const AVCodecID id = codecNamed(s.codec);
    if (!w.fmt || w.begun || id == AV_CODEC_ID_NONE) return -1;
    if (s.video ? (s.width <= 0 || s.height <= 0) : (s.sampleRate <= 0 || s.channels <= 0)) return -1;
    AVStream* st = avformat_new_stream(w.fmt, nullptr);
    if (!st) return -1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = s.video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->bit_rate = s.bitRate;
    if (s.video) {
        par->width = s.width;
        par->height = s.height;
        par->format = AV_PIX_FMT_YUV420P;
        if (s.rateNum > 0 && s.rateDen > 0) {
            st->avg_frame_rate = AVRational{s.rateNum, s.rateDen};
            st->r_frame_rate = st->avg_frame_rate;
        }
    } else {
        par->sample_rate = s.sampleRate;
        av_channel_layout_default(&par->ch_layout, s.channels);
        par->frame_size = s.frameSize;
    }
    if (!s.extradata.empty()) {
        // The parameters own this block and free it with FFmpeg's allocator, hence av_mallocz. The
        // zeroed padding is there because FFmpeg's bitstream readers may read past the end.
        par->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return -1;
        std::memcpy(par->extradata, s.extradata.data(), s.extradata.size());
        par->extradata_size = static_cast<int>(s.extradata.size());
    }
    st->time_base = s.video ? AVRational{1, 90000} : AVRational{1, s.sampleRate};
    w.bases.push_back(st->time_base);
    return st->index;
}

bool PacketMuxer::begin(const std::string& path, const std::string& padText) {
    Impl& w = *impl_;
    if (!w.fmt || !w.pkt || w.begun || w.bases.empty() || padText.size() > 1000) return false;
    if (!padText.empty()) {
        w.file = std::fopen(path.c_str(), "wb");
        if (!w.file) return false;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
        // No seek callback is given, so bytes reach writeOut strictly in order, which inserting
        // into the head relies on. The context keeps the address of Impl, which stays put on the
        // heap.
        w.fmt->pb =
            buffer ? avio_alloc_context(buffer, kIoBuffer, 1, &w, nullptr, Impl::writeOut, nullptr) : nullptr;
        if (!w.fmt->pb) {
            av_free(buffer);
            std::fclose(w.file);
            w.file = nullptr;
            return false;
        }
        w.pad = padText;
        w.padded = false;
    } else if (avio_open(&w.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        return false;
    }
    if (avformat_write_header(w.fmt, nullptr) < 0) {
        w.closeOutput();
        return false;
    }
    w.begun = true;
    return true;
}

bool PacketMuxer::write(int stream, const uint8_t* data, size_t size, int64_t time, int64_t duration,
                        bool key) {
    Impl& w = *impl_;
    if (!w.begun || w.finished || w.failed || stream < 0 || stream >= static_cast<int>(w.bases.size()) ||
        !data || size == 0 || size > INT32_MAX)
        return false;
    AVStream* st = w.fmt->streams[stream];
    // The comma expression records the failure and returns false.
    if (av_new_packet(w.pkt, static_cast<int>(size)) < 0) return w.failed = true, false;
    std::memcpy(w.pkt->data, data, size);
    w.pkt->stream_index = stream;
    // 400000 units, or 40 ms, become 3600 in a stream of 90000 a second. Decode and display times
    // are equal, so reordered frames cannot be expressed.
    w.pkt->pts = w.pkt->dts = av_rescale_q(time, kUnits, st->time_base);
    w.pkt->duration = av_rescale_q(duration, kUnits, st->time_base);
    if (key) w.pkt->flags |= AV_PKT_FLAG_KEY;
    // libavformat may hold packets to order them across streams, so an error can belong to an
    // earlier packet. It takes over the packet's data, and the unref leaves the packet ready for
    // reuse either way.
    const int r = av_interleaved_write_frame(w.fmt, w.pkt);
    av_packet_unref(w.pkt);
    if (r < 0 || w.fmt->pb->error < 0) w.failed = true;
    return !w.failed;
}

bool PacketMuxer::finish() {
    Impl& w = *impl_;
    if (!w.begun || w.finished) return false;
    // Set first, so that the destructor never writes a second trailer.
    w.finished = true;
    if (av_write_trailer(w.fmt) < 0) w.failed = true;
    if (!w.closeOutput()) w.failed = true;
    return !w.failed;
}

bool PacketMuxer::failed() const {
    return impl_->failed;
}

}  // namespace platform::dshow
