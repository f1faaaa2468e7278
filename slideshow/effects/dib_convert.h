// Conversions between packed DIBs and surfaces. Every operation leaves the caller's DIB and surfaces
// with the caller and returns a new object the caller owns; a DIB that fails CheckDib gives null.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win32/windef.h"

namespace slidora {

using platform::ddraw::IDirectDrawSurface;

// A new off-screen surface (depth 24 or 32) of the DIB's size holding its picture; null otherwise.
IDirectDrawSurface* DibToSurface(HGLOBAL dib, int depth);
// The picture scaled into a new width x height surface by Spectrel; null at once without Spectrel.
IDirectDrawSurface* DibToSurfaceAccelerated(HGLOBAL dib, int width, int height, int depth);
// A new 24-bit DIB from a 1-, 4-, 8- or 16-bit one. A colour count of 0 up to 8 bits is set to 2^bits in
// the caller's header.
HGLOBAL ConvertDibTo24Bit(HGLOBAL dib);
// Writes width x height pixels (cut to both surfaces) of a 24-bit surface into an existing 16-bit
// (5-5-5 or 5-6-5 by its green mask) or 32-bit one (the fourth byte left as it was).
bool ConvertSurfaceFrom24Bit(IDirectDrawSurface* source, int width, int height,
                             IDirectDrawSurface* destination);
// A new DIB of the surface: 8-bit with a grey palette for an 8-bit surface, 24-bit for 16, 24 and 32
// bits; null for other depths.
HGLOBAL SurfaceToDib(IDirectDrawSurface* surface);

}  // namespace slidora
