// PNG files through libpng: every colour type and depth in, grey, colour or colour with alpha out.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Moves PNG data between memory and libpng. Decoding sets up transforms that reduce the many input
// formats to two row layouts, one grey byte or four BGRA bytes per pixel, then splits the fourth
// byte into a separate mask. Encoding goes the other way and picks grey, RGB or RGBA from the
// view. Errors, the codec's own size checks included, leave by a long jump to the setjmp in the
// running function, which destroys the libpng structs and returns an empty result.
struct MemoryIn {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// libpng expects exactly n bytes, so a short read is an error rather than a partial copy. at never
// passes the end, which keeps the subtraction from wrapping.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<MemoryIn*>(png_get_io_ptr(png));
    if (in->bytes.size() - in->at < n) png_error(png, "truncated");
    std::memcpy(out, in->bytes.data() + in->at, n);
    in->at += n;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void FlushNothing(png_structp) {}
void PngQuiet(png_structp, png_const_charp) {}
// libpng requires its error function not to return.
[[noreturn]] void PngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

}  // namespace

std::optional<Picture> DecodePng(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    MemoryIn in{bytes, 0};
    // Declared before setjmp, like the buffers, so that a jump does not skip their destructors and
    // the early return releases them.
    std::optional<Dib> colour, mask;
    std::vector<uint8_t> rows;
    std::vector<png_bytep> rowPointers;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &in, ReadFromMemory);
    // Chunk bytes are bounded too: no ancillary chunk may hold more than the file itself.
    png_set_chunk_malloc_max(png, bytes.size() + 1024);
    // Reads up to the image data, so the tRNS and pHYs chunks tested below are already known.
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || int64_t{w} * h > PixelLimit()) png_longjmp(png, 1);
    const int type = png_get_color_type(png, info);
    const bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    // Only grey without any transparency stays at one channel; grey with alpha or a tRNS chunk
    // takes the four-channel path.
    const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0 && type != PNG_COLOR_TYPE_PALETTE && !hasAlpha;
    png_set_strip_16(png);  // the high byte, as other readers keep it
    // Spreads 1, 2 and 4-bit pixels to one byte each, without scaling their values.
    png_set_packing(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Scales the values as well: a 1-bit 1 becomes 255, where unpacking alone would leave 1.
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Turns a transparent colour or palette alphas into a real alpha channel.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!gray && (type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (!gray) png_set_bgr(png);
    // Opaque pictures get a dummy fourth byte, so the copy loop below has just one colour layout
    // to handle.
    if (!gray && !hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to be requested before png_read_update_info; png_read_image then runs the passes itself.
    const int passes = png_set_interlace_handling(png);
    (void)passes;
    png_read_update_info(png, info);
    const size_t channels = gray ? 1 : 4;
    // Confirms that the transforms gave the expected layout, since the row buffer is sized from
    // it: 100 colour pixels must take 400 bytes.
    if (png_get_rowbytes(png, info) != w * channels) png_longjmp(png, 1);
    rows.resize(size_t{w} * h * channels);
    rowPointers.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rowPointers[y] = rows.data() + size_t{y} * w * channels;
    png_read_image(png, rowPointers.data());
    // Reads on to the end chunk, so a file cut off after its pixels is refused too.
    png_read_end(png, nullptr);

    colour = Dib::Create(static_cast<int>(w), static_cast<int>(h), gray ? 8 : 24);
    if (!colour) png_longjmp(png, 1);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // The header fields are signed 32-bit, so larger resolutions are left out, as are those
    // without a metric unit.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 &&
        resY > 0 && resX < 0x7FFFFFFF && resY < 0x7FFFFFFF) {
        colour->header().biXPelsPerMeter = static_cast<int32_t>(resX);
        colour->header().biYPelsPerMeter = static_cast<int32_t>(resY);
    }
    if (gray) {
        colour->setGrayPalette();
        for (png_uint_32 y = 0; y < h; ++y) std::memcpy(colour->row(static_cast<int>(y)), rowPointers[y], w);
    } else {
        if (hasAlpha) {
            mask = Dib::Create(static_cast<int>(w), static_cast<int>(h), 8);
            if (!mask) png_longjmp(png, 1);
            mask->setGrayPalette();
        }
        for (png_uint_32 y = 0; y < h; ++y) {
            uint8_t* o = colour->row(static_cast<int>(y));
            const uint8_t* s = rowPointers[y];
            // Keeps B, G and R and drops the fourth byte, which is either alpha, saved to the mask
            // below, or filler.
            for (png_uint_32 x = 0; x < w; ++x) std::memcpy(o + x * 3, s + x * 4, 3);
            if (mask) {
                uint8_t* m = mask->row(static_cast<int>(y));
                for (png_uint_32 x = 0; x < w; ++x) m[x] = s[x * 4 + 3];
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return Picture{std::move(*colour), std::move(mask)};
}

// Returns an empty vector on failure. The rows are compressed as they are written, and
// WriteToMemory appends the result to out.
std::vector<uint8_t> EncodePng(const DibView& view, bool quick) {
    const bool gray = view.isGray();
    // A 32-bit picture whose fourth bytes are all 0 carries no transparency, only padding.
    bool alpha = false;
    if (view.bitCount() == 32) {
        for (int y = 0; y < view.height() && !alpha; ++y) {
            const uint8_t* src = view.row(y);
            // One non-zero fourth byte settles it, so both loops stop there.
            for (int x = 0; x < view.width() && !alpha; ++x) alpha = src[x * 4 + 3] != 0;
        }
    }
    std::vector<uint8_t> out;
    // Four bytes per pixel is the widest of the three layouts, so one buffer serves them all.
    std::vector<uint8_t> row(static_cast<size_t>(view.width()) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(view.width()), static_cast<png_uint_32>(view.height()),
                 8, gray ? PNG_COLOR_TYPE_GRAY : (alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (view.header().biXPelsPerMeter > 0 && view.header().biYPelsPerMeter > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(view.header().biXPelsPerMeter),
                     static_cast<png_uint_32>(view.header().biYPelsPerMeter), PNG_RESOLUTION_METER);
    }
    // Skips the choice of a filter for each row, trading file size for speed.
    if (quick) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < view.height(); ++y) {
        const uint8_t* src = view.row(y);
        if (gray) {
            std::memcpy(row.data(), src, static_cast<size_t>(view.width()));
        } else if (alpha) {
            for (int x = 0; x < view.width(); ++x) {
                // The view holds B, G, R, A, while PNG wants R, G, B, A.
                row[x * 4] = src[x * 4 + 2];
                row[x * 4 + 1] = src[x * 4 + 1];
                row[x * 4 + 2] = src[x * 4];
                row[x * 4 + 3] = src[x * 4 + 3];
            }
        } else {
            view.rowToBgr(y, row.data());
            // Swaps blue and red in place, turning the BGR row into RGB.
            for (int x = 0; x < view.width(); ++x) std::swap(row[x * 3], row[x * 3 + 2]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace platform::qwikit
