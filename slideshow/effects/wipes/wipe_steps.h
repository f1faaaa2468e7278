// The step frame shared by the rectangle and region wipes: the pictures' size, the mode, the rounded
// progress and the copies, every one a BltSurface onto the output (so a recorder sees each).
#pragma once

#include <cstdint>

#include "slideshow/effects/effect.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

struct WipeStep {
    LONG w = 0, h = 0;  // the first picture's size
    int32_t mode = 0;   // the parameter block's first DWORD
    DWORD total = 0;
    DWORD elapsed = 0;  // at most total
    IDirectDrawSurface* out = nullptr;
    IDirectDrawSurface* first = nullptr;
    IDirectDrawSurface* second = nullptr;

    // elapsed * n / total rounded half away from zero (n >= 0; 0 without a total).
    LONG P(int64_t n) const { return Scale(elapsed, n, total); }
    // (total - elapsed) * n / total, rounded alike.
    LONG Q(int64_t n) const { return Scale(total - elapsed, n, total); }

    // picture[r] onto the same rectangle of the output.
    void Put(IDirectDrawSurface* picture, RECT r) const { BltSurface(out, r, picture, r); }
    // picture[from] onto `to` of the output, stretched when the sizes differ.
    void Put(IDirectDrawSurface* picture, RECT from, RECT to) const { BltSurface(out, to, picture, from); }
    void Whole(IDirectDrawSurface* picture) const { Put(picture, RECT{0, 0, w, h}); }

    static LONG Scale(DWORD part, int64_t n, DWORD total) {
        if (total == 0 || n <= 0) return 0;
        const uint64_t p = static_cast<uint64_t>(part) * static_cast<uint64_t>(n);
        return static_cast<LONG>((2 * p + total) / (2 * static_cast<uint64_t>(total)));
    }
};

// Fills the step from Render's arguments; false when an output or a picture is missing or the frame is
// empty (nothing is drawn then). The elapsed time is capped at the total.
bool BeginWipeStep(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed, WipeStep* step);

// An integer of a double by truncation toward zero, held to +-2^30 (NaN gives 0).
inline LONG TruncClamped(double v) {
    if (!(v == v)) return 0;
    if (v > 1073741824.0) return 1073741824;
    if (v < -1073741824.0) return -1073741824;
    return static_cast<LONG>(v);
}

}  // namespace slidora
