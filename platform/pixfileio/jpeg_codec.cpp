// JPEG through libjpeg-turbo: grey, BGR and ink planes read in bands, DCT-scaled opens, grey and BGR
// written at a quality.
// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/pixfileio/codec.h"
#include "platform/pixfileio/exif_thumb.h"
#include "platform/pixfileio/memory_stream.h"

namespace platform::pixfileio {
namespace {

// Progressive files may repeat scans without end; no real file has anywhere near this many.
constexpr int kMaxScans = 1000;
// Bytes moved per stream call. The one buffer of this size in JpegState serves the source when
// decoding and the destination when encoding.
constexpr int32_t kChunk = 65536;
constexpr int32_t kDefaultQuality = 75;

// libjpeg's state. Only the functions of this block call into libjpeg; they hold no C++ objects, so
// the longjmp of an error leaves nothing undestroyed.
struct JpegState {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    // Has to be a member, not a pointer: stateOf works out the address of the whole state from
    // this field's address.
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    jpeg_source_mgr src;
    jpeg_destination_mgr dst;
    // Set again by each function that calls into libjpeg and can fail, as a jump is valid only
    // while the function that set it is still running.
    std::jmp_buf jump;
    StreamProcs* stream;
    int32_t error;  // the code of the failure that jumped
    // Kept here rather than in a local, whose value would be indeterminate after a longjmp.
    int32_t rowsDone;
    // Set once the libjpeg object has been created, and tell the destructor which ones to destroy.
    bool haveD, haveC;
    uint8_t buffer[kChunk];
};

// Both the compressor and the decompressor point their err at JpegState::err, so taking off the
// field's offset gives the state for either one.
JpegState* stateOf(j_common_ptr info) {
    return reinterpret_cast<JpegState*>(reinterpret_cast<uint8_t*>(info->err) - offsetof(JpegState, err));
}

// libjpeg does not expect this handler to return. A code already set, as dstFlush does for a
// failed write, is kept; anything else becomes a format error.
[[noreturn]] void jpegFail(j_common_ptr info) {
    JpegState* st = stateOf(info);
    if (st->error == 0) st->error = kPixIOErrFormat;
    std::longjmp(st->jump, 1);
}
// Warnings stay quiet, except entropy data that ends at a marker: libjpeg would make up every row after
// it, so that is damage like the end of the stream.
void jpegQuiet(j_common_ptr info, int level) {
    // Negative levels are warnings, the others are trace messages.
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) jpegFail(info);
}
void jpegScans(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        jpegFail(info);
}

// Nothing to prepare: the state starts zeroed, so the buffer counts as empty and the first demand
// for data goes to srcFill.
void srcInit(j_decompress_ptr) {}
// The end of the stream is damage: the rows decoded before it have been delivered.
boolean srcFill(j_decompress_ptr d) {
    JpegState* st = stateOf(reinterpret_cast<j_common_ptr>(d));
    const int32_t n = st->stream->read(st->stream, st->buffer, kChunk);
    // A short read is accepted as it is; only zero or a negative count ends the decode. This
    // source either delivers data or jumps, so libjpeg never suspends.
    if (n <= 0) jpegFail(reinterpret_cast<j_common_ptr>(d));
    d->src->next_input_byte = st->buffer;
    d->src->bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}
// Skips across refills, as the stream is only read forward here. Skipping 100000 bytes with 30000
// buffered leaves 70000, a full refill of 65536 leaves 4464, and the last refill is entered at
// that offset.
void srcSkip(j_decompress_ptr d, long count) {
    if (count <= 0) return;
    while (static_cast<size_t>(count) > d->src->bytes_in_buffer) {
        count -= static_cast<long>(d->src->bytes_in_buffer);
        srcFill(d);
    }
    d->src->next_input_byte += count;
    d->src->bytes_in_buffer -= static_cast<size_t>(count);
}
void srcTerm(j_decompress_ptr) {}

// Also used by dstEmpty to rewind the buffer after it has been written out.
void dstInit(j_compress_ptr c) {
    JpegState* st = stateOf(reinterpret_cast<j_common_ptr>(c));
    c->dest->next_output_byte = st->buffer;
    c->dest->free_in_buffer = kChunk;
}
void dstFlush(JpegState* st, int32_t n, j_compress_ptr c) {
    // An empty tail writes nothing; a short write is a failure. The code is set before the jump,
    // so that it is reported as a write error.
    if (n > 0 && st->stream->write(st->stream, st->buffer, n) != n) {
        st->error = kPixIOErrWrite;
        jpegFail(reinterpret_cast<j_common_ptr>(c));
    }
}
boolean dstEmpty(j_compress_ptr c) {
    JpegState* st = stateOf(reinterpret_cast<j_common_ptr>(c));
    // The whole buffer goes out whatever free_in_buffer says: libjpeg calls this when the buffer
    // is full and asks that the current pointers be ignored.
    dstFlush(st, kChunk, c);
    dstInit(c);
    return TRUE;
}
void dstTerm(j_compress_ptr c) {
    JpegState* st = stateOf(reinterpret_cast<j_common_ptr>(c));
    // Writes the used part only: with 65000 bytes free, the last 536.
    dstFlush(st, kChunk - static_cast<int32_t>(c->dest->free_in_buffer), c);
}

void initErrors(JpegState* st) {
    std::memset(&st->err, 0, sizeof(st->err));
    // Fills in the default handlers, so it has to come before the two replacements.
    jpeg_std_error(&st->err);
    st->err.error_exit = jpegFail;
    st->err.emit_message = jpegQuiet;
}

// Reads the header: 1 on success.
int jpegOpen(JpegState* st) {
    initErrors(st);
    // setjmp returns 0 when first called; an error in any libjpeg call below comes back here with
    // 1 and ends the function with 0.
    if (setjmp(st->jump)) return 0;
    // Set before the create call, which keeps err but clears the rest of the struct. That is why
    // progress and src are set after it.
    st->d.err = &st->err;
    jpeg_create_decompress(&st->d);
    st->haveD = true;
    st->progress.progress_monitor = jpegScans;
    st->d.progress = &st->progress;
    st->src.init_source = srcInit;
    st->src.fill_input_buffer = srcFill;
    st->src.skip_input_data = srcSkip;
    st->src.resync_to_restart = jpeg_resync_to_restart;
    st->src.term_source = srcTerm;
    st->d.src = &st->src;
    // TRUE makes a stream with tables but no image an error.
    jpeg_read_header(&st->d, TRUE);
    return 1;
}

// Sets the output space and scale and starts: 1 on success.
int jpegStart(JpegState* st, J_COLOR_SPACE out, unsigned scaleDenom) {
    if (setjmp(st->jump)) return 0;
    st->d.out_color_space = out;
    st->d.scale_num = 1;
    st->d.scale_denom = scaleDenom;
    jpeg_start_decompress(&st->d);
    return 1;
}

// Works out the scaled size without starting the decode, so open can report it. libjpeg rounds up:
// 1001 pixels at 1/8 give 126.
int jpegCalc(JpegState* st, unsigned scaleDenom) {
    if (setjmp(st->jump)) return 0;
    st->d.scale_num = 1;
    st->d.scale_denom = scaleDenom;
    jpeg_calc_output_dimensions(&st->d);
    return 1;
}

// Reads `n` scanlines into rows[]; st->rowsDone counts them.
int jpegRead(JpegState* st, JSAMPROW* rows, int32_t n) {
    st->rowsDone = 0;
    // After a jump, rowsDone still holds the complete scanlines, which lets JpegCodec::readRows
    // deliver the rows before the damage.
    if (setjmp(st->jump)) return 0;
    while (st->rowsDone < n) {
        const JDIMENSION got =
            jpeg_read_scanlines(&st->d, rows + st->rowsDone, static_cast<JDIMENSION>(n - st->rowsDone));
        // No progress counts as failure but sets no error code; the caller then uses the format
        // error.
        if (got == 0) return 0;
        st->rowsDone += static_cast<int32_t>(got);
    }
    return 1;
}

int jpegCreate(JpegState* st, int32_t w, int32_t h, int components, J_COLOR_SPACE space, int quality) {
    initErrors(st);
    if (setjmp(st->jump)) return 0;
    st->c.err = &st->err;
    jpeg_create_compress(&st->c);
    st->haveC = true;
    st->dst.init_destination = dstInit;
    st->dst.empty_output_buffer = dstEmpty;
    st->dst.term_destination = dstTerm;
    st->c.dest = &st->dst;
    st->c.image_width = static_cast<JDIMENSION>(w);
    st->c.image_height = static_cast<JDIMENSION>(h);
    st->c.input_components = components;
    st->c.in_color_space = space;
    // The defaults depend on the input colour space set above and would overwrite a quality set
    // earlier, so the order matters.
    jpeg_set_defaults(&st->c);
    jpeg_set_quality(&st->c, quality, TRUE);
    jpeg_start_compress(&st->c, TRUE);
    return 1;
}

int jpegWrite(JpegState* st, JSAMPROW* rows, int32_t n) {
    if (setjmp(st->jump)) return 0;
    int32_t done = 0;
    // Each pass makes progress: dstEmpty returns TRUE or jumps, and writeRows keeps n within the
    // rows still due.
    while (done < n)
        done += static_cast<int32_t>(
            jpeg_write_scanlines(&st->c, rows + done, static_cast<JDIMENSION>(n - done)));
    return 1;
}

// Flushes the remaining data and the end marker through dstTerm. libjpeg raises an error when
// scanlines are missing, so finish checks the row count first.
int jpegFinish(JpegState* st) {
    if (setjmp(st->jump)) return 0;
    jpeg_finish_compress(&st->c);
    return 1;
}

// Pairs of model and bits, the same two that create accepts. Ink images can be read but not
// written.
constexpr int32_t kSaveList[] = {kModelGray, 8, kModelInterleaved, 24};

// The DCT scale of a draft decode: the largest of 1/8, 1/4, 1/2 whose size still covers the box.
unsigned draftScale(int32_t w, int32_t h, int32_t boxW, int32_t boxH) {
    if (boxW <= 0 || boxH <= 0) return 1;
    // The tighter side decides: 4000 x 3000 for a box of 400 x 400 gives min(10, 7) = 7, so 1/4 is
    // chosen, and 1000 x 750 still covers the box.
    const int32_t scale = std::min(w / boxW, h / boxH);
    for (unsigned s : {8u, 4u, 2u}) {
        if (scale >= static_cast<int32_t>(s)) return s;
    }
    return 1;
}

// Reads and writes through the functions above, which keep errors out of the C++ code. A thumbnail
// open has two sources: the embedded EXIF image, decoded at once into thumbRows_, or the main
// image at a reduced scale. A filled thumbRows_ makes startRead and readRows work from memory and
// leave libjpeg alone.
class JpegCodec final : public Codec {
  public:
    explicit JpegCodec(StreamProcs* stream) : Codec(stream), st_(new JpegState{}) { st_->stream = stream; }
    ~JpegCodec() override {
        if (st_->haveD) jpeg_destroy_decompress(&st_->d);
        if (st_->haveC) jpeg_destroy_compress(&st_->c);
    }

    bool open(ImageInfo* info, bool thumb) override {
        // Taken first, since fillInfo later overwrites these fields with the image's size.
        const int32_t boxW = info->width, boxH = info->height;
        if (thumb && (boxW <= 0 || boxH <= 0)) return fail(kPixIOErrFormat);
        // A failed try changes neither info nor this codec, and the stream position is put back,
        // so the main image can be opened next.
        if (thumb && openExifThumb(info, boxW, boxH)) return true;
        if (!jpegOpen(st_.get())) return fail(st_->error);
        const J_COLOR_SPACE space = st_->d.jpeg_color_space;
        // A single component is treated as grey whatever colour space the file names.
        if (st_->d.num_components == 1 || space == JCS_GRAYSCALE) {
            out_ = JCS_GRAYSCALE;
            model_ = kModelGray;
            bits_ = 8;
            planes_ = 1;
        } else if (space == JCS_CMYK || space == JCS_YCCK) {
            // libjpeg turns YCCK into CMYK itself, so both arrive as four interleaved inks.
            out_ = JCS_CMYK;
            model_ = kModelInks;
            bits_ = 8;
            planes_ = 4;
        } else {
            out_ = JCS_EXT_BGR;
            model_ = kModelInterleaved;
            bits_ = 24;
            planes_ = 1;
        }
        if (thumb)
            scale_ = draftScale(static_cast<int32_t>(st_->d.image_width),
                                static_cast<int32_t>(st_->d.image_height), boxW, boxH);
        // Full size unless a thumbnail was asked for. The width and height reported are those
        // after scaling.
        if (!jpegCalc(st_.get(), scale_)) return fail(st_->error);
        width_ = static_cast<int32_t>(st_->d.output_width);
        height_ = static_cast<int32_t>(st_->d.output_height);
        fillInfo(info);
        return true;
    }

    bool startRead(LayerDesc* desc) override {
        if (started_) return fail(kPixIOErrFormat);
        started_ = true;
        desc->kind = 1;
        desc->planes = planes_;
        desc->left = desc->top = 0;
        desc->right = width_;
        desc->bottom = height_;
        // For inks this is the row of one plane: width 100 gives 300 bytes for BGR, and 100 for
        // grey or each ink.
        desc->rowBytes = width_ * (model_ == kModelInterleaved ? 3 : 1);
        desc->rowOrder = kRowsTopFirst;
        desc->visible = 1;
        desc->opacity = 255;
        // For an embedded thumbnail this codec's own decompressor was never created, so it must
        // not be started.
        if (!thumbRows_.empty()) return true;
        if (!jpegStart(st_.get(), out_, scale_)) return fail(st_->error);
        // The caller was told width_ and height_ and sized its rows by them, so a differing output
        // size would overrun those rows.
        if (static_cast<int32_t>(st_->d.output_width) != width_ ||
            static_cast<int32_t>(st_->d.output_height) != height_)
            return fail(kPixIOErrFormat);
        if (model_ == kModelInks) scratch_.resize(static_cast<size_t>(width_) * 4 * kBand);
        return true;
    }

    int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        if (!started_ || next_ >= height_) return fail(kPixIOErrFormat), 0;
        const int32_t n = std::min(rows, height_ - next_);
        if (!thumbRows_.empty()) return thumbReadRows(n, planes, stride);
        int32_t done = 0;
        while (done < n) {
            const int32_t band = std::min(n - done, kBand);
            JSAMPROW out[kBand];
            // Grey and BGR are decoded straight into the caller's rows; inks go through scratch_
            // first, because they have to be split into planes.
            for (int32_t i = 0; i < band; ++i)
                out[i] = model_ == kModelInks ? scratch_.data() + static_cast<size_t>(width_) * 4 * i
                                              : RowOf(planes[0], done + i, stride);
            const bool ok = jpegRead(st_.get(), out, band) != 0;
            // Counted even when the call failed: if a 16-row band breaks after 5 rows, those 5 are
            // split, counted and returned, and lastError_ keeps the reason.
            const int32_t got = st_->rowsDone;
            if (model_ == kModelInks) splitInks(got, planes, done, stride);
            done += got;
            next_ += got;
            if (!ok) {
                lastError_ = st_->error ? st_->error : kPixIOErrFormat;
                return done;
            }
        }
        return done;
    }

    bool create(const CreateInfo* c, WriteInfo* answer) override {
        const bool gray = c->colorModel == kModelGray && c->bits == 8;
        const bool bgr = c->colorModel == kModelInterleaved && c->bits == 24;
        // 65500 is libjpeg's own limit for a side.
        if ((!gray && !bgr) || c->width <= 0 || c->height <= 0 || c->width > 65500 || c->height > 65500)
            return fail(kPixIOErrFormat);
        width_ = c->width;
        height_ = c->height;
        model_ = c->colorModel;
        // No options means quality 75; values outside the range are pulled in, so 0 becomes 1 and
        // 150 becomes 100.
        quality_ = c->options ? std::clamp(c->options->value, 1, 100) : kDefaultQuality;
        answer->rowOrder = kRowsTopFirst;
        answer->rowBytes = width_ * (gray ? 1 : 3);
        answer->flag16 = 1;
        return true;
    }

    bool startWrite() override {
        if (started_ || width_ == 0) return fail(kPixIOErrFormat);
        started_ = true;
        const bool gray = model_ == kModelGray;
        if (!jpegCreate(st_.get(), width_, height_, gray ? 1 : 3, gray ? JCS_GRAYSCALE : JCS_EXT_BGR,
                        quality_))
            return fail(st_->error);
        return true;
    }

    int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        if (!started_ || rows <= 0 || rows > height_ - next_) return fail(kPixIOErrFormat), 0;
        for (int32_t done = 0; done < rows;) {
            const int32_t band = std::min(rows - done, kBand);
            JSAMPROW in[kBand];
            for (int32_t i = 0; i < band; ++i) in[i] = RowOf(planes[0], done + i, stride);
            if (!jpegWrite(st_.get(), in, band)) return fail(st_->error), 0;
            done += band;
        }
        // Moves on only after all bands went out, so a failed call leaves the image incomplete for
        // finish.
        next_ += rows;
        return rows;
    }

    bool finish() override {
        if (!started_ || next_ != height_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        if (!jpegFinish(st_.get())) return fail(st_->error);
        return true;
    }

  private:
    // Rows per libjpeg call; sets the length of the row pointer arrays and the size of scratch_.
    static constexpr int32_t kBand = 16;

    void fillInfo(ImageInfo* info) const {
        info->formatId = kFormatJpeg;
        info->layerCount = 0;
        info->colorModel = model_;
        info->bits = bits_;
        info->planes = planes_;
        info->width = width_;
        info->height = height_;
        info->encoding = 7;  // the JPEG code of the TIFF list
    }

    // The four ink planes, 255 - ink. Adobe files already store inverted inks.
    void splitInks(int32_t got, uint8_t** planes, int32_t at, int32_t stride) const {
        // Either way 255 means no ink: a stored 200 stays 200 with the Adobe marker and becomes 55
        // without it.
        const bool inverted = st_->d.saw_Adobe_marker;
        for (int32_t i = 0; i < got; ++i) {
            const uint8_t* s = scratch_.data() + static_cast<size_t>(width_) * 4 * i;
            for (int c = 0; c < 4; ++c) {
                uint8_t* p = RowOf(planes[c], at + i, stride);
                for (int32_t x = 0; x < width_; ++x) {
                    const uint8_t v = s[4 * x + c];
                    p[x] = inverted ? v : static_cast<uint8_t>(255 - v);
                }
            }
        }
    }

    // The EXIF thumbnail, decoded whole, when it covers the box.
    bool openExifThumb(ImageInfo* info, int32_t boxW, int32_t boxH) {
        const std::vector<uint8_t> bytes = ReadExifThumbnail(stream_);
        if (bytes.empty()) return false;
        MemoryStream mem(bytes);
        // The thumbnail is a JPEG of its own, read by a second codec over memory. It is opened
        // with thumb false, so it does not look for a thumbnail in turn.
        JpegCodec inner(mem.procs());
        ImageInfo small{};
        small.size = sizeof(small);
        LayerDesc desc{};
        // Every 8 x 8 block takes at least two bits: a thumbnail claiming more pixels than its bytes can
        // code is a damaged one, and decoding it whole would only fill memory.
        const auto plausible = [&] {
            // Two bits a block make 4 blocks of 64 pixels a byte: 5000 bytes can code at most
            // 1,280,000 pixels.
            return static_cast<int64_t>(small.width) * small.height <=
                   static_cast<int64_t>(bytes.size()) * 4 * 64;
        };
        // The order keeps the cost down: the header is read first, and decoding starts only for a
        // size that is plausible and covers the box. Inks are refused because thumbRows_ holds a
        // single plane.
        bool ok = inner.open(&small, false) && plausible() && small.width >= boxW && small.height >= boxH &&
                  inner.model_ != kModelInks && inner.startRead(&desc);
        std::vector<uint8_t> rows;
        if (ok) {
            rows.resize(static_cast<size_t>(desc.rowBytes) * static_cast<size_t>(small.height));
            uint8_t* plane = rows.data();
            // A thumbnail that breaks off partway is dropped whole, and open falls back to the
            // main image.
            ok = inner.readRows(small.height, &plane, desc.rowBytes) == small.height;
        }
        if (!ok) return false;
        model_ = inner.model_;
        bits_ = inner.bits_;
        planes_ = 1;
        width_ = small.width;
        height_ = small.height;
        thumbRows_ = std::move(rows);
        fillInfo(info);
        return true;
    }

    int32_t thumbReadRows(int32_t n, uint8_t** planes, int32_t stride) {
        // readRows has already limited n to the rows left, so the copy stays inside thumbRows_.
        const size_t rowBytes = static_cast<size_t>(width_) * (model_ == kModelInterleaved ? 3 : 1);
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(RowOf(planes[0], i, stride), thumbRows_.data() + rowBytes * (next_ + i), rowBytes);
        next_ += n;
        return n;
    }

    std::unique_ptr<JpegState> st_;
    J_COLOR_SPACE out_ = JCS_EXT_BGR;
    unsigned scale_ = 1;
    bool started_ = false;
    int32_t width_ = 0, height_ = 0, next_ = 0;
    int32_t model_ = 0, bits_ = 0, planes_ = 0;
    int32_t quality_ = kDefaultQuality;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> thumbRows_;
};

// The third byte is the start of the marker that follows the two-byte start of image.
bool matchesJpeg(std::span<const uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<Codec> makeJpeg(StreamProcs* stream) {
    return std::make_unique<JpegCodec>(stream);
}

}  // namespace

const BuiltinFormat kJpegFormat{
    kFormatJpeg, "JPEG(*.JPG;*.JPEG)", "*.JPG;*.JPEG;*.JPE", matchesJpeg, makeJpeg, kSaveList};

}  // namespace platform::pixfileio
