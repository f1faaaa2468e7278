// The shake, ripple and rain-drops filters and the shake and ripple transitions (the cross-fade shaken,
// or run under a water surface).
#pragma once

#include <vector>

#include "slideshow/effects/distort/wave_map.h"
#include "slideshow/effects/effect.h"

namespace slidora {

// Pictures: first (second for transitions) and the output 24 or 32 bits, alike in size, depth and pitch;
// otherwise, or when a lock or block fails, false. Only the first three bytes of a pixel are written.

// Every column and row displaced by its own random walk: a transition's strength peaks at the middle of
// the total, a filter's is the intensity, both limited to 1..100. Sources outside the picture give black.
bool ApplyShake(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed);
// The shake's per-mille step probability q of a step (5..500).
int ShakeProbability(const tag_EffectRunDesc& desc, DWORD elapsed);

// The ripple's offsets d(0 .. count - 1) of an intensity (clamped to 1..100).
std::vector<int> RippleOffsets(int intensity, int count);

// A fixed pattern of diagonal ripples from the intensity; the elapsed time is not used.
class CFilterRipple : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

using CFilterShake = ForwardingEffect<&ApplyShake>;

// The cross-fade shaken with the middle-peaked strength; second from elapsed = total on.
class CEffectShake : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// The cross-fade under a water surface: drops during the first half, waves dying down in the second. The
// map lives from the first step to the last (elapsed >= total) or until the frame size changes.
class CEffectRipple : public CEffect {
  public:
    CEffectRipple() = default;
    ~CEffectRipple() override;
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    CWaveMap* waveMap() const { return m_pWaveMap; }
    // The damping shift of a step: (10 T - 10 e) / T before the total, 0 from it on.
    static int DampingShift(DWORD elapsed, DWORD total);

  protected:
    // Frees the map unless it has the size; makes one when there is none. False without a map.
    bool ensureMap(int width, int height, int bits);
    void releaseMap();

    CWaveMap* m_pWaveMap = nullptr;
};

// The picture under rain: two new drops a step on a water surface that lives with the object; the fill
// colour shows where the refraction leaves the picture and in the first and last rows.
class CFilterRainDrops : public CEffectRipple {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
