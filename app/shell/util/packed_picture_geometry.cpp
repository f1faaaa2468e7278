// Packed pictures: quarter turns, nearest-pixel resizing, crops and fitting into a box.
#include <cmath>
#include <cstring>

#include "app/shell/util/packed_picture.h"
#include "app/shell/util/packed_picture_access.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

using namespace platform::win32;

namespace hubvane {

using picture::Locked;

namespace {

// Copies pixel (sx of a stored row of src) to (dx of a stored row of dst), same depth.
void copyPixel(const Locked& src, int srow, int sx, Locked& dst, int drow, int dx) {
    // Below 8 bits several pixels share a byte, so they are moved by index rather than by bytes.
    // The index keeps its meaning only if both pictures have the same palette, which the callers
    // ensure by passing the source's palette to NewPicture.
    const int bits = src.bits();
    if (bits < 8) {
        picture::SetIndex(dst.stored(drow), dx, bits, picture::IndexAt(src.stored(srow), sx, bits));
        return;
    }
    const int bytes = bits / 8;
    std::memcpy(dst.stored(drow) + static_cast<size_t>(dx) * bytes,
                src.stored(srow) + static_cast<size_t>(sx) * bytes, bytes);
}

struct Fitted {
    int width, height;
};

// Compares sw / sh with width / height by cross-multiplying in 64 bits, which avoids fractions.
// The relatively longer side fills the box and the other follows: 300 by 200 into 100 by 100 gives
// a height of 20000 / 300 = 66, or 67 with rounding. A very thin picture can come out as 0, for
// example 1000 by 1 into 100 by 100.
Fitted fitSize(int sw, int sh, int width, int height, bool rounding) {
    if (static_cast<int64_t>(sw) * height >= static_cast<int64_t>(sh) * width) {
        int64_t h = (static_cast<int64_t>(sh) * width + (rounding ? sw / 2 : 0)) / sw;
        return {width, static_cast<int>(h)};
    }
    int64_t w = (static_cast<int64_t>(sw) * height + (rounding ? sh / 2 : 0)) / sh;
    return {static_cast<int>(w), height};
}

// A 24-bit copy of any checked picture (the picture itself when it already is one: null `owned`).
HGLOBAL trueColour(PackedPicture p, HGLOBAL& owned) {
    // Cleared first, so that the caller can test `owned` on every path. It is set only for a new
    // block; when the result is `p` itself, it must not be freed.
    owned = nullptr;
    auto pic = Locked::Open(p);
    if (!pic) return nullptr;
    if (pic->bits() == 24) return p;
    HGLOBAL block = picture::NewPicture(&pic->header(), pic->width(), pic->height(), 24, 0, nullptr);
    auto out = Locked::Open(block);
    if (!out) return nullptr;
    for (int row = 0; row < pic->height(); ++row) {
        // Unlike DibConvertToTrueColor this also takes 32-bit pictures, whose fourth byte `bgr`
        // leaves out.
        for (int x = 0; x < pic->width(); ++x) pic->bgr(row, x, out->stored(row) + 3 * x);
    }
    owned = block;
    return block;
}

}  // namespace

PackedPicture DibRotate(PackedPicture p, int angle, RECT* outRect) {
    if (angle != 90 && angle != 180 && angle != 270) return nullptr;
    auto src = Locked::Open(p);
    if (!src) return nullptr;
    const int w = src->width(), h = src->height();
    // Quarter turns swap width and height, a half turn keeps them.
    const int nw = angle == 180 ? w : h, nh = angle == 180 ? h : w;
    HGLOBAL block = picture::NewPicture(&src->header(), nw, nh, src->bits(), src->colours(), src->palette());
    auto dst = Locked::Open(block);
    if (!dst) return nullptr;
    // Written only once the new picture exists, so a failed call leaves the caller's rectangle
    // untouched.
    if (outRect) *outRect = {0, 0, nw, nh};
    const int bits = src->bits();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return block;  // other depths: no pixels
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx, dy;  // from the top
            if (angle == 90) {
                // Clockwise, the top row becomes the right column. In a picture 3 wide and 2 high,
                // (0, 0) goes to dx = 1, dy = 0, the top right corner of the 2 by 3 result.
                dx = h - 1 - y;
                dy = x;
            } else if (angle == 180) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else {
                dx = y;
                dy = w - 1 - x;
            }
            // The turn is worked out from the top, while copyPixel takes stored rows, so both row
            // numbers are flipped, each with its own picture's height.
            copyPixel(*src, h - 1 - y, x, *dst, nh - 1 - dy, dx);
        }
    }
    return block;
}

PackedPicture DibResize(PackedPicture p, int width, int height, int keepAspect, int rounding) {
    auto src = Locked::Open(p);
    if (!src || src->bits() == 32 || width <= 0 || height <= 0) return nullptr;
    const int sw = src->width(), sh = src->height();
    // From here the requested size is only a box. If fitting brings a side down to 0, NewPicture
    // refuses it and the result is null.
    if (keepAspect) {
        Fitted f = fitSize(sw, sh, width, height, rounding != 0);
        width = f.width;
        height = f.height;
    }
    // Only an exact grey ramp keeps 8 bits. Any other palette picture has its colours looked up
    // and comes out at 24 bits.
    const bool grey = src->isGray();
    HGLOBAL block = grey ? picture::NewPicture(&src->header(), width, height, 8, 256, src->palette())
                         : picture::NewPicture(&src->header(), width, height, 24, 0, nullptr);
    auto dst = Locked::Open(block);
    if (!dst) return nullptr;
    for (int row = 0; row < height; ++row) {
        // Rounds down, so the last row stays inside the source: 100 rows resized to 40 take row 39
        // from 39 * 100 / 40 = 97. Stored rows are used on both sides, so the counting starts at
        // the bottom.
        const int srow = static_cast<int>(static_cast<int64_t>(row) * sh / height);
        uint8_t* out = dst->stored(row);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * sw / width);
            if (grey)
                out[x] = src->stored(srow)[sx];
            else
                src->bgr(srow, sx, out + 3 * x);
        }
    }
    return block;
}

PackedPicture DibCrop(PackedPicture p, const RECT* rect) {
    if (!rect) return nullptr;
    WORD w = 0, h = 0;
    if (!DibGetSize(p, &w, &h)) return nullptr;
    RECT r = *rect;
    // Left is not limited to the width, nor right to 0. A rectangle wholly beside the picture ends
    // with no positive width, and DibCropRows turns that into null.
    if (r.left < 0) r.left = 0;
    if (r.right > w) r.right = w;
    if (r.top < 0) r.top = 0;
    if (r.top > h) r.top = h;
    if (r.bottom < 0) r.bottom = 0;
    if (r.bottom > h) r.bottom = h;
    // Flips the rows, so top and bottom change places: in a picture 100 high, rows 10 to 30 from
    // the top are stored rows 70 to 90.
    RECT stored{r.left, h - r.bottom, r.right, h - r.top};
    return DibCropRows(p, &stored);
}

PackedPicture DibCropRows(PackedPicture p, const RECT* rect) {
    if (!rect) return nullptr;
    auto src = Locked::Open(p);
    if (!src) return nullptr;
    const RECT& r = *rect;
    // Taken in 64 bits, so that extreme corners cannot wrap into a size that looks valid.
    const int64_t w = static_cast<int64_t>(r.right) - r.left, h = static_cast<int64_t>(r.bottom) - r.top;
    if (w <= 0 || h <= 0 || r.left < 0 || r.top < 0 || r.left + w > src->width() || r.top + h > src->height())
        return nullptr;
    HGLOBAL block = picture::NewPicture(&src->header(), static_cast<int>(w), static_cast<int>(h), src->bits(),
                                        src->colours(), src->palette());
    auto dst = Locked::Open(block);
    if (!dst) return nullptr;
    for (int row = 0; row < h; ++row) {
        // Whole-byte pixels are copied a row at a time. Smaller ones go singly, because the left
        // edge may fall in the middle of a byte.
        if (src->bits() >= 8) {
            const int bytes = src->bits() / 8;
            std::memcpy(dst->stored(row), src->stored(row + r.top) + static_cast<size_t>(r.left) * bytes,
                        static_cast<size_t>(w) * bytes);
            continue;
        }
        for (int x = 0; x < w; ++x) copyPixel(*src, row + r.top, r.left + x, *dst, row, x);
    }
    return block;
}

PackedPicture DibFitToBox(PackedPicture p, int boxWidth, int boxHeight, COLORREF fill, int tight) {
    if (boxWidth < 1 || boxHeight < 1) return nullptr;
    WORD sw = 0, sh = 0;
    if (!DibGetSize(p, &sw, &sh)) return nullptr;
    // The ratios decide which side fills the box. 400 by 200 in a box of 100 by 100 compares 2
    // with 1, so the width becomes 100, the height 50 and the top margin 25.
    const double a = static_cast<double>(sw) / sh, b = static_cast<double>(boxWidth) / boxHeight;
    int w, h, left = 0, top = 0;
    if (a >= b) {
        w = boxWidth;
        h = static_cast<int>(boxWidth / a);
        // Keeps a very flat picture visible as one row instead of losing it.
        if (h < 1) h = 1;
        top = static_cast<int>((boxHeight - h + 1) * 0.5);
    } else {
        h = boxHeight;
        w = static_cast<int>(boxHeight * a);
        if (w < 1) w = 1;
        // The + 1 gives an odd spare pixel to the left margin: 5 spare become 3 and 2. With none
        // spare, 0.5 is cut to 0, so the picture still fits.
        left = static_cast<int>((boxWidth - w + 1) * 0.5);
    }
    // The result is then exactly the fitted size, and any margin would push the picture out of it.
    if (tight) left = top = 0;
    HGLOBAL result = platform::qwikit::QkDibNew(tight ? w : boxWidth, tight ? h : boxHeight, 24, 0, fill);
    if (!result) return nullptr;
    // Grey, palette and 16- or 32-bit pictures go through 24 bits, so that they paste into the 24-bit box.
    HGLOBAL owned = nullptr;
    HGLOBAL colour = trueColour(p, owned);
    HGLOBAL scaledPicture = colour ? platform::qwikit::QkDibResampleHQ(colour, w, h) : nullptr;
    // Freed as soon as the resampled picture has been made, before the result is tested, so that
    // success and failure both release it. The caller's own picture never arrives here.
    if (owned) GlobalFree(owned);
    // DibPaste refuses a picture that differs in depth or does not fit. Both blocks made here are
    // then freed and the caller gets null, not an empty box.
    if (!scaledPicture || !DibPaste(result, scaledPicture, left, top)) {
        if (scaledPicture) GlobalFree(scaledPicture);
        GlobalFree(result);
        return nullptr;
    }
    GlobalFree(scaledPicture);
    return result;
}

}  // namespace hubvane
