// Snapshot resampling (4-lane and plain) and the module's per-frame path with no effect running.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

#include "driver/effects/webcam_module.h"
#include "driver/media/pool_alloc.h"
#include "driver/media/resampler.h"

namespace {

using namespace driver::core;

// Plain-path time per run of each snapshot width, for the SIMD run's `speedup` (plain / SIMD).
std::map<uint32_t, double> g_plainSnapshotNs;

void BM_ResampleSnapshot(benchmark::State& state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0));
    // The sources are 4:3: 640x480 or 320x240.
    const uint32_t h = w * 3 / 4;
    std::vector<BYTE> src(w * h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i * 31 + (i >> 9));
    std::vector<BYTE> dst(128 * 96);
    CResampler r;
    r.useSimd = state.range(1) != 0;
    r.Configure(w, h, 128, 96, 0.5);
    // The loop keeps its own sum of nanoseconds because the ratio below needs a mean time while
    // the function is still running.
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        r.Run(src.data(), dst.data(), static_cast<int32_t>(w), 128);
        benchmark::DoNotOptimize(dst.data());
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    const double ns = total / double(state.iterations());
    // The plain run stores its mean and the SIMD run of the same width divides it by its own: 2000
    // ns against 500 ns reports a speedup of 4. If a filter leaves out the plain run, the count
    // test drops the counter.
    if (!r.useSimd) {
        g_plainSnapshotNs[w] = ns;
    } else if (g_plainSnapshotNs.count(w)) {
        state.counters["speedup"] = g_plainSnapshotNs[w] / ns;
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
// For each width the plain run must come before the SIMD run, which reads the time stored by it.
BENCHMARK(BM_ResampleSnapshot)->Args({640, 0})->Args({640, 1})->Args({320, 0})->Args({320, 1});

void BM_ResampleUp(benchmark::State& state) {
    std::vector<BYTE> src(160 * 120, 90);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i * 7);
    std::vector<BYTE> dst(640 * 480);
    CResampler r;
    r.useSimd = state.range(0) != 0;
    r.Configure(160, 120, 640, 480, 0.5);
    for (auto _ : state) {
        r.Run(src.data(), dst.data(), 160, 640);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts output pixels, 640 * 480 = 307,200 per pass, whereas the snapshot benchmark counts
    // source pixels.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ResampleUp)->Arg(1)->Arg(0);

// Begin and Process of one 640x480 frame; the snapshot is refreshed every tenth frame.
void BM_ModulePassThrough(benchmark::State& state) {
    CWebcamModule* m = CreateWebcamModule(2);
    FrameList input{};
    FrameList::Allocate(&input, 2, 640, 480, 640, PixelPlanar420);
    // The mode matches the format below in size and rate, so neither scaling nor extra frames are
    // asked for.
    CaptureMode mode{30, 640, 480};
    m->SetProperty(kIdRequestedMode, &mode);
    m->SetFormat(VideoFormat{PixelPlanar420, 640, 480, 640, 30, 1, 0});
    ZoomSettings zoom{0, 1.0f, 0, 0, 0};
    m->SetProperty(kIdZoom, &zoom);
    // Just the type and size are filled in; no plane memory is allocated for this buffer here.
    CImageBuffer out;
    out.pixelType = PixelPlanar420;
    out.width = 640;
    out.height = 480;
    for (auto _ : state) {
        // Begin hands over the input, then Process is repeated until the module reports that it is
        // drained.
        m->Begin(input);
        while (!m->IsDrained()) m->Process(input, out);
        benchmark::DoNotOptimize(out.planeY);
    }
    FrameList::Free(&input);
    DestroyWebcamModule(m);
}
BENCHMARK(BM_ModulePassThrough);

}  // namespace
