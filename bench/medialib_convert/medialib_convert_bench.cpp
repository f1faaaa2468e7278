// The media library's per-frame conversions at 640 x 480: every frame leaving the library as a DIB
// (SurfaceToDib), pictures onto surfaces (DibToSurface), depth changes (CopySurfaceConvert) and the
// 216-colour dither of the GIF writer.
#include <benchmark/benchmark.h>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra.h"
#include "medialib/surface_helpers.h"
#include "platform/win32/memory.h"

using namespace medialib;

namespace {

constexpr int kW = 640, kH = 480;

// Ties the library's start and shutdown to the lifetime of one static object.
struct Library {
    Library() { KtrInitialize(nullptr); }
    ~Library() { KtrUninitialize(); }
};

// Returns a new surface that the caller must release. The static starts the library on the first
// call, ahead of the first CreateSurface, and shuts it down at process exit.
IDirectDrawSurface* patterned(int bits) {
    static Library library;
    IDirectDrawSurface* s = CreateSurface(kW, kH, bits, 1);
    // Sixteen bands of 40 pixels fill the 640-pixel width exactly. The last one, i = 15, spans 600
    // to 640 with colour (240, 15, 105), so no component leaves 0 to 255.
    for (int i = 0; i < 16; ++i) {
        RECT r{i * 40, 0, i * 40 + 40, kH};
        FillSurface(s, RGB(i * 16, 255 - i * 16, i * 7), &r);
    }
    return s;
}

void SurfaceToDibBench(benchmark::State& state) {
    IDirectDrawSurface* s = patterned(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HGLOBAL dib = SurfaceToDib(s);
        benchmark::DoNotOptimize(dib);
        // Every pass makes a new DIB, so the time includes its allocation and release as well as
        // the pixel conversion.
        platform::win32::GlobalFree(dib);
    }
    s->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SurfaceToDibBench)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void DibToSurfaceBench(benchmark::State& state) {
    // The source is 24-bit in every run; the benchmark argument is the depth of the surface made
    // from it.
    IDirectDrawSurface* s = patterned(24);
    HGLOBAL dib = SurfaceToDib(s);
    for (auto _ : state) {
        IDirectDrawSurface* t = DibToSurface(dib, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(t);
        t->Release();
    }
    platform::win32::GlobalFree(dib);
    s->Release();
}
BENCHMARK(DibToSurfaceBench)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void CopySurfaceConvertBench(benchmark::State& state) {
    IDirectDrawSurface* s = patterned(static_cast<int>(state.range(0)));
    // One destination serves all passes, so only the conversion is timed and no surface creation.
    IDirectDrawSurface* d = CreateSurface(kW, kH, static_cast<int>(state.range(1)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(CopySurfaceConvert(s, d));
    d->Release();
    s->Release();
}
// Each pair is the source depth followed by the destination depth.
BENCHMARK(CopySurfaceConvertBench)
    ->Args({16, 24})
    ->Args({32, 16})
    ->Args({32, 24})
    ->Unit(benchmark::kMillisecond);

void DibTo216ColorsBench(benchmark::State& state) {
    IDirectDrawSurface* s = patterned(24);
    HGLOBAL dib = SurfaceToDib(s);
    for (auto _ : state) {
        // The same 24-bit DIB is the input of every pass; only the reduced copy is made and freed
        // inside the loop.
        HGLOBAL small = DibTo216Colors(dib);
        benchmark::DoNotOptimize(small);
        platform::win32::GlobalFree(small);
    }
    platform::win32::GlobalFree(dib);
    s->Release();
}
BENCHMARK(DibTo216ColorsBench)->Unit(benchmark::kMillisecond);

}  // namespace
