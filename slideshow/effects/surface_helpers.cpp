// Surface, global-memory and region helpers over the DirectDraw, GDI and global-memory layers.
#include "slideshow/effects/surface_helpers.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "app/shell/util/paths.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/memory.h"

using namespace platform::ddraw;
using namespace platform::win32;

namespace slidora {

namespace {

// Passes surface, global-memory and region work on to DirectDraw, GDI and the Win32 heap, checking
// surface and output pointers on the way. The one piece of shared state is this process-wide
// DirectDraw pointer, which SetEffectDirectDraw has to fill before CreateOffscreenSurface can give
// anything but null. The pointer is atomic but takes no reference, so the object must outlive its
// use here. Locks and device contexts come in pairs: each successful LockSurface or GetSurfaceDC
// needs its matching unlock or release by the caller.
std::atomic<IDirectDraw*> g_directDraw{nullptr};

// Pixel-format flags and masks of CreateSurfaceWithDirectDraw, by depth.
struct FormatRow {
    DWORD bits, flags, red, green, blue;
};
// Depths up to 8 have no masks because their pixels are palette indices.
constexpr FormatRow kFormats[] = {
    {1, DDPF_RGB | DDPF_PALETTEINDEXED1, 0, 0, 0}, {2, DDPF_RGB | DDPF_PALETTEINDEXED2, 0, 0, 0},
    {4, DDPF_RGB | DDPF_PALETTEINDEXED4, 0, 0, 0}, {8, DDPF_RGB | DDPF_PALETTEINDEXED8, 0, 0, 0},
    {16, DDPF_RGB, 0xF800, 0x07E0, 0x001F},        {24, DDPF_RGB, 0xFF0000, 0x00FF00, 0x0000FF},
    {32, DDPF_RGB, 0xFF0000, 0x00FF00, 0x0000FF},
};

// Changes ASCII letters only, which is enough for the ASCII names it is compared with and does not
// depend on the locale.
char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

void SetEffectDirectDraw(IDirectDraw* directDraw) {
    g_directDraw = directDraw;
}
IDirectDraw* GetEffectDirectDraw() {
    return g_directDraw;
}

void GetSurfaceInfo(IDirectDrawSurface* surface, DWORD* width, DWORD* height, DWORD* bitDepth) {
    if (bitDepth) GetSurfaceBitDepth(surface, bitDepth);
    if (!width && !height) return;
    // Zeroed because the result of GetSurfaceDesc is not checked: a null surface then reads as 0
    // by 0.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    if (surface) surface->GetSurfaceDesc(&desc);
    if (width) *width = desc.dwWidth;
    if (height) *height = desc.dwHeight;
}

void GetSurfaceBitDepth(IDirectDrawSurface* surface, DWORD* bitDepth) {
    if (!surface || !bitDepth) return;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    // Written only on success, so a caller that needs a defined depth must set one beforehand.
    if (surface->GetPixelFormat(&format) == DD_OK) *bitDepth = format.dwRGBBitCount;
}

bool LockSurface(IDirectDrawSurface* surface, DDSURFACEDESC* description) {
    if (!surface || !description) return false;
    std::memset(description, 0, sizeof(*description));
    // DirectDraw checks dwSize to recognise the structure, so it must be set again after the
    // memset.
    description->dwSize = sizeof(*description);
    return surface->Lock(nullptr, description, DDLOCK_WAIT, nullptr) == DD_OK;
}

HRESULT UnlockSurface(IDirectDrawSurface* surface, DDSURFACEDESC*) {
    return surface ? surface->Unlock(nullptr) : DDERR_INVALIDPARAMS;
}

bool GetSurfaceDC(IDirectDrawSurface* surface, HDC* dc) {
    return surface && dc && surface->GetDC(dc) == DD_OK;
}

void ReleaseSurfaceDC(IDirectDrawSurface* surface, HDC* dc) {
    if (surface && dc) surface->ReleaseDC(*dc);
}

HRESULT BltSurface(IDirectDrawSurface* destination, RECT destinationRect, IDirectDrawSurface* source,
                   RECT sourceRect) {
    if (!destination) return DDERR_INVALIDPARAMS;
    // No DDBLT_WAIT, so a busy surface returns an error at once instead of being retried.
    return destination->Blt(&destinationRect, source, &sourceRect, 0, nullptr);
}

void BitBltWithRegion(HDC destination, int left, int top, int right, int bottom, HDC source, int sourceLeft,
                      int sourceTop, int, int, HRGN region) {
    // GDI clips with a copy of the region, so the caller still owns the handle and has to delete
    // it.
    if (region) platform::gdi::SelectObject(destination, region);
    // The size comes from the destination alone and nothing is scaled: left 10 and right 30 copy
    // 20 columns.
    platform::gdi::BitBlt(destination, left, top, right - left, bottom - top, source, sourceLeft, sourceTop,
                          platform::gdi::SRCCOPY);
}

bool FillSurfaceColor(IDirectDrawSurface* surface, DWORD, DWORD, DWORD, COLORREF colour) {
    if (!surface) return true;
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    // A COLORREF holds red in its low byte, the fill value holds blue there. 0x00332211 (red 0x11,
    // green 0x22, blue 0x33) becomes 0x00112233.
    fx.dwFillColor = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    return true;
}

IDirectDrawSurface* CreateSurfaceWithDirectDraw(IDirectDraw* directDraw, DWORD width, DWORD height,
                                                DWORD bitDepth) {
    if (!directDraw) return nullptr;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwRGBBitCount = bitDepth;
    // A depth with no row, such as 15, leaves flags and masks 0, and CreateSurface is then left to
    // turn the request down.
    for (const FormatRow& row : kFormats) {
        if (row.bits != bitDepth) continue;
        desc.ddpfPixelFormat.dwFlags = row.flags;
        desc.ddpfPixelFormat.dwRBitMask = row.red;
        desc.ddpfPixelFormat.dwGBitMask = row.green;
        desc.ddpfPixelFormat.dwBBitMask = row.blue;
    }
    IDirectDrawSurface* surface = nullptr;
    if (directDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK) return nullptr;
    return surface;
}

IDirectDrawSurface* CreateOffscreenSurface(IDirectDrawSurface** output, DWORD width, DWORD height,
                                           DWORD bitDepth) {
    // The returned pointer and *output are the same single reference, so it must be released once,
    // not twice.
    IDirectDrawSurface* surface = CreateSurfaceWithDirectDraw(g_directDraw, width, height, bitDepth);
    if (output) *output = surface;
    return surface;
}

HGLOBAL AllocGlobal(DWORD bytes) {
    // The block is movable, so the handle is not an address: LockGlobal gives the pointer, and
    // each lock needs its UnlockGlobal.
    return GlobalAlloc(GHND, bytes);
}
void* LockGlobal(HGLOBAL block) {
    return GlobalLock(block);
}
void UnlockGlobal(HGLOBAL block) {
    GlobalUnlock(block);
}
void FreeGlobal(HGLOBAL block) {
    GlobalFree(block);
}

HRGN CreateEmptyRegion() {
    return platform::gdi::CreateRectRgn(0, 0, 0, 0);
}

void CreateEllipseRegion(HRGN* output, int left, int top, int right, int bottom) {
    if (output) *output = platform::gdi::CreateEllipticRgn(left, top, right, bottom);
}

void CreatePolygonRegion(HRGN* output, const POINT* points, int count) {
    // WINDING keeps areas filled where the outline overlaps itself in the same direction;
    // alternate filling would leave holes there.
    if (output) *output = platform::gdi::CreatePolygonRgn(points, count, platform::gdi::WINDING);
}

void CreateRoundRectRegion(HRGN* output, int left, int top, int right, int bottom, int ellipseWidth,
                           int ellipseHeight) {
    if (output)
        *output = platform::gdi::CreateRoundRectRgn(left, top, right, bottom, ellipseWidth, ellipseHeight);
}

void DeleteGdiObject(HGDIOBJ object) {
    platform::gdi::DeleteObject(object);
}

int UnionRegion(HRGN destination, HRGN first, HRGN second) {
    // CombineRgn needs a destination region that already exists, which CreateEmptyRegion can
    // supply. It may also be one of the two sources, so a shape can be built up piece by piece.
    return platform::gdi::CombineRgn(destination, first, second, platform::gdi::RGN_OR);
}

bool IsWindowsMediaFile(const char16_t* path) {
    if (!path || !path[0]) return false;
    hubvane::PathParts parts(path);
    char16_t extension[hubvane::kPathChars] = {};
    const char16_t* e = parts.GetExtension();
    if (*e == u'.') ++e;  // the split keeps the dot
    size_t n = 0;
    // Stops one short of the array's end, so the zero-initialised last element still terminates
    // the text.
    for (; *e && n < hubvane::kPathChars - 1; ++e) extension[n++] = upper(*e);
    static constexpr const char16_t* kNames[] = {u"ASF", u"WMV", u"WMA"};
    for (const char16_t* name : kNames) {
        // Compares the whole extension: "wmv" matches as WMV, while "wmvx" does not.
        if (std::u16string_view(extension) == name) return true;
    }
    return false;
}

}  // namespace slidora
