// Per-frame cost of the zoom at 640x480: pre-scaling from 320x240, zooming in place, SSE2 against scalar.
#include <benchmark/benchmark.h>

#include <cstring>

#include "driver/effects/digital_zoom.h"
#include "driver/effects/zoom_scaler.h"
#include "driver/media/image_buffer.h"

namespace {

using namespace driver::core;
using namespace driver::effects;

struct Picture {
    Picture(int32_t w, int32_t h) {
        CImageBuffer::InitAllocate(&image, PixelPlanar420, w, h, w);
        for (int32_t i = 0; i < image.totalSize; ++i) {
            image.planeY[i] = static_cast<BYTE>(i * 31 + (i >> 9));
        }
        list.images[0] = &image;
        list.count = 1;
    }
    ~Picture() { CImageBuffer::Release(&image); }
    CImageBuffer image{};
    FrameList list;
};

// One output frame of the digital zoom: args are input width, height, output width, height, mode, strength.
void BM_DigitalZoomFrame(benchmark::State& state) {
    const auto inW = static_cast<int32_t>(state.range(0));
    const auto inH = static_cast<int32_t>(state.range(1));
    const auto outW = static_cast<int32_t>(state.range(2));
    const auto outH = static_cast<int32_t>(state.range(3));
    auto* zoom = static_cast<CDigitalZoom*>(CreateDigitalZoom(nullptr));
    zoom->SetFormat(VideoFormat{PixelPlanar420, inW, inH, inW, 30, 1, 0});
    ZoomWindowParams p = kZoomWindowInitial;
    p.mode = static_cast<int32_t>(state.range(4));
    p.strength = static_cast<int32_t>(state.range(5));
    p.zoom = p.mode == 0 ? 2.0f : 1.0f;
    p.outWidth = outW;
    p.outHeight = outH;
    zoom->SetProperty(kIdZoomWindow, &p);
    Picture in(inW, inH);
    Picture out(outW, outH);
    for (auto _ : state) {
        zoom->Begin(in.list);
        benchmark::DoNotOptimize(zoom->Process(in.list, out.image));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    zoom->DeleteThis(kDeleteFreeMemory);
}
BENCHMARK(BM_DigitalZoomFrame)
    ->ArgNames({"inW", "inH", "outW", "outH", "mode", "strength"})
    ->Args({320, 240, 640, 480, 2, 55})  // pre-scaled 640x480 with its sharpening
    ->Args({320, 240, 640, 480, 2, 0})
    ->Args({640, 480, 640, 480, 0, 30})  // zoom 2 in place
    ->Args({640, 480, 640, 480, 1, 0});  // unscaled copy

// The luma plane alone, SSE2 kernels against their scalar twins (arg 1 = scalar).
void BM_ScaleLuma640(benchmark::State& state) {
    ZoomScaler z(state.range(0) != 0 ? ScalarZoomKernels() : Sse2ZoomKernels());
    z.SetSource(320, 240, 320, PixelPlanar420);
    z.SetDestination(640, 480, PixelPlanar420);
    z.SetGeometry(kZoomCubic, 1.0f, 0.0f, 0.0f);
    z.SetSharpening(1, 55.0f);
    Picture in(320, 240);
    Picture out(640, 480);
    for (auto _ : state) {
        z.ScalePlane(in.image.planeY, out.image.planeY, 640, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleLuma640)->ArgName("scalar")->Arg(0)->Arg(1);

}  // namespace
