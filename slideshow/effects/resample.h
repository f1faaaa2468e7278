// Cubic resampling of DIBs and surfaces: a separable two-pass resampler with the Mitchell-Netravali
// filter (B = C = 1/3) and 16.16 fixed-point weights. A weight table or intermediate image that cannot
// be allocated gives null / false.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace slidora {

using platform::ddraw::IDirectDrawSurface;

double MitchellKernel(double x);

// One pass's taps for output index i of an n -> m line: source indices (mirrored at the edges, then
// clamped) and weights summing to 65536.
struct Taps {
    std::vector<int32_t> index, weight;
};
Taps ResampleTaps(int n, int m, int i, bool cornerAligned);

// Resamples the source DIB (8 or 24 bits) into the destination block, whose header gives its size and
// which holds room for header, colour table and rows. False when a table cannot be allocated.
bool ResampleDib(const platform::gdi::BITMAPINFOHEADER* source, platform::gdi::BITMAPINFOHEADER* destination,
                 bool cornerAligned);
// A new DIB of that size (0 counts as 1) holding the 8- or 24-bit picture resampled; null otherwise.
HGLOBAL ResizeDib(HGLOBAL dib, int width, int height);
// The source rectangle (null: all of it) resampled corner-aligned into the destination rectangle (null:
// all of it); both must lie inside their surfaces. Bytes per pixel follow the source's depth; the spare
// byte of 32-bit pixels is not written.
bool ResizeSurface(IDirectDrawSurface* source, const RECT* sourceRect, IDirectDrawSurface* destination,
                   const RECT* destinationRect);

}  // namespace slidora
