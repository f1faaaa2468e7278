// Bitmaps and DIBs: compatible bitmaps, DIB sections, GetDIBits/SetDIBits, SetDIBitsToDevice, StretchDIBits.
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"
#include "platform/win32/error.h"

namespace platform::gdi {

using namespace detail;

namespace {

// Upper bound on width times height for a new bitmap: 67,108,864 pixels. A square of 8192 by 8192
// just fits, and at four bytes a pixel that comes to 256 MiB.
constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

// The handle table takes over the shared pointer, so the object outlives the creating function and
// is found again through its handle.
HBITMAP addBitmap(std::shared_ptr<BitmapObject> bm) {
    return static_cast<HBITMAP>(addObject(std::move(bm)));
}

// The product is formed in 64 bits because it can overflow an int: 65536 by 65536 is 2^32, which
// is refused here instead of wrapping. The sign tests run first, since a negative int cast to
// uint64_t would become a huge number.
bool sizeOk(int width, int height) {
    return width > 0 && height > 0 &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxBitmapPixels;
}

// The colour table a caller's BITMAPINFO carries, as pixels; DIB_PAL_COLORS looks indices up in the
// context's palette.
std::vector<uint32_t> infoPalette(const BITMAPINFO* info, const DibLayout& l, UINT usage,
                                  const DcObject* dc) {
    std::vector<uint32_t> pal;
    // Deeper formats carry their colours in the pixels, so they get an empty table.
    if (l.bitCount > 8) {
        return pal;
    }
    // Entries beyond what the depth can index are left unread; 4-bit pixels reach 16 of them at
    // most.
    size_t count = std::min(l.paletteEntries, size_t{1} << l.bitCount);
    // The table has a slot for every index the depth can express, so a pixel that points past a
    // short table still finds an entry, and that entry is black.
    pal.assign(size_t{1} << l.bitCount, 0);
    const auto* table = reinterpret_cast<const uint8_t*>(info) + l.headerSize;
    for (size_t i = 0; i < count; ++i) {
        if (usage == DIB_PAL_COLORS) {
            WORD index;
            // These indices are 16-bit values two bytes apart, where an RGBQUAD takes four.
            // Copying the bytes avoids assuming that the table is aligned.
            std::memcpy(&index, table + i * 2, 2);
            // Without a context or palette, or with an index past the palette's end, the entry
            // stays black.
            if (dc && dc->state.palette && index < dc->state.palette->entries.size()) {
                const PALETTEENTRY& e = dc->state.palette->entries[index];
                pal[i] = (static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
            }
        } else {
            // An RGBQUAD lies in memory as blue, green, red, reserved. Bytes 10, 20, 30 (hex)
            // become 0x302010, and the reserved byte is dropped.
            pal[i] = table[i * 4] | (table[i * 4 + 1] << 8) | (static_cast<uint32_t>(table[i * 4 + 2]) << 16);
        }
    }
    return pal;
}

// Colour tables that GetDIBits hands out for bitmaps that have none of that depth.
std::vector<uint32_t> defaultPalette(int bits) {
    if (bits == 1) {
        return {0x000000, 0xFFFFFF};
    }
    if (bits == 4) {
        return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    }
    // 8 bits: a 6x6x6 colour cube, then 40 greys.
    std::vector<uint32_t> pal;
    // A colour sits at index r * 36 + g * 6 + b, and the step of 51 takes level 5 to 255. Pure red
    // (5, 0, 0) is entry 180.
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                pal.push_back((static_cast<uint32_t>(r * 51) << 16) | (g * 51 << 8) | (b * 51));
            }
        }
    }
    // Adding 20 before dividing by 39 rounds to the nearest level: i = 20 gives 5120 / 39 = 131,
    // where the exact value is about 130.8. The ramp runs from 0 to 255, and 216 + 40 fills all
    // 256 entries.
    for (int i = 0; i < 40; ++i) {
        uint32_t v = static_cast<uint32_t>((i * 255 + 20) / 39);
        pal.push_back((v << 16) | (v << 8) | v);
    }
    return pal;
}

// A view of a caller's DIB memory, `rows` rows in memory order (row 0 at `bits`).
std::unique_ptr<Surface> memoryRows(const DibLayout& l, const void* bits, int rows) {
    // The stride is positive whatever the DIB's orientation, so the caller has to map memory rows
    // to picture rows. The const_cast lets one Surface type serve both directions; a view over a
    // caller's const bits must only be read.
    return std::make_unique<Surface>(l.width, rows, l.format, static_cast<uint8_t*>(const_cast<void*>(bits)),
                                     static_cast<ptrdiff_t>(l.stride));
}

// A view of a whole uncompressed DIB with row 0 at the top of the picture.
std::unique_ptr<Surface> topDownView(const DibLayout& l, const void* bits) {
    auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
    if (l.topDown) {
        return std::make_unique<Surface>(l.width, l.height, l.format, base, static_cast<ptrdiff_t>(l.stride));
    }
    // A bottom-up DIB stores its last picture row first, so the view starts at the final stored
    // row and steps backwards. With 3 rows and a stride of 8, row 0 is at offset 16 and row 2 at
    // offset 0.
    return std::make_unique<Surface>(l.width, l.height, l.format, base + (l.height - 1) * l.stride,
                                     -static_cast<ptrdiff_t>(l.stride));
}

// An RLE picture decoded, top-down.
std::unique_ptr<Surface> decodeRleInfo(const BITMAPINFO* info, const DibLayout& l, const void* bits) {
    // The decoder wants header, colour table and pixels in one block, while callers hold the
    // pixels behind a separate pointer. imageSize bytes are read from `bits`, so that many must be
    // readable. Callers test the result for null before using it.
    std::vector<uint8_t> packed(l.headerSize + l.paletteBytes + l.imageSize);
    std::memcpy(packed.data(), info, l.headerSize + l.paletteBytes);
    std::memcpy(packed.data() + l.headerSize + l.paletteBytes, bits, l.imageSize);
    return DecodePackedDib(packed);
}

// Colour masks of a bit-field DIB of this depth, written after a 40-byte header.
void writeMasks(BITMAPINFO* info) {
    // The 16-bit set splits the pixel into 5 red, 6 green and 5 blue bits; the other gives each
    // channel a full byte.
    const DWORD m565[3] = {0xF800, 0x07E0, 0x001F};
    const DWORD m888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    // Twelve bytes are written straight after the header, so the caller's block must have room for
    // them there.
    std::memcpy(reinterpret_cast<uint8_t*>(info) + info->bmiHeader.biSize,
                info->bmiHeader.biBitCount == 16 ? m565 : m888, sizeof(m565));
}

// Run-length rows vary in encoded length, so no fixed stride can address them. Callers either
// refuse such a DIB or decode it first.
bool rle(const DibLayout& l) {
    return l.compression == BI_RLE8 || l.compression == BI_RLE4;
}

// Copies the narrower of the two widths; destination pixels to the right of that keep their
// values. Both palettes must be set beforehand, because they decide whether raw bytes can be
// copied and what colours the indices mean.
void copyRow(const Surface& src, int srcRow, Surface& dst, int dstRow) {
    int w = std::min(src.width(), dst.width());
    // Raw bytes mean the same colours only when format and palette both match. Formats below 8
    // bits pack several pixels into a byte, so they take the per-pixel path, where a partial last
    // byte does no harm to its neighbours.
    if (src.format() == dst.format() && src.palette() == dst.palette() && bitsPerPixel(src.format()) >= 8) {
        std::memcpy(dst.row(dstRow), src.row(srcRow),
                    static_cast<size_t>(w) * (bitsPerPixel(src.format()) / 8));
        return;
    }
    for (int x = 0; x < w; ++x) {
        dst.setPixel(x, dstRow, src.pixel(x, srcRow));
    }
}

}  // namespace

// Returns null for an unknown context or a size above the pixel limit. The context only decides
// between monochrome and 32-bit; its other attributes play no part.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    auto dc = findDc(hdc);
    if (!dc) {
        return nullptr;
    }
    auto bm = std::make_shared<BitmapObject>();
    // A memory context holding a monochrome bitmap makes monochrome bitmaps, as on the platform.
    bool mono = dc->type == OBJ_MEMDC && dc->surface && dc->surface->format() == PixelFormat::Indexed1;
    // An empty or negative size still yields a valid handle, to a 1x1 monochrome bitmap, so this
    // test has to come before sizeOk, which would refuse it.
    if (width <= 0 || height <= 0) {
        bm->surface = std::make_unique<Surface>(1, 1, PixelFormat::Indexed1);
    } else if (!sizeOk(width, height)) {
        return nullptr;
    } else {
        bm->surface =
            std::make_unique<Surface>(width, height, mono ? PixelFormat::Indexed1 : PixelFormat::Bgra32);
    }
    return addBitmap(bm);
}

// Depths other than 1 all get a 32-bit surface. Initial data is copied only at 1 or 32 bits per
// pixel; at other depths `bits` is not read.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixelIn, const void* bits) {
    if (!sizeOk(width, height) || planes != 1) {
        return nullptr;
    }
    auto bm = std::make_shared<BitmapObject>();
    bool mono = bitsPerPixelIn == 1;
    bm->surface =
        std::make_unique<Surface>(width, height, mono ? PixelFormat::Indexed1 : PixelFormat::Bgra32);
    if (bits) {
        // Device-dependent rows are rounded to 16 bits; only 1- and 32-bit data is taken.
        size_t rowBytes = ((static_cast<size_t>(width) * bitsPerPixelIn + 15) / 16) * 2;
        if (mono || bitsPerPixelIn == 32) {
            // The caller's row step and the bytes worth copying differ. A monochrome row of 17
            // pixels occupies 4 bytes after rounding to 16 bits, but only 3 of them hold pixels.
            size_t copy = mono ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * 4;
            for (int y = 0; y < height; ++y) {
                std::memcpy(bm->surface->row(y), static_cast<const uint8_t*>(bits) + y * rowBytes, copy);
            }
        }
    }
    return addBitmap(bm);
}

// Creates a bitmap whose pixels the caller can write directly: the surface and the returned
// pointer address the same dibBits memory. The output pointer is nulled before any check, so a
// failed call leaves no stale address. An unknown context is accepted, since it matters only for
// looking up palette indices.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    auto layout = LayoutOfInfo(info);
    if (bits) {
        *bits = nullptr;
    }
    // The caller writes pixels straight into the section, which needs rows at fixed offsets, so
    // run-length data is refused.
    if (!layout || rle(*layout)) {
        return nullptr;
    }
    auto dc = findDc(hdc);
    auto bm = std::make_shared<BitmapObject>();
    bm->dibSection = true;
    bm->header = info->bmiHeader;
    bm->header.biSizeImage = static_cast<DWORD>(layout->imageSize);
    if (info->bmiHeader.biCompression == BI_BITFIELDS) {
        const auto* base = reinterpret_cast<const uint8_t*>(info);
        // Headers of 52 bytes and more contain the masks at offset 40; a shorter one is followed
        // by them.
        std::memcpy(bm->masks, base + (info->bmiHeader.biSize >= 52 ? 40 : info->bmiHeader.biSize),
                    sizeof(bm->masks));
    }
    // The buffer gets its final size before the view is made over it. Resizing it later could move
    // the memory and leave both the surface and the caller's pointer dangling.
    bm->dibBits.assign(layout->imageSize, 0);
    bm->surface = topDownView(*layout, bm->dibBits.data());
    bm->surface->palette() = infoPalette(info, *layout, usage, dc.get());
    if (bits) {
        *bits = bm->dibBits.data();
    }
    return addBitmap(bm);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header) {
        return nullptr;
    }
    // A negative height marks a top-down DIB; the bitmap itself needs the row count only.
    LONG h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(hdc ? hdc : nullptr, header->biWidth, h);
    if (!bitmap) {
        return nullptr;
    }
    // Filling is optional, and the result of SetDIBits is not checked: if no rows can be set, the
    // new bitmap is returned all the same.
    if ((init & CBM_INIT) && bits && info) {
        SetDIBits(hdc, bitmap, 0, static_cast<UINT>(h), bits, info, usage);
    }
    return bitmap;
}

// The pointer is borrowed from the bitmap object and must not be used after that object is gone.
Surface* GetBitmapSurface(HBITMAP bitmap) {
    auto bm = findBitmap(bitmap);
    return bm ? bm->surface.get() : nullptr;
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size) {
    if (!findBitmap(bitmap) || !size) {
        return FALSE;
    }
    *size = SIZE{0, 0};  // no physical size was ever set
    return TRUE;
}

// Works in three ways: a zero bit count asks for the header alone, null `bits` asks for header,
// colour table and image size, and otherwise rows are converted into the caller's buffer. The
// first two return the bitmap's height, the last the number of rows copied, and failure returns 0.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage) {
    auto dc = findDc(hdc);
    auto bm = findBitmap(bitmap);
    if (!dc || !bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        return 0;
    }
    const Surface& s = *bm->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount == 0) {
        // Only the header is asked for: the bitmap's own description.
        h.biWidth = s.width();
        h.biHeight = s.height();
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bitsPerPixel(s.format()));
        // Always BI_RGB: a caller's buffer sized for the header alone has no room for colour masks.
        h.biCompression = BI_RGB;
        h.biSizeImage =
            static_cast<DWORD>(dibStride(s.width(), h.biBitCount) * static_cast<size_t>(s.height()));
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        return s.height();
    }
    if (h.biCompression == BI_BITFIELDS && h.biSize < 52) {
        // The masks follow the header; the call fills them when the caller left them empty.
        DWORD masks[3];
        // This must happen before the layout is computed, so that the layout is taken from a
        // header with its masks in place.
        std::memcpy(masks, reinterpret_cast<uint8_t*>(info) + h.biSize, sizeof(masks));
        if (!masks[0] && !masks[1] && !masks[2]) {
            writeMasks(info);
        }
    }
    auto layout = LayoutOfInfo(info);
    if (!layout || rle(*layout)) {
        return 0;
    }
    std::vector<uint32_t> pal;
    if (layout->bitCount <= 8) {
        // A DIB section of the same depth hands out its own table, so its indices keep their
        // meaning; other bitmaps are matched against a default table.
        pal = (bm->dibSection && bitsPerPixel(s.format()) == layout->bitCount)
                  ? s.palette()
                  : defaultPalette(layout->bitCount);
        // The full table is written, whatever biClrUsed says: at 8 bits the caller needs room for
        // 256 entries, 1024 bytes as RGBQUADs or 512 as indices.
        pal.resize(size_t{1} << layout->bitCount, 0);
        auto* table = reinterpret_cast<uint8_t*>(info) + layout->headerSize;
        for (size_t i = 0; i < pal.size(); ++i) {
            if (usage == DIB_PAL_COLORS) {
                // In this mode the table is the identity mapping 0, 1, 2 and so on, not a search
                // in the context's palette.
                WORD index = static_cast<WORD>(i);
                std::memcpy(table + i * 2, &index, 2);
            } else {
                table[i * 4] = static_cast<uint8_t>(pal[i]);
                table[i * 4 + 1] = static_cast<uint8_t>(pal[i] >> 8);
                table[i * 4 + 2] = static_cast<uint8_t>(pal[i] >> 16);
                table[i * 4 + 3] = 0;
            }
        }
    }
    if (!bits) {
        h.biSizeImage = static_cast<DWORD>(layout->imageSize);
        return s.height();
    }
    int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(layout->height)));
    auto out = memoryRows(*layout, bits, count);
    // The view needs the same table the caller received, set before the first copyRow, or the
    // indices written would not match it.
    out->palette() = pal;
    int copied = 0;
    for (int i = 0; i < count; ++i) {
        long scan = static_cast<long>(start) + i;
        if (scan >= s.height() || scan >= layout->height) {
            break;
        }
        // Scans count from the bottom unless the DIB is top-down. For a bitmap 10 rows high, scan
        // 2 is row 7 bottom-up and row 2 top-down. The output always starts at buffer row 0,
        // whatever `start` is.
        int srcRow = layout->topDown ? static_cast<int>(scan) : s.height() - 1 - static_cast<int>(scan);
        copyRow(s, srcRow, *out, i);
        ++copied;
    }
    return copied;
}

// Writes rows into the bitmap and returns how many were set, or 0 on failure. `bits` begins with
// scan `start`, so buffer row i lands on scan start + i, and scans beyond the bitmap's height are
// dropped.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    auto bm = findBitmap(bitmap);
    auto layout = LayoutOfInfo(info);
    if (!bm || !layout || !bits) {
        return 0;
    }
    auto dc = findDc(hdc);
    Surface& s = *bm->surface;
    // A run-length picture is decoded whole, so `start` and `lines` have no effect. Rows are
    // aligned at the bottom: the last row of a 4-row picture goes to row 9 of a 10-row bitmap.
    if (rle(*layout)) {
        auto picture = decodeRleInfo(info, *layout, bits);
        if (!picture) {
            return 0;
        }
        int rows = std::min(picture->height(), s.height());
        for (int y = 0; y < rows; ++y) {
            copyRow(*picture, picture->height() - 1 - y, s, s.height() - 1 - y);
        }
        return rows;
    }
    int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(layout->height)));
    auto in = memoryRows(*layout, bits, count);
    in->palette() = infoPalette(info, *layout, usage, dc.get());
    int copied = 0;
    for (int i = 0; i < count; ++i) {
        long scan = static_cast<long>(start) + i;
        if (scan >= s.height()) {
            break;
        }
        int dstRow = layout->topDown ? static_cast<int>(scan) : s.height() - 1 - static_cast<int>(scan);
        copyRow(*in, i, s, dstRow);
        ++copied;
    }
    return copied;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto dc = findDrawDc(hdc);
    auto layout = LayoutOfInfo(info);
    // Width and height arrive unsigned but are used as ints below, so values beyond INT32_MAX are
    // refused before the casts.
    if (!dc || !layout || !bits || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return 0;
    }
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    std::unique_ptr<Surface> view;
    BlitSource src;
    src.left = xSrc;
    src.width = w;
    src.height = h;
    if (rle(*layout)) {
        view = decodeRleInfo(info, *layout, bits);
        if (!view) {
            return 0;
        }
        // ySrc counts up from the bottom of the picture, while the decoded surface counts down
        // from its top.
        src.top = layout->height - ySrc - h;
        lines = static_cast<UINT>(layout->height);
    } else {
        // The bits hold `lines` scan lines from `startScan`; scans count from the bottom of a bottom-up DIB.
        int band = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(layout->height)));
        if (band <= 0) {
            return 0;
        }
        auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
        if (layout->topDown) {
            view = std::make_unique<Surface>(layout->width, band, layout->format, base,
                                             static_cast<ptrdiff_t>(layout->stride));
            src.top = ySrc - static_cast<int>(startScan);
        } else {
            view = std::make_unique<Surface>(layout->width, band, layout->format,
                                             base + (band - 1) * layout->stride,
                                             -static_cast<ptrdiff_t>(layout->stride));
            // View row 0 is the band's highest scan. With startScan 10, 20 lines, ySrc 12 and
            // height 5, the wanted scans are 12 to 16 and the top one, scan 16, is row 10 + 20 -
            // 12 - 5 = 13.
            src.top = static_cast<int>(startScan) + band - ySrc - h;
        }
        lines = static_cast<UINT>(band);
        view->palette() = infoPalette(info, *layout, usage, dc.get());
    }
    src.surface = view.get();
    blit(*dc, dc->sx(xDest), dc->sy(yDest), w, h, false, false, &src, SRCCOPY);
    // The result is the number of scan lines supplied, not how many rows became visible after
    // clipping.
    return static_cast<int>(lines);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    // Unlike SetDIBitsToDevice, this lookup admits page contexts, which are served by their own
    // branch below.
    auto dc = findDc(hdc);
    auto layout = LayoutOfInfo(info);
    if (!dc || !layout || !bits || destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) {
        return 0;
    }
    std::unique_ptr<Surface> view =
        rle(*layout) ? decodeRleInfo(info, *layout, bits) : topDownView(*layout, bits);
    if (!view) {
        return 0;
    }
    // A decoded run-length surface already has its colours from the packed block; only a plain
    // view needs the table attached.
    if (!rle(*layout)) {
        view->palette() = infoPalette(info, *layout, usage, dc.get());
    }
    bool mirrorX = false;
    bool mirrorY = false;
    // Turns a negative extent into a positive one over the same pixels: start 9 with size -10
    // becomes start 0 with size 10. Each negative extent toggles the flag, so negative source and
    // destination widths cancel out.
    auto normalize = [](int& start, int& size, bool& mirrored) {
        if (size < 0) {
            start = start + size + 1;
            size = -size;
            mirrored = !mirrored;
        }
    };
    normalize(xDest, destWidth, mirrorX);
    normalize(yDest, destHeight, mirrorY);
    normalize(xSrc, srcWidth, mirrorX);
    normalize(ySrc, srcHeight, mirrorY);
    if (dc->page) {
        // A page takes the picture itself, unmirrored and copied.
        if (mirrorX || mirrorY || rop != SRCCOPY) {
            win32::SetLastError(win32::ERROR_NOT_SUPPORTED);
            return 0;
        }
        // With a height of 100, ySrc 10 and 20 source rows, a bottom-up picture starts at row 70
        // from the top.
        int top = layout->topDown ? ySrc : layout->height - ySrc - srcHeight;
        return dc->page->DrawPicture(*view, xSrc, top, srcWidth, srcHeight, dc->dx(xDest), dc->dy(yDest),
                                     destWidth, destHeight)
                   ? srcHeight
                   : 0;
    }
    BlitSource src;
    src.surface = view.get();
    src.left = xSrc;
    src.width = srcWidth;
    src.height = srcHeight;
    // The source origin is the picture's lower-left corner for bottom-up DIBs.
    src.top = layout->topDown ? ySrc : layout->height - ySrc - srcHeight;
    blit(*dc, dc->sx(xDest), dc->sy(yDest), destWidth, destHeight, mirrorX, mirrorY, &src, rop);
    return srcHeight;
}

// Changes colours without touching pixels: the stored indices now read as the new entries. Writing
// stops at the end of the table, so a start beyond it returns 0, as does a section deeper than 8
// bits, whose table is empty.
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors) {
    auto dc = findDc(hdc);
    if (!dc || !dc->bitmap || !dc->bitmap->dibSection || !colors) {
        return 0;
    }
    auto& pal = dc->bitmap->surface->palette();
    UINT n = 0;
    for (UINT i = start; i < pal.size() && n < entries; ++i, ++n) {
        pal[i] =
            (static_cast<uint32_t>(colors[n].rgbRed) << 16) | (colors[n].rgbGreen << 8) | colors[n].rgbBlue;
    }
    return n;
}

// Reads the table in the same range-limited way; the return value says how many elements of
// `colors` were filled.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors) {
    auto dc = findDc(hdc);
    if (!dc || !dc->bitmap || !dc->bitmap->dibSection || !colors) {
        return 0;
    }
    const auto& pal = dc->bitmap->surface->palette();
    UINT n = 0;
    for (UINT i = start; i < pal.size() && n < entries; ++i, ++n) {
        colors[n] = RGBQUAD{static_cast<BYTE>(pal[i]), static_cast<BYTE>(pal[i] >> 8),
                            static_cast<BYTE>(pal[i] >> 16), 0};
    }
    return n;
}

}  // namespace platform::gdi
