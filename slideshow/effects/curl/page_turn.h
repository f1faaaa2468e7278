// The page-turn transition (a corner of the first picture turned away along a diagonal fold) and the
// integer point reflection the peel shares.
#pragma once

#include "platform/gdi/gdi_types.h"
#include "slideshow/effects/effect.h"

namespace slidora {

// The mirror image of (px, py) in the line through (x1, y1) and (x2, y2): the foot of the perpendicular,
// truncated toward zero, doubled less the point. A degenerate line counts as n = 1. Computed in 64 bits.
void ReflectAcrossLine(POINT& out, int px, int py, int x1, int y1, int x2, int y2);

// Modes 5..8 name the corner where the turn starts; other modes show the first picture. Pictures 24 or
// 32 bits, alike in size, depth and pitch; otherwise false.
class CEffectPageTurn : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
