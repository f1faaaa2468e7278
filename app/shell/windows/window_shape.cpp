// Window shapes from bitmaps: corner masks, mask regions of packed pictures, corners cut by colour.
#include "app/shell/windows/window_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "app/shell/program/app_context.h"
#include "app/shell/util/packed_picture_access.h"
#include "platform/gdi/gdi.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

using namespace platform::win32;
namespace gdi = platform::gdi;
namespace user = platform::user;

namespace hubvane {

namespace {

// round(factor * v / 255) for every byte value.
constexpr std::array<uint8_t, 256> greyTerm(int factor) {
    std::array<uint8_t, 256> t{};
    // Doubling both sides lets integer division round to nearest: factor 76 and v 100 give (15200
    // + 255) / 510 = 30, for an exact 29.8.
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>((factor * v * 2 + 255) / 510);
    return t;
}
// The weights add up to 255, so white maps to 76 + 150 + 29 = 255 and black to 0.
constexpr auto kRed = greyTerm(76), kGreen = greyTerm(150), kBlue = greyTerm(29);

int greyOf(uint8_t r, uint8_t g, uint8_t b) {
    // Very dark colours can round down to 0 and then count as black in a mask: blue 4 alone gives
    // (29 * 4 * 2 + 255) / 510 = 0, blue 5 gives 1.
    return std::min(255, kRed[r] + kGreen[g] + kBlue[b]);
}

// The older 12-byte header, 4 + 4 * 2 bytes; callers recognise it by the size stored in its first
// field.
struct CoreHeader {
    DWORD bcSize;
    WORD bcWidth, bcHeight, bcPlanes, bcBitCount;
};

}  // namespace

int DibColorCount(const void* header) {
    if (!header) return 0;
    DWORD size;
    // Copied out rather than read through a cast, since the header pointer carries no promise of
    // alignment.
    std::memcpy(&size, header, sizeof size);
    int bits;
    if (size == sizeof(CoreHeader)) {
        CoreHeader h;
        std::memcpy(&h, header, sizeof h);
        bits = h.bcBitCount;
    } else {
        gdi::BITMAPINFOHEADER h;
        std::memcpy(&h, header, sizeof h);
        // An explicit count wins over the depth, so even a 24-bit header can report palette
        // entries. With a zero count, depths other than 1, 4 and 8 have none.
        if (h.biClrUsed) return static_cast<int>(h.biClrUsed);
        bits = h.biBitCount;
    }
    return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

int DibPaletteSize(const void* header) {
    if (!header) return 0;
    DWORD size;
    std::memcpy(&size, header, sizeof size);
    // Palette entries take 3 bytes after the 12-byte header and 4 otherwise: 256 colours need 768
    // or 1024 bytes.
    return DibColorCount(header) * (size == sizeof(CoreHeader) ? 3 : 4);
}

// Asks GetDIBits twice: first without a pixel buffer to learn the image size, then, with the block
// grown to fit, for the pixels. The result is one movable block of header, palette and rows that
// the caller must free.
PackedPicture DibFromBitmap(HBITMAP bitmap, HPALETTE palette) {
    gdi::BITMAP bm{};
    if (!bitmap || !gdi::GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return nullptr;
    int depth = bm.bmPlanes * bm.bmBitsPixel;
    // Depths are rounded up to the next supported one, and anything above 8 becomes 24: a 32-bit
    // bitmap has its pixels converted to 24 bits.
    int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
    gdi::BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = bm.bmWidth;
    h.biHeight = bm.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = gdi::BI_RGB;
    size_t paletteBytes = static_cast<size_t>(DibPaletteSize(&h));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof h + paletteBytes);
    if (!block) return nullptr;
    auto* head = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(head, &h, sizeof h);
    GlobalUnlock(block);
    if (!palette) palette = static_cast<HPALETTE>(gdi::GetStockObject(gdi::DEFAULT_PALETTE));
    HDC dc = user::GetDC(nullptr);
    HPALETTE old = gdi::SelectPalette(dc, palette, FALSE);
    gdi::RealizePalette(dc);
    bool ok = false;
    auto* info = static_cast<gdi::BITMAPINFO*>(GlobalLock(block));
    if (gdi::GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, info, gdi::DIB_RGB_COLORS)) {
        size_t image = info->bmiHeader.biSizeImage;
        // Used when GetDIBits leaves the size at 0. DIB rows are padded to four bytes, so 10
        // pixels at 24 bits take 32 bytes, not 30.
        if (!image) image = picture::Stride(bm.bmWidth, bits) * static_cast<size_t>(bm.bmHeight);
        info->bmiHeader.biSizeImage = static_cast<DWORD>(image);
        // The block has to be unlocked to be moved by GlobalReAlloc, and info is stale afterwards;
        // both pointers are taken again from the new lock.
        GlobalUnlock(block);
        if (HGLOBAL grown = GlobalReAlloc(block, sizeof h + paletteBytes + image, GMEM_MOVEABLE)) {
            block = grown;
            auto* base = static_cast<uint8_t*>(GlobalLock(block));
            info = reinterpret_cast<gdi::BITMAPINFO*>(base);
            ok = gdi::GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), base + sizeof h + paletteBytes,
                                info, gdi::DIB_RGB_COLORS) != 0;
        } else {
            // A failed GlobalReAlloc leaves the old block valid but unlocked. Locking it again
            // balances the shared GlobalUnlock below, and ok is still false, so the block is then
            // freed.
            GlobalLock(block);
        }
    }
    GlobalUnlock(block);
    if (old) gdi::SelectPalette(dc, old, FALSE);
    user::ReleaseDC(nullptr, dc);
    if (!ok) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

PackedPicture DibToGray8(PackedPicture source) {
    auto src = picture::Locked::Open(source);
    if (!src) return nullptr;
    int bits = src->bits();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
    picture::RGBQUAD grey[256];
    // Entry i is the grey level i, so in the new picture a pixel's index is also its brightness.
    for (int i = 0; i < 256; ++i)
        grey[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    HGLOBAL out = picture::NewPicture(&src->header(), src->width(), src->height(), 8, 256, grey);
    if (!out) return nullptr;
    auto dst = picture::Locked::Open(out);
    if (!dst) {
        GlobalFree(out);
        return nullptr;
    }
    // Palette pictures are converted through this table, one grey per index. Indexes beyond the
    // palette keep 0 and come out black.
    uint8_t map[256]{};
    if (bits <= 8)
        for (int i = 0; i < src->colours() && i < 256; ++i) {
            const picture::RGBQUAD& q = src->palette()[i];
            map[i] = static_cast<uint8_t>(greyOf(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
    for (int row = 0; row < src->height(); ++row) {
        const uint8_t* s = src->stored(row);
        uint8_t* d = dst->stored(row);
        for (int x = 0; x < src->width(); ++x) {
            // 24-bit pixels are stored blue, green, red, so the red byte is at offset 2.
            if (bits == 24)
                d[x] = static_cast<uint8_t>(greyOf(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
            else
                d[x] = map[picture::IndexAt(s, x, bits)];
        }
    }
    return out;
}

// Builds the region from one rectangle per row and leaves the source picture as it was. The caller
// owns the returned region.
HRGN RegionFromMaskDib(PackedPicture source, int mirrored, int topDown) {
    HGLOBAL grey = nullptr;
    {
        auto probe = picture::Locked::Open(source);
        if (!probe) return nullptr;
        // An 8-bit picture is used as it is: its raw pixel values are tested, not its palette
        // colours, so index 0 is background whatever colour it stands for.
        if (probe->bits() != 8) grey = DibToGray8(source);
        if (probe->bits() != 8 && !grey) return nullptr;
    }
    auto mask = picture::Locked::Open(grey ? grey : source);
    HRGN region = nullptr;
    // A mask that cannot be locked gets size 0 x 0, so the loop is skipped and the result is null.
    int w = mask ? mask->width() : 0, h = mask ? mask->height() : 0;
    for (int y = 0; y < h; ++y) {
        // DIB rows are normally stored bottom up, so row 0 of the region is the last stored one
        // unless topDown is set.
        const uint8_t* row = mask->stored(topDown ? y : h - 1 - y);
        int first = -1, last = -1;
        for (int i = 0; i < w; ++i) {
            if (!row[mirrored ? w - 1 - i : i]) continue;
            if (first < 0) first = i;
            last = i;
        }
        if (first < 0) continue;
        if (!region) region = gdi::CreateRectRgn(0, 0, 0, 0);
        // Right and bottom edges are exclusive, hence the + 1. A row 0 0 5 0 7 0 has first 2 and
        // last 4 and gives columns 2 to 4, including the zero between them.
        HRGN span = gdi::CreateRectRgn(first, y, last + 1, y + 1);
        gdi::CombineRgn(region, region, span, gdi::RGN_OR);
        gdi::DeleteObject(span);
    }
    // The lock has to go before the grey copy it may refer to is freed.
    mask.reset();
    if (grey) GlobalFree(grey);
    return region;
}

void SetWindowCornerRegion(HWND window, int topLeft, int topRight, int bottomLeft, int bottomRight) {
    HMODULE resources = AppContext::GetResourceModule();
    if (!window || !resources) return;
    RECT client{};
    user::GetClientRect(window, &client);
    HRGN shape = gdi::CreateRectRgnIndirect(&client);
    const int ids[4] = {topLeft, topRight, bottomLeft, bottomRight};
    for (int corner = 0; corner < 4; ++corner) {
        if (ids[corner] <= 0) continue;
        HBITMAP bitmap = user::LoadBitmapW(resources, MAKEINTRESOURCEW(static_cast<WORD>(ids[corner])));
        PackedPicture mask = bitmap ? DibFromBitmap(bitmap, nullptr) : nullptr;
        if (bitmap) gdi::DeleteObject(bitmap);
        // The window has not been touched yet, so dropping the half-built shape is enough to leave
        // it as it was.
        if (!mask) {
            gdi::DeleteObject(shape);
            return;
        }
        HRGN cut = RegionFromMaskDib(mask, 0, 0);
        GlobalFree(mask);
        // An all-black mask cuts nothing; the other corners are still cut.
        if (!cut) continue;
        RECT box{};
        gdi::GetRgnBox(cut, &box);
        // Corners 1 and 3 are the right ones, 2 and 3 the bottom ones. The cut is moved by its own
        // bounding box, not by the bitmap's size: in a 400-pixel client a cut ending at 12 moves
        // by 388 and touches the right edge.
        int dx = corner == 1 || corner == 3 ? client.right - box.right : 0;
        int dy = corner >= 2 ? client.bottom - box.bottom : 0;
        gdi::OffsetRgn(cut, dx, dy);
        gdi::CombineRgn(shape, shape, cut, gdi::RGN_DIFF);
        gdi::DeleteObject(cut);
    }
    // After a successful call the system owns the region, so it is not deleted here and must not
    // be used again.
    user::SetWindowRgn(window, shape, TRUE);
}

HRGN CornerRegionFromDib(HWND window, PackedPicture picture, COLORREF keptColour) {
    if (!picture) return nullptr;
    RECT client{};
    user::GetClientRect(window, &client);
    HDC screen = user::GetDC(window);
    // The picture is drawn at client size first, so the corner squares are tested in window
    // pixels, whatever the picture's own size.
    HBITMAP drawn = platform::qwikit::QkDibDisplay(screen, picture, client.right - client.left,
                                                   client.bottom - client.top);
    HDC memory = gdi::CreateCompatibleDC(screen);
    user::ReleaseDC(window, screen);
    HRGN region = nullptr;
    gdi::BITMAP bm{};
    if (drawn && memory && gdi::GetObjectW(drawn, sizeof bm, &bm)) {
        HGDIOBJ old = gdi::SelectObject(memory, drawn);
        int w = bm.bmWidth, h = bm.bmHeight;
        const POINT squares[4] = {{0, 0}, {w - 9, 0}, {0, h - 9}, {w - 9, h - 9}};
        for (const POINT& at : squares) {
            // The clamps matter for clients smaller than 9 pixels: at width 5 the right squares
            // start at -4 and are cut to columns 0 to 4. The squares then overlap, and removing a
            // pixel twice changes nothing.
            for (int y = std::max<LONG>(0, at.y); y < std::min<LONG>(h, at.y + 9); ++y)
                for (int x = std::max<LONG>(0, at.x); x < std::min<LONG>(w, at.x + 9); ++x) {
                    if (gdi::GetPixel(memory, x, y) == keptColour) continue;
                    // Created at the first differing pixel, so null tells the caller that the
                    // corners need no cutting.
                    if (!region) region = gdi::CreateRectRgn(0, 0, w, h);
                    HRGN dot = gdi::CreateRectRgn(x, y, x + 1, y + 1);
                    gdi::CombineRgn(region, region, dot, gdi::RGN_DIFF);
                    gdi::DeleteObject(dot);
                }
        }
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back in before the clean-up below.
        gdi::SelectObject(memory, old);
    }
    if (memory) gdi::DeleteDC(memory);
    if (drawn) gdi::DeleteObject(drawn);
    return region;
}

}  // namespace hubvane
