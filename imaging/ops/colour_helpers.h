// The histogram of a layer and the colour-space helpers the tone and colour operations share. Pixel
// triples follow the 24-bit byte order where it matters: blue, green, red.
#pragma once

#include <cstdint>

#include "imaging/ops/pixtools.h"

namespace imaging::ops {

// Counts of the layer's bytes (8 or 24 bits) into the tables given (each 256 entries, cleared
// first): a 24-bit pixel adds to red, green and blue by its bytes and three times to all; an 8-bit
// byte adds to every table given. The blocks are read in place and released clean. 1 when every
// block was counted; 0 with no table, another depth, or a cancel (polled every 15th row).
int32_t LayerHistogram(PixHandle layer, int32_t* red, int32_t* green, int32_t* blue, int32_t* all,
                       const ProgressRecord* progress);

// In (red, green, blue), out (hue, lightness, saturation), all on 0..255; floating point, truncated.
void RgbToHls(int32_t* a, int32_t* b, int32_t* c);
// In (hue, lightness, saturation), out (red, green, blue).
void HlsToRgb(int32_t* a, int32_t* b, int32_t* c);
int32_t HueToValue(double m1, double m2, double hue);
// (min + max) / 2 of the three.
int32_t MidOfThree(int32_t a, int32_t b, int32_t c);
// hsv: hue 0..359, saturation and value 0..255; bgr: blue, green, red. Integer arithmetic.
void RgbToHsv(int32_t hsv[3], const int32_t bgr[3]);
// Hue 360 reads as 0 (any hue is taken modulo 360).
void HsvToRgb(int32_t bgr[3], const int32_t hsv[3]);
// Luma (306, 601, 117) >> 10 and the halved red and blue differences about 127.
void RgbToYcc(uint8_t* y, uint8_t* cr, uint8_t* cb, uint8_t red, uint8_t green, uint8_t blue);

// The luma tables of the tint and fire maps: (76 i + 127) / 255, (150 i + 127) / 255,
// (29 i + 127) / 255; their sum never exceeds 255.
struct LumaTables {
    uint8_t r[256], g[256], b[256];
    LumaTables();
};
const LumaTables& Luma();

}  // namespace imaging::ops
