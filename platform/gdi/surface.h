// Surface: a rectangle of pixels that device contexts draw into (window backing stores, bitmaps, DIB
// sections).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::gdi {

// Pixel layouts a surface may have. Bgra32 is the layout of windows and compatible bitmaps
// (bytes B, G, R, X; the fourth byte is written as 0 by drawing and ignored when shown).
enum class PixelFormat { Bgra32, Bgr24, Rgb565, Rgb555, Indexed8, Indexed4, Indexed1 };

int bitsPerPixel(PixelFormat format);
// Row size of a DIB of this width and depth: rounded up to 4 bytes.
size_t dibStride(int width, int bitsPerPixel);

class Surface {
  public:
    // An owned Bgra32 surface, black.
    Surface(int width, int height);
    // An owned surface of any layout with DIB row alignment (4 bytes), zeroed.
    Surface(int width, int height, PixelFormat format);
    // A view of memory owned by someone else; `stride` < 0 for bottom-up rows, `topRow` is row 0's address.
    Surface(int width, int height, PixelFormat format, uint8_t* topRow, ptrdiff_t stride);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    ptrdiff_t stride() const { return stride_; }
    bool ownsPixels() const { return !storage_.empty() || (width_ == 0 || height_ == 0); }

    uint8_t* row(int y) { return top_ + y * stride_; }
    const uint8_t* row(int y) const { return top_ + y * stride_; }

    // Colour table of indexed layouts (entries as B, G, R, 0).
    std::vector<uint32_t>& palette() { return palette_; }
    const std::vector<uint32_t>& palette() const { return palette_; }

    // Pixel as 0x00RRGGBB (indexed layouts look their entry up); out-of-range reads give 0.
    uint32_t pixel(int x, int y) const;
    // Writes 0x00RRGGBB, converted to the layout (indexed layouts take the nearest entry).
    void setPixel(int x, int y, uint32_t rgb);
    // Index of the nearest palette entry (first one on ties).
    int nearestIndex(uint32_t rgb) const;

    // Re-allocates an owned Bgra32 surface; the part that still fits is kept, the rest is black.
    void resize(int width, int height);
    void fill(uint32_t rgb);

  private:
    int width_;
    int height_;
    PixelFormat format_;
    std::vector<uint8_t> storage_;
    uint8_t* top_ = nullptr;
    ptrdiff_t stride_ = 0;
    std::vector<uint32_t> palette_;
};

}  // namespace platform::gdi
