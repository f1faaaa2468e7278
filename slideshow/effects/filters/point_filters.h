// The point and scatter filters: each output pixel from the first picture's pixel at the same place or
// one picked at random near it. Noise, splash, film grain and exposure also run as transition kernels
// (any kind but a filter): their strength then peaks at the middle of the step's total.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

// The intensity (first DWORD of the block) is clamped to 0..100. Pictures are 24 or 32 bits with the
// output alike in size, depth and pitch; otherwise, or when a lock or table fails, false and the output
// is unchanged. Only the first three bytes of a pixel are written.
bool ApplyNoise(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed);
bool ApplySplash(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                 IDirectDrawSurface** output, DWORD elapsed);
bool ApplyFilmGrain(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed);
bool ApplyExposure(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed);
bool ApplyRedChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                     IDirectDrawSurface** output, DWORD elapsed);
bool ApplyGreenChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                       IDirectDrawSurface** output, DWORD elapsed);
bool ApplyBlueChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                      IDirectDrawSurface** output, DWORD elapsed);
bool ApplyGrayScale(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed);
bool ApplyNegative(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed);
bool ApplySolarize(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed);

// The transitions' names for the four shared kernels.
inline constexpr EffectRenderFn NoiseKernel = &ApplyNoise;
inline constexpr EffectRenderFn SplashKernel = &ApplySplash;
inline constexpr EffectRenderFn FilmGrainKernel = &ApplyFilmGrain;
inline constexpr EffectRenderFn ExposureKernel = &ApplyExposure;

}  // namespace slidora
