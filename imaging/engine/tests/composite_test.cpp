// The compositing pipeline, layer drawing and picture rendering and merging on small layers.
#include "imaging/engine/composite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Shared helpers for the tests below. Made and Mask build layers, Draw composites one onto another
// and Read returns the pixels without padding, so results can be compared as plain byte vectors.
class Composite : public PixTest {
  protected:
    // A layer of the depth and block size with the pixels given (row-major, no padding), or one colour.
    PixHandle Made(PixRect r, int32_t bits, int32_t block, const Bytes* pixels, int32_t colour = 0) {
        const PixHandle h = layer(r.left, r.top, r.right, r.bottom);
        // Depth and block size are set before any pixels are written, so the blocks are made in
        // the wanted grid from the start.
        setInt(h, PIX_LAYER_BITS, bits);
        setInt(h, PIX_LAYER_BLOCK_WIDTH, block);
        setInt(h, PIX_LAYER_BLOCK_HEIGHT, block);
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
        // Prefilled with a value other than 0, so that bytes the read does not write are not
        // mistaken for black.
        Bytes out(static_cast<size_t>(w) * hgt * bpp, 0xee);
        pixGetLayerBits(out.data(), h, 0, 0, w, hgt, w * bpp);
        return out;
    }
    // An 8-bit mask attached to the layer, of its rect.
    static void Mask(PixHandle h, const Bytes* pixels, int32_t colour) {
        PixRect r{};
        pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        int32_t e = 0;
        const PixHandle m = pixCreateLayer(r.left, r.top, r.right, r.bottom, &e);
        setInt(m, PIX_LAYER_BITS, 8);
        // The mask takes over the block size of its layer, so both are cut into the same cells.
        setInt(m, PIX_LAYER_BLOCK_WIDTH, getInt(h, PIX_LAYER_BLOCK_WIDTH));
        setInt(m, PIX_LAYER_BLOCK_HEIGHT, getInt(h, PIX_LAYER_BLOCK_HEIGHT));
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        pixSetLayerBits(pixels ? pixels->data() : nullptr, m, 0, 0, w, hgt, w, colour);
        pixLayerAttachMask(h, m);
    }
    static int32_t Draw(PixHandle d, PixHandle s, PixRect r, int32_t num, int32_t den) {
        // The destination is locked with 1 and the source with 0. Both locks end on return, so
        // callers can read the result straight away. The rect is this function's own copy, and the
        // caller's stays as it was.
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        return CompositeLayer(dl.get(), sl.get(), &r, num, den);
    }
    // 24-bit pixels that say where they are: x, y, x ^ y.
    static Bytes Positions(int32_t w, int32_t h) {
        Bytes b(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Coordinates are stored as single bytes and stay exact below 256; the largest
                // image made here is 128 x 128.
                uint8_t* p = &b[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x ^ y);
            }
        return b;
    }
};

TEST_F(Composite, OneToOneIsAnExactCopy) {
    std::mt19937 rng(1);
    Bytes px(41 * 29 * 3);
    for (auto& v : px) v = static_cast<uint8_t>(rng());
    // Blocks of 16 against a single one of 256 make the copy put one destination block together
    // from many source blocks. The draw rect is larger than both layers and has to be cut.
    const PixHandle s = Made({3, 4, 44, 33}, 24, 16, &px);
    const PixHandle d = Made({3, 4, 44, 33}, 24, 256, nullptr);
    EXPECT_EQ(Draw(d, s, {0, 0, 100, 100}, 1, 1), 1);
    EXPECT_EQ(Read(d), px);
}

TEST_F(Composite, RatiosSampleTheNearestSourcePixel) {
    const Bytes px = Positions(60, 45);
    const PixHandle s = Made({0, 0, 60, 45}, 24, 16, &px);
    struct Case {
        int32_t num, den, w, h;
    };
    // The sizes are the scaled ones rounded down: 45 rows become 22 at 1:2, and 67 at 3:2.
    for (const Case c : {Case{1, 2, 30, 22}, Case{3, 2, 90, 67}}) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        const PixHandle d = Made({0, 0, c.w, c.h}, 24, 32, nullptr);
        EXPECT_EQ(Draw(d, s, {0, 0, c.w, c.h}, c.num, c.den), 1);
        const Bytes got = Read(d);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const uint8_t* p = &got[(static_cast<size_t>(y) * c.w + x) * 3];
                // Destination pixel x takes source pixel x * den / num, rounded down. At 3:2, x =
                // 5 gives 10 / 3 = 3, and the last row 66 gives 44, the last one of the source.
                ASSERT_EQ(p[0], x * c.den / c.num) << x << "," << y;
                ASSERT_EQ(p[1], y * c.den / c.num) << x << "," << y;
            }
    }
}

TEST_F(Composite, PartialOverlapTouchesOnlyTheBlocksItMeets) {
    const PixHandle s = Made({50, 50, 150, 150}, 24, 32, nullptr, 0x405060);
    const PixHandle d = Made({0, 0, 100, 100}, 24, 32, nullptr, 0);
    // Building the layers sends notices as well; those are dropped so that the loop sees the draw
    // alone.
    notices.clear();
    EXPECT_EQ(Draw(d, s, {0, 0, 100, 100}, 1, 1), 1);
    for (const Notice& n : pixelNotices()) {
        // The columns end at 32, 64, 96 and 100 and the overlap starts at 50. A notice for a cell
        // ending at 32 would mean that an untouched block was reported.
        EXPECT_GE(n.rect.right, 50);
        EXPECT_GE(n.rect.bottom, 50);
    }
    EXPECT_FALSE(pixelNotices().empty());
    const Bytes got = Read(d);
    // (49, 49) is the last pixel outside the overlap on the diagonal, (50, 50) the first one
    // inside.
    EXPECT_EQ(got[(49 * 100 + 49) * 3], 0);
    EXPECT_EQ(got[(50 * 100 + 50) * 3], 0x40);  // channel 0 from bits 16-23 of the fill
}

TEST_F(Composite, UniformSourceAndMaskBlocks) {
    // Source, mask and destination are each filled with one colour, so no side brings pixel rows
    // of its own. White through a mask of 128 onto black gives 255 * 128 / 255 = 128.
    const PixHandle s = Made({0, 0, 20, 20}, 24, 16, nullptr, 0xffffff);
    Mask(s, nullptr, 128);
    const PixHandle d = Made({0, 0, 20, 20}, 24, 16, nullptr, 0);
    EXPECT_EQ(Draw(d, s, {0, 0, 20, 20}, 1, 1), 1);
    for (const uint8_t v : Read(d)) ASSERT_EQ(v, 128);
}

TEST_F(Composite, MaskedSourceOntoAnAlphaPlane) {
    Bytes mask(10 * 10);
    // Values run from 0 to 198, so pixel 0 is fully transparent and the others differ from each
    // other.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 2);
    const PixHandle s = Made({0, 0, 10, 10}, 24, 8, nullptr, 0xc8c8c8);
    Mask(s, &mask, 0);
    const PixHandle d = Made({0, 0, 10, 10}, 24, 8, nullptr, 0);
    Mask(d, nullptr, 0);
    EXPECT_EQ(Draw(d, s, {0, 0, 10, 10}, 1, 1), 1);
    const Bytes alpha = Read(pixLayerGetMask(d, nullptr)), colour = Read(d);
    // Over an empty alpha plane the result takes the mask as its alpha. The colour is not faded by
    // it: pixel 50 has mask 100 and still reads the full 200.
    EXPECT_EQ(alpha, mask);
    EXPECT_EQ(colour[3 * 50], mask[50] ? 200 : 0);
}

// An alpha block made for one cell leaves the alpha of the other cells as it was.
TEST_F(Composite, MissingAlphaBlockIsMadeForItsCellOnly) {
    const PixHandle d = Made({0, 0, 20, 10}, 24, 10, nullptr, 0);
    int32_t e = 0;
    const PixHandle a = pixCreateLayer(0, 0, 20, 10, &e);
    setInt(a, PIX_LAYER_BITS, 8);
    setInt(a, PIX_LAYER_BLOCK_WIDTH, 10);
    setInt(a, PIX_LAYER_BLOCK_HEIGHT, 10);
    const Bytes left(100, 77);
    // Alpha is written to the left cell alone, which leaves the right cell of the grid without
    // any.
    pixSetLayerBits(left.data(), a, 0, 0, 10, 10, 10, 0);
    pixLayerAttachMask(d, a);
    // The source covers the right cell only, so the draw needs alpha there and has no reason to
    // touch the left.
    const PixHandle s = Made({10, 0, 20, 10}, 24, 10, nullptr, 0x505050);
    EXPECT_EQ(Draw(d, s, {0, 0, 20, 10}, 1, 1), 1);
    const Bytes alpha = Read(pixLayerGetMask(d, nullptr));
    // The first and last pixel of the left cell keep their 77, while column 10, the first of the
    // right cell, becomes 255 from the opaque source.
    EXPECT_EQ(alpha[0], 77);
    EXPECT_EQ(alpha[9 * 20 + 9], 77);
    EXPECT_EQ(alpha[10], 255);
}

TEST_F(Composite, BottomUpDestinationBlockIsUpright) {
    const Bytes px = Positions(8, 6);
    const PixHandle s = Made({0, 0, 8, 6}, 24, 256, &px);
    const PixHandle d = layer(0, 0, 8, 6);
    int32_t e = 0;
    // Kind 2 keeps its rows bottom-up: eight pixels of three bytes make a row of 24, and there are
    // six rows.
    BlockRecord* b = pixCreateBlock(24 * 6, 2, &e);
    ASSERT_NE(b, nullptr);
    b->left = b->top = 0;
    b->right = 8;
    b->bottom = 6;
    b->stride = 24;
    // The returned pointer equals the one passed in because the cell was empty. The block stays
    // locked during the draw, so its memory can be inspected afterwards.
    ASSERT_EQ(pixInsertBlock(b, d, &e), b);
    EXPECT_EQ(Draw(d, s, {0, 0, 8, 6}, 1, 1), 1);
    for (int32_t y = 0; y < 6; ++y) {
        // Picture row y lies at memory row 5 - y: the top row is the last one in the block.
        EXPECT_EQ(std::memcmp(b->data + (5 - y) * 24, &px[static_cast<size_t>(y) * 24], 24), 0) << y;
    }
    pixUnlockBlock(b, 0);
}

// A palette whose count claims more entries than its block holds reads only the entries it has.
TEST_F(Composite, PaletteCountIsCutToItsBlock) {
    const Bytes idx{0, 1, 150, 1};
    const PixHandle s = Made({0, 0, 4, 1}, 8, 64, &idx);
    // Twelve bytes hold the count and two colours. Index 150 lies below the claimed 200 but beyond
    // the memory, so the count has to be cut by the size of the allocation.
    const PixHandle pal = platform::pixpltfm::pixHeapAlloc(0, 12, 0);
    auto* p = static_cast<uint32_t*>(platform::pixpltfm::pixHeapLock(0, pal, 0));
    p[0] = 200;  // only two entries follow
    p[1] = 0x000011;
    p[2] = 0x000022;
    platform::pixpltfm::pixHeapUnlock(0, pal, 0);
    ASSERT_GT(pixSetLayerProperty(s, PIX_LAYER_PALETTE, &pal, sizeof(pal), 0), 0);
    const PixHandle d = Made({0, 0, 4, 1}, 24, 64, nullptr, 0);
    EXPECT_EQ(Draw(d, s, {0, 0, 4, 1}, 1, 1), 1);
    const Bytes got = Read(d);
    // In a palette entry the low byte is channel 0, unlike a fill colour, where channel 0 comes
    // from bits 16 to 23.
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[3], 0x22);
    EXPECT_EQ(got[6], 0x11);  // index 150 is past the count: entry 0
}

// Adds a 128 x 128 tile whose pixels hold their own position, so any pixel of a tiled layer tells
// which tile pixel it came from.
class Tile : public Composite {
  protected:
    void SetUp() override {
        Composite::SetUp();
        int32_t e = 0;
        tile_ = pixCreateBlock(128 * 384, 1, &e);
        tile_->left = tile_->top = 0;
        tile_->right = tile_->bottom = 128;
        tile_->stride = 384;
        tile_->bitsPerPixel = 24;
        const Bytes px = Positions(128, 128);
        // One copy is enough because the stride of 384 is exactly 128 pixels of three bytes, with
        // no padding.
        std::memcpy(tile_->data, px.data(), px.size());
    }
    void TearDown() override {
        // The tile is in no layer, so the fixture destroys it itself, before the base class tears
        // down.
        pixDestroyBlock(tile_);
        Composite::TearDown();
    }
    BlockRecord* tile_ = nullptr;
};

TEST_F(Tile, GridIsAnchoredAtTheOrigin) {
    const PixHandle l = Made({-5, 130, 300, 400}, 24, 64, nullptr, 0);
    ObjectLock<Layer> ll(l, 1);
    TileLayer(*ll.get(), nullptr, *tile_);
    const Bytes got = Read(l);
    // picture (-5, 130) is tile pixel (123, 2): the tiles start at (-128, 128)
    EXPECT_EQ(got[0], 123);
    EXPECT_EQ(got[1], 2);
    // picture (0, 256) is tile pixel (0, 0)
    const size_t at = (static_cast<size_t>(256 - 130) * 305 + 5) * 3;
    // The layer is 305 wide and starts at (-5, 130), so picture (0, 256) is its row 126, column 5.
    EXPECT_EQ(got[at], 0);
    EXPECT_EQ(got[at + 1], 0);
    // The tile's rect has to be as it was before the call, so that the same block can be used
    // again.
    EXPECT_EQ(tile_->right, 128);
}

TEST_F(Tile, ClipThatMissesDrawsNothing) {
    const PixHandle l = Made({0, 0, 50, 50}, 24, 64, nullptr, 0x777777);
    ObjectLock<Layer> ll(l, 1);
    // The clip starts at 100, past the layer's edge at 50. Nothing may be written, no notice sent,
    // and the tile's rect may not change.
    const PixRect clip{100, 100, 200, 200};
    notices.clear();
    TileLayer(*ll.get(), &clip, *tile_);
    EXPECT_TRUE(pixelNotices().empty());
    EXPECT_EQ(tile_->left, 0);
    EXPECT_EQ(tile_->right, 128);
    for (const uint8_t v : Read(l)) ASSERT_EQ(v, 0x77);
}

TEST_F(Composite, DrawClipsToTheLayersScaledRect) {
    const PixHandle s = Made({100, 100, 300, 200}, 24, 64, nullptr, 0x111111);
    const PixHandle d = Made({0, 0, 400, 400}, 24, 64, nullptr, 0);
    {
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        // The layer starts at 100 and the rect ends at 150, so only the square from 100 to 150 is
        // drawn, although the layer itself reaches further.
        EXPECT_EQ(sl->Draw(*dl.get(), {0, 0, 150, 150}, 1, 1, 0), 1);
    }
    const Bytes got = Read(d);
    // Every seventh pixel is enough to fall on both sides of each edge: 98 and 105 around the
    // first, 147 and 154 around the second.
    for (int32_t y = 0; y < 400; y += 7)
        for (int32_t x = 0; x < 400; x += 7) {
            const bool inside = x >= 100 && x < 150 && y >= 100 && y < 150;
            ASSERT_EQ(got[(static_cast<size_t>(y) * 400 + x) * 3], inside ? 0x11 : 0) << x << "," << y;
        }
}

// At quality a magnified layer is resampled (smooth) instead of sampled; an indexed one is sampled.
TEST_F(Composite, QualityDrawResamplesTheLayer) {
    Bytes ramp(16 * 4 * 3);
    // Each column has one value, its number times 16, so brightness rises from left to right in
    // even steps.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>((i / 3 % 16) * 16);
    const PixHandle s = Made({0, 0, 16, 4}, 24, 64, &ramp);
    Bytes plain, smooth;
    for (const int32_t quality : {0, 1}) {
        const PixHandle d = Made({0, 0, 64, 16}, 24, 64, nullptr, 0);
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        EXPECT_EQ(sl->Draw(*dl.get(), {0, 0, 64, 16}, 4, 1, quality), 1);
        (quality ? smooth : plain) = Read(d);
    }
    // sampled: runs of four equal pixels; resampled: steps between them
    EXPECT_EQ(plain[(64 * 8 + 5) * 3], plain[(64 * 8 + 6) * 3]);
    // Columns 5 and 6 both sample source column 1 at 4:1, so they are equal when sampled and must
    // differ once resampled.
    EXPECT_NE(smooth[(64 * 8 + 5) * 3], smooth[(64 * 8 + 6) * 3]);
    EXPECT_NE(plain, smooth);
}

// The render procedure is a plain function, so it reports what it was given through these globals.
PixHandle gSeen = 0;
PixRect gSeenRect{};
// Fills a new layer of the same rect with the user value as its colour and hands it back. The rect
// is noted during the call, because the layer passed in may be a temporary copy that is gone
// afterwards.
PixHandle RenderToBlue(PixHandle l, uint32_t user) {
    gSeen = l;
    int32_t e = 0;
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    gSeenRect = r;
    const PixHandle made = pixCreateLayer(r.left, r.top, r.right, r.bottom, &e);
    pixSetLayerBits(nullptr, made, 0, 0, r.right - r.left, r.bottom - r.top, 0, static_cast<int32_t>(user));
    return made;
}

TEST_F(Composite, RenderRecordWithPartFlagZeroGetsTheLayer) {
    const PixHandle s = Made({0, 0, 10, 10}, 24, 64, nullptr, 0x222222);
    const PixHandle d = Made({0, 0, 10, 10}, 24, 64, nullptr, 0);
    // The fields are the user value, the part flag and the procedure. Here the user value is the
    // fill colour, and 0x0000ff sets channel 2.
    LayerRenderRecord rec{0x0000ff, 0, &RenderToBlue};
    // The property's value is a pointer to the record, so the address of that pointer is passed,
    // with its size.
    const LayerRenderRecord* p = &rec;
    ASSERT_GT(pixSetLayerProperty(s, PIX_LAYER_RENDER_PROC, &p, sizeof(p), 0), 0);
    gSeen = 0;
    {
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        EXPECT_EQ(sl->Draw(*dl.get(), {0, 0, 10, 10}, 1, 1, 0), 1);
        // The layer returned by the procedure is still held by the source after the draw.
        EXPECT_NE(sl->rendered(), 0u);
    }
    EXPECT_EQ(gSeen, s);
    EXPECT_EQ(Read(d)[2], 0xff);
    // part flag 1: a copy of the part the destination shows, destroyed after the call
    const PixHandle small = Made({0, 0, 4, 4}, 24, 64, nullptr, 0);
    LayerRenderRecord part{0xff0000, 1, &RenderToBlue};
    const LayerRenderRecord* pp = &part;
    pixSetLayerProperty(s, PIX_LAYER_RENDER_PROC, &pp, sizeof(pp), 0);
    {
        ObjectLock<Layer> dl(small, 1), sl(s, 0);
        EXPECT_EQ(sl->Draw(*dl.get(), {0, 0, 4, 4}, 1, 1, 0), 1);
    }
    EXPECT_NE(gSeen, s);
    EXPECT_EQ(gSeenRect.right, 5);  // (0, 0, 4, 4) at 1:1 and one more, cut to the layer
    EXPECT_EQ(gSeenRect.bottom, 5);
    PixRect seen{};
    EXPECT_LE(pixGetLayerProperty(gSeen, PIX_LAYER_RECT, &seen, sizeof(seen), nullptr), 0);  // gone
    // 0xff0000 sets channel 0, which shows that the new record was used and not the result of the
    // first draw.
    EXPECT_EQ(Read(small)[0], 0xff);
    const LayerRenderRecord* none = nullptr;
    pixSetLayerProperty(s, PIX_LAYER_RENDER_PROC, &none, sizeof(none), 0);  // drops the rendered layer
}

// Pictures of layers that each paint one colour.
class Render : public Composite {
  protected:
    PixHandle Pic(int32_t w, int32_t h) {
        const PixHandle p = picture();
        setPicInt(p, PIX_PICTURE_WIDTH, w);
        setPicInt(p, PIX_PICTURE_HEIGHT, h);
        return p;
    }
    // Position 0 puts each new layer on top of those before it, so layers are added from the
    // bottom up. Each is filled with a single colour.
    PixHandle Add(PixHandle p, PixRect r, int32_t colour) {
        int32_t e = 0;
        const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &e);
        pixSetLayerBits(nullptr, l, 0, 0, r.right - r.left, r.bottom - r.top, 0, colour);
        pixInsertLayer(p, l, 0);
        return l;
    }
    // A null visibility list leaves the choice to the layers' own flags. The start layer is
    // counted from 1, starting at the bottom.
    static void RenderInto(PixHandle p, PixHandle d, PixRect r, int32_t num, int32_t den, const int32_t* vis,
                           int32_t start, int32_t quality) {
        ObjectLock<Picture> pic(p, 0);
        ObjectLock<Layer> dl(d, 1);
        pic->Render(*dl.get(), r, num, den, vis, start, quality);
    }
};

TEST_F(Render, MagnifiedAtQualityMergesThreeLayersFirst) {
    for (const int32_t count : {2, 3}) {
        SCOPED_TRACE(count);
        const PixHandle p = Pic(20, 20);
        // The layers cover each other completely, so the colour seen is the last one added, 0x10
        // times the count.
        for (int32_t i = 0; i < count; ++i) Add(p, {0, 0, 20, 20}, 0x10 * (i + 1) * 0x010101);
        const PixHandle d = Made({0, 0, 80, 80}, 24, 64, nullptr, 0);
        notices.clear();
        RenderInto(p, d, {4, 4, 40, 40}, 4, 1, nullptr, 1, 1);
        // merged first into a layer over floor(4 / 4) - 1 .. ceil(40 / 4) + 1, cut to the picture
        bool merged = false;
        for (const Notice& n : pixelNotices())
            merged |= n.layer != d && n.rect.left == 0 && n.rect.top == 0 && n.rect.right == 11 &&
                      n.rect.bottom == 11;
        // The temporary layer shows itself through a notice with a rect of its own: 4 / 4 - 1 = 0
        // and 40 / 4 + 1 = 11. With two layers no such notice may appear.
        EXPECT_EQ(merged, count == 3);
        EXPECT_EQ(Read(d)[(10 * 80 + 10) * 3], 0x10 * count);
        // (50, 50) lies beyond the rect's end at 40 and has to stay as it was, although the merged
        // layer reaches further than the rect.
        EXPECT_EQ(Read(d)[(50 * 80 + 50) * 3], 0);
    }
}

// The merged layer of the merge-then-scale path is drawn opaque: the current layer's opacity, which
// the merge target inherits, is not applied to the whole picture a second time.
TEST_F(Render, MergedFirstIsNotFadedByTheCurrentLayersOpacity) {
    const PixHandle p = Pic(20, 20);
    const PixHandle bottom = Add(p, {0, 0, 20, 20}, 0x404040);
    Add(p, {0, 0, 20, 20}, 0x808080);
    Add(p, {0, 0, 20, 20}, 0xc0c0c0);
    // Only the bottom layer is faded, and it is also the current one. The layers above are opaque,
    // so the right result is the plain top colour.
    setInt(bottom, PIX_LAYER_OPACITY, 128);
    setPicInt(p, PIX_PICTURE_CURRENT_LAYER, 1);
    for (const int32_t quality : {0, 1}) {
        const PixHandle d = Made({0, 0, 80, 80}, 24, 64, nullptr, 0);
        RenderInto(p, d, {0, 0, 80, 80}, 4, 1, nullptr, 1, quality);
        // If the opacity of 128 were applied again, 0xc0 would drop to about 192 * 128 / 255 = 96.
        EXPECT_EQ(Read(d)[(40 * 80 + 40) * 3], 0xc0) << "quality " << quality;
    }
}

// A layer whose mask is a shape is drawn through the shape's coverage: the merged alpha of a
// turned layer is the rasterised shape.
TEST_F(Render, ShapeMaskedLayerDrawsThroughItsCoverage) {
    const PixHandle src = Made({0, 0, 30, 20}, 24, 64, nullptr, 0xa0a0a0);
    const double a = 30 * 3.14159265358979 / 180;
    // The matrix takes points as rows, so the shift by (12, 3) is in the last row. The shift keeps
    // the turned layer inside the picture: corner (0, 20) moves to x = -10 + 12 = 2.
    const double m[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 12, 3, 1};
    int32_t e = 0;
    const PixHandle turned = pixTransform(src, m, 0, 0, &e);
    ASSERT_NE(turned, 0u);
    ASSERT_NE(pixLayerGetMask(turned, nullptr), 0u);
    // Kind 3 is the shape. The check makes sure that the merge below really draws through one and
    // not through a plain mask.
    ASSERT_EQ(getInt(pixLayerGetMask(turned, nullptr), PIX_LAYER_KIND), 3);
    PixRect r{};
    pixGetLayerProperty(turned, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const PixHandle p = Pic(r.right + 2, r.bottom + 2);
    pixInsertLayer(p, turned, 0);
    // Merged over exactly the rect of the turned layer, so the two alpha planes have the same size
    // and can be compared byte by byte. This has to happen before the mask is rasterised, which
    // replaces the shape.
    const PixHandle merged = keepLayer(pixMergeLayers(p, 1, 1, nullptr, &r, 0, &e));
    ASSERT_NE(merged, 0u);
    const Bytes alpha = Read(pixLayerGetMask(merged, nullptr));
    // the shape rasterised into a plain mask afterwards
    ASSERT_EQ(pixLayerRaster(pixLayerGetMask(turned, nullptr)), 0);
    const Bytes coverage = Read(pixLayerGetMask(turned, nullptr));
    ASSERT_EQ(alpha.size(), coverage.size());
    EXPECT_EQ(alpha, coverage);
    int32_t inside = 0, outside = 0;
    // Counts 255 as inside and 0 as outside. A value in between selects the second counter but
    // adds 0 to it.
    for (const uint8_t v : alpha) (v == 255 ? inside : outside) += v == 255 || v == 0;
    // Both counts have to be large, as two empty or two full planes would be equal as well.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

TEST_F(Render, VisibilityEntriesAndTheStartLayer) {
    const PixHandle p = Pic(50, 10);
    PixHandle ls[5];
    // Five strips side by side, each with its own colour, so one row of the result shows which
    // layers were drawn.
    for (int32_t i = 0; i < 5; ++i) ls[i] = Add(p, {i * 10, 0, i * 10 + 10, 10}, (0x20 + i) * 0x010101);
    setInt(ls[0], PIX_LAYER_VISIBLE, 0);
    setInt(ls[2], PIX_LAYER_VISIBLE, 0);
    struct Case {
        const char* what;
        std::vector<int32_t> vis;
        int32_t start;
        std::vector<int32_t> drawn;
    };
    // Entries go from the bottom layer up. In the second case layer 2 is hidden by its own flag
    // and layer 3 is shown by it, both with entry 2. Start 3 leaves out the first two layers.
    const Case cases[] = {
        {"own flags", {}, 1, {0, 1, 0, 1, 1}},
        {"1 shows a hidden layer, 0 hides a shown one, 2 follows the flag",
         {1, 0, 2, 2, 7},
         1,
         {1, 0, 0, 1, 1}},
        {"start 3 of 5", {1, 1, 1, 1, 1}, 3, {0, 0, 1, 1, 1}},
        {"start 0 is 1", {1, 1, 1, 1, 1}, 0, {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixHandle d = Made({0, 0, 50, 10}, 24, 64, nullptr, 0);
        // An empty list stands for a null pointer, which selects the layers' own flags.
        RenderInto(p, d, {0, 0, 50, 10}, 1, 1, c.vis.empty() ? nullptr : c.vis.data(), c.start, 0);
        const Bytes got = Read(d);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(got[static_cast<size_t>(i) * 30], c.drawn[i] ? 0x20 + i : 0) << i;
    }
}

TEST_F(Render, MergeTargetCoverageMask) {
    BlockRecord* bg = nullptr;
    int32_t e = 0;
    bg = pixCreateBlock(16 * 48, 1, &e);
    bg->left = bg->top = 0;
    bg->right = bg->bottom = 16;
    bg->stride = 48;
    bg->bitsPerPixel = 24;
    std::memset(bg->data, 0x55, 16 * 48);
    struct Case {
        const char* what;
        PixRect layerRect;
        int32_t opacity;
        bool background;
        PixRect merge;
        bool wantMask;
    };
    // A mask is expected when some of the target may be left less than fully covered, by a gap or
    // by an opacity below 255. With a background, or with no layer in the rect, none is made.
    const Case cases[] = {
        {"one opaque layer covers all", {0, 0, 40, 40}, 255, false, {5, 5, 30, 30}, false},
        {"half covered", {0, 0, 20, 40}, 255, false, {5, 5, 30, 30}, true},
        {"opacity 200", {0, 0, 40, 40}, 200, false, {5, 5, 30, 30}, true},
        {"a background never has a mask", {0, 0, 20, 40}, 200, true, {5, 5, 30, 30}, false},
        {"no layer meets the rect", {0, 0, 4, 4}, 255, false, {10, 10, 30, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixHandle p = Pic(40, 40);
        const PixHandle l = Add(p, c.layerRect, 0x999999);
        setInt(l, PIX_LAYER_OPACITY, c.opacity);
        const PixHandle m = keepLayer(pixMergeLayers(p, 1, 1, c.background ? bg : nullptr, &c.merge, 0, &e));
        ASSERT_NE(m, 0u);
        EXPECT_EQ(pixLayerGetMask(m, nullptr) != 0, c.wantMask);
        PixRect r{};
        pixGetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        EXPECT_EQ(r.left, c.merge.left);
        EXPECT_EQ(r.right, c.merge.right);
        // Of the cases above this holds for the half-covered one. The layer ends at x = 20, so the
        // first pixel, picture (5, 5), is covered and the last, (29, 29), is not.
        if (c.wantMask && c.opacity == 255) {
            // undrawn pixels read 0 and count as uncovered
            const Bytes cov = Read(pixLayerGetMask(m, nullptr)), px = Read(m);
            EXPECT_EQ(cov[0], 255);
            EXPECT_EQ(cov[cov.size() - 1], 0);
            EXPECT_EQ(px[px.size() - 1], 0);
        }
        if (c.background) {
            // The first row at picture x = 25 lies to the right of the layer, so the background
            // block shows there.
            EXPECT_EQ(Read(m)[static_cast<size_t>((25 - 5) * 3)], 0x55);
        }
    }
    // One background block serves all the cases and remains the test's own, so it is destroyed
    // once, after the loop.
    pixDestroyBlock(bg);
}

TEST_F(Render, MergeAtHalfAndAboveTheCount) {
    const PixHandle p = Pic(10, 10);
    Add(p, {0, 0, 10, 10}, 0x333333);
    int32_t e = 0;
    // The rect is given in picture pixels and halved to 0.5 and 2.5. The result is rounded
    // inwards, to 1 and 2, which leaves a single pixel.
    const PixRect r{1, 1, 5, 5};
    const PixHandle m = keepLayer(pixMergeLayers(p, 1, 2, nullptr, &r, 0, &e));
    ASSERT_NE(m, 0u);
    PixRect got{};
    pixGetLayerProperty(m, PIX_LAYER_RECT, &got, sizeof(got), nullptr);
    EXPECT_EQ(got.left, 1);
    EXPECT_EQ(got.top, 1);
    EXPECT_EQ(got.right, 2);
    EXPECT_EQ(got.bottom, 2);
    EXPECT_EQ(Read(m)[0], 0x33);
    // The picture has one layer, so a current layer of 2 is above the count and the merge returns
    // 0.
    setPicInt(p, PIX_PICTURE_CURRENT_LAYER, 2);
    EXPECT_EQ(pixMergeLayers(p, 1, 1, nullptr, nullptr, 0, &e), 0u);
}

TEST_F(Render, PictureBitsFillTheCallersBlock) {
    const PixHandle p = Pic(30, 30);
    Add(p, {0, 0, 30, 30}, 0x0a0a0a);
    Add(p, {10, 10, 20, 20}, 0x0b0b0b);
    int32_t e = 0;
    BlockRecord* b = pixCreateBlock(8 * 24, 1, &e);
    // The block's own rect chooses the part of the picture: 8 x 8 pixels from (6, 6), in rows of
    // 24 bytes.
    b->left = 6;
    b->top = 6;
    b->right = 14;
    b->bottom = 14;
    b->stride = 24;
    b->bitsPerPixel = 24;
    // Filled with a value that neither layer paints, so pixels left unwritten would be seen.
    std::memset(b->data, 0xff, 8 * 24);
    EXPECT_EQ(pixGetPictureBits(b, p, PixRect{0, 0, 30, 30}, 0), 0);
    EXPECT_EQ(b->left, 6);
    EXPECT_EQ(b->right, 14);
    EXPECT_EQ(b->data[0], 0x0a);
    // The last pixel of the block is picture (13, 13), inside the upper layer, while the first,
    // (6, 6), shows the lower one.
    EXPECT_EQ(b->data[7 * 24 + 7 * 3], 0x0b);
    // An empty rect is no error: the call still returns 0.
    EXPECT_EQ(pixGetPictureBits(b, p, PixRect{0, 0, 0, 0}, 0), 0);
    pixDestroyBlock(b);
}

}  // namespace
}  // namespace imaging::engine::testing
