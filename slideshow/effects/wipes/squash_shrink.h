// Squash, expand, squeeze, shrink and stretch-in: one picture resized into a centred band or a
// clamped window, by stretching rectangle copies (BltSurface). Each returns true for every mode.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// left = max(left, minLeft), top = max(top, minTop), right = min(right, maxRight), bottom = min(bottom,
// maxBottom); an inverted result stays inverted.
void ClampRectToBounds(RECT* rect, LONG minLeft, LONG minTop, LONG maxRight, LONG maxBottom);

// Mode 13: first shrinks into a vertical band towards the centre line over second; any other mode a
// horizontal band.
class CTransitionSquash : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 14: second grows out of the centre line in a vertical band over first; any other mode a
// horizontal band.
class CTransitionExpand : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 14 and 16 grow second, others shrink first, into a band cropped so that the picture bulges:
// a horizontal band for 13 and 14, a vertical one otherwise. The crop keeps at least one line of the
// picture (frames more than twice as wide as high would otherwise crop a vertical band to nothing).
class CTransitionSqueeze : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 5-8: second zooms out of a window at the corner opposite the named one until it fits; 18: out of
// the centre; 17 and any other mode: the whole of second at once. While the window is empty (elapsed 0)
// the step shows first.
class CTransitionShrink : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 13 and 15: second's centre band fills the frame (a one-axis zoom); 33-36: second is uncovered
// from one edge, the strip of a twentieth of the frame beyond it stretched over the rest (clipped at
// the picture's edge, at least one line). Elapsed 0, and a zoom window still empty, show first; another
// mode draws nothing.
class CTransitionStretchIn : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
