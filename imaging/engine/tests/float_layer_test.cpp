// Float layers, cuts, the picture's selection and block stores through their exports, with a model
// of cut, float, move and discard on random selections.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

class FloatLayerTest : public PixTest {
  protected:
    static PixHandle Free(int32_t l, int32_t t, int32_t r, int32_t b, int32_t bits) {
        int32_t error = 0;
        const PixHandle h = pixCreateLayer(l, t, r, b, &error);
        setInt(h, PIX_LAYER_BITS, bits);
        return h;
    }
    static PixRect RectOf(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        return r;
    }
    static std::vector<uint8_t> Bytes(PixHandle l, int32_t bpp) {
        const PixRect r = RectOf(l);
        const int32_t w = r.right - r.left;
        std::vector<uint8_t> out(static_cast<size_t>(w) * (r.bottom - r.top) * bpp, 0x77);
        pixGetLayerBits(out.data(), l, 0, 0, w, r.bottom - r.top, w * bpp);
        return out;
    }
    static void Fill(PixHandle l, const std::vector<uint8_t>& px, int32_t bpp) {
        const PixRect r = RectOf(l);
        const int32_t w = r.right - r.left;
        pixSetLayerBits(px.data(), l, 0, 0, w, r.bottom - r.top, w * bpp, -1);
    }
};

TEST_F(FloatLayerTest, WorkedCases) {
    const PixHandle P = picture();
    const PixHandle L = Free(0, 0, 400, 300, 24);
    pixInsertLayer(P, L, 1);
    int32_t error = 7;
    // Null layer, and a selection that misses the layer.
    EXPECT_EQ(pixCreateFloatLayer(0, 0, 1, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    const PixHandle far = keepLayer(Free(500, 500, 520, 520, 8));
    EXPECT_EQ(pixCreateFloatLayer(L, far, 1, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_CUT);
    // A 300 x 100 selection on 256 x 256 tiles: two pixel tiles (256 and 44 wide), two mask tiles.
    const PixHandle sel = keepLayer(Free(50, 20, 350, 120, 8));
    pixSetLayerBits(nullptr, sel, 0, 0, 300, 100, 0, 255);
    const PixHandle F = keepLayer(pixCreateFloatLayer(L, sel, 1, &error));
    ASSERT_NE(F, 0u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(getInt(F, PIX_LAYER_BLOCK_COUNT), 2);
    const PixHandle M = pixLayerGetMask(F);
    ASSERT_NE(M, 0u);
    EXPECT_EQ(getInt(M, PIX_LAYER_BLOCK_COUNT), 2);
    EXPECT_EQ(getInt(M, PIX_LAYER_BITS), 8);
    BlockRecord* edge = pixLockBlock(F, 299, 0, &error);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->left, 256);
    EXPECT_EQ(edge->right - edge->left, 44);
    EXPECT_EQ(edge->stride, 44 * 3);
    pixUnlockBlock(edge, 0);
    EXPECT_EQ(pixFindLayerWithFloat(P), 0);
    EXPECT_EQ(pixLayerAttachFloat(L, F), 0);
    EXPECT_EQ(pixFindLayerWithFloat(P), 1);
    EXPECT_EQ(pixFindLayerWithFloat(0), 0);
    // A layer with a float, but outside any picture: no discard.
    const PixHandle lone = keepLayer(Free(0, 0, 4, 4, 24));
    EXPECT_EQ(pixDiscardFloatLayer(lone, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    pixLayerAttachFloat(L, 0);
}

TEST_F(FloatLayerTest, CutHidesUnderTheSelectionAndKeepsThePixels) {
    const PixHandle L = layer(0, 0, 20, 10);
    std::vector<uint8_t> px(20 * 10 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    Fill(L, px, 3);
    EXPECT_EQ(pixCutLayer(0, 0), PIX_ERR_BADARG);
    EXPECT_EQ(pixCutLayer(L, 0), 0);
    EXPECT_EQ(pixLayerGetMask(L), 0u);
    const PixHandle S = keepLayer(Free(5, 2, 9, 6, 8));
    pixSetLayerBits(nullptr, S, 0, 0, 4, 4, 0, 200);
    EXPECT_EQ(pixCutLayer(L, S), 1);
    const std::vector<uint8_t> mask = Bytes(pixLayerGetMask(L), 1);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(mask[static_cast<size_t>(y) * 20 + x], x >= 5 && x < 9 && y >= 2 && y < 6 ? 0 : 255);
    EXPECT_EQ(Bytes(L, 3), px);
}

TEST_F(FloatLayerTest, ExternalTagSelectionAndBlockStores) {
    const PixHandle L = layer(0, 0, 8, 8);
    const PixHandle X = Free(0, 0, 8, 8, 8);
    EXPECT_EQ(pixCheckBaseObjectType(L, 0), 1);
    pixInsertMaskEx(L, X);
    EXPECT_EQ(pixIsExternLayer(L), 1);
    EXPECT_EQ(pixCheckBaseObjectType(L, 0), 1);  // still a layer
    EXPECT_EQ(pixRemoveMaskEx(L), X);
    EXPECT_EQ(pixIsExternLayer(L), 0);
    keepLayer(X);
    EXPECT_EQ(pixMergeMasks(L, 0), 0);
    EXPECT_EQ(pixMergeMasks(0, 0), 0);

    // The selection: the previous one handed back; the picture destroys the last one.
    int32_t error = 5;
    const PixHandle P = picture();
    const PixHandle first = Free(0, 0, 4, 4, 8), second = Free(0, 0, 4, 4, 8);
    EXPECT_EQ(pixGetSelection(P, &error), 0u);
    EXPECT_EQ(pixSetSelection(P, first, &error), 0u);
    EXPECT_EQ(pixSetSelection(P, second, &error), first);
    EXPECT_EQ(pixGetSelection(P, &error), second);
    EXPECT_EQ(pixGetSelection(0, &error), 0u);
    keepLayer(first);  // second goes with the picture (the heap check would see it otherwise)

    // Block stores: shared, and the old one goes when its last user leaves.
    const PixHandle a = layer(0, 0, 8, 8), b = layer(0, 0, 8, 8);
    EXPECT_EQ(pixGetDataLayer(a), 0u);
    pixSetLayerBits(nullptr, a, 0, 0, 8, 8, 0, 0x112233);
    pixSetLayerBits(nullptr, b, 0, 0, 8, 8, 0, 0x445566);
    const PixHandle store = pixGetDataLayer(a);
    ASSERT_NE(store, 0u);
    EXPECT_EQ(pixAttachDataLayer(b, store, 0), 1);
    EXPECT_EQ(pixGetDataLayer(b), store);
    EXPECT_EQ(Bytes(b, 3), Bytes(a, 3));
    EXPECT_EQ(pixAttachDataLayer(0, store, 0), 0);
}

TEST_F(FloatLayerTest, DiscardGivesTheUnionAndLeavesTheLayerInPlace) {
    const PixHandle P = picture();
    const PixHandle below = Free(0, 0, 30, 30, 24), L = Free(10, 10, 30, 20, 24);
    pixInsertLayer(P, below, 1);
    pixInsertLayer(P, L, 2);
    pixSetLayerBits(nullptr, L, 0, 0, 20, 10, 0, 0x102030);
    const PixHandle F = Free(25, 15, 40, 25, 24);  // partly outside L
    pixSetLayerBits(nullptr, F, 0, 0, 15, 10, 0, 0xA0B0C0);
    ASSERT_EQ(pixLayerAttachFloat(L, F), 0);
    int32_t error = 0;
    const PixHandle merged = keepLayer(pixDiscardFloatLayer(L, &error));
    ASSERT_NE(merged, 0u);
    const PixRect u = RectOf(merged);
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.top, 10);
    EXPECT_EQ(u.right, 40);
    EXPECT_EQ(u.bottom, 25);
    if (const PixHandle cover = pixLayerGetMask(merged)) {
        EXPECT_EQ(RectOf(cover).left, 10);
        EXPECT_EQ(RectOf(cover).bottom, 25);
    }
    // L's colour, the float's over it, nothing where neither lies.
    const std::vector<uint8_t> px = Bytes(merged, 3);
    auto at = [&](int32_t x, int32_t y) { return px[(static_cast<size_t>(y - 10) * 30 + (x - 10)) * 3]; };
    EXPECT_EQ(at(12, 12), 0x10);  // a uniform colour's channel 0 is bits 16-23
    EXPECT_EQ(at(27, 17), 0xA0);
    EXPECT_EQ(at(35, 22), 0xA0);
    EXPECT_EQ(getInt(L, PIX_LAYER_INDEX), 2);
    EXPECT_EQ(pixGetLayer(P, 2, &error), L);
    EXPECT_EQ(RectOf(L).left, 10);
    EXPECT_EQ(RectOf(F).left, 25);
    EXPECT_EQ(pixLayerGetFloat(L), F);
}

// The engine against a model: cut (the mask 0 under nonzero selection bytes), float (the pixels and
// the selection's byte where a selection block lies), a move of the float and the discard (float
// over the cut layer). Selections are 0 / 255 with blocks left out.
TEST_F(FloatLayerTest, CutFloatMoveDiscardAgainstAModel) {
    std::mt19937 rng(86);
    for (int32_t round = 0; round < 12; ++round) {
        const int32_t W = 20 + static_cast<int32_t>(rng() % 40), H = 10 + static_cast<int32_t>(rng() % 30);
        const PixHandle P = picture();
        const PixHandle L = Free(0, 0, W, H, 24);
        setInt(L, PIX_LAYER_BLOCK_WIDTH, 16);
        setInt(L, PIX_LAYER_BLOCK_HEIGHT, 16);
        pixInsertLayer(P, L, 1);
        std::vector<uint8_t> px(static_cast<size_t>(W) * H * 3);
        for (uint8_t& v : px) v = static_cast<uint8_t>(rng());
        Fill(L, px, 3);
        // The selection: 8 x 8 tiles, some never written (no block), the rest random 0 / 255.
        const int32_t sl = static_cast<int32_t>(rng() % 8), st = static_cast<int32_t>(rng() % 8);
        const int32_t sw = 8 + static_cast<int32_t>(rng() % W), sh = 8 + static_cast<int32_t>(rng() % H);
        const PixHandle S = keepLayer(Free(sl, st, sl + sw, st + sh, 8));
        setInt(S, PIX_LAYER_BLOCK_WIDTH, 8);
        setInt(S, PIX_LAYER_BLOCK_HEIGHT, 8);
        std::vector<uint8_t> sel(static_cast<size_t>(sw) * sh, 0);
        for (int32_t ty = 0; ty < sh; ty += 8)
            for (int32_t tx = 0; tx < sw; tx += 8) {
                if (rng() % 3 == 0) continue;  // left without a block
                const int32_t tw = std::min(8, sw - tx), th = std::min(8, sh - ty);
                std::vector<uint8_t> tile(static_cast<size_t>(tw) * th);
                for (size_t i = 0; i < tile.size(); ++i) {
                    tile[i] = rng() % 2 ? 255 : 0;
                    sel[static_cast<size_t>(ty + i / tw) * sw + tx + i % tw] = tile[i];
                }
                pixSetLayerBits(tile.data(), S, tx, ty, tx + tw, ty + th, tw, -1);
            }
        int32_t error = 0;
        const PixHandle F = pixCreateFloatLayer(L, S, 0, &error);
        ASSERT_NE(F, 0u);
        const int32_t fl = sl, ft = st, fr = std::min(W, sl + sw), fb = std::min(H, st + sh);
        const int32_t fw = fr - fl, fh = fb - ft;
        // The model's cut mask of L and float mask.
        std::vector<uint8_t> cut(static_cast<size_t>(W) * H, 255), fmask(static_cast<size_t>(fw) * fh, 0);
        for (int32_t y = ft; y < fb; ++y)
            for (int32_t x = fl; x < fr; ++x) {
                const uint8_t s = sel[static_cast<size_t>(y - st) * sw + (x - sl)];
                if (s) cut[static_cast<size_t>(y) * W + x] = 0;
                fmask[static_cast<size_t>(y - ft) * fw + (x - fl)] = s;
            }
        ASSERT_EQ(Bytes(pixLayerGetMask(L), 1), cut) << round;
        ASSERT_EQ(Bytes(pixLayerGetMask(F), 1), fmask) << round;
        EXPECT_EQ(Bytes(L, 3), px) << round;
        // The float moved by (dx, dy) (none in the first rounds: the round trip is exact).
        const int32_t dx = round < 4 ? 0 : static_cast<int32_t>(rng() % 11) - 5;
        const int32_t dy = round < 4 ? 0 : static_cast<int32_t>(rng() % 11) - 5;
        const PixRect moved{fl + dx, ft + dy, fr + dx, fb + dy};
        pixSetLayerProperty(F, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
        pixLayerAttachFloat(L, F);
        const PixHandle merged = keepLayer(pixDiscardFloatLayer(L, &error));
        ASSERT_NE(merged, 0u);
        const PixRect u = RectOf(merged);
        const int32_t uw = u.right - u.left;
        const std::vector<uint8_t> got = Bytes(merged, 3);
        const PixHandle cover = pixLayerGetMask(merged);
        const std::vector<uint8_t> got_a = cover ? Bytes(cover, 1) : std::vector<uint8_t>();
        for (int32_t y = u.top; y < u.bottom; ++y)
            for (int32_t x = u.left; x < u.right; ++x) {
                const size_t o = static_cast<size_t>(y - u.top) * uw + (x - u.left);
                const bool inF = x >= moved.left && x < moved.right && y >= moved.top && y < moved.bottom;
                const bool fShown = inF && fmask[static_cast<size_t>(y - moved.top) * fw + (x - moved.left)];
                const bool inL = x >= 0 && x < W && y >= 0 && y < H;
                const bool lShown = inL && cut[static_cast<size_t>(y) * W + x];
                for (int32_t c = 0; c < 3; ++c) {
                    uint8_t want = 0;
                    if (fShown) {
                        want = px[(static_cast<size_t>(y - dy) * W + (x - dx)) * 3 + c];
                    } else if (lShown) {
                        want = px[(static_cast<size_t>(y) * W + x) * 3 + c];
                    }
                    if (fShown || lShown) {
                        ASSERT_EQ(got[o * 3 + c], want) << round << " " << x << "," << y;
                    }
                }
                if (cover) {
                    ASSERT_EQ(got_a[o], fShown || lShown ? 255 : 0) << round << " " << x << "," << y;
                }
                if (round < 4 && inL) {
                    // the round trip: every pixel of L back where it was selected or not
                    const bool wasSel = x >= fl && x < fr && y >= ft && y < fb &&
                                        sel[static_cast<size_t>(y - st) * sw + (x - sl)];
                    if (wasSel || lShown) {
                        ASSERT_EQ(got[o * 3], px[(static_cast<size_t>(y) * W + x) * 3]) << round;
                    }
                }
            }
        pixLayerAttachFloat(L, 0);
        pixDestroyLayer(F);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
