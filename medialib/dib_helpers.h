// Packed DIBs in moveable, zero-initialised global memory: a 40-byte header, the colour table and
// bottom-up rows padded to 4 bytes. Every helper answers 0 for a null handle and never frees its input.
#pragma once

#include "platform/win32/windef.h"

namespace medialib {

// Row bytes of a picture, padded to a multiple of 4; 0 when it does not fit in 32 bits.
DWORD DibRowBytes(LONG width, int bitCount);

// paletted: 8 bits with the grey table, pixels the low byte of colour; else 24 bits filled with the
// COLORREF (blue byte first). Row padding is 0.
HGLOBAL DibCreate(int width, int height, COLORREF colour, int paletted);
// A new 24-bit DIB from a 1-, 4-, 8- or 16-bit (5-5-5) one; the source's colour count 0 becomes 2^depth.
HGLOBAL DibConvertToTrueColor(HGLOBAL dib);
int DibGetSize(HGLOBAL dib, WORD* width, WORD* height);
// Colour-table entry as blue x 65536 + green x 256 + red.
COLORREF DibGetPaletteColor(HGLOBAL dib, int index);
// src (8 or 24 bits) into dst of the same depth with its top-left corner at (x, y) from the top.
int DibPaste(HGLOBAL dst, HGLOBAL src, int x, int y);
// The rectangle (top-down, clamped to the picture) as a new DIB of the same depth (24, 8, 4 or 1 bits).
HGLOBAL DibCrop(HGLOBAL dib, const RECT* rect);
// 24 bits onto the 216-colour palette with error diffusion; 0 for other depths.
HGLOBAL DibTo216Colors(HGLOBAL dib24);

// The 216-colour palette: a channel's level by the thresholds 26, 77, 128, 179, 230.
int ColorLevel216(int value);
int PaletteIndex216(int red, int green, int blue);
// The GIF writer's 256-entry cube palette: component channel (0 red, 1 green, 2 blue) of entry index;
// entries below 216 are the colour cube (index = red + 6 x green + 36 x blue levels), the rest black.
int GifCubePalette(int index, int channel);

}  // namespace medialib
