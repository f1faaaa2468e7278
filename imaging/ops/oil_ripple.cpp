// Oil painting (the most frequent coarse value of each channel over a square) and ripple (rows
// shifted sideways and columns up and down by one wave table), both on the area driver.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {
namespace {

// The coarse bin (value >> 3) counted most often; the lowest bin wins ties.
inline int32_t ModeBin(const int32_t* counts) {
    int32_t best = 0;
    for (int32_t b = 1; b < 32; ++b)
        if (counts[b] > counts[best]) best = b;
    return best;
}

// The tile's pixels, each channel the mode of its (2r + 1)-square clamped to the source rectangle
// (the margins cover the square, so only the layer's edges clamp). The histograms slide along each
// row by one column out and one in.
int32_t OilTile(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect* tileRect,
                int32_t bits, int32_t* resultInSource, intptr_t parameter) {
    *resultInSource = 0;
    if (bits != 8 && bits != 24) return 0;
    const int32_t r = *reinterpret_cast<const int32_t*>(parameter);
    const int32_t B = bits / 8;
    const int32_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
    const int64_t stride = int64_t{w} * B;
    const int32_t x0 = tileRect->left - sourceRect->left, x1 = tileRect->right - sourceRect->left;
    const int32_t y0 = tileRect->top - sourceRect->top, y1 = tileRect->bottom - sourceRect->top;
    int32_t counts[3][32];
    for (int32_t y = y0; y < y1; ++y) {
        std::memset(counts, 0, sizeof(counts));
        const int32_t top = y - r, bottom = y + r;
        // Adds (+1) or removes (-1) the window's rows of column cx, clamped into the rectangle.
        auto column = [&](int32_t cx, int32_t delta) {
            cx = std::clamp(cx, 0, w - 1);
            for (int32_t yy = top; yy <= bottom; ++yy) {
                const uint8_t* p = source + std::clamp(yy, 0, h - 1) * stride + int64_t{cx} * B;
                for (int32_t k = 0; k < B; ++k) counts[k][p[k] >> 3] += delta;
            }
        };
        for (int32_t cx = x0 - r; cx <= x0 + r; ++cx) column(cx, 1);
        uint8_t* out = work + y * stride;
        for (int32_t x = x0; x < x1; ++x) {
            if (x > x0) {
                column(x - r - 1, -1);
                column(x + r, 1);
            }
            for (int32_t k = 0; k < B; ++k)
                out[int64_t{x} * B + k] = static_cast<uint8_t>(ModeBin(counts[k]) << 3);
        }
    }
    return 1;
}

// Each tile pixel (x, y) from (x + table[y], y + table[x + y]), clamped to the source rectangle.
int32_t RippleTile(uint8_t* source, uint8_t* work, const PixRect* sourceRect, const PixRect* tileRect,
                   int32_t bits, int32_t* resultInSource, intptr_t parameter) {
    *resultInSource = 0;
    if (bits != 8 && bits != 24) return 0;
    const int32_t* table = *reinterpret_cast<const int32_t* const*>(parameter);
    const int32_t B = bits / 8;
    const int64_t stride = int64_t{sourceRect->right - sourceRect->left} * B;
    for (int32_t y = tileRect->top; y < tileRect->bottom; ++y) {
        uint8_t* out = work + (y - sourceRect->top) * stride;
        const int32_t shift = table[y];
        for (int32_t x = tileRect->left; x < tileRect->right; ++x) {
            const int32_t sx = std::clamp(x + shift, sourceRect->left, sourceRect->right - 1);
            const int32_t sy = std::clamp(y + table[x + y], sourceRect->top, sourceRect->bottom - 1);
            const uint8_t* in = source + (sy - sourceRect->top) * stride + int64_t{sx - sourceRect->left} * B;
            std::memcpy(out + int64_t{x - sourceRect->left} * B, in, static_cast<size_t>(B));
        }
    }
    return 1;
}

bool CheckArea(PixHandle layer, const void* parameter, int32_t* out) {
    if (!layer || !parameter) return Refuse(out, PXT_THROW_BADARG);
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH);
    return true;
}

}  // namespace

// Entry i of the ripple's wave for the half-period p: trunc(|p - i mod 2p| x sin(i x 4 pi / p) / 4 + 0.5).
int32_t RippleWave(int32_t i, int32_t p) {
    const double a = std::fabs(static_cast<double>(p - i % (2 * p)));
    return static_cast<int32_t>(a * std::sin(i * 12.5663706 / p) * 0.25 + 0.5);
}

}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtOilPainting(PixHandle layer, const int32_t* radius, ProgressRecord* progress,
                         int32_t* out) noexcept {
    if (!CheckArea(layer, radius, out)) return 0;
    const int32_t r = std::clamp(*radius, 1, 15);
    return SecondGuard(out, [&] {
        AreaOpRecord record{progress, 1, r, r + 1, OilTile, reinterpret_cast<intptr_t>(&r)};
        return PxtProc_PixelCorrelation_Layer(layer, &record);
    });
}

PixHandle pxtRipple(PixHandle layer, const int32_t* amount, ProgressRecord* progress, int32_t* out) noexcept {
    if (!CheckArea(layer, amount, out)) return 0;
    const int32_t p = std::clamp(*amount, 1, 100) / 2 + 3;
    return SecondGuard(out, [&]() -> PixHandle {
        LayerInfo info;
        if (!ReadLayerInfo(layer, info)) return 0;
        const int64_t entries = int64_t{info.width} + info.height;
        WorkBuffer table;
        if (!table.Allocate(entries * int64_t{sizeof(int32_t)})) return 0;
        int32_t* wave = reinterpret_cast<int32_t*>(table.data());
        for (int64_t i = 0; i < entries; ++i) wave[i] = RippleWave(static_cast<int32_t>(i), p);
        const int32_t margin = p / 4 + 1;
        AreaOpRecord record{progress, 1, margin, margin, RippleTile, reinterpret_cast<intptr_t>(&wave)};
        return PxtProc_PixelCorrelation_Layer(layer, &record);
    });
}
