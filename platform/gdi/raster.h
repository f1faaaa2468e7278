// Pixel painting shared by the blits, shapes, bitmaps and text (internal).
#pragma once

#include <optional>

#include "platform/gdi/dc.h"

namespace platform::gdi::detail {

// Ternary raster operation on 0x00RRGGBB values; `code` is bits 16-23 of the platform's ROP.
uint32_t rop3(uint8_t code, uint32_t pattern, uint32_t source, uint32_t dest);
// Binary raster operation of a pen.
uint32_t rop2(int mode, uint32_t pen, uint32_t dest);

// Paints `area` (surface pixels, clipped by the context) with the brush through a raster operation
// that uses no source.
void paintArea(DcObject& dc, const Region& area, const BrushObject* brush, uint8_t code);
// Paints `area` in one colour through the pen's binary raster operation.
void paintSolid(DcObject& dc, const Region& area, uint32_t color, int rop2Mode);

struct BlitSource {
    const Surface* surface = nullptr;
    int left = 0;  // source rectangle in surface pixels, width and height > 0
    int top = 0;
    int width = 0;
    int height = 0;
    bool monoTakesDcColors = false;          // a monochrome bitmap: 0 bits text colour, 1 bits background
    std::optional<uint32_t> monoBackground;  // colour-to-monochrome: this colour becomes white
};

// Destination rectangle in surface pixels (width and height > 0), mirrored when asked; the source
// (null for pattern-only operations) is sampled nearest-neighbour.
void blit(DcObject& dst, int left, int top, int width, int height, bool mirrorX, bool mirrorY,
          const BlitSource* src, DWORD rop, std::optional<uint32_t> transparent = std::nullopt);

}  // namespace platform::gdi::detail
