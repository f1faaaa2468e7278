// The region wipes: one picture copied whole, the other through a union of triangles or polygons that
// grows with the step (X, windmill, fangs from MakeQuadRegion; the axis sweep from two polygons).
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// Mode 17: second opens as an X from the centre between four shrinking triangles of first; any other
// mode: four triangles of second grow from the edges over first.
class CTransitionX : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 11: four blades from the centre sweep clockwise; any other mode anticlockwise.
class CTransitionWindmill : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1-4: two fangs twice the frame's length run in from the named edge. Another mode shows first.
class CTransitionFangs : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The first polygon of the axis sweep (modes 21-24) after s pixels of the frame's edge: 3 to 5 points
// written to points, their count returned; 0 for another mode.
int AxisPolygon(int32_t mode, LONG s, LONG width, LONG height, POINT points[5]);

// Modes 21-24: a half-line from the centre and its reflection sweep round it; another mode shows
// second whole.
class CTransitionAxis : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
