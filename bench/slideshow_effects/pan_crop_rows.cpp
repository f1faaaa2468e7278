// Pan and crop: a 1280x720 output from a 4000x3000 photograph zooming 1 -> 1.5 while panning from the
// upper left to the lower right, at 24 and 32 bits; one step a frame, the steps going round the 25 fps
// frames of a 8000 ms move on a reused output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "bench/slideshow_effects/bench_engine.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_desc.h"
#include "slideshow/effects/pancrop/pan_crop.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace slidora;

namespace {

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000, kOutWidth = 1280, kOutHeight = 720;
constexpr DWORD kMove = 8000, kFrame = 40;

IDirectDrawSurface* photograph(int bits) {
    const bool ready = EffectEngineReady();
    IDirectDrawSurface* s = nullptr;
    if (!ready || !CreateOffscreenSurface(&s, kPhotoWidth, kPhotoHeight, static_cast<DWORD>(bits)))
        return nullptr;
    DDSURFACEDESC d;
    if (LockSurface(s, &d)) {
        std::mt19937 g(7);
        const int bpp = bits / 8;
        for (int y = 0; y < kPhotoHeight; ++y) {
            auto* row = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            for (int x = 0; x < kPhotoWidth; ++x)
                for (int c = 0; c < bpp; ++c)
                    row[x * bpp + c] =
                        c == 3 ? 0 : static_cast<uint8_t>((x / 7 + y / 5 + c * 70 + (g() & 31)) & 0xFF);
        }
        UnlockSurface(s);
    }
    return s;
}

void BM_PanCrop(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    IDirectDrawSurface* photo = photograph(bits);
    if (!photo) return state.SkipWithError("no surfaces");
    // Zoom 1: a 4000x2250 window (the output's shape); zoom 1.5: 2667x1500 at the lower right.
    SLIDESHOW::PanCropParams block{};
    block.rtBegin = RECT{0, 0, 4000, 2250};
    block.rtEnd = RECT{1333, 1500, 4000, 3000};
    tag_EffectRunDesc desc{};
    desc.effect.type = LUMEFFECT::kPanCrop;
    desc.effect.pParam = &block;
    desc.rcTarget = RECT{0, 0, kOutWidth, kOutHeight};
    desc.dwTotal = kMove;
    IDirectDrawSurface* out = nullptr;
    DWORD e = 0;
    for (auto _ : state) {
        if (!RenderPanCrop(desc, photo, nullptr, &out, e)) {
            state.SkipWithError("a step failed");
            break;
        }
        e = (e + kFrame) % (kMove + kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kOutWidth * kOutHeight);
    ReleaseSurface(&out);
    ReleaseSurface(&photo);
}
BENCHMARK(BM_PanCrop)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
