// Layer transforms and the geometry exports: exact turns and mirrors against numpy, an enlargement
// and a rotation against scipy, the routing, clips, tiles, the fixed split, edge strips, wraps,
// hostile matrices, crop-resize and the layer copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/layer_transform.h"
#include "imaging/engine/resample.h"
#include "pix_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class TransformTest : public PixTest {
  protected:
    // A layer at (x, y) of w x h at the depth, filled with the pixels (random when empty).
    PixHandle Source(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bits, Bytes* pixels,
                     uint32_t seed = 1, int32_t block = 0) {
        const PixHandle l = layer(x, y, x + w, y + h);
        setInt(l, PIX_LAYER_BITS, bits);
        if (block) {
            setInt(l, PIX_LAYER_BLOCK_WIDTH, block);
            setInt(l, PIX_LAYER_BLOCK_HEIGHT, block);
        }
        const int32_t bpp = bits / 8;
        if (pixels->empty()) {
            std::mt19937 rng(seed);
            pixels->resize(static_cast<size_t>(w) * h * bpp);
            for (auto& v : *pixels) v = static_cast<uint8_t>(rng());
        }
        EXPECT_EQ(pixSetLayerBits(pixels->data(), l, 0, 0, w, h, w * bpp, -1), 0);
        return l;
    }
    static PixRect Rect(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        return r;
    }
    static Bytes Pixels(PixHandle l) {
        const PixRect r = Rect(l);
        const int32_t bpp = getInt(l, PIX_LAYER_BITS) / 8, w = r.right - r.left, h = r.bottom - r.top;
        Bytes out(static_cast<size_t>(w) * h * bpp);
        pixGetLayerBits(out.data(), l, 0, 0, w, h, w * bpp);
        return out;
    }
    Bytes Model(const std::string& code, const Bytes& in) {
        const std::string a = dir_ / "in.raw", b = dir_ / "out.raw";
        FILE* f = std::fopen(a.c_str(), "wb");
        std::fwrite(in.data(), 1, in.size(), f);
        std::fclose(f);
        int status = 1;
        const std::string out = kv::testing::RunShell(
            "/usr/bin/python3 -c \"import numpy as np\nimport scipy.ndimage as nd\n"
            "a = np.fromfile('" +
                a + "', np.uint8)\n" + code + "\nnp.ascontiguousarray(r).tofile('" + b + "')\" 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        Bytes back;
        if (FILE* g = std::fopen(b.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        return back;
    }
    kv::testing::TempFolder dir_{"transform"};
};

// Identity, quarter turns and mirrors copy exactly (numpy's rot90 and flip), at each depth.
TEST_F(TransformTest, TurnsAndMirrorsAreExactCopies) {
    KV_NEED(kv::testing::HavePythonModule("scipy")) << "numpy and scipy are the models";
    struct Case {
        const char* name;
        double m[9];
        const char* numpy;  // on a of shape (h, w, bytes)
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, "a"},
        {"90", {0, 1, 0, -1, 0, 0, 0, 0, 1}, "np.rot90(a, -1)"},
        {"180", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, "np.rot90(a, 2)"},
        {"270", {0, -1, 0, 1, 0, 0, 0, 0, 1}, "np.rot90(a, 1)"},
        {"mirror h", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, "a[:, ::-1]"},
        {"mirror v", {1, 0, 0, 0, -1, 0, 0, 0, 1}, "a[::-1]"},
        {"moved", {1, 0, 0, 0, 1, 0, 7, -3, 1}, "a"},
    };
    uint32_t seed = 3;
    for (const int32_t bits : {8, 24, 48}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits));
            const int32_t w = 37, h = 300, bpp = bits / 8;
            Bytes px;
            const PixHandle s = Source(5, 9, w, h, bits, &px, seed++, 64);
            int32_t error = 1;
            const PixHandle t = keepLayer(pixTransform(s, c.m, 0, 0, &error));
            ASSERT_NE(t, 0u) << error;
            const Bytes want = Model("a = a.reshape(" + std::to_string(h) + ", " + std::to_string(w) + ", " +
                                         std::to_string(bpp) + ")\nr = " + c.numpy,
                                     px);
            EXPECT_EQ(Pixels(t), want);
        }
    }
}

// A 2x enlargement and a 30 degree rotation of a 640 x 480 photo-like image: within 2 of scipy's
// order-1 affine transform on pixels at least 2 from the edge whose mask is 255.
TEST_F(TransformTest, EnlargementAndRotationAgainstScipy) {
    KV_NEED(kv::testing::HavePythonModule("scipy")) << "scipy is the model";
    const int32_t w = 640, h = 480;
    // Smooth content with fine detail: blurred noise per channel.
    const Bytes photo = Model(
        "rng = np.random.default_rng(5)\nr = np.clip(nd.gaussian_filter(rng.normal(128, 90, "
        "(480, 640, 3)), (3, 3, 0)) * 2.2 - 150, 0, 255).astype(np.uint8)",
        Bytes{0});
    ASSERT_EQ(photo.size(), size_t{w} * h * 3);
    const double a = 30 * M_PI / 180;
    struct Case {
        const char* name;
        double m[9];
    };
    const Case cases[] = {
        {"2x", {2, 0, 0, 0, 2, 0, 3, 1, 1}},
        {"30 degrees", {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 100, -50, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes px = photo;
        const PixHandle s = Source(10, 20, w, h, 24, &px);
        int32_t error = 0;
        const PixHandle t = keepLayer(pixTransform(s, c.m, 0, 0, &error));
        ASSERT_NE(t, 0u) << error;
        const PixRect D = Rect(t);
        const int32_t dw = D.right - D.left, dh = D.bottom - D.top;
        // The mask: 255 where the whole pixel lies inside (the shape rasterised), all of it without one.
        Bytes mask(static_cast<size_t>(dw) * dh, 255);
        const PixHandle m = pixLayerGetMask(t, nullptr);
        if (m) {
            ASSERT_EQ(pixLayerRaster(m), 0);
            const PixRect mr = Rect(m);
            Bytes got(static_cast<size_t>(mr.right - mr.left) * (mr.bottom - mr.top));
            pixGetLayerBits(got.data(), m, 0, 0, mr.right - mr.left, mr.bottom - mr.top, mr.right - mr.left);
            for (int32_t y = 0; y < dh; ++y)
                for (int32_t x = 0; x < dw; ++x) {
                    const int32_t mx = D.left + x - mr.left, my = D.top + y - mr.top;
                    mask[static_cast<size_t>(y) * dw + x] =
                        mx >= 0 && my >= 0 && mx < mr.right - mr.left && my < mr.bottom - mr.top
                            ? got[static_cast<size_t>(my) * (mr.right - mr.left) + mx]
                            : 0;
                }
        }
        // scipy: output index (row, col) of the result maps to input index through the inverse, with
        // pixel centres at whole indices on both sides.
        TransformMatrix inv(c.m);
        inv.Invert();
        const auto& q = inv.m;
        char code[2048];
        std::snprintf(code, sizeof code,
                      "a = a.reshape(%d, %d, 3).astype(float)\n"
                      "M = np.array([[%.17g, %.17g], [%.17g, %.17g]])\n"
                      "off = np.array([%.17g, %.17g])\n"
                      "r = np.stack([nd.affine_transform(a[:, :, k], M, off, output_shape=(%d, %d), order=1, "
                      "mode='nearest') for k in range(3)], -1)\n"
                      "r = np.clip(np.rint(r), 0, 255).astype(np.uint8)",
                      h, w, q[4], q[1], q[3], q[0],
                      // row = (y' + .5) m11 + (x' + .5) m01 + m21 - top - .5, and the column likewise
                      (D.top + 0.5) * q[4] + (D.left + 0.5) * q[1] + q[7] - 20 - 0.5,
                      (D.top + 0.5) * q[3] + (D.left + 0.5) * q[0] + q[6] - 10 - 0.5, dh, dw);
        const Bytes want = Model(code, px);
        const Bytes got = Pixels(t);
        ASSERT_EQ(want.size(), got.size());
        int32_t worst = 0, checked = 0;
        for (int32_t y = 2; y < dh - 2; ++y)
            for (int32_t x = 2; x < dw - 2; ++x) {
                bool inside = true;
                for (int32_t dy = -2; dy <= 2 && inside; ++dy)
                    for (int32_t dx = -2; dx <= 2; ++dx)
                        inside = inside && mask[static_cast<size_t>(y + dy) * dw + x + dx] == 255;
                if (!inside) continue;
                ++checked;
                for (int k = 0; k < 3; ++k) {
                    const size_t i = (static_cast<size_t>(y) * dw + x) * 3 + k;
                    worst = std::max(worst, std::abs(int32_t{got[i]} - want[i]));
                }
            }
        EXPECT_GT(checked, dw * dh / 3);
        EXPECT_LE(worst, 2);
    }
}

TEST_F(TransformTest, RoutingMasksClipsAndTiles) {
    Bytes px;
    const PixHandle s = Source(0, 0, 100, 60, 8, &px, 7, 16);
    const double a = M_PI / 2;
    const double turn[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
    const double scale[9] = {2, 0, 0, 0, 0.5, 0, 0, 0, 1};
    int32_t error = 0;
    // A turn gets a shape mask: kind 3, the source rect, the forward matrix.
    const PixHandle t = keepLayer(pixTransform(s, turn, 0, 0, &error));
    ASSERT_NE(t, 0u);
    const PixHandle m = pixLayerGetMask(t, nullptr);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(getInt(m, PIX_LAYER_KIND), 3);
    EXPECT_EQ(getInt(m, PIX_LAYER_BITS), 8);
    const PixRect mr = Rect(m);
    EXPECT_EQ(mr.right - mr.left, 100);
    EXPECT_EQ(Rect(t).bottom - Rect(t).top, 100);
    // A scale gets none.
    const PixHandle sc = keepLayer(pixTransform(s, scale, 0, 0, &error));
    ASSERT_NE(sc, 0u);
    EXPECT_EQ(pixLayerGetMask(sc, nullptr), 0u);
    EXPECT_EQ(Rect(sc).right, 200);
    EXPECT_EQ(Rect(sc).bottom, 30);
    // 1e-11 in a cross term still scales (no mask), 1e-10 turns (a mask).
    double nearly[9] = {1, 1e-11, 0, 0, 1, 0, 0, 0, 1};
    const PixHandle n1 = keepLayer(pixTransform(s, nearly, 0, 0, &error));
    EXPECT_EQ(pixLayerGetMask(n1, nullptr), 0u);
    nearly[1] = 1e-10;
    const PixHandle n2 = keepLayer(pixTransform(s, nearly, 0, 0, &error));
    EXPECT_NE(pixLayerGetMask(n2, nullptr), 0u);
    // A clip that misses: 0 and nothing made.
    const PixRect away{1000, 1000, 1010, 1010};
    error = 5;
    EXPECT_EQ(pixCropTransform(s, &away, scale, 0, 0, &error), 0u);
    EXPECT_EQ(error, 0);
    // A clip that meets keeps its part only.
    const PixRect part{10, 5, 30, 25};
    const PixHandle c = keepLayer(pixCropTransform(s, &part, scale, 0, 0, &error));
    ASSERT_NE(c, 0u);
    EXPECT_EQ(Rect(c).left, 10);
    EXPECT_EQ(Rect(c).bottom, 25);
    // 45 degrees with 16-pixel tiles: the corner tiles sample nothing of the source and hold no block.
    const double q = std::sqrt(0.5);
    const double m45[9] = {q, q, 0, -q, q, 0, 0, 0, 1};
    const PixHandle r45 = keepLayer(pixTransform(s, m45, 0, 0, &error));
    ASSERT_NE(r45, 0u);
    const PixRect R = Rect(r45);
    EXPECT_EQ(pixLockBlock(r45, 0, 0, nullptr), nullptr);
    EXPECT_EQ(pixLockBlock(r45, R.right - R.left - 1, 0, nullptr), nullptr);
    BlockRecord* centre = pixLockBlock(r45, (R.right - R.left) / 2, (R.bottom - R.top) / 2, nullptr);
    ASSERT_NE(centre, nullptr);
    pixUnlockBlock(centre, 0);
    // Turned back: the shape mask carries both matrices (the first shape had no pixels to turn), so
    // the outline is the source rectangle again.
    const double back[9] = {q, -q, 0, q, q, 0, 0, 0, 1};
    const PixHandle again = keepLayer(pixTransform(r45, back, 0, 0, &error));
    ASSERT_NE(again, 0u);
    const PixHandle shape = pixLayerGetMask(again, nullptr);
    ASSERT_NE(shape, 0u);
    EXPECT_EQ(getInt(shape, PIX_LAYER_KIND), 3);
    ASSERT_EQ(pixLayerRaster(shape), 0);
    const PixRect sr = Rect(shape);
    EXPECT_EQ(sr.left, 0);
    EXPECT_EQ(sr.top, 0);
    EXPECT_NEAR(sr.right, 100, 1);  // the two turns give 1 + 2e-16
    EXPECT_NEAR(sr.bottom, 60, 1);
    uint8_t inside = 0;
    pixGetLayerBits(&inside, shape, 50, 30, 51, 31, 1);
    EXPECT_EQ(inside, 255);
}

TEST(TransformParts, SplitFixedAndGeometry) {
    int16_t w = 0;
    uint16_t f = 0;
    SplitFixed15(-0.25, &w, &f);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(f, 24576);
    SplitFixed15(2.5, &w, &f);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(f, 16384);
    SplitFixed15(40000.5, &w, &f);  // 16 bits: wraps
    EXPECT_EQ(w, static_cast<int16_t>(40000 - 65536));
    EXPECT_EQ(f, 16384);
    // Identity on (0, 0, 10, 10): one span of all ten columns per row.
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    LayerTransform t(id);
    PixRect box{};
    ASSERT_TRUE(t.MapSourceQuad(PixRect{0, 0, 10, 10}, box));
    t.BuildRowSpans();
    EXPECT_EQ(box.right, 10);
    for (const RowSpan& s : t.spans()) EXPECT_EQ(s.first * 100 + s.end, 10);
    // A mirror of (2, 3, 9, 7): P1 and P3 exchanged, top vertex (-9, 3), rows span -9 to -2.
    const double mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    LayerTransform mt(mirror);
    ASSERT_TRUE(mt.MapSourceQuad(PixRect{2, 3, 9, 7}, box));
    mt.BuildRowSpans();
    EXPECT_EQ(mt.corners()[0].x, -9);
    EXPECT_EQ(mt.corners()[0].y, 3);
    for (const RowSpan& s : mt.spans()) EXPECT_EQ(s.first * 100 + s.end, -9 * 100 - 2);
    // A shear is scan-converted: no row spans the whole box.
    const double shear[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    LayerTransform st(shear);
    ASSERT_TRUE(st.MapSourceQuad(PixRect{0, 0, 10, 10}, box));
    st.BuildRowSpans();
    EXPECT_EQ(box.bottom, 15);
    EXPECT_EQ(st.spans().front().end - st.spans().front().first, 2);
    EXPECT_LT(st.spans()[7].end - st.spans()[7].first, 12);
    // An empty source maps to an empty box.
    EXPECT_FALSE(t.MapSourceQuad(PixRect{0, 0, 0, 10}, box));
}

// A mirrored enlargement puts the clamped columns at the start of each row (the left strip): they
// take the source's first column, interpolated down the rows only.
TEST(TransformParts, EdgeStripsOfAMirrorAndWraps) {
    const double m[9] = {-2, 0, 0, 0, 1, 0, 0, 0, 1};
    AxisAlignedTransform t(m);
    PixRect box{};
    ASSERT_TRUE(t.MapSourceQuad(PixRect{0, 0, 4, 3}, box));
    t.BuildRowSpans();
    t.PrepareInverse(PixRect{0, 0, 4, 3});
    EXPECT_EQ(box.left, -8);
    const PixRect tile{-8, 0, 0, 3};
    const PixRect area = t.BuildSampleMap(tile);
    EXPECT_EQ(area.left, -1);  // the whole parts before clamping
    EXPECT_EQ(area.right, 4);
    // Destination columns -8 and -1 fall beyond the source's last and first columns.
    EXPECT_EQ(t.interior().left, -7);
    EXPECT_EQ(t.interior().right, -1);
    uint8_t src[3][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}};
    PixelArea a{&src[0][0], 4, PixRect{0, 0, 4, 3}};
    uint8_t out[3][8] = {};
    t.SampleTile(&out[0][0], 8, nullptr, 0, tile, a, nullptr, 8);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(out[y][7], src[y][0]);  // the rightmost destination column is the first source column
        EXPECT_EQ(out[y][0], src[y][3]);
    }
    EXPECT_EQ(out[0][3], 27);  // column -5 samples source 1.75: 20 + 10 x 192 / 256
    // Positions beyond 32767 wrap in 16 bits and are clamped: the pixel still comes from the source.
    const double far[9] = {1, 0, 0, 0, 1, 0, -40000, 0, 1};
    AxisAlignedTransform w(far);
    ASSERT_TRUE(w.MapSourceQuad(PixRect{0, 0, 4, 3}, box));
    w.BuildRowSpans();
    w.PrepareInverse(PixRect{0, 0, 4, 3});
    const PixRect beyond{0, 0, 8, 3};  // samples at 40000 and more
    w.BuildSampleMap(beyond);
    uint8_t wrapped[3][8] = {};
    w.SampleTile(&wrapped[0][0], 8, nullptr, 0, beyond, a, nullptr, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_TRUE(wrapped[y][x] == src[y][0] || wrapped[y][x] == src[y][3]);
}

TEST_F(TransformTest, HostileMatricesGiveTheirCodes) {
    Bytes px;
    const PixHandle s = Source(0, 0, 20, 20, 24, &px);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        double m[9];
        int32_t code;
    };
    const Case cases[] = {
        {{nan, 0, 0, 0, 1, 0, 0, 0, 1}, PIX_ERR_RASTER},   {{inf, 0, 0, 0, 1, 0, 0, 0, 1}, PIX_ERR_RASTER},
        {{1, 0, 0, 0, -inf, 0, 0, 0, 1}, PIX_ERR_RASTER},  {{0, 0, 0, 0, 0, 0, 0, 0, 0}, PIX_ERR_RASTER},
        {{1e300, 0, 0, 0, 1, 0, 0, 0, 1}, PIX_ERR_RASTER}, {{1, 0, 0, 0, 1, 0, 2e9, 0, 1}, PIX_ERR_RASTER},
        {{3000, 0, 0, 0, 1, 0, 0, 0, 1}, PIX_ERR_BADARG},  {{1, 1, 0, 1, 1, 0, 0, 0, 1}, PIX_ERR_RASTER},
    };
    for (const Case& c : cases) {
        int32_t error = 0;
        EXPECT_EQ(pixTransform(s, c.m, 0, 0, &error), 0u) << c.m[0] << " " << c.m[4];
        EXPECT_EQ(error, c.code) << c.m[0] << " " << c.m[4];
    }
    // Nearly singular is still a matrix: a thin result whose samples are clamped into the source.
    const double thin[9] = {1, 1, 0, 1, 1 + 1e-9, 0, 0, 0, 1};
    int32_t code = 0;
    EXPECT_NE(keepLayer(pixTransform(s, thin, 0, 0, &code)), 0u);
    int32_t error = 0;
    EXPECT_EQ(pixTransform(0, cases[0].m, 0, 0, &error), 0u);
    EXPECT_EQ(pixTransform(s, nullptr, 0, 0, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_BADARG);
}

TEST_F(TransformTest, CropResizeModesAndRatios) {
    Bytes px;
    const PixHandle s = Source(0, 0, 90, 60, 24, &px);
    BlockRecord* b = pixCreateBlock(32 * 20 * 4, 1, nullptr);
    ASSERT_NE(b, nullptr);
    b->left = b->top = 0;
    b->right = 30;
    b->bottom = 20;
    b->stride = 32 * 3;
    const PixRect area{0, 0, 30, 20};
    const ScaleRatio third{1, 3}, zero{1, 0};
    EXPECT_EQ(pixCropResize(b, &area, s, &third, &third, 3), 0);
    EXPECT_EQ(pixCropResize(b, &area, s, &zero, &third, 2), 0);
    ASSERT_EQ(pixCropResize(b, &area, s, &third, &third, 2), 1);
    // The smooth family's boxes over the layer, as the layer entry point gives them.
    Bytes want(static_cast<size_t>(32 * 3) * 20);
    ASSERT_EQ(ResampleLayerSmooth(want.data(), 32 * 3, area, Ratio{1, 3}, Ratio{1, 3}, s), 1);
    EXPECT_EQ(0, std::memcmp(want.data(), b->data, want.size()));
    ASSERT_EQ(pixCropResize(b, &area, s, &third, &third, 1), 1);
    // An area larger than the block is refused.
    const PixRect big{0, 0, 31, 20};
    EXPECT_EQ(pixCropResize(b, &big, s, &third, &third, 1), 0);
    pixDestroyBlock(b);
}

TEST_F(TransformTest, CopyLayerClipsEverySide) {
    Bytes px, grey;
    const PixHandle s = Source(0, 0, 100, 100, 24, &px, 11, 64);
    const PixHandle d = layer(0, 0, 1000, 200);
    setInt(d, PIX_LAYER_BITS, 24);
    const PixHandle eight = Source(0, 0, 10, 10, 8, &grey);
    EXPECT_EQ(pixCopyLayer(d, eight, nullptr, nullptr), PIX_ERR_BADARG);
    // At (950, 0): a 50 x 100 piece, the source's left half.
    const PixPoint at{950, 0};
    ASSERT_EQ(pixCopyLayer(d, s, &at, nullptr), 0);
    Bytes row(1000 * 3);
    for (const int32_t y : {0, 63, 64, 99}) {
        ASSERT_EQ(pixGetLayerBits(row.data(), d, 0, y, 1000, y + 1, 3000), 0);
        EXPECT_EQ(0, std::memcmp(row.data() + 950 * 3, px.data() + static_cast<size_t>(y) * 300, 150)) << y;
    }
    // Left and above the destination: the source advances by what is cut off.
    const PixPoint before{-30, -40};
    ASSERT_EQ(pixCopyLayer(d, s, &before, nullptr), 0);
    ASSERT_EQ(pixGetLayerBits(row.data(), d, 0, 0, 1000, 1, 3000), 0);
    EXPECT_EQ(0, std::memcmp(row.data(), px.data() + 40 * 300 + 30 * 3, 70 * 3));
    // A source area and a uniform block.
    const PixHandle u = layer(0, 0, 20, 20);
    setInt(u, PIX_LAYER_BITS, 24);
    pixSetLayerBits(nullptr, u, 0, 0, 20, 20, 0, 0x102030);
    const PixRect some{5, 5, 10, 10};
    const PixPoint origin{0, 150};
    ASSERT_EQ(pixCopyLayer(d, u, &origin, &some), 0);
    ASSERT_EQ(pixGetLayerBits(row.data(), d, 0, 150, 1000, 151, 3000), 0);
    EXPECT_EQ(row[0], 0x10);
    EXPECT_EQ(row[2], 0x30);
    EXPECT_EQ(row[5 * 3], 0);
}

}  // namespace
}  // namespace imaging::engine::testing
