// DIB headers and BMP files: checked parsing of outside bitmap data into surfaces and bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/surface.h"

namespace platform::gdi {

// What a DIB header says, after every size and count was checked.
struct DibLayout {
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    DWORD compression = BI_RGB;
    PixelFormat format = PixelFormat::Bgra32;
    size_t headerSize = 0;  // 12 (core) or >= 40
    size_t paletteEntries = 0;
    size_t paletteBytes =
        0;  // entries x 4 (x 3 for core headers), plus 12 bytes of masks for BI_BITFIELDS in a 40-byte header
    size_t stride = 0;     // bytes of one uncompressed row
    size_t imageSize = 0;  // bytes of pixel data the header calls for
};

// Largest width or height accepted from outside data.
constexpr int kMaxDibDimension = 1 << 15;

// Reads a header (core, 40-byte or later versions) at the start of `data`; `data` must also hold the
// colour table. Refuses unknown depths and compressions, masks other than 565/555 (16 bits) or
// 8:8:8 (32 bits), and sizes that overflow.
std::optional<DibLayout> ParseDibHeader(std::span<const uint8_t> data);

// The same from a BITMAPINFO the caller built (trusted layout; only the header's fields are checked).
std::optional<DibLayout> LayoutOfInfo(const BITMAPINFO* info);

// The colour table of an indexed DIB as 0x00RRGGBB (missing entries are black).
std::vector<uint32_t> DibPalette(std::span<const uint8_t> data, const DibLayout& layout);

// A packed DIB (header, colour table, pixels, as in memory blocks and on the clipboard) decoded into a
// new top-down surface of the DIB's own layout (RLE4/RLE8 decoded to Indexed4/Indexed8); null when the
// data is short or malformed.
std::unique_ptr<Surface> DecodePackedDib(std::span<const uint8_t> packed);
// A BMP file: file header, then a packed DIB at bfOffBits.
std::unique_ptr<Surface> DecodeBmpFile(std::span<const uint8_t> file);

// A DIB section holding the picture of a packed DIB or a BMP file; null on bad data.
HBITMAP CreateBitmapFromPackedDib(std::span<const uint8_t> packed);
HBITMAP CreateBitmapFromBmpFile(std::span<const uint8_t> file);

}  // namespace platform::gdi
