// JPEG data of a picture band.
#include "platform/print/jpeg_band.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>

namespace platform::print {

namespace {

// Compresses a rectangle of a picture to JPEG in memory, handing libjpeg one row at a time. Bgr24
// rows are passed straight from the picture; other formats go through a converted row buffer.
// libjpeg reports fatal errors through error_exit, which must not return, so onError jumps back
// into EncodeJpegPart. Its cast from the jpeg_error_mgr pointer relies on mgr being the first
// member.
struct ErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

}  // namespace

std::vector<uint8_t> EncodeJpegPart(const gdi::Surface& picture, int x, int y, int width, int height,
                                    int quality) {
    std::vector<uint8_t> out;
    if (width < 1 || height < 1 || x < 0 || y < 0 || x + width > picture.width() ||
        y + height > picture.height()) {
        return out;
    }
    const bool bgr = picture.format() == gdi::PixelFormat::Bgr24;
    std::vector<uint8_t> row(bgr ? 0 : static_cast<size_t>(width) * 3);
    jpeg_compress_struct c{};
    ErrorJump err{};
    c.err = jpeg_std_error(&err.mgr);
    // Set after jpeg_std_error, which would otherwise put back the default handler that ends the
    // process.
    err.mgr.error_exit = onError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // Derives its settings from in_color_space, so that is set before; quality and DCT method
    // follow, or the defaults would replace them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        int r = y + static_cast<int>(c.next_scanline);
        JSAMPROW line;
        if (bgr) {
            line = const_cast<JSAMPROW>(picture.row(r) + static_cast<size_t>(x) * 3);
        } else {
            for (int i = 0; i < width; ++i) {
                uint32_t p = picture.pixel(x + i, r);
                // JCS_EXT_BGR expects blue first: a pixel of 0x112233 is stored as 0x33, 0x22,
                // 0x11.
                row[static_cast<size_t>(i) * 3] = static_cast<uint8_t>(p);
                row[static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(p >> 8);
                row[static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(p >> 16);
            }
            line = row.data();
        }
        jpeg_write_scanlines(&c, &line, 1);
    }
    // Writes out the remaining data and settles `buffer` and `size`, so the copy into `out` has to
    // come after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace platform::print
