// Colour-space converter: whole pictures between packed BGR(A) and planar Y'CbCr(A) in float arithmetic.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

// A value record; the default is BT.601 studio range (luma 16..235, chroma 16..240 around 128).
// Planar pictures are unpadded planes of width x height bytes in the order Y, Cr, Cb and, with alpha, A;
// packed pictures are unpadded pixels of B, G, R (and A at 32 bits per pixel).
struct CColorConverter {
    float Kr;
    float Kg;
    float Kb;
    float lumaScale;
    float cbScale;
    float crScale;
    float inverseLumaScale;
    float crToRed;
    float inverseGreenWeight;
    float cbToBlue;
    int32_t lumaOffset;

    CColorConverter();

    // 0, or -1 leaving the record unchanged when Kb = 1, Kr = 1 or Kg = 0.
    int SetCoefficients(float kr, float kg, float kb, bool fullRange);
    // Standard 0 is BT.601, 1 is BT.709; -1 for any other standard (record unchanged).
    int SelectStandard(int standard, bool fullRange);
    // bitsPerPixel 24 or 32 (alpha copied to the fourth plane); any other value converts nothing.
    void PackedToPlanar(int32_t width, int32_t height, int32_t bitsPerPixel, const BYTE* packed,
                        BYTE* planar) const;
    // bitsPerPixel 24 or 32 (alpha taken from the fourth plane); any other value converts nothing.
    void PlanarToPacked(int32_t width, int32_t height, int32_t bitsPerPixel, const BYTE* planar,
                        BYTE* packed) const;
};

}  // namespace driver::core
