// 8x8 text and outlined lines on the luma plane.
#include "driver/media/overlay_text.h"

#include <cstdio>
#include <cstring>

#include "driver/media/font8x8.h"
#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Draws 8x8 text and outlined lines straight into a picture's planes, and keeps a ring of text
// lines for repeated drawing. The text entry points format into a fixed buffer and hand the
// finished string to one cell-drawing routine, which also draws the ring's lines. Lines take
// another path: the end points are pulled inside the border, a slope case is chosen, and each
// point is plotted with its four neighbours.
bool TextTypeOk(int32_t type) {
    return type == PixelPlanar420 || type == PixelPlanar422;
}

// Draws text that is already formatted.
int32_t DrawPlainText(CImageBuffer* pic, int32_t x, int32_t y, bool transparent, const char* text) {
    if (pic == nullptr || pic->planeY == nullptr || !TextTypeOk(pic->pixelType) || x < 0 || y < 0 ||
        y > pic->height - 8) {
        return 1;
    }
    // Rounding comes after the bounds test and only lowers the values, so the eight rows still
    // fit. Multiples of 8 also make each cell cover whole chroma samples in both picture types.
    x &= ~7;
    y &= ~7;
    int32_t len = static_cast<int32_t>(std::strlen(text));
    if (len == 0) return 1;
    // With a width of 100 and x = 13 rounded to 8, 92 / 8 leaves room for 11 characters. A start
    // too close to the right edge gives 0 and counts as success.
    int32_t count = (pic->width - x) / 8;
    if (len < count) count = len;
    if (count <= 0) return 0;
    if (!transparent && (pic->planeU == nullptr || pic->planeV == nullptr)) return 1;

    const int32_t stride = pic->stride;
    const int32_t cstride = stride / 2;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* glyph = GlyphFor(static_cast<unsigned char>(text[i]));
        const int32_t cx = x + 8 * i;
        for (int r = 0; r < 8; ++r) {
            BYTE* row = pic->planeY + static_cast<ptrdiff_t>(y + r) * stride + cx;
            for (int c = 0; c < 8; ++c) {
                // The top bit of a glyph row is its leftmost pixel.
                if (glyph[r] & (0x80 >> c)) {
                    row[c] = 255;
                } else if (!transparent) {
                    row[c] = 0;
                }
            }
        }
        if (!transparent) {
            // Chroma has half the columns, so a cell is 4 samples wide, and 4:2:0 also halves the
            // rows. A cell at y = 8 then covers chroma rows 4 to 7. The value 128 is neutral and
            // removes the picture's colour from under the black cell.
            const int32_t rows = pic->pixelType == PixelPlanar420 ? 4 : 8;
            const int32_t crow = pic->pixelType == PixelPlanar420 ? y / 2 : y;
            for (int r = 0; r < rows; ++r) {
                ptrdiff_t off = static_cast<ptrdiff_t>(crow + r) * cstride + cx / 2;
                std::memset(pic->planeU + off, 128, 4);
                std::memset(pic->planeV + off, 128, 4);
            }
        }
    }
    return 0;
}

// The point must lie at least one pixel inside the plane, because all four neighbours are written
// without a test.
void Plot(BYTE* y, int32_t stride, int32_t px, int32_t py) {
    BYTE* p = y + static_cast<ptrdiff_t>(py) * stride + px;
    *p = 255;
    BYTE* n[4] = {p - 1, p + 1, p - stride, p + stride};
    for (BYTE* q : n) {
        // White neighbours are spared because the previous point of the same line is often one of
        // them and would otherwise be blacked out.
        if (*q != 255) *q = 0;
    }
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Integer line stepping: m moves by one along the longer axis, and the sign of d tells whether
// minor moves too. From (1,1) to (5,3), d starts at 0 with steps -4 and +4, which plots (1,1),
// (2,2), (3,2), (4,3), (5,3).
void Walk(BYTE* plane, int32_t stride, bool alongX, int32_t start, int32_t end, int32_t minor, int32_t step,
          int32_t d, int32_t incAhead, int32_t incStay) {
    for (int32_t m = start; m <= end; ++m) {
        if (alongX) {
            Plot(plane, stride, m, minor);
        } else {
            Plot(plane, stride, minor, m);
        }
        if (d >= 0) {
            minor += step;
            d += incAhead;
        } else {
            d += incStay;
        }
    }
}

}  // namespace

int32_t DrawText8x8V(CImageBuffer* picture, int32_t x, int32_t y, bool transparent, const char* format,
                     va_list args) {
    if (format == nullptr) return 1;
    char text[kTextBufferSize];
    std::vsnprintf(text, sizeof text, format, args);
    return DrawPlainText(picture, x, y, transparent, text);
}

int32_t DrawText8x8(CImageBuffer* picture, int32_t x, int32_t y, bool transparent, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t r = DrawText8x8V(picture, x, y, transparent, format, ap);
    va_end(ap);
    return r;
}

int32_t DrawTextF(CImageBuffer* picture, int32_t x, int32_t y, const char* format, ...) {
    if (format == nullptr) return 1;
    char text[kTextBufferSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return DrawPlainText(picture, x, y, true, text);
}

void DrawLine(CImageBuffer* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // A picture under 3 x 3 has no interior to pull the end points into.
    if (picture == nullptr || picture->planeY == nullptr || picture->width < 3 || picture->height < 3 ||
        picture->stride < picture->width) {
        return;
    }
    const int32_t w = picture->width, h = picture->height, stride = picture->stride;
    BYTE* plane = picture->planeY;
    // Each coordinate is clamped by itself, so a line reaching outside the picture changes its
    // slope rather than being cut.
    x0 = Clamp(x0, 1, w - 2);
    x1 = Clamp(x1, 1, w - 2);
    y0 = Clamp(y0, 1, h - 2);
    y1 = Clamp(y1, 1, h - 2);
    // Ordering the ends by x makes dx non-negative, so the cases below differ only in the sign and
    // size of dy.
    if (x0 > x1) {
        int32_t tx = x0, ty = y0;
        x0 = x1;
        y0 = y1;
        x1 = tx;
        y1 = ty;
    }
    const int32_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0) {
        int32_t lo = y0 < y1 ? y0 : y1, hi = y0 < y1 ? y1 : y0;
        for (int32_t y = lo; y <= hi; ++y) Plot(plane, stride, x0, y);
        return;
    }
    if (dy == 0) {
        for (int32_t x = x0; x <= x1; ++x) Plot(plane, stride, x, y0);
        return;
    }
    if (dy > 0 && dy <= dx) {
        Walk(plane, stride, true, x0, x1, y0, 1, 2 * dy - dx, 2 * (dy - dx), 2 * dy);
    } else if (dy > dx) {
        Walk(plane, stride, false, y0, y1, x0, 1, 2 * dx - dy, 2 * (dx - dy), 2 * dx);
    } else if (-dy <= dx) {
        const int32_t ady = -dy;
        Walk(plane, stride, true, x0, x1, y0, -1, 2 * ady - dx, 2 * (ady - dx), 2 * ady);
    } else {
        const int32_t ady = -dy;
        // Here y1 is the smaller row, so the walk starts at the second end point and x falls as y
        // grows.
        Walk(plane, stride, false, y1, y0, x1, -1, 2 * dx - ady, 2 * (dx - ady), 2 * dx);
    }
}

// Overwrites the lines pointer without freeing it, so a used block goes through TextBlockFree
// first.
void TextBlockInit(TextBlock* block, int32_t lines) {
    if (block == nullptr) return;
    block->lineCount = lines < 0 ? 0 : lines;
    block->nextLine = 0;
    block->lines = nullptr;
    if (block->lineCount > 0) {
        block->lines =
            static_cast<char*>(PoolAllocZeroed(static_cast<size_t>(block->lineCount) * kTextBufferSize));
        // With no lines, the block behaves as an empty one, and adding or drawing does nothing.
        if (block->lines == nullptr) block->lineCount = 0;
    }
}

void TextBlockFree(TextBlock* block) {
    if (block == nullptr) return;
    PoolFree(block->lines);
    block->lines = nullptr;
    block->lineCount = 0;
    block->nextLine = 0;
}

void TextBlockAddLine(TextBlock* block, const char* format, ...) {
    if (block == nullptr || block->lines == nullptr || format == nullptr) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(block->lines + static_cast<ptrdiff_t>(block->nextLine) * kTextBufferSize, kTextBufferSize,
                   format, ap);
    va_end(ap);
    // With three lines the slots run 0, 1, 2, 0, so the fourth text replaces the first.
    if (++block->nextLine >= block->lineCount) block->nextLine = 0;
}

void TextBlockDraw(const TextBlock* block, int32_t x, int32_t y, bool transparent, CImageBuffer* picture) {
    if (block == nullptr || block->lines == nullptr) return;
    for (int32_t i = 0; i < block->lineCount; ++i) {
        // Lines appear in slot order, not by age, so after a wrap the newest may stand above older
        // ones. Slots not yet filled hold empty text, which is refused without drawing.
        DrawPlainText(picture, x, y + 8 * i, transparent,
                      block->lines + static_cast<ptrdiff_t>(i) * kTextBufferSize);
    }
}

void DoNothing(void*) {}

}  // namespace driver::core
