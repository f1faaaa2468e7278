// The point and scatter filters: worked values, the random draws against a model of the generator, the
// transition variants' peaked strength, fourth bytes and refusals.
#include "slideshow/effects/filters/point_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect_steps.h"
#include "platform/base/random.h"
#include "platform/win32/clock.h"
#include "platform/win32/time.h"
#include "slideshow/effects/effect_random.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class PointFilters : public EngineTest {};

// One row of the table: a flat picture of colour in, run at the given intensity, must come out
// with every pixel equal to out. Both colours are in the byte order of the surface, blue first.
struct ValueCase {
    const char16_t* name;
    int32_t intensity;
    uint8_t in[3];  // b, g, r
    uint8_t out[3];
};

// Exposure and the channel filters shift by intensity - 50, so 50 is neutral. Exposure at 0 turns
// 128 into 223 - 50 = 173, green at 60 turns 20 into 30, and blue at 7 turns 100 into 57. Results
// clamp to 0..255, as with green at 0, where 20 - 50 gives 0. Grayscale ignores intensity and
// turns pure red into 76. Solarize inverts from 128 up, so 127 and 128 both give 127.
TEST_F(PointFilters, WorkedValues) {
    const ValueCase cases[] = {
        {u"FTExposure", 50, {128, 0, 255}, {223, 0, 255}},
        {u"FTExposure", 100, {128, 0, 1}, {255, 50, 82}},  // 223 + 50 clamps; T[1] = 32 + 50
        {u"FTExposure", 0, {0, 128, 255}, {0, 173, 205}},
        {u"FTGrayScale", 0, {255, 255, 255}, {255, 255, 255}},
        {u"FTGrayScale", 77, {0, 0, 0}, {0, 0, 0}},
        {u"FTGrayScale", 0, {0, 0, 255}, {76, 76, 76}},
        {u"FTSolarize", 0, {127, 128, 255}, {127, 127, 0}},
        {u"FTNegative", 0, {0, 1, 255}, {255, 254, 0}},
        {u"FTRedChannel", 50, {10, 20, 30}, {0, 0, 30}},
        {u"FTRedChannel", 100, {10, 20, 230}, {0, 0, 255}},
        {u"FTGreenChannel", 0, {10, 20, 30}, {0, 0, 0}},
        {u"FTGreenChannel", 60, {10, 20, 30}, {0, 30, 0}},
        {u"FTBlueChannel", 7, {100, 20, 30}, {57, 0, 0}},
        {u"FTBlueChannel", INT32_MIN, {100, 20, 30}, {50, 0, 0}},  // intensity clamped to 0
    };
    for (const ValueCase& c : cases) {
        // Both depths share the expected colours, so a row that fails at one depth only points to
        // the pixel stride and not to the arithmetic.
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message()
                         << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name))
                         << " I = " << c.intensity << ", " << bits << " bits");
            IDirectDrawSurface* s = FlatSurface(3, 2, bits, c.in[0], c.in[1], c.in[2]);
            const auto out = RunStep(c.name, c.intensity, s, nullptr, 0, 1000);
            const int bpp = bits / 8;
            for (size_t i = 0; i < out.size(); i += bpp) {
                ASSERT_EQ(out[i], c.out[0]);
                ASSERT_EQ(out[i + 1], c.out[1]);
                ASSERT_EQ(out[i + 2], c.out[2]);
                // At 32 bits the filter must leave the unused fourth byte at zero.
                if (bpp == 4) {
                    ASSERT_EQ(out[i + 3], 0);
                }
            }
            s->Release();
        }
    }
}

// The ramp puts value v at pixel v, so one run covers the whole table. Intensity 50 adds nothing,
// which leaves the bare logarithm: 0 maps to 0, 1 to 32 (31.875 rounded) and 255 to 255.
TEST_F(PointFilters, ExposureTableIsTheRoundedLogarithm) {
    // Every input value through the filter at I = 50 against the formula.
    IDirectDrawSurface* s = NewSurface(256, 1, 24);
    std::vector<uint8_t> px;
    for (int v = 0; v < 256; ++v) px.insert(px.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    SetSurfacePixels(s, px);
    const auto out = RunStep(u"FTExposure", 50, s, nullptr, 0, 10);
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(out[3 * v], static_cast<int>(std::trunc(255.0 * std::log(v + 1.0) / std::log(256.0) + 0.5)))
            << v;
    s->Release();
}

// The generator's next values from the thread's current state: a copy of the sequence after seed s.
platform::base::Random15 modelFrom(uint32_t seed) {
    return platform::base::Random15(seed);
}

TEST_F(PointFilters, NoiseCopiesAtZeroAndReplacesEveryPixelAtHundred) {
    // A width of 17 gives 51-byte rows at 24 bits, not a multiple of four. The index i * bpp below
    // relies on the returned rows being packed without padding.
    const int w = 17, h = 9;
    for (int bits : {24, 32}) {
        IDirectDrawSurface* s = NoiseSurface(w, h, bits, 3);
        const auto in = SurfacePixels(s);
        slidora::srand(5);
        EXPECT_EQ(RunStep(u"FTNoise", 0, s, nullptr, 0, 100), in);
        // Seeding again with 5 starts the second run from a known state, whatever the run at zero
        // drew.
        slidora::srand(5);
        const auto out = RunStep(u"FTNoise", 100, s, nullptr, 0, 100);
        auto model = modelFrom(5);
        const int bpp = bits / 8;
        for (int i = 0; i < w * h; ++i) {
            // This draw decides whether the pixel is replaced. It has to be consumed even at 100,
            // where every outcome passes, because the colour bytes follow it: four draws a pixel,
            // in the order decision, blue, green, red.
            ASSERT_LT(model.next() % 100, 100);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i * bpp + c], model.next() & 0xFF) << i;
            if (bpp == 4) {
                ASSERT_EQ(out[i * bpp + 3], 0);
            }
        }
        s->Release();
    }
}

TEST_F(PointFilters, NoiseAsATransitionPeaksAtTheMiddle) {
    const int w = 200, h = 100;
    IDirectDrawSurface* out = FlatSurface(w, h, 32, 1, 2, 3);
    const auto flat = SurfacePixels(out);
    struct Case {
        DWORD elapsed, total;
        double lo, hi;  // share of replaced pixels
    };
    // The share climbs to one half at mid-time and falls back symmetrically: 250 and 750 of 1000
    // both replace about a quarter. With 20000 pixels, the middle case allows 9798 to 10200
    // changes. At both ends the upper bound is 0, so the picture must stay untouched, and a total
    // of 0 must also draw nothing.
    const Case cases[] = {{0, 1000, 0, 0},         {1000, 1000, 0, 0},      {500, 1000, 0.49, 0.51},
                          {250, 1000, 0.24, 0.26}, {750, 1000, 0.24, 0.26}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " of " << c.total);
        // The kernel draws into the picture it is given, so each case starts again from the flat
        // colour; otherwise changes from earlier cases would be counted too.
        SetSurfacePixels(out, flat);
        const int32_t mode = 0;
        tag_EffectRunDesc d = StepDesc(u"TSTNoise", &mode, c.total, w, h);
        ASSERT_TRUE(NoiseKernel(d, out, nullptr, &out, c.elapsed));
        const auto got = SurfacePixels(out);
        int changed = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            changed += got[i] != 1 || got[i + 1] != 2 || got[i + 2] != 3;
        // A random colour may equal the old one, which the model allows for.
        EXPECT_GE(changed, c.lo * w * h - 2);
        EXPECT_LE(changed, c.hi * w * h);
        for (size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], 0);
    }
    out->Release();
}

TEST_F(PointFilters, SplashDrawsOffsetsFromTheReseededGenerator) {
    // The model is seeded from the clock after the filter has run, so the time must stand still
    // between the two for both to start from the same seed.
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    const int w = 33, h = 31;
    for (int intensity : {0, 1, 2, 37, 100, 1000}) {
        SCOPED_TRACE(testing::Message() << "I = " << intensity);
        IDirectDrawSurface* s = NewSurface(w, h, 32);
        // Each pixel names itself: b = x, g = y.
        std::vector<uint8_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), 7, 0});
        SetSurfacePixels(s, px);
        const auto out = RunStep(u"FTSplash", intensity, s, nullptr, 0, 100);
        // The radius is half the capped intensity, at least 1: 0, 1 and 2 all give 1, 37 gives 18,
        // and both 100 and 1000 give 50.
        const int r = std::max(std::min(intensity, 100) / 2, 1);
        // Offsets run from half down to half - r. For r = 50 the range is 51 and half is 25,
        // giving -25..25; for r = 1 the range is 2 and half is 1, giving only 0 and 1.
        const int range = r + 1, half = range / 2;
        auto model = modelFrom(platform::win32::timeGetTime());
        int lowest = 99, highest = -99;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Two draws a pixel, horizontal first; swapping them would put the model out of
                // step with the filter.
                const int dx = half - model.next() % range, dy = half - model.next() % range;
                lowest = std::min({lowest, dx, dy});
                highest = std::max({highest, dx, dy});
                const uint8_t* got = PixelAt(out, w, 4, x, y);
                // The blue byte holds the source column and green the source row, so the result
                // shows where each pixel was fetched from. Positions beyond an edge take the edge
                // pixel.
                ASSERT_EQ(got[0], std::clamp(x + dx, 0, w - 1)) << x << "," << y;
                ASSERT_EQ(got[1], std::clamp(y + dy, 0, h - 1)) << x << "," << y;
            }
        if (r == 1) {  // itself or the right / lower neighbour
            EXPECT_EQ(lowest, 0);
            EXPECT_EQ(highest, 1);
        }
        if (r == 50) {
            EXPECT_EQ(lowest, -25);
            EXPECT_EQ(highest, 25);
        }
        s->Release();
    }
    platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
}

TEST_F(PointFilters, FilmGrainAddsOneOffsetToAllThreeChannels) {
    const int w = 40, h = 20;
    for (int intensity : {0, 1, 50, 100}) {
        SCOPED_TRACE(testing::Message() << "I = " << intensity);
        // The three channels cover both clamps and the free case: 0 can only rise, 255 can only
        // fall, and 128 stays within 78..178 even at full intensity, so it shows the offset
        // itself.
        IDirectDrawSurface* s = FlatSurface(w, h, 24, 0, 128, 255);
        slidora::srand(9);
        const auto out = RunStep(u"FTFilmGrain", intensity, s, nullptr, 0, 100);
        auto model = modelFrom(9);
        // An intensity of 0 counts as 1, so the offset is then 0 or 1. At 100 the range is 101 and
        // half is 50, giving -50..50.
        const int a = std::max(intensity, 1), range = a + 1, half = range / 2;
        for (int i = 0; i < w * h; ++i) {
            // One draw serves the whole pixel, which keeps the grain free of colour shifts.
            const int delta = half - model.next() % range;
            ASSERT_EQ(out[3 * i], std::clamp(delta, 0, 255));
            ASSERT_EQ(out[3 * i + 1], 128 + delta);
            ASSERT_EQ(out[3 * i + 2], std::clamp(255 + delta, 0, 255));
            if (intensity == 0) {
                ASSERT_TRUE(delta == 0 || delta == 1);
            }
        }
        s->Release();
    }
}

TEST_F(PointFilters, ExposureAsATransitionAddsAPeakedTable) {
    IDirectDrawSurface* s = NewSurface(256, 1, 32);
    std::vector<uint8_t> px;
    for (int v = 0; v < 256; ++v) px.insert(px.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 0});
    SetSurfacePixels(s, px);
    for (DWORD elapsed : {0u, 250u, 500u, 1000u}) {
        // The kernel adds to what the target already holds, so each moment needs a fresh surface
        // of tens.
        IDirectDrawSurface* out = FlatSurface(256, 1, 32, 10, 10, 10);
        const int32_t mode = 0;
        ASSERT_TRUE(ExposureKernel(StepDesc(u"TSTExposure", &mode, 1000, 256, 1), s, nullptr, &out, elapsed));
        const auto got = SurfacePixels(out);
        // The strength rises to 500 at mid-time and falls to 0 at the end. At 0 and 1000 every
        // table entry is therefore 0 and the target keeps its 10.
        const double k = elapsed <= 500 ? elapsed : 1000 - elapsed;
        for (int v = 0; v < 256; ++v) {
            // The scale is applied before rounding, not to the rounded table: at 250, input 255
            // gives 63.75, which rounds to 64.
            const int t =
                static_cast<int>(std::trunc(255.0 * std::log(v + 1.0) / std::log(256.0) * k / 1000 + 0.5));
            ASSERT_EQ(got[4 * v], std::min(255, 10 + t)) << v << " at " << elapsed;
        }
        // A fixed number beside the formula: half of 255 is 127.5, which rounds up to 128.
        if (elapsed == 500) {
            EXPECT_EQ(got[4 * 255], 10 + 128);
        }
        out->Release();
    }
    s->Release();
}

TEST_F(PointFilters, RefusalsDrawNothing) {
    IDirectDrawSurface* a = FlatSurface(5, 3, 24, 1, 2, 3);
    IDirectDrawSurface* other = FlatSurface(5, 3, 32, 9, 9, 9);
    IDirectDrawSurface* narrow = FlatSurface(4, 3, 24, 9, 9, 9);
    IDirectDrawSurface* deep16 = NewSurface(5, 3, 16);
    const int32_t intensity = 50;
    // One descriptor serves all the functions, since the refusals depend on the surfaces and not
    // on the effect named in it.
    const tag_EffectRunDesc d = StepDesc(u"FTNegative", &intensity, 100, 5, 3);
    for (EffectRenderFn fn :
         {&ApplyNoise, &ApplySplash, &ApplyFilmGrain, &ApplyExposure, &ApplyRedChannel, &ApplyGreenChannel,
          &ApplyBlueChannel, &ApplyGrayScale, &ApplyNegative, &ApplySolarize}) {
        // The first target differs from the source in depth, the second in width. Either mismatch
        // must return false and leave the target's pixels as they were.
        for (IDirectDrawSurface* out : {other, narrow}) {
            const auto before = SurfacePixels(out);
            EXPECT_FALSE(fn(d, a, nullptr, &out, 0));
            EXPECT_EQ(SurfacePixels(out), before);
        }
        IDirectDrawSurface* none = nullptr;
        EXPECT_FALSE(fn(d, a, nullptr, &none, 0));
        EXPECT_FALSE(fn(d, a, nullptr, nullptr, 0));
        EXPECT_FALSE(fn(d, nullptr, nullptr, &narrow, 0));
        // Source and target are the same 16-bit surface here, so size and depth agree and only the
        // unsupported depth can cause the refusal.
        IDirectDrawSurface* deep = deep16;
        EXPECT_FALSE(fn(d, deep16, nullptr, &deep, 0));
    }
    for (IDirectDrawSurface* s : {a, other, narrow, deep16}) s->Release();
}

}  // namespace
