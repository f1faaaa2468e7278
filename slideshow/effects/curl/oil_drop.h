// The oil-drop transition: a circle about the centre grows (or shrinks) with the inner picture unchanged
// inside it and the outer picture pushed outwards into the ring up to the half-diagonal.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// emContract (18) runs backwards with the pictures exchanged; any other mode acts as emExpand (17).
// Pictures 24 or 32 bits, alike in size, depth and pitch; otherwise false.
class CEffectOilDrop : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // The drop's radius at a step.
    static double Radius(int mode, int height, DWORD elapsed, DWORD total);
};

}  // namespace slidora
