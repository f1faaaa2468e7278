// Window drawing: device contexts over each top-level window's BGRA backing store, paint cycles, pictures.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/user_types.h"

namespace platform::user {

// A context for the client area (GetDC) or the whole window (GetWindowDC), clipped to what of the window
// is visible inside its parents and its region (and without visible children for WS_CLIPCHILDREN).
// GetDC(nullptr) is a screen context. Release with ReleaseDC.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Drawing helpers of the window layer.
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
               EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF, BF_MIDDLE = 0x800,
               BF_ADJUST = 0x2000;
BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background,
                UINT flags);

// Icons: pixels registered under a module and id (resource loading hands them over), or made here.
// LoadIconW of an unknown id gives a plain 32x32 icon; every icon made is recorded until destroyed.
HICON CreateIconFromPixels(int width, int height, const uint32_t* rgb);
void registerIcon(HINSTANCE instance, WORD id, int width, int height, const uint32_t* rgb);
size_t liveIconCount();
// The icon's pixels (null for a system or unknown icon).
const gdi::Surface* iconSurface(HICON icon);
// The icon's pixels as 0xAARRGGBB (alpha 0 = transparent); empty for a system or unknown icon.
std::vector<uint32_t> iconPixels(HICON icon);

// What a person would see of the window (a child: its part of the top-level picture), after pending paints.
// A top-level window with a region is saved with transparent pixels where the region leaves it out.
bool SaveWindowPng(HWND hwnd, const std::string& path);
// A bitmap resource of the module (a packed DIB in its bundle) as a bitmap; null when it has none.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The top-level window's backing store (null for a child or a bad handle), after pending paints.
const gdi::Surface* windowSurface(HWND hwnd);

}  // namespace platform::user
