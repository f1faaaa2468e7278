// The shake, ripple, rain-drops and flame filters: the shake's walks against a model of the generator,
// the ripple table and the wave map against Python and numpy models, the flame palette, strengths,
// opacity and the heat grid's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "effect_steps.h"
#include "platform/base/random.h"
#include "platform/win32/clock.h"
#include "platform/win32/time.h"
#include "slideshow/effects/distort/flames.h"
#include "slideshow/effects/distort/shake_ripple.h"
#include "slideshow/effects/distort/wave_map.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class DistortFilters : public EngineTest {
  protected:
    // On the manual clock time moves only when a test advances it, so the rain test can read after
    // Render the same milliseconds that Render used as a seed.
    void SetUp() override { platform::win32::setClockMode(platform::win32::ClockMode::Manual); }
    // The mode is set through a free function and would outlast the fixture, so it is put back for
    // the tests that follow.
    void TearDown() override { platform::win32::setClockMode(platform::win32::ClockMode::Automatic); }
};

// A picture whose pixels name themselves: b = x, g = y, r = 7.
IDirectDrawSurface* namedSurface(int w, int h, int bits) {
    IDirectDrawSurface* s = NewSurface(w, h, bits);
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Coordinates are cut to a byte, so a picture more than 256 pixels wide or high would
            // have repeating names.
            px.insert(px.end(), {uint8_t(x), uint8_t(y), 7});
            if (bits == 32) px.push_back(0);
        }
    SetSurfacePixels(s, px);
    return s;
}

tag_EffectRunDesc filterDesc(const char16_t* name, const int32_t* intensity, int w, int h,
                             COLORREF fill = 0) {
    return StepDesc(name, intensity, 1000, w, h, fill);
}

TEST_F(DistortFilters, ShakeProbabilities) {
    struct Case {
        LUMEFFECT::tag_EFFECTTYPE kind;
        int32_t intensity;
        DWORD elapsed, total;
        int q;
    };
    // For a filter q is 5 times the intensity held to 1..100, so 37 gives 185 and both 0 and -7
    // give 5. For a transition it rises to the middle and falls again, between 5 and 500: 2 of 7
    // gives 2000 / 7 = 285 with the fraction dropped, and 3 of 7 already reaches 500.
    const Case cases[] = {
        {LUMEFFECT::kFilter, 100, 0, 1000, 500},     {LUMEFFECT::kFilter, 0, 0, 1000, 5},
        {LUMEFFECT::kFilter, 1, 0, 1000, 5},         {LUMEFFECT::kFilter, -7, 0, 1000, 5},
        {LUMEFFECT::kFilter, 1000, 0, 1000, 500},    {LUMEFFECT::kFilter, 37, 0, 1000, 185},
        {LUMEFFECT::kTransition, 0, 500, 1000, 500}, {LUMEFFECT::kTransition, 0, 0, 1000, 5},
        {LUMEFFECT::kTransition, 0, 1000, 1000, 5},  {LUMEFFECT::kTransition, 0, 250, 1000, 250},
        {LUMEFFECT::kTransition, 0, 750, 1000, 250}, {LUMEFFECT::kTransition, 0, 2, 7, 285},
        {LUMEFFECT::kTransition, 0, 3, 7, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "I = " << c.intensity << ", " << c.elapsed << " of " << c.total);
        tag_EffectRunDesc d = StepDesc(u"FTShake", &c.intensity, c.total, 4, 4);
        // StepDesc knows nothing of the case's kind, so the type is set on the finished
        // description before the call.
        d.effect.type = c.kind;
        EXPECT_EQ(ShakeProbability(d, c.elapsed), c.q);
    }
}

TEST_F(DistortFilters, ShakeFollowsBothWalksAndBlackensOutsideSources) {
    const int w = 41, h = 23;
    for (int bits : {24, 32}) {
        for (int32_t intensity : {100, 1, 60}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, I = " << intensity);
            IDirectDrawSurface* s = namedSurface(w, h, bits);
            // The effect and the model start from the same seed, so their draws match only while
            // nothing else draws between this line and the end of the step.
            slidora::srand(5);
            // A fill colour that is not black is passed on purpose: pixels without a source must
            // still come out black.
            const auto out = RunStep(u"FTShake", intensity, s, nullptr, 0, 1000, nullptr, RGB(200, 100, 50));
            platform::base::Random15 model(5);
            const int q = 5 * std::clamp(intensity, 1, 100);
            std::vector<int> column(w);
            // The column walk takes the first w draws and the row walk the next h. Both use one
            // generator, so swapping the loops would change every shift.
            for (int x = 0, c = 0; x < w; ++x) {
                const int r = model.next() % 1000;
                // One draw out of 1000 moves the walk by at most one. At q = 500, 0 to 499 steps
                // up, 501 to 999 steps down and only 500 stands still; at q = 5 only 0 to 4 and
                // 996 to 999 move it.
                c += r < q ? 1 : r > 1000 - q ? -1 : 0;
                column[x] = c;
            }
            int black = 0;
            for (int y = 0, sh = 0; y < h; ++y) {
                const int r = model.next() % 1000;
                sh += r < q ? 1 : r > 1000 - q ? -1 : 0;
                for (int x = 0; x < w; ++x) {
                    // The row's walk shifts the source sideways and the column's walk shifts it up
                    // or down, so each pixel combines one value from each.
                    const int sx = x + sh, sy = y + column[x];
                    const uint8_t* got = PixelAt(out, w, bits / 8, x, y);
                    if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
                        ++black;
                        ASSERT_TRUE(got[0] == 0 && got[1] == 0 && got[2] == 0) << x << "," << y;
                    } else {
                        // The pixel's own blue and green bytes name the place it was copied from,
                        // so they can be compared with the source coordinates directly.
                        ASSERT_EQ(got[0], sx) << x << "," << y;
                        ASSERT_EQ(got[1], sy) << x << "," << y;
                        ASSERT_EQ(got[2], 7);
                    }
                    if (bits == 32) {
                        ASSERT_EQ(got[3], 0);
                    }
                }
            }
            // A walk with small q may stay inside the picture, so black pixels are demanded only
            // at full intensity.
            if (intensity == 100) {
                EXPECT_GT(black, 0);
            }
            s->Release();
        }
    }
}

TEST_F(DistortFilters, RippleTableEqualsPython) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    // The amplitude is a triangle wave of period 2a and the sine makes two turns every a samples.
    // Adding 0.5 and cutting toward zero, as a C++ cast to int does, is not rounding for negative
    // values: -0.7 gives 0 and -1.7 gives -1. Python's round or floor would disagree there.
    constexpr const char* kModel = R"(
import math, sys
I, n, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
a = min(max(I, 1), 100) // 2 + 3
d = [math.trunc(0.25 * abs(a - k % (2 * a)) * math.sin(12.5663706 * k / a) + 0.5) for k in range(n)]
open(out, "w").write(" ".join(map(str, d)))
)";
    // These sit at the limits and at the halving: -5, 0 and 1 all give a = 3, 2 and 3 share a = 4,
    // 99 gives 52, and 100 and 5000 both give 53.
    for (int intensity : {-5, 0, 1, 2, 3, 50, 77, 99, 100, 5000}) {
        SCOPED_TRACE(intensity);
        const int n = 2000;
        ASSERT_TRUE(RunPython(folder, kModel,
                              std::to_string(intensity) + " " + std::to_string(n) + " " + folder.path("d")));
        // Both temporary buffers live until the end of this declaration, so the pointer from the
        // first is still valid while the string copies it.
        std::istringstream in(std::string(reinterpret_cast<const char*>(ReadBytes(folder.path("d")).data()),
                                          ReadBytes(folder.path("d")).size()));
        std::vector<int> expected;
        for (int v; in >> v;) expected.push_back(v);
        EXPECT_EQ(RippleOffsets(intensity, n), expected);
    }
    // I = 0 gives a = 3: the pattern repeats every 6 in its amplitude, and d(0) = 0.
    const std::vector<int> d = RippleOffsets(0, 8);
    EXPECT_EQ(d[0], 0);
}

TEST_F(DistortFilters, RippleMovesPixelsByTheTable) {
    const int w = 37, h = 29;
    for (int bits : {24, 32})
        for (int32_t intensity : {0, 50, 100}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, I = " << intensity);
            IDirectDrawSurface* s = namedSurface(w, h, bits);
            const auto out = RunStep(u"FTRipple", intensity, s, nullptr, 123, 1000);
            // The largest index used is x + y = w + h - 2, so w + h entries cover both lookups.
            const std::vector<int> d = RippleOffsets(intensity, w + h);
            int moved = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* got = PixelAt(out, w, bits / 8, x, y);
                    // The sideways offset depends on the row alone, the vertical one on x + y. A
                    // source beyond the edge is clamped to it, where the shake would show black.
                    // The elapsed time, 123, plays no part in the expected result.
                    ASSERT_EQ(got[0], std::clamp(x + d[y], 0, w - 1));
                    ASSERT_EQ(got[1], std::clamp(y + d[x + y], 0, h - 1));
                    moved += got[0] != x || got[1] != y;
                }
            if (intensity >= 50) {
                EXPECT_GT(moved, 0);  // at a = 3 every offset rounds to 0
            }
            s->Release();
        }
}

// The draws of one drop: depth, radius, y, x.
struct DropDraw {
    int x, y, r, depth;
};
// The four draws must be taken in this order for the model to stay in step with the generator. For
// draws up to 32767, dividing by 65536 keeps depth and radius below half their scale: a scale of
// 1000 gives at most 499.
DropDraw drawDrop(platform::base::Random15& g, int w, int h, int64_t depthScale, int64_t radiusScale) {
    DropDraw d{};
    d.depth = static_cast<int>(g.next() * depthScale / 65536);
    d.r = static_cast<int>(g.next() * radiusScale / 65536);
    // Dividing by 32767 lets the largest draw give y = h, one past the last row, and x = w
    // likewise. modelDrop rejects such a drop.
    d.y = static_cast<int>(int64_t{g.next()} * h / 32767);
    d.x = static_cast<int>(int64_t{g.next()} * w / 32767);
    return d;
}

void modelDrop(std::vector<int32_t>& a, int w, int h, const DropDraw& d) {
    // Touching the far edge is allowed, since the loops stop before y + r and x + r. A drop that
    // would cross an edge is dropped whole, not clipped.
    if (d.x + d.r > w || d.y + d.r > h || d.x - d.r < 0 || d.y - d.r < 0 || d.r <= 0) return;
    // The distance test is strict, so radius 1 marks only the centre cell. Cells are set to -depth
    // rather than lowered by it, so repeating the same drop changes nothing.
    for (int j = d.y - d.r; j < d.y + d.r; ++j)
        for (int i = d.x - d.r; i < d.x + d.r; ++i)
            if ((j - d.y) * (j - d.y) + (i - d.x) * (i - d.x) < d.r * d.r) a[j * w + i] = -d.depth;
}

TEST_F(DistortFilters, RainFirstStepHoldsTwentyCoincidentDropsAndTwoNew) {
    // The clock's milliseconds seed the drops, so it is moved to a definite value before the first
    // step.
    platform::win32::advance(12345678);  // a clock of some milliseconds
    const int w = 160, h = 120;
    IDirectDrawSurface* s = NoiseSurface(w, h, 32, 9);
    IDirectDrawSurface* out = NewSurface(w, h, 32);
    const int32_t intensity = 100;
    const tag_EffectRunDesc d = filterDesc(u"FTRain Drops", &intensity, w, h);
    CFilterRainDrops rain;
    ASSERT_TRUE(rain.Render(d, s, nullptr, &out, 0));
    ASSERT_NE(rain.waveMap(), nullptr);
    // The heights before the step's propagation are the previous array now.
    const DWORD ms = platform::win32::timeGetTime();
    std::vector<int32_t> model(static_cast<size_t>(w) * h);
    platform::base::Random15 g(ms);
    DropDraw first{};
    for (int i = 0; i < 20; ++i) {
        // Seeding again with the same milliseconds before each drop makes all twenty identical,
        // and together they mark the heights of a single one.
        g.seed(ms);
        const DropDraw drop = drawDrop(g, w, h, 1000, std::max(w, h) / 6);
        if (i == 0) first = drop;
        EXPECT_EQ(drop.x, first.x);
        EXPECT_EQ(drop.y, first.y);
        modelDrop(model, w, h, drop);
    }
    // The two new drops carry on from the generator as the twentieth left it, without another
    // seed. Their scales here are 180 for the depth and 160 / 8 / 10 + 100 / 15 = 2 + 6 = 8 for
    // the radius.
    for (int i = 0; i < 2; ++i)
        modelDrop(model, w, h, drawDrop(g, w, h, intensity + 80, std::max(w, h) / 8 / 10 + intensity / 15));
    // Propagation writes its result over the older array and then swaps the two, so the heights
    // that held the drops survive untouched as the previous array.
    const int32_t* held = rain.waveMap()->previous();
    EXPECT_TRUE(std::equal(model.begin(), model.end(), held));
    // If every drop were rejected, two empty maps would compare equal, so at least one height must
    // be set.
    EXPECT_GT(std::count_if(model.begin(), model.end(), [](int32_t v) { return v != 0; }), 0);
    out->Release();
    s->Release();
}

TEST_F(DistortFilters, DropsThatWouldLeaveTheMapAreNotMade) {
    CWaveMap map(20, 10, 32);
    ASSERT_TRUE(map.ok());
    // The 200 cells of the 20 by 10 map are cleared here and after every case, so each count sees
    // only its own drop.
    std::fill_n(map.current(), 200, 0);
    struct Case {
        int x, y, r;
        bool made;
    };
    // The first two drops touch the edges exactly: 15 + 5 = 20 is the width and fits, while 16 + 5
    // does not. Radius 1 at (1, 1) still marks its one cell. INT32_MAX plus a radius overflows an
    // int, so that drop has to be refused without relying on the plain sum.
    const Case cases[] = {{5, 5, 5, true},  {15, 5, 5, true}, {16, 5, 5, false}, {4, 5, 5, false},
                          {5, 4, 5, false}, {5, 6, 5, false}, {10, 5, 0, false}, {10, 5, -1, false},
                          {1, 1, 1, true},  {19, 9, 1, true}, {20, 9, 1, false}, {INT32_MAX, 5, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.r);
        map.Drop(c.x, c.y, c.r, 77);
        const int made = static_cast<int>(std::count(map.current(), map.current() + 200, -77));
        EXPECT_EQ(made > 0, c.made);
        std::fill_n(map.current(), 200, 0);
    }
}

TEST_F(DistortFilters, RainOnTwoRowsShowsTheFillColourOnly) {
    // Refraction covers rows 1 to h - 2, so a picture of one or two rows has none and the output
    // keeps the fill colour.
    for (int h : {1, 2}) {
        IDirectDrawSurface* s = NoiseSurface(9, h, 24, 3);
        const auto out =
            ColourBytes(RunStep(u"FTRain Drops", 50, s, nullptr, 0, 1000, nullptr, RGB(1, 2, 3)), 3);
        ASSERT_EQ(out.size(), 9u * h * 3);
        // RGB(1, 2, 3) names red first, while the surface stores blue first, so the bytes read 3,
        // 2, 1.
        for (size_t i = 0; i < out.size(); i += 3)
            ASSERT_TRUE(out[i] == 3 && out[i + 1] == 2 && out[i + 2] == 1);
        s->Release();
    }
}

TEST_F(DistortFilters, WaveMapEqualsTheNumpyModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    // The model works on the flat array, so the left neighbour of a row's first cell is the last
    // cell of the row above. Its right shifts round down: -3 >> 1 is -2. Pixels whose source falls
    // outside keep what the destination held.
    constexpr const char* kModel = R"(
import sys
import numpy as np
d = sys.argv[1]
w, h, s, x0, y0, r, depth = map(int, sys.argv[2:9])
cur = np.fromfile(d + "/cur", np.int32).astype(np.int64)
prev = np.fromfile(d + "/prev", np.int32).astype(np.int64)
src = np.fromfile(d + "/src", np.uint8).reshape(h, w, 3)
dst = np.fromfile(d + "/dst", np.uint8).reshape(h, w, 3).copy()
# drop
if not (x0 + r > w or y0 + r > h or x0 - r < 0 or y0 - r < 0 or r <= 0):
    j, i = np.mgrid[y0 - r:y0 + r, x0 - r:x0 + r]
    inside = (j - y0) ** 2 + (i - x0) ** 2 < r * r
    c2 = cur.reshape(h, w)
    c2[j[inside], i[inside]] = -depth
# propagate over the flat index range w .. (h - 1) w - 1
k = np.arange(w, (h - 1) * w)
if k.size:
    v = ((cur[k - w] + cur[k + w] + cur[k - 1] + cur[k + 1]) >> 1) - prev[k]
    prev[k] = v - (v >> s)
cur, prev = prev, cur
# refraction
for y in range(1, h - 1):
    xs = np.arange(w)
    kk = y * w + xs
    sx = xs + cur[kk - 1] - cur[kk + 1]
    sy = y + cur[kk - w] - cur[kk + w]
    ok = (sx >= 0) & (sx < w) & (sy >= 0) & (sy < h)
    dst[y, xs[ok]] = src[sy[ok], sx[ok]]
cur.astype(np.int32).tofile(d + "/cur.out")
prev.astype(np.int32).tofile(d + "/prev.out")
dst.tofile(d + "/dst.out")
)";
    struct Case {
        int w, h, shift, x, y, r, depth, spread;
    };
    // The second and last drops cross an edge and must leave the map alone: 2 - 3 is below 0 and
    // 39 + 2 is past 40. Shift 0 takes away the whole height and leaves 0; shift 31 changes only
    // negative heights, adding 1. A spread of 200 on a map 7 wide sends many sources outside the
    // picture.
    const Case cases[] = {{31, 17, 5, 10, 8, 4, 300, 3},
                          {31, 17, 4, 2, 2, 3, 90, 40},
                          {16, 9, 0, 8, 4, 4, 10, 2},
                          {7, 3, 31, 3, 1, 1, 5, 200},
                          {40, 30, 1, 39, 29, 2, 1, 1}};
    for (const Case& c : cases)
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " shift " << c.shift << ", " << bits);
            CWaveMap map(c.w, c.h, bits);
            ASSERT_TRUE(map.ok());
            const size_t n = static_cast<size_t>(c.w) * c.h;
            const std::vector<uint8_t> a = Noise(n * 4, 11), b = Noise(n * 4, 12);
            for (size_t i = 0; i < n; ++i) {
                // Two noise bytes make a number from 0 to 65535, and the remainder brings it to
                // -spread..spread: with spread 3, % 7 - 3 gives -3 to 3.
                map.current()[i] = int32_t(a[i * 4] | a[i * 4 + 1] << 8) % (2 * c.spread + 1) - c.spread;
                map.previous()[i] = int32_t(b[i * 4] | b[i * 4 + 1] << 8) % (2 * c.spread + 1) - c.spread;
            }
            IDirectDrawSurface* src = NoiseSurface(c.w, c.h, bits, 21);
            IDirectDrawSurface* dst = NoiseSurface(c.w, c.h, bits, 22);
            auto raw = [&](const int32_t* v) {
                std::vector<uint8_t> bytes(n * 4);
                std::memcpy(bytes.data(), v, bytes.size());
                return bytes;
            };
            // The inputs are written before the map is touched, because Drop and Propagate change
            // these same arrays.
            WriteBytes(folder.path("cur"), raw(map.current()));
            WriteBytes(folder.path("prev"), raw(map.previous()));
            // ColourBytes leaves out the filler byte of 32-bit pixels, so one model with 3 bytes
            // per pixel serves both depths.
            WriteBytes(folder.path("src"), ColourBytes(SurfacePixels(src), bits / 8));
            WriteBytes(folder.path("dst"), ColourBytes(SurfacePixels(dst), bits / 8));
            std::ostringstream args;
            args << folder.path("") << " " << c.w << " " << c.h << " " << c.shift << " " << c.x << " " << c.y
                 << " " << c.r << " " << c.depth;
            ASSERT_TRUE(RunPython(folder, kModel, args.str()));
            // These calls follow the model's order: the drop must be in the current heights before
            // they spread, and the refraction reads the heights after the swap.
            map.Drop(c.x, c.y, c.r, c.depth);
            map.Propagate(c.shift);
            map.SetSurfaces(dst, src);
            map.RenderMap();
            EXPECT_EQ(raw(map.current()), ReadBytes(folder.path("cur.out")));
            EXPECT_EQ(raw(map.previous()), ReadBytes(folder.path("prev.out")));
            // The destination began as noise, so this also checks the first and last rows and the
            // pixels without a source, which must keep their old bytes.
            EXPECT_EQ(ColourBytes(SurfacePixels(dst), bits / 8), ReadBytes(folder.path("dst.out")));
            EXPECT_EQ(SurfacePixels(src).size(), n * bits / 8);
            src->Release();
            dst->Release();
        }
}

TEST_F(DistortFilters, FlamePaletteEntries) {
    for (int i = 0; i <= 34; ++i) EXPECT_EQ(FlamePalette[i], 0u) << i;
    EXPECT_NE(FlamePalette[35], 0u);
    // The palette is not monotonic: entry 96 falls below its neighbour, which is why the loop
    // further down leaves out the comparisons at 96 and 97.
    EXPECT_LT(FlamePalette[96], FlamePalette[94]);
    EXPECT_EQ(FlamePalette[94], FlamePalette[95]);
    // Entries are 5-6-5 values: red 14, green 4 and no blue here, and red 31, green 30, blue 5 for
    // the hottest entry.
    EXPECT_EQ(FlamePalette[96], (14u << 11) | (4u << 5));
    EXPECT_EQ(FlamePalette[255], (31u << 11) | (30u << 5) | 5u);
    for (int i = 1; i < 256; ++i)
        if (i != 96 && i != 97) {
            EXPECT_GE(FlamePalette[i], FlamePalette[i - 1]) << i;
        }
    // Heat 1 .. 45 maps to the black entries.
    EXPECT_EQ(45 * 255 / kFlameHeat, 34);
    // The division drops the fraction. With the heat of 330 used in the grids here, 45 * 255 / 330
    // is 34.8 and gives 34, while 46 gives 35, the first entry with colour.
    EXPECT_EQ(46 * 255 / kFlameHeat, 35);
}

TEST_F(DistortFilters, FlameStrengthsAndOpacity) {
    struct Case {
        int p;
        bool fade;
        int s;
    };
    // Without the fade the strength climbs to 22 and stays there at 100. With it the strength is
    // 11 around the middle and back to 0 at 100. A negative p counts as no strength.
    const Case cases[] = {{0, false, 0},  {99, false, 22}, {100, false, 22}, {50, true, 11}, {51, true, 11},
                          {100, true, 0}, {49, true, 11},  {8, false, 1},    {-3, false, 0}};
    for (const Case& c : cases) EXPECT_EQ(FlameStrength(c.p, c.fade), c.s) << c.p << " " << c.fade;
    // Entry 255 is 64453, and 64453 * 22 times the factor is about 440, well above a byte, so the
    // next line shows the opacity held at 255.
    const double raw = double(FlamePalette[255]) * 22 * double(0.00031030364f);
    EXPECT_NEAR(raw, 440, 1);
    EXPECT_EQ(FlameOpacity(FlamePalette[255], 22), 255);
    EXPECT_EQ(FlameOpacity(FlamePalette[34], 22), 0);
    EXPECT_EQ(FlameOpacity(FlamePalette[100], 11),
              int(double(FlamePalette[100]) * 11 * double(0.00031030364f)));
}

// The heat grid after seeding and three spreads, written from the rules one cell at a time.
std::vector<int16_t> modelGrid(std::vector<int16_t> g, int w, int h, platform::base::Random15& random) {
    // Each call uses one draw and only its lowest bit, so a cell is either fully hot or cold.
    auto heat = [&random] { return int16_t(random.next() & 1 ? 330 : 0); };
    // The flag is not reset for each column. With five rows, an odd count, columns alternate:
    // column 0 seeds at rows 0, 2 and 4, column 1 at rows 1 and 3.
    bool t = false;
    for (int x = 0; x < w; ++x)
        for (int j = 0; j < std::min(h, 5); ++j) {
            if (!t) {
                g[j * w + x] = heat();
                // Rows above are drawn again, and the later draw wins. The number of draws matters
                // as much as the values: column 0 of a tall grid uses 1 + 3 + 3 = 7 and column 1
                // uses 2 + 3 = 5.
                if (j >= 1) g[(j - 1) * w + x] = heat();
                if (j >= 2) g[(j - 2) * w + x] = heat();
            }
            t = !t;
        }
    for (int pass = 0; pass < 3; ++pass) {
        // The spread works in place in rising order, so cells two or more rows in already average
        // values from the same pass. Neighbours at the sides wrap into the adjacent row. Heats of
        // 330, 330, 0 and 0 give 660 >> 2 = 165.
        for (int k = 2 * w; k < w * h; ++k)
            g[k] = int16_t((g[k - 2 * w] + g[k - w - 1] + g[k - w + 1] + g[k]) >> 2);
        // The spread starts at row 2, so row 1 is refreshed as a copy of row 0 after each pass. A
        // grid of one row has no row 1 to write.
        if (h >= 2)
            for (int i = 0; i < w; ++i) g[w + i] = g[i];
    }
    return g;
}

TEST_F(DistortFilters, FlamesSeedSpreadAndBlendEqualTheModel) {
    struct Case {
        int w, h;
        int32_t intensity;
    };
    // The small sizes reach the limits: one column, where the neighbours fall in the same column,
    // one row, where nothing spreads, and two rows, where only the copy runs.
    const Case cases[] = {{23, 17, 100}, {1, 9, 100}, {8, 1, 100}, {8, 2, 60}, {31, 40, 30}, {2, 3, 100}};
    for (const Case& c : cases)
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " I = " << c.intensity << ", " << bits);
            IDirectDrawSurface* s = NoiseSurface(c.w, c.h, bits, 5);
            IDirectDrawSurface* out = NewSurface(c.w, c.h, bits);
            const tag_EffectRunDesc d = filterDesc(u"FTFlames", &c.intensity, c.w, c.h);
            CFilterFlames flames;
            slidora::srand(9);
            platform::base::Random15 random(9);
            std::vector<int16_t> grid(static_cast<size_t>(c.w) * c.h);
            // The grid and the generator are carried from step to step, as the effect keeps its
            // heat between renders. A surplus draw in one step would show in the next.
            for (int step = 0; step < 4; ++step) {
                ASSERT_TRUE(flames.Render(d, s, nullptr, &out, 40 * step));
                grid = modelGrid(grid, c.w, c.h, random);
                ASSERT_NE(flames.heat(), nullptr);
                ASSERT_TRUE(std::equal(grid.begin(), grid.end(), flames.heat())) << "step " << step;
            }
            // The last step's blend of the picture by the grid.
            const int p = std::min<int>(c.intensity, 100) >= 100 ? 99 : c.intensity - 1;
            // p is one less than the intensity and at most 99: 60 gives 59, 100 gives 99.
            const int st = FlameStrength(p, false);
            const auto in = SurfacePixels(s), got = SurfacePixels(out);
            const int bpp = bits / 8;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // Grid row 0 is the bottom row of the picture, so the seeded rows put the fire
                    // at the foot.
                    const int v = grid[(c.h - 1 - y) * c.w + x];
                    const uint8_t* pi = PixelAt(in, c.w, bpp, x, y);
                    const uint8_t* po = PixelAt(got, c.w, bpp, x, y);
                    if (v <= 0) {
                        ASSERT_TRUE(std::equal(pi, pi + 3, po));
                        continue;
                    }
                    // Heat 330 picks entry 255 and 165 picks 127, the fraction being dropped.
                    const uint32_t col = FlamePalette[v * 255 / 330];
                    const unsigned a = unsigned(FlameOpacity(col, st));
                    // Opens the 5-6-5 entry into blue, green and red bytes with the low bits left
                    // at zero: the hottest entry gives 40, 120 and 248.
                    const unsigned comp[3] = {(col & 0x1F) * 8, (col >> 3) & 0xFC, (col >> 8) & 0xF8};
                    // The weights a and 255 - a always add up to 255, so opacity 0 returns the
                    // picture's byte and 255 the flame's.
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(po[k], (comp[k] * a + pi[k] * (255 - a)) / 255) << x << "," << y;
                }
            out->Release();
            s->Release();
        }
}

TEST_F(DistortFilters, FlameHeatOfBlackEntriesLeavesThePicture) {
    const int w = 15, h = 6;
    IDirectDrawSurface* s = NoiseSurface(w, h, 32, 4);
    const auto before = SurfacePixels(s);
    CFilterFlames flames;
    flames.EnsureHeatBuffer(w, h);
    ASSERT_NE(flames.heat(), nullptr);
    // Heats run from 1 to 45, all above zero, so these cells are not skipped as cold. They reach
    // the palette, find black entries and must still leave the picture alone.
    for (int i = 0; i < w * h; ++i) flames.heat()[i] = int16_t(1 + i % 45);
    flames.BlendFlames(s, 99, false);
    EXPECT_EQ(SurfacePixels(s), before);
    s->Release();
}

TEST_F(DistortFilters, FlamesAtLowIntensityShowTheFirstPicture) {
    // INT32_MIN has nothing below it, so taking one off the intensity before limiting it would
    // overflow.
    for (int32_t intensity : {INT32_MIN, 0, 1}) {
        IDirectDrawSurface* s = NoiseSurface(19, 13, 24, 8);
        EXPECT_EQ(RunStep(u"FTFlames", intensity, s, nullptr, 0, 1000), SurfacePixels(s)) << intensity;
        s->Release();
    }
}

TEST_F(DistortFilters, HeatGridLifetime) {
    const int w = 12, h = 60;
    IDirectDrawSurface* s = NoiseSurface(w, h, 24, 4);
    CFilterFlames flames;
    EXPECT_TRUE(flames.DrawFlames(s, 50, w, h, true));
    // The pointer is kept so that a later draw can be shown to reuse this very buffer.
    int16_t* grid = flames.heat();
    ASSERT_NE(grid, nullptr);
    // A cell is a 16-bit integer, so 12 * 60 cells take 1440 bytes.
    EXPECT_EQ(flames.heatBytes(), uint32_t(w * h * 2));
    // A smaller picture keeps the grid; p = 0 clears all of it before seeding.
    std::fill_n(grid, w * h, int16_t(330));
    // The first DrawFlames has already used the generator, so the seed is set here, just before
    // the draw that the model follows.
    slidora::srand(3);
    platform::base::Random15 random(3);
    EXPECT_TRUE(flames.DrawFlames(s, 0, w, h / 2, true));
    EXPECT_EQ(flames.heat(), grid);
    // The smaller picture uses only the first 12 * 30 = 360 cells, and the model starts them from
    // zero.
    std::vector<int16_t> model = modelGrid(std::vector<int16_t>(w * h / 2), w, h / 2, random);
    // The other 360 cells are expected to be zero too. If only the part in use were cleared, the
    // 330s written above would remain in them.
    model.resize(w * h, 0);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), grid));
    // A larger one replaces it.
    IDirectDrawSurface* big = NoiseSurface(w, h + 1, 24, 4);
    EXPECT_TRUE(flames.DrawFlames(big, 30, w, h + 1, true));
    // One more row needs 12 * 61 * 2 = 1464 bytes, more than the 1440 held, so the byte count
    // shows the replacement.
    EXPECT_EQ(flames.heatBytes(), uint32_t(w * (h + 1) * 2));
    // p >= 100 draws, then releases.
    EXPECT_TRUE(flames.DrawFlames(big, 100, w, h + 1, true));
    EXPECT_EQ(flames.heat(), nullptr);
    EXPECT_EQ(flames.heatBytes(), 0u);
    big->Release();
    s->Release();
}

}  // namespace
