// DirectDraw: surfaces in system memory (1, 2, 4 and 8-bit palette-indexed, 5-5-5, 5-6-5, 24 and
// 32-bit RGB), locks, blits (nearest-neighbour stretch, colour fill), clippers, and the primary
// surface, which stands for the screen: what is blitted onto it through a clipper lands in the
// clipper's window (its backing store, and the X window when there is a display).
//
// Rows are top-down; the pitch is the row's bytes rounded up to 4 (so a 24-bit row of w pixels takes
// 3w rounded up to 4 bytes, and equal width and depth always give equal pitch). Stretching takes for
// destination column x (0-based in the destination rectangle) the source column
// left + floor(x * srcWidth / dstWidth), and the same for rows.
#pragma once

#include <functional>

#include "platform/com/unknown.h"
#include "platform/win32/windef.h"

namespace platform::ddraw {

using platform::com::IUnknown;
using platform::com::REFIID;

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DDERR_INVALIDCAPS = static_cast<HRESULT>(0x88760064);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096);
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = static_cast<HRESULT>(0x887600D4);
constexpr HRESULT DDERR_NOCLIPPERATTACHED = static_cast<HRESULT>(0x88760235);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AE);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2);
constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021C);
constexpr HRESULT DDERR_CANTCREATEDC = static_cast<HRESULT>(0x88760245);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760248);
constexpr HRESULT DDERR_DCALREADYCREATED = static_cast<HRESULT>(0x8876026C);
constexpr HRESULT DDERR_NODC = static_cast<HRESULT>(0x8876023C);

constexpr DWORD DDSCL_FULLSCREEN = 0x1, DDSCL_ALLOWREBOOT = 0x2, DDSCL_NOWINDOWCHANGES = 0x4,
                DDSCL_NORMAL = 0x8, DDSCL_EXCLUSIVE = 0x10;

constexpr DWORD DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                DDSD_LPSURFACE = 0x800, DDSD_PIXELFORMAT = 0x1000, DDSD_REFRESHRATE = 0x40000;
constexpr DWORD DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10,
                DDSCAPS_OFFSCREENPLAIN = 0x40, DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_SYSTEMMEMORY = 0x800,
                DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1, DDPF_PALETTEINDEXED4 = 0x8, DDPF_PALETTEINDEXED8 = 0x20,
                DDPF_RGB = 0x40, DDPF_PALETTEINDEXED1 = 0x800, DDPF_PALETTEINDEXED2 = 0x1000;
constexpr DWORD DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20, DDLOCK_NOSYSLOCK = 0x800;
constexpr DWORD DDBLT_ASYNC = 0x200, DDBLT_COLORFILL = 0x400, DDBLT_WAIT = 0x1000000;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;

struct DDSCAPS {
    DWORD dwCaps;
};
using LPDDSCAPS = DDSCAPS*;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC {
    DWORD dwSize;  // sizeof(DDSURFACEDESC)
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
using LPDDSURFACEDESC = DDSURFACEDESC*;

struct DDBLTFX {
    DWORD dwSize;  // sizeof(DDBLTFX)
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    DWORD dwFillColor;  // the pixel value, written as it stands (not converted to the format)
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
using LPDDBLTFX = DDBLTFX*;

constexpr IID IID_IDirectDraw{0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IID_IDirectDrawSurface{
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IID_IDirectDrawClipper{
    0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

struct IDirectDrawClipper : IUnknown {
    // Clips blits to the window's client area (in screen coordinates). flags must be 0.
    virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
    virtual HRESULT GetHWnd(HWND* window) = 0;

  protected:
    ~IDirectDrawClipper() = default;
};
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;

struct IDirectDrawSurface : IUnknown {
    // dst and srcRect null mean the whole surface. Without DDBLT_COLORFILL a copy from src, stretched
    // when the sizes differ; both must have the same pixel format. Any rectangle that is empty,
    // inverted or not wholly inside its surface is refused with DDERR_INVALIDRECT (nothing is drawn).
    // With a clipper bound to a window, only the part inside the window's client area is written.
    virtual HRESULT Blt(LPRECT dst, IDirectDrawSurface* src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) = 0;
    virtual HRESULT GetCaps(LPDDSCAPS caps) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
    // A context over the surface's pixels (counts as a lock until ReleaseDC).
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT GetPixelFormat(LPDDPIXELFORMAT format) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT IsLost() = 0;
    // rect null locks the whole surface; lpSurface then points at the rectangle's first pixel.
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID pointer) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;

  protected:
    ~IDirectDrawSurface() = default;
};
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;

struct IDirectDraw : IUnknown {
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
    // The primary surface (caps DDSCAPS_PRIMARYSURFACE, no size) is the screen in the display's
    // format; other surfaces need DDSD_WIDTH and DDSD_HEIGHT and take the display's format unless
    // DDSD_PIXELFORMAT gives one. Needs a cooperative level.
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
    virtual HRESULT GetDisplayMode(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;

  protected:
    ~IDirectDraw() = default;
};
using LPDIRECTDRAW = IDirectDraw*;

// The default display only (guid null).
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** dd, IUnknown* outer);

// The pixel format of an off-screen surface of a bit depth: palette-indexed for 1, 2, 4 and 8 (bit count
// (bits + 1) / 8 * 8, so 0 below 8), RGB for 15 (5-5-5), 16 (5-6-5), 24 and 32; false for any other depth.
bool pixelFormatForBits(int bits, DDPIXELFORMAT* pf);

// A picture drawn onto a surface of this layer only when its pixels are next used (a lock, a DC, a
// blit to or from it): `draw` gets the surface's description with its pixels. A later picture for the
// same area replaces a waiting one undrawn; one for another area first draws the one waiting.
void SetPendingDraw(IDirectDrawSurface* surface, const RECT& area,
                    std::function<void(const DDSURFACEDESC&)> draw);

// ---- The simulated display (for hosts and tests) ----
// The display's depth: 15 (5-5-5), 16 (5-6-5), 24 or 32 (the default), which GDI's BITSPIXEL then
// reports (16 for 5-5-5). The screen's size is the
// window layer's (GetSystemMetrics).
void setDisplayBitDepth(int bits);
int displayBitDepth();
// A display mode change: the depth changes and every primary surface is lost until restored.
void changeDisplayMode(int bits);
// The next `count` blits without DDBLT_WAIT and locks without DDLOCK_WAIT answer DDERR_WASSTILLDRAWING.
void setStillDrawing(int count);

// Every blit, as asked for (before clipping), to a recorder; null stops recording.
struct BltRecord {
    IDirectDrawSurface* dst;
    IDirectDrawSurface* src;  // null for a colour fill
    RECT dstRect;
    RECT srcRect;
    DWORD flags;
    DWORD fillColor;
    HRESULT result;
};
void setBltRecorder(std::function<void(const BltRecord&)> recorder);

}  // namespace platform::ddraw
