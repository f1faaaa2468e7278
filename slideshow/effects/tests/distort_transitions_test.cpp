// The cross-fades distorted by wave, stretch, shake, ripple and flames: their ends, the column and row
// maps against the formulas, the ripple's damping and water lifetime, and the same bytes from the same
// seed and clock for every distorting effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "effect_steps.h"
#include "platform/win32/clock.h"
#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/distort/flames.h"
#include "slideshow/effects/distort/shake_ripple.h"
#include "slideshow/effects/distort/wave_map.h"
#include "slideshow/effects/distort/wave_stretch.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Drives the distorting cross-fades one step at a time on small generated pictures and compares
// whole output buffers with a plain fade, a formula model or a second run. Most checks go through
// a one-step helper; where water or heat must survive between steps, the test keeps one effect
// object and looks at its state. The clock stays in manual mode for the length of each test and
// goes back to automatic afterwards, so real time cannot change the bytes. Effects that use random
// numbers are compared only after seeding the shared generator alike.
class DistortTransitions : public EngineTest {
  protected:
    void SetUp() override { platform::win32::setClockMode(platform::win32::ClockMode::Manual); }
    void TearDown() override { platform::win32::setClockMode(platform::win32::ClockMode::Automatic); }
};

constexpr COLORREF kFill = RGB(90, 60, 30);  // bytes b = 30, g = 60, r = 90

// Compares the three colour bytes in blue, green, red order. The fourth byte of a 32-bit pixel is
// ignored, so the same check serves both depths.
bool isFill(const uint8_t* p) {
    return p[0] == 30 && p[1] == 60 && p[2] == 90;
}

// Steps at and beyond the total time must give the second picture byte for byte, with no fill
// colour left at the edges. Times such as 5000 of 1000 count too, since a step may arrive late.
TEST_F(DistortTransitions, EndsShowTheSecondPicture) {
    for (const char16_t* name : {u"TSTWave", u"TSTShake"})
        for (int bits : {24, 32})
            for (DWORD e : {1000u, 1001u, 5000u}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, e " << e);
                IDirectDrawSurface* a = NoiseSurface(30, 20, bits, 1);
                IDirectDrawSurface* b = NoiseSurface(30, 20, bits, 2);
                EXPECT_EQ(RunStep(name, 0, a, b, e, 1000, nullptr, kFill), SurfacePixels(b));
                a->Release();
                b->Release();
            }
}

// The wave squeezes each column into h - 2 * amplitude rows. With amplitude 5 the heights 10, 9
// and 2 leave 0, -1 and -8 rows, so no picture row remains and the whole frame must be fill
// colour. The negative heights check that a band of less than nothing is handled like an empty
// one.
TEST_F(DistortTransitions, WaveOfAFlatFrameIsTheFillColour) {
    for (int h : {10, 9, 2}) {
        IDirectDrawSurface* a = NoiseSurface(100, h, 32, 1);
        IDirectDrawSurface* b = NoiseSurface(100, h, 32, 2);
        ASSERT_EQ(CEffectWave::Amplitude(100), 5);
        const auto out = RunStep(u"TSTWave", 0, a, b, 300, 1000, nullptr, kFill);
        for (size_t i = 0; i < out.size(); i += 4) ASSERT_TRUE(isFill(&out[i])) << h << " " << i / 4;
        a->Release();
        b->Release();
    }
}

// The bytes of the named pictures serve as coordinates: byte 0 is checked as the source column,
// byte 1 as the source row and byte 2 as the picture number. A displaced pixel thus tells where it
// came from.
TEST_F(DistortTransitions, WaveColumnsAreDisplacedAtTheStart) {
    const int w = 64, h = 40;
    const int a = CEffectWave::Amplitude(w);
    ASSERT_EQ(a, 3);
    for (int bits : {24, 32}) {
        IDirectDrawSurface* first = NamedSurface(w, h, bits, 1);
        IDirectDrawSurface* second = NamedSurface(w, h, bits, 2);
        for (DWORD e : {0u, 250u, 777u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, e " << e);
            const auto out = RunStep(u"TSTWave", 0, first, second, e, 1000, nullptr, kFill);
            const std::vector<int> off = CEffectWave::ColumnOffsets(w, e, 1000);
            int tops[2] = {h, -1};
            for (int i = 0; i < w; ++i) {
                // One full sine spans the width, and its phase turns twice during the run.
                // Truncation goes toward zero, so offsets are symmetric: at e = 0 column 8 has 3 *
                // sin(45 degrees) = 2.12, giving 2, and column 40 gives -2, not -3.
                ASSERT_EQ(off[i], static_cast<int>(std::trunc(
                                      a * std::sin(2.0 * i * 3.14159265 / w + 4.0 * e * 3.14159265 / 1000))));
                // A positive offset moves the column up. With h = 40 and amplitude 3 the band is
                // always 34 rows high: offset 0 covers rows 3 to 36, offset 2 rows 1 to 34, and
                // offset -2 rows 5 to 38.
                const int top = std::max(a - off[i], 0), bottom = std::min(top + h - 2 * a, h);
                tops[0] = std::min(tops[0], top), tops[1] = std::max(tops[1], top);
                int lastRow = -1;
                for (int y = 0; y < h; ++y) {
                    const uint8_t* p = PixelAt(out, w, bits / 8, i, y);
                    if (y < top || y >= bottom) {
                        ASSERT_TRUE(isFill(p)) << i << "," << y;
                        continue;
                    }
                    ASSERT_EQ(p[0], i);        // columns stay in place
                    // Equal neighbours are allowed, as is skipping rows, since 40 source rows are
                    // squeezed into 34. Only a step backwards fails; lastRow starts at -1 so that
                    // row 0 passes.
                    ASSERT_GE(p[1], lastRow);  // rows squeezed in order
                    lastRow = p[1];
                    // Only at e = 0 is the mix purely the first picture; later the third byte is a
                    // blend of both picture numbers and is not checked.
                    if (e == 0) {
                        ASSERT_EQ(p[2], 1);
                    }
                }
                EXPECT_LE(lastRow, h - 1);
            }
            EXPECT_LT(tops[0], tops[1]);  // displaced, not a flat band
        }
        first->Release();
        second->Release();
    }
}

// The stretch's literal map and row blend over a mixed frame.
std::vector<uint8_t> stretchModel(const std::vector<uint8_t>& mixed, int w, int h, int bpp, int k) {
    std::vector<uint8_t> out = mixed;
    for (int i = 0; i < w; ++i) {
        double x = 0;
        if (w >= 2) {
            const double s = 0.02 * k;
            // Blends the identity map with an arcsine map; s runs from 0 to 2 as k goes from 0 to
            // 100. For w = 4, k = 50 and i = 1, s is 1 and x = 4 * (-1/6 + 0.5) + 0.5 = 1.833, so
            // n = 1 and f = 213. The literal is slightly above 1/pi: whenever s > 0, column 0
            // lands just below 0.5 and f truncates to 127 instead of 128. An exact 1/pi would
            // change bytes.
            x = (1 - s) * i + s * w * (std::asin(2.0 * i / w - 1) * 0.31830988654751274 + 0.5) + 0.5;
        }
        const int n = std::clamp(static_cast<int>(x), 0, w - 1);
        const int f = static_cast<int>((x - n) * 256.0);
        // In the last column both samples are the same pixel, so the two weights cancel to 256 and
        // the pixel keeps its value whatever f is.
        const int nb = std::min(n + 1, w - 1);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c) {
                const int v1 = mixed[(static_cast<size_t>(y) * w + n) * bpp + c];
                const int v2 = mixed[(static_cast<size_t>(y) * w + nb) * bpp + c];
                out[(static_cast<size_t>(y) * w + i) * bpp + c] =
                    static_cast<uint8_t>(std::min(255, (v1 * (256 - f) + v2 * f) >> 8));
            }
    }
    return out;
}

TEST_F(DistortTransitions, StretchEqualsTheFormulas) {
    struct Case {
        int w, h;
        DWORD e;
    };
    // The sizes include width 1, where the map is skipped and the pixel stays as it is, width 2,
    // the smallest that uses the arcsine, and odd widths. The times cover both ends, the middle
    // and points beside it.
    const Case cases[] = {{37, 5, 0},  {37, 5, 1000}, {37, 5, 500},  {64, 3, 250},
                          {1, 5, 500}, {2, 4, 500},   {641, 2, 499}, {9, 1, 0}};
    for (const Case& c : cases)
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " e " << c.e << ", " << bits << " bits");
            IDirectDrawSurface* a = NoiseSurface(c.w, c.h, bits, 3);
            IDirectDrawSurface* b = NoiseSurface(c.w, c.h, bits, 4);
            const auto mixed = RunStep(u"TSTFade", 0, a, b, c.e, 1000);
            const auto out = RunStep(u"TSTStretch", 0, a, b, c.e, 1000, nullptr, kFill);
            const int k = PeakedPercent(c.e, 1000);
            EXPECT_EQ(out, stretchModel(mixed, c.w, c.h, bits / 8, k));
            // Checks the output without the model. With s = 0, x is i + 0.5, so f is 128 and the
            // blend becomes (v1 + v2) / 2 rounded down. The stretch therefore still softens the
            // picture at zero strength.
            if (k == 0) {  // the mean of each pixel and its right neighbour, the last its own
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        for (int ch = 0; ch < 3; ++ch) {
                            const int nb = std::min(x + 1, c.w - 1);
                            ASSERT_EQ(PixelAt(out, c.w, bits / 8, x, y)[ch],
                                      (PixelAt(mixed, c.w, bits / 8, x, y)[ch] +
                                       PixelAt(mixed, c.w, bits / 8, nb, y)[ch]) /
                                          2);
                        }
            }
            a->Release();
            b->Release();
        }
}

TEST_F(DistortTransitions, ShakeShakesTheCrossFadeAtThePeakedStrength) {
    const int w = 33, h = 21;
    for (int bits : {24, 32})
        for (DWORD e : {0u, 1u, 500u, 999u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, e " << e);
            IDirectDrawSurface* a = NoiseSurface(w, h, bits, 5);
            IDirectDrawSurface* b = NoiseSurface(w, h, bits, 6);
            IDirectDrawSurface* mixed = NewSurface(w, h, bits);
            SetSurfacePixels(mixed, RunStep(u"TSTFade", 0, a, b, e, 1000));
            tag_EffectRunDesc d = StepDesc(u"TSTShake", nullptr, 1000, w, h, kFill);
            IDirectDrawSurface* expected = NewSurface(w, h, bits);
            // The generator is reseeded before each of the two shakes because they draw from the
            // same sequence. The transition must consume the same numbers in the same order as a
            // direct shake of the faded frame; an extra draw before shaking would shift all later
            // ones. The fade is rendered before the first seeding so it cannot disturb it.
            slidora::srand(11);
            ASSERT_TRUE(ApplyShake(d, mixed, b, &expected, e));
            slidora::srand(11);
            EXPECT_EQ(RunStep(u"TSTShake", 0, a, b, e, 1000, nullptr, kFill), SurfacePixels(expected));
            // The strength is held to at least 1, so the probability runs from 5 to 500 and never
            // reaches 0, even at the very start.
            EXPECT_EQ(ShakeProbability(d, e), 5 * std::clamp(PeakedPercent(e, 1000), 1, 100));
            expected->Release();
            mixed->Release();
            a->Release();
            b->Release();
        }
    tag_EffectRunDesc d = StepDesc(u"TSTShake", nullptr, 1000, w, h);
    EXPECT_EQ(ShakeProbability(d, 500), 500);  // strength 100 at T / 2
}

TEST_F(DistortTransitions, RippleDampingShifts) {
    struct Case {
        DWORD e, total;
        int shift;
    };
    // The values fit 10 * (T - e) / T rounded down, and 0 from the end on: 1 of 3 gives 20 / 3 =
    // 6. The rows with 0xFFFFFFFF need care with the arithmetic: ten times that overflows 32 bits,
    // and single precision would round 1 of 0xFFFFFFFF up to 10 instead of 9.
    const Case cases[] = {
        {0, 1000, 10},       {999, 1000, 0},    {1000, 1000, 0}, {1001, 1000, 0},
        {500, 1000, 5},      {1, 3, 6},         {0, 1, 10},      {0xFFFFFFFE, 0xFFFFFFFF, 0},
        {0, 0xFFFFFFFF, 10}, {1, 0xFFFFFFFF, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(CEffectRipple::DampingShift(c.e, c.total), c.shift) << c.e << "/" << c.total;
}

TEST_F(DistortTransitions, RippleAddsDropsWithShiftFiveInTheFirstHalf) {
    const int w = 48, h = 32;
    IDirectDrawSurface* src = NoiseSurface(w, h, 32, 1);
    IDirectDrawSurface* out1 = NewSurface(w, h, 32);
    IDirectDrawSurface* out2 = NewSurface(w, h, 32);
    CWaveMap one(w, h, 32);
    one.Step(out1, src, true, 10);  // e = 0: the shift of 10 gives way to 5
    CWaveMap two(w, h, 32);
    two.Step(out2, src, true, 5);
    EXPECT_TRUE(std::equal(one.current(), one.current() + w * h, two.current()));
    EXPECT_EQ(SurfacePixels(out1), SurfacePixels(out2));
    // Without drops a shift of 0 zeroes every new height.
    one.Step(out1, src, false, 0);
    // Covers rows 1 to 30, indices 48 to 1487; the first and last rows are left out of the check.
    for (int k = w; k < (h - 1) * w; ++k) ASSERT_EQ(one.current()[k], 0) << k;
    src->Release();
    out1->Release();
    out2->Release();
}

TEST_F(DistortTransitions, RippleWaterLivesForOneRunOfOneSize) {
    CEffectRipple ripple;
    // Makes new surfaces for every step while the effect object stays the same, so only the size
    // and the time can decide whether the water is kept, replaced or released.
    auto step = [&ripple](int w, int h, DWORD e) {
        IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
        IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
        IDirectDrawSurface* out = NewSurface(w, h, 24);
        const bool ok = ripple.Render(StepDesc(u"TSTRipple", nullptr, 1000, w, h, kFill), a, b, &out, e);
        a->Release();
        b->Release();
        out->Release();
        return ok;
    };
    ASSERT_TRUE(step(40, 30, 0));
    ASSERT_NE(ripple.waveMap(), nullptr);
    EXPECT_EQ(ripple.waveMap()->width(), 40);
    ASSERT_TRUE(step(40, 30, 40));
    ASSERT_TRUE(step(50, 30, 80));  // a new size: new water
    ASSERT_NE(ripple.waveMap(), nullptr);
    EXPECT_EQ(ripple.waveMap()->width(), 50);
    EXPECT_EQ(ripple.waveMap()->height(), 30);
    ASSERT_TRUE(step(50, 30, 999));
    EXPECT_NE(ripple.waveMap(), nullptr);
    ASSERT_TRUE(step(50, 30, 1000));  // the last step releases it
    EXPECT_EQ(ripple.waveMap(), nullptr);
    ASSERT_TRUE(step(50, 30, 0));  // and the next run starts anew
    EXPECT_NE(ripple.waveMap(), nullptr);
}

TEST_F(DistortTransitions, RippleKeepsTheBlendWhereTheWaterIsFlat) {
    // The first and last rows are never refracted: they hold the cross-fade.
    const int w = 30, h = 20;
    IDirectDrawSurface* a = NoiseSurface(w, h, 32, 7);
    IDirectDrawSurface* b = NoiseSurface(w, h, 32, 8);
    const auto mixed = RunStep(u"TSTFade", 0, a, b, 300, 1000);
    const auto out = RunStep(u"TSTRipple", 0, a, b, 300, 1000, nullptr, kFill);
    ASSERT_EQ(out.size(), mixed.size());
    // One row is w * 4 bytes at 32 bits, so these two checks compare row 0 and row 19 with the
    // plain fade at the same time.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + w * 4, mixed.begin()));
    EXPECT_TRUE(std::equal(out.end() - w * 4, out.end(), mixed.end() - w * 4));
    a->Release();
    b->Release();
}

TEST_F(DistortTransitions, FlamesAtTheStartAreThePlainCrossFade) {
    for (int bits : {24, 32}) {
        IDirectDrawSurface* a = NoiseSurface(31, 19, bits, 1);
        IDirectDrawSurface* b = NoiseSurface(31, 19, bits, 2);
        EXPECT_EQ(RunStep(u"TSTFlames", 0, a, b, 0, 1000), SurfacePixels(a));
        // At the end the strength is 0 again and the grid goes.
        CEffectFlames flames;
        IDirectDrawSurface* out = NewSurface(31, 19, bits);
        ASSERT_TRUE(flames.Render(StepDesc(u"TSTFlames", nullptr, 1000, 31, 19), a, b, &out, 500));
        EXPECT_NE(flames.heat(), nullptr);
        ASSERT_TRUE(flames.Render(StepDesc(u"TSTFlames", nullptr, 1000, 31, 19), a, b, &out, 1000));
        EXPECT_EQ(flames.heat(), nullptr);
        EXPECT_EQ(SurfacePixels(out), SurfacePixels(b));
        out->Release();
        a->Release();
        b->Release();
    }
}

// The transition fades first and distorts afterwards from a temporary copy. When that copy cannot
// be made, the step reports false, yet the target must already hold the complete fade.
TEST_F(DistortTransitions, WithoutATemporaryCopyThePlainCrossFadeStays) {
    const int w = 31, h = 23;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    const auto mixed = RunStep(u"TSTFade", 0, a, b, 400, 1000);
    IDirectDraw* engine = GetEffectDirectDraw();
    for (const char16_t* name : {u"TSTShake", u"TSTRipple", u"TSTWave", u"TSTStretch"}) {
        SCOPED_TRACE(testing::Message()
                     << std::string(name, name + std::char_traits<char16_t>::length(name)));
        std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(name))());
        IDirectDrawSurface* out = NewSurface(w, h, 24);
        // The engine pointer is shared by all effects, so it is cleared only around the render
        // call. The output surface must exist before that, and the pointer goes back before the
        // checks and the next surface.
        SetEffectDirectDraw(nullptr);  // no surface can be made
        const bool drawn = effect->Render(StepDesc(name, nullptr, 1000, w, h, kFill), a, b, &out, 400);
        SetEffectDirectDraw(engine);
        EXPECT_FALSE(drawn);
        EXPECT_EQ(SurfacePixels(out), mixed);
        out->Release();
    }
    a->Release();
    b->Release();
}

// 60 steps through one instance; all output bytes in order.
std::vector<uint8_t> run60(const char16_t* name, int32_t param, int bits) {
    const int w = 45, h = 33;
    IDirectDrawSurface* a = NoiseSurface(w, h, bits, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, bits, 2);
    // Filters work on a single picture and get null as the second one.
    const bool transition = EffectKindOf(FindEffectIndex(name)) == LUMEFFECT::kTransition;
    slidora::srand(7);
    EffectInstance instance(StepDesc(name, &param, 2400, w, h, kFill));
    IDirectDrawSurface* out = nullptr;
    std::vector<uint8_t> all;
    for (DWORD e = 0; e < 2400; e += 40) {
        instance.Apply(a, transition ? b : nullptr, &out, e);
        const auto px = SurfacePixels(out);
        all.insert(all.end(), px.begin(), px.end());
    }
    out->Release();
    a->Release();
    b->Release();
    return all;
}

TEST_F(DistortTransitions, SameSeedAndClockGiveTheSameBytes) {
    for (const char16_t* name : {u"FTShake", u"FTRipple", u"FTRain Drops", u"FTFlames", u"TSTWave",
                                 u"TSTStretch", u"TSTShake", u"TSTRipple", u"TSTFlames"})
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message()
                         << std::string(name, name + std::char_traits<char16_t>::length(name)) << ", " << bits
                         << " bits");
            const auto one = run60(name, 70, bits);
            // At 24 bits this is 60 * 45 * 33 * 3 = 267300 bytes, at 32 bits 356400. The size
            // check keeps two empty or short results from passing as equal.
            EXPECT_EQ(one.size(), 60u * 45 * 33 * bits / 8);
            // The second run reseeds and builds a new instance, so state left behind outside the
            // instance by the first run would show as a difference.
            EXPECT_EQ(run60(name, 70, bits), one);
        }
}

}  // namespace
