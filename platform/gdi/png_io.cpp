// PNG pictures of surfaces and bitmaps (libpng's simplified interface).
#include <png.h>

#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

// Writes surfaces to PNG files and reads them back through libpng's png_image calls. Both save
// paths refuse empty surfaces, unpack each pixel into a byte buffer in red, green, blue order and
// hand that buffer to libpng; the overload with a region adds an alpha byte. Loading goes the
// other way, from the file header through a size check to pixel rows with the fourth byte cleared.
// Failure shows as false or a null pointer.
bool SaveSurfacePng(const Surface& surface, const std::string& path) {
    if (surface.width() <= 0 || surface.height() <= 0) {
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(surface.width()) * static_cast<size_t>(surface.height()) *
                             3);
    size_t i = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            uint32_t p = surface.pixel(x, y);
            rgb[i++] = static_cast<uint8_t>(p >> 16);
            rgb[i++] = static_cast<uint8_t>(p >> 8);
            rgb[i++] = static_cast<uint8_t>(p);
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.width());
    image.height = static_cast<png_uint_32>(surface.height());
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed without padding, as the loop above
    // left them.
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool SaveSurfacePng(const Surface& surface, const std::string& path, HRGN shape) {
    if (surface.width() <= 0 || surface.height() <= 0) {
        return false;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(surface.width()) * static_cast<size_t>(surface.height()) *
                              4);
    size_t i = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            uint32_t p = surface.pixel(x, y);
            rgba[i++] = static_cast<uint8_t>(p >> 16);
            rgba[i++] = static_cast<uint8_t>(p >> 8);
            rgba[i++] = static_cast<uint8_t>(p);
            // Pixels outside the shape keep their colour and get alpha 0. Without a shape the
            // whole picture is opaque. x and y count from the surface's corner, so the region must
            // use the same origin.
            rgba[i++] = !shape || PtInRegion(shape, x, y) ? 0xFF : 0x00;
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.width());
    image.height = static_cast<png_uint_32>(surface.height());
    image.format = PNG_FORMAT_RGBA;
    bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
    Surface* s = GetBitmapSurface(bitmap);
    return s && SaveSurfacePng(*s, path);
}

std::unique_ptr<Surface> LoadSurfacePng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return nullptr;
    }
    // Set before PNG_IMAGE_SIZE and the final read, since both depend on the format: four bytes
    // per pixel, blue first.
    image.format = PNG_FORMAT_BGRA;
    // Sides up to 32768 are accepted. The test comes before the allocations, so a header claiming
    // more costs no pixel memory.
    if (image.width == 0 || image.height == 0 || image.width > (1u << 15) || image.height > (1u << 15)) {
        png_image_free(&image);
        return nullptr;
    }
    auto surface = std::make_unique<Surface>(static_cast<int>(image.width), static_cast<int>(image.height));
    std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    for (int y = 0; y < surface->height(); ++y) {
        uint8_t* row = surface->row(y);
        std::memcpy(row, bgra.data() + static_cast<size_t>(y) * image.width * 4, image.width * 4);
        for (png_uint_32 x = 0; x < image.width; ++x) {
            row[x * 4 + 3] = 0;  // drawing leaves the fourth byte 0
        }
    }
    return surface;
}

}  // namespace platform::gdi
