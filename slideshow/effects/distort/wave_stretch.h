// The wave and stretch transitions: the cross-fade with its columns moved by a travelling sine wave, or
// its rows resampled through an inverse-sine map that swells to the middle of the run.
#pragma once

#include <vector>

#include "slideshow/effects/effect.h"

namespace slidora {

// Pictures: first, second and the output 24 or 32 bits, alike in size, depth and pitch; otherwise false.
// When the temporary copy cannot be had the plain cross-fade stays and the result is false.

// Second from elapsed = total on; otherwise each column squeezed to H - 2A rows and shifted, the rows it
// leaves showing the fill colour.
class CEffectWave : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // The amplitude A of a width and the column offsets of a step.
    static int Amplitude(int width);
    static std::vector<int> ColumnOffsets(int width, DWORD elapsed, DWORD total);
};

class CEffectStretch : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // Source column n and weight f (0..256) of each column at strength k (0..100).
    struct Tap {
        int column, weight;
    };
    static void ColumnMap(int width, int strength, Tap* taps);
};

}  // namespace slidora
