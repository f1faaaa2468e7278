// Surface: pixel storage and per-pixel access in every layout.
#include "platform/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace platform::gdi {

// Stores pixels in seven layouts and presents them all as 0x00RRGGBB values. The size of a pixel
// sets the row stride, which in turn sets the storage; pixel() and setPixel() then convert between
// a layout's bits and the common value. Indexed layouts go through the palette: reading looks the
// index up, writing picks the nearest entry. A surface either owns its storage or draws into
// memory supplied by the caller, and in both cases access goes through the top row and the stride.
int bitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Bgra32:
            return 32;
        case PixelFormat::Bgr24:
            return 24;
        case PixelFormat::Rgb565:
        case PixelFormat::Rgb555:
            return 16;
        case PixelFormat::Indexed8:
            return 8;
        case PixelFormat::Indexed4:
            return 4;
        case PixelFormat::Indexed1:
            return 1;
    }
    return 32;
}

size_t dibStride(int width, int bits) {
    // Rounds each row up to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, which takes
    // four 32-bit units or 16 bytes.
    return ((static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

Surface::Surface(int width, int height) : Surface(width, height, PixelFormat::Bgra32) {}

Surface::Surface(int width, int height, PixelFormat format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format) {
    stride_ = static_cast<ptrdiff_t>(dibStride(width_, bitsPerPixel(format)));
    storage_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height_), 0);
    top_ = storage_.data();
    // Only the one-bit layout gets a default palette, black and white. The other indexed layouts
    // read as black until a palette is set.
    if (format == PixelFormat::Indexed1) {
        palette_ = {0x000000, 0xFFFFFF};
    }
}

// Uses the caller's memory without copying or owning it, so that memory must outlive its use here.
Surface::Surface(int width, int height, PixelFormat format, uint8_t* topRow, ptrdiff_t stride)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      top_(topRow),
      stride_(stride) {}

uint32_t Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    const uint8_t* p = row(y);
    // An index beyond the palette reads as black, so pixel data with stray indexes does not read
    // past the palette.
    auto lookup = [&](unsigned index) { return index < palette_.size() ? palette_[index] & 0xFFFFFF : 0u; };
    switch (format_) {
        case PixelFormat::Bgra32: {
            uint32_t v;
            std::memcpy(&v, p + x * 4, 4);
            return v & 0xFFFFFF;
        }
        case PixelFormat::Bgr24:
            p += x * 3;
            return p[0] | (p[1] << 8) | (p[2] << 16);
        case PixelFormat::Rgb565: {
            unsigned v = p[x * 2] | (p[x * 2 + 1] << 8);
            unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Repeats the top bits in the low ones so that the full range is reached: 31 becomes
            // 248 | 7 = 255, and 16 becomes 132.
            return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
        }
        case PixelFormat::Rgb555: {
            unsigned v = p[x * 2] | (p[x * 2 + 1] << 8);
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        }
        case PixelFormat::Indexed8:
            return lookup(p[x]);
        case PixelFormat::Indexed4:
            // Two pixels share a byte, the even x in the high half.
            return lookup((x & 1) ? (p[x / 2] & 15) : (p[x / 2] >> 4));
        case PixelFormat::Indexed1:
            // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
            return lookup((p[x / 8] >> (7 - (x & 7))) & 1);
    }
    return 0;
}

int Surface::nearestIndex(uint32_t rgb) const {
    int best = 0;
    long bestDistance = -1;
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    for (size_t i = 0; i < palette_.size(); ++i) {
        uint32_t c = palette_[i];
        long dr = r - static_cast<int>((c >> 16) & 255);
        long dg = g - static_cast<int>((c >> 8) & 255);
        long db = b - static_cast<int>(c & 255);
        long d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near colours. An empty
        // palette gives 0.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void Surface::setPixel(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    uint8_t* p = row(y);
    uint32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    switch (format_) {
        case PixelFormat::Bgra32: {
            uint32_t v = rgb & 0xFFFFFF;
            std::memcpy(p + x * 4, &v, 4);
            break;
        }
        case PixelFormat::Bgr24:
            p[x * 3] = static_cast<uint8_t>(b);
            p[x * 3 + 1] = static_cast<uint8_t>(g);
            p[x * 3 + 2] = static_cast<uint8_t>(r);
            break;
        case PixelFormat::Rgb565: {
            // Drops the low bits, so a colour may read back changed: red 135 is stored as 16 and
            // returns as 132.
            unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            p[x * 2] = static_cast<uint8_t>(v);
            p[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            break;
        }
        case PixelFormat::Rgb555: {
            unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            p[x * 2] = static_cast<uint8_t>(v);
            p[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            break;
        }
        case PixelFormat::Indexed8:
            p[x] = static_cast<uint8_t>(nearestIndex(rgb));
            break;
        case PixelFormat::Indexed4: {
            unsigned i = static_cast<unsigned>(nearestIndex(rgb)) & 15;
            uint8_t& byte = p[x / 2];
            // Replaces only this pixel's half of the byte; the neighbour's half is kept.
            byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | i)
                           : static_cast<uint8_t>((byte & 0x0F) | (i << 4));
            break;
        }
        case PixelFormat::Indexed1: {
            unsigned bit = 7 - (x & 7);
            uint8_t& byte = p[x / 8];
            byte = static_cast<uint8_t>((byte & ~(1u << bit)) | ((nearestIndex(rgb) & 1u) << bit));
            break;
        }
    }
}

void Surface::resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) {
        // With an unchanged size the memory stays where it is, so pointers into it remain valid.
        return;
    }
    Surface next(width, height, format_);
    // Copies the shorter of the two packed row lengths, independent of the current stride, which
    // may be the caller's own. Rows added at the bottom stay zero.
    size_t bytes =
        std::min(dibStride(width, bitsPerPixel(format_)), dibStride(width_, bitsPerPixel(format_)));
    for (int y = 0; y < std::min(height, height_); ++y) {
        std::memcpy(next.row(y), row(y), bytes);
    }
    // Only the storage is taken from the new surface, so the palette survives. A surface on caller
    // memory owns its pixels from here on, and the caller's memory no longer follows the drawing.
    storage_ = std::move(next.storage_);
    width_ = width;
    height_ = height;
    stride_ = next.stride_;
    // The old top row pointer refers to the previous buffer and must be renewed with the storage.
    top_ = storage_.data();
}

void Surface::fill(uint32_t rgb) {
    for (int y = 0; y < height_; ++y) {
        // Whole pixels can be written directly here; the other layouts go through setPixel() for
        // packing and palette matching.
        if (format_ == PixelFormat::Bgra32) {
            uint32_t v = rgb & 0xFFFFFF;
            uint8_t* p = row(y);
            for (int x = 0; x < width_; ++x) {
                std::memcpy(p + x * 4, &v, 4);
            }
        } else {
            for (int x = 0; x < width_; ++x) {
                setPixel(x, y, rgb);
            }
        }
    }
}

}  // namespace platform::gdi
