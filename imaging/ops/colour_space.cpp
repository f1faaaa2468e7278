// The hue-lightness-saturation pair in floating point, the hue-saturation-value pair in integers, and
// the luma and colour-difference split.
#include <algorithm>

#include "imaging/ops/colour_helpers.h"

namespace imaging::ops {

void RgbToHls(int32_t* a, int32_t* b, int32_t* c) {
    const int32_t r = *a, g = *b, bl = *c;
    const int32_t mx = std::max({r, g, bl}), mn = std::min({r, g, bl});
    const double sum = mx + mn;
    const double l = sum * 0.5;
    double h = 0, s = 0;
    if (mx != mn) {
        const double d = mx - mn;
        // mx != mn keeps both divisors above zero: sum is at least 1, and 511 less the two is at
        // least 2.
        s = l < 128 ? d * 255 / sum : d * 255 / (511.0 - mx - mn);
        if (r == mx)
            h = (g - bl) / d;
        else if (g == mx)
            h = (bl - r) / d + 2;
        else
            h = (r - g) / d + 4;
        // A sixth of the circle is 42.5. Magenta (255, 0, 255) gives -1, then -42.5, which wraps
        // to 212.5.
        h *= 42.5;
        if (h < 0) h += 255;
        if (h > 255) h -= 255;
    }
    *a = static_cast<int32_t>(h);
    *b = static_cast<int32_t>(l);
    *c = static_cast<int32_t>(s);
}

// m1 and m2 are the floor and ceiling as fractions of 1: a rising ramp, a plateau, a falling ramp,
// then the floor. The hue is wrapped by one turn only, which covers the shifts of 85 in HlsToRgb.
int32_t HueToValue(double m1, double m2, double h) {
    if (h > 255) h -= 255;
    if (h < 0) h += 255;
    double v;
    if (h < 42.5)
        v = m1 + (m2 - m1) * h * 6 / 255;
    else if (h < 127.5)
        v = m2;
    else if (h < 170)
        v = m1 + (m2 - m1) * (170 - h) * 6 / 255;
    else
        v = m1;
    return static_cast<int32_t>(v * 255);
}

void HlsToRgb(int32_t* a, int32_t* b, int32_t* c) {
    const double h = *a, l = *b, s = *c;
    if (*c == 0) {
        *a = *b = *c = *b;
        return;
    }
    // m2 and m1 lie evenly about the lightness. Lightness 100 and saturation 51 give 120/255 and
    // 80/255.
    const double m2 = l >= 128 ? (s + l - s * l / 255) / 255 : l * (255 + s) / 65025;
    const double m1 = l * 2 / 255 - m2;
    *a = HueToValue(m1, m2, h + 85);
    *b = HueToValue(m1, m2, h);
    *c = HueToValue(m1, m2, h - 85);
}

int32_t MidOfThree(int32_t a, int32_t b, int32_t c) {
    return (std::min({a, b, c}) + std::max({a, b, c})) / 2;
}

void RgbToHsv(int32_t hsv[3], const int32_t bgr[3]) {
    const int32_t b = bgr[0], g = bgr[1], r = bgr[2];
    const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int32_t d = mx - mn;
    // Rounded to nearest, with black kept out of the division. Because mx is at most 255, a
    // nonzero d gives a nonzero s, so the s test below also protects the divisions by d.
    const int32_t s = mx ? (d * 255 + mx / 2) / mx : 0;
    int32_t h = 0;
    if (s != 0) {
        if (r == mx)
            h = (d / 2 + (g - b) * 60) / d;
        else if (g == mx)
            h = (d / 2 + (b - r) * 60) / d + 120;
        else
            h = (d / 2 + (r - g) * 60) / d + 240;
        if (h < 0) h += 360;
    }
    hsv[0] = h;
    hsv[1] = s;
    hsv[2] = mx;
}

void HsvToRgb(int32_t bgr[3], const int32_t hsv[3]) {
    const int32_t S = hsv[1], V = hsv[2];
    if (S == 0) {
        bgr[0] = bgr[1] = bgr[2] = V;
        return;
    }
    // The second modulo brings negative hues into range: -30 becomes 330.
    const int32_t h = (hsv[0] % 360 + 360) % 360;
    const int32_t f = h % 60;
    // 15300 is 255 x 60, and half of each divisor is added to round. S 255, V 200 and f 30 give p
    // 0 and q 100.
    const int32_t p = ((255 - S) * V + 127) / 255;
    const int32_t q = ((15300 - S * f) * V + 7650) / 15300;
    const int32_t t = (V * (15300 - (60 - f) * S) + 7650) / 15300;
    int32_t r, g, b;
    switch (h / 60) {
        case 0:
            r = V, g = t, b = p;
            break;
        case 1:
            r = q, g = V, b = p;
            break;
        case 2:
            r = p, g = V, b = t;
            break;
        case 3:
            r = p, g = q, b = V;
            break;
        case 4:
            r = t, g = p, b = V;
            break;
        default:
            r = V, g = p, b = q;
            break;
    }
    bgr[0] = b;
    bgr[1] = g;
    bgr[2] = r;
}

void RgbToYcc(uint8_t* y, uint8_t* cr, uint8_t* cb, uint8_t red, uint8_t green, uint8_t blue) {
    // The weights add up to 1024, so white keeps 255 and a grey gives 127 in both differences.
    const int32_t l = (306 * red + 601 * green + 117 * blue) >> 10;
    *y = static_cast<uint8_t>(l);
    *cr = static_cast<uint8_t>((red - l + 255) >> 1);
    *cb = static_cast<uint8_t>((blue - l + 255) >> 1);
}

LumaTables::LumaTables() {
    for (int32_t i = 0; i < 256; ++i) {
        r[i] = static_cast<uint8_t>((76 * i + 127) / 255);
        g[i] = static_cast<uint8_t>((150 * i + 127) / 255);
        b[i] = static_cast<uint8_t>((29 * i + 127) / 255);
    }
}

const LumaTables& Luma() {
    // Built on the first call and shared by later ones.
    static const LumaTables tables;
    return tables;
}

}  // namespace imaging::ops
