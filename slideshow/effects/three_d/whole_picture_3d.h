// Transitions that move the whole picture in three dimensions: the three flips turn it over as a slab
// (first on the front face, second on the back), the fly-off, warp and new flash carry the first picture
// away as a sheet over the second. Each returns true, also for the steps its gate skips (the output is
// left as it was); false only when a picture or the output is missing.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

#define SLIDORA_SCENE_EFFECT(Name)                                                                 \
    class Name : public CEffect {                                                                  \
      public:                                                                                      \
        bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second, \
                    IDirectDrawSurface** output, DWORD elapsed) override;                          \
    }

// Over a horizontal axis, rising and sinking; every step drawn.
SLIDORA_SCENE_EFFECT(CEffectFlip3D);
// About the vertical centre line; mode 2 turns the other way and whitens the left side, any other mode
// turns as mode 1. Odd elapsed times are skipped.
SLIDORA_SCENE_EFFECT(CEffectFlipHorz3D);
// Half a turn about a horizontal axis with half a turn in the picture plane; odd elapsed times skipped.
SLIDORA_SCENE_EFFECT(CEffectSolidFlip3D);
// Swings about the bottom-right corner, then flies to the upper left; elapsed times not a multiple of 3
// are skipped (as for the two below).
SLIDORA_SCENE_EFFECT(CEffectFlyOff);
// Tips back about the bottom edge and recedes; second alone from the end.
SLIDORA_SCENE_EFFECT(CEffectWarp);
// Spins six turns while receding; second alone from two thirds of the run.
SLIDORA_SCENE_EFFECT(CEffectNewFlash);

}  // namespace slidora
