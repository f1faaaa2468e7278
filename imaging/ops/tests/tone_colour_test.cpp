// The histogram and colour-space helpers, the automatic and manual tone and colour operations, the
// fill and the depth conversions: the listed cases as tables, clamped hostile values, progress shares
// and a cancel in every pass.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>

#include "imaging/ops/colour_helpers.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using ToneColourTest = OpsTest;

using Bgr = std::array<uint8_t, 3>;

}  // namespace

// Layers of colours and of one value.
class ToneColourFixture : public OpsTest {
  public:
    template <class F>
    PixHandle Rgb(int32_t w, int32_t h, F&& f, int32_t tile = 0) {
        // f gives a whole pixel, yet is called again for each of its bytes and indexed by channel.
        // It therefore has to return the same colour for the same x and y.
        return MakeLayer(
            w, h, 24, [&](int32_t x, int32_t y, int32_t b) { return f(x, y)[b]; }, tile);
    }
    // Every byte gets v, so a 16-bit sample would hold it twice.
    PixHandle Uniform(int32_t w, int32_t h, int32_t bits, uint8_t v) {
        return MakeLayer(w, h, bits, [v](int32_t, int32_t, int32_t) { return v; });
    }
};

namespace {

using Tc = ToneColourFixture;

TEST(ColourHelpers, TheListedCases) {
    int32_t a = 255, b = 0, c = 0;
    // Converts in place: red, green, blue go in and hue, lightness, saturation come out. Lightness
    // for pure red is (255 + 0) / 2 = 127.
    RgbToHls(&a, &b, &c);
    EXPECT_EQ((std::array{a, b, c}), (std::array{0, 127, 255})) << "red";
    a = 0, b = 255, c = 0;
    RgbToHls(&a, &b, &c);
    // Hue here runs over 0..255, so a third of the circle is 255 / 3 = 85; RgbToHsv below counts
    // in degrees and puts blue at 240.
    EXPECT_EQ(a, 85) << "green";
    int32_t hsv[3];
    // This function reads blue, green, red, the order of the pixels, unlike RgbToHls, which takes
    // red first.
    const int32_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0};
    RgbToHsv(hsv, red);
    EXPECT_EQ((std::array{hsv[0], hsv[1], hsv[2]}), (std::array{0, 255, 255}));
    RgbToHsv(hsv, blue);
    EXPECT_EQ(hsv[0], 240);
    // Hue 360 must be the same colour as hue 0 for any saturation and value, which guards the
    // sector choice at the end of the circle.
    for (int32_t s : {0, 1, 128, 255})
        for (int32_t v : {0, 77, 255}) {
            int32_t at0[3], at360[3];
            const int32_t h0[3] = {0, s, v}, h360[3] = {360, s, v};
            HsvToRgb(at0, h0);
            HsvToRgb(at360, h360);
            EXPECT_TRUE(std::equal(at0, at0 + 3, at360)) << s << " " << v;
        }
    // The middle of the smallest and largest, (10 + 200) / 2 = 105, and not the median, which
    // would be 31.
    EXPECT_EQ(MidOfThree(10, 200, 31), 105);
    uint8_t y, cr, cb;
    RgbToYcc(&y, &cr, &cb, 255, 255, 255);
    // White is neutral, and neutral chroma comes out as 127 here, not 128.
    EXPECT_EQ((std::array{y, cr, cb}), (std::array<uint8_t, 3>{255, 127, 127}));
}

// Writes the helpers' answers over a grid and random colours for the colorsys check (the file named
// by KV_OPS_COLOUR_DUMP; nothing without it). Rows of 15 int32: r, g, b; RgbToHls; RgbToHsv;
// HlsToRgb of (r, g, b) read as (h, l, s); HsvToRgb of (r x 360 / 256, g, b).
TEST(ColourHelpers, DumpForColorsys) {
    const char* path = std::getenv("KV_OPS_COLOUR_DUMP");
    if (!path) GTEST_SKIP() << "KV_OPS_COLOUR_DUMP not set";
    std::vector<std::array<int32_t, 3>> in;
    // 64 steps per channel give 262144 colours, and i x 255 / 63 makes them reach both 0 and 255.
    for (int32_t r = 0; r < 64; ++r)
        for (int32_t g = 0; g < 64; ++g)
            for (int32_t b = 0; b < 64; ++b) in.push_back({r * 255 / 63, g * 255 / 63, b * 255 / 63});
    // A constant seed gives the same rows on each run, so two dumps can be compared.
    std::mt19937 gen(92);
    for (int i = 0; i < 100000; ++i)
        in.push_back({int32_t(gen() % 256), int32_t(gen() % 256), int32_t(gen() % 256)});
    std::vector<int32_t> rows;
    for (const auto& p : in) {
        // Works on copies, since the conversion overwrites its arguments and the original colour
        // is needed again below.
        int32_t a = p[0], b = p[1], c = p[2];
        RgbToHls(&a, &b, &c);
        int32_t hsv[3];
        const int32_t bgr[3] = {p[2], p[1], p[0]};
        RgbToHsv(hsv, bgr);
        int32_t x = p[0], y = p[1], z = p[2];
        HlsToRgb(&x, &y, &z);
        int32_t back[3];
        // Scales 0..255 to degrees: 255 gives 358, so the hue stays below 360.
        const int32_t h[3] = {p[0] * 360 / 256, p[1], p[2]};
        HsvToRgb(back, h);
        // The HsvToRgb answer comes in blue, green, red order and is reversed here, so each row
        // lists red first throughout.
        for (int32_t v :
             {p[0], p[1], p[2], a, b, c, hsv[0], hsv[1], hsv[2], x, y, z, back[2], back[1], back[0]})
            rows.push_back(v);
    }
    std::ofstream out(path, std::ios::binary);
    // Raw int32 values in the machine's byte order, with no header: 362144 rows of 60 bytes.
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size() * 4));
    ASSERT_TRUE(out.good());
}

TEST_F(Tc, HistogramTables) {
    const PixHandle l = Noise(300, 260, 24);
    int32_t all[256];
    ASSERT_EQ(LayerHistogram(l, nullptr, nullptr, nullptr, all, nullptr), 1);
    // The fourth table counts all three channels together, so its sum is three times the pixel
    // count: 234000.
    EXPECT_EQ(std::accumulate(all, all + 256, int64_t{0}), 3 * 300 * 260);
    const PixHandle g = Noise(300, 260, 8);
    int32_t t[4][256];
    ASSERT_EQ(LayerHistogram(g, t[0], t[1], t[2], t[3], nullptr), 1);
    // A gray layer has one channel, and the same counts must appear in all four tables.
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(std::equal(t[0], t[0] + 256, t[k]));
    EXPECT_EQ(std::accumulate(t[0], t[0] + 256, int64_t{0}), 300 * 260);
    EXPECT_EQ(LayerHistogram(g, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "no table";
    EXPECT_EQ(LayerHistogram(Noise(4, 4, 16), nullptr, nullptr, nullptr, all, nullptr), 0) << "16 bits";
    CallbackLog log;
    // One poll passes and the second stops. The layer is wider and higher than one block, so a
    // second poll is reached.
    log.cancelAfter = 1;
    ProgressRecord p = log.Record();
    EXPECT_EQ(LayerHistogram(l, nullptr, nullptr, nullptr, all, &p), 0) << "cancelled";
}

TEST_F(Tc, StretchesFailOnUniformLayersAndAreNearIdentityOnAnEvenSpread) {
    for (int32_t bits : {8, 24})
        for (auto op : {pxtAutoLevel, pxtAutoContrast}) {
            int32_t out = 9;
            // One single value leaves no range to stretch, so both operations give no layer and
            // code 1.
            EXPECT_EQ(op(Uniform(40, 30, bits, 77), nullptr, &out), 0u);
            EXPECT_EQ(out, 1);
        }
    // Every value 0..255 on 100 rows: the stretch moves no value by more than 2.
    const PixHandle even = Rgb(256, 100, [](int32_t x, int32_t y) {
        // In each row every channel takes each of the 256 values once, so over 100 rows every
        // value occurs 100 times.
        return Bgr{uint8_t(x), uint8_t((x + y) % 256), uint8_t(255 - x)};
    });
    for (auto op : {pxtAutoLevel, pxtAutoContrast}) {
        int32_t out = 9;
        const auto got = Pixels(Keep(op(even, nullptr, &out)));
        EXPECT_EQ(out, 0);
        const auto src = Pixels(even);
        for (size_t i = 0; i < src.size(); ++i) ASSERT_LE(std::abs(got[i] - src[i]), 2) << i;
    }
}

TEST_F(Tc, EqualisationStartsAtZeroAndNeverFalls) {
    const PixHandle ramp = MakeLayer(200, 50, 8, [](int32_t x, int32_t y, int32_t) {
        // The quadratic ramp crowds the dark values: x from 0 to 12 adds nothing, while x = 199
        // reaches 264 and is cut to 255. Equalisation therefore has uneven counts to work on.
        return uint8_t(std::min(255, (x * x) / 150 + y % 3));
    });
    int32_t out = 12345;
    const auto got = Pixels(Keep(pxtEqualization(ramp, nullptr, &out)));
    EXPECT_EQ(out, 12345) << "untouched on success";
    const auto src = Pixels(ramp);
    // Rebuilds the lookup table from source and result pixels; -1 marks a source value not seen
    // yet.
    std::vector<int32_t> table(256, -1);
    for (size_t i = 0; i < src.size(); ++i) {
        // Two pixels of equal value must end up equal, which holds when the operation is one table
        // applied to the whole layer.
        ASSERT_TRUE(table[src[i]] < 0 || table[src[i]] == got[i]) << "one table";
        table[src[i]] = got[i];
    }
    EXPECT_EQ(table[0], 0);
    int32_t last = 0;
    for (int32_t v : table)
        if (v >= 0) {
            EXPECT_GE(v, last);
            last = v;
        }
    // The brightest values must still come out high, or a table of zeros would pass the checks
    // above.
    EXPECT_GT(last, 200);
}

TEST_F(Tc, AutoColorLeavesNeutralDarkAndTinyPicturesAlone) {
    struct Case {
        const char* what;
        PixHandle layer;
    } cases[] = {
        {"neutral gray",
         Rgb(120, 80,
             [](int32_t x, int32_t y) {
                 // The three channels are equal and reach at most 40 + 119 + 6 = 165, so nothing
                 // wraps.
                 return Bgr{uint8_t(40 + x + y % 7), uint8_t(40 + x + y % 7), uint8_t(40 + x + y % 7)};
             })},
        {"every luma <= 16", Rgb(90, 60,
                                 [](int32_t x, int32_t y) {
                                     // The channels stay at or below 16, 8 and 12, so no weighted
                                     // mean of them can exceed 16.
                                     return Bgr{uint8_t((x + y) % 17), uint8_t(x % 9), uint8_t(y % 13)};
                                 })},
        {"100 pixels", Rgb(10, 10,
                           [](int32_t x, int32_t y) {
                               // 10 x 10 pixels with a clear colour cast, so it is the small
                               // number of pixels that keeps the picture unchanged and not its
                               // colours.
                               return Bgr{uint8_t(20 * x), uint8_t(90 + y), uint8_t(200 - 9 * x)};
                           })},
    };
    for (const Case& c : cases) {
        int32_t out = 9;
        const PixHandle made = Keep(pxtAutoColor(c.layer, nullptr, &out));
        ASSERT_NE(made, 0u) << c.what;
        EXPECT_EQ(out, 0);
        EXPECT_EQ(Pixels(made), Pixels(c.layer)) << c.what;
    }
    // A bluish cast moves toward neutral: blue falls, red rises.
    const PixHandle cast = Rgb(120, 80, [](int32_t x, int32_t y) {
        // v runs from 60 to 183, so v + 30 ends at 213 and v - 20 starts at 40; the cast survives
        // without wrapping.
        const int v = 60 + x + y % 5;
        return Bgr{uint8_t(v + 30), uint8_t(v), uint8_t(v - 20)};
    });
    const auto got = Pixels(Keep(pxtAutoColor(cast, nullptr, nullptr)));
    const auto src = Pixels(cast);
    int64_t blue = 0, red = 0;
    // Sums signed differences over the layer, so single pixels may move either way as long as the
    // channel as a whole moves toward neutral.
    for (size_t i = 0; i < src.size(); i += 3) blue += got[i] - src[i], red += got[i + 2] - src[i + 2];
    EXPECT_LT(blue, 0);
    EXPECT_GT(red, 0);
}

TEST_F(Tc, BrightnessAndContrastCases) {
    for (int32_t bits : {8, 16, 24, 48}) {
        const PixHandle l = Noise(70, 40, bits);
        // Zero brightness and contrast must copy the pixels at each depth, and success leaves the
        // out-cell as it was.
        const BriAndContParams zero{0, 0, 0};
        int32_t out = 12345;
        EXPECT_EQ(Pixels(Keep(pxtBriAndCont(l, &zero, nullptr, &out))), Pixels(l)) << bits;
        EXPECT_EQ(out, 12345);
    }
    const PixHandle gray = Noise(50, 20, 8);
    // Strong values on a single colour channel have nothing to act on in a gray layer, so it comes
    // back unchanged.
    const BriAndContParams red{60, 40, 1};
    EXPECT_EQ(Pixels(Keep(pxtBriAndCont(gray, &red, nullptr, nullptr))), Pixels(gray)) << "channel 1 is red";
    // 30000 reads as 127, channel 9 as blue.
    const PixHandle c = Noise(50, 20, 24);
    // Brightness and contrast are held to -128..127 and the channel to at most 3. Both records
    // must therefore give the same bytes.
    const BriAndContParams hostile{30000, -30000, 9}, clamped{127, -128, 3};
    EXPECT_EQ(Pixels(Keep(pxtBriAndCont(c, &hostile, nullptr, nullptr))),
              Pixels(Keep(pxtBriAndCont(c, &clamped, nullptr, nullptr))));
    int32_t out = 0;
    EXPECT_EQ(pxtBriAndCont(c, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(Tc, ReductionToneBalanceCases) {
    const PixHandle l = Noise(64, 32, 24);
    const ColorReductionParams two{2, 0};
    // Two levels leave just the ends of the range.
    for (uint8_t v : Pixels(Keep(pxtColorReduction(l, &two, nullptr, nullptr))))
        ASSERT_TRUE(v == 0 || v == 255);
    // Each hostile record is paired with the one it must act like: levels are held to 1..128, and
    // the second field to 0..3.
    struct Pair {
        ColorReductionParams hostile, clamped;
    } pairs[] = {{{0, 0}, {1, 0}}, {{1000, 2}, {128, 2}}, {{5, 9}, {5, 3}}, {{5, -4}, {5, 0}}};
    for (const Pair& p : pairs)
        EXPECT_EQ(Pixels(Keep(pxtColorReduction(l, &p.hostile, nullptr, nullptr))),
                  Pixels(Keep(pxtColorReduction(l, &p.clamped, nullptr, nullptr))));
    // A gray tone colour: every channel becomes the pixel's luma.
    const ColorToneParams grayTone{90, 90, 90};
    const auto toned = Pixels(Keep(pxtColorTone(l, &grayTone, nullptr, nullptr)));
    const auto src = Pixels(l);
    const LumaTables& L = Luma();
    for (size_t i = 0; i < src.size(); i += 3) {
        // Adds the three table entries for the pixel, stored as blue, green, red, which gives the
        // expected luma without calling the operation.
        const int32_t y = L.r[src[i + 2]] + L.g[src[i + 1]] + L.b[src[i]];
        ASSERT_EQ(toned[i], y);
        ASSERT_EQ(toned[i + 1], y);
        ASSERT_EQ(toned[i + 2], y);
    }
    // Preserving lightness keeps a gray's lightness.
    const PixHandle grays = Rgb(256, 1, [](int32_t x, int32_t) {
        return Bgr{uint8_t(x), uint8_t(x), uint8_t(x)};
    });
    for (int32_t range = 0; range < 3; ++range) {
        // The last field turns on the preserving of lightness; the loop repeats the same shifts
        // for each of the three tonal ranges.
        const ColorBalanceParams p{60, -30, 45, range, 1};
        const auto got = Pixels(Keep(pxtColorBalance(grays, &p, nullptr, nullptr)));
        for (int32_t x = 0; x < 256; ++x) {
            // Loads red, green, blue in that order; after the call b holds the lightness, which
            // for a gray is the gray value itself. One step of difference is allowed for rounding.
            int32_t a = got[3 * x + 2], b = got[3 * x + 1], c = got[3 * x];
            RgbToHls(&a, &b, &c);
            ASSERT_LE(std::abs(b - x), 1) << range << " " << x;
        }
    }
}

TEST_F(Tc, HueAndSaturationCases) {
    const PixHandle red = Rgb(1, 1, [](int32_t, int32_t) { return Bgr{0, 0, 255}; });
    // A turn of 120 degrees moves pure red exactly to pure green, whose bytes are 0, 255, 0.
    const HueSaturationParams h120{120, 0};
    EXPECT_EQ(Pixels(Keep(pxtHueAndSaturation(red, &h120, nullptr, nullptr))),
              (std::vector<uint8_t>{0, 255, 0}));
    // 512 x 512 distinct colours: hue 120 keeps each pixel's largest and smallest channel.
    const PixHandle all = Rgb(512, 512, [](int32_t x, int32_t y) {
        // The 18 bits of i give six to each channel, scaled by 4. The small additions are at most
        // 3, so they cannot merge two colours or pass 255.
        const int32_t i = y * 512 + x;
        return Bgr{uint8_t((i & 63) * 4 + 3 * ((i >> 12) & 1)),
                   uint8_t(((i >> 6) & 63) * 4 + ((i >> 13) & 3)),
                   uint8_t(((i >> 12) & 63) * 4 + ((i >> 15) & 3))};
    });
    const auto src = Pixels(all);
    const auto got = Pixels(Keep(pxtHueAndSaturation(all, &h120, nullptr, nullptr)));
    // A third of a turn moves the channel values among the channels without changing them, so the
    // largest and the smallest must survive exactly; this exposes rounding loss in the conversion
    // there and back.
    for (size_t i = 0; i < src.size(); i += 3) {
        ASSERT_EQ(std::max({got[i], got[i + 1], got[i + 2]}), std::max({src[i], src[i + 1], src[i + 2]}))
            << i;
        ASSERT_EQ(std::min({got[i], got[i + 1], got[i + 2]}), std::min({src[i], src[i + 1], src[i + 2]}))
            << i;
    }
    const PixHandle l = Noise(60, 30, 24);
    // Hue is held to -180..180 and saturation to -100..100; it does not wrap, so 720 acts as 180
    // and not as 0.
    struct Pair {
        HueSaturationParams hostile, clamped;
    } pairs[] = {
        {{720, 0}, {180, 0}}, {{-720, 30}, {-180, 30}}, {{10, 1000}, {10, 100}}, {{10, -1000}, {10, -100}}};
    for (const Pair& p : pairs)
        EXPECT_EQ(Pixels(Keep(pxtHueAndSaturation(l, &p.hostile, nullptr, nullptr))),
                  Pixels(Keep(pxtHueAndSaturation(l, &p.clamped, nullptr, nullptr))));
    const HueSaturationParams none{0, 0};
    EXPECT_EQ(Pixels(Keep(pxtHueAndSaturation(l, &none, nullptr, nullptr))), Pixels(l)) << "a full copy";
}

TEST_F(Tc, FillCases) {
    const PixHandle l = Noise(40, 30, 24);
    const auto src = Pixels(l);
    // The fourth field is a transparency in percent, so 0 replaces each pixel completely.
    FillRecord opaque{200, 100, 50, 0, 0};
    const auto full = Pixels(Keep(pxtFillColor(l, &opaque, nullptr, nullptr)));
    for (size_t i = 0; i < full.size(); i += 3)
        ASSERT_EQ((std::array{full[i], full[i + 1], full[i + 2]}), (std::array<uint8_t, 3>{50, 100, 200}));
    // 100 percent leaves the picture as it was, and 250 is held to 100. Both still return a new
    // layer.
    for (uint8_t t : {100, 250}) {
        FillRecord clear{200, 100, 50, t, 0};
        int32_t out = 12345;
        EXPECT_EQ(Pixels(Keep(pxtFillColor(l, &clear, nullptr, &out))), src) << int(t);
        EXPECT_EQ(out, 12345);
    }
    // Inside a selection only; the selection stands 5 pixels right of the layer.
    const PixHandle sel = Keep(pixCreateLayer(5, 0, 25, 30, nullptr));
    const int32_t eight = 8;
    pixSetLayerProperty(sel, PIX_LAYER_BITS, &eight, 4, 0);
    // Covers the selection's own 20 x 30 pixels, addressed from its corner and not from the
    // layer's.
    std::vector<uint8_t> on(20 * 30, 255);
    ASSERT_EQ(pixSetLayerBits(on.data(), sel, 0, 0, 20, 30, 20, -1), 0);
    FillRecord inside{200, 100, 50, 0, sel};
    const auto part = Pixels(Keep(pxtFillColor(l, &inside, nullptr, nullptr)));
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const size_t i = (size_t(y) * 40 + x) * 3;
            // The selection's rectangle starts at x = 5, so its full coverage meets the layer's
            // columns 5 to 24; the rest must keep the source.
            const bool in = x >= 5 && x < 25;
            ASSERT_EQ(part[i + 2], in ? 200 : src[i + 2]) << x << "," << y;
        }
    // Gray: the fill's gray by (77, 151, 28) >> 8; 16 bits refused.
    const PixHandle g = Noise(10, 10, 8);
    // The fill colour is reduced to one gray first: 31900 >> 8 = 124.
    for (uint8_t v : Pixels(Keep(pxtFillColor(g, &opaque, nullptr, nullptr))))
        ASSERT_EQ(v, (77 * 200 + 151 * 100 + 28 * 50) >> 8);
    int32_t out = 0;
    EXPECT_EQ(pxtFillColor(Noise(4, 4, 16), &opaque, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    FillRecord bogus{1, 2, 3, 0, Noise(4, 4, 24)};
    EXPECT_EQ(pxtFillColor(l, &bogus, nullptr, &out), 0u);
    EXPECT_EQ(out, 2) << "a selection that is not 8 bits";
}

TEST_F(Tc, FillThroughAMaskAndTheKeepMaskFlag) {
    const PixHandle l = Noise(3, 1, 24);
    const PixHandle m = Keep(pixCreateLayer(0, 0, 3, 1, nullptr));
    const int32_t eight = 8;
    pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, 4, 0);
    // One pixel each of no, half and full coverage, to run the three cases of the blend.
    const uint8_t cover[3] = {0, 128, 255};
    pixSetLayerBits(cover, m, 0, 0, 3, 1, 3, -1);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(m, 1, nullptr)), 0);
    const auto src = Pixels(l);
    FillRecord half{255, 0, 10, 50, 0};
    // The keep-mask flag decides what happens to the mask alone; the expected colours are the same
    // for both values.
    for (int32_t keep : {0, 1}) {
        pixSetLayerProperty(l, PIX_LAYER_KEEP_MASK, &keep, 4, 0);
        const PixHandle made = Keep(pxtFillColor(l, &half, nullptr, nullptr));
        const auto px = Pixels(made);
        const auto mask = Pixels(pixLayerGetMask(made, nullptr));
        // 50 percent transparency becomes an opacity of (25550 - 12750) / 100 = 128, in 0..255.
        const int32_t g = (25550 - 255 * 50) / 100;
        for (int32_t x = 0; x < 3; ++x) {
            // Coverage and fill combine as a union: for mm = 0, 128 and 255, n is 128, 128 + 128 -
            // 64 = 192, and 255. Without the flag this is the new mask.
            const int32_t mm = cover[x], n = g + mm - mm * g / 255;
            EXPECT_EQ(mask[x], keep ? mm : n) << x;
            const uint8_t f[3] = {10, 0, 255};
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t c = src[3 * x + k];
                // The fill's share is g / n. Where the mask was 0 this is 128 / 128, so the fill
                // colour appears pure; at full coverage it is 128 / 255, about half.
                EXPECT_EQ(px[3 * x + k], n ? c + (f[k] - c) * g / n : c) << x << " " << k;
            }
        }
    }
}

TEST_F(Tc, ConversionCases) {
    const PixHandle g = Uniform(3, 2, 8, 0x80);
    int32_t out = 12345;
    const PixHandle wide = Keep(pxtConvertLayer(g, PXT_CONVERT_GRAY16, nullptr, &out));
    ASSERT_NE(wide, 0u);
    EXPECT_EQ(out, 12345);
    EXPECT_EQ(GetInt(wide, PIX_LAYER_BITS), 16);
    // Both bytes of each 16-bit sample are 0x80, so 8-bit values are widened by repeating the
    // byte, not by shifting in zeros.
    for (uint8_t v : Pixels(wide)) EXPECT_EQ(v, 0x80);
    const PixHandle wr = Rgb(2, 1, [](int32_t x, int32_t) {
        return x ? Bgr{0, 0, 255} : Bgr{255, 255, 255};
    });
    // This gray formula is not the fill's: weights 77, 151, 28 would give 255 for white and 76 for
    // red, while the conversion gives 251 and 78.
    EXPECT_EQ(Pixels(Keep(pxtConvertLayer24ToGray(wr, nullptr))), (std::vector<uint8_t>{251, 78}));
    EXPECT_EQ(Pixels(Keep(pxtConvertLayer(wr, PXT_CONVERT_GRAY8, nullptr, nullptr))),
              (std::vector<uint8_t>{251, 78}));
    // Colour to 16-bit gray is refused for its depth, code 3, while an unknown target such as 7 is
    // a bad argument, code 2.
    EXPECT_EQ(pxtConvertLayer(wr, PXT_CONVERT_GRAY16, nullptr, &out), 0u);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(pxtConvertLayer(wr, 7, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    out = 12345;
    // The older of two refusals is silent here:
    EXPECT_EQ(pxtConvertLayer24ToGray(g, &out), 0u);
    EXPECT_EQ(out, 12345) << "another depth: no code";
    // Round trips: 24 -> 48 -> 24 and gray -> 24 -> (gray formula) gray.
    const PixHandle c = Noise(300, 20, 24);
    // Widening repeats each byte, so narrowing again must return exactly the same colours.
    const PixHandle deep = Keep(pxtConvertLayer(c, PXT_CONVERT_RGB48, nullptr, nullptr));
    EXPECT_EQ(Pixels(Keep(pxtConvertLayer(deep, PXT_CONVERT_RGB24, nullptr, nullptr))), Pixels(c));
    const PixHandle n = Noise(300, 20, 8);
    const PixHandle rgb = Keep(pxtConvertLayer(n, PXT_CONVERT_RGB24, nullptr, nullptr));
    const auto back = Pixels(Keep(pxtConvertLayer(rgb, PXT_CONVERT_GRAY8, nullptr, nullptr)));
    const auto orig = Pixels(n);
    // White returns as 251, the largest loss allowed here.
    for (size_t i = 0; i < orig.size(); ++i) ASSERT_LE(orig[i] - back[i], 4) << "the formula loses up to 4";
}

TEST_F(Tc, ConversionKeepsASparseLayerSparseAndCopiesTheMask) {
    const PixHandle l = Keep(pixCreateLayer(0, 0, 700, 600, nullptr));
    const uint8_t px[3] = {10, 20, 30};
    ASSERT_EQ(pixSetLayerBits(px, l, 600, 300, 601, 301, 3, -1), 0);
    // The mask is dense while the layer holds one block, so the mask's copy must not depend on
    // which blocks the layer has.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(700, 600, 8), 1, nullptr)), 0);
    const PixHandle made = Keep(pxtConvertLayer(l, PXT_CONVERT_RGB48, nullptr, nullptr));
    ASSERT_NE(made, 0u);
    EXPECT_EQ(HeldBlocks(made), 1);
    EXPECT_EQ(Pixels(pixLayerGetMask(made, nullptr)), Pixels(pixLayerGetMask(l, nullptr)));
    uint8_t got[6];
    // Reads the one written pixel back at 48 bits: six bytes, each source byte twice.
    pixGetLayerBits(got, made, 600, 300, 601, 301, 6);
    EXPECT_EQ((std::vector<uint8_t>(got, got + 6)), (std::vector<uint8_t>{10, 10, 20, 20, 30, 30}));
}

// Progress shares of the passes over four blocks, the caller's start advanced by the equalisation,
// and a cancel in every pass: no layer, the row's code, nothing left in the heap.
TEST_F(Tc, ProgressSharesAndACancelInEveryPass) {
    // 512 x 512 makes four blocks, so each pass reports four positions.
    const PixHandle l = Noise(512, 512, 24);
    struct Case {
        const char* name;
        PixHandle (*op)(PixHandle, ProgressRecord*, int32_t*);
        // Shares are cut to whole numbers. Two equal passes make eight steps of 12.5: 12, 25, 37
        // and so on. The equalisation gives 30 to its first pass and 70 to its second, so it goes
        // 7, 15, 22, 30 and then 47. The colour operation splits 33, 33 and 34 over three passes.
        std::vector<int32_t> positions;
        int32_t cancelOut;
    } cases[] = {
        {"level", pxtAutoLevel, {12, 25, 37, 50, 62, 75, 87, 100}, 1},
        {"contrast", pxtAutoContrast, {12, 25, 37, 50, 62, 75, 87, 100}, 1},
        {"equalize", pxtEqualization, {7, 15, 22, 30, 47, 65, 82, 100}, 1},
        {"color", pxtAutoColor, {8, 16, 24, 33, 41, 49, 57, 66, 74, 83, 91, 100}, 1},
    };
    for (const Case& c : cases) {
        CallbackLog log;
        ProgressRecord p = log.Record(0, 100);
        int32_t out = 12345;
        ASSERT_NE(Keep(c.op(l, &p, &out)), 0u) << c.name;
        EXPECT_EQ(log.positions, c.positions) << c.name;
        // The equalisation moves the start in the caller's own record to the end of its first
        // pass, so that record cannot be reused without setting it again.
        EXPECT_EQ(p.start, c.op == pxtEqualization ? 30 : 0) << c.name;
        // Every cancel poll in turn answers stop.
        const int32_t polls = log.cancelCalls;
        // A full run first counts the polls; then k walks through them so that each pass is
        // stopped at each of its polls.
        for (int32_t k = 0; k < polls; ++k) {
            CallbackLog stop;
            stop.cancelAfter = k;
            ProgressRecord q = stop.Record(0, 100);
            out = 12345;
            EXPECT_EQ(c.op(l, &q, &out), 0u) << c.name << " poll " << k;
            EXPECT_EQ(out, c.cancelOut) << c.name << " poll " << k;
        }
    }
    // The conversion: bands of 8 rows, cancel before bands 0, 15, 30 ...
    CallbackLog log;
    // 512 rows in bands of 8 make 64 bands, so with a range of 64 each band advances the position
    // by exactly one.
    ProgressRecord p = log.Record(0, 64);
    ASSERT_NE(Keep(pxtConvertLayer(l, PXT_CONVERT_GRAY8, &p, nullptr)), 0u);
    ASSERT_EQ(log.positions.size(), 64u);
    EXPECT_EQ(log.positions.front(), 1);
    EXPECT_EQ(log.positions.back(), 64);
    // The polls fall before bands 0, 15, 30, 45 and 60.
    EXPECT_EQ(log.cancelCalls, 5);
    CallbackLog stop;
    // Two polls pass and the third stops, before band 30, when part of the result has already been
    // converted.
    stop.cancelAfter = 2;
    ProgressRecord q = stop.Record();
    int32_t out = 12345;
    EXPECT_EQ(pxtConvertLayer(l, PXT_CONVERT_GRAY8, &q, &out), 0u);
    EXPECT_EQ(out, 12345);
    FillRecord fill{1, 2, 3, 10, 0};
    // Reuses the same record, whose log has already used up its two passing polls, so the fill is
    // stopped too. Neither operation writes a code on a cancel.
    EXPECT_EQ(pxtFillColor(l, &fill, &q, &out), 0u);
    EXPECT_EQ(out, 12345);
}

}  // namespace
}  // namespace imaging::ops::testing
