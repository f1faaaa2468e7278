// Layer levels: the level of a zoom, level rects, draws from levels against a box-mean model, stale
// parts after writes, drops on moves, palettes and opacity, and masked layers drawn through their
// mask's levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/block.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/reduce_half.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class LayerLevels : public PixTest {
  protected:
    PixHandle Made(PixRect r, int32_t bits, const Bytes* pixels, int32_t colour = 0) {
        const PixHandle h = layer(r.left, r.top, r.right, r.bottom);
        setInt(h, PIX_LAYER_BITS, bits);
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        pixSetLayerBits(pixels ? pixels->data() : nullptr, h, 0, 0, w, hgt, w * Block::BytesPerPixel(bits),
                        colour);
        return h;
    }
    static Bytes Read(PixHandle h) {
        PixRect r{};
        pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        const int32_t bpp = Block::BytesPerPixel(getInt(h, PIX_LAYER_BITS));
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        Bytes out(static_cast<size_t>(w) * hgt * bpp, 0xee);
        pixGetLayerBits(out.data(), h, 0, 0, w, hgt, w * bpp);
        return out;
    }
    static int32_t Draw(PixHandle d, PixHandle s, PixRect r, int32_t num, int32_t den) {
        ObjectLock<Layer> dl(d, 1), sl(s, 1);
        return sl->Draw(*dl.get(), r, num, den, 0);
    }
    static PixHandle Level(PixHandle l, int32_t k) {
        ObjectLock<Layer> ll(l, 0);
        return ll->GetLevel(k);
    }
    static PixRect StaleOfFirstSlot(PixHandle level) {
        ObjectLock<Layer> ll(level, 0);
        ObjectLock<DataLayer> d(ll->dataLayer(), 0);
        return d->slot(1).stale;
    }
    // Truncated 2 x 2 means of a w x h image of bpp-byte pixels (w and h even).
    static Bytes Halve(const Bytes& s, int32_t w, int32_t h, int32_t bpp) {
        Bytes out(static_cast<size_t>(w / 2) * (h / 2) * bpp);
        for (int32_t y = 0; y < h / 2; ++y)
            for (int32_t x = 0; x < w / 2; ++x)
                for (int32_t c = 0; c < bpp; ++c) {
                    auto at = [&](int32_t xx, int32_t yy) {
                        return s[(static_cast<size_t>(yy) * w + xx) * bpp + c];
                    };
                    out[(static_cast<size_t>(y) * (w / 2) + x) * bpp + c] =
                        static_cast<uint8_t>((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                              at(2 * x + 1, 2 * y + 1)) >>
                                             2);
                }
        return out;
    }
    static Bytes Noise(size_t n, uint32_t seed) {
        std::mt19937 g(seed);
        Bytes b(n);
        for (uint8_t& v : b) v = static_cast<uint8_t>(g());
        return b;
    }
};

TEST(LevelChoice, LevelAndRemainingZoom) {
    struct Case {
        int32_t num, den;
        bool level;
        int32_t k, remaining;
    } cases[] = {{1, 3, true, 1, 2},  {1, 4, true, 2, 4},  {2, 9, true, 2, 8},      {1, 3000, true, 11, 2048},
                 {3, 5, false, 0, 0}, {1, 2, true, 1, 2},  {1, 1, false, 0, 0},     {2, 1, false, 0, 0},
                 {0, 4, false, 0, 0}, {1, 0, false, 0, 0}, {3, 2000, true, 9, 1536}};
    for (const Case& c : cases) {
        int32_t k = 0, rem = 0;
        EXPECT_EQ(Layer::ChooseLevel(c.num, c.den, k, rem), c.level) << c.num << "/" << c.den;
        if (!c.level) continue;
        EXPECT_EQ(k, c.k) << c.num << "/" << c.den;
        EXPECT_EQ(rem, c.remaining) << c.num << "/" << c.den;
    }
}

TEST(LevelChoice, LevelRects) {
    const PixRect r{1, 1, 11, 7};
    const PixRect want[] = {{0, 0, 6, 4}, {0, 0, 3, 2}, {0, 0, 2, 1}};
    for (int32_t k = 1; k <= 3; ++k) {
        const PixRect got = Layer::LevelRect(r, k);
        EXPECT_TRUE(pixRectIsEqual(&got, &want[k - 1])) << k;
    }
}

// At 1/4 the layer is drawn from level 2: two rounds of truncating box means.
TEST_F(LayerLevels, QuarterZoomDrawsTwoBoxMeans) {
    const Bytes px = Noise(64 * 64 * 3, 7);
    const PixHandle s = Made({0, 0, 64, 64}, 24, &px);
    const PixHandle d = Made({0, 0, 16, 16}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 16, 16}, 1, 4), 1);
    EXPECT_EQ(Read(d), Halve(Halve(px, 64, 64, 3), 32, 32, 3));
    EXPECT_NE(Level(s, 1), 0u);
    EXPECT_NE(Level(s, 2), 0u);
    EXPECT_EQ(Level(s, 3), 0u);
}

// An odd rect: level 1 is the reduction of the layer into (0, 0, 6, 4), drawn at 2/2 inside the
// draw's clip floor(left z) + ceil(width z), (0, 0, 5, 3).
TEST_F(LayerLevels, HalfZoomOfAnOddRectIsTheReduction) {
    const Bytes px = Noise(10 * 6 * 3, 3);
    const PixHandle s = Made({1, 1, 11, 7}, 24, &px);
    const PixHandle d = Made({0, 0, 6, 4}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 6, 4}, 1, 2), 1);
    const PixHandle want = Made({0, 0, 6, 4}, 24, nullptr, 0);
    {
        ObjectLock<Layer> w(want, 1), sl(s, 0);
        ReduceLayerByHalf(*w.get(), *sl.get(), nullptr);
    }
    EXPECT_EQ(Read(Level(s, 1)), Read(want));
    Bytes clipped = Read(want);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            if (x >= 5 || y >= 3)
                for (int32_t c = 0; c < 3; ++c) clipped[(static_cast<size_t>(y) * 6 + x) * 3 + c] = 0;
    EXPECT_EQ(Read(d), clipped);
}

// Below 1/1024 the deepest level serves with the zoom left over.
TEST_F(LayerLevels, TinyZoomsDrawFromLevelTen) {
    const PixHandle s = Made({0, 0, 8, 8}, 24, nullptr, 0x306090);
    const PixHandle d = Made({0, 0, 1, 1}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 1, 1}, 1, 3000), 1);
    EXPECT_NE(Level(s, 10), 0u);
    EXPECT_EQ(Read(d), (Bytes{0x30, 0x60, 0x90}));
}

// A block write marks the block's part of every level stale; the next draw computes it again.
TEST_F(LayerLevels, BlockWritesMarkTheirPartStale) {
    Bytes px = Noise(64 * 64 * 3, 9);
    const PixHandle s = layer(0, 0, 64, 64);
    setInt(s, PIX_LAYER_BLOCK_WIDTH, 16);
    setInt(s, PIX_LAYER_BLOCK_HEIGHT, 16);
    pixSetLayerBits(px.data(), s, 0, 0, 64, 64, 64 * 3, 0);
    const PixHandle d = Made({0, 0, 16, 16}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 16, 16}, 1, 4), 1);
    const PixRect none{};
    PixRect got = StaleOfFirstSlot(Level(s, 1));
    EXPECT_TRUE(pixRectIsEmpty(&got));
    const Bytes patch(8 * 8 * 3, 200);
    pixSetLayerBits(patch.data(), s, 17, 20, 25, 28, 8 * 3, 0);  // inside the block (16, 16, 32, 32)
    for (int32_t y = 20; y < 28; ++y)
        for (int32_t x = 17 * 3; x < 25 * 3; ++x) px[static_cast<size_t>(y) * 64 * 3 + x] = 200;
    const PixRect want1{8, 8, 16, 16}, want2{4, 4, 8, 8};
    got = StaleOfFirstSlot(Level(s, 1));
    EXPECT_TRUE(pixRectIsEqual(&got, &want1))
        << got.left << " " << got.top << " " << got.right << " " << got.bottom;
    got = StaleOfFirstSlot(Level(s, 2));
    EXPECT_TRUE(pixRectIsEqual(&got, &want2));
    ASSERT_EQ(Draw(d, s, {0, 0, 16, 16}, 1, 4), 1);
    EXPECT_EQ(Read(d), Halve(Halve(px, 64, 64, 3), 32, 32, 3));
    got = StaleOfFirstSlot(Level(s, 2));
    EXPECT_TRUE(pixRectIsEqual(&got, &none) || pixRectIsEmpty(&got));
}

TEST_F(LayerLevels, AMoveDropsTheLevelsTheSameRectKeepsThem) {
    const PixHandle s = Made({0, 0, 64, 64}, 24, nullptr, 0x102030);
    const PixHandle d = Made({0, 0, 32, 32}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 32, 32}, 1, 2), 1);
    const PixHandle level = Level(s, 1);
    ASSERT_NE(level, 0u);
    const PixRect same{0, 0, 64, 64}, moved{1, 0, 65, 64};
    pixSetLayerProperty(s, PIX_LAYER_RECT, &same, sizeof(same), 0);
    EXPECT_EQ(Level(s, 1), level);
    pixSetLayerProperty(s, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
    EXPECT_EQ(Level(s, 1), 0u);
}

// Indices are sampled, never averaged: a level of 0 and 10 holds no 5.
TEST_F(LayerLevels, PaletteLayersAreNotAveraged) {
    Bytes idx(32 * 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) idx[static_cast<size_t>(y) * 32 + x] = (x + y) % 2 ? 10 : 0;
    const PixHandle s = Made({0, 0, 32, 32}, 8, &idx);
    const PixHandle pal = platform::pixpltfm::pixHeapAlloc(0, 4 + 256 * 4, 0);
    auto* p = static_cast<uint32_t*>(platform::pixpltfm::pixHeapLock(0, pal, 0));
    p[0] = 256;
    for (uint32_t i = 0; i < 256; ++i) p[1 + i] = i * 0x010101u;
    platform::pixpltfm::pixHeapUnlock(0, pal, 0);
    ASSERT_GT(pixSetLayerProperty(s, PIX_LAYER_PALETTE, &pal, sizeof(pal), 0), 0);
    const PixHandle d = Made({0, 0, 8, 8}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 8, 8}, 1, 4), 1);
    const PixHandle level = Level(s, 1);
    ASSERT_NE(level, 0u);
    for (const uint8_t v : Read(level)) EXPECT_TRUE(v == 0 || v == 10) << int{v};
    for (const uint8_t v : Read(d)) EXPECT_TRUE(v == 0 || v == 10) << int{v};
}

TEST_F(LayerLevels, OpacityFollowsAtEachFetch) {
    const PixHandle s = Made({0, 0, 64, 64}, 24, nullptr, 0x405060);
    const PixHandle d = Made({0, 0, 32, 32}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 32, 32}, 1, 2), 1);
    setInt(s, PIX_LAYER_OPACITY, 77);
    EXPECT_EQ(getInt(Level(s, 1), PIX_LAYER_OPACITY), 77);
}

// A masked layer drawn from its level k one for one (num 2^k = den, the rect on the level's grid):
// every destination pixel of the level's rect mixes the level's pixel in with the mask level's
// value (times the opacity below 255).
Bytes MaskedMix(Bytes d, int32_t dw, int32_t dh, const Bytes& px, const Bytes& mask, PixRect r, int32_t k) {
    const BlendTables& t = Blend();
    const int32_t w = r.right - r.left;
    for (int32_t Y = std::max(0, r.top); Y < std::min(dh, r.bottom); ++Y)
        for (int32_t X = std::max(0, r.left); X < std::min(dw, r.right); ++X) {
            const size_t at = static_cast<size_t>(Y - r.top) * w + (X - r.left);
            const int32_t a = k < 255 ? t.mul[k * 256 + mask[at]] : mask[at];
            for (int32_t c = 0; c < 3; ++c) {
                uint8_t& v = d[(static_cast<size_t>(Y) * dw + X) * 3 + c];
                v = static_cast<uint8_t>(t.invMul[a * 256 + v] + t.mul[a * 256 + px[at * 3 + c]]);
            }
        }
    return d;
}

// A masked layer and its mask keep levels of their own, both of 2 x 2 means, the layer's drawn
// through the mask's: also after writes to the layer and to the mask, after a move, at quality 1
// and with the mask's cells of another size. Detached, the mask leaves without levels.
TEST_F(LayerLevels, MaskedLayersDrawThroughTheirMasksLevels) {
    struct Case {
        PixRect r;
        int32_t opacity, num, den, level, maskCell, quality;
    } cases[] = {{{8, 4, 72, 52}, 200, 1, 2, 1, 16, 0},   {{8, 4, 72, 52}, 200, 1, 4, 2, 16, 0},
                 {{16, 8, 80, 72}, 128, 1, 8, 3, 16, 0},  {{8, 4, 72, 52}, 255, 2, 8, 2, 16, 1},
                 {{0, 0, 128, 96}, 255, 1, 4, 2, 256, 1}, {{0, 0, 128, 96}, 90, 1, 4, 2, 32, 0}};
    for (const Case& c : cases) {
        const int32_t w = c.r.right - c.r.left, h = c.r.bottom - c.r.top;
        Bytes px = Noise(static_cast<size_t>(w) * h * 3, 11), mk = Noise(static_cast<size_t>(w) * h, 12);
        const PixHandle s = layer(c.r.left, c.r.top, c.r.right, c.r.bottom);
        const PixHandle m = layer(c.r.left, c.r.top, c.r.right, c.r.bottom);
        setInt(m, PIX_LAYER_BITS, 8);
        setInt(s, PIX_LAYER_BLOCK_WIDTH, 16);
        setInt(s, PIX_LAYER_BLOCK_HEIGHT, 16);
        setInt(m, PIX_LAYER_BLOCK_WIDTH, c.maskCell);
        setInt(m, PIX_LAYER_BLOCK_HEIGHT, c.maskCell);
        pixSetLayerBits(px.data(), s, 0, 0, w, h, w * 3, 0);
        pixSetLayerBits(mk.data(), m, 0, 0, w, h, w, 0);
        setInt(s, PIX_LAYER_OPACITY, c.opacity);
        ASSERT_EQ(pixLayerAttachMask(s, m), 0);
        const int32_t dw = 40, dh = 30;
        const Bytes background = Noise(static_cast<size_t>(dw) * dh * 3, 13);
        const auto drawn = [&] {
            const PixHandle d = Made({0, 0, dw, dh}, 24, &background);
            ObjectLock<Layer> dl(d, 1), sl(s, 1);
            EXPECT_EQ(sl->Draw(*dl.get(), {0, 0, dw, dh}, c.num, c.den, c.quality), 1);
            return Read(d);
        };
        const auto model = [&](PixRect at) {
            Bytes lp = px, lm = mk;
            int32_t lw = w, lh = h;
            for (int32_t j = 0; j < c.level; ++j, lw /= 2, lh /= 2) {
                lp = Halve(lp, lw, lh, 3);
                lm = Halve(lm, lw, lh, 1);
            }
            const PixRect lr{at.left >> c.level, at.top >> c.level, at.right >> c.level,
                             at.bottom >> c.level};
            return MaskedMix(background, dw, dh, lp, lm, lr, c.opacity);
        };
        const std::string what = std::to_string(c.num) + "/" + std::to_string(c.den) + " at " +
                                 std::to_string(c.r.left) + "," + std::to_string(c.r.top);
        EXPECT_EQ(drawn(), model(c.r)) << what;
        EXPECT_NE(Level(s, c.level), 0u) << what;
        EXPECT_NE(Level(m, c.level), 0u) << what;
        EXPECT_EQ(Level(m, c.level + 1), 0u) << what;
        // a patch of the layer and one of the mask: their parts are reduced again
        const Bytes patch(9 * 7 * 3, 222), maskPatch(11 * 5, 3);
        pixSetLayerBits(patch.data(), s, 10, 12, 19, 19, 9 * 3, 0);
        pixSetLayerBits(maskPatch.data(), m, 2, 20, 13, 25, 11, 0);
        for (int32_t y = 12; y < 19; ++y)
            for (int32_t x = 10 * 3; x < 19 * 3; ++x) px[static_cast<size_t>(y) * w * 3 + x] = 222;
        for (int32_t y = 20; y < 25; ++y)
            for (int32_t x = 2; x < 13; ++x) mk[static_cast<size_t>(y) * w + x] = 3;
        EXPECT_EQ(drawn(), model(c.r)) << what;
        // moved, the mask with it: both levels dropped and made again at the new place
        const PixRect moved{c.r.left + 16, c.r.top + 8, c.r.right + 16, c.r.bottom + 8};
        pixSetLayerProperty(s, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
        EXPECT_EQ(Level(s, 1), 0u) << what;
        EXPECT_EQ(Level(m, 1), 0u) << what;
        EXPECT_EQ(drawn(), model(moved)) << what;
        EXPECT_NE(Level(m, c.level), 0u) << what;
        // the mask handed back: the layer's levels drawn plainly, the mask's own gone with it
        ASSERT_EQ(pixLayerAttachMask(s, 0), 0);
        EXPECT_EQ(Level(m, 1), 0u) << what;
        const Bytes plain = drawn();
        EXPECT_NE(plain, model(moved)) << what;
        EXPECT_NE(Level(s, c.level), 0u) << what;
    }
}

// Masks of another rect or kind, and layers with cells of no block, draw the layer itself; a new
// mask drops the layer's levels, which come back through the mask's.
TEST_F(LayerLevels, MaskedLayersOtherwiseDrawThemselves) {
    const PixHandle s = Made({0, 0, 64, 64}, 24, nullptr, 0x405060);
    const PixHandle d = Made({0, 0, 32, 32}, 24, nullptr, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 32, 32}, 1, 2), 1);
    ASSERT_NE(Level(s, 1), 0u);
    int32_t error = 0;
    const PixHandle m = Made({0, 0, 64, 64}, 8, nullptr, 0x80);
    ASSERT_EQ(pixLayerAttachMask(s, m), 0);
    EXPECT_EQ(Level(s, 1), 0u);
    EXPECT_EQ(pixLayerGetMask(s, &error), m);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(Draw(d, s, {0, 0, 32, 32}, 1, 3), 1);
    EXPECT_NE(Level(s, 1), 0u);
    EXPECT_NE(Level(m, 1), 0u);
    // a mask of another rect
    const PixHandle t = Made({0, 0, 64, 64}, 24, nullptr, 0x405060);
    ASSERT_EQ(pixLayerAttachMask(t, Made({0, 0, 32, 64}, 8, nullptr, 0x80)), 0);
    ASSERT_EQ(Draw(d, t, {0, 0, 16, 16}, 1, 4), 1);
    EXPECT_EQ(Level(t, 1), 0u);
    // a mask of 16 bits
    const PixHandle g = Made({0, 0, 64, 64}, 24, nullptr, 0x405060);
    ASSERT_EQ(pixLayerAttachMask(g, Made({0, 0, 64, 64}, 16, nullptr, 0x80)), 0);
    ASSERT_EQ(Draw(d, g, {0, 0, 16, 16}, 1, 4), 1);
    EXPECT_EQ(Level(g, 1), 0u);
    // cells without a block
    const PixHandle u = layer(0, 0, 64, 64);
    setInt(u, PIX_LAYER_BLOCK_WIDTH, 16);
    setInt(u, PIX_LAYER_BLOCK_HEIGHT, 16);
    pixSetLayerBits(nullptr, u, 0, 0, 16, 16, 0, 0x102030);
    ASSERT_EQ(pixLayerAttachMask(u, Made({0, 0, 64, 64}, 8, nullptr, 0x80)), 0);
    ASSERT_EQ(Draw(d, u, {0, 0, 16, 16}, 1, 4), 1);
    EXPECT_EQ(Level(u, 1), 0u);
}

}  // namespace
}  // namespace imaging::engine::testing
