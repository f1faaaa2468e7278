// The point operations on a 4000 x 3000 24-bit layer made from the tree's coffee photograph (as
// bench/qwikit_thumbnail makes its photograph), against the point driver copying the blocks, and the
// peers on the same picture in the same run: vips on a .v file and convert on an .mpc file, each with
// its copy as the baseline that compare.sh subtracts. Run it on one core (compare.sh uses taskset).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/pix_ops/heap_peak.h"
#include "imaging/ops/pixtools.h"
#include "imaging/ops/point_kernels.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 4000, kH = 3000;

// What the benchmarks share: the engine layer for our own operations and a folder of files for the
// peer commands, all derived from one photo.jpg. ok ends up true only when each step succeeded,
// and users test it before they touch layer or folder.
struct Photo {
    fs::path folder;
    PixHandle layer = 0;
    bool ok = false;
    Photo() {
        // mkdtemp writes the unique suffix over the X's, so it needs this writable buffer.
        std::string templ = (fs::temp_directory_path() / "pix-ops-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        const std::string f = folder.string();
        // The && chain stops at the first failure and makes ok false. Order matters: photo.jpg
        // feeds photo.bgr, photo.mpc and photo.v, photo.v feeds hsv.v, and hsv.v feeds lin.v. Each
        // form is decoded from the same JPEG, so both sides work on the same picture. The matrix
        // file starts with width, height, scale 9 and offset 0. The linear step multiplies
        // saturation by 0.6 and adds 21 to hue, about 30 degrees on a 0 to 255 scale.
        ok = std::system(("/usr/bin/convert '" + src + "' -resize 4000x3000! -quality 90 '" + f +
                          "/photo.jpg' && " + "/usr/bin/convert '" + f + "/photo.jpg' -depth 8 'bgr:" + f +
                          "/photo.bgr' && " + "/usr/bin/convert '" + f + "/photo.jpg' '" + f +
                          "/photo.mpc' && vips copy '" + f + "/photo.jpg' '" + f + "/photo.v' && " +
                          "printf '3 3 9 0\\n-1 -1 -1\\n-1 17 -1\\n-1 -1 -1\\n' > '" + f +
                          "/sharpen.mat' && vips sRGB2HSV '" + f + "/photo.v' '" + f +
                          "/hsv.v' && vips linear --uchar '" + f + "/hsv.v' '" + f +
                          "/lin.v' '1 0.6 1' '21 0 0' && vips identity '" + f + "/lut.v'")
                             .c_str()) == 0;
        if (!ok) return;
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 3);
        // photo.bgr has no header, so the read starts at the first pixel and must deliver all
        // 36,000,000 bytes. The test of in keeps fread away from a null file.
        FILE* in = std::fopen((f + "/photo.bgr").c_str(), "rb");
        ok = in && std::fread(px.data(), 1, px.size(), in) == px.size();
        if (in) std::fclose(in);
        layer = pixCreateLayer(0, 0, kW, kH, nullptr);
        ok = ok && layer && pixSetLayerBits(px.data(), layer, 0, 0, kW, kH, kW * 3, -1) == 0;
    }
    ~Photo() {
        if (layer) pixDestroyLayer(layer);
        // The error_code overload reports trouble without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Photo& ThePhoto() {
    static Photo p;
    return p;
}

// Point-driver callback that changes nothing. The two blocks may start at different places, so
// source offsets come from the difference of their corners: for a 24-bit destination at (256, 128)
// and a source at (0, 0), row 0 is read from 128 source strides plus 768 bytes. The 64-bit factor
// keeps row times stride from overflowing.
int32_t CopyTile(BlockRecord* d, BlockRecord* s, int32_t bits, void*) {
    const int32_t B = bits / 8, w = d->right - d->left;
    for (int32_t y = 0; y < d->bottom - d->top; ++y)
        std::memcpy(d->data + int64_t{y} * d->stride,
                    s->data + int64_t{y + d->top - s->top} * s->stride + (d->left - s->left) * B,
                    static_cast<size_t>(w) * B);
    return 1;
}

// op gets the shared layer and has to return a new one: the result is destroyed inside the timed
// loop, so handing back the input would destroy the photograph for later iterations and
// benchmarks.
template <class F>
void TimeOp(benchmark::State& state, F&& op) {
    if (!ThePhoto().ok) return state.SkipWithError("the photograph could not be made");
    for (auto _ : state) {
        const PixHandle made = op(ThePhoto().layer);
        if (!made) return state.SkipWithError("the operation failed");
        pixDestroyLayer(made);
    }
    // Counts the 24-bit source, 36,000,000 bytes an iteration, whatever depth the result has.
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
}

void BM_PointDriverCopy(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        PointOpRecord record{nullptr, 0, 1, nullptr};
        // With a callback that only copies, this is the cost of the driver itself, a floor for
        // operations that go through it.
        return PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0);
    });
}
BENCHMARK(BM_PointDriverCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayerCopy(benchmark::State& state) {
    // Copies the layer without the callback, so the difference to BM_PointDriverCopy shows what
    // the way through the driver costs.
    TimeOp(state, [](PixHandle l) { return pixCloneLayer(l, 1, nullptr); });
}
BENCHMARK(BM_LayerCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtNegative(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) { return pxtNegative(l, nullptr, nullptr); });
}
BENCHMARK(BM_pxtNegative)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtThreshold(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const int32_t t = 128;
        return pxtThreshold(l, &t, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtThreshold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtSepia(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) { return pxtSepia(l, nullptr, nullptr); });
}
BENCHMARK(BM_pxtSepia)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtToneAdjustment(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const ToneAdjustParams p{20, 30, -10, 0};
        return pxtToneAdjustment(l, &p, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtToneAdjustment)->Unit(benchmark::kMillisecond)->UseRealTime();

// The smoothing and sharpening filters on the same photograph.
void BM_pxtGaussianBlur32(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const int32_t n = 32;
        return pxtGaussianBlur(l, &n, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtGaussianBlur32)->Unit(benchmark::kMillisecond)->UseRealTime();

// r is captured by value, so its address stays good for the whole call. The arguments 2 and 8 pair
// with the 5 x 5 and 17 x 17 peers, 2r + 1 on a side.
void BM_pxtMedian(benchmark::State& state) {
    const int32_t r = static_cast<int32_t>(state.range(0));
    TimeOp(state, [r](PixHandle l) { return pxtMedian(l, &r, nullptr, nullptr); });
}
BENCHMARK(BM_pxtMedian)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtSharpen(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const int32_t p[3] = {100, 3, 0};
        return pxtSharpen(l, p, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtAverage(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const int32_t n = 17;
        return pxtAverage(l, &n, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtAverage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Selections, edges, rank filters and smoothing on the same photograph (selections on its green bytes).
void BM_pxtDarkMarker(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const int32_t size = 8;
        return pxtDarkMarker(l, &size, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtDarkMarker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtScratchRemoval(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const ScratchRemovalParams p{24, 3};
        return pxtScratchRemoval(l, &p, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtScratchRemoval)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtContourDrawing(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const ContourDrawingParams p{0, 0};
        return pxtContourDrawing(l, &p, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtContourDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtSmartBlue(benchmark::State& state) {
    TimeOp(state, [](PixHandle l) {
        const SmartBlueParams p{100, 100};
        return pxtSmartBlue(l, &p, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtSmartBlue)->Unit(benchmark::kMillisecond)->UseRealTime();

// An 8-bit selection of the photograph's green bytes thresholded at 128.
PixHandle TheSelection() {
    // Made once and kept for the run. Zero stands for a failed photograph, which is what
    // TimeSelection tests.
    static PixHandle sel = [] {
        if (!ThePhoto().ok) return PixHandle{0};
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 3), g(static_cast<size_t>(kW) * kH);
        pixGetLayerBits(px.data(), ThePhoto().layer, 0, 0, kW, kH, kW * 3);
        // Pixels are stored blue, green, red, so offset 1 is green. The comparison is strict: 128
        // becomes 0 and 129 becomes 255.
        for (size_t i = 0; i < g.size(); ++i) g[i] = px[3 * i + 1] > 128 ? 255 : 0;
        const PixHandle l = pixCreateLayer(0, 0, kW, kH, nullptr);
        const int32_t eight = 8;
        // The new layer has to be 8 bits deep before its pixels arrive, one byte each with kW
        // bytes a row.
        pixSetLayerProperty(l, PIX_LAYER_BITS, &eight, 4, 0);
        pixSetLayerBits(g.data(), l, 0, 0, kW, kH, kW, -1);
        return l;
    }();
    return sel;
}

// The same contract as TimeOp, on the selection: op must return a new layer. One byte per pixel
// makes 12,000,000 bytes an iteration.
template <class F>
void TimeSelection(benchmark::State& state, F&& op) {
    if (!TheSelection()) return state.SkipWithError("the photograph could not be made");
    for (auto _ : state) {
        const PixHandle made = op(TheSelection());
        if (!made) return state.SkipWithError("the operation failed");
        pixDestroyLayer(made);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH);
}

void BM_pxtSelectExpand(benchmark::State& state) {
    TimeSelection(state, [](PixHandle s) {
        const int32_t d = 4;
        return pxtSelectExpand(s, &d, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtSelectExpand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pxtSelectSmooth(benchmark::State& state) {
    TimeSelection(state, [](PixHandle s) {
        const int32_t r = 4;
        return pxtSelectSmooth(s, &r, nullptr, nullptr);
    });
}
BENCHMARK(BM_pxtSelectSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Tone, colour, fill and depth conversion ----
#define KV_OURS(name, ...)                               \
    void BM_##name(benchmark::State& state) {            \
        TimeOp(state, [](PixHandle l) { __VA_ARGS__; }); \
    }                                                    \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()

// The arguments after the name become the lambda's body, with l as the layer. They are variadic
// because the commas in a braced initialiser would otherwise split the body into several macro
// arguments.
KV_OURS(pxtAutoLevel, return pxtAutoLevel(l, nullptr, nullptr));
KV_OURS(pxtAutoContrast, return pxtAutoContrast(l, nullptr, nullptr));
KV_OURS(pxtEqualization, return pxtEqualization(l, nullptr, nullptr));
KV_OURS(pxtAutoColor, return pxtAutoColor(l, nullptr, nullptr));
KV_OURS(pxtBriAndCont, const BriAndContParams p{20, 30, 0}; return pxtBriAndCont(l, &p, nullptr, nullptr));
KV_OURS(pxtColorBalance, const ColorBalanceParams p{30, -20, 10, 1, 0};
        return pxtColorBalance(l, &p, nullptr, nullptr));
KV_OURS(pxtColorBalancePreserve, const ColorBalanceParams p{30, -20, 10, 1, 1};
        return pxtColorBalance(l, &p, nullptr, nullptr));
KV_OURS(pxtColorReduction, const ColorReductionParams p{4, 0};
        return pxtColorReduction(l, &p, nullptr, nullptr));
KV_OURS(pxtColorTone, const ColorToneParams p{200, 150, 100}; return pxtColorTone(l, &p, nullptr, nullptr));
KV_OURS(pxtHueAndSaturation, const HueSaturationParams p{30, -40};
        return pxtHueAndSaturation(l, &p, nullptr, nullptr));
KV_OURS(pxtFireLight, return pxtFireLight(l, nullptr, nullptr));
KV_OURS(pxtFillColor, const FillRecord p{250, 120, 10, 40, 0}; return pxtFillColor(l, &p, nullptr, nullptr));
// The result has twice the source's bytes, yet the rate is still given for the 24-bit source.
KV_OURS(pxtConvertLayer48, return pxtConvertLayer(l, PXT_CONVERT_RGB48, nullptr, nullptr));
KV_OURS(pxtConvertLayer24ToGray, return pxtConvertLayer24ToGray(l, nullptr));
// ---- Artistic effects (no peer) ----
KV_OURS(pxt3DGrid, const GridParams p{1, 0, 1}; return pxt3DGrid(l, &p, nullptr, nullptr));
KV_OURS(pxtImpressionistic, const int32_t b = 12; return pxtImpressionistic(l, &b, nullptr, nullptr));
KV_OURS(pxtLightMarker, const int32_t c = 4; return pxtLightMarker(l, &c, nullptr, nullptr));
KV_OURS(pxtPointillism, const int32_t a = 10; return pxtPointillism(l, &a, nullptr, nullptr));
KV_OURS(pxtPastel, const int32_t v = 10; return pxtPastel(l, &v, nullptr, nullptr));
KV_OURS(pxtCrossHatch, const int32_t x = 12; return pxtCrossHatch(l, &x, nullptr, nullptr));
KV_OURS(pxtCharcoal, const CharcoalParams p{10, 10, 2}; return pxtCharcoal(l, &p, nullptr, nullptr));
// Stained glass also reports its peak heap over the result layer's bytes (below 2 is the target).
void BM_pxtStainedGlass(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("the photograph could not be made");
    const int32_t params[2] = {static_cast<int32_t>(state.range(0)), 3};
    double peak = 0;
    for (auto _ : state) {
        // Reset first, then read the base: from here the peak can only grow, so the difference is
        // what the operation added.
        bench::ResetHeapPeak();
        const int64_t base = bench::HeapInUse();
        const PixHandle made = pxtStainedGlass(ThePhoto().layer, params, nullptr, nullptr);
        if (!made) return state.SkipWithError("the operation failed");
        // A growth of 45,000,000 over the 36,000,000 bytes of the result gives 1.25; the worst
        // iteration is reported.
        peak = std::max(peak, static_cast<double>(bench::HeapPeak() - base) / (double{kW} * kH * 3));
        pixDestroyLayer(made);
    }
    state.counters["peak_heap_over_result"] = peak;
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 3);
}
BENCHMARK(BM_pxtStainedGlass)->Arg(10)->Arg(2)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
// Oil painting and twist against convert's -paint and -swirl; water colour and wet brush alone.
KV_OURS(pxtOilPainting, const int32_t r = 4; return pxtOilPainting(l, &r, nullptr, nullptr));
KV_OURS(pxtRipple, const int32_t a = 30; return pxtRipple(l, &a, nullptr, nullptr));
KV_OURS(pxtTwist, const TwistParams p{100, 1}; return pxtTwist(l, &p, nullptr, nullptr));
KV_OURS(pxtWaterColor, const WaterColorParams p{3, 2}; return pxtWaterColor(l, &p, nullptr, nullptr));
KV_OURS(pxtWetBrush, const WetBrushParams p{8, 50, 50}; return pxtWetBrush(l, &p, nullptr, nullptr));

// The row kernels alone, SSE2 and scalar twin, over one row of the photograph's width.
template <int kWhich>
void BM_Kernel(benchmark::State& state) {
    // Argument 1 picks the SIMD table and 0 the scalar one; the rest of the benchmark is the same
    // for both.
    const imaging::ops::PointKernels& k =
        state.range(0) ? imaging::ops::SimdPointKernels() : imaging::ops::ScalarPointKernels();
    std::vector<uint8_t> src(kW * 3), dst(kW * 3);
    // Bits 13 to 20 of the product scatter the values, so the thresholds see no long runs of equal
    // bytes: i = 1 gives 187.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    for (auto _ : state) {
        // if constexpr leaves one kernel call in each instantiation, so the loop has no selection
        // to pay for. Three of the kernels take a length of 12000 bytes, while threshold24 takes
        // 4000 pixels.
        if constexpr (kWhich == 0) k.negate(dst.data(), src.data(), src.size());
        if constexpr (kWhich == 1) k.threshold8(dst.data(), src.data(), src.size(), 128);
        if constexpr (kWhich == 2) k.threshold24(dst.data(), src.data(), kW, 128);
        if constexpr (kWhich == 3) k.map(dst.data(), src.data(), src.size(), table);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * 3);
}
BENCHMARK_TEMPLATE(BM_Kernel, 0)->Name("BM_KernelNegate")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 1)->Name("BM_KernelThreshold8")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 2)->Name("BM_KernelThreshold24")->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Kernel, 3)->Name("BM_KernelMap")->Arg(0)->Arg(1);

// A peer's command on the photograph, timed whole (process start and file reads included; compare.sh
// subtracts the peer's copy of the same file).
void Peer(benchmark::State& state, const char* command) {
    if (!ThePhoto().ok) return state.SkipWithError("the photograph could not be made");
    const std::string f = ThePhoto().folder.string();
    // Each @ becomes the fixture's folder, so @/out.v turns into something like
    // /tmp/pix-ops-bench-ab12cd/out.v. The search restarts from the front after each replacement,
    // so the folder path itself must be free of @ or the loop would not end.
    std::string cmd = command;
    for (size_t at; (at = cmd.find("@")) != std::string::npos;) cmd.replace(at, 1, f);
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("the peer failed");
}

// Real time is needed here: the work is done in a child process, and this process's CPU time
// hardly sees it.
#define KV_PEER(name, command)                \
    void BM_##name(benchmark::State& state) { \
        Peer(state, command);                 \
    }                                         \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()

// The baseline for the vips commands: the same read and write with no operation.
KV_PEER(VipsCopy, "VIPS_CONCURRENCY=1 vips copy @/photo.v @/out.v");
KV_PEER(VipsInvert, "VIPS_CONCURRENCY=1 vips invert @/photo.v @/out.v");
KV_PEER(VipsThreshold, "VIPS_CONCURRENCY=1 vips relational_const @/photo.v @/out.v more 128");
KV_PEER(VipsGaussblur8, "VIPS_CONCURRENCY=1 vips gaussblur @/photo.v @/out.v 8");
// The last number is the zero-based rank in the sorted window: 12 is the middle of 25 values, so
// this is a median.
KV_PEER(VipsMedian5, "VIPS_CONCURRENCY=1 vips rank @/photo.v @/out.v 5 5 12");
KV_PEER(VipsRank17, "VIPS_CONCURRENCY=1 vips rank @/photo.v @/out.v 17 17 144");
// One 17 and eight -1 sum to 9, the scale, so flat areas keep their value: 110 among neighbours of
// 100 becomes (1870 - 800) / 9, about 119.
KV_PEER(VipsConvSharpen, "VIPS_CONCURRENCY=1 vips conv @/photo.v @/out.v @/sharpen.mat --precision integer");
KV_PEER(VipsSharpen, "VIPS_CONCURRENCY=1 vips sharpen @/photo.v @/out.v");
// Radius 0 lets ImageMagick choose the window for sigma 8, the sigma of the vips blur above.
KV_PEER(ConvertBlur8, "/usr/bin/convert -limit thread 1 @/photo.mpc -blur 0x8 @/out.mpc");
KV_PEER(ConvertMedian5, "/usr/bin/convert -limit thread 1 @/photo.mpc -statistic median 5x5 @/out.mpc");
KV_PEER(ConvertMedian17, "/usr/bin/convert -limit thread 1 @/photo.mpc -statistic median 17x17 @/out.mpc");
KV_PEER(ConvertUnsharp, "/usr/bin/convert -limit thread 1 @/photo.mpc -unsharp 0x1 @/out.mpc");
KV_PEER(ConvertCopy, "/usr/bin/convert -limit thread 1 @/photo.mpc @/out.mpc");
KV_PEER(ConvertNegate, "/usr/bin/convert -limit thread 1 @/photo.mpc -negate @/out.mpc");
KV_PEER(ConvertThreshold, "/usr/bin/convert -limit thread 1 @/photo.mpc -threshold 50% @/out.mpc");
// Rank 0 is the smallest of the 81 values, a minimum filter.
KV_PEER(VipsRankMin9, "VIPS_CONCURRENCY=1 vips rank @/photo.v @/out.v 9 9 0");
KV_PEER(VipsRankMedian7, "VIPS_CONCURRENCY=1 vips rank @/photo.v @/out.v 7 7 24");
KV_PEER(VipsSobel, "VIPS_CONCURRENCY=1 vips sobel @/photo.v @/out.v");
KV_PEER(ConvertAutoLevel, "/usr/bin/convert -limit thread 1 @/photo.mpc -auto-level @/out.mpc");
KV_PEER(ConvertContrastStretch,
        "/usr/bin/convert -limit thread 1 @/photo.mpc -contrast-stretch 0.5%x0.5% @/out.mpc");
KV_PEER(ConvertEqualize, "/usr/bin/convert -limit thread 1 @/photo.mpc -equalize @/out.mpc");
// Hue +30 degrees (100 + 30 / 180 x 100) and saturation 60 %.
KV_PEER(ConvertModulate, "/usr/bin/convert -limit thread 1 @/photo.mpc -modulate 100,60,116.67 @/out.mpc");
// This and the next two time one stage each of a hue and saturation change; hsv.v and lin.v were
// made with the photograph, so no stage depends on the output of the one before it.
KV_PEER(VipsSrgb2Hsv, "VIPS_CONCURRENCY=1 vips sRGB2HSV @/photo.v @/out.v");
KV_PEER(VipsLinear, "VIPS_CONCURRENCY=1 vips linear --uchar @/hsv.v @/out.v '1 0.6 1' '21 0 0'");
KV_PEER(VipsHsv2Srgb, "VIPS_CONCURRENCY=1 vips HSV2sRGB @/lin.v @/out.v");
// lut.v is an identity table, so the picture comes out unchanged and the time is that of the
// lookup.
KV_PEER(VipsMaplut, "VIPS_CONCURRENCY=1 vips maplut @/photo.v @/out.v @/lut.v");
KV_PEER(ConvertPaint4, "/usr/bin/convert -limit thread 1 @/photo.mpc -paint 4 @/out.mpc");
KV_PEER(ConvertSwirl180, "/usr/bin/convert -limit thread 1 @/photo.mpc -swirl 180 @/out.mpc");

}  // namespace

// With a --benchmark_filter that keeps only the kernels, the photograph is never made, since
// BM_Kernel fills its own row.
BENCHMARK_MAIN();
