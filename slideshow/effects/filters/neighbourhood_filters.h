// The neighbourhood filters: mosaic, emboss, sketch, neon, sharpen and blur of the first picture at the
// clip's intensity (clamped to 0..100); the elapsed time is not used.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// The mosaic's block side for an intensity: 0 at 0, 1 at 1, 19 at 50, 25 at 100.
int MosaicBlockSize(int intensity);

class CFilterMosaic : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

// 24- or 32-bit pictures with the output alike in size, depth and pitch and not the first picture
// itself; otherwise, or when a table cannot be had, false and the output is unchanged.
bool ApplyEmboss(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                 IDirectDrawSurface** output, DWORD elapsed);
bool ApplySketch(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                 IDirectDrawSurface** output, DWORD elapsed);
bool ApplyNeon(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
               IDirectDrawSurface** output, DWORD elapsed);
bool ApplySharpen(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                  IDirectDrawSurface** output, DWORD elapsed);
bool ApplyBlur(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
               IDirectDrawSurface** output, DWORD elapsed);

}  // namespace slidora
