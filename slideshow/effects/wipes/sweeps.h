// Sweep, diamond and fold: shapes drawn line by line as one-pixel rows or columns (BltSurface), with
// double-precision angles and the fixed constants below (not the exact multiples of pi).
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

inline constexpr double kSweepHalfTurn = 3.14159265;
inline constexpr double kSweepFullTurn = 6.2831853;
inline constexpr double kSweepQuarterTurn = 1.570796325;

// The four hands of TSTSweep; each returns true. A total below 2 (edge) or 4 (clock) has no phase
// length: such steps show first at elapsed 0 and second after it.
// Modes 3, 4: a hand about the middle of the top (bottom) edge turns through a half turn in two phases.
bool DrawEdgeSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed);
// Modes 5, 8: a quarter turn about the top-left (bottom-right) corner.
bool DrawCornerSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                     IDirectDrawSurface** output, DWORD elapsed);
// Modes 9, 10: two hands about the centre open downwards (upwards), then close.
bool DrawCentreSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                     IDirectDrawSurface** output, DWORD elapsed);
// Modes 11, 12: one hand from twelve o'clock turns a full circle, one quadrant a quarter of the run.
bool DrawClockSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed);

// Dispatches by mode to the hands above; another mode draws nothing (false).
class CTransitionSweep : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 17: second opens as a diamond from the centre; any other mode: first closes to a diamond.
class CTransitionDiamond : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 33-36: first shrinks towards the named edge as eight concertina folds over second. Another mode
// shows second and returns false.
class CTransitionFoldPaper : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
