// The pixel-mixing transitions: the cross-fade through the base and against ImageMagick, brightness
// plasma, the dissolve against a numpy model, and the noise-style transitions at their ends and under
// the same and other seeds and clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "effect_steps.h"
#include "platform/win32/clock.h"
#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/mixing/noise_transitions.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// The fixture adds no state or setup of its own to EngineTest. A test makes its own surfaces and
// gives back each one with Release, so no picture carries over to the next test. The random seed
// and the clock mode are process-wide, so a test that switches the clock mode has to switch it
// back.
class MixingTransitions : public EngineTest {};

TEST_F(MixingTransitions, CrossFadeWorkedValuesThroughTheBase) {
    struct Case {
        uint8_t first, second;
        DWORD elapsed;
        uint8_t out;
    };
    // The weight of the second picture is elapsed / 1000, and the result is cut, not rounded:
    // halfway between 0 and 255 is 127.5, and 127 is expected in both directions. Cutting only the
    // difference would give 255 - 127 = 128 on the way down. The last two rows pin the ends, where
    // the output must be exactly one of the pictures.
    const Case cases[] = {{0, 255, 500, 127},   {255, 0, 500, 127}, {100, 200, 250, 125},
                          {100, 200, 750, 175}, {17, 230, 0, 17},   {17, 230, 1000, 230}};
    for (const Case& c : cases)
        for (int bits : {24, 32}) {
            IDirectDrawSurface* a = FlatSurface(5, 4, bits, c.first, c.first, c.first);
            IDirectDrawSurface* b = FlatSurface(5, 4, bits, c.second, c.second, c.second);
            // ColourBytes keeps just the three colour bytes of each pixel, so one loop can check
            // both depths against a single value.
            const auto out = ColourBytes(RunStep(u"TSTFade", 0, a, b, c.elapsed, 1000), bits / 8);
            for (uint8_t v : out)
                ASSERT_EQ(v, c.out) << int(c.first) << "->" << int(c.second) << " at " << c.elapsed;
            a->Release();
            b->Release();
        }
}

TEST_F(MixingTransitions, CrossFadeIsWithinOneOfImageMagicksBlend) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    const int w = 31, h = 17;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    WriteBytes(folder.path("a.bgr"), SurfacePixels(a));
    WriteBytes(folder.path("b.bgr"), SurfacePixels(b));
    for (int p = 10; p <= 90; p += 10) {
        SCOPED_TRACE(p);
        // The bytes are in b, g, r order but are declared as rgb. That does no harm, because the
        // blend treats each channel alike and the result is written back in the same order.
        const std::string raw = "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:";
        // The percentage of -blend belongs to the first picture named, so b comes first: p = 30
        // means 30 % of b and 70 % of a, the same mix as 300 of 1000 ms in the step below.
        ASSERT_EQ(Shell("/usr/bin/composite -blend " + std::to_string(p) + " " + raw + folder.path("b.bgr") +
                        " " + raw + folder.path("a.bgr") + " " + raw + folder.path("out.bgr")),
                  0);
        const auto expected = ReadBytes(folder.path("out.bgr"));
        const auto got = RunStep(u"TSTFade", 0, a, b, static_cast<DWORD>(p * 10), 1000);
        ASSERT_EQ(got.size(), expected.size());
        // One step of tolerance covers the different treatment of fractions, since the cross-fade
        // cuts them off. The exact ends, 0 and 100 %, are left to the worked values.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1) << "byte " << i;
    }
    a->Release();
    b->Release();
}

TEST_F(MixingTransitions, BrightnessPlasmaEnds) {
    const int w = 16, h = 8;
    IDirectDrawSurface* a = NoiseSurface(w, h, 32, 5);
    // Two pure white pixels in first stay first to the end.
    auto px = SurfacePixels(a);
    // White has max + min = 510, which gives lightness (5100 + 25) / 51 = 100. That still meets
    // the limit of 100 % at the end, so these pixels never change over.
    for (int i : {3, 77}) px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = 255;
    SetSurfacePixels(a, px);
    IDirectDrawSurface* b = NoiseSurface(w, h, 32, 6);
    const auto f = SurfacePixels(a), s = SurfacePixels(b);
    EXPECT_EQ(RunStep(u"TSTBrightnessPlasma", 0, a, b, 0, 1000), f);
    const auto end = RunStep(u"TSTBrightnessPlasma", 0, a, b, 1000, 1000);
    // By the halfway rule, lightness reaches 100 from max + min = 508 on, so the check also relies
    // on the noise of seed 5 having no other pixel that bright. If the seed or the size changes,
    // that has to hold again.
    for (int i = 0; i < w * h; ++i) {
        const bool white = i == 3 || i == 77;
        ASSERT_EQ(std::memcmp(&end[4 * i], white ? &f[4 * i] : &s[4 * i], 4), 0) << i;
    }
    // Halfway: lightness MulDiv(max + min, 10, 51) against 50 %.
    const auto mid = RunStep(u"TSTBrightnessPlasma", 0, a, b, 500, 1000);
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* p = &f[4 * i];
        // The sum runs from 0 to 510 and is scaled to 0 to 100. A sum of 253 gives 2555 / 51 = 50
        // and keeps the first picture, while 252 gives 2545 / 51 = 49 and shows the second.
        const int sum = std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]});
        const int lightness = (sum * 10 + 25) / 51;  // MulDiv rounds half away from zero
        ASSERT_EQ(std::memcmp(&mid[4 * i], lightness >= 50 ? &f[4 * i] : &s[4 * i], 3), 0) << i;
    }
    a->Release();
    b->Release();
}

TEST_F(MixingTransitions, DissolveMasksAndTheBitRule) {
    // Level n switches n + 1 of the 16 cells in a 4 x 4 tile.
    for (int level = 0; level < 16; ++level) EXPECT_EQ(std::popcount(kDissolveMasks[level]), level + 1);
    // Each mask contains the one before it. Without this, a pixel that already shows the second
    // picture could flip back to the first as the level rises.
    for (int level = 1; level < 16; ++level)
        EXPECT_EQ(kDissolveMasks[level] & kDissolveMasks[level - 1], kDissolveMasks[level - 1]);
    const int w = 9, h = 6;
    IDirectDrawSurface* a = FlatSurface(w, h, 24, 10, 10, 10);
    IDirectDrawSurface* b = FlatSurface(w, h, 24, 200, 200, 200);
    // Level 0 already has one bit set, so even at time 0 one pixel per tile, its top left one,
    // comes from the second picture. The dissolve therefore does not start with an exact copy of
    // the first.
    const auto start = RunStep(u"TSTDissolve", 0, a, b, 0, 3000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(PixelAt(start, w, 3, x, y)[0], x % 4 == 0 && y % 4 == 0 ? 200 : 10);
    // L = 15 from 29/30 of the total on.
    for (DWORD e : {2900u, 3000u}) {
        const auto late = RunStep(u"TSTDissolve", 0, a, b, e, 3000);
        for (size_t i = 0; i < late.size(); ++i) ASSERT_EQ(late[i], 200) << e;
    }
    // One millisecond earlier the rounding falls short: (2899 * 15 + 1500) / 3000 is 14. That mask
    // has 15 bits, so one cell of each full tile still shows the first picture's 10.
    const auto before = RunStep(u"TSTDissolve", 0, a, b, 2899, 3000);
    EXPECT_NE(std::count(before.begin(), before.end(), 10), 0);
    a->Release();
    b->Release();
}

TEST_F(MixingTransitions, DissolveEqualsTheNumpyModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    const int w = 23, h = 13;
    // The script holds its own copy of the masks, so changing kDissolveMasks alone makes this test
    // fail. Bit 15 is the top left cell of the tile, and the bits run along each row and then
    // down. A set bit takes the pixel from the second picture.
    constexpr const char* kModel = R"(
import sys
import numpy as np
a, b, out, w, h, L = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
masks = [0x8000, 0x8020, 0xA020, 0xA0A0, 0xA4A0, 0xA4A1, 0xA5A1, 0xA5A5, 0xE5A5, 0xE5B5, 0xF5B5, 0xF5F5, 0xFDF5, 0xFDF7, 0xFFF7, 0xFFFF]
A = np.fromfile(a, np.uint8).reshape(h, w, 3)
B = np.fromfile(b, np.uint8).reshape(h, w, 3)
y, x = np.mgrid[0:h, 0:w]
bit = (masks[L] >> (15 - 4 * (y % 4) - (x % 4))) & 1
np.where(bit[:, :, None] == 1, B, A).astype(np.uint8).tofile(out)
)";
    for (int bits : {24, 32}) {
        IDirectDrawSurface* a = NoiseSurface(w, h, bits, 3);
        IDirectDrawSurface* b = NoiseSurface(w, h, bits, 4);
        WriteBytes(folder.path("a"), ColourBytes(SurfacePixels(a), bits / 8));
        WriteBytes(folder.path("b"), ColourBytes(SurfacePixels(b), bits / 8));
        for (DWORD e = 0; e <= 1500; e += 100) {
            // The level is elapsed * 15 / total rounded to nearest. With a total of 1500, each
            // step of 100 ms raises it by exactly one, so the loop goes through all 16 masks: e =
            // 700 gives (10500 + 750) / 1500 = 7.
            const int level = (static_cast<int>(e) * 15 + 750) / 1500;
            ASSERT_TRUE(RunPython(folder, kModel,
                                  folder.path("a") + " " + folder.path("b") + " " + folder.path("out") + " " +
                                      std::to_string(w) + " " + std::to_string(h) + " " +
                                      std::to_string(level)));
            const auto out = RunStep(u"TSTDissolve", 0, a, b, e, 1500);
            ASSERT_EQ(ColourBytes(out, bits / 8), ReadBytes(folder.path("out"))) << e;
            if (bits == 32) {
                // The fourth byte of a 32-bit pixel is outside the model, which sees only colours,
                // so it is checked here: the output must hold 0 there.
                for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0);
            }
        }
        a->Release();
        b->Release();
    }
}

TEST_F(MixingTransitions, NoiseStyleTransitionsAtTheEnds) {
    const int w = 19, h = 11;
    IDirectDrawSurface* a = NoiseSurface(w, h, 32, 7);
    IDirectDrawSurface* b = NoiseSurface(w, h, 32, 8);
    for (DWORD e : {0u, 1000u}) {
        // The plain cross-fade of the same two pictures is the reference, because these
        // transitions are expected to be that fade plus a disturbance of their own.
        const auto fade = RunStep(u"TSTFade", 0, a, b, e, 1000);
        // Noise and exposure add nothing at the ends.
        EXPECT_EQ(RunStep(u"TSTNoise", 0, a, b, e, 1000), fade) << e;
        EXPECT_EQ(RunStep(u"TSTExposure", 0, a, b, e, 1000), fade) << e;
        // Grain adds 0 or 1 to all three bytes of a pixel alike.
        const auto grain = RunStep(u"TSTFilm Grain", 0, a, b, e, 1000);
        for (int i = 0; i < w * h; ++i) {
            const int delta = grain[4 * i] - fade[4 * i];
            // A byte at 255 cannot go up by 1, so the three differences might not agree in such a
            // pixel. The comparison is skipped there.
            if (fade[4 * i] < 255 && fade[4 * i + 1] < 255 && fade[4 * i + 2] < 255) {
                ASSERT_TRUE(delta == 0 || delta == 1) << i;
                ASSERT_EQ(grain[4 * i + 1] - fade[4 * i + 1], delta);
                ASSERT_EQ(grain[4 * i + 2] - fade[4 * i + 2], delta);
            }
            ASSERT_EQ(grain[4 * i + 3], 0);
        }
        // Splash takes each pixel from itself or its right and lower neighbours.
        const auto splash = RunStep(u"TSTSplash", 0, a, b, e, 1000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Which neighbour was taken is random, so it is enough that one of the four
                // candidates matches. The coordinates are clamped, so in the last column and row
                // the missing neighbours fall back to the edge pixels.
                bool found = false;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        found = found || std::memcmp(PixelAt(splash, w, 4, x, y),
                                                     PixelAt(fade, w, 4, std::min(x + dx, w - 1),
                                                             std::min(y + dy, h - 1)),
                                                     3) == 0;
                ASSERT_TRUE(found) << x << "," << y;
            }
    }
    a->Release();
    b->Release();
}

TEST_F(MixingTransitions, SameSeedAndClockSameBytes) {
    const int w = 21, h = 12;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 9);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 10);
    // With the clock held still, two runs see the same time. Splash draws its seed from the clock,
    // so a running clock could make its repeated run differ.
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    for (const char16_t* name : {u"TSTNoise", u"TSTFilm Grain", u"TSTSplash", u"TSTExposure"}) {
        // The seed is set right before each run, because the earlier runs have moved the generator
        // on.
        auto run = [&](uint32_t seed) {
            slidora::srand(seed);
            return RunStep(name, 0, a, b, 400, 1000);
        };
        const auto one = run(1);
        EXPECT_EQ(run(1), one);
        // Exposure must repeat itself like the others, but nothing is asked of it under another
        // seed.
        const bool random = std::u16string_view(name) != u"TSTExposure";
        if (std::u16string_view(name) == u"TSTSplash") {
            // Splash reseeds from the clock: another time gives other bytes.
            platform::win32::advance(37 * platform::win32::kTicksPerMillisecond);
            EXPECT_NE(run(1), one);
        } else if (random) {
            EXPECT_NE(run(2), one);
        }
    }
    // The mode is global and has to be put back for later tests. The checks above are EXPECT and
    // not ASSERT, so a failure does not return before this line.
    platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
    a->Release();
    b->Release();
}

TEST_F(MixingTransitions, RefuseUnlikePictures) {
    IDirectDrawSurface* a = FlatSurface(6, 4, 24, 1, 1, 1);
    IDirectDrawSurface* b32 = FlatSurface(6, 4, 32, 2, 2, 2);
    IDirectDrawSurface* out = FlatSurface(6, 4, 24, 3, 3, 3);
    const auto before = SurfacePixels(out);
    const int32_t mode = 0;
    // One description serves all six effects, although it names only the noise transition. The
    // refusal has to come from the surfaces passed to Render.
    const tag_EffectRunDesc d = StepDesc(u"TSTNoise", &mode, 100, 6, 4);
    CTransitionBrightnessPlasma plasma;
    CTransitionDissolve dissolve;
    CTransitionNoise noise;
    CTransitionSplash splash;
    CTransitionFilmGrain grain;
    CTransitionExposure exposure;
    for (CEffect* e :
         std::initializer_list<CEffect*>{&plasma, &dissolve, &noise, &splash, &grain, &exposure}) {
        // The second picture has another depth here, and is absent in the next call. In both cases
        // Render must return false before it writes, which the unchanged bytes of out confirm.
        EXPECT_FALSE(e->Render(d, a, b32, &out, 50));
        EXPECT_FALSE(e->Render(d, a, nullptr, &out, 50));
        EXPECT_EQ(SurfacePixels(out), before);
    }
    for (IDirectDrawSurface* s : {a, b32, out}) s->Release();
}

}  // namespace
