// JPEG files through libjpeg-turbo: DCT scaling for thumbnails, grey, colour and CMYK pictures.
// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Progressive files may repeat scans without end; no real file has anywhere near this many.
constexpr int kMaxScans = 1000;

// The library's error manager extended with a jump target. mgr must stay the first member, because
// JpegFail casts the library's pointer to it back to JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, so control jumps to the setjmp of the function that
// is running the codec. That function then destroys the codec object and reports failure.
[[noreturn]] void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Drops warnings and trace messages instead of printing them. Recoverable damage therefore does
// not stop a decode; only error_exit does.
void JpegQuiet(j_common_ptr, int) {}

struct ScanGuard {
    jpeg_progress_mgr mgr;
};
// Runs as the progress callback while the decoder works, so the limit also holds inside one long
// library call. Scan 1000 still passes and scan 1001 ends the decode through JpegFail.
void CheckScans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && d->input_scan_number > kMaxScans) JpegFail(info);
}

// Unit 1 is dots per inch and unit 2 dots per centimetre: 72 dpi gives 72 / 0.0254 = 2835 after
// rounding, and 28 per centimetre gives 2800. Other units carry only an aspect ratio, so they get
// the default, as does a density of 0.
int PelsPerMeter(int unit, int density) {
    if (density <= 0) return kDefaultPelsPerMeter;
    if (unit == 1) return static_cast<int>(std::lround(density / 0.0254));
    if (unit == 2) return density * 100;
    return kDefaultPelsPerMeter;
}

}  // namespace

// Reads the header only, without decoding pixels. The outputs are written only on success, so the
// caller's values stay as they were when this returns false.
bool ReadJpegSize(std::span<const uint8_t> bytes, int* width, int* height) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    // Must be set before the first library call that can fail. Destroying is valid even if
    // creation failed, since info starts zeroed.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    const bool ok =
        jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0;
    if (ok) {
        *width = static_cast<int>(info.image_width);
        *height = static_cast<int>(info.image_height);
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

std::optional<Picture> DecodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    jpeg_decompress_struct info{};
    JpegError err{};
    ScanGuard guard{};
    std::optional<Dib> dib;
    std::vector<uint8_t> cmyk;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    // Set after creation, because jpeg_create_decompress clears the struct apart from the error
    // manager and client data.
    guard.mgr.progress_monitor = CheckScans;
    info.progress = &guard.mgr;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // The pixel limit is tested on the full file size, before any scaling, and in 64 bits so that
    // the product cannot wrap.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        int64_t{info.image_width} * info.image_height > PixelLimit() || info.image_width == 0 ||
        info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // The library converts YCbCr to BGR, the byte order written to the 24-bit rows, and YCCK to
    // CMYK. It does not convert CMYK to RGB, so the row loop below does that. Like the scale and
    // DCT method, this must follow jpeg_read_header, which resets these fields to defaults.
    info.out_color_space = gray ? JCS_GRAYSCALE : (inks ? JCS_CMYK : JCS_EXT_BGR);
    if (options.dctMethod == 1) info.dct_method = JDCT_IFAST;
    if (options.dctMethod == 2) info.dct_method = JDCT_FLOAT;
    if (options.boxWidth > 0 && options.boxHeight > 0) {
        // The fitted size in the box, then the smallest eighth-scale that still covers it.
        const double w = info.image_width, h = info.image_height;
        const double fit = std::min(options.boxWidth / w, options.boxHeight / h);
        const double needW = std::max(1.0, std::floor(w * fit)), needH = std::max(1.0, std::floor(h * fit));
        info.scale_denom = 8;
        info.scale_num = 8;
        // A 1000 x 800 file in a 200 x 200 box fits at 200 x 160; 1/8 gives only 125 x 100, so 2/8
        // is taken and the result is 250 x 200. If no smaller scale covers the fitted size, 8/8
        // stays, so a large box never enlarges the picture.
        for (unsigned num = 1; num < 8; ++num) {
            if (std::ceil(w * num / 8) >= needW && std::ceil(h * num / 8) >= needH) {
                info.scale_num = num;
                break;
            }
        }
    }
    // Gives the output size before decoding starts, so the picture can be allocated first.
    jpeg_calc_output_dimensions(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    dib = Dib::Create(w, h, gray ? 8 : 24);
    if (!dib) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    if (gray) dib->setGrayPalette();
    dib->header().biXPelsPerMeter = PelsPerMeter(info.density_unit, info.X_density);
    dib->header().biYPelsPerMeter = PelsPerMeter(info.density_unit, info.Y_density);
    jpeg_start_decompress(&info);
    if (inks) cmyk.resize(static_cast<size_t>(w) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        // Grey and BGR lines are decoded straight into the picture; inks go through a one-line
        // buffer.
        JSAMPROW row = inks ? cmyk.data() : dib->row(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (inks) {
            // Adobe files store inverted inks: the sample is already 255 - ink.
            const bool inverted = info.saw_Adobe_marker;
            uint8_t* o = dib->row(y);
            for (int x = 0; x < w; ++x) {
                int c = cmyk[x * 4], m = cmyk[x * 4 + 1], yy = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                // Here each value is 255 minus its ink, so colour times black gives the light
                // left, with 127 added for rounding: 200 and 128 give 25727 / 255 = 100.
                o[x * 3] = static_cast<uint8_t>((yy * k + 127) / 255);
                o[x * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
                o[x * 3 + 2] = static_cast<uint8_t>((c * k + 127) / 255);
            }
        }
    }
    const int fileWidth = static_cast<int>(info.image_width),
              fileHeight = static_cast<int>(info.image_height);
    const bool scaled = fileWidth != w || fileHeight != h;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The file's own size is passed on only when scaling changed it; 0 means the picture already
    // has that size.
    return Picture{std::move(*dib), std::nullopt, scaled ? fileWidth : 0, scaled ? fileHeight : 0};
}

// Returns an empty vector on any library error. Grey views are written as one component, others as
// BGR.
std::vector<uint8_t> EncodeJpeg(const DibView& view, int quality) {
    const bool gray = view.isGray();
    jpeg_compress_struct info{};
    JpegError err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> bgr;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the output with malloc and leaves it to the caller, so both
        // exits must free it.
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(view.width());
    info.image_height = static_cast<JDIMENSION>(view.height());
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // Depends on in_color_space being set already, and resets the density, so the density is
    // written after it.
    jpeg_set_defaults(&info);
    // 0 or less means 90, and values above 100 are cut to 100.
    jpeg_set_quality(&info, quality <= 0 ? 90 : std::min(quality, 100), TRUE);
    const int ppm = view.header().biXPelsPerMeter;
    if (ppm > 0) {
        info.density_unit = 1;
        // Back to dots per inch: 2835 * 0.0254 rounds to 72. The clamp keeps the value within the
        // 16-bit field and above 0.
        info.X_density = static_cast<UINT16>(std::clamp<long>(std::lround(ppm * 0.0254), 1, 65535));
        info.Y_density = static_cast<UINT16>(
            std::clamp<long>(std::lround(std::max(1, view.header().biYPelsPerMeter) * 0.0254), 1, 65535));
    }
    jpeg_start_compress(&info, TRUE);
    bgr.resize(static_cast<size_t>(view.width()) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        JSAMPROW row;
        if (gray) {
            // The library's row type is not const, but compression only reads the samples.
            row = const_cast<JSAMPROW>(view.row(y));
        } else {
            view.rowToBgr(y, bgr.data());
            row = bgr.data();
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only after jpeg_finish_compress.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace platform::qwikit
