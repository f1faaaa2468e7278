// One row per built effect and mode (filters: intensity 0, 50 and 100) at 24 and 32 bits: one Apply a
// step on a reused 1280x720 output, the steps going round the 25 fps frames of a 2400 ms effect.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/slideshow_effects/bench_engine.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi_types.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace slidora;

namespace {

// Times the effects of the catalogue on synthetic pictures. A static initialiser walks the
// catalogue before main and registers the rows, each of which keeps an index, a parameter value
// and a bit depth. When a row runs, runEffect builds two inputs and an output, describes the
// effect in a tag_EffectRunDesc and calls Apply on a single EffectInstance for the whole loop.
// Surfaces, mask and instance are made before the loop, so their cost stays out of the timing.
constexpr int kWidth = 1280, kHeight = 720;
// At 40 ms a step, elapsed takes the 61 values 0, 40, ... 2400 and then starts again at 0, so both
// the first and the last moment of the effect are timed.
constexpr DWORD kTotal = 2400, kStep = 40;

// A picture of smooth bands and noise (fourth bytes 0).
IDirectDrawSurface* picture(int bits, uint32_t seed) {
    // EffectEngineReady has to come first in the test: it gives the effect engine its DirectDraw
    // object before a surface is asked for.
    IDirectDrawSurface* s = nullptr;
    if (!EffectEngineReady() || !CreateOffscreenSurface(&s, kWidth, kHeight, static_cast<DWORD>(bits)))
        return nullptr;
    DDSURFACEDESC d;
    if (LockSurface(s, &d)) {
        std::mt19937 g(seed);
        const int bpp = bits / 8;
        for (int y = 0; y < kHeight; ++y) {
            // Rows are found through lPitch because a surface row may be longer than width times
            // bytes per pixel.
            auto* row = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < bpp; ++c)
                    row[x * bpp + c] =
                        c == 3 ? 0 : static_cast<uint8_t>((x / 5 + y / 3 + c * 80 + (g() & 15)) & 0xFF);
        }
        UnlockSurface(s);
    }
    return s;
}

// An 8-bit grey DIB of the frame: a diagonal ramp.
HGLOBAL mask() {
    // DIB rows are padded to a multiple of 4 bytes; 1280 already is one, so the stride stays 1280
    // and the block takes 40 + 1024 + 921600 = 922664 bytes.
    const int stride = (kWidth + 3) & ~3;
    const size_t bytes = 40 + 256 * 4 + static_cast<size_t>(stride) * kHeight;
    HGLOBAL block = AllocGlobal(static_cast<DWORD>(bytes));
    auto* p = static_cast<uint8_t*>(LockGlobal(block));
    if (!p) return block;
    platform::gdi::BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biClrUsed = 256;
    std::memcpy(p, &h, 40);
    // Each palette entry has 4 bytes; equal blue, green and red make index i the grey level i.
    for (int i = 0; i < 256; ++i) p[40 + 4 * i] = p[41 + 4 * i] = p[42 + 4 * i] = static_cast<uint8_t>(i);
    // The ramp runs from 0 to 254: the last pixel gives (1279 + 719) * 255 / 2000 = 254. A
    // positive biHeight means a bottom-up DIB, so y = 0 is the lowest row of the picture.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p[40 + 1024 + static_cast<size_t>(y) * stride + x] =
                static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight));
    UnlockGlobal(block);
    return block;
}

void runEffect(benchmark::State& state, int index, int32_t parameter, int bits) {
    IDirectDrawSurface* first = picture(bits, 1);
    IDirectDrawSurface* second = picture(bits, 2);
    IDirectDrawSurface* output = picture(bits, 3);
    if (!first || !second || !output) return state.SkipWithError("no surfaces");
    HGLOBAL maskDib = nullptr;
    AlphaArtistMask maskBlock{};
    tag_EffectRunDesc desc{};
    desc.rcTarget = {0, 0, kWidth, kHeight};
    const char16_t* name = EffectCatalog[index].szName;
    // The terminator is not copied; the zeroed desc supplies it.
    std::char_traits<char16_t>::copy(desc.effect.szName, name, std::char_traits<char16_t>::length(name));
    desc.effect.type = EffectKindOf(index);
    // Points at this function's own copy of the parameter, which outlives the loop.
    desc.effect.pParam = &parameter;
    if (std::u16string_view(name) == u"TSTAlphaArtist") {
        maskBlock.hMask = maskDib = mask();
        desc.effect.pParam = &maskBlock;
    }
    desc.dwTotal = kTotal;
    const bool transition = desc.effect.type == LUMEFFECT::kTransition;
    // The 3D transitions skip odd elapsed times or those not a multiple of 3: they are timed on drawn
    // steps (elapsed rounded down to a multiple of 6).
    const std::u16string_view gated[] = {u"TSTFlipHorz3D",    u"TSTSolidFlip3D", u"TSTFlyOff",  u"TSTWarp",
                                         u"TSTNewFlash",      u"TSTDomino3D",    u"TSTChain3D", u"TSTSixBar",
                                         u"TSTSplitRotate3D", u"TSTPerspect3D"};
    const bool drawnOnly =
        std::find(std::begin(gated), std::end(gated), std::u16string_view(name)) != std::end(gated);
    EffectInstance instance(desc);
    DWORD elapsed = 0;
    for (auto _ : state) {
        // For example, 40 becomes 36 and 80 becomes 78, while 120 stays as it is.
        const DWORD step = drawnOnly ? elapsed - elapsed % 6 : elapsed;
        // Only transitions get a second picture. The output goes in by address, and whatever
        // surface the pointer holds at the end is the one released.
        benchmark::DoNotOptimize(instance.Apply(first, transition ? second : nullptr, &output, step));
        elapsed = elapsed >= kTotal ? 0 : elapsed + kStep;
    }
    // Counts pixels, so the items rate reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    if (maskDib) FreeGlobal(maskDib);
    ReleaseSurface(&first);
    ReleaseSurface(&second);
    ReleaseSurface(&output);
}

std::string ascii(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += *s == u' ' ? '_' : static_cast<char>(*s);
    return out;
}

// Rows named BM_Effect/<name>/<mode name, 0 or I=n>/<bits>.
const bool kRegistered = [] {
    for (int index = 0; index < kEffectCount; ++index) {
        const LUMEFFECT::tag_EFFECTTYPE kind = EffectKindOf(index);
        // Pan and crop needs a PanCropParams block instead of an integer, so it has rows of its
        // own elsewhere.
        if (!IsEffectBuilt(index) || kind == LUMEFFECT::kPanCrop) continue;
        const EffectCatalogEntry& e = EffectCatalog[index];
        std::vector<std::pair<int32_t, std::string>> params;
        if (kind == LUMEFFECT::kFilter) {
            for (int32_t i : {0, 50, 100}) params.emplace_back(i, "I=" + std::to_string(i));
        } else {
            // The mode's value is passed as the parameter. Values count from 1, so value 1 takes
            // kModeNames[0].
            for (DWORD m = 0; m < e.dwModeCount; ++m)
                params.emplace_back(e.modes[m], ascii(kModeNames[e.modes[m] - 1]));
            // An effect without modes still gets one row per bit depth, with parameter 0.
            if (params.empty()) params.emplace_back(0, "0");
        }
        for (const auto& [value, label] : params)
            for (int bits : {24, 32}) {
                const std::string rowName =
                    "BM_Effect/" + ascii(e.szName) + "/" + label + "/" + std::to_string(bits);
                // Everything is captured by value because params and the loop variables are gone
                // by the time the row runs.
                benchmark::RegisterBenchmark(rowName.c_str(), [index, v = value, bits](benchmark::State& s) {
                    runEffect(s, index, v, bits);
                })->Unit(benchmark::kMillisecond);
            }
    }
    return true;
}();

}  // namespace
