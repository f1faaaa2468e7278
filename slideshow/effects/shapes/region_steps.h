// Region copies of the region and shape wipes: a picture copied onto the output through a GDI region
// (selected into the output's context, then one source-copy BitBlt), and regions built piece by piece or
// a band of rectangles at a time.
#pragma once

#include <vector>

#include "slideshow/effects/wipes/wipe_steps.h"

namespace slidora {

// Copies `picture` onto the step's output through `region`, over `rect` (the whole frame by default),
// and deletes the region. False, with nothing copied, when the region is null or a device context cannot
// be had.
bool CopyThroughRegion(const WipeStep& s, IDirectDrawSurface* picture, HRGN region, RECT rect);
inline bool CopyThroughRegion(const WipeStep& s, IDirectDrawSurface* picture, HRGN region) {
    return CopyThroughRegion(s, picture, region, RECT{0, 0, s.w, s.h});
}

// ORs `piece` into *result (the first piece becomes the result) and deletes it; a null piece adds
// nothing.
void AddRegion(HRGN* result, HRGN piece);

// A region of many rectangles: each band's rectangles are made into one region in a single pass and
// united once into the result (the same region as a union of every rectangle in turn).
class BandRegion {
  public:
    BandRegion() = default;
    BandRegion(const BandRegion&) = delete;
    BandRegion& operator=(const BandRegion&) = delete;
    ~BandRegion();

    void Add(RECT r) { band_.push_back(r); }
    void EndBand();
    // The region (null when no band had a rectangle); the caller deletes it.
    HRGN Take();

  private:
    std::vector<RECT> band_;
    HRGN result_ = nullptr;
};

}  // namespace slidora
