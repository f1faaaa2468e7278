// PNG through libpng: rows streamed from the stream (interlaced files decoded whole first).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/pixfileio/codec.h"

namespace platform::pixfileio {
namespace {

// An interlaced image is decoded whole; its buffer may not exceed this, nor what the file's bytes can
// inflate to (deflate packs at most about 1032 to 1).
constexpr size_t kMaxWholeBytes = size_t{1} << 30;
// Used as a divisor in startRead: for a file of 1000 bytes, a whole image of 1,033,032 bytes or
// more is refused.
constexpr size_t kMaxInflate = 1032;

// libpng's state. Only the functions of this block call into libpng; they hold no C++ objects, so the
// longjmp of an error leaves nothing undestroyed.
struct PngState {
    png_structp png;
    png_infop info;
    StreamProcs* stream;
    int32_t error;  // the code of the failure that jumped
    // Kept here and not in a local, because a local changed after setjmp has no defined value once
    // longjmp returns there.
    int32_t rowsDone;
};

// libpng's read callback. It has no return value to report a short read with, so it stores the
// code in st->error and leaves through png_error, which ends in pngFail and the setjmp of the
// block function now running.
void pngReadFn(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    // The stream's count is an int32_t, so a larger request is refused before the cast could
    // change it.
    if (n > INT32_MAX ||
        st->stream->read(st->stream, out, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
        st->error = kPixIOErrFormat;
        png_error(png, "truncated");
    }
}

// The write counterpart of pngReadFn: a short count from the stream becomes kPixIOErrWrite, which
// the codec prefers over its default code.
void pngWriteFn(png_structp png, png_bytep data, png_size_t n) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    if (n > INT32_MAX ||
        st->stream->write(st->stream, data, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
        st->error = kPixIOErrWrite;
        png_error(png, "short write");
    }
}

void pngFlushFn(png_structp) {}
void pngQuiet(png_structp, png_const_charp) {}
// libpng requires that an error handler never returns. The jump lands in the latest setjmp, so
// each function below sets its own before it calls into libpng; the one left by an earlier
// function refers to a frame that is gone.
[[noreturn]] void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Reads the header and sets the transforms: 1 on success.
int pngReadHeader(PngState* st) {
    if (setjmp(png_jmpbuf(st->png))) return 0;
    png_set_read_fn(st->png, st, pngReadFn);
    // Must come before png_read_info, which applies the limits to the header. Sides of at most
    // 1048576 keep the later int32_t row sizes and size_t image sizes from overflowing.
    png_set_user_limits(st->png, 1u << 20, 1u << 20);
    png_read_info(st->png, st->info);
    const int type = png_get_color_type(st->png, st->info);
    const int depth = png_get_bit_depth(st->png, st->info);
    // Small samples become one byte each. Grey is also scaled, so a 4-bit 15 becomes 255, while a
    // palette index is only unpacked and a 4-bit 15 stays 15.
    if (depth < 8) {
        if (type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(st->png);
        png_set_packing(st->png);
    }
    // PNG stores 16-bit samples high byte first; the callers get them low byte first.
    if (depth == 16) png_set_swap(st->png);
    // The palette type carries the colour bit too, but its rows hold indexes, so it is excluded.
    if (type & PNG_COLOR_MASK_COLOR && type != PNG_COLOR_TYPE_PALETTE) png_set_bgr(st->png);
    // Makes libpng merge the interlace passes into full rows. The pass count is not needed, since
    // png_read_image loops over the passes itself.
    png_set_interlace_handling(st->png);
    // Updates info to describe the transformed rows, so the type, depth and row size that open
    // reads afterwards are those of the delivered data and not of the file.
    png_read_update_info(st->png, st->info);
    return 1;
}

// Reads `n` rows into rows[]; st->rowsDone counts them. 1 when all were read (and, after the last
// row of the image, the end chunks checked).
int pngReadRows(PngState* st, png_bytep* rows, int32_t n, int last) {
    st->rowsDone = 0;
    if (setjmp(png_jmpbuf(st->png))) return 0;
    for (int32_t i = 0; i < n; ++i) {
        png_read_row(st->png, rows[i], nullptr);
        // Set after the row is complete, so after a jump the count covers finished rows only.
        st->rowsDone = i + 1;
    }
    // Allowed only once all rows are read: it consumes the rest of the image data and the chunks
    // up to the end marker.
    if (last) png_read_end(st->png, nullptr);
    return 1;
}

// Decodes all passes of an interlaced image into rows, which needs one pointer per image row, then
// checks the end chunks.
int pngReadWhole(PngState* st, png_bytepp rows) {
    if (setjmp(png_jmpbuf(st->png))) return 0;
    png_read_image(st->png, rows);
    png_read_end(st->png, nullptr);
    return 1;
}

int pngWriteHeader(PngState* st, uint32_t w, uint32_t h, int depth, int type, const png_color* palette,
                   int entries) {
    if (setjmp(png_jmpbuf(st->png))) return 0;
    png_set_write_fn(st->png, st, pngWriteFn, pngFlushFn);
    png_set_IHDR(st->png, st->info, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette image must have its PLTE chunk set before png_write_info writes the chunks that
    // precede the pixels.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(st->png, st->info, palette, entries);
    png_write_info(st->png, st->info);
    // Set after png_write_info, because libpng accepts the swap only when it already knows the
    // depth is 16, and when writing it learns that from the header it has just written.
    if (depth == 16) png_set_swap(st->png);
    if (type & PNG_COLOR_MASK_COLOR && type != PNG_COLOR_TYPE_PALETTE) png_set_bgr(st->png);
    return 1;
}

int pngWriteRows(PngState* st, png_bytep* rows, int32_t n) {
    if (setjmp(png_jmpbuf(st->png))) return 0;
    for (int32_t i = 0; i < n; ++i) png_write_row(st->png, rows[i]);
    return 1;
}

// Flushes the compressed data and writes the end chunk; libpng raises an error if no image data
// was written.
int pngWriteEnd(PngState* st) {
    if (setjmp(png_jmpbuf(st->png))) return 0;
    png_write_end(st->png, st->info);
    return 1;
}

// How the decoded rows are laid out for the caller.
enum class Layout {
    Copy,         // the row as libpng gives it: palette, grey, BGR, BGRA, BGR16, grey16
    GrayMask8,    // grey, alpha -> grey plane + mask plane
    GrayMask16,   // grey16, alpha16 -> grey16 plane + mask plane (high byte)
    PlanarMask16  // blue, green, red, alpha (16-bit) -> red, green, blue planes + mask plane
};

// Pairs of (model, bits). create walks them two at a time and accepts no other combination; the
// same table goes into kPngFormat.
constexpr int32_t kSaveList[] = {kModelIndexed,     8,  kModelGray,        8, kModelGray, 16,
                                 kModelInterleaved, 24, kModelInterleaved, 48};

// One codec object handles one image in one direction. Reading runs open, startRead, then readRows
// until next_ reaches height_; writing runs create, startWrite, writeRows, then finish. open or
// create fixes the model, bits and layout, and the later steps derive their buffer sizes from
// these. The libpng calls that can jump over row or header work go through the block functions
// above, whose 0 result is turned into a code by fail.
class PngCodec final : public Codec {
  public:
    explicit PngCodec(StreamProcs* stream) : Codec(stream) { st_.stream = stream; }
    ~PngCodec() override {
        if (!st_.png) return;
        // The two kinds of struct need different destroy calls. create sets writing_ before it
        // allocates anything, so a create that fails halfway is also released correctly.
        if (writing_)
            png_destroy_write_struct(&st_.png, &st_.info);
        else
            png_destroy_read_struct(&st_.png, &st_.info, nullptr);
    }

    bool open(ImageInfo* info, bool thumb) override {
        // There is no reduced-size decoding for this format.
        if (thumb) return fail(kPixIOErrFormat);
        // The file's size where the stream knows it (a window of another stream does not).
        const int32_t at = stream_->seek(stream_, 0, 1);
        const int32_t end = stream_->seek(stream_, 0, 2);
        // Counts from the current position, as the image may start inside a larger stream. 0 means
        // unknown and turns off the inflate check in startRead.
        fileBytes_ = end > at ? end : 0;
        // libpng must start at the signature, so the position is put back after measuring.
        if (stream_->seek(stream_, at, 0) != at) return fail(kPixIOErrFormat);
        st_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
        if (!st_.png) return fail(kPixIOErrNoMem);
        st_.info = png_create_info_struct(st_.png);
        if (!st_.info) return fail(kPixIOErrNoMem);
        // st_.error is set only by the stream callbacks; an error libpng finds itself leaves it 0
        // and is reported as a format error.
        if (!pngReadHeader(&st_)) return fail(st_.error ? st_.error : kPixIOErrFormat);
        width_ = static_cast<int32_t>(png_get_image_width(st_.png, st_.info));
        height_ = static_cast<int32_t>(png_get_image_height(st_.png, st_.info));
        const int type = png_get_color_type(st_.png, st_.info);
        const int depth = png_get_bit_depth(st_.png, st_.info);
        interlaced_ = png_get_interlace_type(st_.png, st_.info) != PNG_INTERLACE_NONE;
        // The row size after the transforms. It sizes scratch_ and whole_ and is the length
        // deliver copies.
        rawBytes_ = png_get_rowbytes(st_.png, st_.info);
        const bool wide = depth == 16;
        hasPalette_ = type == PNG_COLOR_TYPE_PALETTE;
        switch (type) {
            case PNG_COLOR_TYPE_PALETTE:
                set(kModelIndexed, 8, 1, Layout::Copy);
                break;
            case PNG_COLOR_TYPE_GRAY:
                set(kModelGray, wide ? 16 : 8, 1, Layout::Copy);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                set(kModelGray, wide ? 16 : 8, 2, wide ? Layout::GrayMask16 : Layout::GrayMask8);
                break;
            case PNG_COLOR_TYPE_RGB:
                set(kModelInterleaved, wide ? 48 : 24, 1, Layout::Copy);
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                // 8-bit colour with alpha stays interleaved as 32 bits per pixel; with 16-bit
                // samples it is split into three colour planes and an 8-bit mask plane.
                if (wide)
                    set(kModelPlanar, 16, 4, Layout::PlanarMask16);
                else
                    set(kModelInterleaved, 32, 1, Layout::Copy);
                break;
            default:
                return fail(kPixIOErrFormat);
        }
        // deliver indexes rows by the layout's own pixel size, so libpng must agree with it. A
        // 16-bit image with alpha, 100 pixels wide, must give 100 * 8 = 800 bytes.
        if (rawBytes_ != static_cast<size_t>(width_) * channelBytes()) return fail(kPixIOErrFormat);
        info->formatId = kFormatPng;
        info->layerCount = 0;
        info->colorModel = model_;
        info->bits = bits_;
        info->planes = planes_;
        info->width = width_;
        info->height = height_;
        if (hasPalette_) fillPalette(info->palette);
        return true;
    }

    bool startRead(LayerDesc* desc) override {
        // Rows can be decoded only once per codec, so a second start is refused.
        if (started_) return fail(kPixIOErrFormat);
        started_ = true;
        desc->kind = 1;
        desc->planes = planes_;
        // The fourth byte of 32-bit pixels is their mask as well.
        desc->hasMask = planes_ == 2 || planes_ == 4 || bits_ == 32;
        desc->hasPalette = hasPalette_;
        if (hasPalette_) fillPalette(desc->palette);
        desc->left = desc->top = 0;
        desc->right = width_;
        desc->bottom = height_;
        // The size of one plane's row for the caller, which is smaller than rawBytes_ when deliver
        // splits the row.
        desc->rowBytes = planeRowBytes();
        desc->rowOrder = kRowsTopFirst;
        desc->visible = 1;
        desc->opacity = 255;
        if (interlaced_) {
            const size_t bytes = rawBytes_ * static_cast<size_t>(height_);
            // Checked before the allocation, so a small file that claims huge dimensions fails
            // here without reserving the memory.
            if (bytes > kMaxWholeBytes ||
                (fileBytes_ > 0 && bytes / kMaxInflate > static_cast<size_t>(fileBytes_)))
                return fail(kPixIOErrFormat);
            whole_.resize(rawBytes_ * static_cast<size_t>(height_));
            std::vector<png_bytep> rows(static_cast<size_t>(height_));
            // The pointers go into whole_, which must not be resized after this; readRows later
            // takes rows from the same offsets.
            for (int32_t y = 0; y < height_; ++y) rows[y] = whole_.data() + rawBytes_ * y;
            if (!pngReadWhole(&st_, rows.data())) return fail(kPixIOErrFormat);
        } else {
            // Rows without interlacing come in order, so one band of space is reused for the whole
            // image.
            scratch_.resize(rawBytes_ * kBand);
        }
        return true;
    }

    int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        if (!started_ || next_ >= height_) return fail(kPixIOErrFormat), 0;
        // A request past the end is cut to the rows left, so the last call may return fewer than
        // asked.
        const int32_t n = std::min(rows, height_ - next_);
        int32_t done = 0;
        while (done < n) {
            // Works in bands of at most kBand rows: a request for 100 rows runs as 32, 32, 32 and
            // 4.
            const int32_t band = std::min(n - done, kBand);
            png_bytep raw[kBand];
            for (int32_t i = 0; i < band; ++i)
                raw[i] =
                    interlaced_ ? whole_.data() + rawBytes_ * (next_ + i) : scratch_.data() + rawBytes_ * i;
            bool ok = true;
            int32_t got = band;
            if (!interlaced_) {
                // The last argument is true only for the band that ends the image, which makes
                // pngReadRows check the end chunks as well.
                ok = pngReadRows(&st_, raw, band, next_ + band == height_) != 0;
                got = st_.rowsDone;
                // A row of a band that failed in the end chunks is still sound.
                if (!ok && got == band && next_ + band == height_) got = band - 1;
            }
            // Rows completed before a failure are still handed over. done + i counts from the
            // start of this call, matching the caller's plane pointers, while next_ counts from
            // the top of the image.
            for (int32_t i = 0; i < got; ++i) deliver(raw[i], planes, done + i, stride);
            next_ += got;
            done += got;
            if (!ok) {
                // The failure is recorded but the count of good rows is returned, so a damaged
                // image yields its upper part; the count is 0 if the very first row failed.
                lastError_ = kPixIOErrFormat;
                return done;
            }
        }
        return done;
    }

    bool create(const CreateInfo* c, WriteInfo* answer) override {
        writing_ = true;
        const int32_t m = c->colorModel, b = c->bits;
        bool listed = false;
        // Steps over whole pairs, so a bits value is never compared with a model.
        for (size_t i = 0; i < std::size(kSaveList); i += 2)
            listed |= kSaveList[i] == m && kSaveList[i + 1] == b;
        // The same side limit as for reading, so the files written here can be opened again.
        if (!listed || c->width <= 0 || c->height <= 0 || c->width > (1 << 20) || c->height > (1 << 20))
            return fail(kPixIOErrFormat);
        // The count must fit palette_ and PNG's 256 entries, and a palette image needs at least
        // one.
        if (m == kModelIndexed && (c->palette.count <= 0 || c->palette.count > 256))
            return fail(kPixIOErrFormat);
        // Two planes: the pixels and an 8-bit mask plane, written as the alpha channel.
        if (c->planes == 2 && m == kModelIndexed) return fail(kPixIOErrFormat);
        alpha_ = c->planes == 2;
        width_ = c->width;
        height_ = c->height;
        model_ = m;
        bits_ = b;
        planes_ = 1;
        layout_ = Layout::Copy;
        hasPalette_ = m == kModelIndexed;
        if (hasPalette_) {
            entries_ = c->palette.count;
            // Entries arrive as blue, green, red and png_color holds red, green, blue, hence the
            // indexes 2, 1, 0.
            for (int32_t i = 0; i < entries_; ++i)
                palette_[i] = {c->palette.entries[i][2], c->palette.entries[i][1], c->palette.entries[i][0]};
        }
        st_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
        if (!st_.png) return fail(kPixIOErrNoMem);
        st_.info = png_create_info_struct(st_.png);
        if (!st_.info) return fail(kPixIOErrNoMem);
        // PNG rows are written from the top down, so the caller has to supply them in that order.
        answer->rowOrder = kRowsTopFirst;
        answer->rowBytes = planeRowBytes();
        answer->flag16 = 1;
        // Space for one row with its alpha: for 100 pixels, 24 bits take 100 * (3 + 1) = 400 bytes
        // and 48 bits take 100 * (6 + 2) = 800.
        if (alpha_)
            packed_.resize(static_cast<size_t>(width_) *
                           (channelBytes() + (bits_ == 16 || bits_ == 48 ? 2 : 1)));
        return true;
    }

    bool startWrite() override {
        // Needs a successful create first and runs once, since the header can be written only
        // once.
        if (!writing_ || started_ || !st_.png) return fail(kPixIOErrFormat);
        started_ = true;
        const int type = m2type();
        const int depth = bits_ == 16 || bits_ == 48 ? 16 : 8;
        if (!pngWriteHeader(&st_, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), depth, type,
                            palette_, entries_))
            return fail(st_.error ? st_.error : kPixIOErrFormat);
        return true;
    }

    int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // Unlike readRows, a count beyond the rows left is refused and not cut, because libpng
        // must get exactly height_ rows.
        if (!started_ || rows <= 0 || rows > height_ - next_) return fail(kPixIOErrFormat), 0;
        for (int32_t done = 0; done < rows;) {
            const int32_t band = std::min(rows - done, kBand);
            png_bytep raw[kBand];
            if (alpha_) {
                // packed_ holds a single row, so each row is packed and written before the next
                // one overwrites it.
                for (int32_t i = 0; i < band; ++i) {
                    packRow(RowOf(planes[0], done + i, stride), RowOf(planes[1], done + i, stride));
                    raw[0] = packed_.data();
                    if (!pngWriteRows(&st_, raw, 1)) return fail(st_.error ? st_.error : kPixIOErrWrite), 0;
                }
                done += band;
                continue;
            }
            for (int32_t i = 0; i < band; ++i) raw[i] = RowOf(planes[0], done + i, stride);
            if (!pngWriteRows(&st_, raw, band)) return fail(st_.error ? st_.error : kPixIOErrWrite), 0;
            done += band;
        }
        // Moves on only when the whole call succeeded. After a failed call next_ stays short of
        // height_, so finish reports failure too.
        next_ += rows;
        return rows;
    }

    bool finish() override {
        // The end chunk is written only for a complete image; an earlier error code takes
        // precedence over the general write error.
        if (!started_ || next_ != height_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        if (!pngWriteEnd(&st_)) return fail(st_.error ? st_.error : kPixIOErrWrite);
        return true;
    }

  private:
    // The row capacity of scratch_ and of the raw pointer arrays, so no band may be larger.
    static constexpr int32_t kBand = 32;

    void set(int32_t model, int32_t bits, int32_t planes, Layout layout) {
        model_ = model;
        bits_ = bits;
        planes_ = planes;
        layout_ = layout;
    }
    // Bytes per pixel of libpng's rows.
    size_t channelBytes() const {
        switch (layout_) {
            case Layout::GrayMask8:
                return 2;
            case Layout::GrayMask16:
                return 4;
            case Layout::PlanarMask16:
                return 8;
            case Layout::Copy:
                break;
        }
        // Rows copied unchanged: 24 bits give 3 bytes and 48 bits give 6.
        return static_cast<size_t>(bits_ / 8);
    }
    // Bytes in a row of one caller plane. A split 16-bit row of 100 pixels needs 200 bytes per
    // colour or grey plane; its mask plane uses only the first 100.
    int32_t planeRowBytes() const {
        if (layout_ == Layout::Copy) return width_ * (bits_ / 8);
        return width_ * (bits_ == 16 ? 2 : 1);
    }
    // Maps the model to libpng's colour type. After create, whatever is neither indexed nor grey
    // is interleaved colour, the only other model in kSaveList.
    int m2type() const {
        if (model_ == kModelIndexed) return PNG_COLOR_TYPE_PALETTE;
        if (model_ == kModelGray) return alpha_ ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
        return alpha_ ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    }
    // Pixels and mask bytes interleaved as libpng takes them; a 16-bit alpha repeats the mask byte.
    void packRow(const uint8_t* pixels, const uint8_t* mask) {
        const size_t w = static_cast<size_t>(width_), n = static_cast<size_t>(bits_ / 8);
        const bool wide = bits_ == 16 || bits_ == 48;
        uint8_t* out = packed_.data();
        for (size_t x = 0; x < w; ++x) {
            std::memcpy(out, pixels + n * x, n);
            out += n;
            *out++ = mask[x];
            // Writing the mask byte twice spans the full 16-bit range: 255 becomes 65535 and 128
            // becomes 32896. Both bytes are equal, so the byte swap does not change it.
            if (wide) *out++ = mask[x];
        }
    }
    void fillPalette(PaletteBlock& block) const {
        png_colorp colours = nullptr;
        int n = 0;
        // Cleared first, so the count is 0 if there is no palette and unused entries are zero.
        std::memset(&block, 0, sizeof(block));
        if (!png_get_PLTE(st_.png, st_.info, &colours, &n) || !colours) return;
        // Keeps the loop inside the block's 256 entries.
        n = std::clamp(n, 0, 256);
        block.count = n;
        for (int i = 0; i < n; ++i) {
            block.entries[i][0] = colours[i].blue;
            block.entries[i][1] = colours[i].green;
            block.entries[i][2] = colours[i].red;
        }
    }
    // Turns one libpng row into row i of the caller's planes. planes must hold as many pointers as
    // the layout has planes: one, two or four.
    void deliver(const uint8_t* raw, uint8_t** planes, int32_t i, int32_t stride) const {
        const size_t w = static_cast<size_t>(width_);
        switch (layout_) {
            case Layout::Copy:
                std::memcpy(RowOf(planes[0], i, stride), raw, rawBytes_);
                break;
            case Layout::GrayMask8: {
                uint8_t* g = RowOf(planes[0], i, stride);
                uint8_t* a = RowOf(planes[1], i, stride);
                for (size_t x = 0; x < w; ++x) {
                    // Grey and alpha alternate: pixel 3 has its grey at byte 6 and its mask at
                    // byte 7.
                    g[x] = raw[2 * x];
                    a[x] = raw[2 * x + 1];
                }
                break;
            }
            case Layout::GrayMask16: {
                uint8_t* g = RowOf(planes[0], i, stride);
                uint8_t* a = RowOf(planes[1], i, stride);
                for (size_t x = 0; x < w; ++x) {
                    g[2 * x] = raw[4 * x];
                    g[2 * x + 1] = raw[4 * x + 1];
                    a[x] = raw[4 * x + 3];  // the high byte of the little-endian alpha
                }
                break;
            }
            case Layout::PlanarMask16: {
                // libpng gave blue, green, red, alpha (16-bit little-endian): red plane first.
                for (int c = 0; c < 3; ++c) {
                    uint8_t* p = RowOf(planes[c], i, stride);
                    // Byte offset of the channel within the 8-byte pixel: plane 0, red, reads from
                    // 4, plane 1 from 2 and plane 2, blue, from 0.
                    const size_t src = static_cast<size_t>(2 - c) * 2;
                    for (size_t x = 0; x < w; ++x) {
                        p[2 * x] = raw[8 * x + src];
                        p[2 * x + 1] = raw[8 * x + src + 1];
                    }
                }
                uint8_t* a = RowOf(planes[3], i, stride);
                // Byte 7 is the high byte of the little-endian alpha, so 0x80FF becomes a mask of
                // 0x80.
                for (size_t x = 0; x < w; ++x) a[x] = raw[8 * x + 7];
                break;
            }
        }
    }

    PngState st_{};
    bool writing_ = false;
    bool started_ = false;
    bool interlaced_ = false;
    bool hasPalette_ = false;
    bool alpha_ = false;
    std::vector<uint8_t> packed_;
    // next_ is the first image row not yet read or written, and it carries the position from one
    // call to the next.
    int32_t width_ = 0, height_ = 0, next_ = 0;
    int32_t model_ = 0, bits_ = 0, planes_ = 0;
    Layout layout_ = Layout::Copy;
    size_t rawBytes_ = 0;
    int32_t fileBytes_ = 0;
    // Only one of these is filled: scratch_ with a band of rows, or whole_ with the full
    // interlaced image.
    std::vector<uint8_t> scratch_, whole_;
    png_color palette_[256] = {};
    int entries_ = 0;
};

bool matchesPng(std::span<const uint8_t> head) {
    // The length is tested first, because png_sig_cmp reads all eight signature bytes.
    return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0;
}

std::unique_ptr<Codec> makePng(StreamProcs* stream) {
    return std::make_unique<PngCodec>(stream);
}

}  // namespace

// Ties the format id to its name, file pattern, signature test, codec factory and list of writable
// layouts.
const BuiltinFormat kPngFormat{kFormatPng, "PNG(*.PNG)", "*.PNG", matchesPng, makePng, kSaveList};

}  // namespace platform::pixfileio
