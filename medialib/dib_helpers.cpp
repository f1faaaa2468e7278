// DIB helpers: creation, widening to 24 bits, pasting, cropping and the 216-colour dither.
#include "medialib/dib_helpers.h"

#include <cstring>
#include <vector>

#include "medialib/dib_lock.h"
#include "platform/win32/memory.h"

using namespace platform::win32;
using platform::qwikit::DibHeader;
using platform::qwikit::DibView;

namespace medialib {

namespace {

// Creates, converts, pastes, crops and dithers packed DIBs in global memory. Functions that return
// a picture get its block from allocDib, which checks the size and writes the header, and they
// rely on its zero fill for black pixels, row padding and unused colour entries. Existing pictures
// are read through LockedDib, whose rows are counted from the top whatever the stored order. The
// caller owns each returned block. The 216-colour functions convert between channel levels and
// palette indices, and DibTo216Colors uses both directions.
constexpr LONG kPelsPerMeter = 7874;  // 200 dots per inch

// A new bottom-up DIB with a zeroed colour table of `colours` entries; null when too large.
HGLOBAL allocDib(const DibHeader& like, LONG width, LONG height, int bitCount, DWORD colours) {
    DWORD row = DibRowBytes(width, bitCount);
    if (width <= 0 || height <= 0 || row == 0) return nullptr;
    // The product is taken in 64 bits so that large sides cannot wrap around and pass the limit.
    if (static_cast<int64_t>(width) * height > platform::qwikit::PixelLimit()) return nullptr;
    const uint64_t image = static_cast<uint64_t>(row) * static_cast<uint64_t>(height);
    const uint64_t total = sizeof(DibHeader) + colours * 4ull + image;
    if (image > 0x7FFFFFFFull || total > 0x7FFFFFFFull) return nullptr;
    HGLOBAL mem = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
    if (!mem) return nullptr;
    auto* h = static_cast<DibHeader*>(GlobalLock(mem));
    *h = like;
    // The header copied from the source is now overwritten wherever the new picture may differ, so
    // that mainly the resolution carries over.
    h->biSize = sizeof(DibHeader);
    h->biWidth = width;
    // The height is known to be positive here, so the new picture is bottom-up even when the
    // copied header described a top-down one.
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(bitCount);
    h->biCompression = 0;
    h->biSizeImage = static_cast<DWORD>(image);
    h->biClrUsed = bitCount <= 8 ? colours : 0;
    h->biClrImportant = bitCount <= 8 ? h->biClrImportant : 0;
    GlobalUnlock(mem);
    return mem;
}

DibHeader defaultHeader() {
    DibHeader h{};
    h.biXPelsPerMeter = kPelsPerMeter;
    h.biYPelsPerMeter = kPelsPerMeter;
    return h;
}

// Pixel x of a row of 1, 4 or 8 bits.
int indexAt(const BYTE* row, int x, int bits) {
    if (bits == 8) return row[x];
    // The left pixel of a pair sits in the high half of the byte.
    if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Neighbouring pixels share a byte below 8 bits, so only the pixel's own bits are replaced and the
// rest are kept.
void setIndexAt(BYTE* row, int x, int bits, int value) {
    if (bits == 8) {
        row[x] = static_cast<BYTE>(value);
    } else if (bits == 4) {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0x0F << shift)) | ((value & 0x0F) << shift));
    } else {
        const int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<BYTE>((row[x >> 3] & ~(1 << shift)) | ((value & 1) << shift));
    }
}

// Division rounding half away from zero.
int divRound(int sum, int divisor) {
    // Integer division cuts towards zero, so a negative sum is negated first to round like a
    // positive one: 12 / 8 gives 2 and -12 / 8 gives -2.
    return sum >= 0 ? (sum + divisor / 2) / divisor : -((-sum + divisor / 2) / divisor);
}

}  // namespace

DWORD DibRowBytes(LONG width, int bitCount) {
    if (width < 0 || bitCount <= 0) return 0;
    // Bits are rounded up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, so 8 words or
    // 32 bytes.
    const uint64_t bytes = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(bytes);
}

HGLOBAL DibCreate(int width, int height, COLORREF colour, int paletted) {
    const int bits = paletted ? 8 : 24;
    HGLOBAL mem = allocDib(defaultHeader(), width, height, bits, paletted ? 256 : 0);
    if (!mem) return nullptr;
    auto* base = static_cast<BYTE*>(GlobalLock(mem));
    BYTE* pixels = base + sizeof(DibHeader);
    if (paletted) {
        for (int i = 0; i < 256; ++i) {
            // Equal blue, green and red make entry i the grey of level i; the fourth byte stays 0.
            pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = static_cast<BYTE>(i);
        }
        pixels += 256 * 4;
    }
    const DWORD row = DibRowBytes(width, bits);
    // With a palette only the low byte counts, so 0x123400 is index 0 and needs no filling.
    const bool black = paletted ? (colour & 0xFF) == 0 : (colour & 0xFFFFFF) == 0;
    for (int y = 0; y < height && !black; ++y) {  // the block is zero-filled already
        BYTE* p = pixels + static_cast<size_t>(y) * row;
        if (paletted) {
            // Only width bytes are written, not the whole row, which leaves the padding at 0.
            std::memset(p, colour & 0xFF, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x) {
                p[x * 3] = GetBValue(colour);
                p[x * 3 + 1] = GetGValue(colour);
                p[x * 3 + 2] = GetRValue(colour);
            }
        }
    }
    GlobalUnlock(mem);
    return mem;
}

HGLOBAL DibConvertToTrueColor(HGLOBAL dib) {
    LockedDib src(dib);
    const DibView* v = src.view();
    if (!v) return nullptr;
    const int bits = v->bitCount();
    // 24-bit input is refused as well, so the caller must be ready for null when there is nothing
    // to widen.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16) return nullptr;
    // A colour count of 0 means 2^depth; the caller's header is left as it is.
    HGLOBAL mem = allocDib(v->header(), v->width(), v->height(), 24, 0);
    if (!mem) return nullptr;
    LockedDib dst(mem);
    const int w = v->width();
    const auto pal = v->palette();
    const int count = v->paletteCount();
    for (int y = 0; y < v->height(); ++y) {
        const BYTE* in = v->row(y);
        BYTE* out = dst.row(y);
        for (int x = 0; x < w; ++x) {
            BYTE* o = out + x * 3;
            if (bits == 16) {
                const unsigned p = in[x * 2] | (in[x * 2 + 1] << 8);
                // Blue is in the lowest five bits. Shifting by 3 makes the brightest level, 31,
                // into 248 rather than 255.
                o[0] = static_cast<BYTE>((p & 0x1F) << 3);
                o[1] = static_cast<BYTE>(((p >> 5) & 0x1F) << 3);
                o[2] = static_cast<BYTE>(((p >> 10) & 0x1F) << 3);
            } else {
                const int i = indexAt(in, x, bits);
                // A pixel whose index lies beyond the colour table stays black. Table entries
                // already have the blue, green, red order of 24-bit pixels, so three bytes are
                // copied as they are.
                if (i < count) std::memcpy(o, &pal[static_cast<size_t>(i) * 4], 3);
            }
        }
    }
    return mem;
}

int DibGetSize(HGLOBAL dib, WORD* width, WORD* height) {
    // The header is not parsed here, so the size can be read from a block whose contents the full
    // check would refuse.
    LockedDib d(dib, false);
    if (!d.bytes() || d.size() < sizeof(DibHeader)) return 0;
    if (width) *width = static_cast<WORD>(d.header()->biWidth & 0xFFFF);
    if (height) *height = static_cast<WORD>(d.header()->biHeight & 0xFFFF);
    return 1;
}

COLORREF DibGetPaletteColor(HGLOBAL dib, int index) {
    LockedDib d(dib);
    const DibView* v = d.view();
    // The 0 returned for a bad block or index looks the same as a black entry.
    if (!v || index < 0 || index >= v->paletteCount()) return 0;
    const auto e = v->palette().subspan(static_cast<size_t>(index) * 4, 4);
    return RGB(e[2], e[1], e[0]);
}

int DibPaste(HGLOBAL dst, HGLOBAL src, int x, int y) {
    if (!dst || !src || x < 0 || y < 0) return 0;
    LockedDib to(dst), from(src);
    const DibView *d = to.view(), *s = from.view();
    if (!d || !s || d->bitCount() != s->bitCount() || (s->bitCount() != 8 && s->bitCount() != 24)) return 0;
    // Nothing is clipped: a source that does not fit completely is refused before a byte is
    // written. The 64-bit sums keep a large x or y from overflowing.
    if (static_cast<int64_t>(x) + s->width() > d->width() ||
        static_cast<int64_t>(y) + s->height() > d->height())
        return 0;
    const size_t bpp = static_cast<size_t>(s->bitCount() / 8);
    // For 8 bits the indices are copied without comparing the colour tables, so the colours hold
    // only if both tables agree.
    for (int r = 0; r < s->height(); ++r)
        std::memcpy(to.row(y + r) + x * bpp, s->row(r), static_cast<size_t>(s->width()) * bpp);
    return 1;
}

HGLOBAL DibCrop(HGLOBAL dib, const RECT* rect) {
    if (!dib || !rect) return nullptr;
    LockedDib src(dib);
    const DibView* v = src.view();
    if (!v) return nullptr;
    const int bits = v->bitCount();
    if (bits != 24 && bits != 8 && bits != 4 && bits != 1) return nullptr;
    const LONG left = rect->left < 0 ? 0 : rect->left, top = rect->top < 0 ? 0 : rect->top;
    const LONG right = rect->right > v->width() ? v->width() : rect->right;
    const LONG bottom = rect->bottom > v->height() ? v->height() : rect->bottom;
    // This also catches a rectangle wholly outside the picture: from 120 to 150 in a width of 100,
    // right becomes 100 and falls below left.
    if (right <= left || bottom <= top) return nullptr;
    const DWORD colours = static_cast<DWORD>(v->paletteCount());
    HGLOBAL mem = allocDib(v->header(), right - left, bottom - top, bits, colours);
    if (!mem) return nullptr;
    LockedDib dst(mem);
    // The whole table is copied, so the pixel indices keep their meaning.
    if (colours) std::memcpy(dst.bytes() + sizeof(DibHeader), v->palette().data(), colours * 4);
    for (LONG r = top; r < bottom; ++r) {
        const BYTE* in = v->row(static_cast<int>(r));
        BYTE* out = dst.row(static_cast<int>(r - top));
        if (bits == 24) {
            std::memcpy(out, in + left * 3, static_cast<size_t>(right - left) * 3);
        } else {
            // The left edge may fall inside a byte, so packed pixels move one by one: at 1 bit
            // with left = 3, bit 4 of the source goes to bit 7.
            for (LONG c = left; c < right; ++c)
                setIndexAt(out, static_cast<int>(c - left), bits, indexAt(in, static_cast<int>(c), bits));
        }
    }
    return mem;
}

// The thresholds lie halfway between the multiples of 51 that the levels stand for. Values below 0
// or above 255, which the dither can produce, end at level 0 or 5.
int ColorLevel216(int v) {
    if (v < 26) return 0;
    if (v < 77) return 1;
    if (v < 128) return 2;
    if (v < 179) return 3;
    if (v < 230) return 4;
    return 5;
}

// Red 255, green 128 and blue 0 have levels 5, 3 and 0, giving 5 + 18 + 0 = 23. The largest index
// is 215.
int PaletteIndex216(int red, int green, int blue) {
    return ColorLevel216(red) + 6 * ColorLevel216(green) + 36 * ColorLevel216(blue);
}

int GifCubePalette(int index, int channel) {
    if (index < 0 || index >= 216) return 0;
    // This undoes PaletteIndex216: entry 23 gives red level 5, green level 3 and blue level 0, so
    // 255, 153 and 0.
    const int level = channel == 0 ? index % 6 : channel == 1 ? (index / 6) % 6 : index / 36;
    return level * 51;
}

HGLOBAL DibTo216Colors(HGLOBAL dib24) {
    LockedDib src(dib24);
    const DibView* v = src.view();
    if (!v || v->bitCount() != 24) return nullptr;
    DibHeader like = v->header();
    like.biClrImportant = 256;
    HGLOBAL mem = allocDib(like, v->width(), v->height(), 8, 256);
    if (!mem) return nullptr;
    LockedDib dst(mem);
    BYTE lut[3][256]{};  // red, green, blue of each entry
    BYTE* pal = dst.bytes() + sizeof(DibHeader);
    // Entries 216 to 255 stay black, and the dither never picks them.
    for (int i = 0; i < 216; ++i) {
        for (int c = 0; c < 3; ++c) lut[c][i] = static_cast<BYTE>(GifCubePalette(i, c));
        pal[i * 4] = lut[2][i];
        pal[i * 4 + 1] = lut[1][i];
        pal[i * 4 + 2] = lut[0][i];
    }
    const int w = v->width(), rows = v->height();
    // Errors (red, green, blue) of the row done before and of the row being done.
    std::vector<int> above(static_cast<size_t>(w) * 3, 0), current(static_cast<size_t>(w) * 3, 0);
    // Neighbours outside the picture count as error 0, so the formulas below can name them at
    // either edge.
    auto err = [&](const std::vector<int>& e, int x, int c) { return x >= 0 && x < w ? e[x * 3 + c] : 0; };
    // Rows in stored order, the first stored row first.
    for (int s = 0; s < rows; ++s) {
        const int y = v->topDown() ? s : rows - 1 - s;
        const BYTE* in = v->row(y);
        BYTE* out = dst.row(y);
        for (int x = 0; x < w; ++x) {
            int value[3];
            for (int c = 0; c < 3; ++c) {
                const int pixel = in[x * 3 + 2 - c];  // stored blue, green, red
                // The first row has no row above it, so the left pixel's whole error carries over.
                // Later rows divide by the sum of the weights in use: 5 + 3 = 8 in the first
                // column, 5 + 3 + 1 + 7 = 16 elsewhere.
                if (s == 0)
                    value[c] = pixel + err(current, x - 1, c);
                else if (x == 0)
                    value[c] = pixel + divRound(5 * err(above, x, c) + 3 * err(above, x + 1, c), 8);
                else
                    value[c] = pixel + divRound(5 * err(above, x, c) + 3 * err(above, x + 1, c) +
                                                    err(above, x - 1, c) + 7 * err(current, x - 1, c),
                                                16);
            }
            const int index = PaletteIndex216(value[0], value[1], value[2]);
            out[x] = static_cast<BYTE>(index);
            // The value is not clamped before the error is taken: 100 maps to 102 and leaves -2,
            // while 300 maps to 255 and leaves 45.
            for (int c = 0; c < 3; ++c) current[x * 3 + c] = value[c] - lut[c][index];
        }
        // The finished row becomes the one above. The old errors now in current do no harm,
        // because a later row reads only the entry to the left, which it has just written.
        above.swap(current);
    }
    return mem;
}

}  // namespace medialib
