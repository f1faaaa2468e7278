// The shape wipes: a picture copied through a growing or shrinking region over the other (block bars,
// ellipses, a corner circle, a star, a round-ended sweep) and the toothed jaws, drawn with line copies.
// Elapsed 0 is drawn like any other step (the elapsed-0 region: empty when the shape grows, whole when it
// shrinks); elapsed = total shows second whole.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// Bars on a 10-pixel pitch: a row pass (code h) and a column pass (code v), each 1 (from the right or
// bottom), 2 (from the left or top), 3 (from both sides, interleaved), 4 or 5 (first set from one side,
// the in-between set from the other once x passes the frame); 0 adds nothing. Null when nothing is made.
HRGN BuildBlockBarRegion(int x, int y, int width, int height, int step, BYTE horizontalCode,
                         BYTE verticalCode);

// Modes 1-8, 13, 15, 17 (another mode shows first).
class CTransitionBlockBar : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The ellipse wipe's geometry at a step: centre of the (first) ellipse, full radius R, radii.
struct EllipseWipeShape {
    LONG cx, cy, R, rx, ry;
    bool twin;  // two ellipses, at cx and W - cx
};
EllipseWipeShape EllipseWipeGeometry(int32_t mode, LONG width, LONG height, DWORD elapsed, DWORD total,
                                     bool circle);
// Modes 17 (one ellipse of second grows), 18 (one of first shrinks), 19 and 20 (two, likewise); another
// mode: two shrinking ellipses of first. circle = false is the oval (rx = ry W / H).
bool RenderEllipseWipe(tag_EffectRenderDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                       IDirectDrawSurface** output, int elapsed, bool circle);

class CTransitionOval : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The incremental scan-line variant is not built: nothing sets the mode byte.
class CTransitionCircle : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 5-8: a circle of second about the named corner grows to the diagonal. Another mode shows first.
class CTransitionSemiCircle : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// sin and cos of 72 and 36 degrees as the star uses them (from the decimal radian literals).
struct StarConstants {
    double s72, c72, s36, c36;
};
const StarConstants& StarTrig();
// The star of width R centred at (W >> 1, H >> 1): A (pentagon's circumradius), B, D (the points'
// distance) and the ten vertices from the top one clockwise.
struct StarShape {
    double A, B, D;
    POINT vertices[10];
};
StarShape StarGeometry(LONG width, LONG height, LONG R);

// Mode 17: a star of second grows from the centre; any other mode: a star of first shrinks.
class CTransitionStar : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The rounded rectangle of the parabola sweep (modes 1-4; false for another mode): its corner ellipse
// is larger than the rectangle allows, so the leading side is a half-ellipse.
bool ParabolaShape(int32_t mode, LONG width, LONG height, LONG px, LONG py, RECT* rect, LONG* ellipseWidth,
                   LONG* ellipseHeight);

class CTransitionParabola : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 13 and 15 (and any but 14, 16): two toothed jaws of second close in over first, horizontally
// (15: vertically); 14 and 16: jaws of first withdraw over second.
class CTransitionJaws : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
