// Blits, raster operations, stretching, monochrome conversion, fills, shapes and clipping on small fixtures.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace {

// A memory context holding a fresh 32-bit bitmap of the given size.
struct Canvas {
    // The screen context comes first because both the memory context and the bitmap are made
    // compatible with it; once both exist it is no longer needed and is deleted here.
    Canvas(int w, int h) {
        HDC screen = CreateScreenDC();
        dc = CreateCompatibleDC(screen);
        // The layout reference is the screen, not the new memory context: a bitmap takes the
        // layout of what the reference context holds, and a fresh GDI memory context holds a
        // monochrome one.
        bitmap = CreateCompatibleBitmap(screen, w, h);
        DeleteDC(screen);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // Order matters: GDI does not delete a bitmap that is still selected into a context, so
        // the old bitmap goes back in first, and the context is deleted last.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Surface& surface() { return *GetBitmapSurface(bitmap); }
    // Reads the stored pixel directly, so expectations see the result itself without clip, origin
    // or mapping of the context in between.
    uint32_t at(int x, int y) { return surface().pixel(x, y); }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// Starts at column 0 and advances one column per value, so the list should hold no more values
// than the row has pixels.
void fillRow(Surface& s, int y, std::initializer_list<uint32_t> pixels) {
    int x = 0;
    for (uint32_t p : pixels) {
        s.setPixel(x++, y, p);
    }
}

}  // namespace

TEST(Blit, RasterOperationsFollowTheirFormulas) {
    struct Case {
        const char* name;
        DWORD rop;
        // Expected result for one pixel, with brush, source and destination all given as
        // 0x00RRGGBB. The lambdas below capture nothing, which is what lets them convert to this
        // plain function pointer.
        uint32_t (*model)(uint32_t p, uint32_t s, uint32_t d);
    };
    // Inverting a 24-bit colour also sets the top byte: ~0x000000 is 0xFFFFFFFF. Masking brings it
    // back to 0xFFFFFF, the form in which pixel() reports colours.
    constexpr uint32_t m = 0xFFFFFF;
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d & m; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s & m; }},
        {"NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d) & m; }},
        {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return (~s | d) & m; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return (p | ~s | d) & m; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d & m; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return m; }},
    };
    const uint32_t src[] = {0x000000, 0xFFFFFF, 0x12F0A5, 0x808080};
    // Paired by column with the source values. Column 2 under SRCINVERT, for example, gives
    // 0x12F0A5 ^ 0xA50F5A = 0xB7FFFF.
    const uint32_t dst[] = {0xFFFFFF, 0x3C3C3C, 0xA50F5A, 0x0000FF};
    const uint32_t pattern = 0x55AA0F;  // 0x00RRGGBB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New canvases for each operation, since the blit overwrites the destination that the next
        // formula would need as its input.
        Canvas s(4, 1);
        Canvas d(4, 1);
        for (int x = 0; x < 4; ++x) {
            s.surface().setPixel(x, 0, src[x]);
            d.surface().setPixel(x, 0, dst[x]);
        }
        // A COLORREF keeps red in the low byte, so this value is 0x0FAA55 while the surface pixel
        // is 0x55AA0F. Red and blue differ on purpose: swapping them would fail the pattern cases.
        HBRUSH brush = CreateSolidBrush(RGB(0x55, 0xAA, 0x0F));
        HGDIOBJ old = SelectObject(d.dc, brush);
        ASSERT_TRUE(BitBlt(d.dc, 0, 0, 4, 1, s.dc, 0, 0, c.rop));
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(d.at(x, 0), c.model(pattern, src[x], dst[x])) << "pixel " << x;
        }
        // The brush has to leave the context before it is deleted.
        SelectObject(d.dc, old);
        DeleteObject(brush);
    }
}

TEST(Blit, StretchIsNearestNeighbourAndMirrors) {
    Canvas s(4, 2);
    // All eight source values differ, so each destination pixel tells exactly which source pixel
    // it was taken from.
    fillRow(s.surface(), 0, {0x000001, 0x000002, 0x000003, 0x000004});
    fillRow(s.surface(), 1, {0x000005, 0x000006, 0x000007, 0x000008});
    Canvas d(8, 4);
    SetStretchBltMode(d.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 8, 4, s.dc, 0, 0, 4, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(d.at(x, y), s.at(x / 2, y / 2)) << x << "," << y;
        }
    }
    // Halving takes the second of each pair (sample centres), mirroring reverses the columns.
    Canvas h(2, 1);
    // The centre of destination column x falls at (x + 0.5) * 4 / 2 in the source: 1.0 for column
    // 0 and 3.0 for column 1, which picks the values 2 and 4.
    StretchBlt(h.dc, 0, 0, 2, 1, s.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(h.at(0, 0), 0x000002u);
    EXPECT_EQ(h.at(1, 0), 0x000004u);
    Canvas mirror(4, 1);
    // A negative width runs leftwards from the start column, so start 3 and width -4 cover columns
    // 3, 2, 1 and 0, and source column 0 lands in column 3.
    StretchBlt(mirror.dc, 3, 0, -4, 1, s.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(mirror.at(0, 0), 0x000004u);
    EXPECT_EQ(mirror.at(3, 0), 0x000001u);
    EXPECT_EQ(GetStretchBltMode(d.dc), COLORONCOLOR);
}

TEST(Blit, OverlappingCopyWithinOneSurface) {
    Canvas c(6, 1);
    fillRow(c.surface(), 0, {1, 2, 3, 4, 5, 6});
    // Source columns 0 to 4 go to 1 to 5 of the same row. Copying in place from left to right
    // would read pixels already overwritten and spread the first value over the whole row.
    BitBlt(c.dc, 1, 0, 5, 1, c.dc, 0, 0, SRCCOPY);  // scroll right
    const uint32_t right[] = {1, 1, 2, 3, 4, 5};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(c.at(x, 0), right[x]);
    }
    // The row is now 1, 1, 2, 3, 4, 5, and destination x reads column x + 1: column 0 becomes the
    // inverse of 1 and column 4 the inverse of 5.
    BitBlt(c.dc, 0, 0, 5, 1, c.dc, 1, 0, NOTSRCCOPY);  // general path reads a copy
    EXPECT_EQ(c.at(0, 0), 0xFFFFFFu - 1);
    EXPECT_EQ(c.at(4, 0), 0xFFFFFFu - 5);
}

TEST(Blit, MonochromeConversionsUseContextColours) {
    Canvas colour(3, 1);
    fillRow(colour.surface(), 0, {0xFF00FF, 0x00FF00, 0xFF00FF});
    HDC monoDc = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateBitmap(3, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(monoDc, mono);
    // Colour to monochrome: the source's background colour becomes white, the rest black.
    SetBkColor(colour.dc, RGB(255, 0, 255));
    // The key is the background colour of the source context, set just above: magenta matches in
    // columns 0 and 2, green in column 1 does not.
    BitBlt(monoDc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
    Surface& m = *GetBitmapSurface(mono);
    EXPECT_EQ(m.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(m.pixel(1, 0), 0u);
    // Monochrome to colour: black takes the text colour, white the background colour.
    Canvas out(3, 1);
    SetTextColor(out.dc, RGB(1, 2, 3));
    SetBkColor(out.dc, RGB(200, 100, 50));
    // Here the colours come from the destination context instead. The mono row is white, black,
    // white, so column 0 becomes RGB(200, 100, 50), stored as 0xC86432, and column 1 RGB(1, 2, 3).
    BitBlt(out.dc, 0, 0, 3, 1, monoDc, 0, 0, SRCCOPY);
    EXPECT_EQ(out.at(0, 0), 0xC86432u);
    EXPECT_EQ(out.at(1, 0), 0x010203u);
    // A compatible bitmap of a context that holds a monochrome bitmap is monochrome.
    HBITMAP again = CreateCompatibleBitmap(monoDc, 4, 4);
    EXPECT_EQ(GetBitmapSurface(again)->format(), PixelFormat::Indexed1);
    BITMAP info{};
    // GetObjectW returns the number of bytes it wrote, so a full structure means success.
    EXPECT_EQ(GetObjectW(again, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmBitsPixel, 1);
    DeleteObject(again);
    SelectObject(monoDc, old);
    DeleteObject(mono);
    DeleteDC(monoDc);
}

TEST(Fill, RectanglesLeaveRightAndBottomEdges) {
    Canvas c(6, 6);
    // Right and bottom are exclusive: the rectangle covers columns 1 to 3 and rows 1 to 2.
    RECT r{1, 1, 4, 3};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(c.dc, &r, red);
    EXPECT_EQ(c.at(1, 1), 0xFF0000u);
    EXPECT_EQ(c.at(3, 2), 0xFF0000u);
    EXPECT_EQ(c.at(4, 2), 0u);
    EXPECT_EQ(c.at(3, 3), 0u);
    // System colour index + 1 in place of a brush.
    RECT all{0, 0, 6, 6};
    // The added 1 keeps colour index 0 apart from a null handle. COLOR_BTNFACE is RGB(212, 208,
    // 200), which reads back as 0xD4D0C8.
    FillRect(c.dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    EXPECT_EQ(c.at(5, 5), 0xD4D0C8u);
    // The frame is one pixel wide and lies inside the rectangle. With only two rows, the top and
    // bottom edges cover it completely, while column 4 keeps the background.
    FrameRect(c.dc, &r, red);
    EXPECT_EQ(c.at(1, 1), 0xFF0000u);
    EXPECT_EQ(c.at(3, 2), 0xFF0000u);
    EXPECT_EQ(c.at(2, 1), 0xFF0000u);
    EXPECT_EQ(c.at(4, 1), 0xD4D0C8u);
    DeleteObject(red);

    // Rectangle: pen outline on the inside, brush within; without a pen one pixel smaller.
    Canvas s(6, 6);
    HGDIOBJ oldBrush = SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    // The bounds cover columns and rows 0 to 4. The default pen is black, so outline pixels read 0
    // just as untouched ones do; the white centre shows that the brush ran.
    Rectangle(s.dc, 0, 0, 5, 5);
    EXPECT_EQ(s.at(0, 0), 0u);
    EXPECT_EQ(s.at(4, 4), 0u);
    EXPECT_EQ(s.at(2, 2), 0xFFFFFFu);
    EXPECT_EQ(s.at(5, 5), 0u);
    HGDIOBJ oldPen = SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, GetStockObject(GRAY_BRUSH));
    // Without a pen the fill reaches only columns and rows 0 to 3, so (4, 4) still holds the black
    // outline of the first call.
    Rectangle(s.dc, 0, 0, 5, 5);
    EXPECT_EQ(s.at(0, 0), 0x808080u);
    EXPECT_EQ(s.at(3, 3), 0x808080u);
    EXPECT_EQ(s.at(4, 4), 0u);
    SelectObject(s.dc, oldPen);
    // The handle saved at the first brush selection is the context's original one; the white brush
    // returned by the later selection was not kept.
    SelectObject(s.dc, oldBrush);
}

TEST(Shapes, LinesLeaveTheirEndPoint) {
    Canvas c(8, 8);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, 1, 1, nullptr);
    // Paints columns 1 to 4 and moves the current position to (5, 1), the pixel left out. The next
    // line starts there and fills it.
    LineTo(c.dc, 5, 1);
    EXPECT_EQ(c.at(1, 1), 0x0000FFu);
    EXPECT_EQ(c.at(4, 1), 0x0000FFu);
    EXPECT_EQ(c.at(5, 1), 0u);
    POINT p{};
    GetCurrentPositionEx(c.dc, &p);
    EXPECT_EQ(p.x, 5);
    LineTo(c.dc, 5, 5);  // diagonal-free vertical continues from the end point
    EXPECT_EQ(c.at(5, 1), 0x0000FFu);
    EXPECT_EQ(c.at(5, 4), 0x0000FFu);
    EXPECT_EQ(c.at(5, 5), 0u);
    MoveToEx(c.dc, 0, 7, nullptr);
    LineTo(c.dc, 7, 0);
    // On this diagonal column i pairs with row 7 - i. The loop stops before 7 because (7, 0) is
    // the excluded end point.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(c.at(i, 7 - i), 0x0000FFu) << i;
    }
    SelectObject(c.dc, old);
    DeleteObject(pen);

    // Polygon: brush inside, pen on the closed outline.
    Canvas t(10, 10);
    SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(t.dc, GetStockObject(WHITE_PEN));
    // The slanted side runs along x + y = 9, so (2, 2) lies inside and (8, 8) outside.
    POINT tri[] = {{0, 0}, {9, 0}, {0, 9}};
    Polygon(t.dc, tri, 3);
    EXPECT_EQ(t.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(t.at(9, 0), 0xFFFFFFu);
    EXPECT_EQ(t.at(2, 2), 0xFFFFFFu);
    EXPECT_EQ(t.at(8, 8), 0u);
    // Ellipse is symmetric in its box.
    Canvas e(11, 7);
    SelectObject(e.dc, GetStockObject(WHITE_BRUSH));
    Ellipse(e.dc, 0, 0, 11, 7);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 11; ++x) {
            // With 11 columns and 7 rows, the mirror of column x is 10 - x and that of row y is 6
            // - y; the centre (5, 3) maps to itself.
            EXPECT_EQ(e.at(x, y), e.at(10 - x, y));
            EXPECT_EQ(e.at(x, y), e.at(x, 6 - y));
        }
    }
    EXPECT_EQ(e.at(0, 0), 0u);
    EXPECT_EQ(e.at(5, 3), 0xFFFFFFu);
}

TEST(Clip, RegionSelectedIntoContextStaysAndLimitsBlits) {
    Canvas src(10, 10);
    RECT all{0, 0, 10, 10};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(src.dc, &all, white);
    Canvas dst(10, 10);
    HRGN region = CreateRectRgn(2, 2, 5, 5);
    HRGN second = CreateRectRgn(7, 7, 9, 9);
    // The two squares do not touch, so no single rectangle can describe the union; that is why the
    // results below are COMPLEXREGION.
    CombineRgn(region, region, second, RGN_OR);
    // For a region, SelectObject returns the kind of region as a number and not the previous
    // handle, hence the cast to an integer.
    EXPECT_EQ(reinterpret_cast<intptr_t>(SelectObject(dst.dc, region)), COMPLEXREGION);
    DeleteObject(region);  // the context keeps its own copy
    DeleteObject(second);
    BitBlt(dst.dc, 0, 0, 10, 10, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.at(2, 2), 0xFFFFFFu);
    EXPECT_EQ(dst.at(4, 4), 0xFFFFFFu);
    EXPECT_EQ(dst.at(5, 5), 0u);
    EXPECT_EQ(dst.at(8, 8), 0xFFFFFFu);
    EXPECT_EQ(dst.at(0, 0), 0u);
    RECT box;
    // The box bounds both squares, 2 to 9 in each direction, including the gap between them that
    // drawing does not reach.
    EXPECT_EQ(GetClipBox(dst.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 9);
    // GetClipRgn writes into a region that must already exist, so an empty one is made first. It
    // returns 1 when a clip is set and 0 when there is none.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dst.dc, copy), 1);
    EXPECT_TRUE(PtInRegion(copy, 8, 8));
    DeleteObject(copy);
    // WHITENESS through the clip, with the context as its own source.
    SelectClipRgn(dst.dc, nullptr);
    EXPECT_EQ(GetClipRgn(dst.dc, CreateRectRgn(0, 0, 0, 0)), 0);
    // The two calls work on each other's result: first column 0 with rows 0 to 9 is left, then
    // rows 5 to 9 are cut out, leaving rows 0 to 4.
    IntersectClipRect(dst.dc, 0, 0, 1, 10);
    ExcludeClipRect(dst.dc, 0, 5, 1, 10);
    BitBlt(dst.dc, 0, 0, 10, 10, dst.dc, 0, 0, WHITENESS);
    EXPECT_EQ(dst.at(0, 4), 0xFFFFFFu);
    EXPECT_EQ(dst.at(0, 5), 0u);
    EXPECT_EQ(dst.at(1, 0), 0u);
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), CLR_INVALID);  // outside the clip
    EXPECT_TRUE(PtVisible(dst.dc, 0, 0));
    // The saved state includes the clip. Removing the clip makes (5, 5) visible, and restoring
    // with -1, the most recent save, brings the narrow column back.
    SaveDC(dst.dc);
    SelectClipRgn(dst.dc, nullptr);
    EXPECT_TRUE(PtVisible(dst.dc, 5, 5));
    RestoreDC(dst.dc, -1);
    EXPECT_FALSE(PtVisible(dst.dc, 5, 5));
}

TEST(Clip, WindowContextOriginAndSystemClip) {
    // A child window's context: origin (3, 2) in the top-level store, client 4x3.
    Surface store(12, 8);
    HDC dc = CreateSurfaceDC(&store);
    SetDCOrigin(dc, 3, 2);
    HRGN client = CreateRectRgn(0, 0, 4, 3);
    SetDCSystemClip(dc, client);
    DeleteObject(client);
    // Reaches far past the client area on all sides, so only the system clip keeps the fill within
    // store columns 3 to 6 and rows 2 to 4.
    RECT huge{-100, -100, 100, 100};
    FillRect(dc, &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
            EXPECT_EQ(store.pixel(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    }
    RECT box;
    // The box is reported relative to the context's origin, so it starts at 0 and not at store
    // column 3.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(box.bottom, 3);
    // The application clip is in the same device coordinates and only narrows the system clip.
    HRGN app = CreateRectRgn(2, 0, 10, 10);
    SelectClipRgn(dc, app);
    DeleteObject(app);
    // The clip spans columns 2 to 10 and the client 0 to 4; what remains is 2 to 4.
    GetClipBox(dc, &box);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 255, 255));
    SetViewportOrgEx(dc, 1, 1, nullptr);
    // The viewport origin is added to the logical point: (1, -1) becomes device (2, 0), the same
    // pixel as read just before.
    EXPECT_EQ(GetPixel(dc, 1, -1), RGB(255, 255, 255));
    DeleteDC(dc);
}

TEST(Objects, SelectionAndLifetime) {
    // Compared with the count at the end of the object checks, since objects from elsewhere may
    // already be alive.
    size_t before = LiveObjectCount();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ def = SelectObject(dc, a);
    EXPECT_NE(def, nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, a), nullptr);  // one context at a time
    // Putting the default bitmap back returns the one it replaces and frees it for the other
    // context, where the same selection failed a moment ago.
    EXPECT_EQ(SelectObject(dc, def), a);
    EXPECT_NE(SelectObject(other, a), nullptr);
    // Deleting a stock object reports success but leaves the object in place.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(brush, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    EXPECT_FALSE(DeleteObject(dc));
    DeleteObject(brush);
    EXPECT_EQ(GetObjectType(brush), 0u);  // handles are not reused
    DeleteDC(other);
    // This bitmap was still selected into the other context, so that context has to be deleted
    // first for the live count to return to its start.
    DeleteObject(a);
    DeleteDC(dc);
    EXPECT_EQ(LiveObjectCount(), before);
    HDC screen = CreateScreenDC();
    // Set after the screen context was created: the answers below show that the size is looked up
    // when asked for, not stored at creation.
    SetScreenSize(800, 600);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 600);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    HPALETTE pal = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    // SelectPalette returns the previous palette, which is the default one already. Realizing it
    // changes no entries, hence 0.
    EXPECT_EQ(SelectPalette(screen, pal, FALSE), pal);
    EXPECT_EQ(RealizePalette(screen), 0u);
    SetScreenSize(1024, 768);
    // A page context of a printer answers its own values.
    HDC page = CreateSurfaceDC(GetDCSurface(screen));
    // An override belongs to one context: the screen still answers 96 although both contexts share
    // a surface.
    SetDeviceCapsOverride(page, PHYSICALWIDTH, 5100);
    SetDeviceCapsOverride(page, LOGPIXELSX, 600);
    EXPECT_EQ(GetDeviceCaps(page, PHYSICALWIDTH), 5100);
    EXPECT_EQ(GetDeviceCaps(page, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    DeleteDC(page);
    DeleteDC(screen);
}
