// Push, wipe, swap, diagonal, uncover, cover and box-out: each step redraws the whole output from
// rectangle copies of the two pictures (no stretching). Their incremental variants are not built:
// nothing sets the mode byte.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// Modes 1-4: second enters from the named side and pushes first out. Another mode draws nothing (false).
class CTransitionPush : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 1-4: second slides in over first, which stays. Another mode draws nothing (false).
class CTransitionWipe : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 33-36: first slides out while second follows; second lies on top from 2 elapsed >= total on.
class CTransitionSwap : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 5-8: a diagonal edge from the named corner, one row copy a row; another mode shows first (true).
class CTransitionDiagonal : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 5-8: first keeps the rectangle in the corner opposite the named one; another mode draws
// nothing (true).
class CTransitionUnCover : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 5-8: second grows from the named corner. Another mode draws nothing (false).
class CTransitionCover : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Modes 17 (a centred box of second grows) and 18 (second closes in from the edges). Another mode draws
// nothing (false). With odd W and H, mode 18 keeps first's centre pixel at the end.
class CTransitionBoxOut : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
