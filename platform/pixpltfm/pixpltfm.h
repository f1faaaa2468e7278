// The image family's platform library: handle heaps, memory, rectangles, regions, strings, files,
// bitmap display and the raise of error codes. Calls come from one thread at a time; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/windef.h"

namespace platform::pixpltfm {

// ---- Heaps ----
// A block handle: slot index and generation, so a freed or made-up handle locks nothing. 0 is none.
using PixHandle = uint32_t;
// Heap 0 is the default heap and always exists; others come from pixHeapCreate.
using PixHeapId = uint32_t;

// A zero-filled block of `size` bytes (0 allowed); 0 on failure, for an unknown heap or an injected
// failure. Blocks never move: the address a lock returns stays the same for the block's life.
PixHandle pixHeapAlloc(PixHeapId heap, uint32_t size, uint32_t flags);
// The block's address and one more lock (locks nest); null for a dead handle or another heap's block.
void* pixHeapLock(PixHeapId heap, PixHandle handle, uint32_t flags);
// Ends one lock; `flag` 1 after writing, 0 after reading (no effect on a heap that never moves).
// 0 when the handle is dead or the block was not locked.
int32_t pixHeapUnlock(PixHeapId heap, PixHandle handle, int32_t flag);
// Frees the block, locked or not; 0 (and nothing freed) for a dead handle.
int32_t pixHeapFree(PixHeapId heap, PixHandle handle);
// Size in bytes; 0 for a dead handle.
uint32_t pixHeapSize(PixHeapId heap, PixHandle handle);
// A new empty heap's id, 0 when none can be made.
PixHeapId pixHeapCreate();
// Frees the heap's remaining blocks and the heap; heap 0 and unknown ids give 0.
int32_t pixHeapDestroy(PixHeapId heap);

// Live blocks and bytes of one heap (test and leak checks).
struct PixHeapLive {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
};
PixHeapLive pixHeapLiveCount(PixHeapId heap);
// Test hook: the nth next allocation of any heap (1 = the very next) fails, once; 0 disarms.
void pixHeapFailNth(uint32_t n);
// Test hook: while armed, every allocation of more than `bytes` fails; 0 disarms.
void pixHeapFailAbove(uint32_t bytes);
// Allocations refused by the hook since the process started.
uint64_t pixHeapInjectedFailures();

// ---- Memory ----
// Overlapping ranges are copied as if through a buffer.
void pixMemCopy(void* destination, const void* source, size_t count);
// Each byte becomes the value's low byte.
void pixMemSet(void* destination, int32_t value, size_t count);
void pixMemZero(void* destination, size_t count);

// ---- Errors ----
// What pixThrow raises; the engine's export guards turn it back into the code.
struct PixRaise {
    int32_t code;
};
[[noreturn]] void pixThrow(int32_t code);

// ---- Rectangles: right and bottom exclusive; sizes are computed in 64 bits ----
struct PixRect {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(PixRect) == 16);

// out = a ∩ b (the empty rectangle when they do not meet); nonzero when not empty. `out` may be null
// or alias a or b.
int32_t pixRectIntersect(PixRect* out, const PixRect* a, const PixRect* b);
// out = the smallest rectangle holding both; an empty one is left out. Nonzero when not empty.
int32_t pixRectUnion(PixRect* out, const PixRect* a, const PixRect* b);
// Moves the rectangle; coordinates saturate at the int32 range.
void pixRectOffset(PixRect* rect, int32_t dx, int32_t dy);
// Grows each side outward by dx and dy (negative shrinks); saturating.
void pixRectInflate(PixRect* rect, int32_t dx, int32_t dy);
// Nonzero when the width or the height is not positive.
int32_t pixRectIsEmpty(const PixRect* rect);
void pixRectEmpty(PixRect* rect);
int32_t pixRectIsEqual(const PixRect* a, const PixRect* b);
int32_t pixRectIsPtIn(const PixRect* rect, int32_t x, int32_t y);

// ---- Regions ----
struct PixRegion;
using PixRgn = PixRegion*;

// A region of one rectangle (empty for an empty rectangle); null when it cannot be made.
PixRgn pixRgnCreateRect(const PixRect* rect);
// *a becomes *a − *b, *b is unchanged; nonzero on success.
int32_t pixRgnSubtract(PixRgn* a, PixRgn* b);
// *a becomes *a ∪ *b, *b is unchanged; nonzero on success.
int32_t pixRgnUnion(PixRgn* a, PixRgn* b);
// Number of rectangles to ask pixRgnGetRect for: 0 for an empty region, 1 for one rectangle, and
// pieces + 1 for several: rectangle 1 is then the bounding box and the pieces are 2..count.
int32_t pixRgnGetRects(PixRgn region);
// Rectangle `index` (1-based, as above); nonzero when it was given.
int32_t pixRgnGetRect(PixRgn region, PixRect* out, int32_t index);
int32_t pixRgnIsEmpty(PixRgn region);
// Deletes the region and sets *region to null; null is ignored.
void pixRgnDelete(PixRgn* region);

// ---- Strings: UTF-16 in the engine, UTF-8 as the 8-bit code page ----
// Capacities count units (char16_t or bytes) and include the terminator; results never overflow
// them, are always terminated when the capacity is positive, and never split a UTF-8 sequence or
// a surrogate pair.
int32_t pixStrLen(const char16_t* s);
// Copies at most capacity - 1 units; returns the units copied.
int32_t pixStrCopy(char16_t* destination, int32_t capacity, const char16_t* source);
// <0, 0 or >0 by code-unit comparison.
int32_t pixStrCmp(const char16_t* a, const char16_t* b);
// First and last occurrence of the unit, or null (the terminator is found for 0).
const char16_t* pixStrChar(const char16_t* s, char16_t c);
const char16_t* pixStrRChar(const char16_t* s, char16_t c);
// ASCII letters to upper case, in place (extension matching).
void pixStrUppercase(char16_t* s);
// UTF-8 to UTF-16; invalid bytes become U+FFFD. Returns the units written.
int32_t pixStrFromCStr(char16_t* destination, int32_t capacity, const char* source);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Returns the bytes written.
int32_t pixStrToCStr(char* destination, int32_t capacity, const char16_t* source);

// ---- Files: regular files only; paths are UTF-16 POSIX paths ----
struct PixFileObject;
using PixFile = PixFileObject*;
// The two modes of the file exchange: create or truncate for writing, open an existing file for reading.
constexpr int32_t kPixFileWrite = 35;
constexpr int32_t kPixFileRead = 67;

// Null for another mode, a missing file (read) or a path that is not a regular file.
PixFile pixFileOpen(const char16_t* path, int32_t mode);
// Whole transfers (short only at the end of the file); nonzero when no error occurred.
int32_t pixFileRead(PixFile file, void* buffer, uint32_t count);
int32_t pixFileWrite(PixFile file, const void* buffer, uint32_t count);
// Bytes moved by the last read or write.
uint32_t pixFileWait(PixFile file);
// Nonzero when the file closed cleanly; null is ignored (0).
int32_t pixFileClose(PixFile file);
// Deletes a regular file (not a folder, link or device); nonzero on success.
int32_t pixFileDelete(const char16_t* path);

// ---- Display ----
// Rows of a bitmap covering `blockRect`: (width × bytes per pixel + 3) rounded down to 4 bytes apart,
// 8 or 24 bits per pixel (bytes blue, green, red). The source rectangle is given in the block's
// coordinates and selects memory rows counted from the first row in memory.
constexpr int32_t kPixDisplayOneOff = 1;  // the engine's one-off render (no effect on the display)
// The rows are stored bottom-up (block kind 2, shown with its source mirrored inside the block): the
// first row in memory is the lowest on the display, so the block shows upright.
constexpr int32_t kPixDisplayBottomUp = 2;

// A palette of 8-bit rows: a count (at most 256) and entries of blue, green, red, 0.
struct PixDisplayPalette {
    uint32_t count;
    uint8_t entries[256][4];
};
static_assert(sizeof(PixDisplayPalette) == 1028);

// Shows `source` of the bitmap on `destination` of the context, nearest neighbour when the sizes
// differ. 8-bit rows without a palette are grey. Nonzero when something was drawn.
int32_t pixDisplayBitmap(HDC target, const PixRect* destination, const void* bits, const PixRect* blockRect,
                         const PixRect* source, int32_t bitsPerPixel, const PixDisplayPalette* palette,
                         int32_t flags);
// The same, combined with the target by a raster operation: SRCCOPY, SRCAND, SRCPAINT or SRCINVERT.
int32_t pixDisplayBitmapEx(HDC target, const PixRect* destination, const void* bits, const PixRect* blockRect,
                           const PixRect* source, int32_t bitsPerPixel, const PixDisplayPalette* palette,
                           uint32_t rasterOp, int32_t flags);

}  // namespace platform::pixpltfm
