// The geometric filters: mirrors, the lake reflection, flips, quarter turns and the two tilings. They
// draw with blits (stretching where the rectangles differ) except for the row copies of the vertical
// flip and the pixel loops of the half and quarter turns, which write the first three bytes of a pixel.
#pragma once

#include <atomic>

#include "slideshow/effects/effect.h"

namespace slidora {

class CFilterTableMirror : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
class CFilterWallMirror : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
class CFilterFlipVert : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
class CFilterFlipHorz : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
class CFilterFlipHorzVert : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// The turns replace *output by a new H x W surface filled with the background colour; when it cannot be
// made or locked the old output stays and the result is false.
class CFilterRotateRight : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
class CFilterRotateLeft : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// Intensity 0..99: n = I / 10 + 1 cells a side, copied within the output from the first cell.
class CFilterMultiply : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// The picture in a box whose walls show it again (intensity 0..99 sizes the centre).
class CFilterCubeRepeat : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};
// The upper half squeezed over its rippled reflection. The ripple phase (0..47) and the last intensity
// are shared by every instance in the process; a step at elapsed 0 restarts the phase.
class CFilterLake : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;

    static int phase() { return phase_.load(); }
    static void resetShared() {
        phase_ = 0;
        lastIntensity_ = 0;
    }

  private:
    static std::atomic<int> phase_;
    static std::atomic<int> lastIntensity_;
};

}  // namespace slidora
