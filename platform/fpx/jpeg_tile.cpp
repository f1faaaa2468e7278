// JPEG tiles over libjpeg: errors leave through a jump back into the call that began the work.
#include "platform/fpx/jpeg_tile.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::fpx {

namespace {

// Codes and decodes JPEG tiles with libjpeg, turning its fatal errors into failed results. Both
// classes keep a libjpeg object and an ErrorJump in a State for their whole life, and encode() and
// decode() set their own jump target before libjpeg work starts. The encoder's constructor writes
// the shared tables once, after which encode() puts out tiles without them; decode() loads such
// tables first when given a separate stream. Warnings do not jump: they set corrupt, which
// decode() checks at the end.
struct ErrorJump {
    // Must stay the first member: the handlers cast libjpeg's pointer to mgr back to ErrorJump.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool corrupt;
};

// libjpeg does not expect this to return, so it jumps to the latest setjmp, whose function must
// still be running.
void ErrorExit(j_common_ptr c) {
    longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1);
}

// Negative levels are warnings, after which libjpeg carries on with patched-up data; the other
// levels are trace messages and are dropped.
void EmitMessage(j_common_ptr c, int level) {
    if (level < 0) reinterpret_cast<ErrorJump*>(c->err)->corrupt = true;
}

void OutputMessage(j_common_ptr) {}

void InstallErrors(ErrorJump& e) {
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = ErrorExit;
    e.mgr.emit_message = EmitMessage;
    e.mgr.output_message = OutputMessage;
    e.corrupt = false;
}

// Copies a memory destination's buffer into out and frees it.
void TakeBuffer(unsigned char*& buffer, unsigned long size, Bytes* out) {
    if (buffer) out->assign(buffer, buffer + size);
    std::free(buffer);
    buffer = nullptr;
}

}  // namespace

struct TileEncoder::State {
    jpeg_compress_struct c{};
    ErrorJump err{};
    bool ready = false;
    int width = 0, height = 0;
};

TileEncoder::TileEncoder(int channels, int quality, int tileWidth, int tileHeight)
    : s_(std::make_unique<State>()), channels_(channels), subsampled_(channels == 3 && quality < 90) {
    State& s = *s_;
    s.width = tileWidth;
    s.height = tileHeight;
    InstallErrors(s.err);
    s.c.err = &s.err.mgr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Failure leaves the tables empty, which is how callers and encode() recognise an unusable
    // encoder.
    if (setjmp(s.err.jump)) {
        std::free(buffer);
        tables_.clear();
        return;
    }
    jpeg_create_compress(&s.c);
    s.ready = true;
    s.c.image_width = static_cast<JDIMENSION>(tileWidth);
    s.c.image_height = static_cast<JDIMENSION>(tileHeight);
    s.c.input_components = channels;
    s.c.in_color_space = channels == 1   ? JCS_GRAYSCALE
                         : channels == 3 ? JCS_RGB
                         : channels == 4 ? JCS_CMYK
                                         : JCS_UNKNOWN;
    jpeg_set_defaults(&s.c);
    if (channels == 4) jpeg_set_colorspace(&s.c, JCS_CMYK);
    jpeg_set_quality(&s.c, quality, TRUE);
    // Without these markers the stream does not name its colour space; the sub-type carries the
    // conversion and decode() sets the colour space by hand.
    s.c.write_JFIF_header = FALSE;
    s.c.write_Adobe_marker = FALSE;
    s.c.dct_method = JDCT_ISLOW;
    for (int i = 0; i < s.c.num_components; ++i) {
        // Twice the sampling of the first component halves the other two in both directions. This
        // runs after jpeg_set_defaults, which sets factors of its own.
        s.c.comp_info[i].h_samp_factor = (i == 0 && subsampled_) ? 2 : 1;
        s.c.comp_info[i].v_samp_factor = (i == 0 && subsampled_) ? 2 : 1;
    }
    jpeg_mem_dest(&s.c, &buffer, &size);
    jpeg_write_tables(&s.c);
    TakeBuffer(buffer, size, &tables_);
}

TileEncoder::~TileEncoder() {
    if (s_->ready) jpeg_destroy_compress(&s_->c);
}

bool TileEncoder::encode(const uint8_t* pixels, int width, int height, Bytes* out) {
    State& s = *s_;
    if (!s.ready || tables_.empty() || width < 1 || height < 1 || width > s.width || height > s.height)
        return false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(s.err.jump)) {
        // Abort keeps the object and its settings, so the next tile can still be coded.
        jpeg_abort_compress(&s.c);
        std::free(buffer);
        return false;
    }
    jpeg_mem_dest(&s.c, &buffer, &size);
    s.c.image_width = static_cast<JDIMENSION>(width);
    s.c.image_height = static_cast<JDIMENSION>(height);
    // jpeg_start_compress with FALSE respects these marks, so the tile refers to the shared tables
    // without repeating them.
    jpeg_suppress_tables(&s.c, TRUE);
    jpeg_start_compress(&s.c, FALSE);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels_);
    while (s.c.next_scanline < s.c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + s.c.next_scanline * stride);
        jpeg_write_scanlines(&s.c, &row, 1);
    }
    jpeg_finish_compress(&s.c);
    TakeBuffer(buffer, size, out);
    return true;
}

// Three channels at quality 80 give 0x2200 | 0x10000 | 0x1000000 = 0x01012200; one channel gives
// 0x01001100.
uint32_t TileEncoder::subtype() const {
    const uint32_t sampling = subsampled_ ? 0x22 : 0x11;
    const uint32_t conversion = channels_ == 3 ? 1 : 0;
    return sampling << 8 | conversion << 16 | 1u << 24;
}

struct TileDecoder::State {
    jpeg_decompress_struct d{};
    ErrorJump err{};
    // Held here and not in decode(), so a jump out of libjpeg passes over no local vector.
    std::vector<uint8_t> row;
};

TileDecoder::TileDecoder() : s_(std::make_unique<State>()) {
    InstallErrors(s_->err);
    s_->d.err = &s_->err.mgr;
    jpeg_create_decompress(&s_->d);
}

TileDecoder::~TileDecoder() {
    jpeg_destroy_decompress(&s_->d);
}

bool TileDecoder::decode(const uint8_t* data, size_t size, const Bytes* tables, int channels, bool converted,
                         int tileWidth, int tileHeight, int needWidth, int needHeight, uint8_t* out) {
    State& s = *s_;
    jpeg_decompress_struct& d = s.d;
    s.err.corrupt = false;
    if (size == 0 || size > 0x7FFFFFFF) return false;
    if (setjmp(s.err.jump)) {
        jpeg_abort_decompress(&d);
        return false;
    }
    if (tables) {
        if (tables->empty()) return false;
        jpeg_mem_src(&d, tables->data(), static_cast<unsigned long>(tables->size()));
        // Tables read this way stay in the object and serve the tile read next.
        if (jpeg_read_header(&d, FALSE) != JPEG_HEADER_TABLES_ONLY) {
            jpeg_abort_decompress(&d);
            return false;
        }
    }
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    // Upper bounds keep the rows inside out; lower bounds make the tile cover the wanted pixels.
    // An edge tile coded 1 pixel wide passes when needWidth is 1.
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || d.num_components != channels ||
        static_cast<int>(d.image_width) < needWidth || static_cast<int>(d.image_width) > tileWidth ||
        static_cast<int>(d.image_height) < needHeight || static_cast<int>(d.image_height) > tileHeight) {
        jpeg_abort_decompress(&d);
        return false;
    }
    // libjpeg's guess at the colour space is replaced, between reading the header and starting, by
    // what the caller knows. With converted false, three channels come out as stored.
    switch (channels) {
        case 1:
            d.jpeg_color_space = d.out_color_space = JCS_GRAYSCALE;
            break;
        case 3:
            d.jpeg_color_space = JCS_YCbCr;
            d.out_color_space = converted ? JCS_RGB : JCS_YCbCr;
            break;
        case 4:
            d.jpeg_color_space = converted ? JCS_YCCK : JCS_CMYK;
            d.out_color_space = JCS_CMYK;
            break;
        default:
            d.jpeg_color_space = d.out_color_space = JCS_UNKNOWN;
    }
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    if (static_cast<int>(d.output_components) != channels) {
        jpeg_abort_decompress(&d);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(d.output_width) * static_cast<size_t>(channels);
    const size_t outStride = static_cast<size_t>(tileWidth) * static_cast<size_t>(channels);
    s.row.resize(rowBytes);
    while (d.output_scanline < d.output_height) {
        const JDIMENSION y = d.output_scanline;
        JSAMPROW row = s.row.data();
        if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
        std::memcpy(out + y * outStride, s.row.data(), rowBytes);
    }
    const bool whole = d.output_scanline == d.output_height;
    jpeg_abort_decompress(&d);
    // Truncated data can still fill the tile, with a warning for the missing end, so both
    // conditions are needed. On false, out may already hold some rows.
    return whole && !s.err.corrupt;
}

}  // namespace platform::fpx
