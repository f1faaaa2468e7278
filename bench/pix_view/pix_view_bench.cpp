// Views of a 4000 x 3000 stack (an opaque photo-like base and nine masked layers of a quarter to a half
// of its area, opacity 128-255): the first cached draw at 1/4 into a 1000 x 750 view against libvips
// compositing the same ten RGBA layers and shrinking 4 x 4 to memory in process (one thread, one
// core); full redraws of that view from ready levels and of a 1920 x 1080 view at 1/1.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/pixengin.h"

namespace {

// Measures how long a view takes to compose a stack of layers, both from nothing and again after
// it was made dirty, with libvips as the yardstick. MakePieces generates the pixels once, and both
// sides draw from them: MakePicture turns them into engine layers with masks, while the libvips
// benchmark packs them into RGBA buffers. MakeView puts a view on a picture, and pixGetViewCache
// is the call that makes it draw. The first-draw benchmark needs a new picture for each pass,
// whereas the redraws share one whose levels are already there.
constexpr int32_t kWidth = 4000, kHeight = 3000, kLayers = 9;

const bool gOneCore = (bench::OneCoreWithVips("bench_pix_view"), true);

// One layer of the stack, placed in picture coordinates. rgb holds w * h * 3 packed bytes; mask
// holds w * h bytes, or is empty for the base, and users test for that.
struct Piece {
    int32_t x, y, w, h, opacity;
    std::vector<uint8_t> rgb, mask;
};

// The seed is fixed and the draws come in a set order (area, x, y, opacity), so adding or moving a
// draw changes the later pieces and makes old timings incomparable.
std::vector<Piece> MakePieces() {
    std::vector<Piece> pieces;
    std::mt19937 rng(85);
    // The bound is inclusive: piece 0 is the opaque base over the full picture, and 1 to kLayers
    // are the masked ones, ten in total.
    for (int32_t i = 0; i <= kLayers; ++i) {
        Piece p{0, 0, kWidth, kHeight, 255, {}, {}};
        if (i > 0) {
            // Both sides scale by the square root, so their product scales by area. 0.25 gives
            // 2000 x 1500, and 0.5 gives 2828 x 2121.
            const double area = 0.25 + 0.25 * (rng() % 1000) / 999.0;
            p.w = static_cast<int32_t>(kWidth * std::sqrt(area));
            p.h = static_cast<int32_t>(kHeight * std::sqrt(area));
            // The + 1 lets the piece touch the far edge, and the remainder keeps it wholly inside
            // the picture.
            p.x = static_cast<int32_t>(rng() % static_cast<uint32_t>(kWidth - p.w + 1));
            p.y = static_cast<int32_t>(rng() % static_cast<uint32_t>(kHeight - p.h + 1));
            p.opacity = 128 + static_cast<int32_t>(rng() % 128);
        }
        // smooth colour fields with some texture, and a radial mask
        p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x) {
                uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
                // The first two channels wrap at 256 on purpose of the cast, giving edges; the
                // third stays within 28 to 228 and is smooth.
                px[0] = static_cast<uint8_t>((x * (i + 1) / 16 + y / 8) ^ (i * 37));
                px[1] = static_cast<uint8_t>((y * (i + 2) / 12) + ((x ^ y) & 15));
                px[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y * i) / 90.0));
            }
        if (i > 0) {
            p.mask.resize(static_cast<size_t>(p.w) * p.h);
            for (int32_t y = 0; y < p.h; ++y)
                for (int32_t x = 0; x < p.w; ++x) {
                    // Offsets from the centre in units of half the width and half the height, so
                    // the mask is an ellipse that fits the piece.
                    const double dx = (x - p.w / 2.0) / (p.w / 2.0), dy = (y - p.h / 2.0) / (p.h / 2.0);
                    // Corners lie about 1.41 from the centre. The cap at 1 makes them 0 instead of
                    // a negative value; the centre gets 255 and a point halfway out 127.
                    const double d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
                    p.mask[static_cast<size_t>(y) * p.w + x] = static_cast<uint8_t>(255 * (1 - d));
                }
        }
        pieces.push_back(std::move(p));
    }
    return pieces;
}

// Built once and then shared. The benchmarks first reach it with the clock stopped or before their
// loop, so generation is not timed.
const std::vector<Piece>& Pieces() {
    static const std::vector<Piece> pieces = MakePieces();
    return pieces;
}

// Adds the pieces in their stored order, the base first. The layer and mask handles are not kept,
// and callers release the picture alone.
PixHandle MakePicture() {
    int32_t e = 0;
    const PixHandle picture = pixCreatePicture(&e);
    const int32_t bits = 24;
    pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &kWidth, sizeof(kWidth), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &kHeight, sizeof(kHeight), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    for (const Piece& p : Pieces()) {
        const PixHandle l = pixCreateLayer(p.x, p.y, p.x + p.w, p.y + p.h, &e);
        pixSetLayerBits(p.rgb.data(), l, 0, 0, p.w, p.h, p.w * 3, -1);
        pixSetLayerProperty(l, PIX_LAYER_OPACITY, &p.opacity, sizeof(p.opacity), 0);
        if (!p.mask.empty()) {
            const PixHandle m = pixCreateLayer(p.x, p.y, p.x + p.w, p.y + p.h, &e);
            const int32_t eight = 8;
            // The depth is set before the bits go in, because the mask rows have one byte a pixel
            // and a stride of p.w, not p.w * 3.
            pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, sizeof(eight), 0);
            pixSetLayerBits(p.mask.data(), m, 0, 0, p.w, p.h, p.w, -1);
            pixLayerAttachMask(l, m);
        }
        pixInsertLayer(picture, l, 0);
    }
    return picture;
}

// num / den is the zoom: 1000 x 750 at 1/4 takes in the full 4000 x 3000 picture.
PixHandle MakeView(PixHandle picture, int32_t w, int32_t h, int32_t num, int32_t den) {
    int32_t e = 0;
    const PixHandle v = pixCreateView(0, &e);
    const PixRect r{0, 0, w, h};
    const int32_t zoom[2] = {num, den};
    pixSetViewProperty(v, PIX_VIEW_DEVICE_RECT, &r, sizeof(r), 0);
    pixSetViewProperty(v, PIX_VIEW_ZOOM, zoom, sizeof(zoom), 0);
    pixSetViewProperty(v, PIX_VIEW_PICTURE, &picture, sizeof(picture), 0);
    pixViewSetShowQualityGrade(v, 0);
    return v;
}

// Everything dirty: the origin there and back.
void Dirty(PixHandle v) {
    // Coming back to 0, 0 means that each redraw covers the same part of the picture.
    const int32_t there[2] = {1, 0}, back[2] = {0, 0};
    pixSetViewProperty(v, PIX_VIEW_ORIGIN, there, sizeof(there), 0);
    pixSetViewProperty(v, PIX_VIEW_ORIGIN, back, sizeof(back), 0);
}

// A new picture each time (no levels yet) and a new view: the cache made, levels and all.
void BM_ViewFirstDrawQuarter(benchmark::State& state) {
    for (auto _ : state) {
        // Making ten layers is left out of the time; making the view and its first cache is
        // counted.
        state.PauseTiming();
        const PixHandle picture = MakePicture();
        state.ResumeTiming();
        const PixHandle v = MakeView(picture, 1000, 750, 1, 4);
        if (!pixGetViewCache(v, 1)) return state.SkipWithError("no cache");
        state.PauseTiming();
        // The view goes first, since it was given the picture's handle.
        pixDestroyView(v);
        pixDestroyPicture(picture);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewFirstDrawQuarter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_VipsCompositeShrinkQuarter(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> rgba;
    for (const Piece& p : Pieces()) {
        std::vector<uint8_t> b(static_cast<size_t>(p.w) * p.h * 4);
        for (size_t k = 0; k < static_cast<size_t>(p.w) * p.h; ++k) {
            b[k * 4] = p.rgb[k * 3];
            b[k * 4 + 1] = p.rgb[k * 3 + 1];
            b[k * 4 + 2] = p.rgb[k * 3 + 2];
            // Opacity is folded into alpha, with 127 added to round to nearest: mask 127 at
            // opacity 200 gives 25527 / 255 = 100. The base has no mask and is fully opaque.
            b[k * 4 + 3] = p.mask.empty() ? 255 : static_cast<uint8_t>((p.mask[k] * p.opacity + 127) / 255);
        }
        rgba.push_back(std::move(b));
    }
    for (auto _ : state) {
        std::vector<VipsImage*> in;
        for (size_t i = 0; i < rgba.size(); ++i) {
            const Piece& p = Pieces()[i];
            VipsImage* im =
                vips_image_new_from_memory(rgba[i].data(), rgba[i].size(), p.w, p.h, 4, VIPS_FORMAT_UCHAR);
            // Raw memory says nothing about colour; the tag marks the bands as sRGB, with the
            // fourth as alpha.
            im->Type = VIPS_INTERPRETATION_sRGB;
            in.push_back(im);
        }
        // Modes and positions describe how each image goes over those below it, so there is one
        // fewer than images: nine for ten. The base sits at 0, 0.
        std::vector<int> modes(in.size() - 1, VIPS_BLEND_MODE_OVER), xs, ys;
        for (size_t i = 1; i < in.size(); ++i) {
            xs.push_back(Pieces()[i].x);
            ys.push_back(Pieces()[i].y);
        }
        VipsArrayInt* x = vips_array_int_new(xs.data(), static_cast<int>(xs.size()));
        VipsArrayInt* y = vips_array_int_new(ys.data(), static_cast<int>(ys.size()));
        VipsImage *composed = nullptr, *shrunk = nullptr;
        if (vips_composite(in.data(), &composed, static_cast<int>(in.size()), modes.data(), "x", x, "y", y,
                           nullptr) ||
            vips_shrink(composed, &shrunk, 4, 4, nullptr))
            return state.SkipWithError("vips failed");
        size_t size = 0;
        // Composite and shrink are evaluated on demand, so the bulk of the work happens in this
        // write, which yields 1000 x 750 pixels like the view.
        void* out = vips_image_write_to_memory(shrunk, &size);
        benchmark::DoNotOptimize(out);
        g_free(out);
        g_object_unref(shrunk);
        g_object_unref(composed);
        vips_area_unref(VIPS_AREA(x));
        vips_area_unref(VIPS_AREA(y));
        // The images point into rgba, which outlives the loop, so dropping them frees no pixels.
        for (VipsImage* im : in) g_object_unref(im);
    }
}
BENCHMARK(BM_VipsCompositeShrinkQuarter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Held until the process ends, so both redraw benchmarks use the same picture.
PixHandle SharedPicture() {
    static const PixHandle picture = MakePicture();
    return picture;
}

void Redraw(benchmark::State& state, int32_t w, int32_t h, int32_t num, int32_t den) {
    const PixHandle v = MakeView(SharedPicture(), w, h, num, den);
    // This draw comes before the loop, so the timed passes do not pay for a first draw.
    pixGetViewCache(v, 1);  // levels ready
    for (auto _ : state) {
        Dirty(v);
        if (!pixGetViewCache(v, 1)) return state.SkipWithError("no cache");
    }
    pixDestroyView(v);
}

void BM_ViewRedrawQuarter(benchmark::State& state) {
    Redraw(state, 1000, 750, 1, 4);
}
// On a shared machine the least of the repetitions tells the cost best; the median is kept beside it.
double Least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ViewRedrawQuarter)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Least)
    ->ReportAggregatesOnly(true);

void BM_ViewRedrawFullHd(benchmark::State& state) {
    // At 1/1 the view shows a 1920 x 1080 part of the picture from its origin, without reduction.
    Redraw(state, 1920, 1080, 1, 1);
}
BENCHMARK(BM_ViewRedrawFullHd)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Least)
    ->ReportAggregatesOnly(true);

}  // namespace
