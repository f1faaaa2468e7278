// PNG (libpng) and JPEG (libjpeg-turbo) still pictures.
#include "platform/camera/still_image.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform::camera {
namespace {

uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

ImageStatus DecodePng(std::span<const uint8_t> bytes, std::vector<uint8_t>& rgb, int& w, int& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return ImageStatus::Corrupt;
    // Tested on the header alone, before memory is reserved for the pixels. A zero side also
    // reports TooLarge.
    if (image.width == 0 || image.height == 0 || image.width > kMaxStillDimension ||
        image.height > kMaxStillDimension) {
        png_image_free(&image);
        return ImageStatus::TooLarge;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng then converts whatever the
    // file holds to 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    rgb.resize(PNG_IMAGE_SIZE(image));
    // Without a background colour, libpng blends transparent pixels onto the buffer's contents.
    // The caller passes an empty vector, so resize() has filled it with zeros and transparency
    // turns black.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return ImageStatus::Corrupt;
    }
    return ImageStatus::Ok;
}

// mgr must stay the first member, because JpegFail() casts a pointer to it back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its default ends the process; this jumps back into
// DecodeJpeg() instead.
void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Drops warnings and trace messages, so decoding goes on past recoverable damage without printing.
void JpegQuiet(j_common_ptr, int) {}

ImageStatus DecodeJpeg(std::span<const uint8_t> bytes, std::vector<uint8_t>& rgb, int& w, int& h) {
    jpeg_decompress_struct info{};
    JpegError err{};
    // The handlers and the jump target must be in place before jpeg_create_decompress(), which can
    // already report an error.
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    err.mgr.emit_message = JpegQuiet;
    // Zero on the first pass, nonzero when JpegFail() jumps here. info started zeroed, so
    // destroying it works even if creation failed.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return ImageStatus::Corrupt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return ImageStatus::Corrupt;
    }
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxStillDimension ||
        info.image_height > kMaxStillDimension) {
        jpeg_destroy_decompress(&info);
        return ImageStatus::TooLarge;
    }
    // Goes between reading the header, which sets the defaults, and starting, which fixes the
    // output size and format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    // jpeg_read_scanlines() advances output_scanline, which ends the loop and selects the next
    // row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * w * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ImageStatus::Ok;
}

}  // namespace

void RgbToPicture(std::span<const uint8_t> rgb, int width, int height, Picture& out) {
    out.resize(width, height);
    const auto px = [&](int x, int y, int c) {
        return static_cast<int>(rgb[(static_cast<size_t>(y) * width + x) * 3 + c]);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int r = px(x, y, 0), g = px(x, y, 1), b = px(x, y, 2);
            // Gives video-range luma: black becomes 16, and white (220 * 255 + 128) >> 8 = 219,
            // plus 16, becomes 235.
            out.y[static_cast<size_t>(y) * width + x] = Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    const int cw = out.chromaWidth(), ch = out.chromaHeight();
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = cx * 2 + dx, y = cy * 2 + dy;
                    // At an odd right or bottom edge only the existing pixels are averaged. The
                    // block's top-left pixel is inside the picture, so n is at least 1.
                    if (x >= width || y >= height) continue;
                    r += px(x, y, 0);
                    g += px(x, y, 1);
                    b += px(x, y, 2);
                    ++n;
                }
            }
            // Adding n / 2 rounds to nearest: a sum of 43 over 4 pixels gives 11, not 10.
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            const size_t i = static_cast<size_t>(cy) * cw + cx;
            // The three weights add up to 0, so grey lands on 128; pure blue gives 112 + 128 =
            // 240.
            out.u[i] = Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            out.v[i] = Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

ImageStatus DecodeStillImage(std::span<const uint8_t> bytes, Picture& out) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ImageStatus s;
    // The format is told from the leading bytes, not the file name. The size tests come first so
    // that short input is not read past its end.
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
        s = DecodePng(bytes, rgb, w, h);
    } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        s = DecodeJpeg(bytes, rgb, w, h);
    } else {
        return ImageStatus::UnknownFormat;
    }
    // On failure the caller's picture is left as it was.
    if (s != ImageStatus::Ok) return s;
    RgbToPicture(rgb, w, h, out);
    return ImageStatus::Ok;
}

ImageStatus LoadStillImage(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ImageStatus::IoError;
    // An empty file gives no bytes and ends as UnknownFormat, not IoError.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeStillImage(bytes, out);
}

}  // namespace platform::camera
