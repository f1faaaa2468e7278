// Fuzz target: BMP files and packed DIBs from untrusted bytes, decoded and drawn through the DIB calls.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace {

void drawPacked(std::span<const uint8_t> packed) {
    auto layout = ParseDibHeader(packed);
    // The shorter 12-byte core header is turned away, because the copy is later used as a
    // BITMAPINFO, which starts with the full BITMAPINFOHEADER.
    if (!layout || layout->headerSize < sizeof(BITMAPINFOHEADER)) {
        return;
    }
    size_t bitsAt = layout->headerSize + layout->paletteBytes;
    // The first test keeps the subtraction from wrapping: 50 bytes with bitsAt 54 would otherwise
    // leave a huge remainder.
    if (packed.size() < bitsAt || packed.size() - bitsAt < layout->imageSize) {
        return;
    }
    // The calls take a header and bits the caller vouches for: give them exactly what was checked.
    std::vector<uint32_t> info((bitsAt + 3) / 4);
    // The uint32_t storage gives the header its alignment, and its size is rounded up: 54 bytes
    // take 14 words, 56 bytes.
    std::memcpy(info.data(), packed.data(), bitsAt);
    std::vector<uint8_t> bits(packed.begin() + static_cast<ptrdiff_t>(bitsAt),
                              packed.begin() + static_cast<ptrdiff_t>(bitsAt + layout->imageSize));
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    Surface target(16, 16);
    HDC dc = CreateSurfaceDC(&target);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, 16, 16, 0, 0, layout->width, layout->height, bits.data(), bmi, DIB_RGB_COLORS,
                  SRCCOPY);
    // The negative destination and the source start of 1, 1 exercise clipping, which the stretch
    // above does not.
    SetDIBitsToDevice(dc, -3, -2, static_cast<DWORD>(layout->width), static_cast<DWORD>(layout->height), 1, 1,
                      0, static_cast<UINT>(layout->height), bits.data(), bmi, DIB_RGB_COLORS);
    DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    if (HBITMAP bm = CreateBitmapFromBmpFile(input)) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bm);
        // With no bits buffer and no lines asked for, GetDIBits only fills in the header, and it
        // needs biSize set first.
        BITMAPINFO query{};
        query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        GetDIBits(dc, bm, 0, 0, nullptr, &query, DIB_RGB_COLORS);
        // The old bitmap goes back first, since one still selected into a DC cannot be deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    if (HBITMAP bm = CreateBitmapFromPackedDib(input)) {
        DeleteObject(bm);
    }
    drawPacked(input);
    // 14 bytes is the BMP file header, so skipping it brings a whole file's DIB header to the
    // front.
    if (size > 14) {
        drawPacked(input.subspan(14));
    }
    return 0;
}
