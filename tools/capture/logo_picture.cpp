// Logo pictures of the capture host: PNG or JPEG files read as B, G, R, A pixels, and written as PNG.
#include "tools/capture/logo_picture.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tools::capture {
namespace {

// Decodes PNG and JPEG files into one layout of four bytes a pixel, rows from the top without
// padding, and encodes that layout as PNG. LoadLogoPicture picks the decoder by signature, and
// then checks the size for both formats. The libraries report errors by longjmp to a setjmp point
// in each function, where the library state is destroyed and a message set. The file handle closes
// itself on return.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Returning false lets a caller set the message and leave in one statement; a null error drops the
// message.
bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

bool ReadPng(FILE* f, LogoPicture* out, std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Fail(error, "out of memory");
    }
    // Declared before setjmp, so that an error jump does not pass over its construction and the
    // normal return still frees it.
    std::vector<png_bytep> rows;
    // setjmp gives 0 at first; a libpng error in the calls below comes back here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Fail(error, "damaged PNG");
    }
    png_init_io(png, f);
    // A side above 65535 makes libpng fail, so the picture counts as damaged. Smaller sizes beyond
    // the logo limits get through and are reported with their numbers.
    png_set_user_limits(png, 65535, 65535);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    if (out->width > kLogoMaxWidth || out->height > kLogoMaxHeight) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;  // the size check names the limit
    }
    // Everything to 8-bit B, G, R, A.
    png_set_expand(png);
    // 16-bit samples drop to 8 bits, and grey becomes three channels, so that every file ends with
    // the same pixel size.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Opaque alpha is added after the colour bytes where the file has no transparency; existing
    // alpha is kept.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // The transformations must be set before this call, which makes the row size below reflect
    // them.
    png_read_update_info(png, info);
    // A row must fill exactly its share of the buffer, 640 bytes for a width of 160, or libpng
    // would write past it.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(out->width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Fail(error, "unexpected PNG layout");
    }
    out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
    // The row pointers lead into bgra, so pixels are decoded in place and the buffer must not be
    // resized until reading ends.
    rows.resize(static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        rows[y] = out->bgra.data() + static_cast<size_t>(y) * out->width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// base comes first so that the err pointer libjpeg holds can be cast back to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return; the jump leads
// back into ReadJpeg.
void JpegExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

bool ReadJpeg(FILE* f, LogoPicture* out, std::string* error) {
    jpeg_decompress_struct cinfo{};
    JpegError jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    jerr.base.error_exit = JpegExit;
    std::vector<BYTE> row;
    // Set before the decompressor is created, as creation can fail too; the zeroed cinfo makes
    // destroying it harmless even then.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, "damaged JPEG");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > static_cast<JDIMENSION>(kLogoMaxWidth) ||
        cinfo.image_height > static_cast<JDIMENSION>(kLogoMaxHeight)) {
        out->width = static_cast<int>(cinfo.image_width);
        out->height = static_cast<int>(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return true;  // the size check names the limit
    }
    // libjpeg converts grey files as well, so each pixel of a row takes three bytes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
    row.resize(static_cast<size_t>(out->width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The row index is taken before the read, which advances output_scanline.
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        BYTE* to = out->bgra.data() + static_cast<size_t>(y) * out->width * 4;
        for (int x = 0; x < out->width; ++x) {
            // Red and blue change places: pixel 1 takes its blue from row[5] and puts it in to[4].
            to[4 * x] = row[3 * x + 2];
            to[4 * x + 1] = row[3 * x + 1];
            to[4 * x + 2] = row[3 * x];
            to[4 * x + 3] = 0xFF;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

// The picture is reset once the file is open, so a failure after that does not leave the caller's
// old pixels.
bool LoadLogoPicture(const std::string& path, LogoPicture* out, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return Fail(error, "cannot open " + path);
    BYTE signature[8] = {};
    const size_t n = std::fread(signature, 1, sizeof signature, f.get());
    // The decoders expect the stream from its first byte, signature included.
    std::rewind(f.get());
    *out = LogoPicture{};
    bool ok;
    if (n == 8 && png_sig_cmp(signature, 0, 8) == 0) {
        ok = ReadPng(f.get(), out, error);
    } else if (n >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        ok = ReadJpeg(f.get(), out, error);
    } else {
        return Fail(error, path + " is neither a PNG nor a JPEG");
    }
    if (!ok) {
        // Puts the path before the decoder's message, as in "logo.png: damaged PNG".
        if (error != nullptr) *error = path + ": " + *error;
        return false;
    }
    // The decoders return true for an oversized picture with its size set and no pixels; it is
    // refused here. A 700x100 file is reported as "is 700x100".
    if (out->width < kLogoMinSide || out->height < kLogoMinSide || out->width > kLogoMaxWidth ||
        out->height > kLogoMaxHeight) {
        char text[160];
        std::snprintf(text, sizeof(text), "is %dx%d; a logo is 8x8 to 640x480", out->width, out->height);
        return Fail(error, path + " " + text);
    }
    return true;
}

// The caller's bgra must hold width x height x 4 bytes, as the size is not checked here.
bool WriteLogoPng(const std::string& path, const LogoPicture& picture, std::string* error) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return Fail(error, "cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Fail(error, "out of memory");
    }
    // Holds one converted row and, like the vectors in the readers, is built before setjmp.
    std::vector<BYTE> row(static_cast<size_t>(picture.width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Fail(error, "cannot write " + path);
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        const BYTE* from = picture.bgra.data() + static_cast<size_t>(y) * picture.width * 4;
        for (int x = 0; x < picture.width; ++x) {
            // Back to the R, G, B, A order of the file; alpha is copied unchanged.
            row[4 * x] = from[4 * x + 2];
            row[4 * x + 1] = from[4 * x + 1];
            row[4 * x + 2] = from[4 * x];
            row[4 * x + 3] = from[4 * x + 3];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace tools::capture
