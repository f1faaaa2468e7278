// Surface blits at the sizes the players present: a same-size copy, a stretch and a colour fill.
#include <benchmark/benchmark.h>

#include "platform/ddraw/ddraw.h"

using namespace platform::ddraw;

namespace {

// Times DirectDraw blits between off-screen surfaces held in system memory. The constructor makes
// the DirectDraw object and sets its cooperative level first, because surface creation depends on
// both, and the destructor releases the surfaces before the object. Source and destination share
// one bit depth, so no benchmark includes a pixel format conversion.
struct Surfaces {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* src = nullptr;
    IDirectDrawSurface* dst = nullptr;

    Surfaces(DWORD sw, DWORD sh, DWORD dw, DWORD dh, DWORD bits) {
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        src = make(sw, sh, bits);
        dst = make(dw, dh, bits);
    }
    ~Surfaces() {
        src->Release();
        dst->Release();
        dd->Release();
    }
    IDirectDrawSurface* make(DWORD w, DWORD h, DWORD bits) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = bits;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        IDirectDrawSurface* s = nullptr;
        dd->CreateSurface(&d, &s, nullptr);
        return s;
    }
};

void BM_CopyVga(benchmark::State& state) {
    Surfaces s(640, 480, 640, 480, static_cast<DWORD>(state.range(0)));
    // Null rectangles mean the whole of each surface; with equal sizes this is an unscaled copy.
    for (auto _ : state) benchmark::DoNotOptimize(s.dst->Blt(nullptr, s.src, nullptr, DDBLT_WAIT, nullptr));
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_CopyVga)->Arg(24)->Arg(32);

void BM_StretchCifToVga(benchmark::State& state) {
    Surfaces s(352, 288, 640, 480, static_cast<DWORD>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(s.dst->Blt(nullptr, s.src, nullptr, DDBLT_WAIT, nullptr));
    // Counts destination pixels, 307200 a blit, so the rate compares with the copy's although the
    // source has only 101376.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_StretchCifToVga)->Arg(24)->Arg(32);

void BM_FillVga(benchmark::State& state) {
    // A fill reads no source, so that surface is just 1 x 1.
    Surfaces s(1, 1, 640, 480, 32);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // Under the surface's masks this is red 0x10, green 0x20, blue 0x30.
    fx.dwFillColor = 0x102030;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FillVga);

}  // namespace
