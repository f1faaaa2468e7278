// Split, roll-out, slither, rift, expand-merge, zoom, zoom in/out, blinds and cross: steps built from
// rectangles of the two pictures, moved, cut or stretched (BltSurface). The incremental variants are
// not built: nothing sets the mode byte.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// Modes 13-16: the halves of second slide in from the outer edges (13, 15), or first's halves slide
// apart over second's middle band (14, 16). Another mode draws nothing (false).
class CTransitionSplit : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 14, 16: second's outer edges emerge from the centre line and travel outwards. Another mode
// draws nothing (false).
class CTransitionRollOut : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1-4: second slides in from one edge behind a travelling sine-wave edge, one line copy a line.
class CTransitionSlither : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 25-28: first's two halves slide apart in opposite directions over second. Another mode draws
// nothing (false).
class CTransitionRift : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 29-32: each half of the frame runs a split movement, out in one half and in in the other.
// Another mode draws nothing (false).
class CTransitionExpandMerge : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 17: second grows out of the centre; any other mode: first shrinks into it.
class CTransitionZoom : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// First shrinks to nothing over the background colour in the first half, second grows from nothing in
// the second; the middle step is the background alone.
class CTransitionZoomInOut : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1-4: twelve strips reveal second from their named edge; another mode shows first.
class CTransitionBlinds : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 17: first's quadrants slide out to the corners round an opening cross of second; any other
// mode: second's quadrants close in over a narrowing cross of first.
class CTransitionCross : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
