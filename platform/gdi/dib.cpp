// DIB header and BMP file parsing, RLE decoding, and bitmaps made from outside data.
#include "platform/gdi/dib.h"

#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace platform::gdi {

namespace {

// Largest picture accepted from outside data, in pixels.
constexpr uint64_t kMaxDibPixels = uint64_t{1} << 25;

// Assembles a little-endian value byte by byte, so `at` needs no alignment. The top byte is
// widened before its shift because a byte of 0x80 or more shifted by 24 would not fit a signed
// int. There is no bounds check: the caller must know that at + 4 bytes exist.
uint32_t read32(std::span<const uint8_t> d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint16_t read16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

// Shared last step of both header readers. The caller fills in size, depth, compression and header
// size; this checks them and derives the pixel format, table size, stride and image size. Height
// must already be made positive, with its sign moved to topDown, or it is refused here. The masks
// are looked at only for BI_BITFIELDS.
std::optional<DibLayout> finishLayout(DibLayout l, DWORD clrUsed, DWORD sizeImage, const DWORD* masks,
                                      bool masksAfterHeader) {
    // The sides are limited before they are multiplied, and the product is taken in 64 bits. 32768
    // x 1024 is exactly 2^25 pixels and passes; 32768 x 1025 does not.
    if (l.width <= 0 || l.height <= 0 || l.width > kMaxDibDimension || l.height > kMaxDibDimension ||
        static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) > kMaxDibPixels) {
        return std::nullopt;
    }
    switch (l.bitCount) {
        case 1:
            l.format = PixelFormat::Indexed1;
            break;
        case 4:
            l.format = PixelFormat::Indexed4;
            break;
        case 8:
            l.format = PixelFormat::Indexed8;
            break;
        case 16:
            // Without masks 16 bits means 5-5-5; the BI_BITFIELDS case below may change this to
            // 5-6-5.
            l.format = PixelFormat::Rgb555;
            break;
        case 24:
            l.format = PixelFormat::Bgr24;
            break;
        case 32:
            l.format = PixelFormat::Bgra32;
            break;
        default:
            return std::nullopt;
    }
    switch (l.compression) {
        case BI_RGB:
            break;
        case BI_RLE8:
        case BI_RLE4:
            // The length of run-length data cannot be worked out from the dimensions, so the
            // header has to give it. Top-down is refused because decodeRle fills rows from the
            // bottom.
            if (l.bitCount != (l.compression == BI_RLE8 ? 8 : 4) || l.topDown || sizeImage == 0) {
                return std::nullopt;
            }
            break;
        case BI_BITFIELDS:
            if (l.bitCount == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
                l.format = PixelFormat::Rgb565;
            } else if (l.bitCount == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
                // The only 32-bit masks accepted describe the order Bgra32 already has, so that
                // format stays as set above.
                l.format = PixelFormat::Rgb555;
            } else if (!(l.bitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
                         masks[2] == 0xFF)) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    // Applies to every depth, and keeps the table size computed below small.
    if (clrUsed > 256) {
        return std::nullopt;
    }
    if (l.bitCount <= 8) {
        // Zero means a full table, so 16 entries at 4 bits. A count larger than the depth can
        // index is kept as given, because the pixels start after the whole table; DibPalette reads
        // only the usable part.
        l.paletteEntries = clrUsed ? clrUsed : (size_t{1} << l.bitCount);
    } else {
        l.paletteEntries = clrUsed;  // an optional table that drawing does not use
    }
    size_t entryBytes = l.headerSize == sizeof(BITMAPCOREHEADER) ? 3 : 4;
    // The distance from the end of the header to the pixels. A 40-byte header with 8 bits and
    // clrUsed 0 gives 256 x 4 = 1024 bytes; a 16-bit one with trailing masks and no table gives
    // 12.
    l.paletteBytes = l.paletteEntries * entryBytes + (masksAfterHeader ? 12 : 0);
    l.stride = dibStride(l.width, l.bitCount);
    l.imageSize = (l.compression == BI_RLE8 || l.compression == BI_RLE4)
                      ? sizeImage
                      : l.stride * static_cast<size_t>(l.height);
    return l;
}

}  // namespace

// The first four bytes hold the header's own size, which selects the field layout. Success means
// that header, masks and colour table all lie within `data`; the pixels are not checked here, as
// DecodePackedDib does that.
std::optional<DibLayout> ParseDibHeader(std::span<const uint8_t> data) {
    if (data.size() < 4) {
        return std::nullopt;
    }
    uint32_t size = read32(data, 0);
    DibLayout l;
    DWORD masks[3] = {};
    if (size == sizeof(BITMAPCOREHEADER)) {
        if (data.size() < size || read16(data, 8) != 1) {
            return std::nullopt;
        }
        l.headerSize = size;
        // Core headers store both sides as unsigned 16-bit values, so there is no negative height
        // and the rows run bottom-up.
        l.width = read16(data, 4);
        l.height = read16(data, 6);
        l.bitCount = read16(data, 10);
        // finishLayout would accept 32 bits, so that depth is turned away here for core headers.
        if (l.bitCount > 24) {
            return std::nullopt;
        }
        auto r = finishLayout(l, 0, 0, masks, false);
        if (!r || data.size() < r->headerSize + r->paletteBytes) {
            return std::nullopt;
        }
        return r;
    }
    // At least 40 bytes present makes the fixed-offset reads below valid, the last of which ends
    // at byte 36. The upper limit keeps later sums with the header size small.
    if (size < sizeof(BITMAPINFOHEADER) || size > 1024 || data.size() < size) {
        return std::nullopt;
    }
    l.headerSize = size;
    auto width = static_cast<int32_t>(read32(data, 4));
    auto height = static_cast<int32_t>(read32(data, 8));
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (read16(data, 12) != 1 || height == INT32_MIN) {
        return std::nullopt;
    }
    l.width = width;
    l.topDown = height < 0;
    l.height = height < 0 ? -height : height;
    l.bitCount = read16(data, 14);
    l.compression = read32(data, 16);
    DWORD sizeImage = read32(data, 20);
    DWORD clrUsed = read32(data, 32);
    bool masksAfter = false;
    if (l.compression == BI_BITFIELDS) {
        // Headers of 52 bytes or more carry the masks inside, at offset 40. Shorter ones have them
        // right behind the header, where they push the pixels 12 bytes further and need their own
        // length check.
        if (size >= 52) {
            masks[0] = read32(data, 40);
            masks[1] = read32(data, 44);
            masks[2] = read32(data, 48);
        } else {
            if (data.size() < size + 12) {
                return std::nullopt;
            }
            masks[0] = read32(data, size);
            masks[1] = read32(data, size + 4);
            masks[2] = read32(data, size + 8);
            masksAfter = true;
        }
    }
    auto r = finishLayout(l, clrUsed, sizeImage, masks, masksAfter);
    if (!r || data.size() < r->headerSize + r->paletteBytes) {
        return std::nullopt;
    }
    return r;
}

// Works without a buffer length, so it cannot tell whether table or pixels are present. Core
// headers are refused, since their 12 bytes fall below the minimum size.
std::optional<DibLayout> LayoutOfInfo(const BITMAPINFO* info) {
    if (!info) {
        return std::nullopt;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biHeight == INT32_MIN) {
        return std::nullopt;
    }
    DibLayout l;
    l.headerSize = h.biSize;
    l.width = h.biWidth;
    l.topDown = h.biHeight < 0;
    l.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    l.bitCount = h.biBitCount;
    l.compression = h.biCompression;
    DWORD masks[3] = {};
    bool masksAfter = false;
    if (h.biCompression == BI_BITFIELDS) {
        const auto* base = reinterpret_cast<const uint8_t*>(info);
        size_t at = h.biSize >= 52 ? 40 : h.biSize;
        // For a header under 52 bytes this reads past its end; the caller's block must hold the 12
        // mask bytes there.
        std::memcpy(masks, base + at, sizeof(masks));
        masksAfter = h.biSize < 52;
    }
    return finishLayout(l, h.biClrUsed, h.biSizeImage, masks, masksAfter);
}

std::vector<uint32_t> DibPalette(std::span<const uint8_t> data, const DibLayout& layout) {
    std::vector<uint32_t> pal;
    if (layout.bitCount > 8) {
        return pal;
    }
    size_t entryBytes = layout.headerSize == sizeof(BITMAPCOREHEADER) ? 3 : 4;
    size_t count = std::min(layout.paletteEntries, size_t{1} << layout.bitCount);
    // Sized for each index the depth can express, not for the entries present, so no pixel value
    // falls outside it. A 4-bit picture with 5 colours gets 16 entries, the last 11 black.
    pal.resize(size_t{1} << layout.bitCount, 0);
    for (size_t i = 0; i < count; ++i) {
        // No masks need skipping: finishLayout refuses BI_BITFIELDS at 8 bits and below.
        size_t at = layout.headerSize + i * entryBytes;
        if (at + 3 > data.size()) {
            break;
        }
        // Entries are stored blue, green, red, so the first byte becomes the low one. A fourth
        // byte, if there is one, is ignored.
        pal[i] = data[at] | (data[at + 1] << 8) | (static_cast<uint32_t>(data[at + 2]) << 16);
    }
    return pal;
}

namespace {

// Run-length pictures: rows from the bottom, escapes 0 (end of row), 1 (end), 2 (move), n >= 3 (n literal
// pixels).
void decodeRle(std::span<const uint8_t> rle, Surface& out, bool four) {
    int x = 0;
    int row = 0;  // from the bottom
    size_t i = 0;
    // Writes one pixel and moves right. Outside the surface nothing is written but x still
    // advances, so damaged data cannot reach beyond a row. Row 0 is the bottom one and lands on
    // the surface's last row.
    auto put = [&](int index) {
        if (x < out.width() && row < out.height()) {
            uint8_t* p = out.row(out.height() - 1 - row);
            if (four) {
                // Two pixels share a byte, the even x in the high half; the other half is
                // preserved.
                uint8_t& b = p[x / 2];
                b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 15))
                            : static_cast<uint8_t>((b & 0x0F) | ((index & 15) << 4));
            } else {
                p[x] = static_cast<uint8_t>(index);
            }
        }
        ++x;
    };
    while (i + 1 < rle.size() && row < out.height()) {
        int count = rle[i];
        int value = rle[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count && x < out.width(); ++k) {
                // At 4 bits the two halves of the value alternate: count 5 with value 0x37 gives
                // 3, 7, 3, 7, 3. Runs are cut at the right edge and do not wrap to the next row.
                put(four ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
            }
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= rle.size()) {
                return;
            }
            x += rle[i];
            row += rle[i + 1];
            i += 2;
        } else {
            // Five literal pixels at 4 bits take 3 bytes, and the rounding below then skips 4. If
            // the padding byte is absent at the end, i passes the size and the loop stops.
            size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
            if (i + bytes > rle.size()) {
                return;
            }
            for (int k = 0; k < value; ++k) {
                uint8_t b = rle[i + (four ? static_cast<size_t>(k / 2) : static_cast<size_t>(k))];
                put(four ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
            }
            i += (bytes + 1) & ~size_t{1};  // literal runs end on a 16-bit boundary
        }
    }
}

}  // namespace

std::unique_ptr<Surface> DecodePackedDib(std::span<const uint8_t> packed) {
    auto layout = ParseDibHeader(packed);
    if (!layout) {
        return nullptr;
    }
    size_t bitsAt = layout->headerSize + layout->paletteBytes;
    // The first comparison keeps the subtraction from wrapping. imageSize may be the header's own
    // claim, so it has to be measured against the bytes that are there.
    if (bitsAt > packed.size() || packed.size() - bitsAt < layout->imageSize) {
        return nullptr;
    }
    auto out = std::make_unique<Surface>(layout->width, layout->height, layout->format);
    out->palette() = DibPalette(packed, *layout);
    auto bits = packed.subspan(bitsAt, layout->imageSize);
    if (layout->compression == BI_RLE8 || layout->compression == BI_RLE4) {
        decodeRle(bits, *out, layout->compression == BI_RLE4);
        return out;
    }
    size_t rowBytes = layout->stride;
    for (int y = 0; y < layout->height; ++y) {
        // The surface is top-down: for a bottom-up picture of 100 rows, y = 0 reads source row 99.
        // The copy takes the whole padded row, so a surface row must span at least stride bytes.
        size_t src = static_cast<size_t>(layout->topDown ? y : layout->height - 1 - y) * rowBytes;
        std::memcpy(out->row(y), bits.data() + src, rowBytes);
    }
    return out;
}

std::unique_ptr<Surface> DecodeBmpFile(std::span<const uint8_t> file) {
    if (file.size() < sizeof(BITMAPFILEHEADER) || file[0] != 'B' || file[1] != 'M') {
        return nullptr;
    }
    uint32_t offBits = read32(file, 10);
    auto packed = file.subspan(sizeof(BITMAPFILEHEADER));
    auto layout = ParseDibHeader(packed);
    if (!layout) {
        return nullptr;
    }
    // The pixels sit at bfOffBits; the header and colour table lie before them.
    size_t tableEnd = sizeof(BITMAPFILEHEADER) + layout->headerSize + layout->paletteBytes;
    // Pixels may start later than the table's end but not inside the headers or table.
    if (offBits < tableEnd || offBits > file.size()) {
        return nullptr;
    }
    // DecodePackedDib expects pixels directly behind the table, so any gap is cut out. With a
    // 40-byte header, 24 bits and no table, the table ends at 54; if bfOffBits is 70, bytes 54 to
    // 69 are dropped.
    std::vector<uint8_t> joined(packed.begin(),
                                packed.begin() + static_cast<ptrdiff_t>(tableEnd - sizeof(BITMAPFILEHEADER)));
    joined.insert(joined.end(), file.begin() + offBits, file.end());
    return DecodePackedDib(joined);
}

namespace {

// Wraps a decoded surface in a bitmap object and registers it, taking ownership. Null passes
// through, so failed decoding ends as a null handle. The header describes the surface, not the
// source: rows are already unpacked, so RLE never appears in it.
HBITMAP bitmapOf(std::unique_ptr<Surface> surface) {
    if (!surface) {
        return nullptr;
    }
    auto bm = std::make_shared<detail::BitmapObject>();
    bm->dibSection = true;
    bm->header.biSize = sizeof(BITMAPINFOHEADER);
    bm->header.biWidth = surface->width();
    // A negative height marks the rows as top-down, as the decoders leave them.
    bm->header.biHeight = -surface->height();
    bm->header.biPlanes = 1;
    bm->header.biBitCount = static_cast<WORD>(bitsPerPixel(surface->format()));
    // BI_RGB at 16 bits would be read as 5-5-5, so 5-6-5 has to be spelled out with masks.
    bm->header.biCompression = surface->format() == PixelFormat::Rgb565 ? BI_BITFIELDS : BI_RGB;
    if (surface->format() == PixelFormat::Rgb565) {
        bm->masks[0] = 0xF800;
        bm->masks[1] = 0x07E0;
        bm->masks[2] = 0x001F;
    }
    // Read before the move below, which empties `surface`.
    bm->header.biClrUsed = static_cast<DWORD>(surface->palette().size());
    bm->surface = std::move(surface);
    return static_cast<HBITMAP>(detail::addObject(bm));
}

}  // namespace

HBITMAP CreateBitmapFromPackedDib(std::span<const uint8_t> packed) {
    return bitmapOf(DecodePackedDib(packed));
}

HBITMAP CreateBitmapFromBmpFile(std::span<const uint8_t> file) {
    return bitmapOf(DecodeBmpFile(file));
}

}  // namespace platform::gdi
