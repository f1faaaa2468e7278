// Packed pictures: device-independent bitmaps (40-byte header, palette, bottom-up rows padded to 4 bytes)
// in movable global memory. Every operation that makes a picture returns a new block, 10 bytes larger
// than its contents, that the caller frees with GlobalFree; inputs are never freed. Pictures handed in
// are checked first (header of 40 bytes, bottom-up, uncompressed, 1/4/8/16/24/32 bits, rows inside the
// block); one that fails counts as null. Colours are 0x00BBGGRR; coordinates count from the top unless
// an operation says "stored rows".
#pragma once

#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace hubvane {

using PackedPicture = HGLOBAL;

// 24-bit filled with `fill`, or with `grey` an 8-bit grey picture whose every pixel is the fill's low
// byte; 7874 pixels per metre both ways. Null for an empty or too large size.
PackedPicture DibCreate(int width, int height, COLORREF fill, int grey);
// 1 for an 8-bit picture with 256 palette entries, entry i being (i, i, i).
int DibIsGray8(PackedPicture picture);
// 1 and the sizes as 16-bit values (either pointer may be null); 0 for no picture.
int DibGetSize(PackedPicture picture, WORD* width, WORD* height);
// Unscaled at (x, y) / scaled into the rectangle; 1 (0 for no picture or DC).
int DibDraw(HDC dc, PackedPicture picture, int x, int y);
int DibStretchDraw(HDC dc, PackedPicture picture, const RECT* rect);
// A 24-bit copy of a 1-, 4-, 8- or 16-bit picture; null for other depths (24-bit included).
PackedPicture DibConvertToTrueColor(PackedPicture picture);
// Copies the source (same depth, 8 or 24 bits) into the target, its top-left corner at (x, y); 0 when the
// source does not lie wholly inside the target (nothing changes then).
int DibPaste(PackedPicture target, PackedPicture source, int x, int y);
// The same, skipping source pixels of the colour (8-bit: the index equals it; 24-bit: each of blue, green
// and red differs by less than 16).
int DibPasteTransparent(PackedPicture target, PackedPicture source, int x, int y, COLORREF colour);
// 24-bit base and overlay blended through an 8-bit mask; both rectangles stretch their picture over
// themselves. A new 24-bit picture of the base's size, null on bad input.
PackedPicture DibBlendWithMask(PackedPicture base, PackedPicture overlay, PackedPicture mask,
                               const RECT* overlayRect, const RECT* maskRect);
// Turned clockwise by 90, 180 or 270 degrees; `outRect` (may be null) gets (0, 0, new width, new height).
// Null for other angles.
PackedPicture DibRotate(PackedPicture picture, int angle, RECT* outRect);
// Nearest-pixel resample to the size (fitted into it with `keepAspect`, rounded with `rounding`); grey
// stays grey, other 1- to 24-bit pictures come back 24-bit; null for 32-bit.
PackedPicture DibResize(PackedPicture picture, int width, int height, int keepAspect, int rounding);
// The part inside the rectangle (from the top), clamped to the picture; null when nothing is left.
PackedPicture DibCrop(PackedPicture picture, const RECT* rect);
// The same with the rectangle's rows counted in stored rows (from the bottom) and no clamping: null unless it
// lies inside.
PackedPicture DibCropRows(PackedPicture picture, const RECT* rect);
// A 24-bit picture of the box filled with `fill` showing the picture fitted into it, proportions kept and
// centred; with `tight` just the fitted size. Null for an empty box or no picture.
PackedPicture DibFitToBox(PackedPicture picture, int boxWidth, int boxHeight, COLORREF fill, int tight);
// A copy of the whole block, 10 bytes larger; null for a bad block.
HGLOBAL GlobalDuplicate(HGLOBAL block);

}  // namespace hubvane
