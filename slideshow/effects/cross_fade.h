// The cross-fade of two pictures by elapsed / total ("TSTFade" and the start of several transitions),
// with its row kernels: the table-based scalar twin and the SSE2/AVX2 variants.
#pragma once

#include <cstdint>

#include "slideshow/effects/effect.h"

namespace slidora {

// Mixes first and second into *output at a = MulDiv(elapsed, 100, total) percent (limited to 0..100):
// per colour byte (64 f + 1 - Q(f) + Q(s)) >> 6 with Q(v) = (64 a v + 50) / 100. Only the first three
// bytes of a pixel are written. First gives width, height and depth; second and *output must have at least
// that size and the same depth, otherwise nothing is drawn and the result is false. Elapsed is not tested
// against the total: at elapsed = total the output is the second picture.
bool AlphaBlendSurfaces(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                        IDirectDrawSurface** output, DWORD elapsed);

namespace kernels {

struct CrossFadeTables {
    int percent;  // 0..100
    // Q(v) = (v K + 32768) >> 16 with K = round(0.64 percent 65536), split into 16-bit halves.
    uint16_t kHigh, kLow;
    uint16_t q[256];
    uint16_t r[256];  // 64 k + 1 - q[k]
};
void MakeCrossFadeTables(int percent, CrossFadeTables* tables);

// One row of `pixels` pixels of `bytesPerPixel` bytes; bytes 3 and up of a pixel are left as they are.
using CrossFadeRowFn = void (*)(uint8_t* output, const uint8_t* first, const uint8_t* second, int pixels,
                                int bytesPerPixel, const CrossFadeTables& tables);
struct CrossFadeKernel {
    const char* name;
    CrossFadeRowFn row;
};
const CrossFadeKernel& ScalarCrossFade();
const CrossFadeKernel& Sse2CrossFade();
// AVX2 when the processor has it, else null.
const CrossFadeKernel* Avx2CrossFade();
// The variant AlphaBlendSurfaces uses, chosen at first use.
const CrossFadeKernel& ActiveCrossFade();

}  // namespace kernels

}  // namespace slidora
