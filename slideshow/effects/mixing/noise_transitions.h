// The pixel-mixing transitions beside the cross-fade: brightness plasma, the ordered dissolve, and the
// noise-style transitions (the cross-fade disturbed by a filter kernel whose strength peaks at the middle).
#pragma once

#include <cstdint>

#include "slideshow/effects/effect.h"
#include "slideshow/effects/filters/point_filters.h"

namespace slidora {

// Pictures: first, second and the output 24 or 32 bits, alike in size, depth and pitch; otherwise, or
// when a lock or the temporary picture fails, false and the output is unchanged.

// Dark parts of first change first: a pixel shows second once its lightness (0..100) is below the percent.
class CTransitionBrightnessPlasma : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The sixteen 4 x 4 masks of the dissolve, level 0 to 15 (bit 15 the cell's top-left pixel).
inline constexpr uint16_t kDissolveMasks[16] = {0x8000, 0x8020, 0xA020, 0xA0A0, 0xA4A0, 0xA4A1,
                                                0xA5A1, 0xA5A5, 0xE5A5, 0xE5B5, 0xF5B5, 0xF5F5,
                                                0xFDF5, 0xFDF7, 0xFFF7, 0xFFFF};
class CTransitionDissolve : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The cross-fade with random-colour pixels, in place on the output.
class CTransitionNoise : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The cross-fade, copied to a temporary picture, then the kernel from that copy into the output. The
// temporary picture is kept from step to step while the frame's size and depth stay.
template <EffectRenderFn Kernel>
class CTransitionFilteredFade : public CEffect {
  public:
    CTransitionFilteredFade() = default;
    ~CTransitionFilteredFade() override;
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;

  private:
    IDirectDrawSurface* copy_ = nullptr;
};

using CTransitionSplash = CTransitionFilteredFade<&ApplySplash>;
using CTransitionFilmGrain = CTransitionFilteredFade<&ApplyFilmGrain>;
using CTransitionExposure = CTransitionFilteredFade<&ApplyExposure>;
extern template class CTransitionFilteredFade<&ApplySplash>;
extern template class CTransitionFilteredFade<&ApplyFilmGrain>;
extern template class CTransitionFilteredFade<&ApplyExposure>;

}  // namespace slidora
