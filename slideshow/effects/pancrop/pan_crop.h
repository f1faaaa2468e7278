// Pan and crop ("PCPanCrop"): a window moving, zooming and turning across the picture, scaled over the
// whole output at every step. The renderer neither sleeps nor prints.
#pragma once

#include <atomic>
#include <cstdint>

#include "slideshow/effects/effect.h"

namespace slidora {

// The elapsed time after slow-in and slow-out easing (truncated); total 0, and total 1 with both
// easings, give elapsed unchanged.
DWORD PanCropEasedElapsed(DWORD elapsed, DWORD total, bool slowIn, bool slowOut);

// The output is (re)made at the frame's size and first's depth and filled with the background colour at
// every step. False when first is null, the output cannot be made or a lock fails; a degenerate block
// (none, an empty or inverted rectangle, total 0, a window beyond 2^30 or not finite) shows the
// background and returns true.
bool RenderPanCrop(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed);

// The destination (the window's size) gets source pixel (cx + trunc(dx c - dy s + 0.5), cy + trunc(dx s +
// dy c + 0.5)) for dx = window.left + x - cx, dy = window.top + y - cy; the last column and row, and
// points outside the source, keep what the destination held. Both surfaces of one depth (24 or 32).
void RotateIntoSurface(IDirectDrawSurface** destination, IDirectDrawSurface* source, const RECT* window,
                       int cx, int cy, double angle);

// Counters of every pan/crop step (all renderers, atomic): steps, and microseconds spent filling the
// background and drawing the window.
struct PanCropCounters {
    std::atomic<uint64_t> steps{0}, fillMicros{0}, panMicros{0};
};
PanCropCounters& PanCropStats();
// With the trace on (off by default) each step writes its fill time, frames a second since the previous
// step and pan time as one line to the debug trace.
void SetPanCropTrace(bool on);

using CEffectPanCrop = ForwardingEffect<&RenderPanCrop>;

}  // namespace slidora
