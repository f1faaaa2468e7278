// Surface, global-memory and region helpers: the thin free functions through which the slide-show
// engine touches DirectDraw surfaces, packed DIB blocks and GDI regions. Platform failures are dropped
// silently where the result is void; renderers rely on a refused Blt drawing nothing.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace slidora {

using platform::ddraw::DDPIXELFORMAT;
using platform::ddraw::DDSURFACEDESC;
using platform::ddraw::IDirectDraw;
using platform::ddraw::IDirectDrawSurface;

// The DirectDraw object CreateOffscreenSurface creates from (not reference-counted here).
void SetEffectDirectDraw(IDirectDraw* directDraw);
IDirectDraw* GetEffectDirectDraw();

// Surface information and access. Each out pointer may be null; the depth keeps the caller's value
// when the pixel format cannot be read, width and height become 0 when the description cannot.
void GetSurfaceInfo(IDirectDrawSurface* surface, DWORD* width, DWORD* height, DWORD* bitDepth);
void GetSurfaceBitDepth(IDirectDrawSurface* surface, DWORD* bitDepth);
inline void GetSurfaceBitCount(IDirectDrawSurface* surface, DWORD* bitCount) {
    GetSurfaceBitDepth(surface, bitCount);
}
// Locks the whole surface with the wait flag into a zeroed description; true on success.
bool LockSurface(IDirectDrawSurface* surface, DDSURFACEDESC* description);
// Unlocks the whole surface; the description is not used.
HRESULT UnlockSurface(IDirectDrawSurface* surface, DDSURFACEDESC* description);
inline void UnlockSurface(IDirectDrawSurface* surface) {
    UnlockSurface(surface, nullptr);
}
bool GetSurfaceDC(IDirectDrawSurface* surface, HDC* dc);
void ReleaseSurfaceDC(IDirectDrawSurface* surface, HDC* dc);

// One stretching Blt without flags; a refused copy (a rectangle outside its surface, a busy surface)
// draws nothing.
HRESULT BltSurface(IDirectDrawSurface* destination, RECT destinationRect, IDirectDrawSurface* source,
                   RECT sourceRect);
inline void BltSurfaceRect(IDirectDrawSurface* destination, RECT destinationRect, IDirectDrawSurface* source,
                           RECT sourceRect) {
    BltSurface(destination, destinationRect, source, sourceRect);
}
// Selects the region (when given) into the destination as its clip region, left selected, then one
// source-copy BitBlt of (right - left) x (bottom - top) from (sourceLeft, sourceTop) to (left, top).
void BitBltWithRegion(HDC destination, int left, int top, int right, int bottom, HDC source, int sourceLeft,
                      int sourceTop, int unused1, int unused2, HRGN region);
inline void BitBltRegion(HDC destination, RECT destinationRect, HDC source, RECT sourceRect, HRGN region) {
    BitBltWithRegion(destination, destinationRect.left, destinationRect.top, destinationRect.right,
                     destinationRect.bottom, source, sourceRect.left, sourceRect.top, 0, 0, region);
}
// Fills the whole surface with the COLORREF's red and blue exchanged (0x00RRGGBB), unconverted: right
// for 24- and 32-bit surfaces. Width, height and depth are not used; always true.
bool FillSurfaceColor(IDirectDrawSurface* surface, DWORD width, DWORD height, DWORD bitDepth,
                      COLORREF colour);

// A system-memory off-screen surface of the depth (1, 2, 4, 8, 16 as 5-6-5, 24, 32); null otherwise.
IDirectDrawSurface* CreateSurfaceWithDirectDraw(IDirectDraw* directDraw, DWORD width, DWORD height,
                                                DWORD bitDepth);
// The same from the engine's DirectDraw object; the result (null on failure) is also stored in *output.
IDirectDrawSurface* CreateOffscreenSurface(IDirectDrawSurface** output, DWORD width, DWORD height,
                                           DWORD bitDepth);
// Releases the slot's interface once; the slot is cleared only when the count reached 0. An empty slot
// (reached on failure paths) gives 0.
template <class Interface>
ULONG ReleaseSurface(Interface** slot) {
    if (!slot || !*slot) return 0;
    const ULONG count = (*slot)->Release();
    if (count == 0) *slot = nullptr;
    return count;
}

// Movable, zero-initialised global memory.
HGLOBAL AllocGlobal(DWORD bytes);
void* LockGlobal(HGLOBAL block);
void UnlockGlobal(HGLOBAL block);
void FreeGlobal(HGLOBAL block);

// Regions (handles passed to GDI unchanged, null included).
HRGN CreateEmptyRegion();
void CreateEllipseRegion(HRGN* output, int left, int top, int right, int bottom);
void CreatePolygonRegion(HRGN* output, const POINT* points, int count);
void CreateRoundRectRegion(HRGN* output, int left, int top, int right, int bottom, int ellipseWidth,
                           int ellipseHeight);
void DeleteGdiObject(HGDIOBJ object);
inline void DeleteRegion(HRGN region) {
    DeleteGdiObject(region);
}
// destination = first OR second; the GDI combine result.
int UnionRegion(HRGN destination, HRGN first, HRGN second);

// True for a path whose extension is ASF, WMV or WMA in any case.
bool IsWindowsMediaFile(const char16_t* path);

}  // namespace slidora
