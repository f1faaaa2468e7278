// Checked access to the pixels of a packed picture, for the picture operations and the components that
// hand pictures to the framework (header, palette, rows from the top or in stored order).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace hubvane::picture {

using BITMAPINFOHEADER = platform::gdi::BITMAPINFOHEADER;
using RGBQUAD = platform::gdi::RGBQUAD;

// A locked, checked picture; unlocked when it goes.
class Locked {
  public:
    static std::optional<Locked> Open(HGLOBAL block);
    Locked(Locked&& other) noexcept;
    Locked& operator=(Locked&&) = delete;
    ~Locked();

    BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(base_); }
    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(base_); }
    int width() const { return width_; }
    int height() const { return height_; }
    int bits() const { return bits_; }
    size_t stride() const { return stride_; }
    // Palette entries as stored (2^bits when the header's count is 0); 0 above 8 bits.
    int colours() const { return colours_; }
    const RGBQUAD* palette() const { return reinterpret_cast<const RGBQUAD*>(base_ + header().biSize); }
    uint8_t* pixels() { return base_ + pixelOffset_; }
    const uint8_t* pixels() const { return base_ + pixelOffset_; }
    uint8_t* stored(int row) { return pixels() + static_cast<size_t>(row) * stride_; }
    const uint8_t* stored(int row) const { return pixels() + static_cast<size_t>(row) * stride_; }
    uint8_t* fromTop(int y) { return stored(height_ - 1 - y); }
    const uint8_t* fromTop(int y) const { return stored(height_ - 1 - y); }
    bool isGray() const;
    // Blue, green, red of pixel x of a stored row (palette look-up, 5-5-5 expansion); black for an index
    // beyond the palette.
    void bgr(int row, int x, uint8_t out[3]) const;

  private:
    Locked() = default;
    HGLOBAL block_ = nullptr;
    uint8_t* base_ = nullptr;
    size_t pixelOffset_ = 0, stride_ = 0;
    int width_ = 0, height_ = 0, bits_ = 0, colours_ = 0;
};

// Row bytes of a width and depth.
size_t Stride(int width, int bits);
// A new zeroed picture: `like`'s header (null: a plain one) with the size, depth, colour count and image
// size set, the palette copied from `palette` (colours entries), in a block 10 bytes larger. Null for an
// empty or too large size.
HGLOBAL NewPicture(const BITMAPINFOHEADER* like, int width, int height, int bits, int colours,
                   const RGBQUAD* palette);
// Value of pixel x in a row of 1, 4 or 8 bits (most significant bits first) and its setter.
int IndexAt(const uint8_t* row, int x, int bits);
void SetIndex(uint8_t* row, int x, int bits, int value);

}  // namespace hubvane::picture
