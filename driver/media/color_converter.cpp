// Colour-space converter: whole pictures between packed BGR(A) and planar Y'CbCr(A) in float arithmetic.
#include "driver/media/color_converter.h"

#include <bit>

namespace driver::core {

namespace {

// The studio-range constants as exact single-precision patterns, so no build rounds them differently.
constexpr float kStudioChromaExcursion = std::bit_cast<float>(0x3EE0E0E1u);   // 112 / 255
// The reciprocal of the excursion above, used on the way back to RGB.
constexpr float kStudioChromaGain = std::bit_cast<float>(0x4011B6DBu);        // 255 / 112
constexpr float kStudioLumaScale = std::bit_cast<float>(0x3F5BDBDCu);         // 219 / 255
constexpr float kStudioInverseLumaScale = std::bit_cast<float>(0x3F950A85u);  // 255 / 219
constexpr int32_t kStudioLumaOffset = 16;

// One row per standard number, in the order Kr, Kg, Kb.
constexpr float kStandards[2][3] = {{0.299f, 0.587f, 0.114f}, {0.2126f, 0.7152f, 0.0722f}};

// Truncation toward zero, then the byte range.
BYTE ToByte(float v) {
    // Dropping the fraction rounds to nearest only because callers add 0.5 first; small negative
    // values end at 0 either way.
    const auto t = static_cast<int32_t>(v);
    return static_cast<BYTE>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

int64_t PixelCount(int32_t width, int32_t height) {
    // Widened before multiplying; an empty or negative size gives 0, so the conversion loops do
    // not run.
    return width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
}

}  // namespace

CColorConverter::CColorConverter() {
    // SetCoefficients assigns every field and cannot refuse these weights, so a new record is
    // fully initialised.
    SetCoefficients(kStandards[0][0], kStandards[0][1], kStandards[0][2], false);
}

int CColorConverter::SetCoefficients(float kr, float kg, float kb, bool fullRange) {
    // These values would make one of the divisors below zero. Testing them before the first
    // assignment keeps a refused call from leaving a half-changed record.
    if (kb == 1.0f || kr == 1.0f || kg == 0.0f) {
        return -1;
    }
    const float c = fullRange ? 0.5f : kStudioChromaExcursion;
    const float k = fullRange ? 2.0f : kStudioChromaGain;
    Kr = kr;
    Kg = kg;
    Kb = kb;
    lumaScale = fullRange ? 1.0f : kStudioLumaScale;
    inverseLumaScale = fullRange ? 1.0f : kStudioInverseLumaScale;
    lumaOffset = fullRange ? 0 : kStudioLumaOffset;
    // b - e peaks at (1 - kb) * 255, so this division gives both chroma planes the same span. Pure
    // blue in BT.601 studio range has e = 29.07, and 225.93 * 0.4957 + 128.5 = 240.5 is stored as
    // 240.
    cbScale = c / (1.0f - kb);
    crScale = c / (1.0f - kr);
    // k is 1 / c, which makes crToRed and cbToBlue the inverses of crScale and cbScale.
    crToRed = (1.0f - kr) * k;
    cbToBlue = (1.0f - kb) * k;
    inverseGreenWeight = 1.0f / kg;
    return 0;
}

int CColorConverter::SelectStandard(int standard, bool fullRange) {
    if (standard != 0 && standard != 1) {
        return -1;
    }
    const float* row = kStandards[standard];
    return SetCoefficients(row[0], row[1], row[2], fullRange);
}

void CColorConverter::PackedToPlanar(int32_t width, int32_t height, int32_t bitsPerPixel, const BYTE* packed,
                                     BYTE* planar) const {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        return;
    }
    const int64_t n = PixelCount(width, height);
    const int step = bitsPerPixel / 8;
    // Offset and rounding half in one term: studio white gives 219 + 16.5 = 235.5, stored as 235.
    const float lumaAdd = static_cast<float>(lumaOffset) + 0.5f;
    BYTE* y = planar;
    // Cr comes before Cb; swapping the two pointers would exchange red and blue differences.
    BYTE* cr = planar + n;
    BYTE* cb = planar + 2 * n;
    BYTE* alpha = planar + 3 * n;
    for (int64_t i = 0; i < n; ++i, packed += step) {
        const float b = packed[0];
        const float g = packed[1];
        const float r = packed[2];
        const float e = (g * Kg + r * Kr) + b * Kb;
        y[i] = ToByte(e * lumaScale + lumaAdd);
        // In full range pure blue reaches about 256 here, which ToByte limits to 255.
        cb[i] = ToByte((b - e) * cbScale + 128.5f);
        cr[i] = ToByte((r - e) * crScale + 128.5f);
        // At 24 bits the fourth plane is not touched, so planar needs room for three planes only.
        if (step == 4) {
            alpha[i] = packed[3];
        }
    }
}

void CColorConverter::PlanarToPacked(int32_t width, int32_t height, int32_t bitsPerPixel, const BYTE* planar,
                                     BYTE* packed) const {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        return;
    }
    const int64_t n = PixelCount(width, height);
    const int step = bitsPerPixel / 8;
    const BYTE* y = planar;
    const BYTE* cr = planar + n;
    const BYTE* cb = planar + 2 * n;
    const BYTE* alpha = planar + 3 * n;
    for (int64_t i = 0; i < n; ++i, packed += step) {
        const float e = static_cast<float>(y[i] - lumaOffset) * inverseLumaScale;
        const float b = static_cast<float>(cb[i] - 128) * cbToBlue + e;
        const float r = static_cast<float>(cr[i] - 128) * crToRed + e;
        // Solves the weighted sum of PackedToPlanar for green. It uses r and b before they are
        // limited to bytes, so clipping those channels does not shift green.
        const float g = (e - r * Kr - b * Kb) * inverseGreenWeight;
        packed[0] = ToByte(b + 0.5f);
        packed[1] = ToByte(g + 0.5f);
        packed[2] = ToByte(r + 0.5f);
        if (step == 4) {
            packed[3] = alpha[i];
        }
    }
}

}  // namespace driver::core
