// Transitions that write the output pixel by pixel through locks, each output pixel taking the first three
// bytes of one source pixel (the fourth byte is never written): rotate-in, spiral, bowl, twist and
// multiply. The three pictures must be alike (24 or 32 bits, one size and pitch); when they are not, or a
// lock or a table cannot be had, the step draws nothing more and returns false.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "slideshow/effects/effect.h"

namespace slidora {

// The nearest integer, halves upward (floor(v + 0.5), negative values too).
inline double NearestHalfUp(double v) {
    return std::floor(v + 0.5);
}

// Rotates the source into the output by inverse mapping about (cx, cy), nearest neighbour: output (x, y)
// takes source (cx + nearest(dx cos a - dy sin a), cy + nearest(dx sin a + dy cos a)) with dx = x - cx,
// dy = y - cy, when that lies inside the picture; other output pixels keep their value.
void RotatePixelsAbout(uint8_t* output, ptrdiff_t outputPitch, const uint8_t* source, ptrdiff_t sourcePitch,
                       int width, int height, int bitsPerPixel, int cx, int cy, double angle);

// Modes 5 to 8: the second picture swings in about a pivot one pixel outside a corner; any other mode
// shows first.
class CEffectRotateIn : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Modes 1 (emLeft) and 2 (emRight, also any other value). Pixels outside the spinning picture keep what
// the output held, which draws the trail. A total below 2 shows first at elapsed 0 and second after it.
class CEffectSpiral : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;

  private:
    std::vector<double> columnX_, columnY_;  // cx + dx cos a and cy + dx sin a of each column
};

// Modes 5 to 8: a disc showing second rolls along the top (5, 6) or bottom (7, 8) edge, then grows into
// a window on it. Any other mode shows first; a total below 2 shows first at 0 and second after it.
class CEffectBowl : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// Mode 15 twists row spans down the frame, mode 13 (and any other value) column spans across it, over
// the fill colour. A total below 3 shows first at 0 and second after it.
class CEffectTwist : public CEffect {
  public:
    // One line's span; -1 when the line is not drawn.
    struct Span {
        int32_t left = -1, right = -1;
        bool second = false;  // drawn from the second picture
    };
    // The spans of a step for lines of `length` pixels, `count` lines (W and H for mode 15).
    static bool BuildSpans(uint32_t elapsed, uint32_t total, int length, int count, std::vector<Span>* spans);

    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The multiply spread D of a step (elapsed < total).
int MultiplySpread(uint32_t elapsed, uint32_t total);
// One axis of the multiply grid: the tiles' starts and sizes along a picture side.
void MultiplyGrid(int side, std::vector<int>* starts, std::vector<int>* sizes);

// No modes: tiles of about 20 pixels show ever smaller views of first over second.
class CEffectMultiply : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;

  private:
    std::vector<int32_t> sourceX_, sourceY_;  // the source column (row) of each output column (row), or -1
};

}  // namespace slidora
