// Window shapes from bitmaps: corner masks of the resource library cut out of a window's client
// rectangle, mask regions of packed pictures, and corners cut by colour.
#pragma once

#include "app/shell/util/packed_picture.h"
#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace hubvane {

// The window's region becomes its client rectangle less the four corner masks (bitmap ids of the resource
// library, 0 for none; every non-black pixel of a mask is cut). The window owns the region afterwards.
// Nothing happens for a null window or without a resource library; a mask that cannot be loaded or
// converted leaves the window's shape as it was.
void SetWindowCornerRegion(HWND window, int topLeft, int topRight, int bottomLeft, int bottomRight);

// A packed picture of a bitmap (1, 4, 8 or 24 bits; the default palette when `palette` is null).
PackedPicture DibFromBitmap(HBITMAP bitmap, HPALETTE palette);
// A new 8-bit grey picture of a 1-, 4-, 8- or 24-bit one; null for other depths.
PackedPicture DibToGray8(PackedPicture picture);
// Row by row, the span from the first to the last non-zero pixel of the picture's grey form (8-bit
// pictures: their values). Rows run from the top unless `topDown` says the stored rows already do;
// `mirrored` reads columns right to left. Null when no row has a non-zero pixel.
HRGN RegionFromMaskDib(PackedPicture picture, int mirrored, int topDown);
// Palette entries of a header (40-byte or 12-byte) and the palette's size in bytes.
int DibColorCount(const void* header);
int DibPaletteSize(const void* header);
// A region of the window's client size with every pixel of the four 9 x 9 corner squares whose colour in
// the drawn picture differs from `keptColour` cut away; null when nothing is cut or there is no picture.
HRGN CornerRegionFromDib(HWND window, PackedPicture picture, COLORREF keptColour);

}  // namespace hubvane
