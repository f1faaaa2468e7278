// The roll transition: the first picture wound onto a cylinder that travels from one edge to the other,
// uncovering the second picture behind it.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// Modes 1..4 (emLeft, emRight, emTop, emBottom); another mode returns false and leaves the output as it
// is. Pictures 24 or 32 bits, alike in size, depth and pitch; otherwise false.
class CEffectRoll : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // The roll's radius and axis position of a step (mode 1..4).
    static int Radius(int mode, int width, int height);
    static int64_t Axis(int mode, int width, int height, DWORD elapsed, DWORD total);
};

}  // namespace slidora
