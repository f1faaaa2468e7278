// Packed pictures: creation, queries, drawing, conversion, pastes, mask blending and block copies.
#include "app/shell/util/packed_picture.h"

#include <cstdlib>
#include <cstring>

#include "app/shell/util/packed_picture_access.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/memory.h"

using namespace platform::win32;
using namespace platform::gdi;

namespace hubvane {

using picture::Locked;

namespace {

// Creates, queries, draws, converts, pastes and blends bitmaps held in global memory blocks. The
// picture functions open their blocks through Locked, which checks the layout and holds the lock
// until the function returns. New pictures come from picture::NewPicture, are filled row by row
// and go back to the caller as an unlocked handle. The two paste functions share one worker, as do
// the two draw functions. GlobalDuplicate works on raw memory and does no picture checks.
constexpr LONG kPelsPerMetre = 7874;
constexpr size_t kSlack = 10;

// Filled on the first call. Entry 255 is written last, and its red value is 255 once the loop has
// run, so a zero there means the ramp is not built yet.
RGBQUAD greyRamp[256];
const RGBQUAD* greyPalette() {
    if (greyRamp[255].rgbRed == 0) {
        for (int i = 0; i < 256; ++i) greyRamp[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    }
    return greyRamp;
}

// The result says that the DC and the picture were usable; what the GDI calls return is not looked
// at.
int drawPicture(HDC dc, PackedPicture p, const RECT* stretchTo, int x, int y) {
    if (!dc) return 0;
    auto pic = Locked::Open(p);
    if (!pic) return 0;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&pic->header());
    if (stretchTo) {
        StretchDIBits(dc, stretchTo->left, stretchTo->top, stretchTo->right - stretchTo->left,
                      stretchTo->bottom - stretchTo->top, 0, 0, pic->width(), pic->height(), pic->pixels(),
                      info, DIB_RGB_COLORS, SRCCOPY);
    } else {
        // Start scan 0 and a line count equal to the height hand over the whole picture in one
        // call.
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(pic->width()), static_cast<DWORD>(pic->height()), 0, 0,
                          0, static_cast<UINT>(pic->height()), pic->pixels(), info, DIB_RGB_COLORS);
    }
    return 1;
}

// At 8 bits the whole COLORREF is compared with the index, so a colour above 255 matches no pixel.
// At 24 bits the channels are compared in stored order, blue first: for a wanted blue of 255, a
// stored 240 is near (15 apart) and 239 is not (16 apart).
bool skipPixel(const uint8_t* s, int bytes, COLORREF colour) {
    if (bytes == 1) return s[0] == colour;
    auto near = [](int a, int b) { return std::abs(a - b) < 16; };
    return near(s[0], GetBValue(colour)) && near(s[1], GetGValue(colour)) && near(s[2], GetRValue(colour));
}

int paste(PackedPicture target, PackedPicture source, int x, int y, const COLORREF* transparent) {
    if (!target || !source) return 0;
    auto t = Locked::Open(target);
    if (!t) return 0;
    auto s = Locked::Open(source);
    if (!s) return 0;
    // Only whole-byte pixels can be copied this way.
    if ((t->bits() != 8 && t->bits() != 24) || s->bits() != t->bits()) return 0;
    // The sums are made in 64 bits so that a large x or y cannot wrap round and pass. These tests
    // come before the first write, which is why a refused paste leaves the target as it was.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + s->width() > t->width() ||
        static_cast<int64_t>(y) + s->height() > t->height())
        return 0;
    const int bytes = t->bits() / 8;
    for (int row = 0; row < s->height(); ++row) {
        // Both rows are counted from the top, since stored row numbers of pictures with different
        // heights do not line up.
        const uint8_t* from = s->fromTop(row);
        uint8_t* to = t->fromTop(y + row) + static_cast<size_t>(x) * bytes;
        if (!transparent) {
            // Source and target may be the same block. It then fits only at (0, 0) and each row is
            // copied onto itself, which memmove allows.
            std::memmove(to, from, static_cast<size_t>(s->width()) * bytes);
            continue;
        }
        for (int col = 0; col < s->width(); ++col, from += bytes, to += bytes) {
            if (!skipPixel(from, bytes, *transparent)) std::memcpy(to, from, bytes);
        }
    }
    return 1;
}

// Right and bottom are exclusive. `scaled` relies on this: x - left stays below the rectangle's
// width, so the scaled column stays below the picture's width. A reversed rectangle contains no
// point.
bool inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Pixel of a picture stretched over a rectangle, at (x, y) of the result (inside the rectangle).
const uint8_t* scaled(const Locked& p, const RECT& r, int x, int y, int bytes) {
    // For a picture 100 wide over a rectangle from 50 to 250, x = 149 gives 99 * 100 / 200 =
    // column 49.
    int64_t sx = static_cast<int64_t>(x - r.left) * p.width() / (r.right - r.left);
    int64_t sy = static_cast<int64_t>(y - r.top) * p.height() / (r.bottom - r.top);
    return p.fromTop(static_cast<int>(sy)) + sx * bytes;
}

}  // namespace

PackedPicture DibCreate(int width, int height, COLORREF fill, int grey) {
    BITMAPINFOHEADER like{};
    // Only the resolution matters in this header; NewPicture sets the size, depth and colour
    // fields itself.
    like.biXPelsPerMeter = like.biYPelsPerMeter = kPelsPerMetre;
    HGLOBAL block = grey ? picture::NewPicture(&like, width, height, 8, 256, greyPalette())
                         : picture::NewPicture(&like, width, height, 24, 0, nullptr);
    if (!block) return nullptr;
    auto pic = Locked::Open(block);
    for (int row = 0; row < height; ++row) {
        uint8_t* r = pic->stored(row);
        if (grey) {
            // GetRValue is the low byte of the COLORREF. With the grey ramp as palette, that index
            // shows as the grey of the same value.
            std::memset(r, GetRValue(fill), static_cast<size_t>(width));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red, while a COLORREF has red in its low byte.
            // Padding bytes at the row end keep the zeros of the new block.
            r[3 * x] = GetBValue(fill);
            r[3 * x + 1] = GetGValue(fill);
            r[3 * x + 2] = GetRValue(fill);
        }
    }
    return block;
}

int DibIsGray8(PackedPicture p) {
    auto pic = Locked::Open(p);
    return pic && pic->isGray() ? 1 : 0;
}

int DibGetSize(PackedPicture p, WORD* width, WORD* height) {
    auto pic = Locked::Open(p);
    if (!pic) return 0;
    if (width) *width = static_cast<WORD>(pic->width());
    if (height) *height = static_cast<WORD>(pic->height());
    return 1;
}

int DibDraw(HDC dc, PackedPicture p, int x, int y) {
    return drawPicture(dc, p, nullptr, x, y);
}

int DibStretchDraw(HDC dc, PackedPicture p, const RECT* rect) {
    return rect ? drawPicture(dc, p, rect, 0, 0) : 0;
}

PackedPicture DibConvertToTrueColor(PackedPicture p) {
    auto src = Locked::Open(p);
    if (!src || src->bits() > 16) return nullptr;
    // The implied colour count is written into the source header, as the converters always did.
    if (src->bits() <= 8 && src->header().biClrUsed == 0) src->header().biClrUsed = 1u << src->bits();
    HGLOBAL block = picture::NewPicture(&src->header(), src->width(), src->height(), 24, 0, nullptr);
    // Open gives nothing for a null handle, so the test below also covers a failed NewPicture.
    auto dst = Locked::Open(block);
    if (!dst) return nullptr;
    // Both pictures are bottom-up with the same height, so stored rows match one to one and need
    // no flip.
    for (int row = 0; row < src->height(); ++row) {
        uint8_t* out = dst->stored(row);
        for (int x = 0; x < src->width(); ++x) src->bgr(row, x, out + 3 * x);
    }
    return block;
}

int DibPaste(PackedPicture target, PackedPicture source, int x, int y) {
    return paste(target, source, x, y, nullptr);
}

int DibPasteTransparent(PackedPicture target, PackedPicture source, int x, int y, COLORREF colour) {
    return paste(target, source, x, y, &colour);
}

PackedPicture DibBlendWithMask(PackedPicture base, PackedPicture overlay, PackedPicture mask,
                               const RECT* overlayRect, const RECT* maskRect) {
    if (!base || !overlay || !mask || !overlayRect || !maskRect) return nullptr;
    const RECT& orc = *overlayRect;
    const RECT& mrc = *maskRect;
    // `inside` would reject an empty rectangle anyway and the result would be a plain copy of the
    // base; this test makes it null instead.
    if (orc.right == orc.left || orc.bottom == orc.top || mrc.right == mrc.left || mrc.bottom == mrc.top)
        return nullptr;
    auto b = Locked::Open(base);
    auto o = Locked::Open(overlay);
    auto m = Locked::Open(mask);
    if (!b || !o || !m || b->bits() != 24 || o->bits() != 24 || m->bits() != 8) return nullptr;
    HGLOBAL block = picture::NewPicture(&b->header(), b->width(), b->height(), 24, 0, nullptr);
    auto out = Locked::Open(block);
    if (!out) return nullptr;
    for (int y = 0; y < b->height(); ++y) {
        const uint8_t* from = b->fromTop(y);
        uint8_t* to = out->fromTop(y);
        for (int x = 0; x < b->width(); ++x, from += 3, to += 3) {
            // Outside its rectangle the mask counts as 0, which keeps the base pixel.
            int mv = inside(mrc, x, y) ? *scaled(*m, mrc, x, y, 1) : 0;
            if (mv && inside(orc, x, y)) {
                const uint8_t* ov = scaled(*o, orc, x, y, 3);
                // Mask 255 gives the overlay, lower values mix in the base. Overlay 200, base 100
                // and mask 128 give 200 * 128 / 255 = 100 plus 100 * 127 / 255 = 49, so 149. The
                // two parts cannot exceed mv and 255 - mv, so the sum fits a byte.
                for (int c = 0; c < 3; ++c)
                    to[c] = static_cast<uint8_t>(ov[c] * mv / 255 + from[c] * (255 - mv) / 255);
            } else {
                std::memcpy(to, from, 3);
            }
        }
    }
    return block;
}

HGLOBAL GlobalDuplicate(HGLOBAL block) {
    if (!block) return nullptr;
    size_t size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (!from) return nullptr;
    // GHND zeroes the block, so the extra bytes after the copied contents are 0. The size comes
    // from GlobalSize, so copying a copy adds the extra bytes again.
    HGLOBAL copy = GlobalAlloc(GHND, size + kSlack);
    if (copy) {
        std::memcpy(GlobalLock(copy), from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(block);
    return copy;
}

}  // namespace hubvane
