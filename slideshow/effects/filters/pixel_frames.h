// Locked pictures of one pixel-loop step: 24- or 32-bit surfaces alike in size, depth and pitch, each
// locked once, unlocked when the object goes; the step's parameter and progress helpers beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "slideshow/effects/effect.h"

namespace slidora {

class LockedPictures {
  public:
    // Surfaces in the caller's order (index 0, 1, ...); one may repeat another. Not ok() when one is
    // null, not 24 or 32 bits, differs from the first in width, height, depth or pitch, is empty or
    // cannot be locked; everything is unlocked again then.
    explicit LockedPictures(std::initializer_list<IDirectDrawSurface*> surfaces);
    ~LockedPictures();
    LockedPictures(const LockedPictures&) = delete;
    LockedPictures& operator=(const LockedPictures&) = delete;

    bool ok() const { return ok_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    ptrdiff_t pitch() const { return pitch_; }
    uint8_t* row(int surface, int y) const { return bits_[surface] + static_cast<ptrdiff_t>(y) * pitch_; }

    static constexpr int kMaxSurfaces = 4;

  private:
    void unlockAll();

    IDirectDrawSurface* surfaces_[kMaxSurfaces] = {};
    bool locked_[kMaxSurfaces] = {};
    uint8_t* bits_[kMaxSurfaces] = {};
    int count_ = 0;
    int width_ = 0, height_ = 0, bytesPerPixel_ = 0;
    ptrdiff_t pitch_ = 0;
    bool ok_ = false;
};

// The first DWORD of the parameter block (0 without a block), clamped to lo..hi.
int32_t ParamValue(const tag_EffectRunDesc& desc, int32_t lo, int32_t hi);
// The middle-peaked strength of a transition step: elapsed up to total / 2, then total - elapsed
// (elapsed above the total counts as the total).
DWORD PeakedElapsed(DWORD elapsed, DWORD total);
inline bool IsFilterStep(const tag_EffectRunDesc& desc) {
    return desc.effect.type == LUMEFFECT::kFilter;
}

}  // namespace slidora
