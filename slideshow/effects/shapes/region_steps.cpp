// Region copies and region building.
#include "slideshow/effects/shapes/region_steps.h"

#include "platform/gdi/gdi.h"

namespace slidora {

// Carries out the clipped copies and the assembling of regions, with ownership passed along at
// each hand-over. A region given to CopyThroughRegion is deleted even when no context can be had,
// and a piece given to AddRegion either becomes the result or is deleted.
bool CopyThroughRegion(const WipeStep& s, IDirectDrawSurface* picture, HRGN region, RECT rect) {
    if (!region) return false;
    HDC from = nullptr, to = nullptr;
    const bool source = GetSurfaceDC(picture, &from);
    const bool target = source && GetSurfaceDC(s.out, &to);
    if (target) BitBltRegion(to, rect, from, rect, region);
    if (target) ReleaseSurfaceDC(s.out, &to);
    if (source) ReleaseSurfaceDC(picture, &from);
    DeleteRegion(region);
    return target;
}

void AddRegion(HRGN* result, HRGN piece) {
    if (!piece) return;
    if (!*result) {
        *result = piece;
        return;
    }
    UnionRegion(*result, *result, piece);
    DeleteRegion(piece);
}

BandRegion::~BandRegion() {
    if (result_) DeleteRegion(result_);
}

void BandRegion::EndBand() {
    if (band_.empty()) return;
    AddRegion(&result_, platform::gdi::CreateRgnFromRects(band_.data(), band_.size()));
    band_.clear();
}

// Closes a band still open, then clears the member so that the destructor does not delete the
// region just handed over.
HRGN BandRegion::Take() {
    EndBand();
    HRGN r = result_;
    result_ = nullptr;
    return r;
}

}  // namespace slidora
