// Cubic resampling: the weights, a float model of both passes, ImageMagick's Mitchell filter on a smooth
// photograph, and the vectorised row kernels against their scalar twins.
#include "slideshow/effects/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "effects_test_support.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/resample_kernels.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;
using platform::win32::GlobalFree;

namespace {

// Fixture for the tests that create DIB blocks or DirectDraw surfaces. The tests that work on
// plain memory, the tap weights and the row kernels, use TEST and so run without the EngineTest
// base.
class Resample : public EngineTest {};

// Wraps rows that already carry their padding in a 24-bit DIB without a palette; callers run
// unpadded pixels through padded first.
std::vector<uint8_t> dib24(int w, int h, const std::vector<uint8_t>& rows) {
    return DibBytes(w, h, 24, 0, 0, rows);
}

// Stored rows of a 24- or 8-bit DIB without padding.
std::vector<uint8_t> pixelsOf(HGLOBAL dib) {
    // Rows come back in stored order and are not flipped. A block that CheckDib rejects gives an
    // empty vector, so a bad result shows up as a size mismatch in the caller rather than as a
    // read out of bounds.
    const auto b = BytesOf(dib);
    auto l = CheckDib(b.data(), b.size());
    std::vector<uint8_t> out;
    if (!l) return out;
    for (int y = 0; y < l->height; ++y) {
        const uint8_t* p = b.data() + l->pixelOffset + y * l->stride;
        // Copies only width x bits / 8 bytes of each stride, so 24-bit rows 5 pixels wide yield 15
        // bytes and drop the sixteenth.
        out.insert(out.end(), p, p + static_cast<size_t>(l->width) * l->bits / 8);
    }
    return out;
}

// Inverse of what pixelsOf strips: DIB rows start on 4-byte boundaries, so 5 pixels of 3 bytes
// take 15 bytes and are stored in 16. The filler bytes are zero.
std::vector<uint8_t> padded(const std::vector<uint8_t>& rows, int w, int h, int bytes) {
    const size_t stride = (static_cast<size_t>(w) * bytes + 3) & ~size_t{3};
    std::vector<uint8_t> out(stride * h, 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + y * stride, rows.data() + y * w * bytes, static_cast<size_t>(w) * bytes);
    return out;
}

TEST(ResampleTaps, WeightsAtScaleOneAndWhenHalving) {
    const Taps one = ResampleTaps(10, 10, 5, false);
    EXPECT_EQ(one.index, (std::vector<int32_t>{3, 4, 5, 6, 7}));
    // Weights are in units of 1/65536: 16/18 gives 58254 and 1/18 gives 3641. The outer taps lie
    // exactly 2 away, where the kernel is 0, yet they stay in the list.
    EXPECT_EQ(one.weight, (std::vector<int32_t>{0, 3641, 58254, 3641, 0}));
    for (int i = 0; i < 10; ++i) {
        const Taps half = ResampleTaps(20, 10, i, false);
        // Halving widens the filter to 4 source pixels on each side, so output i reads 2i - 4 to
        // 2i + 4, nine taps with both ends included.
        EXPECT_EQ(half.index.size(), 9u) << i;
        // The total must be exactly 65536 or flat areas would drift in brightness. Rounding each
        // weight on its own is not enough here: 29127 in the middle and 17522, 1820, -1138 and 0
        // on each side add up to 65535.
        EXPECT_EQ(std::accumulate(half.weight.begin(), half.weight.end(), 0), 65536) << i;
        // Mirroring has to bring taps beyond either end back inside the source, because the
        // indices address pixels directly.
        for (int32_t index : half.index) EXPECT_TRUE(index >= 0 && index < 20);
    }
    // Mirrored at the edges: output 0 of scale 1 reads 2, 1, 0, 1, 2.
    EXPECT_EQ(ResampleTaps(10, 10, 0, false).index, (std::vector<int32_t>{2, 1, 0, 1, 2}));
    // The kernel's value at its centre, at the joint of its two cubic pieces and at the end of its
    // support. The argument -1 also checks that it is symmetric.
    EXPECT_DOUBLE_EQ(MitchellKernel(0), 16.0 / 18);
    EXPECT_DOUBLE_EQ(MitchellKernel(-1), 1.0 / 18);
    EXPECT_DOUBLE_EQ(MitchellKernel(2), 0);
}

TEST_F(Resample, EdgeCasesOfTheDibPath) {
    // One colour stays one colour at scale 1.
    std::vector<uint8_t> flat(5 * 4 * 3);
    // Three different channel values, so mixing up or shifting the channels would break the
    // comparison as surely as a wrong weight sum.
    for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 10, flat[i + 1] = 120, flat[i + 2] = 250;
    HGLOBAL dib = BlockOf(dib24(5, 4, padded(flat, 5, 4, 3)));
    HGLOBAL same = ResizeDib(dib, 5, 4);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(pixelsOf(same), flat);
    // Width 0 is 1.
    HGLOBAL thin = ResizeDib(dib, 0, 4);
    ASSERT_NE(thin, nullptr);
    // Byte 4 of the block is the low byte of biWidth, which follows the 4-byte biSize in
    // BITMAPINFOHEADER.
    EXPECT_EQ(BytesOf(thin)[4], 1);
    // A size whose blocks cannot be had gives null.
    EXPECT_EQ(ResizeDib(dib, 100000, 100000), nullptr);
    // ResizeDib leaves its source alone and returns a block of its own, so the source and both
    // results are freed separately.
    for (HGLOBAL h : {dib, same, thin}) GlobalFree(h);

    // A step upscaled: the cubic's lobes clamp at 255 and 0 instead of wrapping.
    std::vector<uint8_t> step(8, 0);
    for (int x = 4; x < 8; ++x) step[x] = 255;
    // An 8-bit DIB has 256 palette entries of 4 bytes, 1024 in all, ahead of its pixels. They can
    // stay zero because pixelsOf returns the stored bytes without looking colours up. The row of 8
    // bytes needs no padding.
    auto table = std::vector<uint8_t>(1024, 0);
    table.insert(table.end(), step.begin(), step.end());
    HGLOBAL grey = BlockOf(DibBytes(8, 1, 8, 256, 0, table));
    HGLOBAL up = ResizeDib(grey, 32, 1);
    ASSERT_NE(up, nullptr);
    const auto px = pixelsOf(up);
    ASSERT_EQ(px.size(), 32u);
    // Output 11 sits at source 2.75, where the only white sample in reach is number 4, 1.25 away.
    // Its weight of about -0.023 gives about -6, which would read 250 if it wrapped. Outputs 12 to
    // 19 lie around the step and are not checked.
    for (int x = 0; x < 12; ++x) EXPECT_LE(px[x], 3) << x;
    for (int x = 20; x < 32; ++x) EXPECT_GE(px[x], 252) << x;
    GlobalFree(grey);
    GlobalFree(up);
}

TEST_F(Resample, SurfacesAreCornerAligned) {
    // A single source column is the degenerate case of corner alignment, since the distance
    // between first and last column is 0. Every tap, mirrored or not, has to end up on column 0.
    IDirectDrawSurface* one = NewSurface(1, 2, 24);
    SetSurfacePixels(one, {9, 99, 199, 9, 99, 199});
    IDirectDrawSurface* wide = NewSurface(10, 2, 24);
    ASSERT_TRUE(ResizeSurface(one, nullptr, wide, nullptr));
    const auto px = SurfacePixels(wide);
    for (size_t i = 0; i < px.size(); i += 3)
        EXPECT_EQ((std::vector<uint8_t>(px.begin() + i, px.begin() + i + 3)),
                  (std::vector<uint8_t>{9, 99, 199}));
    // The first output sits on the first source column and the last on the last one.
    EXPECT_EQ(ResampleTaps(5, 13, 0, true).index, (std::vector<int32_t>{2, 1, 0, 1, 2}));
    // The scale is (13 - 1) / (5 - 1) = 3, so output 12 sits at source 4 and reads 2 to 6. The
    // right edge repeats its last pixel, 5 becoming 4 and 6 becoming 3, whereas the left edge
    // skips it, -1 becoming 1.
    EXPECT_EQ(ResampleTaps(5, 13, 12, true).index, (std::vector<int32_t>{2, 3, 4, 4, 3}));
    EXPECT_EQ(ResampleTaps(5, 13, 12, true).weight, (std::vector<int32_t>{0, 3641, 58254, 3641, 0}));
    // One colour stays; the spare byte of 32-bit pixels is left alone.
    IDirectDrawSurface* row = NewSurface(5, 1, 32);
    SetSurfacePixels(row, {10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0});
    IDirectDrawSurface* out = NewSurface(13, 1, 32);
    // The source's spare bytes are 0 and the target's are 0x77, so a copied or filtered fourth
    // byte would be visible in the result.
    SetSurfacePixels(out, std::vector<uint8_t>(13 * 4, 0x77));
    ASSERT_TRUE(ResizeSurface(row, nullptr, out, nullptr));
    const auto o = SurfacePixels(out);
    for (int x = 0; x < 13; ++x)
        EXPECT_EQ(std::vector<uint8_t>(o.begin() + x * 4, o.begin() + x * 4 + 4),
                  (std::vector<uint8_t>{10, 20, 30, 0x77}));
    // Rectangles outside their surface are refused.
    const RECT outside{0, 0, 6, 1};
    // The right edge 6 exceeds the width of 5. A null rectangle, as in the calls above, stands for
    // the whole surface, but a null surface is refused.
    EXPECT_FALSE(ResizeSurface(row, &outside, out, nullptr));
    EXPECT_FALSE(ResizeSurface(nullptr, nullptr, out, nullptr));
    for (auto* s : {one, wide, row, out}) s->Release();
}

// Both passes in floating point: the taps and weights without fixed point, the intermediate clamped
// but not rounded.
const char* kResampleModel = R"(import sys, math
import numpy as np
def K(x):
    ax = abs(x)
    if ax < 1: return (21*ax**3 - 36*x*x + 16) / 18
    if ax < 2: return (-7*ax**3 + 36*x*x - 60*ax + 32) / 18
    return 0.0
def matrix(n, m, corner):
    scale = m / n; f = min(scale, 1.0); support = 2.0 / f
    if corner: scale = max(m - 1, 1) / max(n - 1, 1)
    M = np.zeros((m, n))
    for i in range(m):
        c = i / scale; v = c - support
        first = int(v) if v == math.floor(v) else (math.floor(v) + 1 if v > 0 else -(int(-v) + 1))
        for j in range(first, int(c + support) + 1):
            k = -j if j < 0 else (2 * n - 1 - j if j >= n else j)
            M[i, min(max(k, 0), n - 1)] += f * K(f * (c - j))
    return M
src, out, w, h, ch, W, H, corner = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:9])
a = np.fromfile(src, np.uint8).reshape(h, w, ch).astype(np.float64)
mid = np.clip(np.einsum('ij,yjc->yic', matrix(w, W, corner), a), 0, 255)
res = np.clip(np.floor(np.einsum('ij,jxc->ixc', matrix(h, H, corner), mid) + 0.5), 0, 255)
res.astype(np.uint8).tofile(out)
)";

TEST_F(Resample, BothPassesMatchAFloatModelWithinOne) {
    // The model needs external tools; a machine without them skips the test and names what is
    // missing instead of failing.
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    // The cases mix shrinking one axis while growing the other, an unchanged size, and 8-bit rows
    // whose width of 41 needs padding to 44.
    struct Case {
        int bits, w, h, W, H;
    } cases[] = {{24, 53, 37, 23, 61}, {24, 16, 16, 16, 16}, {8, 41, 19, 100, 7}, {24, 30, 20, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + ": " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     " -> " + std::to_string(c.W) + "x" + std::to_string(c.H));
        const int bytes = c.bits / 8;
        // A smooth picture with noise on it, so both lobes and plain areas are exercised.
        std::vector<uint8_t> px = Noise(static_cast<size_t>(c.w) * c.h * bytes, static_cast<uint32_t>(c.w));
        // The sum cannot overflow a byte: 255 / 4 is 63 and the ramp ends at 96, at most 159.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((px[i] / 4) + (i % 97));
        std::vector<uint8_t> body = c.bits == 8 ? std::vector<uint8_t>(1024, 0) : std::vector<uint8_t>();
        const auto rows = padded(px, c.w, c.h, bytes);
        body.insert(body.end(), rows.begin(), rows.end());
        HGLOBAL dib = BlockOf(DibBytes(c.w, c.h, c.bits, c.bits == 8 ? 256 : 0, 0, body));
        HGLOBAL out = ResizeDib(dib, c.W, c.H);
        ASSERT_NE(out, nullptr);
        // The model gets the unpadded rows in stored order, the same order pixelsOf returns. That
        // matters because the two edges mirror differently, so flipping the picture for one side
        // only would change the border rows.
        WriteBytes(f.path("in.raw"), px);
        ASSERT_TRUE(RunPython(f, kResampleModel,
                              f.path("in.raw") + " " + f.path("out.raw") + " " + std::to_string(c.w) + " " +
                                  std::to_string(c.h) + " " + std::to_string(bytes) + " " +
                                  std::to_string(c.W) + " " + std::to_string(c.H) + " 0"));
        const auto model = ReadBytes(f.path("out.raw"));
        const auto ours = pixelsOf(out);
        ASSERT_EQ(model.size(), ours.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - model[i]));
        // One level of difference is allowed because the model keeps exact weights and an
        // unrounded intermediate, while the taps are rounded to 1/65536.
        EXPECT_LE(worst, 1);
        GlobalFree(dib);
        GlobalFree(out);
    }
}

TEST_F(Resample, SmoothPhotographIsCloseToImageMagicksMitchell) {
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    const std::string photo = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
    // Smoothed: the two mappings differ by up to half a source pixel, which shows at sharp edges only.
    ASSERT_EQ(Shell("/usr/bin/convert '" + photo +
                    "' -blur 0x2 -type TrueColor -compress none BMP3:" + f.path("p.bmp")),
              0);
    // Both sides start from this one BMP, so JPEG decoding and blurring cannot add to the
    // difference.
    HGLOBAL dib = DibFromBmp(f.path("p.bmp"));
    ASSERT_NE(dib, nullptr);
    // One size shrinks both axes, one enlarges both, and the last shrinks the width far more than
    // the height.
    for (auto [W, H] : {std::pair{320, 240}, std::pair{1000, 700}, std::pair{200, 480}}) {
        SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
        HGLOBAL out = ResizeDib(dib, W, H);
        ASSERT_NE(out, nullptr);
        WriteBmp(out, f.path("ours.bmp"));
        ASSERT_EQ(Shell("/usr/bin/convert " + f.path("ours.bmp") + " -depth 8 rgb:" + f.path("ours.rgb")), 0);
        // The exclamation mark makes ImageMagick use exactly this size instead of preserving the
        // aspect ratio, without which the raw files would differ in length.
        ASSERT_EQ(Shell("/usr/bin/convert " + f.path("p.bmp") + " -filter Mitchell -resize " +
                        std::to_string(W) + "x" + std::to_string(H) + "! -depth 8 rgb:" + f.path("im.rgb")),
                  0);
        const auto a = ReadBytes(f.path("ours.rgb")), b = ReadBytes(f.path("im.rgb"));
        ASSERT_EQ(a.size(), b.size());
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
        // The limit applies to the mean difference per channel byte, not to the worst one, so a
        // few larger deviations at edges are tolerated.
        EXPECT_LE(sum / a.size(), 2.0);
        GlobalFree(out);
    }
    GlobalFree(dib);
}

TEST(ResampleKernels, VectorVariantEqualsTheScalarTwin) {
    // A null table means the processor has no suitable vector unit, and there is then nothing to
    // compare.
    const kernels::ResampleKernels* vector = kernels::VectorResampleKernels();
    if (!vector) GTEST_SKIP() << "no vector unit on this processor";
    const auto& scalar = kernels::ScalarResampleKernels();
    for (int step : {1, 3, 4}) {
        // Step is the distance between pixels in bytes, channels the number filtered. Four-byte
        // pixels still have only three channels.
        const int channels = step == 1 ? 1 : 3;
        // Widths just below, at and above 8 exercise the leftover pixels after whole groups, and
        // 641 a long row with one over.
        for (int width : {1, 7, 8, 9, 17, 641}) {
            for (int n : {width, width * 3 + 1, std::max(1, width / 3)}) {
                SCOPED_TRACE(std::to_string(step) + " bytes, " + std::to_string(n) + " -> " +
                             std::to_string(width));
                // Horizontal: one table for n -> width.
                std::vector<int32_t> table;
                int stride = 0;
                std::vector<Taps> taps;
                for (int i = 0; i < width; ++i) {
                    // Four-byte pixels use the corner-aligned mapping and the others the plain
                    // one, so both kinds of tap list reach the kernels.
                    taps.push_back(ResampleTaps(n, width, i, step == 4));
                    // Every output gets an entry of the same size, one count plus an index and a
                    // weight per tap, sized for the longest list. Five taps need 11 integers.
                    stride = std::max(stride, 1 + 2 * static_cast<int>(taps.back().index.size()));
                }
                table.assign(static_cast<size_t>(stride) * width, 0);
                for (int i = 0; i < width; ++i) {
                    // With a stride of 11, output 2 has its count at 22, its first index at 23 and
                    // its first weight at 24. Shorter entries leave zeros behind, which the count
                    // excludes.
                    table[static_cast<size_t>(i) * stride] = static_cast<int32_t>(taps[i].index.size());
                    for (size_t t = 0; t < taps[i].index.size(); ++t) {
                        table[i * stride + 1 + 2 * t] = taps[i].index[t];
                        table[i * stride + 2 + 2 * t] = taps[i].weight[t];
                    }
                }
                auto source = Noise(static_cast<size_t>(n) * step + 4, static_cast<uint32_t>(n * step));
                // Five extra bytes of 0x5A follow each output row. They are part of the
                // comparison, so a vector store running past the row is caught.
                std::vector<uint8_t> a(static_cast<size_t>(width) * step + 5, 0x5A), b = a;
                scalar.horizontal(source.data(), a.data(), table.data(), stride, width, step, channels);
                vector->horizontal(source.data(), b.data(), table.data(), stride, width, step, channels);
                ASSERT_EQ(a, b);
                // Vertical: rows at a pitch wider than the row, for a few output rows.
                const int bytes = width * step;
                const ptrdiff_t pitch = bytes + 13;
                const int rows = 11;
                auto plane = Noise(static_cast<size_t>(pitch) * rows, static_cast<uint32_t>(bytes));
                for (int y = 0; y < 5; ++y) {
                    // Eleven rows shrink to five, so the taps spread over many rows and are
                    // mirrored at the top and bottom of the plane.
                    const Taps v = ResampleTaps(rows, 5, y, false);
                    // The same layout as a horizontal entry, a count and then index and weight
                    // pairs, but here the indices select rows at the given pitch.
                    std::vector<int32_t> entry = {static_cast<int32_t>(v.index.size())};
                    for (size_t t = 0; t < v.index.size(); ++t)
                        entry.insert(entry.end(), {v.index[t], v.weight[t]});
                    std::vector<uint8_t> va(static_cast<size_t>(bytes) + 3, 0xA5), vb = va;
                    scalar.vertical(va.data(), plane.data(), pitch, entry.data(), bytes, step);
                    vector->vertical(vb.data(), plane.data(), pitch, entry.data(), bytes, step);
                    ASSERT_EQ(va, vb) << "row " << y;
                }
            }
        }
    }
}

}  // namespace
