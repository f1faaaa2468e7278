// A layer's mask, float layer and extra mask, shape layers and their rasterisation, moves that carry
// a mask or a shape, and cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/engine/rect_mask.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

class LayerMaskTest : public PixTest {
  protected:
    PixHandle Eight(int32_t l, int32_t t, int32_t r, int32_t b) {
        const PixHandle h = layer(l, t, r, b);
        setInt(h, PIX_LAYER_BITS, 8);
        return h;
    }
    // A layer handed to another as a dependant: no longer destroyed by the fixture.
    PixHandle Free8(int32_t l, int32_t t, int32_t r, int32_t b) {
        int32_t error = 0;
        const PixHandle h = pixCreateLayer(l, t, r, b, &error);
        setInt(h, PIX_LAYER_BITS, 8);
        return h;
    }
    static std::vector<uint8_t> Bytes(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        std::vector<uint8_t> out(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top), 0x77);
        pixGetLayerBits(out.data(), l, 0, 0, r.right - r.left, r.bottom - r.top, r.right - r.left);
        return out;
    }
    static PixRect RectOf(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        return r;
    }
};

TEST_F(LayerMaskTest, AttachingMasksAndFloatsSendsItsNotices) {
    const PixHandle l = layer(10, 10, 50, 40);
    const PixHandle first = Free8(0, 0, 5, 5);
    ASSERT_EQ(pixLayerAttachMask(l, first), 0);
    EXPECT_EQ(pixLayerGetMask(l, nullptr), first);
    notices.clear();
    ASSERT_EQ(pixLayerAttachMask(l, first), 0);
    EXPECT_TRUE(pixelNotices().empty());
    const PixHandle second = Free8(1, 2, 3, 4);
    ASSERT_EQ(pixLayerAttachMask(l, second), 0);
    const std::vector<Notice> n = pixelNotices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].rect.left, 0);  // the old mask's rect
    EXPECT_EQ(n[0].rect.right, 5);
    EXPECT_EQ(n[1].rect.left, 10);  // the layer's
    EXPECT_EQ(n[1].rect.bottom, 40);
    // 0 detaches without destroying: the mask is the caller's again.
    ASSERT_EQ(pixLayerAttachMask(l, 0), 0);
    EXPECT_EQ(pixLayerGetMask(l, nullptr), 0u);
    EXPECT_EQ(getInt(second, PIX_LAYER_BITS), 8);
    keepLayer(second);
    // The float layer: notices for the old float's rect and the new one's.
    const PixHandle f = Free8(20, 20, 30, 30);
    notices.clear();
    ASSERT_EQ(pixLayerAttachFloat(l, f), 0);
    EXPECT_EQ(pixLayerGetFloat(l, nullptr), f);
    ASSERT_EQ(pixelNotices().size(), 1u);
    EXPECT_EQ(pixelNotices()[0].rect.left, 20);
}

TEST_F(LayerMaskTest, ExtraMaskMakesTheLayerExternal) {
    const PixHandle l = layer(0, 0, 10, 10);
    const PixHandle extra = Eight(0, 0, 10, 10);
    EXPECT_EQ(pixIsExternLayer(l), 0);
    notices.clear();
    EXPECT_EQ(pixInsertMaskEx(l, extra), 0u);
    EXPECT_EQ(pixIsExternLayer(l), 1);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().code, PIX_NOTIFY_STRUCTURE);
    EXPECT_EQ(pixRemoveMaskEx(l), extra);
    EXPECT_EQ(pixIsExternLayer(l), 0);
}

TEST_F(LayerMaskTest, CutsWithAndWithoutASelection) {
    // Without a selection the export cuts nothing; the layer's own cut clears the whole mask.
    const PixHandle a = layer(5, 5, 25, 15);
    EXPECT_EQ(pixCutLayer(a, 0), 0);
    EXPECT_EQ(pixLayerGetMask(a, nullptr), 0u);
    {
        ObjectLock<Layer> la(a, 1);
        EXPECT_EQ(la->Cut(0), 1);
    }
    const PixHandle ma = pixLayerGetMask(a, nullptr);
    ASSERT_NE(ma, 0u);
    EXPECT_EQ(getInt(ma, PIX_LAYER_BITS), 8);
    EXPECT_EQ(Bytes(ma), std::vector<uint8_t>(200, 0));
    // An empty selection: all 255.
    const PixHandle b = layer(5, 5, 25, 15);
    const PixHandle empty = Eight(0, 0, 100, 100);
    EXPECT_EQ(pixCutLayer(b, empty), 1);
    EXPECT_EQ(Bytes(pixLayerGetMask(b, nullptr)), std::vector<uint8_t>(200, 255));
    // A selection set in a 3 x 2 patch at (10, 8) and a uniform block beside it: 0 there only.
    const PixHandle sel = Eight(0, 0, 40, 40);
    std::vector<uint8_t> patch(6, 1);
    pixSetLayerBits(patch.data(), sel, 10, 8, 13, 10, 3, -1);
    EXPECT_EQ(pixCutLayer(b, sel), 1);
    const std::vector<uint8_t> got = Bytes(pixLayerGetMask(b, nullptr));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool cut = x + 5 >= 10 && x + 5 < 13 && y + 5 >= 8 && y + 5 < 10;
            EXPECT_EQ(got[static_cast<size_t>(y) * 20 + x], cut ? 0 : 255) << x << "," << y;
        }
}

TEST_F(LayerMaskTest, MovesCarryThePlainMaskOrTheShape) {
    const PixHandle l = layer(0, 0, 20, 10);
    const PixHandle plain = Free8(0, 0, 20, 10);
    pixLayerAttachMask(l, plain);
    const PixRect moved{7, 3, 27, 13};
    notices.clear();
    ASSERT_GT(pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0), 0);
    EXPECT_EQ(RectOf(plain).left, 7);
    EXPECT_EQ(RectOf(plain).bottom, 13);
    for (const Notice& n : notices) EXPECT_NE(n.layer, plain);
    // A shape mask: its rows move by the same step.
    const PixHandle s = layer(0, 0, 20, 10);
    const PixHandle shape = Free8(0, 0, 20, 10);
    setInt(shape, PIX_LAYER_KIND, 3);
    const double half[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1};
    ASSERT_GT(pixSetLayerProperty(shape, PIX_LAYER_SHAPE_MATRIX, half, 72, 0), 0);
    pixLayerAttachMask(s, shape);
    ASSERT_GT(pixSetLayerProperty(s, PIX_LAYER_RECT, &moved, sizeof(moved), 0), 0);
    ObjectLock<Layer> sl(shape, 0);
    ASSERT_TRUE(sl);
    ObjectLock<RectMask> rm(sl->shape(), 0);
    ASSERT_TRUE(rm);
    EXPECT_EQ(rm->bounds().left, 7);  // (0, 0, 10, 5) moved by (7, 3)
    EXPECT_EQ(rm->bounds().right, 17);
    EXPECT_EQ(rm->bounds().bottom, 8);
    EXPECT_EQ(rm->GetRow(3)->spans[0].x, 7);
}

TEST_F(LayerMaskTest, RasterOfAFortyFiveDegreeShape) {
    const PixHandle l = Eight(0, 0, 10, 10);
    EXPECT_EQ(pixLayerRaster(l), PIX_ERR_BADARG);  // no shape
    setInt(l, PIX_LAYER_KIND, 3);
    EXPECT_EQ(pixLayerRaster(l), PIX_ERR_RASTER);  // no shape matrix yet
    const double s = std::sqrt(0.5);
    const double m45[9] = {s, s, 0, -s, s, 0, 20, 0.0, 1};
    ASSERT_GT(pixSetLayerProperty(l, PIX_LAYER_SHAPE_MATRIX, m45, 72, 0), 0);
    ASSERT_EQ(pixLayerRaster(l), 0);
    EXPECT_EQ(getInt(l, PIX_LAYER_KIND), 0);
    const PixRect r = RectOf(l);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.right, 28);
    EXPECT_EQ(r.bottom, 15);
    const std::vector<uint8_t> px = Bytes(l);
    const int32_t w = r.right - r.left;
    // Inside the turned square 255, outside 0, edge bytes between.
    EXPECT_EQ(px[static_cast<size_t>(7) * w + (20 - 12)], 255);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[static_cast<size_t>(w) - 1], 0);
    bool between = false;
    for (const uint8_t v : px) between = between || (v > 0 && v < 255);
    EXPECT_TRUE(between);
    EXPECT_EQ(pixLayerRaster(l), PIX_ERR_BADARG);  // a plain layer now
}

}  // namespace
}  // namespace imaging::engine::testing
