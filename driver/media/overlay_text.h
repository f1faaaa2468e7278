// Text in the built-in 8x8 font and outlined lines, drawn straight into a picture's luma plane.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "driver/media/image_buffer.h"

namespace driver::core {

inline constexpr int kTextBufferSize = 256;  // formatted text holds at most 255 characters

// Draws formatted text at (x, y) rounded down to multiples of 8 on a planar 4:2:0 or 4:2:2 picture.
// 1 refused (other type, negative position, no room for 8 rows, empty text); 0 otherwise (text that
// runs past the right edge is cut at the last whole character). Opaque text blacks the cells and
// greys the chroma under them; transparent text only writes ink.
int32_t DrawText8x8(CImageBuffer* picture, int32_t x, int32_t y, bool transparent, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int32_t DrawText8x8V(CImageBuffer* picture, int32_t x, int32_t y, bool transparent, const char* format,
                     va_list args);

// Formats, then draws the result verbatim (never as a second format), transparent.
int32_t DrawTextF(CImageBuffer* picture, int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// White line with a dark outline that never darkens white pixels; end points are pulled to the
// one-pixel border, so nothing is written outside the luma plane.
void DrawLine(CImageBuffer* picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Ring of text lines of 256 bytes each.
struct TextBlock {
    int32_t lineCount = 0;
    int32_t nextLine = 0;
    char* lines = nullptr;  // lineCount * 256 bytes, effects pool
};

void TextBlockInit(TextBlock* block, int32_t lines);
void TextBlockFree(TextBlock* block);
void TextBlockAddLine(TextBlock* block, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TextBlockDraw(const TextBlock* block, int32_t x, int32_t y, bool transparent, CImageBuffer* picture);

// Release callback that does nothing.
void DoNothing(void* anything);

}  // namespace driver::core
