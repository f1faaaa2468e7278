// View caches and display: notices to stale rectangles, region starts, the cache against merges,
// redraw economy, coverage and background, drawing into a memory context with gamma, mirrored blocks
// and the selection outline.
#include "imaging/engine/view_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/block.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"
#include "imaging/engine/view.h"
#include "imaging/engine/view_display.h"
#include "pix_fixture.h"
#include "platform/gdi/gdi.h"

namespace imaging::engine::testing {
namespace {

namespace gdi = platform::gdi;
using Bytes = std::vector<uint8_t>;

struct Canvas {
    Canvas(int w, int h) {
        HDC screen = gdi::CreateScreenDC();
        dc = gdi::CreateCompatibleDC(screen);
        bitmap = gdi::CreateCompatibleBitmap(screen, w, h);
        gdi::DeleteDC(screen);
        old = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas() {
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
    uint32_t at(int x, int y) { return gdi::GetBitmapSurface(bitmap)->pixel(x, y); }
    void fill(uint32_t rgb) {
        gdi::Surface& s = *gdi::GetBitmapSurface(bitmap);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) s.setPixel(x, y, rgb);
    }
    std::vector<uint32_t> all() {
        gdi::Surface& s = *gdi::GetBitmapSurface(bitmap);
        std::vector<uint32_t> out;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) out.push_back(s.pixel(x, y));
        return out;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

class ViewCacheTest : public PixTest {
  protected:
    void TearDown() override {
        for (PixHandle v : views_) pixDestroyView(v);
        PixTest::TearDown();
    }
    PixHandle Picture(int32_t w, int32_t h) {
        const PixHandle p = picture();
        setPicInt(p, PIX_PICTURE_WIDTH, w);
        setPicInt(p, PIX_PICTURE_HEIGHT, h);
        return p;
    }
    // A 24-bit layer of one colour (0xRRGGBB) or of the pixels, inserted at the top of the picture.
    PixHandle Add(PixHandle p, PixRect r, int32_t colour, int32_t opacity = 255,
                  const Bytes* pixels = nullptr) {
        int32_t error = 0;
        const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        pixSetLayerBits(pixels ? pixels->data() : nullptr, l, 0, 0, w, h, w * 3, colour);
        setInt(l, PIX_LAYER_OPACITY, opacity);
        pixInsertLayer(p, l, 0);
        return l;
    }
    PixHandle View(PixHandle p, int32_t w, int32_t h, int32_t num = 1, int32_t den = 1, int32_t ox = 0,
                   int32_t oy = 0) {
        int32_t error = 0;
        const PixHandle v = pixCreateView(0, &error);
        views_.push_back(v);
        const PixRect r{0, 0, w, h};
        const int32_t z[2] = {num, den}, o[2] = {ox, oy};
        pixSetViewProperty(v, PIX_VIEW_DEVICE_RECT, &r, sizeof(r), 0);
        pixSetViewProperty(v, PIX_VIEW_ZOOM, z, sizeof(z), 0);
        pixSetViewProperty(v, PIX_VIEW_ORIGIN, o, sizeof(o), 0);
        if (p) pixSetViewProperty(v, PIX_VIEW_PICTURE, &p, sizeof(p), 0);
        return v;
    }
    static int32_t SetInts(PixHandle v, int32_t id, std::vector<int32_t> values) {
        return pixSetViewProperty(v, id, values.data(), static_cast<int32_t>(values.size() * 4), 0);
    }
    static PixRect Dirty(PixHandle v, int32_t* result = nullptr) {
        PixRect r{};
        const int32_t got = pixViewGetDirty(v, &r);
        if (result) *result = got;
        return r;
    }
    static Bytes Pixels(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        const int32_t bpp = Block::BytesPerPixel(getInt(l, PIX_LAYER_BITS));
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        Bytes out(static_cast<size_t>(w) * h * bpp, 0xee);
        pixGetLayerBits(out.data(), l, 0, 0, w, h, w * bpp);
        return out;
    }
    static int64_t Redrawn(PixHandle v) {
        ObjectLock<engine::View> view(v, 0);
        ObjectLock<ViewCache> c(view->GetCache(), 0);
        return c->redrawnCells();
    }
    static void Notify(PixHandle layer, PixRect r) {
        ObjectLock<Layer> l(layer, 0);
        l->SendChangeNotice(PIX_NOTIFY_PIXELS, &r);
    }
    static PixHandle CacheMask(PixHandle v) {
        ObjectLock<Layer> l(pixGetViewCache(v, 1), 0);
        return l ? l->mask() : 0;
    }
    static Bytes Noise(int32_t w, int32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        Bytes b(static_cast<size_t>(w) * h * 3);
        for (auto& v : b) v = static_cast<uint8_t>(rng());
        return b;
    }
    std::vector<PixHandle> views_;
};

::testing::AssertionResult Same(const PixRect& a, const PixRect& b) {
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom << ")";
}

TEST_F(ViewCacheTest, NoticesMarkStaleRectangles) {
    const PixHandle p = Picture(100, 100);
    const PixHandle l = Add(p, {0, 0, 100, 100}, 0x102030);
    const PixHandle v = View(p, 64, 48, 1, 2);
    // Modes other than 1..3 make no cache: a new size is then no -11.
    EXPECT_EQ(pixGetViewCache(v, 0), 0u);
    EXPECT_EQ(pixGetViewCache(v, 4), 0u);
    int32_t result = 1;
    EXPECT_TRUE(Same(Dirty(v, &result), {0, 0, 64, 48}));
    EXPECT_EQ(result, 0);
    const PixHandle cacheLayer = pixGetViewCache(v, 1);
    ASSERT_NE(cacheLayer, 0u);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 0, 0}));
    // Pixels at (10, 10, 20, 20) at 1:2 with one pixel more right and below.
    Notify(l, {10, 10, 20, 20});
    EXPECT_TRUE(Same(Dirty(v), {5, 5, 11, 11}));
    // The quality grade redraws nothing by itself.
    pixViewSetShowQualityGrade(v, 0);
    EXPECT_TRUE(Same(Dirty(v), {5, 5, 11, 11}));
    // The transparent flag (the background comes or goes) and the origin dirty everything.
    SetInts(v, PIX_VIEW_TRANSPARENT, {1});
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 64, 48}));
    pixGetViewCache(v, 2);
    SetInts(v, PIX_VIEW_ORIGIN, {3, 0});
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 64, 48}));
    pixGetViewCache(v, 3);
    // The same rectangle keeps the cache layer; a new size drops it until the next update.
    SetInts(v, PIX_VIEW_DEVICE_RECT, {0, 0, 64, 48});
    EXPECT_EQ(pixGetViewCache(v, 1), cacheLayer);
    SetInts(v, PIX_VIEW_DEVICE_RECT, {0, 0, 80, 60});
    EXPECT_TRUE(Same(Dirty(v, &result), {0, 0, 64, 48}));
    EXPECT_EQ(result, PIX_ERR_NOMEM);
    pixSetLayerBits(nullptr, l, 0, 0, 4, 4, 0, 0);  // no cache layer to mark
    ASSERT_NE(pixGetViewCache(v, 1), 0u);
    EXPECT_TRUE(Same(Dirty(v, &result), {0, 0, 0, 0}));
    EXPECT_EQ(result, 0);
    // A layer made invisible dirties the visible part of the picture (50 x 50 at 1:2, origin 3).
    setInt(l, PIX_LAYER_VISIBLE, 0);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 47, 50}));
}

TEST_F(ViewCacheTest, PictureChangesAndVisibility) {
    const PixHandle a = Picture(40, 30), b = Picture(40, 30);
    Add(a, {0, 0, 40, 30}, 0x101010);
    Add(a, {0, 0, 10, 10}, 0x202020);
    Add(b, {0, 0, 40, 30}, 0x303030);
    const PixHandle v = View(a, 40, 30), other = View(a, 40, 30);
    pixGetViewCache(v, 1);
    // Re-setting the same picture: no picture notice, the view goes to the end of the list, entries
    // back to 2 (a changed entry redraws its layer).
    EXPECT_EQ(SetInts(v, PIX_VIEW_PICTURE, {static_cast<int32_t>(a)}), 4);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 0, 0}));
    pixSetLayerVisibility(v, 2, 0);
    pixGetViewCache(v, 1);
    EXPECT_EQ(Pixels(pixGetViewCache(v, 1))[0], 0x10);
    EXPECT_EQ(SetInts(v, PIX_VIEW_PICTURE, {static_cast<int32_t>(a)}), 4);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 11, 11}));
    EXPECT_EQ(pixGetLayerVisibility(v, 2), 2);
    EXPECT_EQ(Pixels(pixGetViewCache(v, 1))[0], 0x20);
    EXPECT_EQ(getPicInt(a, PIX_PICTURE_VIEW_COUNT), 2);
    // The visibility notice: the layer's rect with one pixel more.
    EXPECT_EQ(pixSetLayerVisibility(v, 2, 0), 2);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 11, 11}));
    EXPECT_TRUE(Same(Dirty(other), {0, 0, 40, 30}));  // no cache: the whole view
    // Another picture: everything dirty, the new picture's pixels after the update.
    pixGetViewCache(v, 1);
    EXPECT_EQ(SetInts(v, PIX_VIEW_PICTURE, {static_cast<int32_t>(b)}), 4);
    EXPECT_TRUE(Same(Dirty(v), {0, 0, 40, 30}));
    EXPECT_EQ(Pixels(pixGetViewCache(v, 1))[0], 0x30);
    EXPECT_EQ(getPicInt(a, PIX_PICTURE_VIEW_COUNT), 1);
    EXPECT_EQ(getPicInt(b, PIX_PICTURE_VIEW_COUNT), 1);
    // -313 set through one view is seen by all.
    SetInts(v, PIX_VIEW_GAMMA_GREEN, {1500});
    int32_t g = 0;
    pixGetViewProperty(other, PIX_VIEW_GAMMA_GREEN, &g, sizeof(g), nullptr);
    EXPECT_EQ(g, 1500);
    SetInts(v, PIX_VIEW_GAMMA_GREEN, {1000});
}

TEST_F(ViewCacheTest, RegionsStartAtTheTopmostOpaqueLayer) {
    const PixHandle p = Picture(64, 64);
    Add(p, {0, 0, 64, 64}, 0x800000, 128);
    Add(p, {0, 0, 64, 64}, 0x008000, 128);
    const PixHandle third = Add(p, {0, 0, 64, 64}, 0x000080);
    Add(p, {8, 8, 24, 24}, 0x808080, 100);
    ObjectLock<engine::Picture> pic(p, 0);
    struct Case {
        int32_t opacity;
        std::vector<int32_t> visibility;
        int32_t start;
    };
    const Case cases[] = {
        {255, {2, 2, 2, 2}, 3},
        {254, {2, 2, 2, 2}, 0},
        {255, {2, 2, 0, 2}, 0},  // a layer the view hides is not opaque
        {255, {2, 2, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        setInt(third, PIX_LAYER_OPACITY, c.opacity);
        RegionPlan plan(pic.get(), 1, 1, c.visibility.data());
        const auto& items = plan.Plan({0, 0, 64, 64});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].start, c.start) << c.opacity;
    }
    // A part outside the picture starts at 0 and comes first; at 1:2 the picture covers 32 x 32.
    RegionPlan half(pic.get(), 1, 2, nullptr);
    const auto& items = half.Plan({-8, 0, 32, 32});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(Same(items[0].rect, {-8, 0, 0, 32}));
    EXPECT_EQ(items[0].start, 0);
    EXPECT_TRUE(Same(items[1].rect, {0, 0, 32, 32}));
    EXPECT_EQ(items[1].start, 3);
    EXPECT_TRUE(Same(ScaleRectOut({1, 1, 4, 4}, 0.5), {0, 0, 2, 2}));
}

TEST_F(ViewCacheTest, CacheEqualsTheMergeAndRedrawsOnlyStaleCells) {
    const int32_t W = 600, H = 300;
    const PixHandle p = Picture(W, H);
    const Bytes base = Noise(W, H, 1), top = Noise(200, 120, 2);
    Add(p, {0, 0, W, H}, 0, 255, &base);
    Add(p, {50, 40, 250, 160}, 0, 170, &top);
    Add(p, {300, 100, 500, 260}, 0x3060a0, 90);
    for (const auto& [num, den] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 4}, {1, 3}}) {
        const int32_t w = (W * num + den - 1) / den, h = (H * num + den - 1) / den;
        const PixHandle v = View(p, w, h, num, den);
        const PixHandle cache = pixGetViewCache(v, 1);
        int32_t error = 0;
        const PixHandle merged = keepLayer(
            pixMergeLayers(p, num, den, const_cast<BlockRecord*>(CheckerTile()), nullptr, 1, &error));
        ASSERT_NE(merged, 0u);
        Bytes fromMerge = Pixels(merged), fromCache = Pixels(cache);
        ASSERT_EQ(fromMerge.size(), fromCache.size()) << num << "/" << den;
        EXPECT_TRUE(fromMerge == fromCache) << num << "/" << den;
    }
    // A pixel notice inside one cell redraws that cell only, equal to a full redraw.
    const PixHandle v = View(p, W, H);
    pixGetViewCache(v, 1);
    const int64_t before = Redrawn(v);
    EXPECT_EQ(before, 6);  // 3 x 2 cells of 256
    int32_t error = 0;
    const PixHandle l = pixGetLayer(p, 1, &error);
    Notify(l, {300, 20, 310, 30});
    pixGetViewCache(v, 1);
    EXPECT_EQ(Redrawn(v) - before, 1);
    // A write notices its whole block (256..512 x 0..256): the cells under it and one pixel more.
    pixSetLayerBits(nullptr, l, 300, 20, 310, 30, 0, 0x00ff00);
    const PixHandle cache = pixGetViewCache(v, 1);
    EXPECT_EQ(Redrawn(v) - before, 5);
    const PixHandle fresh = View(p, W, H);
    EXPECT_TRUE(Pixels(cache) == Pixels(pixGetViewCache(fresh, 1)));
    // Nothing stale: nothing redrawn.
    pixGetViewCache(v, 1);
    EXPECT_EQ(Redrawn(v) - before, 5);
}

// Ten layers over 1600 x 1200: an opaque base and nine radially masked layers of a quarter to a half
// of its area, opacity 128-255. Cached views equal the merge at the same zoom (2:1 at quality within 2,
// its regions being merged and enlarged apart).
TEST_F(ViewCacheTest, TenLayerViewsEqualTheMerge) {
    const int32_t W = 1600, H = 1200;
    const PixHandle p = Picture(W, H);
    std::mt19937 rng(85);
    const Bytes base = Noise(W, H, 9);
    Add(p, {0, 0, W, H}, 0, 255, &base);
    for (int32_t i = 1; i <= 9; ++i) {
        const double area = 0.25 + 0.25 * (rng() % 1000) / 999.0;
        const int32_t w = static_cast<int32_t>(W * std::sqrt(area)),
                      h = static_cast<int32_t>(H * std::sqrt(area));
        const int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(W - w + 1));
        const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(H - h + 1));
        const Bytes px = Noise(w, h, 100 + static_cast<uint32_t>(i));
        const PixHandle l = Add(p, {x, y, x + w, y + h}, 0, 128 + static_cast<int32_t>(rng() % 128), &px);
        int32_t error = 0;
        const PixHandle m = pixCreateLayer(x, y, x + w, y + h, &error);
        setInt(m, PIX_LAYER_BITS, 8);
        Bytes k(static_cast<size_t>(w) * h);
        for (int32_t yy = 0; yy < h; ++yy)
            for (int32_t xx = 0; xx < w; ++xx) {
                const double dx = (xx - w / 2.0) / (w / 2.0), dy = (yy - h / 2.0) / (h / 2.0);
                k[static_cast<size_t>(yy) * w + xx] =
                    static_cast<uint8_t>(255 * (1 - std::min(1.0, std::sqrt(dx * dx + dy * dy))));
            }
        pixSetLayerBits(k.data(), m, 0, 0, w, h, w, -1);
        pixLayerAttachMask(l, m);
    }
    struct Case {
        int32_t num, den, quality, tolerance;
    };
    for (const Case c : {Case{1, 4, 1, 0}, Case{1, 1, 1, 0}, Case{1, 3, 0, 0}, Case{2, 1, 1, 2}}) {
        // at 2:1 a window of the enlarged picture
        const int32_t w = std::min(640, (W * c.num + c.den - 1) / c.den),
                      h = std::min(480, (H * c.num + c.den - 1) / c.den);
        const PixHandle v = View(p, w, h, c.num, c.den);
        pixViewSetShowQualityGrade(v, c.quality);
        const PixHandle cache = pixGetViewCache(v, 1);
        const PixRect area{0, 0, w * c.den / c.num, h * c.den / c.num};
        int32_t error = 0;
        const PixHandle merged = keepLayer(pixMergeLayers(
            p, c.num, c.den, const_cast<BlockRecord*>(CheckerTile()), &area, c.quality, &error));
        ASSERT_NE(merged, 0u);
        const Bytes a = Pixels(cache), b = Pixels(merged);
        ASSERT_EQ(a.size(), b.size()) << c.num << "/" << c.den;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, c.tolerance) << c.num << "/" << c.den;
    }
}

TEST_F(ViewCacheTest, OutsideThePictureShowsTheBackgroundOrCoverage) {
    const PixHandle p = Picture(32, 32);
    Add(p, {0, 0, 32, 32}, 0x204060);
    const PixHandle v = View(p, 64, 48);
    const Bytes c = Pixels(pixGetViewCache(v, 1));
    const BlockRecord* tile = CheckerTile();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 3}, {63, 47}, {5, 40}, {33, 33}}) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c[(static_cast<size_t>(y) * 64 + x) * 3 + k],
                      tile->data[y % 128 * tile->stride + x % 128 * 3 + k]);
    }
    EXPECT_EQ(c[0], 0x20);  // the colour's bytes in memory order
    EXPECT_EQ(CacheMask(v), 0u);
    // Transparent: a coverage mask, 255 over the picture and 0 beyond it; no background painted.
    const PixHandle t = View(p, 64, 48);
    SetInts(t, PIX_VIEW_TRANSPARENT, {1});
    const PixHandle mask = CacheMask(t);
    ASSERT_NE(mask, 0u);
    const Bytes m = Pixels(mask), tc = Pixels(pixGetViewCache(t, 1));
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[31], 255);
    EXPECT_EQ(m[32], 0);
    EXPECT_EQ(m[40 * 64 + 5], 0);
    EXPECT_EQ(tc[(40 * 64 + 5) * 3], 0);
    // The same at 2:1 and 1:2.
    for (const auto& [num, den] : std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 2}}) {
        const PixHandle z = View(p, 80, 80, num, den);
        SetInts(z, PIX_VIEW_TRANSPARENT, {1});
        const PixHandle zm = CacheMask(z);
        ASSERT_NE(zm, 0u);
        const Bytes k = Pixels(zm);
        const int32_t side = 32 * num / den;
        EXPECT_EQ(k[0], 255) << num << "/" << den;
        EXPECT_EQ(k[static_cast<size_t>(side - 1) * 80 + side - 1], 255) << num << "/" << den;
        EXPECT_EQ(k[static_cast<size_t>(side) * 80 + side], 0) << num << "/" << den;
    }
}

TEST_F(ViewCacheTest, GammaTables) {
    EXPECT_EQ(BuildGammaTables(2000, 1000, 1000), 1);
    EXPECT_EQ(GammaTable(0)[64], 128);
    EXPECT_EQ(GammaTable(0)[0], 0);
    EXPECT_EQ(GammaTable(0)[255], 255);
    EXPECT_EQ(GammaTable(1)[64], 64);
    // All identity: the old tables stay.
    EXPECT_EQ(BuildGammaTables(1000, 1000, 1000), 0);
    EXPECT_EQ(GammaTable(0)[64], 128);
    // Clamps at 0.001 and 16.
    BuildGammaTables(1, 16000, 1000);
    const Bytes low(GammaTable(0), GammaTable(0) + 256), high(GammaTable(1), GammaTable(1) + 256);
    BuildGammaTables(0, 100000, 1000);
    EXPECT_TRUE(Bytes(GammaTable(0), GammaTable(0) + 256) == low);
    EXPECT_TRUE(Bytes(GammaTable(1), GammaTable(1) + 256) == high);
    EXPECT_EQ(GammaTable(0)[200], 0);
    EXPECT_EQ(GammaTable(1)[1], 180);  // 255 (1/255)^(1/16) + 0.5
}

TEST_F(ViewCacheTest, DrawingThroughGammaAndTheOneOffRender) {
    const PixHandle p = Picture(40, 30);
    Add(p, {0, 0, 40, 30}, 0x404040);
    const PixHandle v = View(p, 40, 30), w = View(p, 40, 30);
    SetInts(v, PIX_VIEW_DEVICE_RECT, {5, 6, 45, 36});
    Canvas canvas(64, 48);
    EXPECT_EQ(pixDrawView(v, canvas.dc, nullptr, 1), 0);
    EXPECT_EQ(canvas.at(5, 6), 0x404040u);
    EXPECT_EQ(canvas.at(4, 6), 0u);
    SetInts(w, PIX_VIEW_GAMMA_RED, {2000});
    pixDrawView(v, canvas.dc, nullptr, 1);
    EXPECT_EQ(canvas.at(5, 6), 0x804040u);
    // -315 = 0 shows this view uncorrected.
    SetInts(v, PIX_VIEW_GAMMA_CORRECTION, {0});
    pixDrawView(v, canvas.dc, nullptr, 1);
    EXPECT_EQ(canvas.at(5, 6), 0x404040u);
    SetInts(w, PIX_VIEW_GAMMA_RED, {1000});
    // An empty area is refused, a null view draws nothing.
    const PixRect empty{3, 3, 3, 9};
    EXPECT_EQ(pixDrawView(v, canvas.dc, &empty, 1), PIX_ERR_BADARG);
    EXPECT_EQ(pixDrawView(0, canvas.dc, nullptr, 1), 0);
    // A layer hidden in the view: the cache shows the background, the one-off render the layer.
    EXPECT_EQ(pixSetLayerVisibility(w, 1, 0), 2);
    pixDrawView(w, canvas.dc, nullptr, 1);
    EXPECT_EQ(canvas.at(0, 0), 0xffffffu);
    EXPECT_EQ(canvas.at(8, 0), 0xc6c6c6u);
    pixDrawView(w, canvas.dc, nullptr, 0);
    EXPECT_EQ(canvas.at(8, 0), 0x404040u);
    // The one-off render at 2:1 fills twice the size.
    const PixHandle z = View(p, 64, 48, 2, 1);
    canvas.fill(0x010101);
    pixDrawView(z, canvas.dc, nullptr, 0);
    EXPECT_EQ(canvas.at(63, 47), 0x404040u);
}

TEST_F(ViewCacheTest, BottomUpBlocksShowUpright) {
    const PixHandle p = Picture(256, 256);
    Add(p, {0, 0, 256, 256}, 0);
    const PixHandle v = View(p, 256, 256);
    const PixHandle cache = pixGetViewCache(v, 1);
    int32_t error = 0;
    BlockRecord* b = pixCreateBlock(256 * 768, 2, &error);
    ASSERT_NE(b, nullptr);
    b->left = b->top = 0;
    b->right = b->bottom = 256;
    b->stride = 768;
    for (int m = 0; m < 256; ++m)  // memory row m holds m
        for (int x = 0; x < 768; ++x) b->data[m * 768 + x] = static_cast<uint8_t>(m);
    BlockRecord* old = pixInsertBlock(b, cache, &error);
    if (old && old != b) pixDestroyBlock(old);
    pixUnlockBlock(b, 0);
    Canvas canvas(256, 256);
    const PixRect r{0, 10, 100, 20};
    pixDrawView(v, canvas.dc, &r, 1);
    EXPECT_EQ(canvas.at(0, 10), 0xf5f5f5u);  // source rows 236..245, the last on top
    EXPECT_EQ(canvas.at(99, 19), 0xecececu);
    EXPECT_EQ(canvas.at(0, 20), 0u);
}

TEST_F(ViewCacheTest, SelectionOutline) {
    // A 3 x 3 square: its 8 border pixels, not the centre.
    Bytes in(8 * 7, 0), out(8 * 7, 7);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) in[y * 8 + x] = 255;
    TraceSelectionOutline(in.data(), out.data(), 7, 7, 8, {10, 10, 17, 17}, {0, 0, 64, 64}, 0, 0);
    int set = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) set += out[y * 8 + x] == 255;
    EXPECT_EQ(set, 8);
    EXPECT_EQ(out[3 * 8 + 3], 0);
    EXPECT_EQ(out[2 * 8 + 2], 255);

    const PixHandle p = Picture(64, 64);
    Add(p, {0, 0, 64, 64}, 0x808080);
    const PixHandle v = View(p, 64, 64);
    Canvas canvas(64, 64);
    EXPECT_EQ(pixShowSelection(v, canvas.dc, nullptr, 1), 0);  // no selection
    EXPECT_EQ(pixShowSelection(0, canvas.dc, nullptr, 1), PIX_ERR_NOBUFFER);
    int32_t error = 0;
    const PixHandle sel = pixCreateLayer(20, 20, 40, 40, &error);
    setInt(sel, PIX_LAYER_BITS, 8);
    pixSetLayerBits(nullptr, sel, 0, 0, 20, 20, 20, 255);
    pixSetSelection(p, sel, &error);
    const PixRect away{0, 0, 10, 10};
    EXPECT_EQ(pixShowSelection(v, canvas.dc, &away, 1), PIX_ERR_CUT);
    // Two equal inverting calls give the target back.
    canvas.fill(0x336699);
    const auto before = canvas.all();
    EXPECT_EQ(pixShowSelection(v, canvas.dc, nullptr, 0), 1);
    EXPECT_NE(canvas.all(), before);
    EXPECT_EQ(pixShowSelection(v, canvas.dc, nullptr, 0), 1);
    EXPECT_EQ(canvas.all(), before);
    // Moving dashes: on the outline's top row (y 20, x 20..39; B starts at (18, 18)) a pixel is black
    // for (p + bx + by) mod 8 in 0..2, white in 3..6 and untouched at 7; the phase then advances.
    for (int32_t call = 0; call < 2; ++call) {
        canvas.fill(0x336699);
        int32_t phase = 0;
        {
            ObjectLock<engine::View> view(v, 0);
            phase = view->dashPhase();
        }
        EXPECT_EQ(pixShowSelection(v, canvas.dc, nullptr, 1), 1);
        for (int x = 20; x < 40; ++x) {
            const int k = (phase + (x - 18) + 2) % 8;
            const uint32_t want = k <= 2 ? 0u : k <= 6 ? 0xffffffu : 0x336699u;
            EXPECT_EQ(canvas.at(x, 20), want) << x << " phase " << phase;
        }
        EXPECT_EQ(canvas.at(30, 30), 0x336699u);  // inside stays
        ObjectLock<engine::View> view(v, 0);
        EXPECT_EQ(view->dashPhase(), (phase + 1) % 8);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
