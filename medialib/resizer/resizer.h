// Spectrel, the blend-and-resize library: its four C entry points, found by name at run time.
#pragma once

#include "platform/win32/windef.h"

// Kind tags of ResizeMap's pictures.
constexpr DWORD kSpectrelSurface = 0xABCDEF02;  // an IDirectDrawSurface*
constexpr DWORD kSpectrelFrame = 0xABCDEF03;    // a SpectrelFrame*

// A raw frame buffer: top-down rows of 24- or 32-bit BGR pixels.
struct SpectrelFrame {
    BYTE* bits;
    LONG width;
    LONG height;
    LONG pitch;
    LONG bitCount;
};

extern "C" {
// Resizes the source's rectangle (null: all of it) into the destination's rectangle (null: all of it).
// quality 0 nearest, nonzero bicubic. 1 on success, 0 for a bad picture, kind or rectangle.
using ResizeMapFn = int (*)(void* dst, DWORD dstKind, DWORD dstReserved, const RECT* dstRect, void* src,
                            DWORD srcKind, DWORD srcReserved, const RECT* srcRect, int quality);
// Resizes one packed buffer of 24- or 32-bit pixels into another. 1 on success.
using ResizeBufferFn = int (*)(const BYTE* src, int srcWidth, int srcHeight, int srcPitch, BYTE* dst,
                               int dstWidth, int dstHeight, int dstPitch, int bitCount);
// dst = (first x (256 - weight) + second x weight + 128) / 256 byte by byte; weight 0..256. 1 on success.
using ChangeTwoBufferFn = int (*)(BYTE* dst, const BYTE* first, const BYTE* second, int bytes, int weight);
// Mixes a line of 24- or 32-bit pixels towards a COLORREF by weight 0..256. 1 on success.
using ColorMixLineBufferFn = int (*)(BYTE* line, int pixels, int bitCount, COLORREF colour, int weight);

int ResizeMap(void* dst, DWORD dstKind, DWORD dstReserved, const RECT* dstRect, void* src, DWORD srcKind,
              DWORD srcReserved, const RECT* srcRect, int quality);
int ResizeBuffer(const BYTE* src, int srcWidth, int srcHeight, int srcPitch, BYTE* dst, int dstWidth,
                 int dstHeight, int dstPitch, int bitCount);
int ChangeTwoBuffer(BYTE* dst, const BYTE* first, const BYTE* second, int bytes, int weight);
int ColorMixLineBuffer(BYTE* line, int pixels, int bitCount, COLORREF colour, int weight);
}
