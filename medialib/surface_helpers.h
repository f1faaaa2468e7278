// DirectDraw off-screen surfaces from the library's DirectDraw object, their conversions and their
// passage to and from packed DIBs. Surfaces returned are the caller's (one reference).
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win32/windef.h"

namespace medialib {

using platform::ddraw::IDirectDraw;
using platform::ddraw::IDirectDrawSurface;

HRESULT GetDisplayBitDepth(IDirectDraw* ddraw, int* bits);
// 15 or 16 bits follow the display's own 16-bit layout; null without a DirectDraw object.
IDirectDrawSurface* CreateSurface(int width, int height, int bits, int systemMemory);
IDirectDrawSurface* CreateOffscreenSurface(IDirectDraw* ddraw, int width, int height, int bits,
                                           int systemMemory);
HRESULT GetSurfaceInfo(IDirectDrawSurface* surface, int* width, int* height, int* bits);
// src into dst; with stretch 0 and different sizes fitted (aspect kept) and centred.
HRESULT BlitSurfaceFit(IDirectDrawSurface* src, IDirectDrawSurface* dst, int stretch);
HRESULT FillSurface(IDirectDrawSurface* surface, COLORREF colour, const RECT* rect);
HRESULT CopySurfaceConvert(IDirectDrawSurface* src, IDirectDrawSurface* dst);
IDirectDrawSurface* CloneSurfaceAs(IDirectDrawSurface* src, int bits);
// The surface as a packed DIB (8-bit grey-palette or 24-bit).
HGLOBAL SurfaceToDib(IDirectDrawSurface* surface);
// bits 15, 16, 24 or 32; the caller's DIB is left as it was.
IDirectDrawSurface* DibToSurface(HGLOBAL dib, int bits);
// The DIB into a surface of its size (15, 16, 24 or 32 bits), every pixel written.
HRESULT DibIntoSurface(HGLOBAL dib, IDirectDrawSurface* surface);
int LowestSetBit(DWORD mask);
int HighestSetBit(DWORD mask);

// Where BlitSurfaceFit puts a src picture inside a dst one (stretch 0).
RECT FitRect(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

}  // namespace medialib
