// The neighbourhood filters: a numpy model of the six formulas on noise at both depths and several
// intensities, and the worked cases (block sizes, uniform pictures, narrow pictures).
#include "slideshow/effects/filters/neighbourhood_filters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effect_steps.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// An empty fixture over EngineTest that only groups the tests. Each one makes and releases its own
// surfaces, so they can run in any order.
class NeighbourhoodFilters : public EngineTest {};

// in.raw (h x w x 3, b g r) -> out.raw for filter name and intensity.
constexpr const char* kModel = R"(
import sys
import numpy as np
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
P = np.fromfile(src, np.uint8).reshape(h, w, 3).astype(np.int64)

def tdiv(a, b):  # division truncating toward zero
    return np.sign(a) * (np.abs(a) // b)

def clampidx(v, n):
    return np.clip(v, 0, n - 1)

def model(name, I):
    I = max(0, min(100, I))
    O = np.zeros_like(P)
    if name == 'mosaic':
        q = abs(I - 50) * (-75 if I < 50 else 25)
        q = -((-q) // 50) if q < 0 else q // 50
        s = (78 + q) // 4
        if s == 0:
            O = P.copy()
        else:
            bw, bh = min(s, w), min(s, h)
            for y0 in range(0, h, bh):
                for x0 in range(0, w, bw):
                    blk = P[y0:y0 + bh, x0:x0 + bw]
                    O[y0:y0 + bh, x0:x0 + bw] = blk.sum(axis=(0, 1)) // (blk.shape[0] * blk.shape[1])
    elif name == 'emboss':
        d = min(I // 10 + 1, w // 2, h // 2)
        O[:, :] = 128
        S = P.sum(axis=2)
        for y in range(d, h - d):
            for x in range(d, w - d):
                O[y, x] = np.clip(tdiv(S[y, x] - S[y, x + d], 3) + 128, 0, 255)
    elif name in ('sketch', 'neon'):
        th = 2 * I
        O[:, :] = 255 if name == 'sketch' else 0
        for y in range(1, h - 1):
            for x in range(1, w - 1):
                gy = 2 * (P[y + 1, x] - P[y - 1, x]) + P[y + 1, x - 1] + P[y + 1, x + 1] - P[y - 1, x + 1] - P[y - 1, x - 1]
                gx = 2 * (P[y, x + 1] - P[y, x - 1]) + P[y - 1, x + 1] + P[y + 1, x + 1] - P[y - 1, x - 1] - P[y + 1, x - 1]
                e = np.abs(gx) + np.minimum(np.abs(gy), 255)
                if name == 'sketch':
                    v = np.minimum(e, 255).sum() // 3
                    O[y, x] = 255 - v if v >= th else 255
                else:
                    O[y, x] = np.where(e < th, 0, np.minimum(e, 255))
    elif name == 'sharpen':
        g = 5 * I + 5
        G = (50 + np.arange(256) * g) // 100
        xs = np.arange(w)
        Hs = sum(P[:, clampidx(xs + k, w)] for k in (-1, 0, 1))
        Hp = (Hs + 1) // 3
        ys = np.arange(h)
        Vs = sum(Hp[clampidx(ys + k, h)] for k in (-1, 0, 1))
        b = (Vs + 1) // 3
        delta = P - b
        D = np.where(delta >= 0, G[np.clip(delta, 0, 255)], -G[np.clip(-delta - 1, 0, 255)])
        O = np.clip(P + D, 0, 255)
    elif name == 'blur':
        n = max((2 * I) // 10 + 1, 2)
        hh = n // 2
        m = n + 3
        k = m // 2
        xs = np.arange(w)
        Hs = sum(P[:, clampidx(xs - hh + i, w)] for i in range(n))
        Hp = (Hs + hh) // n
        ys = np.arange(h)
        S = sum(Hp[clampidx(ys - hh + i, h)] for i in range(n))
        O = (3 * P + S + k) // m
    return O

for job in sys.argv[5:]:
    name, I = job.split(':')
    model(name, int(I)).astype(np.uint8).tofile(dst + '.' + name + '.' + I)
)";

// Ties the name by which RunStep finds a filter to the name the script knows it by. The second
// name is also part of the script's output file name, so it must match a branch in model().
struct Filter {
    const char16_t* effect;
    const char* model;
};
constexpr Filter kFilters[] = {{u"FTMosaic", "mosaic"}, {u"FTEmboss", "emboss"},   {u"FTSketch", "sketch"},
                               {u"FTNeon", "neon"},     {u"FTSharpen", "sharpen"}, {u"FTBlur", "blur"}};

// The values beyond 0 to 100 check the clamping: 101 must act as 100 and -1 as 0. The others reach
// different filter sizes. The blur, for instance, averages max(2 * I / 10 + 1, 2) pixels per
// direction, which is 2 at I = 4, 8 at 37, 11 at 50 and 21 at 100.
constexpr int kIntensities[] = {0, 1, 4, 37, 50, 99, 100, 101, -1};

TEST_F(NeighbourhoodFilters, EqualTheNumpyModel) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    struct Size {
        int w, h;
    };
    // The small sizes are the edge cases. With a width or height below 3, sketch and neon have no
    // interior and give only their border colour, and emboss gives 128 throughout. Blur and
    // sharpen repeat the edge pixels there, and the mosaic block shrinks to the picture.
    for (Size size : {Size{37, 23}, Size{1, 5}, Size{2, 7}, Size{6, 2}, Size{30, 30}}) {
        for (int bits : {24, 32}) {
            // The seed depends on the width, and the five widths differ, so each size gets noise
            // from a seed of its own.
            IDirectDrawSurface* s = NoiseSurface(size.w, size.h, bits, 17 + size.w);
            const auto in = SurfacePixels(s);
            WriteBytes(folder.path("in.raw"), ColourBytes(in, bits / 8));
            // All 54 jobs for a picture go to the script in one call, so Python starts once per
            // size and depth and not once per comparison. Each job is written as name:intensity,
            // and the script splits it at the colon.
            std::string jobs;
            for (const Filter& f : kFilters)
                for (int intensity : kIntensities)
                    jobs += std::string(" ") + f.model + ":" + std::to_string(intensity);
            ASSERT_TRUE(RunPython(folder, kModel,
                                  folder.path("in.raw") + " " + folder.path("out") + " " +
                                      std::to_string(size.w) + " " + std::to_string(size.h) + jobs));
            for (const Filter& f : kFilters) {
                for (int intensity : kIntensities) {
                    SCOPED_TRACE(testing::Message() << f.model << " I = " << intensity << ", " << bits
                                                    << " bits, " << size.w << "x" << size.h);
                    // The flag must come back true before the bytes are compared, so that a step
                    // which drew nothing is reported as such and not as a wrong picture.
                    bool drawn = false;
                    const auto out = RunStep(f.effect, intensity, s, nullptr, 0, 100, &drawn);
                    ASSERT_TRUE(drawn);
                    // The script appends the intensity to the file name as the text it was given,
                    // so the number has to be formatted in the same way here, including the minus
                    // sign of -1.
                    ASSERT_EQ(ColourBytes(out, bits / 8),
                              ReadBytes(folder.path("out." + std::string(f.model) + "." +
                                                    std::to_string(intensity))));
                    if (bits == 32) {
                        // The model works on three bytes per pixel, so the fourth one is checked
                        // apart from it and must be 0.
                        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0);
                    }
                }
            }
            // After all the filters have run, the source must still hold its first bytes. A filter
            // that wrote into it would also spoil the input of those after it.
            EXPECT_EQ(SurfacePixels(s), in);
            s->Release();
        }
    }
}

TEST_F(NeighbourhoodFilters, MosaicBlockSizes) {
    // The division cuts toward zero, and I = 3 shows it: 47 * -75 / 50 = -70.5 becomes -70, and
    // (78 - 70) / 4 = 2. Rounding down to -71 would give 7 / 4 = 1. The size grows quickly up to I
    // = 50 and slowly after it, and the last two pairs check the clamping to 0 and 100.
    const std::pair<int, int> sizes[] = {{0, 0},   {1, 1},   {2, 1},    {3, 2},  {49, 19},
                                         {50, 19}, {51, 19}, {100, 25}, {-5, 0}, {300, 25}};
    for (auto [intensity, size] : sizes) EXPECT_EQ(MosaicBlockSize(intensity), size) << intensity;
    // I = 100 on 60 x 30: blocks of 25 x 25, the last column 10 wide and the last row 5 high.
    IDirectDrawSurface* s = NoiseSurface(60, 30, 24, 5);
    const auto in = SurfacePixels(s);
    const auto out = RunStep(u"FTMosaic", 100, s, nullptr, 0, 100);
    // Gives the mean of one channel over a block, with the fraction cut off. The caller passes the
    // real size of the block, so a cut block at the edge is divided by its own pixel count.
    auto blockMean = [&](int x0, int y0, int bw, int bh, int c) {
        int sum = 0;
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x) sum += PixelAt(in, 60, 3, x, y)[c];
        return sum / (bw * bh);
    };
    // The bottom right block has only 10 x 5 pixels and is divided by 50, not by 625. The next two
    // lines check both sides of a block boundary: x = 24 still belongs to the first block and x =
    // 25 starts the second.
    EXPECT_EQ(PixelAt(out, 60, 3, 59, 29)[1], blockMean(50, 25, 10, 5, 1));
    EXPECT_EQ(PixelAt(out, 60, 3, 24, 24)[0], blockMean(0, 0, 25, 25, 0));
    EXPECT_EQ(PixelAt(out, 60, 3, 25, 0)[2], blockMean(25, 0, 25, 25, 2));
    // I = 0 and 1 copy the picture; narrower than a block: one block column of the full width.
    EXPECT_EQ(RunStep(u"FTMosaic", 0, s, nullptr, 0, 100), in);
    EXPECT_EQ(RunStep(u"FTMosaic", 1, s, nullptr, 0, 100), in);
    s->Release();
    // At I = 50 the block size is 19, but the picture is only 7 wide, so the block becomes 7 x 19.
    // The height is not reduced along with the width.
    IDirectDrawSurface* narrow = NoiseSurface(7, 40, 32, 6);
    const auto n = RunStep(u"FTMosaic", 50, narrow, nullptr, 0, 100);
    // Rows 0 to 18 form the first block and must all have one colour. Row 19 starts the next
    // block, so the loop must stop before it.
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(std::memcmp(PixelAt(n, 7, 4, x, y), PixelAt(n, 7, 4, 0, 0), 4), 0);
    narrow->Release();
}

TEST_F(NeighbourhoodFilters, UniformPictures) {
    struct Case {
        const char16_t* name;
        int32_t intensity;
        int frame;     // width of the border that differs from the interior, -1 for none
        uint8_t edge;  // border value
        uint8_t inner;
    };
    // In a flat picture every difference is 0. Emboss gives 128, sketch white and neon black,
    // whatever the threshold, and in each row the border and inner values agree. The emboss border
    // of 11 at I = 100 comes from min(100 / 10 + 1, 30 / 2, 25 / 2). Sharpen and blur have no
    // border and must return 90 without rounding drift: the blur at I = 0 computes (3 * 90 + 180 +
    // 2) / 5 = 90.
    const Case cases[] = {
        {u"FTEmboss", 0, 1, 128, 128},   {u"FTEmboss", 100, 11, 128, 128}, {u"FTSketch", 0, 1, 255, 255},
        {u"FTSketch", 100, 1, 255, 255}, {u"FTNeon", 0, 1, 0, 0},          {u"FTNeon", 100, 1, 0, 0},
        {u"FTSharpen", 0, -1, 90, 90},   {u"FTSharpen", 100, -1, 90, 90},  {u"FTBlur", 0, -1, 90, 90},
        {u"FTBlur", 100, -1, 90, 90},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface* s = FlatSurface(30, 25, 32, 90, 90, 90);
        const auto out = RunStep(c.name, c.intensity, s, nullptr, 0, 100);
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool border =
                    c.frame > 0 && (x < c.frame || y < c.frame || x >= 30 - c.frame || y >= 25 - c.frame);
                const uint8_t* px = PixelAt(out, 30, 4, x, y);
                ASSERT_EQ(px[0], border ? c.edge : c.inner) << x << "," << y;
                ASSERT_EQ(px[1], px[0]);
                ASSERT_EQ(px[2], px[0]);
                ASSERT_EQ(px[3], 0);
            }
        s->Release();
    }
}

TEST_F(NeighbourhoodFilters, SharpenGainsAtZeroIntensity) {
    // g = 5: a difference of 255 is corrected by (50 + 1275) / 100 = 13. A one-pixel-wide column keeps
    // its values through the row pass, so the column 100, 200, 100 has box means 133 at every row.
    EXPECT_EQ((50 + 255 * 5) / 100, 13);
    // The missing neighbours are replaced by the edge pixel. Across a width of 1 the mean is the
    // pixel itself, and down the column each row sums to 400: the top row takes 100 + 100 + 200,
    // and (400 + 1) / 3 = 133.
    IDirectDrawSurface* s = NewSurface(1, 3, 24);
    SetSurfacePixels(s, {100, 100, 100, 200, 200, 200, 100, 100, 100});
    const auto out = RunStep(u"FTSharpen", 0, s, nullptr, 0, 100);
    // A row is three bytes, so index 3 is the middle row and 0 and 6 are the top and bottom ones.
    // The middle lies above the mean and rises by 3, while the outer rows lie below it and fall by
    // 2.
    EXPECT_EQ(out[3], 203);  // d = 67: + (50 + 335) / 100
    EXPECT_EQ(out[0], 98);   // d = -33: - G[32] = -(50 + 160) / 100
    EXPECT_EQ(out[6], 98);
    s->Release();
}

TEST_F(NeighbourhoodFilters, RefuseTheirOwnOutputAndOddDepths) {
    // The source has 24 bits and the second target 32, at the same size, so depth is the only
    // thing that differs between them.
    IDirectDrawSurface* s = FlatSurface(4, 4, 24, 1, 2, 3);
    IDirectDrawSurface* deep = NewSurface(4, 4, 32);
    const int32_t intensity = 50;
    const tag_EffectRunDesc d = StepDesc(u"FTBlur", &intensity, 100, 4, 4);
    CFilterMosaic mosaic;
    // Five of the filters are plain functions and can share a loop, while the mosaic is an object
    // with a Render method and is tested after it. The description names the blur but is passed to
    // all of them.
    for (EffectRenderFn fn : {&ApplyEmboss, &ApplySketch, &ApplyNeon, &ApplySharpen, &ApplyBlur}) {
        // The target is passed by address, so a copy of the pointer is used and s stays valid for
        // the Release at the end. Drawing onto the source must be refused, because a filter would
        // then read neighbours it had already overwritten.
        IDirectDrawSurface* same = s;
        EXPECT_FALSE(fn(d, s, nullptr, &same, 0));
        EXPECT_FALSE(fn(d, s, nullptr, &deep, 0));
    }
    IDirectDrawSurface* same = s;
    EXPECT_FALSE(mosaic.Render(d, s, nullptr, &same, 0));
    EXPECT_FALSE(mosaic.Render(d, s, nullptr, &deep, 0));
    s->Release();
    deep->Release();
}

}  // namespace
