// Bitmap display: rows of a block shown on a device context through StretchDIBits.
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {
namespace {

using namespace platform::gdi;

// Shows part of a bitmap block on a device context. A request is validated first, then its
// rectangles become sizes and block-relative offsets, and the rows are described by an Info built
// on the stack for StretchDIBits. Info keeps the colour table directly behind the header, which
// lets its address pass as a BITMAPINFO. The plain entry point forwards to the Ex one with
// SRCCOPY, and no state is kept between calls.
struct Info {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

bool supportedOp(uint32_t op) {
    return op == SRCCOPY || op == SRCAND || op == SRCPAINT || op == SRCINVERT;
}

}  // namespace

int32_t pixDisplayBitmapEx(HDC target, const PixRect* destination, const void* bits, const PixRect* blockRect,
                           const PixRect* source, int32_t bitsPerPixel, const PixDisplayPalette* palette,
                           uint32_t rasterOp, int32_t flags) {
    // The null tests come first because pixRectIsEmpty then receives these pointers. Refusing
    // empty rectangles also makes every extent computed below positive.
    if (!target || !destination || !bits || !blockRect || !source ||
        (bitsPerPixel != 8 && bitsPerPixel != 24) || !supportedOp(rasterOp) || pixRectIsEmpty(destination) ||
        pixRectIsEmpty(blockRect) || pixRectIsEmpty(source)) {
        return 0;
    }
    // Widened before subtracting: left -1 and right INT32_MAX give 2147483648, which int32 cannot
    // hold but the range check below can reject.
    const int64_t width = int64_t{blockRect->right} - blockRect->left;
    const int64_t height = int64_t{blockRect->bottom} - blockRect->top;
    // Offsets count from the block's corner: a block starting at 100 and a source starting at 120
    // give 20.
    const int64_t srcLeft = int64_t{source->left} - blockRect->left;
    const int64_t srcTop = int64_t{source->top} - blockRect->top;
    const int64_t srcWidth = int64_t{source->right} - source->left;
    const int64_t srcHeight = int64_t{source->bottom} - source->top;
    const int64_t dstWidth = int64_t{destination->right} - destination->left;
    const int64_t dstHeight = int64_t{destination->bottom} - destination->top;
    // The source must lie inside the rows the caller gave.
    if (width > INT32_MAX || height > INT32_MAX || dstWidth > INT32_MAX || dstHeight > INT32_MAX ||
        srcLeft < 0 || srcTop < 0 || srcLeft + srcWidth > width || srcTop + srcHeight > height) {
        return 0;
    }
    // Zeroed so that palette entries from count upward stay black. The range check above makes the
    // narrowing casts and the negated height below lossless.
    Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = static_cast<LONG>(width);
    // Rows from the top down unless the block stores them bottom-up.
    info.header.biHeight = static_cast<LONG>((flags & kPixDisplayBottomUp) ? height : -height);
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.header.biCompression = BI_RGB;
    if (bitsPerPixel == 8) {
        info.header.biClrUsed = 256;
        for (uint32_t i = 0; i < 256; ++i) {
            if (!palette) {
                info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
            } else if (i < palette->count) {
                // Palette entries already have RGBQUAD's order of blue, green, red; the reserved
                // byte is set to 0 whatever the entry holds.
                info.colors[i] =
                    RGBQUAD{palette->entries[i][0], palette->entries[i][1], palette->entries[i][2], 0};
            }
        }
    }
    // In a bottom-up bitmap the source's y counts rows from the first row in memory as well.
    const int rows =
        StretchDIBits(target, destination->left, destination->top, static_cast<int>(dstWidth),
                      static_cast<int>(dstHeight), static_cast<int>(srcLeft), static_cast<int>(srcTop),
                      static_cast<int>(srcWidth), static_cast<int>(srcHeight), bits,
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, rasterOp);
    return rows > 0 ? 1 : 0;
}

int32_t pixDisplayBitmap(HDC target, const PixRect* destination, const void* bits, const PixRect* blockRect,
                         const PixRect* source, int32_t bitsPerPixel, const PixDisplayPalette* palette,
                         int32_t flags) {
    return pixDisplayBitmapEx(target, destination, bits, blockRect, source, bitsPerPixel, palette, SRCCOPY,
                              flags);
}

}  // namespace platform::pixpltfm
