// Compositing through masks, against the engine's own plain masked composite of the same layer: a
// 4000 x 3000 24-bit layer through its mask combined with an extra mask, and a 30-degree turned layer
// through its shape against the same layer after its shape is rasterised into mask pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "imaging/engine/composite.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/pixengin.h"

namespace {

using imaging::engine::CompositeLayer;
using imaging::engine::Layer;
using imaging::engine::ObjectLock;

constexpr int32_t kWidth = 4000, kHeight = 3000;

// A layer of the depth over r with pixels of a pattern (8 bits: a radial ramp).
PixHandle Made(PixRect r, int32_t bits) {
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
    // The depth is set ahead of the pixels, because the buffer below is laid out for it: w * bpp
    // bytes a row.
    pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), 0);
    const int32_t w = r.right - r.left, h = r.bottom - r.top, bpp = bits / 8;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < bpp; ++c) {
                // Distance from the centre in units of half the width, so the 8-bit ramp falls
                // from 255 in the middle to 0 at that distance and beyond. In a 4000-wide layer a
                // pixel 1000 to the right of the centre has d = 0.5 and gets 127.
                const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (w / 2.0);
                px[(static_cast<size_t>(y) * w + x) * bpp + c] =
                    bits == 8 ? static_cast<uint8_t>(d > 1 ? 0 : 255 * (1 - d))
                              : static_cast<uint8_t>(x * 7 + y * 3 + c * 50);
            }
    pixSetLayerBits(px.data(), l, 0, 0, w, h, w * bpp, -1);
    return l;
}

// Times one source blended onto a 24-bit destination of the same rectangle, through the layer's
// DrawShape when shape is set and through CompositeLayer otherwise. The destination is not
// refilled between iterations, so each one blends onto the result before it.
void Composite(benchmark::State& state, PixHandle source, bool shape) {
    PixRect r{};
    pixGetLayerProperty(source, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const PixHandle dest = Made(r, 24);
    {
        // The inner scope ends both locks before the destination is destroyed here and the source
        // by the caller.
        ObjectLock<Layer> d(dest, 1), s(source, 0);
        for (auto _ : state) {
            if (shape)
                s->DrawShape(*d.get(), r, 1, 1);
            else
                CompositeLayer(d.get(), s.get(), &r, 1, 1);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (r.right - r.left) *
                            (r.bottom - r.top));
    pixDestroyLayer(dest);
}

void BM_PlainMask(benchmark::State& state) {
    const PixRect r{0, 0, kWidth, kHeight};
    const PixHandle s = Made(r, 24);
    pixLayerAttachMask(s, Made(r, 8));
    Composite(state, s, false);
    pixDestroyLayer(s);
}
BENCHMARK(BM_PlainMask)->Unit(benchmark::kMillisecond);

void BM_CombinedWithExtraMask(benchmark::State& state) {
    const PixRect r{0, 0, kWidth, kHeight};
    const PixHandle s = Made(r, 24);
    pixLayerAttachMask(s, Made(r, 8));
    // Covers x 500 to 3800 and y 300 to 2900, so a border of the layer lies outside it, and its
    // ramp has a centre of its own.
    pixInsertMaskEx(s, Made({500, 300, kWidth - 200, kHeight - 100}, 8));
    Composite(state, s, false);
    pixDestroyLayer(s);
}
BENCHMARK(BM_CombinedWithExtraMask)->Unit(benchmark::kMillisecond);

PixHandle Turned() {
    const PixHandle s = Made({0, 0, kWidth, kHeight}, 24);
    const double a = 30 * 3.14159265358979 / 180;
    // Translation sits in the last three entries, so x' = x cos a - y sin a + 1600 and y' = x sin
    // a + y cos a. The corner (0, 3000) would land at x = -1500 without the 1600; with it, at 100.
    const double m[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 1600, 0, 1};
    int32_t error = 0;
    const PixHandle t = pixTransform(s, m, 0, 0, &error);
    pixDestroyLayer(s);
    return t;
}

void BM_TurnedThroughItsShape(benchmark::State& state) {
    const PixHandle t = Turned();
    Composite(state, t, true);
    pixDestroyLayer(t);
}
BENCHMARK(BM_TurnedThroughItsShape)->Unit(benchmark::kMillisecond);

void BM_TurnedThroughRasterisedMask(benchmark::State& state) {
    const PixHandle t = Turned();
    // Rasterised ahead of the timed loop, so the loop measures only the composite through mask
    // pixels.
    pixLayerRaster(pixLayerGetMask(t, nullptr));
    Composite(state, t, false);
    pixDestroyLayer(t);
}
BENCHMARK(BM_TurnedThroughRasterisedMask)->Unit(benchmark::kMillisecond);

}  // namespace
