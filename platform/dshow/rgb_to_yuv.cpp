// BGR to full-range YUV 4:2:0 in 16-bit fixed point: Y = 0.299 R + 0.587 G + 0.114 B,
// Cb = 128 - 0.168736 R - 0.331264 G + 0.5 B, Cr = 128 + 0.5 R - 0.418688 G - 0.081312 B.
#include "platform/dshow/rgb_to_yuv.h"

#include <algorithm>

namespace platform::dshow {

namespace {

constexpr int kYr = 19595, kYg = 38470, kYb = 7471;     // sum 65536
constexpr int kUr = -11059, kUg = -21709, kUb = 32768;  // sum 0
constexpr int kVr = 32768, kVg = -27439, kVb = -5329;   // sum 0

uint8_t luma(const uint8_t* p) {
    return static_cast<uint8_t>((kYr * p[2] + kYg * p[1] + kYb * p[0] + 32768) >> 16);
}

uint8_t chroma(int r, int g, int b, int kr, int kg, int kb) {
    // r, g, b: sums of four pixels; the mean's value rounded to nearest.
    const int v = ((kr * r + kg * g + kb * b + (1 << 17)) >> 18) + 128;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void BgrToYuvj420(const uint8_t* rows, int stride, int w, int h, uint8_t* y, int yStride, uint8_t* cb,
                  int cbStride, uint8_t* cr, int crStride) {
    // Row r of the picture (top-down) is row h - 1 - r of the bottom-up input.
    auto row = [&](int r) { return rows + static_cast<std::ptrdiff_t>(h - 1 - r) * stride; };
    for (int r = 0; r < h; ++r) {
        const uint8_t* p = row(r);
        uint8_t* out = y + static_cast<std::ptrdiff_t>(r) * yStride;
        for (int x = 0; x < w; ++x, p += 3) out[x] = luma(p);
    }
    for (int r = 0; r < h; r += 2) {
        const uint8_t* a = row(r);
        const uint8_t* b = row(std::min(r + 1, h - 1));
        uint8_t* u = cb + static_cast<std::ptrdiff_t>(r / 2) * cbStride;
        uint8_t* v = cr + static_cast<std::ptrdiff_t>(r / 2) * crStride;
        for (int x = 0; x < w; x += 2) {
            const int x1 = std::min(x + 1, w - 1);
            const int sb = a[x * 3] + a[x1 * 3] + b[x * 3] + b[x1 * 3];
            const int sg = a[x * 3 + 1] + a[x1 * 3 + 1] + b[x * 3 + 1] + b[x1 * 3 + 1];
            const int sr = a[x * 3 + 2] + a[x1 * 3 + 2] + b[x * 3 + 2] + b[x1 * 3 + 2];
            u[x / 2] = chroma(sr, sg, sb, kUr, kUg, kUb);
            v[x / 2] = chroma(sr, sg, sb, kVr, kVg, kVb);
        }
    }
}

}  // namespace platform::dshow
