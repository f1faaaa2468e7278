// Raster operations, area painting and blits (BitBlt, StretchBlt, PatBlt, TransparentBlt, pixels, fills).
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform::gdi::detail {

namespace {

// Combines source, brush pattern and destination pixels under Windows raster operation codes, and
// builds the blit, fill, frame and invert calls on that. These calls resolve their handles, move
// logical coordinates to surface pixels and end in paintArea, for operations without a source, or
// in blit, which itself falls back to paintArea when no source is needed. Both clip to the
// context's visible region before touching pixels, and the direct row writes that follow rely on
// that clip. Colours are handled as 0xRRGGBB pixel values inside and converted from and to
// COLORREF at the edges.
constexpr uint32_t kRgb = 0xFFFFFF;

// Bits 16 to 23 of rop are a truth table indexed by P << 2 | S << 1 | D. Shifting by 2 lines each
// S = 1 entry up with its S = 0 twin, and 0x33 keeps those four pairs; a difference means the
// source matters. SRCCOPY, 0xCC: 0x33 ^ 0xCC = 0xFF, so yes. PATCOPY, 0xF0: 0x3C ^ 0xF0 = 0xCC,
// and 0xCC & 0x33 = 0, so no.
bool usesSource(DWORD rop) {
    return (((rop >> 2) ^ rop) & 0x00330000) != 0;
}
// Compares the P = 1 half of the code with the P = 0 half. SRCCOPY has 0xC in both, so it needs no
// brush.
bool usesPattern(DWORD rop) {
    return (((rop >> 4) ^ rop) & 0x000F0000) != 0;
}
// Neighbouring bits differ in D alone. DSTINVERT, 0x55, alternates 1 and 0 and so reads the
// destination; SRCCOPY, 0xCC, holds equal pairs and does not.
bool usesDest(DWORD rop) {
    return (((rop >> 1) ^ rop) & 0x00550000) != 0;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

}  // namespace

// The named cases are shortcuts for what the loop would give. 0x88 has bits 3 and 7 set, that is S
// and D with P either way, which reduces to s & d. The final mask drops the top byte that the ~
// terms set.
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
        case 0xCC:
            return s & kRgb;
        case 0xF0:
            return p & kRgb;
        case 0x00:
            return 0;
        case 0xFF:
            return kRgb;
        case 0x55:
            return ~d & kRgb;
        case 0x66:
            return (s ^ d) & kRgb;
        case 0x88:
            return s & d & kRgb;
        case 0xEE:
            return (s | d) & kRgb;
        default:
            break;
    }
    // Truth table: bit (P << 2 | S << 1 | D) of the code is the result for those inputs.
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((code >> i) & 1) {
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
    }
    return r & kRgb;
}

// Modes run from 1 to 16, hence the minus one. R2_XORPEN is 7, so the table is 6 with bits 1 and 2
// set: ~pen & d | pen & ~d, which is the exclusive or.
uint32_t rop2(int mode, uint32_t pen, uint32_t d) {
    if (mode == R2_COPYPEN) {
        return pen & kRgb;
    }
    // Truth table of mode - 1: bit (P << 1 | D).
    unsigned table = static_cast<unsigned>(mode - 1) & 15;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        if ((table >> i) & 1) {
            r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? d : ~d);
        }
    }
    return r & kRgb;
}

// Paints an operation that has no source operand; the source reads as 0. The brush may be null as
// long as the code does not depend on the pattern, as with inversion by 0x55. area is in surface
// pixels.
void paintArea(DcObject& dc, const Region& area, const BrushObject* brush, uint8_t code) {
    if (!dc.surface) {
        return;
    }
    Region clipped = area;
    clipped.intersect(dc.visible());
    Surface& s = *dc.surface;
    bool pattern = (((code >> 4) ^ code) & 0x0F) != 0;
    bool dest = (((code >> 1) ^ code) & 0x55) != 0;
    if (pattern && (!brush || brushIsNull(*brush))) {
        return;  // a null brush paints nothing
    }
    bool solid = !pattern || brush->style == BS_SOLID || brush->dcBrush;
    uint32_t solidColor = pattern && solid ? brushPixel(dc, *brush, 0, 0) : 0;
    for (const auto& b : clipped.boxes()) {
        if (solid && !dest && s.format() == PixelFormat::Bgra32 && b.x2 > b.x1 && b.y2 > b.y1) {
            // One row of the box filled, the others copied from it.
            const uint32_t v = rop3(code, solidColor, 0, 0);
            const size_t bytes = static_cast<size_t>(b.x2 - b.x1) * 4;
            uint8_t* first = s.row(b.y1) + static_cast<ptrdiff_t>(b.x1) * 4;
            for (size_t i = 0; i < bytes; i += 4) {
                store32(first + i, v);
            }
            for (int y = b.y1 + 1; y < b.y2; ++y) {
                std::memcpy(s.row(y) + static_cast<ptrdiff_t>(b.x1) * 4, first, bytes);
            }
            continue;
        }
        for (int y = b.y1; y < b.y2; ++y) {
            for (int x = b.x1; x < b.x2; ++x) {
                uint32_t p = pattern ? (solid ? solidColor : brushPixel(dc, *brush, x, y)) : 0;
                uint32_t d = dest ? s.pixel(x, y) : 0;
                s.setPixel(x, y, rop3(code, p, 0, d));
            }
        }
    }
}

void paintSolid(DcObject& dc, const Region& area, uint32_t color, int mode) {
    if (!dc.surface || mode == R2_NOP) {
        return;
    }
    Region clipped = area;
    clipped.intersect(dc.visible());
    Surface& s = *dc.surface;
    for (const auto& b : clipped.boxes()) {
        for (int y = b.y1; y < b.y2; ++y) {
            for (int x = b.x1; x < b.x2; ++x) {
                s.setPixel(x, y, mode == R2_COPYPEN ? color : rop2(mode, color, s.pixel(x, y)));
            }
        }
    }
}

// Takes the cheapest path that fits: paintArea when there is no source, row moves for an unscaled
// copy between equal formats, direct 32-bit stores for scaled true-colour copies, and a per-pixel
// loop for the rest. Destination pixels whose source position falls outside the source surface are
// left unchanged.
void blit(DcObject& dst, int left, int top, int width, int height, bool mirrorX, bool mirrorY,
          const BlitSource* src, DWORD rop, std::optional<uint32_t> transparent) {
    if (!dst.surface || width <= 0 || height <= 0) {
        return;
    }
    // The sum is formed in 64 bits and capped: left 2147483000 with width 1000 would overflow an
    // int, and ends at 2147483647 instead.
    const int right = static_cast<int>(std::min<int64_t>(int64_t{left} + width, INT32_MAX));
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t{top} + height, INT32_MAX));
    uint8_t code = static_cast<uint8_t>(rop >> 16);
    bool needSource = usesSource(rop) && src && src->surface;
    if (!needSource) {
        const BrushObject* brush = dst.state.brush.get();
        paintArea(dst, Region(left, top, right, bottom), brush, code);
        return;
    }
    bool needPattern = usesPattern(rop);
    bool needDest = usesDest(rop);
    const BrushObject* brush = dst.state.brush.get();
    // A null brush reads as pattern 0 here and the blit goes on, unlike in paintArea, which then
    // paints nothing.
    if (needPattern && (!brush || brushIsNull(*brush))) {
        needPattern = false;
    }
    Region area(left, top, right, bottom);
    area.intersect(dst.visible());
    if (area.empty()) {
        return;
    }
    Surface& d = *dst.surface;
    const Surface* s = src->surface;
    bool scaled = src->width != width || src->height != height || mirrorX || mirrorY;
    // Raw bytes can be moved only if both sides give them the same meaning. Indexed8 bytes are
    // palette positions and the palettes may differ; formats under 8 bits have no whole-byte pixel
    // offset.
    bool plain = !scaled && code == 0xCC && !transparent && !src->monoTakesDcColors && !src->monoBackground &&
                 s->format() == d.format() && bitsPerPixel(d.format()) >= 8 &&
                 d.format() != PixelFormat::Indexed8;
    if (plain) {
        // Row copies; memmove keeps overlapping copies within one surface right.
        int bytes = bitsPerPixel(d.format()) / 8;
        for (const auto& b : area.boxes()) {
            int64_t sx64 = src->left + (int64_t{b.x1} - left);
            if (sx64 >= s->width() || sx64 < -int64_t{INT32_MAX}) {
                continue;
            }
            int sx0 = static_cast<int>(sx64);
            int x0 = b.x1;
            int x1 = b.x2;
            // Skips destination columns that would read left of the source. With src->left = -3,
            // left = 10 and b.x1 = 10, sx0 is -3, so copying starts at column 13 from source
            // column 0.
            if (sx0 < 0) {
                x0 -= sx0;
                sx0 = 0;
            }
            x1 = std::min(x1, x0 + (s->width() - sx0));
            if (x1 <= x0) {
                continue;
            }
            // When the copy moves pixels down within one surface, the rows of a box go bottom
            // first. Top first, a move down by 5 would overwrite row 5 with row 0 before row 5 had
            // been read for row 10.
            bool upward = s == &d && src->top + (int64_t{b.y1} - top) < b.y1;
            for (int i = 0; i < b.y2 - b.y1; ++i) {
                int y = upward ? b.y2 - 1 - i : b.y1 + i;
                int64_t sy = src->top + (int64_t{y} - top);
                if (sy < 0 || sy >= s->height()) {
                    continue;
                }
                std::memmove(d.row(y) + x0 * bytes, s->row(static_cast<int>(sy)) + sx0 * bytes,
                             static_cast<size_t>((x1 - x0) * bytes));
            }
        }
        return;
    }
    // One surface as source and destination: read from a copy.
    std::unique_ptr<Surface> copy;
    if (s == &d) {
        copy = std::make_unique<Surface>(s->width(), s->height(), s->format());
        copy->palette() = s->palette();
        size_t rowBytes = dibStride(s->width(), bitsPerPixel(s->format()));
        for (int y = 0; y < s->height(); ++y) {
            std::memcpy(copy->row(y), s->row(y), rowBytes);
        }
        s = copy.get();
    }
    // Sample maps over the visible part only: sizes may be far larger than the surface.
    const RECT ext = area.box();
    // Maps destination index i to the source pixel under its centre: floor((2i + 1) * srcSize / (2
    // * dstSize)). Going from 2 pixels to 4 gives 0, 0, 1, 1, and 1, 1, 0, 0 when mirrored; from 4
    // to 2 it gives 1, 3. The 128-bit product holds even for extents near the int limit.
    auto sample = [](int64_t i, int64_t srcSize, int64_t dstSize, bool mirror) {
        auto j = static_cast<int64_t>((2 * static_cast<__int128>(i) + 1) * srcSize /
                                      (2 * static_cast<__int128>(dstSize)));
        return mirror ? srcSize - 1 - j : j;
    };
    std::vector<int> xmap(static_cast<size_t>(ext.right - ext.left));
    std::vector<int> ymap(static_cast<size_t>(ext.bottom - ext.top));
    for (size_t k = 0; k < xmap.size(); ++k) {
        int64_t v = src->left + sample(ext.left + static_cast<int64_t>(k) - left, src->width, width, mirrorX);
        // Every negative position becomes -1, which the loops below reject as outside the source;
        // the cap makes the narrowing to int lossless.
        xmap[k] = static_cast<int>(std::clamp<int64_t>(v, -1, INT32_MAX));
    }
    for (size_t k = 0; k < ymap.size(); ++k) {
        int64_t v = src->top + sample(ext.top + static_cast<int64_t>(k) - top, src->height, height, mirrorY);
        ymap[k] = static_cast<int>(std::clamp<int64_t>(v, -1, INT32_MAX));
    }
    uint32_t textPixel = toPixel(dst.state.textColor);
    uint32_t bkPixel = toPixel(dst.state.bkColor);
    bool fast32 =
        s->format() == PixelFormat::Bgra32 && d.format() == PixelFormat::Bgra32 && !src->monoBackground;
    bool stretchCopy = code == 0xCC && !transparent && d.format() == PixelFormat::Bgra32 &&
                       (s->format() == PixelFormat::Bgra32 || s->format() == PixelFormat::Bgr24);
    if (stretchCopy) {
        // Scaled copies (StretchBlt, StretchDIBits) of true-colour pixels: no per-pixel conversion.
        int bytes = s->format() == PixelFormat::Bgra32 ? 4 : 3;
        for (const auto& b : area.boxes()) {
            for (int y = b.y1; y < b.y2; ++y) {
                int sy = ymap[static_cast<size_t>(y - ext.top)];
                if (sy < 0 || sy >= s->height()) {
                    continue;
                }
                const uint8_t* srow = s->row(sy);
                uint8_t* drow = d.row(y);
                for (int x = b.x1; x < b.x2; ++x) {
                    int sx = xmap[static_cast<size_t>(x - ext.left)];
                    if (sx < 0 || sx >= s->width()) {
                        continue;
                    }
                    const uint8_t* sp = srow + sx * bytes;
                    // Bgr24 stores blue first, so bytes 0x10, 0x20, 0x30 become 0x302010. In both
                    // cases the top byte is stored as 0.
                    uint32_t v = bytes == 4 ? load32(sp) & kRgb
                                            : (sp[0] | (sp[1] << 8) | (static_cast<uint32_t>(sp[2]) << 16));
                    store32(drow + x * 4, v);
                }
            }
        }
        return;
    }
    for (const auto& b : area.boxes()) {
        for (int y = b.y1; y < b.y2; ++y) {
            int sy = ymap[static_cast<size_t>(y - ext.top)];
            if (sy < 0 || sy >= s->height()) {
                continue;
            }
            const uint8_t* srow = s->row(sy);
            uint8_t* drow = d.row(y);
            for (int x = b.x1; x < b.x2; ++x) {
                int sx = xmap[static_cast<size_t>(x - ext.left)];
                if (sx < 0 || sx >= s->width()) {
                    continue;
                }
                uint32_t sp;
                if (fast32) {
                    sp = load32(srow + sx * 4) & kRgb;
                } else {
                    sp = s->pixel(sx, sy);
                    // From a monochrome bitmap, 0 pixels take the destination's text colour and
                    // others its background colour. In the other direction, pixels equal to the
                    // source's background colour become white and the rest black.
                    if (src->monoTakesDcColors) {
                        sp = sp == 0 ? textPixel : bkPixel;
                    } else if (src->monoBackground) {
                        sp = sp == *src->monoBackground ? kRgb : 0;
                    }
                }
                // Compared after the monochrome conversion, so the key is matched against the
                // converted colour.
                if (transparent && sp == *transparent) {
                    continue;
                }
                uint32_t dp = needDest ? (fast32 ? load32(drow + x * 4) & kRgb : d.pixel(x, y)) : 0;
                uint32_t pp = needPattern ? brushPixel(dst, *brush, x, y) : 0;
                uint32_t r = rop3(code, pp, sp, dp);
                if (fast32) {
                    store32(drow + x * 4, r);
                } else {
                    d.setPixel(x, y, r);
                }
            }
        }
    }
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

using namespace detail;

namespace {

// A destination or source extent in logical units to a first pixel and a positive size.
void normalizeExtent(int& start, int& size, bool& mirrored) {
    // A negative size runs backwards from start: start 9 with size -10 covers pixels 9 down to 0
    // and becomes start 0, size 10. The flag is toggled, not set, so reversing both source and
    // destination cancels out.
    if (size < 0) {
        start = start + size + 1;
        size = -size;
        mirrored = !mirrored;
    }
}

BOOL stretch(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
             int srcHeight, DWORD rop, std::optional<uint32_t> transparent) {
    auto dst = findDrawDc(dest);
    if (!dst) {
        return FALSE;
    }
    if (width == 0 || height == 0) {
        return TRUE;
    }
    bool mirrorX = false;
    bool mirrorY = false;
    normalizeExtent(x, width, mirrorX);
    normalizeExtent(y, height, mirrorY);
    // Leaves before the source context is looked up, so source may be null for these operations;
    // PatBlt depends on that.
    if (!usesSource(rop)) {
        blit(*dst, dst->sx(x), dst->sy(y), width, height, false, false, nullptr, rop);
        return TRUE;
    }
    auto src = findDc(source);
    if (!src || !src->surface || srcWidth == 0 || srcHeight == 0) {
        return FALSE;
    }
    normalizeExtent(xSrc, srcWidth, mirrorX);
    normalizeExtent(ySrc, srcHeight, mirrorY);
    BlitSource bs;
    bs.surface = src->surface;
    bs.left = src->sx(xSrc);
    bs.top = src->sy(ySrc);
    bs.width = srcWidth;
    bs.height = srcHeight;
    // A DIB section has its own colour table, so a 1-bit one is not treated as monochrome here. If
    // both sides are monochrome, neither conversion applies.
    bool srcMono =
        src->surface->format() == PixelFormat::Indexed1 && !(src->bitmap && src->bitmap->dibSection);
    bool dstMono = dst->surface && dst->surface->format() == PixelFormat::Indexed1 &&
                   !(dst->bitmap && dst->bitmap->dibSection);
    if (srcMono && !dstMono) {
        bs.monoTakesDcColors = true;
    } else if (!srcMono && dstMono) {
        bs.monoBackground = toPixel(src->state.bkColor);
    }
    blit(*dst, dst->sx(x), dst->sy(y), width, height, mirrorX, mirrorY, &bs, rop, transparent);
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    return stretch(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, std::nullopt);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    return stretch(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, std::nullopt);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    if (usesSource(rop)) {
        return FALSE;
    }
    return stretch(hdc, x, y, width, height, nullptr, 0, 0, 0, 0, rop, std::nullopt);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, UINT transparent) {
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        return FALSE;
    }
    return stretch(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY,
                   toPixel(transparent & 0xFFFFFF));
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = findDrawDc(hdc);
    if (!dc || !dc->surface) {
        return CLR_INVALID;
    }
    int px = dc->sx(x);
    int py = dc->sy(y);
    if (!dc->visible().contains(px, py)) {
        return CLR_INVALID;
    }
    return toColorRef(dc->surface->pixel(px, py));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = findDrawDc(hdc);
    if (!dc || !dc->surface) {
        return CLR_INVALID;
    }
    int px = dc->sx(x);
    int py = dc->sy(y);
    if (!dc->visible().contains(px, py)) {
        return CLR_INVALID;
    }
    dc->surface->setPixel(px, py, toPixel(color));
    // Read back, since a surface with fewer colours may have stored a different one than was asked
    // for.
    return toColorRef(dc->surface->pixel(px, py));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    return findDc(hdc) ? (color & 0xFFFFFF) : CLR_INVALID;
}

namespace {

// FillRect and its kin accept a system colour index + 1 in place of a brush.
std::shared_ptr<BrushObject> brushOrSysColor(HBRUSH brush) {
    auto value = reinterpret_cast<uintptr_t>(brush);
    // Handles start at 0x10000, so values this small cannot be real brushes. COLOR_WINDOW + 1 is 6
    // and selects system colour 5; 0 falls through and finds nothing.
    if (value > 0 && value <= COLOR_MENUBAR + 1) {
        return findBrush(GetSysColorBrush(static_cast<int>(value - 1)));
    }
    return findBrush(brush);
}

Region logicalRect(const DcObject& dc, const RECT& r) {
    return Region(dc.sx(r.left), dc.sy(r.top), dc.sx(r.right), dc.sy(r.bottom));
}

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = findDrawDc(hdc);
    auto b = brushOrSysColor(brush);
    if (!dc || !rect || !b) {
        return 0;
    }
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        return 1;
    }
    paintArea(*dc, logicalRect(*dc, *rect), b.get(), 0xF0);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = findDrawDc(hdc);
    auto b = brushOrSysColor(brush);
    if (!dc || !rect || !b) {
        return 0;
    }
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        return 1;
    }
    Region outer = logicalRect(*dc, *rect);
    Region inner = logicalRect(*dc, RECT{rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1});
    // A rectangle at most 2 wide or high is all border and is filled whole. One of 5 by 4 loses an
    // interior of 3 by 2, leaving a one-pixel frame.
    if (rect->right - rect->left > 2 && rect->bottom - rect->top > 2) {
        outer.subtract(inner);
    }
    paintArea(*dc, outer, b.get(), 0xF0);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    auto dc = findDrawDc(hdc);
    if (!dc || !rect) {
        return FALSE;
    }
    paintArea(*dc, logicalRect(*dc, *rect), nullptr, 0x55);
    return TRUE;
}

namespace {

BOOL paintRegion(HDC hdc, HRGN region, const std::shared_ptr<BrushObject>& brush, uint8_t code) {
    auto dc = findDrawDc(hdc);
    auto r = findRegion(region);
    if (!dc || !r) {
        return FALSE;
    }
    // Works on a copy: shifting to surface coordinates must not move the caller's region.
    Region area = r->region;
    area.offset(dc->sx(0), dc->sy(0));
    paintArea(*dc, area, brush.get(), code);
    return TRUE;
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
    auto b = brushOrSysColor(brush);
    return b ? paintRegion(hdc, region, b, 0xF0) : FALSE;
}

BOOL PaintRgn(HDC hdc, HRGN region) {
    auto dc = findDc(hdc);
    return dc ? paintRegion(hdc, region, dc->state.brush, 0xF0) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN region) {
    return paintRegion(hdc, region, nullptr, 0x55);
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
    auto dc = findDrawDc(hdc);
    auto r = findRegion(region);
    auto b = brushOrSysColor(brush);
    if (!dc || !r || !b || width <= 0 || height <= 0) {
        return FALSE;
    }
    // The frame is what erosion by (width, height) takes away.
    Region inner = r->region;
    // A pixel stays in inner only if the pixels width to its left and right and height above and
    // below are in the region too. For a 10 by 10 square at the origin with width 2 and height 1,
    // inner is columns 2 to 7 and rows 1 to 8.
    for (auto [ox, oy] : {std::pair{width, 0}, {-width, 0}, {0, height}, {0, -height}}) {
        Region shifted = r->region;
        shifted.offset(ox, oy);
        inner.intersect(shifted);
    }
    Region frame = r->region;
    frame.subtract(inner);
    frame.offset(dc->sx(0), dc->sy(0));
    paintArea(*dc, frame, b.get(), 0xF0);
    return TRUE;
}

}  // namespace platform::gdi
