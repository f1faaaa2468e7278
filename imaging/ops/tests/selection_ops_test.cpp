// The selection operations against byte models in picture coordinates: the combinations, the bounding
// box, the border, growing (against a square-by-square model) and the box mean; their refusals and
// cancels, and that the selections read are left unchanged.
#include <algorithm>
#include <map>

#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

// Builds and reads the selections that the tests compare. Sel and Full turn a function of picture
// coordinates into a layer, while Bytes and At read layers back in the same coordinates. Results
// whose rectangles differ can therefore be checked point by point without working out offsets in
// each test.
class SelectionOpsTest : public OpsTest {
  protected:
    // A free 8-bit selection over [left, left + w) x [top, top + h) in picture coordinates.
    template <class F>
    PixHandle Sel(int32_t left, int32_t top, int32_t w, int32_t h, F&& byte, int32_t tile = 0) {
        const PixHandle l = Keep(pixCreateLayer(left, top, left + w, top + h, nullptr));
        const int32_t eight = 8;
        // The bit depth and the optional block size are set before any pixel is written. A tile of
        // 0 leaves the block size as the layer was created with.
        pixSetLayerProperty(l, PIX_LAYER_BITS, &eight, 4, 0);
        if (tile) {
            pixSetLayerProperty(l, PIX_LAYER_BLOCK_WIDTH, &tile, 4, 0);
            pixSetLayerProperty(l, PIX_LAYER_BLOCK_HEIGHT, &tile, 4, 0);
        }
        std::vector<uint8_t> px(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = byte(left + x, top + y);
        // An all-zero model is never written, so the layer stays as created. Full with v = 0 takes
        // this path.
        if (std::any_of(px.begin(), px.end(), [](uint8_t v) { return v != 0; })) {
            // The rectangle given here is relative to the layer, 0 to w and 0 to h, although byte
            // was called with picture coordinates. Rows are packed, w bytes apart.
            EXPECT_EQ(pixSetLayerBits(px.data(), l, 0, 0, w, h, w, -1), 0);
        }
        return l;
    }
    PixHandle Full(int32_t left, int32_t top, int32_t w, int32_t h, uint8_t v = 255) {
        return Sel(left, top, w, h, [v](int32_t, int32_t) { return v; });
    }
    // Picture point -> byte, 0 outside the selection.
    static std::map<std::pair<int32_t, int32_t>, uint8_t> Bytes(PixHandle l) {
        const PixRect r = Rect(l);
        const auto px = Pixels(l);
        // Zero bytes are left out, so two layers with different rectangles compare equal when
        // their nonzero points and values agree. With left = top = 5 and w = 10, index 23 becomes
        // the point (5 + 3, 5 + 2) = (8, 7).
        std::map<std::pair<int32_t, int32_t>, uint8_t> m;
        const int32_t w = r.right - r.left;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i]) m[{r.left + static_cast<int32_t>(i % w), r.top + static_cast<int32_t>(i / w)}] = px[i];
        return m;
    }
    static uint8_t At(PixHandle l, int32_t x, int32_t y) {
        const PixRect r = Rect(l);
        // Points outside the rectangle read as 0, so the byte rules can be applied where only one
        // of two selections reaches. The right and bottom edges are exclusive.
        if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return 0;
        uint8_t v = 0;
        pixGetLayerBits(&v, l, x - r.left, y - r.top, x - r.left + 1, y - r.top + 1, 1);
        return v;
    }
    static bool RectIs(PixHandle l, PixRect want) {
        const PixRect r = Rect(l);
        return r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom;
    }
};

uint8_t Pattern(int32_t x, int32_t y) {
    // The sum is converted to unsigned by the multiplication, which wraps modulo 2^32, and the top
    // byte is kept; negative coordinates are thus well defined too. Pattern(0, 0) is 0 and
    // Pattern(1, 0) is 222. The weights of x and y differ, so swapping the arguments gives a
    // different pattern.
    return static_cast<uint8_t>((x * 37 + y * 101 + ((x * y) >> 2)) * 2654435761u >> 24);
}

TEST_F(SelectionOpsTest, ModesZeroAndOthers) {
    const PixHandle a = Full(0, 0, 4, 4), b = Full(2, 2, 4, 4);
    // The results in this test are not passed to Keep: each is expected to be 0 or b itself, which
    // Sel has already kept.
    EXPECT_EQ(pxtSelectOperation(a, b, 0), b) << "mode 0 is b itself";
    EXPECT_EQ(pxtSelectOperation(a, 0, 0), 0u);
    EXPECT_EQ(pxtSelectOperation(0, b, 1), b) << "a union with no first selection is b itself";
    for (int32_t mode : {4, -1, 1000}) EXPECT_EQ(pxtSelectOperation(a, b, mode), 0u) << mode;
    EXPECT_EQ(pxtSelectOperation(0, b, 3), 0u);
    EXPECT_EQ(pxtSelectOperation(a, 0, 3), 0u);
    EXPECT_EQ(pxtSelectOperation(0, b, 2), 0u);
    EXPECT_EQ(pxtRemoveHoles(a, nullptr, nullptr), 0u);
}

TEST_F(SelectionOpsTest, CombinationsEqualTheByteRulesInPictureCoordinates) {
    // Two patterned selections over different rectangles and block sizes, 64-bit model per point.
    const PixHandle a = Sel(-30, 10, 300, 270, Pattern, 64);
    const PixHandle b = Sel(100, -20, 260, 200, [](int32_t x, int32_t y) { return Pattern(y, x + 7); });
    // Taken before any operation and compared after all three, to show that reading a selection
    // leaves its bytes alone.
    const auto before = Pixels(a);
    const PixRect ra = Rect(a), rb = Rect(b);
    struct Case {
        int32_t mode;
        PixRect rect;
        // Expected byte from the two source bytes, with truncating division. For 200 and 100 the
        // union gives 300 - 20000 / 255 = 300 - 78 = 222 and the intersection gives 78.
        uint8_t (*rule)(int, int);
    } cases[] = {
        {1, {-30, -20, 360, 280}, [](int x, int y) { return uint8_t(x + y - x * y / 255); }},
        {3, {100, 10, 270, 180}, [](int x, int y) { return uint8_t(x * y / 255); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const PixHandle r = Keep(pxtSelectOperation(a, b, c.mode));
        ASSERT_NE(r, 0u);
        EXPECT_TRUE(RectIs(r, c.rect));
        EXPECT_EQ(GetInt(r, PIX_LAYER_BITS), 8);
        // Every third row and second column is sampled, as each At is a separate one-pixel read.
        // The union's rectangle has corners in neither selection, such as (-30, -20), where both
        // bytes read 0 and the result must be 0.
        for (int32_t y = c.rect.top; y < c.rect.bottom; y += 3)
            for (int32_t x = c.rect.left; x < c.rect.right; x += 2)
                ASSERT_EQ(At(r, x, y), c.rule(At(a, x, y), At(b, x, y))) << x << "," << y;
    }
    // The difference, cut to what is left.
    const PixHandle d = Keep(pxtSelectOperation(a, b, 2));
    ASSERT_NE(d, 0u);
    // Starts inverted, so the first nonzero byte sets all four sides; right and bottom are kept
    // one past the last point.
    PixRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = ra.top; y < ra.bottom; ++y)
        for (int32_t x = ra.left; x < ra.right; ++x) {
            // Truncation can clear a byte that b only touches: 1 * 254 / 255 is 0. The expected
            // box therefore follows the results, not the nonzero bytes of a. For 200 and 100 the
            // result is 200 * 155 / 255 = 121.
            const uint8_t want = static_cast<uint8_t>(At(a, x, y) * (255 - At(b, x, y)) / 255);
            if (want)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            // The whole of a is walked although d may be smaller; At gives 0 outside d, so a cut
            // that dropped a nonzero byte would fail here.
            ASSERT_EQ(At(d, x, y), want) << x << "," << y;
        }
    EXPECT_TRUE(RectIs(d, box));
    EXPECT_EQ(Pixels(a), before);
    (void)rb;
}

// Selections whose blocks are of one colour (no pixels until locked) combine as any other.
TEST_F(SelectionOpsTest, UniformBlocks) {
    auto uniform = [&](int32_t left, int32_t top, int32_t w, int32_t h) {
        const PixHandle l = Keep(pixCreateLayer(left, top, left + w, top + h, nullptr));
        const int32_t eight = 8, tile = 16;
        pixSetLayerProperty(l, PIX_LAYER_BITS, &eight, 4, 0);
        pixSetLayerProperty(l, PIX_LAYER_BLOCK_WIDTH, &tile, 4, 0);
        pixSetLayerProperty(l, PIX_LAYER_BLOCK_HEIGHT, &tile, 4, 0);
        // Null pixels with a colour fill the rectangle without supplying any bytes, which is what
        // gives the one-colour blocks this test needs.
        EXPECT_EQ(pixSetLayerBits(nullptr, l, 0, 0, w, h, 0, 0xffffff), 0);
        return l;
    };
    const PixHandle a = uniform(0, 0, 40, 40), b = uniform(0, 20, 40, 40);
    ASSERT_EQ(At(a, 3, 3), 255);
    const PixHandle d = Keep(pxtSelectOperation(a, b, 2));
    ASSERT_NE(d, 0u);
    // The cut at y = 20 falls inside a's second row of blocks, 16 to 32, so a block that started
    // as one colour must come out part 255 and part 0. The blocks of b start at y = 20 and do not
    // line up with those of a.
    EXPECT_TRUE(RectIs(d, {0, 0, 40, 20}));
    const auto px = Pixels(d);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 255; }));
    const PixHandle i = Keep(pxtSelectOperation(a, b, 3));
    ASSERT_NE(i, 0u);
    EXPECT_TRUE(RectIs(i, {0, 20, 40, 40}));
    const PixHandle bb = Keep(pxtSelectBounding(a));
    ASSERT_NE(bb, 0u);
    EXPECT_TRUE(RectIs(bb, {0, 0, 40, 40}));
    const int32_t two = 2;
    const PixHandle e = Keep(pxtSelectExpand(a, &two, nullptr, nullptr));
    ASSERT_NE(e, 0u);
    EXPECT_EQ(At(e, -2, -2), 255);
    // The grown rectangle is -2 to 42, so (-2, -2) and (41, 41) are its first and last points.
    EXPECT_EQ(At(e, 41, 41), 255);
}

TEST_F(SelectionOpsTest, UnionsWithNothingAndDisjoint) {
    const PixHandle a = Sel(5, 5, 10, 10, Pattern);
    const PixHandle copy = Keep(pxtSelectOperation(a, 0, 1));
    ASSERT_NE(copy, 0u);
    // A missing second selection gives a new layer, unlike a missing first one, where the union
    // hands back b's own handle.
    EXPECT_NE(copy, a);
    EXPECT_EQ(Bytes(copy), Bytes(a));
    EXPECT_TRUE(RectIs(copy, {5, 5, 15, 15}));
    const PixHandle b = Full(40, 30, 5, 5);
    const PixHandle u = Keep(pxtSelectOperation(Full(0, 0, 5, 5), b, 1));
    ASSERT_NE(u, 0u);
    EXPECT_TRUE(RectIs(u, {0, 0, 45, 35}));
    EXPECT_EQ(At(u, 20, 20), 0);
    // 25 points from each 5 x 5 square; the gap between them adds none.
    EXPECT_EQ(Bytes(u).size(), 50u);
}

TEST_F(SelectionOpsTest, DifferencesAndIntersectionsOfFullRectangles) {
    const PixHandle a = Full(0, 0, 300, 300);
    // A difference with nothing left gives 0, not an empty layer.
    EXPECT_EQ(pxtSelectOperation(a, a, 2), 0u) << "a selection minus itself";
    // Disjoint: the copy of a, uncut.
    const PixHandle far = Keep(pxtSelectOperation(
        Sel(0, 0, 6, 6, [](int32_t x, int32_t) { return x == 2 ? 9 : 0; }), Full(50, 50, 3, 3), 2));
    ASSERT_NE(far, 0u);
    // Only column 2 is nonzero, yet the rectangle stays 6 x 6: with no overlap the result is not
    // cut to its nonzero bytes.
    EXPECT_TRUE(RectIs(far, {0, 0, 6, 6}));
    // Overlapping full rectangles: the common one, all 255.
    const PixHandle i = Keep(pxtSelectOperation(Full(0, 0, 20, 20), Full(10, 5, 20, 30), 3));
    ASSERT_NE(i, 0u);
    EXPECT_TRUE(RectIs(i, {10, 5, 20, 20}));
    const auto px = Pixels(i);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 255; }));
    // Sharing a rectangle where one of them is 0: no layer.
    EXPECT_EQ(pxtSelectOperation(Sel(0, 0, 20, 20, [](int32_t x, int32_t) { return x < 10 ? 255 : 0; }),
                                 Full(10, 0, 10, 20), 3),
              0u);
    // A minus a part of it: the rest, cut.
    const PixHandle rest = Keep(pxtSelectOperation(Full(0, 0, 20, 20), Full(0, 0, 20, 15), 2));
    ASSERT_NE(rest, 0u);
    EXPECT_TRUE(RectIs(rest, {0, 15, 20, 20}));
}

TEST_F(SelectionOpsTest, BoundingBoxes) {
    // In the third case the points span x 257 to 512 and y 4 to 8, and each side comes from a
    // different point or pair of points, giving {257, 4, 513, 9}. In the second, two opposite
    // corners hold the whole rectangle in place.
    struct Case {
        PixRect sel;
        std::vector<std::pair<int32_t, int32_t>> points;  // picture coordinates of nonzero bytes
        PixRect want;
    } cases[] = {
        {{0, 0, 20, 20}, {{5, 7}}, {5, 7, 6, 8}},
        {{-10, -10, 600, 300}, {{-10, 299}, {599, -10}}, {-10, -10, 600, 300}},
        {{3, 4, 700, 9}, {{300, 5}, {257, 8}, {512, 4}}, {257, 4, 513, 9}},
    };
    for (const Case& c : cases) {
        const PixHandle s = Sel(c.sel.left, c.sel.top, c.sel.right - c.sel.left, c.sel.bottom - c.sel.top,
                                [&](int32_t x, int32_t y) {
                                    for (auto [px, py] : c.points)
                                        if (px == x && py == y) return uint8_t(77);
                                    return uint8_t(0);
                                });
        const PixHandle b = Keep(pxtSelectBounding(s));
        ASSERT_NE(b, 0u);
        EXPECT_TRUE(RectIs(b, c.want));
        // The cropped layer and its source have different rectangles, but Bytes compares picture
        // points, so this shows that no nonzero byte was lost or moved.
        EXPECT_EQ(Bytes(b), Bytes(s));
    }
    EXPECT_EQ(pxtSelectBounding(Full(0, 0, 30, 30, 0)), 0u);
    EXPECT_EQ(pxtSelectBounding(0), 0u);
}

TEST_F(SelectionOpsTest, BorderIsEmptyOverTheGrownRectangle) {
    const PixHandle s = Full(10, 20, 30, 40);
    // 9 is none of the codes expected in these tests, so finding 0 proves that the call wrote the
    // result.
    int32_t out = 9;
    const int32_t w = 7;
    const PixHandle b = Keep(pxtSelectBorder(s, &w, nullptr, &out));
    ASSERT_NE(b, 0u);
    EXPECT_EQ(out, 0);
    // Each side moves out by 7: 10 - 7, 20 - 7, 40 + 7 and 60 + 7.
    EXPECT_TRUE(RectIs(b, {3, 13, 47, 67}));
    EXPECT_TRUE(Bytes(b).empty());
}

// Every nonzero source byte spread over its square in the walk's order (blocks in grid order,
// diagonal by diagonal inside each), by the union rule.
std::vector<uint8_t> ExpandModel(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t tile,
                                 int32_t d) {
    // The output is d wider on every side, so source (x, y) lies at (x + d, y + d) in it. Its
    // square therefore starts at (x, y) and runs 2d further, with no negative index.
    const int32_t W = w + 2 * d, H = h + 2 * d;
    std::vector<uint8_t> out(static_cast<size_t>(W) * H, 0);
    for (int32_t ty = 0; ty < h; ty += tile)
        for (int32_t tx = 0; tx < w; tx += tile) {
            const int32_t bw = std::min(tile, w - tx), bh = std::min(tile, h - ty);
            auto spread = [&](int32_t x, int32_t y) {
                const uint8_t v = src[static_cast<size_t>(ty + y) * w + tx + x];
                if (!v) return;
                for (int32_t j = 0; j <= 2 * d; ++j)
                    for (int32_t i = 0; i <= 2 * d; ++i) {
                        uint8_t& o = out[static_cast<size_t>(ty + y + j) * W + tx + x + i];
                        // The order of the walk matters because each union truncates: 16, 16, 9
                        // gives 31 and then 39, while 16, 9, 16 gives 25 and then 40. The result
                        // never passes 255, and the shortcut for 255 equals the formula, since o *
                        // 255 / 255 is o.
                        o = v == 255 ? 255 : static_cast<uint8_t>(o + v - o * v / 255);
                    }
            };
            // Pass i takes row i from the diagonal rightwards, then column i below it, so each
            // pixel is visited once. A 3 x 2 block goes (0,0) (1,0) (2,0) (0,1), then (1,1) (2,1).
            for (int32_t i = 0; i < std::min(bw, bh); ++i) {
                for (int32_t x = i; x < bw; ++x) spread(x, i);
                for (int32_t y = i + 1; y < bh; ++y) spread(i, y);
            }
        }
    return out;
}

TEST_F(SelectionOpsTest, ExpandEqualsTheSquareModel) {
    // The cases are sparse bytes, full bytes mixed with values up to 63, and a growth of 0, where
    // each square is one pixel and the result must equal the source.
    struct Case {
        int32_t w, h, tile, d;
        uint8_t (*byte)(int32_t, int32_t);
    } cases[] = {
        {40, 30, 16, 3,
         [](int32_t x, int32_t y) { return uint8_t(Pattern(x, y) > 240 ? Pattern(y, x) : 0); }},
        {33, 35, 8, 5,
         [](int32_t x, int32_t y) { return uint8_t((x / 5 + y / 7) % 3 ? 255 : Pattern(x, y) & 0x3f); }},
        {20, 20, 256, 0, Pattern},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        const PixHandle s = Sel(
            100, 200, c.w, c.h, [&](int32_t x, int32_t y) { return c.byte(x - 100, y - 200); }, c.tile);
        const auto src = Pixels(s);
        int32_t out = 9;
        const PixHandle e = Keep(pxtSelectExpand(s, &c.d, nullptr, &out));
        ASSERT_NE(e, 0u);
        EXPECT_EQ(out, 0);
        EXPECT_TRUE(RectIs(e, {100 - c.d, 200 - c.d, 100 + c.w + c.d, 200 + c.h + c.d}));
        // The model must get the same block size as the selection, since the blocks decide the
        // order in which the squares are combined and so the rounding.
        EXPECT_EQ(Pixels(e), ExpandModel(src, c.w, c.h, c.tile, c.d));
    }
}

TEST_F(SelectionOpsTest, ExpandingOneByte) {
    struct Case {
        uint8_t v;
        int32_t d;
    } cases[] = {{255, 2}, {128, 2}, {255, 200}};
    for (const Case& c : cases) {
        const PixHandle s = Sel(0, 0, 1, 1, [&](int32_t, int32_t) { return c.v; });
        int32_t out = 9;
        const PixHandle e = Keep(pxtSelectExpand(s, &c.d, nullptr, &out));
        ASSERT_NE(e, 0u);
        // One pixel grown by d covers 2d + 1 a side: 5 for d = 2, 401 for d = 200.
        const int32_t side = 2 * c.d + 1;
        EXPECT_TRUE(RectIs(e, {-c.d, -c.d, c.d + 1, c.d + 1}));
        const auto px = Pixels(e);
        EXPECT_EQ(px.size(), static_cast<size_t>(side) * side);
        EXPECT_TRUE(std::all_of(px.begin(), px.end(), [&](uint8_t b) { return b == c.v; }));
    }
}

TEST_F(SelectionOpsTest, SmoothEqualsBoxSums) {
    // A full selection by 1: corners 1020 / 9, edges 1530 / 9, inside 255.
    const PixHandle full = Full(3, 4, 10, 8);
    int32_t out = 9;
    const int32_t one = 1;
    const PixHandle s = Keep(pxtSelectSmooth(full, &one, nullptr, &out));
    ASSERT_NE(s, 0u);
    EXPECT_EQ(out, 0);
    // Smoothing keeps the rectangle, unlike the border and the growth.
    EXPECT_TRUE(RectIs(s, {3, 4, 13, 12}));
    EXPECT_EQ(At(s, 3, 4), 113);
    EXPECT_EQ(At(s, 12, 11), 113);
    EXPECT_EQ(At(s, 7, 4), 170);
    EXPECT_EQ(At(s, 3, 8), 170);
    EXPECT_EQ(At(s, 7, 8), 255);
    // Patterned, over several blocks, radii 0, 2, 40: sums over the clipped square / (2r + 1)^2.
    const PixHandle p = Sel(-5, 0, 70, 45, Pattern, 16);
    const auto src = Pixels(p);
    // Radius 0 divides by 1 and must return the source. At radius 40 the square is 81 a side,
    // larger than the 70 x 45 layer, so it is clipped at every pixel.
    for (int32_t r : {0, 2, 40}) {
        const PixHandle m = Keep(pxtSelectSmooth(p, &r, nullptr, &out));
        ASSERT_NE(m, 0u);
        const auto got = Pixels(m);
        for (int32_t y = 0; y < 45; ++y)
            for (int32_t x = 0; x < 70; ++x) {
                int64_t sum = 0;
                for (int32_t j = std::max(y - r, 0); j <= std::min(y + r, 44); ++j)
                    for (int32_t i = std::max(x - r, 0); i <= std::min(x + r, 69); ++i)
                        sum += src[j * 70 + i];
                // The divisor is the area of the whole square even where the sum was clipped, so
                // bytes near the edges darken.
                ASSERT_EQ(got[y * 70 + x], sum / ((2 * r + 1) * (2 * r + 1))) << r << " " << x << "," << y;
            }
    }
}

TEST_F(SelectionOpsTest, RefusalsAndGrownRectanglesTooLarge) {
    const PixHandle s = Full(0, 0, 10, 10);
    const PixHandle rgb = Noise(4, 4, 24);
    using Grow = PixHandle (*)(PixHandle, const int32_t*, ProgressRecord*, int32_t*) noexcept;
    // A side of 10 grown by 14995 is 10 + 29990 = 30000, which is already refused. INT32_MAX must
    // give the same code even though doubling it does not fit in 32 bits. Smoothing has no such
    // case here, as it does not grow the rectangle.
    struct Case {
        Grow op;
        PixHandle sel;
        bool nullValue;
        int32_t value;
        // Expected code: 1 for a grown rectangle that is too large, 2 for a negative or null value
        // or no selection, 3 for a layer that is not 8-bit. A cancel also gives 1, as the next
        // test shows.
        int32_t out;
    } cases[] = {
        {pxtSelectBorder, s, false, -1, 2},    {pxtSelectExpand, s, false, -1, 2},
        {pxtSelectSmooth, s, false, -1, 2},    {pxtSelectBorder, s, false, 30000, 1},
        {pxtSelectExpand, s, false, 30000, 1}, {pxtSelectBorder, s, false, INT32_MAX, 1},
        {pxtSelectExpand, s, false, 14995, 1}, {pxtSelectBorder, 0, false, 1, 2},
        {pxtSelectExpand, s, true, 0, 2},      {pxtSelectSmooth, s, true, 0, 2},
        {pxtSelectSmooth, rgb, false, 1, 3},   {pxtSelectExpand, rgb, false, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int32_t out = 9;
        EXPECT_EQ(c.op(c.sel, c.nullValue ? nullptr : &c.value, nullptr, &out), 0u);
        EXPECT_EQ(out, c.out);
    }
    // A large radius: the sums fall below the square's area.
    int32_t out = 9;
    // The square is 60001 a side, about 3.6 billion pixels, more than a signed 32-bit integer
    // holds. The sum is at most 100 * 255 = 25500, so every byte divides to 0, and the result is
    // still a layer.
    const int32_t big = 30000;
    const PixHandle m = Keep(pxtSelectSmooth(s, &big, nullptr, &out));
    ASSERT_NE(m, 0u);
    EXPECT_TRUE(Bytes(m).empty());
    // Combinations of layers not of 8 bits: none.
    EXPECT_EQ(pxtSelectOperation(s, rgb, 1), 0u);
    EXPECT_EQ(pxtSelectOperation(rgb, s, 3), 0u);
    EXPECT_EQ(pxtSelectBounding(rgb), 0u);
}

TEST_F(SelectionOpsTest, CancelsAndProgress) {
    // 16-pixel blocks: 8 x 4 of them; the walks poll at every 15th block.
    const PixHandle s = Sel(0, 0, 128, 64, Pattern, 16);
    const int32_t two = 2;
    for (int32_t after : {0, 1}) {
        CallbackLog log;
        log.cancelAfter = after;
        ProgressRecord p = log.Record(0, 320);
        int32_t out = 9;
        const PixHandle b = Keep(pxtSelectBorder(s, &two, &p, &out));
        ASSERT_NE(b, 0u) << "a cancelled border keeps its layer";
        EXPECT_EQ(out, 0);
        // Fourteen blocks are reported before the poll at the 15th stops the walk; with one poll
        // let through, 29 are reported before the 30th.
        EXPECT_EQ(log.positions.size(), after == 0 ? 14u : 29u);
        CallbackLog elog;
        elog.cancelAfter = after;
        ProgressRecord ep = elog.Record();
        // A cancelled expansion gives no layer and code 1, whereas the cancelled border above
        // still returns its layer with code 0.
        EXPECT_EQ(pxtSelectExpand(s, &two, &ep, &out), 0u);
        EXPECT_EQ(out, 1);
        CallbackLog slog;
        slog.cancelAfter = after;
        ProgressRecord sp = slog.Record();
        EXPECT_EQ(pxtSelectSmooth(s, &two, &sp, &out), 0u);
        EXPECT_EQ(out, 1);
        // Smoothing polls once per row of 8 blocks, not at every 15th block, so a cancel at the
        // first poll leaves no position reported.
        EXPECT_EQ(slog.positions.size(), after == 0 ? 0u : 8u)
            << "one row of blocks, then the poll of the next";
    }
    CallbackLog log;
    ProgressRecord p = log.Record(0, 320);
    int32_t out = 9;
    Keep(pxtSelectSmooth(s, &two, &p, &out));
    // Without a cancel each of the 32 blocks reports once. Over the range 0 to 320 that is 10 per
    // block, so the first position is 10 and the last is the end of the range.
    ASSERT_EQ(log.positions.size(), 32u);
    EXPECT_EQ(log.positions.front(), 10);
    EXPECT_EQ(log.positions.back(), 320);
}

}  // namespace
}  // namespace imaging::ops::testing
