// The drawing layer: device contexts, bitmaps and DIBs, blits, brushes, pens, shapes, regions, text,
// with the platform's names and semantics (MM_TEXT mapping only: logical units are pixels).
// Handles are never reused; every call is safe from any thread, but one object must not be used by
// two threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/surface.h"

namespace platform::gdi {

// ---- Device contexts ----
// A memory context: a 1x1 monochrome bitmap is selected until the caller selects its own.
HDC CreateCompatibleDC(HDC hdc);
// A context over a surface the caller owns and keeps alive while the context lives (window
// backing stores). The device origin and the system clip are set by the window layer.
HDC CreateSurfaceDC(Surface* surface);
// Device coordinates (0, 0) of the context sit at (x, y) of its surface (a child window's client origin).
BOOL SetDCOrigin(HDC hdc, int x, int y);
BOOL GetDCOrgEx(HDC hdc, POINT* origin);
// The part of the surface the context may touch, in device coordinates (null: the whole surface);
// the region is copied. Application clip regions are intersected with it.
BOOL SetDCSystemClip(HDC hdc, HRGN region);
// The screen-like context of no window (GetDC(NULL)): a context over a 1x1 surface that answers
// the screen's capabilities.
HDC CreateScreenDC();
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
// The surface a context currently draws into (its window's or the selected bitmap's).
Surface* GetDCSurface(HDC hdc);

// Screen the capabilities and the screen context report; the window layer sets it.
void SetScreenSize(int width, int height);
// The display's bits per pixel that GetDeviceCaps(BITSPIXEL) answers (32 until set).
void SetScreenBitsPixel(int bits);
int GetDeviceCaps(HDC hdc, int index);
// A context that stands for another device (a printer page) answers its own capability values.
BOOL SetDeviceCapsOverride(HDC hdc, int index, int value);

// A device that takes pictures rather than pixels (a printer's page back end, which the spooler
// registers). A context over one answers the device's capabilities and hands StretchDIBits to it;
// every other drawing call on it fails with ERROR_NOT_SUPPORTED.
class PageDevice {
  public:
    virtual ~PageDevice() = default;
    virtual int DeviceCaps(int index) const = 0;
    // The part (srcX, srcY, srcWidth, srcHeight) of `picture` (row 0 at the top) drawn into the device
    // rectangle (x, y, width, height); false when the page cannot take it.
    virtual bool DrawPicture(const Surface& picture, int srcX, int srcY, int srcWidth, int srcHeight, int x,
                             int y, int width, int height) = 0;
};
// The context keeps the device alive while it lives.
HDC CreatePageDC(std::shared_ptr<PageDevice> device);
// The device of a page context, null for any other context.
PageDevice* GetDCPageDevice(HDC hdc);

// ---- Objects ----
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
HGDIOBJ GetStockObject(int index);

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous);

// ---- Attributes ----
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC hdc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC hdc, POINT* origin);

// ---- Bitmaps ----
// A device-dependent bitmap: Bgra32 (or 1 bit for 1 plane x 1 bit).
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A DIB section at its real depth (1, 4, 8, 16, 24, 32); `*bits` receives the pixel memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Bitmap pixels are a surface (null for other handles): for tests and the window layer.
Surface* GetBitmapSurface(HBITMAP bitmap);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);

// Two-pass use: `bits` null fills the header (biSizeImage, and the colour table for <= 8 bits).
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors);
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors);

// ---- Blits ----
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// Nearest neighbour in every stretch mode (HALFTONE included); negative sizes mirror.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
// Source pixels equal to `transparent` are left out.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, UINT transparent);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetNearestColor(HDC hdc, COLORREF color);

// ---- Shapes (right and bottom edges excluded, as on the platform) ----
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL GetCurrentPositionEx(HDC hdc, POINT* position);
// Draws from the current position up to, not including, (x, y).
BOOL LineTo(HDC hdc, int x, int y);

// ---- Regions ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
// The union of `count` rectangles in one pass (any order, overlaps allowed; an inverted one is normalised
// as CreateRectRgn does, an empty one adds nothing): the same region as CombineRgn of each in turn.
HRGN CreateRgnFromRects(const RECT* rects, size_t count);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height);
BOOL PaintRgn(HDC hdc, HRGN region);
BOOL InvertRgn(HDC hdc, HRGN region);
// The region's rectangles, y-x banded, top to bottom (for window shapes and compositing).
std::vector<RECT> GetRegionRects(HRGN region);

// Clipping: regions are in device coordinates; the context keeps a copy.
int SelectClipRgn(HDC hdc, HRGN region);
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode);
int GetClipBox(HDC hdc, RECT* box);
// 1 and a copy in `region` when the context has an application clip region, 0 when it has none.
int GetClipRgn(HDC hdc, HRGN region);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rect);

// ---- Palettes (a true-colour screen: selection and realisation change nothing) ----
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT entries, PALETTEENTRY* out);

// ---- System colours ----
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Text ----
// Face names map to the fixed DejaVu and Liberation fonts; lfHeight < 0 is the character height,
// > 0 the cell height, 0 the default (8 points at 96 dpi).
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics);
int GetTextFaceW(HDC hdc, int count, LPWSTR face);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, int* widths);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx);
// `count` -1: zero-terminated. Returns the text height (0 on failure); DT_CALCRECT only measures.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format);
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);
int DrawTextExW(HDC hdc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params);
// The font file a face, weight and slant resolve to (for tests and the README).
std::string ResolveFontFile(const std::u16string& face, LONG weight, bool italic);

// ---- Pictures ----
// Writes the surface as an 8-bit RGB PNG (the fourth byte is ignored).
bool SaveSurfacePng(const Surface& surface, const std::string& path);
// With an alpha channel: pixels outside `shape` are transparent.
bool SaveSurfacePng(const Surface& surface, const std::string& path, HRGN shape);
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);
// Reads a PNG into a new Bgra32 surface (tests compare pictures with it); null on failure.
std::unique_ptr<Surface> LoadSurfacePng(const std::string& path);

// Live objects of each kind, for leak checks in tests.
size_t LiveObjectCount();

}  // namespace platform::gdi
