// Drawing layer: the workloads of window painting and region transitions at 640x480.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

// Two surfaces filled with different colours, a as destination and b as source, each with its own
// device context. The destructor body deletes the contexts first; the surfaces they draw on are
// destroyed after it, as members.
struct Pair {
    Pair() : a(kW, kH), b(kW, kH) {
        a.fill(0x102030);
        b.fill(0xA0B0C0);
        da = CreateSurfaceDC(&a);
        db = CreateSurfaceDC(&b);
    }
    ~Pair() {
        DeleteDC(da);
        DeleteDC(db);
    }
    Surface a;
    Surface b;
    HDC da;
    HDC db;
};

void BM_BitBltCopy(benchmark::State& state) {
    Pair p;
    for (auto _ : state) {
        BitBlt(p.da, 0, 0, kW, kH, p.db, 0, 0, SRCCOPY);
    }
    // Items are pixels, so the rate can be compared with the other full-window benchmarks.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BitBltCopy);

// A region transition step: bands of a few pixels united into one region, then one clipped copy.
void BM_BitBltThroughBands(benchmark::State& state) {
    Pair p;
    const int bands = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Starts empty, so that OR-ing the bands one by one leaves exactly their union.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (int i = 0; i < bands; ++i) {
            int y = i * kH / bands;
            // The left edge lies in 0 to 319 and the right edge in 427 to 640, so a band is never
            // empty. Its height is 1 + 480 / bands / 2: 6 rows out of every 10 for 48 bands, a
            // single row for 480.
            HRGN band = CreateRectRgn((i * 37) % kW / 2, y, kW - (i * 17) % kW / 3, y + 1 + kH / bands / 2);
            // The union is stored back into region, so the band can be deleted right away.
            CombineRgn(region, region, band, RGN_OR);
            DeleteObject(band);
        }
        // The selected region becomes the clip of the destination. BitBlt still asks for the whole
        // window, and only the pixels inside the bands are written.
        SelectObject(p.da, region);
        BitBlt(p.da, 0, 0, kW, kH, p.db, 0, 0, SRCCOPY);
        DeleteObject(region);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// 48 bands leave gaps between them; 480 touch each row, with edges that change from row to row.
BENCHMARK(BM_BitBltThroughBands)->Arg(48)->Arg(480);

// The swarm transition's region: 21 cells of 3 pixels in every row, united one cell at a time.
void BM_RegionFromCells(benchmark::State& state) {
    for (auto _ : state) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (int y = 0; y < kH; ++y) {
            for (int c = 0; c < 21; ++c) {
                // The 21 cells lie 30 apart on a circle of 630, so the cells of a row never
                // overlap even when they wrap around. The largest x is 629, whose cell ends at
                // 632, inside the window. The y * 7 shifts each row against the one above.
                int x = (c * 30 + y * 7) % (kW - 10);
                HRGN cell = CreateRectRgn(x, y, x + 3, y + 1);
                CombineRgn(region, region, cell, RGN_OR);
                DeleteObject(cell);
            }
        }
        RECT box;
        GetRgnBox(region, &box);
        DeleteObject(region);
    }
    // Items are cells here, 480 x 21 = 10080 in each pass, not pixels.
    state.SetItemsProcessed(state.iterations() * kH * 21);
}
BENCHMARK(BM_RegionFromCells);

void BM_FillRect(benchmark::State& state) {
    Pair p;
    RECT r{0, 0, kW, kH};
    // The brush is made once outside the loop, so only the fill is timed.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    for (auto _ : state) {
        FillRect(p.da, &r, brush);
    }
    DeleteObject(brush);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FillRect);

void BM_StretchDIBits24(benchmark::State& state) {
    Pair p;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The source is 320 x 240 and is drawn at twice its size each way. A positive height means the
    // rows are stored from the bottom up.
    info.bmiHeader.biWidth = kW / 2;
    info.bmiHeader.biHeight = kH / 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // A 24-bit row of 320 pixels takes 960 bytes, already a multiple of the 4 that DIB rows are
    // padded to.
    std::vector<uint8_t> bits(dibStride(kW / 2, 24) * (kH / 2), 0x5A);
    // This mode repeats or drops pixels without averaging them.
    SetStretchBltMode(p.da, COLORONCOLOR);
    for (auto _ : state) {
        StretchDIBits(p.da, 0, 0, kW, kH, 0, 0, kW / 2, kH / 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_StretchDIBits24);

void BM_DrawTextLine(benchmark::State& state) {
    Pair p;
    LOGFONTW lf{};
    // A negative height asks for the height of the characters, not of the whole line cell.
    lf.lfHeight = -11;
    const char16_t face[] = u"Verdana";
    // Copies the 7 letters without the terminator; the zero-initialised structure supplies it.
    std::copy(face, face + 7, lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(p.da, font);
    SetBkMode(p.da, TRANSPARENT);
    RECT r{0, 0, kW, 20};
    for (auto _ : state) {
        DrawTextW(p.da, u"Brightness, contrast and colour of the camera picture", -1, &r,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    // Puts a stock font back first, because a font should not be deleted while it is selected into
    // a context.
    SelectObject(p.da, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}
BENCHMARK(BM_DrawTextLine);

}  // namespace
