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
    // Row r of the picture (top-down) is row h - 1 - r of the bottom-up input. One pass over each pair of
    // rows: the four lumas of a block and its chroma from the same loads.
    auto row = [&](int r) { return rows + static_cast<std::ptrdiff_t>(h - 1 - r) * stride; };
    for (int r = 0; r < h; r += 2) {
        const bool pair = r + 1 < h;
        const uint8_t* a = row(r);
        const uint8_t* b = row(pair ? r + 1 : r);
        uint8_t* ya = y + static_cast<std::ptrdiff_t>(r) * yStride;
        uint8_t* yb = pair ? ya + yStride : nullptr;
        uint8_t* u = cb + static_cast<std::ptrdiff_t>(r / 2) * cbStride;
        uint8_t* v = cr + static_cast<std::ptrdiff_t>(r / 2) * crStride;
        int x = 0;
        for (; x + 1 < w; x += 2, a += 6, b += 6) {
            ya[x] = luma(a);
            ya[x + 1] = luma(a + 3);
            if (pair) {
                yb[x] = luma(b);
                yb[x + 1] = luma(b + 3);
            }
            const int sb = a[0] + a[3] + b[0] + b[3];
            const int sg = a[1] + a[4] + b[1] + b[4];
            const int sr = a[2] + a[5] + b[2] + b[5];
            u[x / 2] = chroma(sr, sg, sb, kUr, kUg, kUb);
            v[x / 2] = chroma(sr, sg, sb, kVr, kVg, kVb);
        }
        if (x < w) {
            // An odd width: the last column stands for its missing neighbour.
            ya[x] = luma(a);
            if (pair) yb[x] = luma(b);
            const int sb = 2 * (a[0] + b[0]), sg = 2 * (a[1] + b[1]), sr = 2 * (a[2] + b[2]);
            u[x / 2] = chroma(sr, sg, sb, kUr, kUg, kUb);
            v[x / 2] = chroma(sr, sg, sb, kVr, kVg, kVb);
        }
    }
}

}  // namespace platform::dshow
