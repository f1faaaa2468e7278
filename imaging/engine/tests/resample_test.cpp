// The resamplers: the worked examples (constant colours, one-pixel destinations, edge
// neighbours, truncating boxes), masks, and both families against outside models on random images:
// scipy's order-1 zoom for the fixed-step family, OpenCV's area reduction for integer box reductions;
// the layer entry points against the buffer members, in one piece, in tiles and from the rows.
#include "imaging/engine/resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/layer.h"
#include "pix_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixed(const Bytes& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t b) {
    Bytes out(static_cast<size_t>(dw) * dh * b, 0xEE);
    EXPECT_EQ(ResampleBufferFixed(out.data(), dw * b, PixRect{0, 0, dw, dh}, src.data(), sw * b,
                                  PixRect{0, 0, sw, sh}, b),
              1);
    return out;
}

Bytes Smooth(const Bytes& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t b) {
    Bytes out(static_cast<size_t>(dw) * dh * b, 0xEE);
    EXPECT_EQ(ResampleBufferSmooth(out.data(), dw * b, PixRect{0, 0, dw, dh}, src.data(), sw * b,
                                   PixRect{0, 0, sw, sh}, b),
              1);
    return out;
}

TEST(Resample, ConstantColoursAndTruncatingBoxes) {
    struct Case {
        const char* name;
        bool smooth;
        int32_t sw, sh, dw, dh;
        uint8_t low, high;  // every result byte within
    };
    const Case cases[] = {
        {"fixed enlargement", false, 7, 5, 19, 23, 255, 255},
        {"fixed reduction", false, 19, 23, 7, 5, 255, 255},
        {"smooth linear taps", true, 10, 9, 7, 6, 255, 255},
        {"smooth 3 x 3 boxes", true, 7, 7, 3, 3, 254, 254},
        {"smooth by 2.02: boxes of 2 and 3", true, 201, 3, 100, 3, 254, 255},
        {"smooth enlargement", true, 5, 4, 13, 11, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int32_t b : {1, 3, 6}) {
            const Bytes src(static_cast<size_t>(c.sw) * c.sh * b, 255);
            const Bytes out =
                c.smooth ? Smooth(src, c.sw, c.sh, c.dw, c.dh, b) : Fixed(src, c.sw, c.sh, c.dw, c.dh, b);
            for (const uint8_t v : out) {
                ASSERT_GE(v, c.low);
                ASSERT_LE(v, c.high);
            }
        }
    }
    // The first window of 2.02 has 2 pixels: it keeps 255.
    const Bytes row(201 * 3, 255);
    EXPECT_EQ(Smooth(row, 201, 3, 100, 3, 1)[0], 255);
}

TEST(Resample, OnePixelAndEdgeNeighbours) {
    // One destination pixel: the step is the whole extent less one; it reads the first pixel.
    const Bytes src = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(Fixed(src, 5, 2, 1, 1, 1), Bytes{10});
    // Smooth: a box of 4 columns over one row, truncated: (0 + 100 + 200 + 255)... of 3 first columns.
    EXPECT_EQ(Smooth(Bytes{0, 100, 200, 255}, 4, 1, 1, 1, 1), Bytes{99});
    // Only the last pixel has itself as its right neighbour.
    EXPECT_EQ(Fixed(Bytes{0, 100, 200}, 3, 1, 5, 1, 1), (Bytes{0, 50, 100, 150, 200}));
}

TEST(Resample, TablesAndRectangles) {
    FixedStepEntry e[3];
    BuildFixedStepTable(e, 1, 3, 3 << 14, 3);  // 1.5 pixels a step, from column 1
    EXPECT_EQ(e[0].fraction, 16384);
    EXPECT_EQ(e[0].complement, 16383);
    EXPECT_EQ(e[0].wholeStep, 2u);
    EXPECT_EQ(e[0].byteStep, 6u);
    EXPECT_EQ(e[1].fraction, 0);
    EXPECT_EQ(e[1].wholeStep, 1u);
    LinearTap t[3];
    BuildLinearTaps(t, 0, 3, 2.0, 0);  // centres at 0.5, 2.5, 4.5
    EXPECT_EQ(t[0].index, 0);
    EXPECT_EQ(t[0].weight, 128);
    EXPECT_EQ(t[2].index, 4);
    BuildLinearTaps(t, 0, 3, 0.5, 0);  // enlarging: the first centre lies before pixel 0
    EXPECT_EQ(t[0].index, 0);
    EXPECT_EQ(t[0].weight, 256);
    const PixRect s = ScaleRectByRatio(PixRect{1, 1, 10, 10}, 1, 3, 2, 1);
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.right, 4);
    EXPECT_EQ(s.top, 2);
    EXPECT_EQ(s.bottom, 20);
    const PixRect u = UnscaleRectByRatio(PixRect{1, 1, 4, 4}, 1, 3, 1, 3);
    EXPECT_EQ(u.left, 3);
    EXPECT_EQ(u.right, 12);
    // Refusals: empty rectangles, pixel sizes outside 1..6, a destination tile before the buffer.
    Bytes out(16);
    const Bytes in(16);
    EXPECT_EQ(ResampleBufferFixed(out.data(), 4, PixRect{0, 0, 0, 4}, in.data(), 4, PixRect{0, 0, 4, 4}, 1),
              0);
    EXPECT_EQ(ResampleBufferSmooth(out.data(), 4, PixRect{0, 0, 4, 4}, in.data(), 4, PixRect{0, 0, 4, 0}, 1),
              0);
    EXPECT_EQ(ResampleBufferFixed(out.data(), 4, PixRect{0, 0, 2, 2}, in.data(), 4, PixRect{0, 0, 2, 2}, 7),
              0);
    EXPECT_EQ(ResampleBufferFixed(out.data(), 4, PixRect{0, 0, 2, 2}, in.data(), 4, PixRect{1, 0, 3, 2}, 1),
              0);
}

TEST(Resample, MasksFollowTheirPixels) {
    std::mt19937 rng(216);
    const int32_t sw = 31, sh = 17, b = 3;
    Bytes pixels(static_cast<size_t>(sw) * sh * b), mask(static_cast<size_t>(sw) * sh), both;
    for (auto& v : pixels) v = static_cast<uint8_t>(rng());
    for (auto& v : mask) v = static_cast<uint8_t>(rng());
    for (int32_t i = 0; i < sw * sh; ++i) {
        both.insert(both.end(), pixels.begin() + i * b, pixels.begin() + (i + 1) * b);
        both.push_back(mask[static_cast<size_t>(i)]);
    }
    for (const auto& [dw, dh] : {std::pair{12, 7}, std::pair{50, 40}, std::pair{5, 3}}) {
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        const PixRect d{0, 0, dw, dh}, s{0, 0, sw, sh};
        Bytes out(static_cast<size_t>(dw) * dh * b), outMask(static_cast<size_t>(dw) * dh);
        // Smooth: the mask is one more channel.
        ASSERT_EQ(ResampleBufferSmoothMasked(out.data(), dw * b, outMask.data(), dw, d, pixels.data(), sw * b,
                                             mask.data(), sw, s, b),
                  1);
        const Bytes four = Smooth(both, sw, sh, dw, dh, b + 1);
        for (int32_t i = 0; i < dw * dh; ++i) {
            ASSERT_EQ(outMask[static_cast<size_t>(i)], four[static_cast<size_t>(i * (b + 1) + b)]) << i;
            ASSERT_EQ(
                std::memcmp(&out[static_cast<size_t>(i * b)], &four[static_cast<size_t>(i * (b + 1))], b), 0);
        }
        // Fixed: the pixels as without a mask, the mask the nearest upper-left sample.
        ASSERT_EQ(ResampleBufferFixedMasked(out.data(), dw * b, outMask.data(), dw, d, pixels.data(), sw * b,
                                            mask.data(), sw, s, b),
                  1);
        EXPECT_EQ(out, Fixed(pixels, sw, sh, dw, dh, b));
        const Bytes nearest = Fixed(mask, sw, sh, dw, dh, 1);
        int32_t differ = 0;
        for (int32_t i = 0; i < dw * dh; ++i)
            differ += outMask[static_cast<size_t>(i)] != nearest[static_cast<size_t>(i)];
        const uint64_t step = (uint64_t{static_cast<uint32_t>(sw - 1)} << 15) / static_cast<uint32_t>(dw - 1);
        EXPECT_EQ(outMask[0], mask[0]);
        EXPECT_EQ(outMask[1], mask[step >> 15]);
        EXPECT_EQ(outMask[static_cast<size_t>(dw)],
                  mask[static_cast<size_t>(sw) *
                       ((((uint64_t{static_cast<uint32_t>(sh - 1)} << 15) / static_cast<uint32_t>(dh - 1))) >>
                        15)]);
    }
}

// Random images against outside models; 16-bit samples are two bytes resampled on their own.
class ResampleModels : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_NEED(kv::testing::HavePythonModule("scipy") && kv::testing::HavePythonModule("cv2"))
            << "scipy and OpenCV are the models";
    }
    Bytes Model(const std::string& code, const Bytes& src) {
        const std::string in = dir_ / "in.raw", out = dir_ / "out.raw";
        FILE* f = std::fopen(in.c_str(), "wb");
        std::fwrite(src.data(), 1, src.size(), f);
        std::fclose(f);
        int status = 1;
        kv::testing::RunShell(
            "/usr/bin/python3 -c \"import numpy as np, scipy.ndimage as nd, cv2\n"
            "a = np.fromfile('" +
                in + "', np.uint8)\n" + code + "\nr.astype(np.uint8).tofile('" + out + "')\" 2>&1",
            &status);
        EXPECT_EQ(status, 0);
        Bytes back;
        if (FILE* g = std::fopen(out.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        return back;
    }
    static int32_t MaxDiff(const Bytes& a, const Bytes& b) {
        return std::max(MaxBelow(a, b), MaxBelow(b, a));
    }
    // How far `ours` falls below `model` at most (999 for different sizes).
    static int32_t MaxBelow(const Bytes& ours, const Bytes& model) {
        if (ours.size() != model.size()) return 999;
        int32_t m = 0;
        for (size_t i = 0; i < ours.size(); ++i) m = std::max(m, int32_t{model[i]} - ours[i]);
        return m;
    }
    kv::testing::TempFolder dir_{"resample"};
};

TEST_F(ResampleModels, FixedStepIsScipyOrderOneZoom) {
    std::mt19937 rng(1216);
    const int32_t sizes[][4] = {{23, 17, 61, 45}, {61, 45, 23, 17}, {40, 30, 79, 31}, {9, 50, 30, 12}};
    for (const int32_t b : {1, 3, 6}) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(b) + " bytes " + std::to_string(s[0]) + "x" + std::to_string(s[1]) +
                         " to " + std::to_string(s[2]) + "x" + std::to_string(s[3]));
            Bytes src(static_cast<size_t>(s[0]) * s[1] * b);
            for (auto& v : src) v = static_cast<uint8_t>(rng());
            const std::string code = "a = a.reshape(" + std::to_string(s[1]) + ", " + std::to_string(s[0]) +
                                     ", " + std::to_string(b) + ").astype(float)\n" +
                                     "r = np.clip(np.rint(nd.zoom(a, (" + std::to_string(s[3]) + " / " +
                                     std::to_string(s[1]) + ", " + std::to_string(s[2]) + " / " +
                                     std::to_string(s[0]) + ", 1), order=1, grid_mode=False)), 0, 255)";
            EXPECT_LE(MaxDiff(Fixed(src, s[0], s[1], s[2], s[3], b), Model(code, src)), 1);
        }
    }
}

TEST_F(ResampleModels, IntegerBoxReductionsAreOpenCvAreaMeans) {
    std::mt19937 rng(2216);
    for (const int32_t b : {1, 3, 6}) {
        for (const int32_t k : {3, 4, 5}) {
            SCOPED_TRACE(std::to_string(b) + " bytes, by " + std::to_string(k));
            const int32_t dw = 40, dh = 24, sw = dw * k, sh = dh * k;
            // Smooth random images: slopes of at most a quarter level a pixel, a little noise.
            Bytes src(static_cast<size_t>(sw) * sh * b);
            const double fx = (rng() % 100) / 400.0, fy = (rng() % 100) / 400.0;
            for (int32_t y = 0; y < sh; ++y)
                for (int32_t x = 0; x < sw; ++x)
                    for (int32_t c = 0; c < b; ++c)
                        src[(static_cast<size_t>(y) * sw + x) * b + c] =
                            static_cast<uint8_t>(40 + c * 20 + x * fx + y * fy + rng() % 2);
            const std::string code =
                "a = a.reshape(" + std::to_string(sh) + ", " + std::to_string(sw) + ", " + std::to_string(b) +
                ")\nr = np.stack([cv2.resize(np.ascontiguousarray(a[:, :, c]), (" + std::to_string(dw) +
                ", " + std::to_string(dh) + "), interpolation=cv2.INTER_AREA) for c in range(" +
                std::to_string(b) + ")], -1)";
            // The boxes truncate twice (a constant 255 gives 254): up to 2 below the rounded mean.
            const Bytes ours = Smooth(src, sw, sh, dw, dh, b), model = Model(code, src);
            EXPECT_LE(MaxBelow(ours, model), 2);
            EXPECT_LE(MaxBelow(model, ours), 1);
        }
    }
}

}  // namespace
}  // namespace imaging::engine::testing

namespace imaging::engine::testing {
namespace {

class ResampleLayerTest : public PixTest {
  protected:
    // A layer of random 24-bit pixels; its bytes in `pixels`.
    PixHandle RandomLayer(int32_t w, int32_t h, Bytes& pixels, uint32_t seed) {
        std::mt19937 rng(seed);
        pixels.resize(static_cast<size_t>(w) * h * 3);
        for (auto& v : pixels) v = static_cast<uint8_t>(rng());
        int32_t error = 0;
        const PixHandle l = pixCreateLayer(0, 0, w, h, &error);
        EXPECT_EQ(pixSetLayerBits(pixels.data(), l, 0, 0, w, h, w * 3, 0), 0);
        return l;
    }
};

TEST_F(ResampleLayerTest, WholeLayersEqualTheBufferMembers) {
    enum Smooth { kAsBuffer, kAsFixed };
    struct Case {
        const char* name;
        int32_t w, h;
        Ratio x, y;
        Smooth smooth;
    };
    const Case cases[] = {
        {"enlarged", 37, 23, {5, 2}, {3, 1}, kAsBuffer},
        {"reduced by boxes", 90, 60, {1, 4}, {1, 3}, kAsBuffer},
        {"reduced by taps", 90, 60, {2, 3}, {3, 4}, kAsBuffer},
        // 2048 x 3 x 1536 bytes is exactly the work limit: one piece.
        {"at the work limit", 2048, 1536, {2, 3}, {2, 3}, kAsBuffer},
        // A column more: the tiles, shrunk by limit / work a side, still exceed the limit with their
        // margins, so the rows are read a pair at a time with the fixed-step arithmetic.
        {"a column past it", 2049, 1536, {2, 3}, {2, 3}, kAsFixed},
        // Four times the limit: tiles of a quarter a side (taps are placed absolutely, so tiles agree).
        {"tiled", 4096, 3072, {2, 3}, {2, 3}, kAsBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        const PixHandle l = RandomLayer(c.w, c.h, pixels, static_cast<uint32_t>(c.w));
        const PixRect s = ScaleRectByRatio(PixRect{0, 0, c.w, c.h}, c.x.num, c.x.den, c.y.num, c.y.den);
        const int32_t dw = s.right, dh = s.bottom;
        Bytes viaLayer(static_cast<size_t>(dw) * dh * 3), viaBuffer(viaLayer.size());
        const PixRect src{0, 0, c.w, c.h};
        ASSERT_EQ(ResampleLayerFixed(viaLayer.data(), dw * 3, s, c.x, c.y, l), 1);
        ASSERT_EQ(ResampleBufferFixed(viaBuffer.data(), dw * 3, s, pixels.data(), c.w * 3, src, 3), 1);
        EXPECT_TRUE(viaLayer == viaBuffer) << "fixed";
        ASSERT_EQ(ResampleLayerSmooth(viaLayer.data(), dw * 3, s, c.x, c.y, l), 1);
        if (c.smooth == kAsBuffer) {
            ASSERT_EQ(ResampleBufferSmooth(viaBuffer.data(), dw * 3, s, pixels.data(), c.w * 3, src, 3), 1);
        }
        EXPECT_TRUE(viaLayer == viaBuffer) << "smooth";
        pixDestroyLayer(l);
    }
}

TEST_F(ResampleLayerTest, PartsFallbacksAndRefusals) {
    Bytes pixels;
    const PixHandle l = RandomLayer(40, 30, pixels, 7);
    // A part of the scaled image, from the layer's rows with no copy, equals the work copy's.
    const PixRect part{13, 9, 61, 44};
    Bytes a(48 * 35 * 3), b(a.size());
    ASSERT_EQ(ResampleLayerFixed(a.data(), 48 * 3, part, Ratio{2, 1}, Ratio{3, 2}, l), 1);
    {
        ObjectLock<Layer> locked(l, 0);
        ASSERT_TRUE(locked);
        const Ratio xPair{79, 39}, yPair{44, 29};  // {S.right - 1, L.right - 1} of 40 x 30 at 2 and 3/2
        ASSERT_EQ(ResampleLayerBlocksFixed(b.data(), 48 * 3, part, PixRect{0, 0, 40, 30}, xPair, yPair,
                                           *locked.get(), 3),
                  1);
    }
    EXPECT_TRUE(a == b);
    // Enlarging 514 times through the smooth entry is the fixed-step result.
    const PixRect far{5000, 3000, 5040, 3020};
    Bytes fixed(40 * 20 * 3), smooth(fixed.size());
    ASSERT_EQ(ResampleLayerFixed(fixed.data(), 120, far, Ratio{514, 1}, Ratio{514, 1}, l), 1);
    ASSERT_EQ(ResampleLayerSmooth(smooth.data(), 120, far, Ratio{514, 1}, Ratio{514, 1}, l), 1);
    EXPECT_TRUE(fixed == smooth);
    // Outside the scaled layer, a zero denominator, a stale handle.
    EXPECT_EQ(ResampleLayerFixed(fixed.data(), 120, PixRect{200, 0, 210, 5}, Ratio{1, 1}, Ratio{1, 1}, l), 0);
    EXPECT_EQ(ResampleLayerSmooth(fixed.data(), 120, PixRect{0, 0, 10, 5}, Ratio{1, 0}, Ratio{1, 1}, l), 0);
    pixDestroyLayer(l);
    EXPECT_EQ(ResampleLayerFixed(fixed.data(), 120, PixRect{0, 0, 10, 5}, Ratio{1, 1}, Ratio{1, 1}, l), 0);
}

}  // namespace
}  // namespace imaging::engine::testing
