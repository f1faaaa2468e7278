// Pan and crop: easing, the window at both ends, still crops and pans, clamping for both classes, the
// turning path, hostile blocks; the resampler's tables, kernels and dispatch; Pillow as the oracle of
// the straight path.
#include "slideshow/effects/pancrop/pan_crop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effect_steps.h"
#include "platform/win32/debug.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/pancrop/resample_buffer.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

class PanCrop : public EngineTest {};

// The three channels differ, so an output with red and blue exchanged cannot pass as background.
// The colour bytes of a 24- or 32-bit surface hold it as 3, 2, 1, which is the order the pixel
// checks below compare.
constexpr COLORREF kBackground = RGB(1, 2, 3);

// With only the two rectangles given, both angles are 0 and both easing flags are off, so a test
// gets the straight path at linear speed unless it asks for more. The end is written as a second
// rectangle, not as an offset from the first.
SLIDESHOW::PanCropParams block(RECT begin, RECT end, int32_t a0 = 0, int32_t a1 = 0, bool in = false,
                               bool out = false) {
    SLIDESHOW::PanCropParams b{};
    b.rtBegin = begin;
    b.rtEnd = end;
    b.lBeginAngle = a0;
    b.lEndAngle = a1;
    b.bSlowIn = in;
    b.bSlowOut = out;
    return b;
}

// One step into a fresh output of w x h; its pixels.
std::vector<uint8_t> step(IDirectDrawSurface* picture, SLIDESHOW::PanCropParams* b, int w, int h,
                          DWORD elapsed, DWORD total, bool* drawn = nullptr) {
    // The instance is built from the description, so the block's pointer goes in before that. The
    // block belongs to the caller and has to live until the step is done.
    tag_EffectRunDesc d = StepDesc(u"PCPanCrop", nullptr, total, w, h, kBackground);
    d.effect.pParam = b;
    EffectInstance instance(d);
    // The step starts with no output surface and Apply has to create one, so whatever pixels come
    // back were written by this step alone. The helper owns that surface and releases it once the
    // pixels are copied out.
    IDirectDrawSurface* out = nullptr;
    const bool ok = instance.Apply(picture, nullptr, &out, elapsed);
    if (drawn) *drawn = ok;
    // If no surface was made the result is an empty vector, so a comparison in the caller fails on
    // size and does not read through a null pointer.
    std::vector<uint8_t> px = out ? SurfacePixels(out) : std::vector<uint8_t>{};
    if (out) out->Release();
    return px;
}

// The w x h crop of a picture's pixels at (x, y).
std::vector<uint8_t> crop(const std::vector<uint8_t>& px, int pw, int bpp, int x, int y, int w, int h) {
    // The offsets assume rows packed without padding: in a picture 120 wide with 3 bytes a pixel,
    // the crop at (10, 5) starts at byte (5 * 120 + 10) * 3 = 1830. Nothing is clamped here, so
    // callers must keep the whole rectangle inside the picture.
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r)
        out.insert(out.end(), px.begin() + ((y + r) * pw + x) * bpp,
                   px.begin() + ((y + r) * pw + x + w) * bpp);
    return out;
}

// Halfway through, slow-in has covered one eighth and slow-out seven eighths, which is what a
// cubic gives at one half: 125 and 875 of 1000. The three totals divide by 8, so these fractions
// are exact integers and no rounding hides in the comparison.
TEST_F(PanCrop, Easing) {
    for (DWORD t : {8u, 1000u, 2400u}) {
        EXPECT_EQ(PanCropEasedElapsed(t / 2, t, true, false), t / 8) << t;
        EXPECT_EQ(PanCropEasedElapsed(t / 2, t, false, true), 7 * t / 8) << t;
        EXPECT_EQ(PanCropEasedElapsed(t / 3, t, false, false), t / 3);
        const DWORD h = t / 2;
        EXPECT_EQ(PanCropEasedElapsed(h, t, true, true), h);
        // The stride h / 7 + 1 keeps the samples few for any total: 1, 2 and 3 for a total of 8,
        // and seven values from 1 to 433 for a total of 1000. The + 1 keeps the stride from being
        // 0 when h is below 7.
        for (DWORD d = 1; d < h; d += h / 7 + 1) {
            // The two samples lie equally far before and after half-time. Both results are whole
            // milliseconds, so their sum may miss 2h by one, which is the tolerance allowed below.
            const DWORD lo = PanCropEasedElapsed(h - d, t, true, true),
                        hi = PanCropEasedElapsed(h + d, t, true, true);
            EXPECT_NEAR(double(lo) + hi, 2.0 * h, 1.0) << t << " " << d;  // point-symmetric about (h, h)
        }
    }
    // An odd total loses its half millisecond in t / 2: for 7 the half is 3, and twice that is 6,
    // so the eased time ends one short of the total. Code that waits for the eased time to equal
    // the total would not see that happen here.
    for (DWORD t : {5u, 7u, 1001u}) EXPECT_EQ(PanCropEasedElapsed(t, t, true, true), t - 1) << t;
    // A total of 0 has to give 0 and not reach a division by the total.
    EXPECT_EQ(PanCropEasedElapsed(0, 0, true, true), 0u);
    // For a total of 1 the half is 0, and the rule of the other odd totals would give 0 at the
    // end. The expected result is 1, so the movement does arrive.
    EXPECT_EQ(PanCropEasedElapsed(1, 1, true, true), 1u);
}

// The output has the window's size, 40 x 30, so one output pixel takes one source pixel and the
// bytes can be compared exactly. The last window ends at (110, 75), inside the 120 x 80 picture,
// as the crop helper requires. At 500 of 1000 the corner is the mean of both ends: (10 + 70) / 2 =
// 40 and (5 + 45) / 2 = 25.
TEST_F(PanCrop, WindowsAtTheEndsStillCropsAndPans) {
    const int pw = 120, ph = 80, w = 40, h = 30;
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const int bpp = bits / 8;
        IDirectDrawSurface* picture = NoiseSurface(pw, ph, bits, 5);
        const auto px = SurfacePixels(picture);
        // A pure pan at zoom 1: each end is the rectangle's crop exactly.
        auto pan = block({10, 5, 10 + w, 5 + h}, {70, 45, 70 + w, 45 + h});
        EXPECT_EQ(step(picture, &pan, w, h, 0, 1000), crop(px, pw, bpp, 10, 5, w, h));
        EXPECT_EQ(step(picture, &pan, w, h, 1000, 1000), crop(px, pw, bpp, 70, 45, w, h));
        EXPECT_EQ(step(picture, &pan, w, h, 500, 1000), crop(px, pw, bpp, 40, 25, w, h));
        // A still crop.
        auto still = block({33, 21, 33 + w, 21 + h}, {33, 21, 33 + w, 21 + h});
        // Begin and end are the same rectangle, so the elapsed time must make no difference. The
        // middle time catches an interpolation that drifts when the distance is 0.
        for (DWORD e : {0u, 300u, 1000u})
            EXPECT_EQ(step(picture, &still, w, h, e, 1000), crop(px, pw, bpp, 33, 21, w, h));
        picture->Release();
    }
}

// The window (40, 25) to (70, 45) overhangs the 60 x 40 picture, so output columns 0 to 19 and
// rows 0 to 14 have a source. The 24- and 32-bit surfaces go through the resampler and the 16-bit
// one through a blit, and the two differ in what they do with the first column past the edge.
TEST_F(PanCrop, ClampingAndWindowsOutsideThePicture) {
    const int pw = 60, ph = 40, w = 30, h = 20;
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        const int bpp = bits / 8;
        IDirectDrawSurface* picture =
            bits == 16 ? NewSurface(pw, ph, 16) : FlatSurface(pw, ph, bits, 200, 150, 100);
        if (bits == 16) SetSurfacePixels(picture, std::vector<uint8_t>(pw * ph * 2, 0x77));
        // Past the right and bottom edges by 10 and 5 pixels at zoom 1.
        auto past = block({40, 25, 40 + w, 25 + h}, {40, 25, 40 + w, 25 + h});
        const auto out = step(picture, &past, w, h, 0, 100);
        auto isBackgroundOf = [&](const std::vector<uint8_t>& px, int x, int y) {
            const uint8_t* p = PixelAt(px, w, bpp, x, y);
            return bits == 16
                       ? (p[0] | p[1] << 8) == ((1 >> 3) | (2 >> 2) << 5 | (3 >> 3) << 11) || (p[0] != 0x77)
                       : p[0] == 3 && p[1] == 2 && p[2] == 1;
        };
        auto isBackground = [&](int x, int y) { return isBackgroundOf(out, x, y); };
        // Pixel (19, 14) is the last one with a full source. Column 20 and row 15 are where the
        // resampler may blend the edge, so nothing is asserted there; the background checks begin
        // one further, at column 21 and row 16.
        if (bits != 16) {
            EXPECT_FALSE(isBackground(19, 14));
            EXPECT_TRUE(isBackground(29, 19));
            EXPECT_TRUE(isBackground(21, 3));  // the resampled class covers one partly covered column only
            EXPECT_FALSE(isBackground(3, 14));
            EXPECT_TRUE(isBackground(3, 16));
        } else {
            EXPECT_EQ(PixelAt(out, w, 2, 19, 14)[0], 0x77);
            EXPECT_NE(PixelAt(out, w, 2, 20, 14)[0],
                      0x77);  // the blitted class keeps whole source pixels only
        }
        // Wholly outside: background, true.
        auto outside = block({500, 500, 530, 520}, {-300, -300, -270, -280});
        // At elapsed 0 the window is the begin rectangle, whose corner (500, 500) is far beyond
        // the picture. Having nothing to copy still counts as a drawn step, and the flag starts as
        // false so that the true below must come from the step.
        bool drawn = false;
        const auto none = step(picture, &outside, w, h, 0, 100, &drawn);
        EXPECT_TRUE(drawn);
        if (bits != 16) {
            for (int i = 0; i < w * h; ++i) ASSERT_TRUE(isBackgroundOf(none, i % w, i / w)) << i;
        }
        picture->Release();
    }
}

// The angles are in tenths of a degree, so 900 is a quarter turn. An end angle alone is enough to
// choose the turning path for the whole effect, even at elapsed 0 where the angle is still 0. This
// is why the first step already differs from a plain crop of the same window.
TEST_F(PanCrop, TurningPathFromTheFirstStep) {
    const int pw = 50, ph = 40, w = 20, h = 10;
    IDirectDrawSurface* picture = NoiseSurface(pw, ph, 24, 9);
    const auto px = SurfacePixels(picture);
    // Only EndAngle set: at p = 0 the angle is 0, and the turning path copies the window but its last
    // column and row, which keep the background. Offsets left of and above the centre round toward it
    // (trunc(d + 0.5) for d < 0 is d + 1), so the column and row before the centre repeat.
    auto turn = block({5, 7, 5 + w, 7 + h}, {5, 7, 5 + w, 7 + h}, 0, 900);
    const auto out = step(picture, &turn, w, h, 0, 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* o = PixelAt(out, w, 3, x, y);
            if (x == w - 1 || y == h - 1) {
                ASSERT_TRUE(o[0] == 3 && o[1] == 2 && o[2] == 1) << x << "," << y;
            } else {
                // The centre of the window is (15, 12). For x = 0 the offset is -10 and
                // trunc(-9.5) is -9, so the output shows source column 6, not 5. For x = 9 and x =
                // 10 the offsets -1 and 0 both give 0, so column 15 appears twice.
                const int dx = 5 + x - 15, dy = 7 + y - 12;
                const int u = 15 + static_cast<int>(std::trunc(dx + 0.5)),
                          v = 12 + static_cast<int>(std::trunc(dy + 0.5));
                ASSERT_EQ(std::memcmp(o, PixelAt(px, pw, 3, u, v), 3), 0) << x << "," << y;
            }
        }
    // A quarter turn about the window's centre.
    IDirectDrawSurface* work = NewSurface(w, h, 24);
    const RECT window{5, 7, 5 + w, 7 + h};
    // The function is called directly here, so the angle is given in radians and no time or easing
    // comes into it. The centre is passed in by the caller and has to match the window, here ((5 +
    // 25) / 2, (7 + 17) / 2) = (15, 12).
    RotateIntoSurface(&work, picture, &window, 15, 12, 3.14159265 / 2);
    const auto turned = SurfacePixels(work);
    // dx = 5 + x - 15, dy = 7 + y - 12: u = 15 - dy, v = 12 + dx.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) {
            // The model uses the same 3.14159265 / 2 as the call. For x = 12, y = 7 both offsets
            // are 2, so u = 15 + trunc(-1.5) = 14 and v = 12 + trunc(2.5) = 14.
            const double c = std::cos(3.14159265 / 2), sn = std::sin(3.14159265 / 2);
            const double dx = 5 + x - 15, dy = 7 + y - 12;
            const int u = 15 + static_cast<int>(std::trunc(dx * c - dy * sn + 0.5));
            const int v = 12 + static_cast<int>(std::trunc(dx * sn + dy * c + 0.5));
            // For this window the sources lie in columns 13 to 20 and rows 3 to 20, so the
            // condition holds for each pixel compared. It keeps the model from reading outside the
            // picture if the sizes are changed.
            if (u >= 0 && u < pw && v >= 0 && v < ph) {
                ASSERT_EQ(std::memcmp(PixelAt(turned, w, 3, x, y), PixelAt(px, pw, 3, u, v), 3), 0)
                    << x << "," << y;
            }
        }
    work->Release();
    picture->Release();
}

// Blocks 0 to 2 have an empty or inverted rectangle at one end. Blocks 3 to 5 have widths or
// distances that do not fit a signed 32-bit integer: INT32_MAX - INT32_MIN is 4294967295, and the
// travel of block 5 is 4000000000. Block 6 is an ordinary window with both easing flags, there for
// the totals of 0 and 1.
TEST_F(PanCrop, HostileBlocksShowTheBackground) {
    IDirectDrawSurface* picture = NoiseSurface(30, 20, 32, 3);
    const double huge = 3e9;
    const SLIDESHOW::PanCropParams blocks[] = {
        block({0, 0, 0, 0}, {0, 0, 10, 10}),
        block({10, 10, 5, 5}, {0, 0, 10, 10}),
        block({0, 0, 10, 10}, {5, 5, 5, 9}),
        block({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 1, 1}),
        block({0, 0, 1, 1}, {INT32_MIN, 0, INT32_MAX, 1}, INT32_MIN, INT32_MAX, true, true),
        block({-2000000000, 0, -1999999999, 1}, {2000000000, 0, 2000000001, 1}),
        block({0, 0, 10, 10}, {0, 0, 10, 10}, 0, 0, true, true),
    };
    (void)huge;
    for (size_t i = 0; i < std::size(blocks); ++i)
        for (DWORD total : {0u, 1u, 1000u}) {
            // The table is const while the step takes a pointer to a mutable block, so each step
            // gets its own copy.
            SLIDESHOW::PanCropParams b = blocks[i];
            bool drawn = false;
            // The elapsed time total / 2 + 1 is 1, 1 and 501 for the three totals. With a total of
            // 0 it is past the end, and with a total of 1 it is the end itself.
            const auto out = step(picture, &b, 16, 12, total / 2 + 1, total, &drawn);
            EXPECT_TRUE(drawn) << i << " " << total;
            EXPECT_EQ(out.size(), 16u * 12 * 4);
            // Each combination must return true with a full-sized output, but the colour is
            // asserted just for the empty or inverted rectangles, for a total of 0, and for block
            // 6 with a total of 1. The positions in this condition depend on the order of the
            // table above.
            if (i < 3 || total == 0 || (i == 6 && total == 1)) {
                for (size_t k = 0; k < out.size(); k += 4)
                    ASSERT_TRUE(out[k] == 3 && out[k + 1] == 2 && out[k + 2] == 1) << i;
            }
        }
    // No block at all.
    tag_EffectRunDesc d = StepDesc(u"PCPanCrop", nullptr, 100, 8, 8, kBackground);
    // A null block is treated like an unusable one: the call succeeds and creates the output. A
    // null picture makes the call fail, and the surface from the first call stays in the variable
    // and is released once at the end.
    IDirectDrawSurface* out = nullptr;
    EXPECT_TRUE(RenderPanCrop(d, picture, nullptr, &out, 5));
    EXPECT_FALSE(RenderPanCrop(d, nullptr, nullptr, &out, 5));
    out->Release();
    picture->Release();
}

// Lerp is a + ((b - a) * w >> 8), with a shift that rounds down. From 0 to 255 at weight 255 this
// is 65025 >> 8 = 254, so a rising blend stops one short. From 255 to 0 it is -65025 >> 8 = -255,
// which reaches 0.
TEST_F(PanCrop, KernelRulesAndDispatch) {
    EXPECT_EQ(Lerp(0, 255, 255), 254);
    EXPECT_EQ(Lerp(255, 0, 255), 0);
    EXPECT_EQ(Lerp(10, 20, 128), 15);
    struct Row {
        uint32_t bpp;
        double sx, sy;
        int filter;
        ResampleKernel kernel;
    };
    // At 4 bytes a pixel the fading kernel is expected whatever the steps and the filter. At 3
    // bytes the choice depends on which axis has a step of exactly 1.0, then on filter 0 for
    // nearest or 1 for linear. With both steps 1.0 the filter is ignored, and an unknown filter on
    // a scaled picture gives None.
    const Row rows[] = {
        {4, 1.0, 1.0, 7, ResampleKernel::Linear32},      {4, 0.5, 2.0, 0, ResampleKernel::Linear32},
        {3, 1.0, 1.0, 7, ResampleKernel::CopyPixelRows}, {3, 1.0, 0.5, 0, ResampleKernel::NearestY},
        {3, 1.0, 0.5, 1, ResampleKernel::LinearY},       {3, 0.5, 1.0, 0, ResampleKernel::NearestX},
        {3, 0.5, 1.0, 1, ResampleKernel::LinearX},       {3, 0.5, 0.7, 0, ResampleKernel::NearestXY},
        {3, 0.5, 0.7, 1, ResampleKernel::LinearXY},      {3, 0.5, 0.7, 2, ResampleKernel::None},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ChooseResampleKernel(r.bpp, r.sx, r.sy, r.filter), r.kernel) << r.sx << " " << r.sy;

    // Unit steps from (100, 50): the source from column 100, row 50 on, at 3 and 4 bytes.
    for (int bpp : {3, 4}) {
        // The window from (100, 50) to (120, 62) lies inside the 160 x 90 source, so neither edge
        // rule applies and both depths must give the same plain crop. The 0xEE fill makes a pixel
        // the kernel skipped show up in the comparison.
        const int sw = 160, sh = 90, cw = 20, ch = 12;
        const auto src = Noise(static_cast<size_t>(sw) * sh * bpp, 4);
        std::vector<uint8_t> dst(static_cast<size_t>(cw) * ch * bpp, 0xEE);
        ResampleBuffer(dst.data(), cw, ch, cw * bpp, bpp, src.data(), sw, sh, sw * bpp, bpp, 100, 1.0, 50,
                       1.0, 1);
        EXPECT_EQ(dst, crop(src, sw, bpp, 100, 50, cw, ch)) << bpp;
    }
    // Coarse steps pick multiples of 2^k (step 300: k = 8), clamped at the last pixel's multiple.
    {
        uint32_t offsets[8], first = 9, last = 9;
        BuildSampleTable(8, 2000, nullptr, offsets, 1, 0, 300, &first, &last, kSampleNearest);
        // The positions are 0, 300, 600 and so on, each rounded down to a multiple of 256: 900
        // gives 768 and 1800 gives 1792. The last, 2100, lies past the picture, so pixel 1999 is
        // rounded in its place and gives 1792 again.
        const uint32_t expected[8] = {0, 256, 512, 768, 1024, 1280, 1792, 1792};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(offsets[i], expected[i]) << i;
        uint32_t weights[8];
        // A step just above 100 is coarse as well, with multiples of 64. In this mode there is no
        // blending, so the weights must be 0 even though the fading table was asked for.
        BuildSampleTable(8, 1000, weights, offsets, 1, 0, 100.00000001, &first, &last, kSampleFade);
        EXPECT_EQ(first, 0u);
        for (uint32_t w : weights) EXPECT_EQ(w, 0u);
        EXPECT_EQ(offsets[7], 640u);  // 700 AND ~63 (k = 6)
    }
    // Edges: 3 bytes repeat the edge pixel, 4 bytes fade to black and give black further out.
    {
        const std::vector<uint8_t> s3 = {50, 60, 70, 90, 100, 110};  // 2 x 1
        std::vector<uint8_t> d3(6 * 3, 0xEE);
        // Six columns from -2 on cover a source two pixels wide. Columns -2, -1 and 0 show the
        // first pixel, and columns 1, 2 and 3 show the second.
        ResampleBuffer(d3.data(), 6, 1, 18, 3, s3.data(), 2, 1, 6, 3, -2, 1.0, 0, 1.0, 1);
        EXPECT_EQ(d3, (std::vector<uint8_t>{50, 60, 70, 50, 60, 70, 50, 60, 70, 90, 100, 110, 90, 100, 110,
                                            90, 100, 110}));
        const std::vector<uint8_t> s4 = {200, 200, 200, 200, 200, 200, 200, 200};  // 2 x 1
        // The eight columns stand for source positions -3 to 4, so indices 3 and 4 are the two
        // real pixels. Index 4 is already in the fading band, but its weight is 0 there and
        // Lerp(200, 0, 0) leaves 200.
        std::vector<uint8_t> d4(8 * 4 * 2, 0xEE);
        ResampleBuffer(d4.data(), 8, 2, 32, 4, s4.data(), 2, 1, 8, 4, -3, 1.0, 0, 1.0, 1);
        // Columns at -3, -2 are black, -1 fades in (weight 0), 0 and 1 are the picture, 2 fades out.
        EXPECT_EQ(d4[0], 0);
        EXPECT_EQ(d4[4 * 3], 200);
        EXPECT_EQ(d4[4 * 4], 200);
        EXPECT_EQ(d4[4 * 7], 0);
    }
}

TEST_F(PanCrop, LinearXYFirstRowTakesTheUpperRowFromTheClampPoint) {
    // 3 x 3 source, rows 0, 100, 200; step 0.5 in both axes starting inside: the first destination row's
    // columns from the clamp point on show row 0 alone.
    std::vector<uint8_t> src;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            src.insert(src.end(), {uint8_t(100 * y), uint8_t(100 * y), uint8_t(100 * y)});
    std::vector<uint8_t> dst(8 * 3 * 3, 0xEE);
    // The first row starts between source rows 0 and 1, so an ordinary blend would mix in some of
    // the 100 of row 1. Requiring 0 from the clamp column on pins the exception, which the scalar
    // model further down repeats.
    ResampleBuffer(dst.data(), 8, 3, 24, 3, src.data(), 3, 3, 9, 3, 0, 0.5, 0.4, 0.5, 1);
    uint32_t offsets[8], weights[8], first = 0, last = 0;
    BuildSampleTable(8, 3, weights, offsets, 3, 0, 0.5, &first, &last, kSampleClampLinear);
    // The clamp column is read from the same kind of table the kernel works with. If it were 8 or
    // more, the loop below would compare nothing and the test would pass without checking the
    // rule.
    ASSERT_LT(last, 8u);
    for (uint32_t c = last; c < 8; ++c) EXPECT_EQ(dst[c * 3], 0) << c;
}

// Pillow's EXTENT transform with bilinear filtering as the straight path's oracle on interior pixels.
TEST_F(PanCrop, StraightPathAgreesWithPillow) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    const int pw = 200, ph = 150, w = 64, h = 48;
    IDirectDrawSurface* picture = NewSurface(pw, ph, 24);
    std::vector<uint8_t> px;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            px.insert(px.end(),
                      {uint8_t(x + y), uint8_t(2 * x), uint8_t(128 + 60 * std::sin(x * 0.1 + y * 0.05))});
    SetSurfacePixels(picture, px);
    std::vector<uint8_t> rgb = px;
    // The surface stores blue first and Pillow's RGB mode expects red first, so the outer bytes
    // are exchanged for the input file. The comparison reads channel 2 - c of the result for the
    // same reason.
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    WriteBytes(folder.path("in.rgb"), rgb);
    // With an output of 64 x 48 the four windows give steps of 1.5625, 0.5, 3.125 and 1, so
    // shrinking, enlarging and plain copying are all covered. Both axes have the same step in each
    // window.
    const RECT windows[] = {{20, 10, 120, 85}, {50, 40, 82, 64}, {0, 0, 200, 150}, {13, 17, 77, 65}};
    for (const RECT& r : windows) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        auto b = block(r, r);
        const auto ours = step(picture, &b, w, h, 0, 100);
        const std::string program =
            "import sys\nfrom PIL import Image\n"
            "im = Image.frombytes('RGB', (" +
            std::to_string(pw) + ", " + std::to_string(ph) +
            "), open(sys.argv[1], 'rb').read())\n"
            "out = im.transform((" +
            std::to_string(w) + ", " + std::to_string(h) + "), Image.EXTENT, (" + std::to_string(r.left) +
            ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) +
            "), Image.BILINEAR)\nopen(sys.argv[2], 'wb').write(out.tobytes())\n";
        ASSERT_TRUE(RunPython(folder, program, folder.path("in.rgb") + " " + folder.path("out.rgb")));
        const auto theirs = ReadBytes(folder.path("out.rgb"));
        ASSERT_EQ(theirs.size(), ours.size());
        // The outermost pixels are left out because the two resamplers may treat the border
        // differently. Inside, a difference of 2 allows for the coarser 8-bit weights.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(PixelAt(ours, w, 3, x, y)[c], PixelAt(theirs, w, 3, x, y)[2 - c], 2)
                        << x << "," << y;
    }
    picture->Release();
}

// ResampleLinear32's fading edges against a model of the fade tables (repeated double addition, weights
// trunc(f 255 + 0.5)) and the kernel's bands: black beyond, a fade across the partly covered column and
// row, bilinear inside.
TEST_F(PanCrop, Linear32EdgesAgreeWithAModelOfTheTables) {
    KV_NEED(kv::testing::HavePythonModule("numpy")) << "missing: numpy";
    TempFolder folder;
    const int sw = 5, sh = 4, cw = 14, ch = 10;
    std::vector<uint8_t> src(sw * sh * 4);
    // The 80 bytes of this picture are all different, since 251 is prime and larger than 80. A
    // kernel that reads the wrong column, row or channel therefore gets a different value.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    WriteBytes(folder.path("in.bin"), src);
    // All three cases run past the right and bottom edges. They differ in where they begin: before
    // both edges, before the left edge alone, and before the top edge alone.
    const struct {
        double x0, dx, y0, dy;
    } cases[] = {{-2.3, 0.61, -1.7, 0.73}, {-0.5, 0.45, 0.2, 0.5}, {1.25, 0.5, -3.0, 0.9}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << " " << k.dx << " " << k.y0 << " " << k.dy);
        std::vector<uint8_t> ours(cw * ch * 4, 0xEE);
        ASSERT_EQ(ChooseResampleKernel(4, k.dx, k.dy, 1), ResampleKernel::Linear32);
        ResampleBuffer(ours.data(), cw, ch, cw * 4, 4, src.data(), sw, sh, sw * 4, 4, k.x0, k.dx, k.y0, k.dy,
                       1);
        char args[200];
        // Seventeen significant digits carry a double through text unchanged. The table adds the
        // step again and again, so a start or step that was off in its last digit could shift a
        // weight.
        std::snprintf(args, sizeof args, " %d %d %d %d %.17g %.17g %.17g %.17g", sw, sh, cw, ch, k.x0, k.dx,
                      k.y0, k.dy);
        // In the first case x starts at 0.305 - 2.3 - 0.5 = -2.495. Columns 0 to 3 are below -0.61
        // and black, and column 4 at -0.055 fades in with trunc(0.555 / 0.61 * 255 + 0.5) = 232.
        // Column 5, at 0.555, is the first inside, with weight 142. A corner multiplies both
        // fades.
        const std::string program = R"(import sys, math
import numpy as np
a = sys.argv
sw, sh, cw, ch = map(int, a[3:7]); x0, dx, y0, dy = map(float, a[7:11])
src = np.frombuffer(open(a[1], 'rb').read(), np.uint8).reshape(sh, sw, 4).astype(np.int64)
def table(n, size, start, step):
    first, last, offs, ws = 0, n, [], []
    x = (step * 0.5 + start) - 0.5
    edge = size - 1.0
    for i in range(n):
        o, w = 0, 0
        if x < -step:
            first = max(first, i + 1)
        elif x < 0:
            w = math.trunc(((x + step) / step) * 255 + 0.5); first = max(first, i + 1)
        elif x < edge:
            j = math.trunc(x); f = x - j; o = j; w = math.trunc(f * 255 + 0.5) if f > 0 else 0
        else:
            o = size - 1
            w = math.trunc(((x - edge) / step) * 255 + 0.5) if x < edge + step else 255
            last = min(last, i)
        offs.append(o); ws.append(w); x += step
    return first, last, offs, ws
fx, lx, ox, wx = table(cw, sw, x0, dx)
fy, ly, oy, wy = table(ch, sh, y0, dy)
lerp = lambda p, q, w: p + (((q - p) * w) >> 8)
out = np.zeros((ch, cw, 4), np.int64)
for r in range(ch):
    row0 = src[oy[r]]
    top, bottom = r < fy, r >= ly
    row1 = None if top or bottom else src[oy[r] + 1]
    for c in range(cw):
        left, right, at = c < fx, c >= lx, ox[c]
        def across(row):
            if left: return lerp(0, row[0], wx[c])
            if right: return lerp(row[sw - 1], 0, wx[c])
            return lerp(row[at], row[at + 1], wx[c])
        if top: v = lerp(0, across(row0), wy[r])
        elif bottom: v = lerp(across(row0), 0, wy[r])
        elif left: v = lerp(0, lerp(row0[0], row1[0], wy[r]), wx[c])
        elif right: v = lerp(lerp(row0[sw - 1], row1[sw - 1], wy[r]), 0, wx[c])
        else: v = lerp(lerp(row0[at], row0[at + 1], wx[c]), lerp(row1[at], row1[at + 1], wx[c]), wy[r])
        out[r, c] = v
open(a[2], 'wb').write(out.astype(np.uint8).tobytes())
)";
        ASSERT_TRUE(RunPython(folder, program, folder.path("in.bin") + " " + folder.path("out.bin") + args));
        const auto theirs = ReadBytes(folder.path("out.bin"));
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], theirs[i]) << "pixel " << i / 4 % cw << "," << i / 4 / cw << " byte " << i % 4;
    }
}

// A one-pixel axis in the coarse mode: positions before the picture take the clamp point too, as there is
// no next pixel to blend with (the sanitizer sees any read past the source).
TEST_F(PanCrop, CoarseOnePixelAxisStaysInTheSource) {
    uint32_t offsets[4], first = 9, last = 9;
    // The positions are -300, -150, 0 and 150 on an axis of one pixel. The clamp point must be
    // column 0, so the two positions before the picture also read pixel 0 and none asks for pixel
    // 1.
    BuildSampleTable(4, 1, nullptr, offsets, 4, -300, 150, &first, &last, kSampleNearest);
    EXPECT_EQ(last, 0u);
    for (uint32_t o : offsets) EXPECT_EQ(o, 0u);
    const std::vector<uint8_t> src = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};  // 3 x 1
    std::vector<uint8_t> dst(4 * 4 * 4, 0xEE);
    // This puts the one-pixel axis vertically, where the next pixel would be a whole row further
    // on. No output is compared, as the call itself is what is being exercised.
    ResampleBuffer(dst.data(), 4, 4, 16, 4, src.data(), 3, 1, 12, 4, -1, 0.5, -300, 150, 1);
    const std::vector<uint8_t> src3 = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // 3 x 1, rows end flush
    std::vector<uint8_t> dst3(4 * 4 * 3, 0xEE);
    ResampleBuffer(dst3.data(), 4, 4, 12, 3, src3.data(), 3, 1, 9, 3, -1, 150, -300, 150, 1);
    // The first output pixel is at column -1, left of the picture, and must repeat the edge pixel
    // 10, 20, 30.
    EXPECT_EQ(std::vector<uint8_t>(dst3.begin(), dst3.begin() + 3), (std::vector<uint8_t>{10, 20, 30}));
}

// Steps print nothing and are not paced by default (the renderer has no sleep; the pacing is the
// instance's option); the trace lines come behind their flag.
TEST_F(PanCrop, NoPrintsNoSleepsTraceAndPacingOnRequest) {
    IDirectDrawSurface* picture = NoiseSurface(40, 30, 24, 3);
    auto pan = block({0, 0, 20, 15}, {20, 15, 40, 30});
    tag_EffectRunDesc d = StepDesc(u"PCPanCrop", nullptr, 1000, 16, 12, kBackground);
    d.effect.pParam = &pan;
    // The step counter is shared by everything that runs in the process, so the test compares its
    // growth and not its value.
    const uint64_t before = PanCropStats().steps;
    IDirectDrawSurface* out = nullptr;
    {
        platform::win32::DebugOutputCapture trace;
        testing::internal::CaptureStdout();
        EffectInstance instance(d);
        EXPECT_FALSE(instance.m_bPacePanCrop);
        // The same output surface goes into each of the 40 steps, and into the instances of the
        // later blocks as well. It is therefore released once, after the last block.
        for (DWORD e = 0; e < 40; ++e) ASSERT_TRUE(instance.Apply(picture, nullptr, &out, e * 25));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(trace.utf8(), "");
        EXPECT_EQ(PanCropStats().steps - before, 40u);
    }
    {
        platform::win32::DebugOutputCapture trace;
        // The trace flag is global, not part of the instance. It is cleared right after the one
        // traced step, as later steps in the same process would otherwise print too.
        SetPanCropTrace(true);
        EffectInstance instance(d);
        ASSERT_TRUE(instance.Apply(picture, nullptr, &out, 500));
        SetPanCropTrace(false);
        EXPECT_NE(trace.utf8().find("pan/crop: fill time "), std::string::npos) << trace.utf8();
        EXPECT_NE(trace.utf8().find(", pan time "), std::string::npos);
    }
    {
        EffectInstance instance(d);
        instance.m_bPacePanCrop = true;
        const auto start = std::chrono::steady_clock::now();
        for (DWORD e = 0; e < 4; ++e) ASSERT_TRUE(instance.Apply(picture, nullptr, &out, e * 100));
        // Four paced steps must take at least 20 ms together. There is no upper bound, since a
        // sleep may last longer than requested on a busy machine.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    }
    out->Release();
    picture->Release();
}

// The straight 3- and 4-byte bilinear kernels (their SSE2 and 16-bit-lane loops) against a scalar
// model: the clamp-linear tables, h(row) = Lerp(row[at], row[at + B], wx), Lerp(h(upper), h(lower), wy),
// the upper row alone at wy = 0, the lower row alone at wy = 255, and the first row's exception.
TEST_F(PanCrop, BilinearKernelsAgreeWithAScalarModel) {
    const uint32_t sw = 37, sh = 23;
    std::vector<uint8_t> src(sw * sh * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 7919 + 13) >> 3);
    // The first and third cases stay inside the picture, the second and fourth run past its right
    // edge, and the fifth begins before its left and top edges. The steps lie on both sides of 1,
    // so the kernels both enlarge and shrink.
    const struct {
        uint32_t columns, rows;
        double x0, dx, y0, dy;
    } cases[] = {{40, 30, 0.2, 0.9, 0.1, 0.7},
                 {25, 19, 3.5, 1.37, 2.25, 1.11},
                 {64, 48, 0, 0.5, 0, 0.47},
                 {12, 9, 30, 0.61, 18, 0.53},
                 {16, 11, -1.5, 2.3, -0.7, 1.9}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << " " << k.dx << " " << k.y0 << " " << k.dy);
        // 3 bytes: the clamp-linear model.
        const uint32_t pitch3 = sw * 3;
        std::vector<uint8_t> s3(pitch3 * sh);
        // The 3-byte picture is the 4-byte one without its fourth bytes, so both depths are tested
        // on the same colours.
        for (uint32_t i = 0; i < sw * sh; ++i) std::memcpy(&s3[i * 3], &src[i * 4], 3);
        std::vector<uint8_t> ours(k.columns * k.rows * 3, 0xEE);
        ASSERT_EQ(ChooseResampleKernel(3, k.dx, k.dy, 1), ResampleKernel::LinearXY);
        ResampleBuffer(ours.data(), k.columns, k.rows, k.columns * 3, 3, s3.data(), sw, sh, pitch3, 3, k.x0,
                       k.dx, k.y0, k.dy, 1);
        std::vector<uint32_t> ox(k.columns), wx(k.columns), oy(k.rows), wy(k.rows);
        uint32_t fx = 0, lx = 0, fy = 0, ly = 0;
        // The multiplier passed here is the pixel size for columns and the pitch for rows. The
        // tables therefore hold byte offsets, which are added to the source pointer without
        // further scaling.
        BuildSampleTable(k.columns, sw, wx.data(), ox.data(), 3, k.x0, k.dx, &fx, &lx, kSampleClampLinear);
        BuildSampleTable(k.rows, sh, wy.data(), oy.data(), pitch3, k.y0, k.dy, &fy, &ly, kSampleClampLinear);
        for (uint32_t r = 0; r < k.rows; ++r)
            for (uint32_t c = 0; c < k.columns; ++c) {
                const int x = wx[c] & 0xFF, y = wy[r] & 0xFF;
                const uint8_t* upper = s3.data() + oy[r];
                for (int b = 0; b < 3; ++b) {
                    auto h = [&](const uint8_t* row) {
                        // Lerp with weight 0 would return the same value, so the shortcut matters
                        // for the read alone: the next pixel is left untouched when it contributes
                        // nothing.
                        return x == 0 ? row[ox[c] + b] : Lerp(row[ox[c] + b], row[ox[c] + 3 + b], x);
                    };
                    const bool exception = r == 0 && c >= lx;
                    // Weight 255 takes the lower row as it is. Lerp would not do that: between 0
                    // and 255 it gives 254, so the kernel's shortcut shows in the result and the
                    // model has to follow it.
                    const int v = y == 0 || exception ? h(upper)
                                  : y == 255          ? h(upper + pitch3)
                                                      : Lerp(h(upper), h(upper + pitch3), y);
                    ASSERT_EQ(ours[(r * k.columns + c) * 3 + b], v) << c << "," << r << " byte " << b;
                }
            }
        // 4 bytes: the fading model's interior equals the same bilinear formula.
        std::vector<uint8_t> ours4(k.columns * k.rows * 4, 0xEE);
        ResampleBuffer(ours4.data(), k.columns, k.rows, k.columns * 4, 4, src.data(), sw, sh, sw * 4, 4, k.x0,
                       k.dx, k.y0, k.dy, 1);
        BuildSampleTable(k.columns, sw, wx.data(), ox.data(), 4, k.x0, k.dx, &fx, &lx, kSampleFade);
        BuildSampleTable(k.rows, sh, wy.data(), oy.data(), sw * 4, k.y0, k.dy, &fy, &ly, kSampleFade);
        // The range from first to last on each axis is the part where both neighbours exist, so
        // the model can read the next pixel and the next row. The faded bands around it are
        // covered by the test against the fade tables.
        for (uint32_t r = fy; r < ly; ++r)
            for (uint32_t c = fx; c < lx; ++c) {
                const int x = wx[c] & 0xFF, y = wy[r] & 0xFF;
                const uint8_t* a = src.data() + oy[r] + ox[c];
                const uint8_t* l = a + sw * 4;
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(ours4[(r * k.columns + c) * 4 + b],
                              Lerp(Lerp(a[b], a[4 + b], x), Lerp(l[b], l[4 + b], x), y))
                        << c << "," << r << " byte " << b;
            }
    }
}

// The turning path through the renderer (output the window's size, so the stretch is a copy) against a
// numpy model of the turn, and OpenCV's warpAffine with INTER_NEAREST where both round alike: offsets
// from the centre of -0.5 and more, where trunc(d + 0.5) is floor(d + 0.5). Left of or above the centre
// trunc rounds toward it, one pixel from warpAffine's choice.
TEST_F(PanCrop, TurningPathAgreesWithAModelAndOpenCv) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    KV_NEED(kv::testing::HavePythonModule("cv2")) << "missing: cv2";
    TempFolder folder;
    const int pw = 120, ph = 90, w = 70, h = 50, left = 20, top = 15;
    IDirectDrawSurface* picture = NoiseSurface(pw, ph, 24, 11);
    WriteBytes(folder.path("in.bin"), SurfacePixels(picture));
    // At 500 of 1000 the angles are 15, -62.5 and 202.5 degrees. The last comes from 4050 tenths,
    // a full turn plus 45 degrees. It shows that whole turns count in the interpolation, since 450
    // alone would give 22.5.
    for (int32_t endAngle : {300, -1250, 3600 + 450}) {
        SCOPED_TRACE(endAngle);
        auto turn = block({left, top, left + w, top + h}, {left, top, left + w, top + h}, 0, endAngle);
        const auto ours = step(picture, &turn, w, h, 500, 1000);
        char args[160];
        std::snprintf(args, sizeof args, " %d %d %d %d %d %d %d", pw, ph, w, h, left, top, endAngle);
        const std::string program = R"(import sys, math
import numpy as np, cv2
a = sys.argv
pw, ph, w, h, left, top, end = map(int, a[3:10])
src = np.frombuffer(open(a[1], 'rb').read(), np.uint8).reshape(ph, pw, 3)
angle = ((end * 0.1 - 0 * 0.1) * 500 / 1000 + 0 * 0.1) * (3.14159265 / 180)  # the renderer's pi
c, s = math.cos(angle), math.sin(angle)
cx, cy = (left + left + w) // 2, (top + top + h) // 2
bg = np.array([3, 2, 1], np.uint8)
out = np.tile(bg, (h, w, 1))
Y, X = np.mgrid[0:h - 1, 0:w - 1]
dx = (float(left) + X) - cx
dy = (float(top) + Y) - cy
du, dv = dx * c - dy * s, dx * s + dy * c
u = cx + np.trunc(du + 0.5)
v = cy + np.trunc(dv + 0.5)
inside = (u >= 0) & (u < pw) & (v >= 0) & (v < ph)
sub = out[0:h - 1, 0:w - 1]
sub[inside] = src[v[inside].astype(int), u[inside].astype(int)]
open(a[2], 'wb').write(out.tobytes())
M = np.array([[c, -s, cx + c * (left - cx) - s * (top - cy)], [s, c, cy + s * (left - cx) + c * (top - cy)]])
cvout = cv2.warpAffine(src, M, (w, h), flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP,
                       borderMode=cv2.BORDER_CONSTANT, borderValue=(3, 2, 1))
ours = np.frombuffer(open(a[1] + '.ours', 'rb').read(), np.uint8).reshape(h, w, 3)
alike = inside & (du >= -0.5) & (dv >= -0.5)
same = np.all(ours[0:h - 1, 0:w - 1] == cvout[0:h - 1, 0:w - 1], axis=2)
open(a[2] + '.cv', 'w').write('%d %d' % (int(np.sum(same & alike)), int(np.sum(alike))))
)";
        // The program opens this file by adding .ours to its first argument, so the two names have
        // to stay in step.
        WriteBytes(folder.path("in.bin.ours"), ours);
        ASSERT_TRUE(RunPython(folder, program, folder.path("in.bin") + " " + folder.path("out.bin") + args));
        // The numpy model must match each byte, background included. OpenCV is held to a looser
        // count below, and just where its rounding is the same.
        EXPECT_EQ(ReadBytes(folder.path("out.bin")), ours);
        const auto counts = ReadBytes(folder.path("out.bin.cv"));
        int same = 0, alike = 0;
        ASSERT_EQ(std::sscanf(std::string(counts.begin(), counts.end()).c_str(), "%d %d", &same, &alike), 2);
        // At least an eighth of the window, 437 pixels, must qualify for the comparison. Otherwise
        // a high share of agreement could rest on a handful of pixels.
        ASSERT_GT(alike, w * h / 8);
        EXPECT_GE(same * 1000, alike * 995) << same << " of " << alike;
        RecordProperty("opencv_agreement_" + std::to_string(endAngle),
                       std::to_string(same) + "/" + std::to_string(alike));
    }
    picture->Release();
}

}  // namespace
