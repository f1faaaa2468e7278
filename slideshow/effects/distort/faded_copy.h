// What the distorted cross-fades share: the step's checks, a temporary copy of the mixed frame and the
// percentages of the elapsed time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "slideshow/effects/effect.h"

namespace slidora {

// First, second and the output present, 24 or 32 bits and alike in size, depth and pitch.
bool DistortablePictures(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output);

// A temporary surface of the source's size and depth, filled with the colour and then given a copy of the
// whole source; released with the object. Null surface() when it cannot be made.
class TemporaryCopy {
  public:
    TemporaryCopy(IDirectDrawSurface* source, COLORREF fill);
    ~TemporaryCopy();
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    IDirectDrawSurface* surface() const { return surface_; }

  private:
    IDirectDrawSurface* surface_ = nullptr;
};

// A block of movable global memory holding `count` 32-bit integers and `spare` bytes more, freed with the
// object; ints() is null when it cannot be had.
class GlobalInts {
  public:
    GlobalInts(size_t count, size_t spare);
    ~GlobalInts();
    GlobalInts(const GlobalInts&) = delete;
    GlobalInts& operator=(const GlobalInts&) = delete;
    int32_t* ints() const { return ints_; }

  private:
    HGLOBAL block_ = nullptr;
    int32_t* ints_ = nullptr;
};

// MulDiv(e, scale, T) for any 32-bit unsigned e and T (T > 0), halves away from zero.
int64_t ScaledElapsed(uint64_t elapsed, uint64_t scale, uint64_t total);
// The middle-peaked percentage: MulDiv(2e, 100, T) while e < T / 2, else MulDiv(2 (T - e), 100, T); e is
// taken at most T.
int PeakedPercent(DWORD elapsed, DWORD total);

}  // namespace slidora
