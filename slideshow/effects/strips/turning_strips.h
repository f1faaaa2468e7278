// Transitions drawn only from colour fills and one-pixel-wide or one-pixel-high stretched copies through
// BltSurfaceRect: the curtain, origami, fox trot, door, wing-over, flip, cube spin and vortex. A copy the
// blit refuses (a rectangle empty, inverted or outside its surface) draws nothing, which several of them
// rely on. Each returns false only when a picture or the output is missing.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// tan(0.1570796325), the slope of the turning pictures' far edges, computed once at load.
double TurnSlope();
// sin(0.7853981625), the easing constant of the origami fold, computed once at load.
double OrigamiEaseBase();

// Modes 17 (emExpand, also any other value) and 18 (emContract).
class CEffectCurtain : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 17 (emExpand) and 18 (emContract, also any other value).
class CEffectOrigami : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 2 (columns) and 3 (rows) over the fill colour; any other mode shows the fill colour. A total
// below 4 (a quarter of 0) shows first at elapsed 0 and second after it.
class CEffectFoxTrot : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1, 2, 33, 34, 37 and 38; any other mode shows first alone.
class CEffectDoor : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// No modes. Its products of elapsed time and size are 64-bit. A total below 3 (a third of 0) shows first
// at elapsed 0 and second after it.
class CEffectWingOver : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 21, 22 (rows) and 23, 24 (columns) over the fill colour; any other mode shows the fill colour.
class CEffectFlip : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1, 2 (columns), 3 and 4 (rows; any other mode draws as 4).
class CEffectCubeSpin : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1, 2, 33, 34 (columns) and 3, 4, 35, 36 (rows; any other mode draws as 3).
class CEffectVortex : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
