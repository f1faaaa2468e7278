// The geometric and hold filters: the worked rectangles on pictures whose pixels name their own place,
// ImageMagick and Pillow as oracles for the flips, turns, negative, solarize and grey scale, the lake's
// shared phase and the refusals.
#include "slideshow/effects/filters/geometric_filters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effect_steps.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/filters/hold_filters.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class GeometricFilters : public EngineTest {};

constexpr uint8_t kFill = 0xEE;  // blue, green and red of the output's fill
constexpr COLORREF kFillColour = RGB(kFill, kFill, kFill);

// A picture whose pixel (x, y) is (x, y, 100) so that every output pixel tells where it came from.
IDirectDrawSurface* placeSurface(int w, int h, int bits) {
    IDirectDrawSurface* s = NewSurface(w, h, bits);
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            px.insert(px.end(), {uint8_t(x), uint8_t(y), 100});
            if (bits == 32) px.push_back(0);
        }
    SetSurfacePixels(s, px);
    return s;
}

struct Place {
    int x, y;  // -1, -1: the fill
};

// Runs the filter on a W x H place picture (32 bits) and returns for each output pixel its source.
std::vector<Place> places(const char16_t* name, int32_t intensity, int w, int h, DWORD elapsed = 0,
                          DWORD total = 1000, int* outWidth = nullptr) {
    IDirectDrawSurface* s = placeSurface(w, h, 32);
    int32_t param = intensity;
    EffectInstance instance(StepDesc(name, &param, total, w, h, kFillColour));
    IDirectDrawSurface* out = nullptr;
    EXPECT_TRUE(instance.Apply(s, nullptr, &out, elapsed));
    DWORD ow = 0;
    GetSurfaceInfo(out, &ow, nullptr, nullptr);
    if (outWidth) *outWidth = static_cast<int>(ow);
    const auto px = SurfacePixels(out);
    std::vector<Place> result;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i] == kFill && px[i + 1] == kFill && px[i + 2] == kFill)
            result.push_back({-1, -1});
        else
            result.push_back({px[i], px[i + 1]});
        EXPECT_EQ(px[i + 3], 0);
    }
    out->Release();
    s->Release();
    return result;
}

TEST_F(GeometricFilters, Mirrors) {
    const auto table = places(u"FTTableMirror", 0, 4, 5);
    for (int x = 0; x < 4; ++x) {
        const int rows[5] = {0, 1, -1, 1, 0};
        for (int y = 0; y < 5; ++y) {
            const Place p = table[y * 4 + x];
            EXPECT_EQ(p.y, rows[y]) << x << "," << y;
            if (rows[y] >= 0) {
                EXPECT_EQ(p.x, x);
            }
        }
    }
    const auto wall = places(u"FTWallMirror", 0, 6, 3);
    const int cols[6] = {0, 1, 2, 2, 1, 0};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(wall[y * 6 + x].x, cols[x]);
            EXPECT_EQ(wall[y * 6 + x].y, y);
        }
}

TEST_F(GeometricFilters, FlipsAndTurnsMoveCorners) {
    struct Case {
        const char16_t* name;
        int outWidth;
        Place topLeft, topRight;
    };
    const int w = 7, h = 5;
    const Case cases[] = {
        {u"FTFlipVert", w, {0, h - 1}, {w - 1, h - 1}},     {u"FTFlipHorz", w, {w - 1, 0}, {0, 0}},
        {u"FTFlipHorzVert", w, {w - 1, h - 1}, {0, h - 1}}, {u"FTRotateRight", h, {0, h - 1}, {0, 0}},
        {u"FTRotateLeft", h, {w - 1, 0}, {w - 1, h - 1}},
    };
    for (const Case& c : cases) {
        int ow = 0;
        const auto p = places(c.name, 0, w, h, 0, 1000, &ow);
        EXPECT_EQ(ow, c.outWidth);
        EXPECT_EQ(p[0].x, c.topLeft.x);
        EXPECT_EQ(p[0].y, c.topLeft.y);
        EXPECT_EQ(p[ow - 1].x, c.topRight.x);
        EXPECT_EQ(p[ow - 1].y, c.topRight.y);
    }
}

TEST_F(GeometricFilters, RotationSizes) {
    IDirectDrawSurface* s = NoiseSurface(640, 480, 24, 4);
    for (const char16_t* name : {u"FTRotateRight", u"FTRotateLeft"}) {
        int32_t param = 0;
        EffectInstance instance(StepDesc(name, &param, 1000, 640, 480));
        IDirectDrawSurface* out = nullptr;
        ASSERT_TRUE(instance.Apply(s, nullptr, &out, 0));
        DWORD w = 0, h = 0, bits = 0;
        GetSurfaceInfo(out, &w, &h, &bits);
        EXPECT_EQ(w, 480u);
        EXPECT_EQ(h, 640u);
        EXPECT_EQ(bits, 24u);
        // The next step makes a new output of the picture's size again.
        ASSERT_TRUE(instance.Apply(s, nullptr, &out, 40));
        out->Release();
    }
    s->Release();
}

TEST_F(GeometricFilters, MultiplyCells) {
    // I = 25 on 64 x 48: 3 x 3 cells of 21 x 16; column 63 keeps the fill.
    const auto p = places(u"FTMultiply", 25, 64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const Place got = p[y * 64 + x];
            if (x == 63) {
                ASSERT_EQ(got.x, -1) << y;
                continue;
            }
            // Nearest stretch of 64 x 48 into 21 x 16: column c takes c * 64 / 21.
            ASSERT_EQ(got.x, (x % 21) * 64 / 21) << x << "," << y;
            ASSERT_EQ(got.y, (y % 16) * 48 / 16) << x << "," << y;
        }
    // I = 0: one cell, the picture itself; I = 99: 10 x 10 cells.
    const auto same = places(u"FTMultiply", 0, 20, 10);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(same[i].x, i % 20);
    const auto many = places(u"FTMultiply", 99, 40, 30);
    EXPECT_EQ(many[4 * 40 + 4].x, 0);
    EXPECT_EQ(many[3 * 40 + 36].x, 0);
    EXPECT_EQ(many[5 * 40 + 39].y, 20);
}

TEST_F(GeometricFilters, CubeRepeat) {
    const int w = 64, h = 48;
    const auto p = places(u"FTCube Repeat", 50, w, h);
    auto at = [&](int x, int y) { return p[y * w + x]; };
    // Centre (19, 14, 44, 33): the whole picture stretched into 25 x 19.
    EXPECT_EQ(at(19, 14).x, 0);
    EXPECT_EQ(at(19, 14).y, 0);
    EXPECT_EQ(at(43, 32).x, 24 * 64 / 25);
    EXPECT_EQ(at(43, 32).y, 18 * 48 / 19);
    // The innermost left-wall column 18 spans rows 14-33 and shows columns 60-63 (row 33 is then
    // drawn over by the first bottom-wall row).
    for (int y = 14; y < 33; ++y) {
        EXPECT_GE(at(18, y).x, 60) << y;
        EXPECT_LE(at(18, y).x, 63) << y;
        EXPECT_EQ(at(44, y).x, at(18, y).x) << y;  // its mirror
    }
    // Column 63 is never drawn; rows 14-33 of column 0 come from the outermost wall line.
    for (int y = 0; y < h; ++y) EXPECT_EQ(at(63, y).x, -1) << y;
    EXPECT_EQ(at(0, 24).x, 0);
}

TEST_F(GeometricFilters, HoldFiltersRollAtElapsed900) {
    const int w = 64, h = 48;
    // Source row of each output row (-1 for the bar, -2 for the squeezed line).
    auto rowsOf = [&](const char16_t* name, DWORD elapsed) {
        const auto p = places(name, 50, w, h, elapsed, 5000);
        std::vector<int> rows(h);
        for (int y = 0; y < h; ++y) rows[y] = p[y * w + 3].y;
        return rows;
    };
    auto colsOf = [&](const char16_t* name, DWORD elapsed) {
        const auto p = places(name, 50, h, w, elapsed, 5000);
        std::vector<int> cols(h);
        for (int x = 0; x < h; ++x) cols[x] = p[3 * h + x].x;
        return cols;
    };
    std::vector<int> top(h), bottom(h);
    for (int y = 0; y < h; ++y) {
        top[y] = y >= 35 ? y - 30 : y < 30 ? y + 18 : -1;
        bottom[y] = y <= 10 ? y + 32 : y >= 16 ? y - 16 : -1;
    }
    auto lineFirst = [](std::vector<int> v, int line) {
        v[line] = 0;  // the squeezed picture's line shows its top row at the pixel we read
        return v;
    };
    EXPECT_EQ(rowsOf(u"FTVertHoldTop", 900), lineFirst(top, 31));
    EXPECT_EQ(rowsOf(u"FTVertHoldBottom", 900), lineFirst(bottom, 14));
    // The horizontal ones roll columns the same way (a 48-wide picture here).
    EXPECT_EQ(colsOf(u"FTHorzHoldLeft", 900), lineFirst(top, 31));
    EXPECT_EQ(colsOf(u"FTHorzHoldRight", 900), lineFirst(bottom, 14));
    // At elapsed 0 and past the total (the roll stops) the picture is unchanged or held.
    std::vector<int> identity(h);
    for (int y = 0; y < h; ++y) identity[y] = y;
    EXPECT_EQ(rowsOf(u"FTVertHoldTop", 0), identity);
    EXPECT_EQ(rowsOf(u"FTVertHoldBottom", 0), identity);
    const HoldBar b480 = HoldBarFor(480), b640 = HoldBarFor(640), b120 = HoldBarFor(120);
    EXPECT_EQ(b480.size, 24);
    EXPECT_EQ(b480.lineFrom, 14);
    EXPECT_EQ(b480.lineTo, 16);
    EXPECT_EQ(b640.size, 32);
    EXPECT_EQ(b640.lineFrom, 19);
    EXPECT_EQ(b640.lineTo, 21);
    EXPECT_EQ(b120.size, 6);
    EXPECT_EQ(b120.lineFrom, 3);
    EXPECT_EQ(b120.lineTo, 4);
}

TEST_F(GeometricFilters, LakeWithoutRippleAndItsSharedPhase) {
    CFilterLake::resetShared();
    const int w = 8, h = 20;
    const auto p = places(u"FTLake", 0, w, h);
    for (int y = 0; y < h; ++y) {
        // Upper half: the picture squeezed; lower half: its upside-down copy squeezed.
        const int expected = y < 10 ? y * 2 : (h - 1) - (y - 10) * 2;
        EXPECT_EQ(p[y * w].y, expected) << y;
    }
    EXPECT_EQ(CFilterLake::phase(), 1);
    places(u"FTLake", 0, w, h, 40);
    EXPECT_EQ(CFilterLake::phase(), 2);
    places(u"FTLake", 30, w, h, 80);  // a new intensity holds the phase for one step
    EXPECT_EQ(CFilterLake::phase(), 2);
    places(u"FTLake", 30, w, h, 120);
    EXPECT_EQ(CFilterLake::phase(), 3);
    for (int i = 0; i < 60; ++i) places(u"FTLake", 30, w, h, 160);
    EXPECT_LE(CFilterLake::phase(), 47);
    places(u"FTLake", 30, w, h, 0);
    EXPECT_EQ(CFilterLake::phase(), 1);
}

// ImageMagick's flips and turns and Pillow's invert, solarize and grey conversion on one noise picture.
TEST_F(GeometricFilters, EqualImageMagickAndPillow) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    const int w = 23, h = 13;
    struct Oracle {
        const char16_t* name;
        std::string command;  // {in} {out} {size}
        int tolerance;
    };
    const std::string magick = "/usr/bin/convert -size {size} -depth 8 rgb:{in} ";
    const std::string pil =
        "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageOps; "
        "im = Image.frombytes('RGB', ({w}, {h}), open('{in}', 'rb').read()); ";
    const Oracle oracles[] = {
        {u"FTFlipVert", magick + "-flip rgb:{out}", 0},
        {u"FTFlipHorz", magick + "-flop rgb:{out}", 0},
        {u"FTFlipHorzVert", magick + "-rotate 180 rgb:{out}", 0},
        {u"FTRotateRight", magick + "-rotate 90 rgb:{out}", 0},
        {u"FTRotateLeft", magick + "-rotate 270 rgb:{out}", 0},
        {u"FTNegative", pil + "open('{out}', 'wb').write(ImageOps.invert(im).tobytes())\"", 0},
        {u"FTSolarize", pil + "open('{out}', 'wb').write(ImageOps.solarize(im, threshold=128).tobytes())\"",
         0},
        {u"FTGrayScale", pil + "open('{out}', 'wb').write(im.convert('L').convert('RGB').tobytes())\"", 2},
    };
    auto fill = [&](std::string text) {
        const std::pair<std::string, std::string> keys[] = {
            {"{in}", folder.path("in.rgb")},
            {"{out}", folder.path("out.rgb")},
            {"{size}", std::to_string(w) + "x" + std::to_string(h)},
            {"{w}", std::to_string(w)},
            {"{h}", std::to_string(h)}};
        for (const auto& [key, value] : keys)
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    };
    auto swapRedBlue = [](std::vector<uint8_t> v) {
        for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
        return v;
    };
    for (int bits : {24, 32}) {
        IDirectDrawSurface* s = NoiseSurface(w, h, bits, 8);
        WriteBytes(folder.path("in.rgb"), swapRedBlue(ColourBytes(SurfacePixels(s), bits / 8)));
        for (const Oracle& o : oracles) {
            SCOPED_TRACE(fill(o.command) + ", " + std::to_string(bits) + " bits");
            ASSERT_EQ(Shell(fill(o.command)), 0);
            const auto expected = ReadBytes(folder.path("out.rgb"));
            const auto got = swapRedBlue(ColourBytes(RunStep(o.name, 0, s, nullptr, 0, 100), bits / 8));
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], o.tolerance) << "byte " << i;
        }
        s->Release();
    }
}

TEST_F(GeometricFilters, FailuresLeaveTheOutputAlone) {
    IDirectDrawSurface* s = placeSurface(6, 4, 24);
    const int32_t param = 50;
    const tag_EffectRunDesc d = StepDesc(u"FTRotateRight", &param, 100, 6, 4);
    CFilterRotateRight right;
    CFilterFlipVert flip;
    CFilterFlipHorzVert half;
    IDirectDrawSurface* none = nullptr;
    EXPECT_FALSE(right.Render(d, nullptr, nullptr, &none, 0));
    EXPECT_FALSE(right.Render(d, s, nullptr, &none, 0));
    EXPECT_FALSE(right.Render(d, s, nullptr, nullptr, 0));
    // A 16-bit picture has no pixel loop; the output it was given stays.
    IDirectDrawSurface* deep = NewSurface(6, 4, 16);
    IDirectDrawSurface* out = NewSurface(6, 4, 16);
    IDirectDrawSurface* kept = out;
    EXPECT_FALSE(right.Render(d, deep, nullptr, &out, 0));
    EXPECT_EQ(out, kept);
    EXPECT_FALSE(flip.Render(d, deep, nullptr, &out, 0));
    EXPECT_FALSE(half.Render(d, deep, nullptr, &out, 0));
    // Without a DirectDraw object no turned surface can be made.
    IDirectDrawSurface* o24 = NewSurface(6, 4, 24);
    IDirectDraw* dd = GetEffectDirectDraw();
    SetEffectDirectDraw(nullptr);
    IDirectDrawSurface* before = o24;
    EXPECT_FALSE(right.Render(d, s, nullptr, &o24, 0));
    CFilterLake lake;
    EXPECT_FALSE(lake.Render(d, s, nullptr, &o24, 0));
    SetEffectDirectDraw(dd);
    EXPECT_EQ(o24, before);
    for (IDirectDrawSurface* x : {s, deep, out, o24}) x->Release();
}

}  // namespace
