// Drop shadows: placement, colour at every depth, opacity, the blurred coverage, hostile values, and
// the caller's picture left exactly as it was.
#include <algorithm>
#include <climits>

#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using ShadowTest = OpsTest;

// Gives the record a colour with three different channels, so a swapped channel order shows in the
// pixel checks.
CreateShadowRecord Create(int32_t dx, int32_t dy, int32_t s, int32_t opacity) {
    CreateShadowRecord r{};
    r.red = 200;
    r.green = 100;
    r.blue = 50;
    r.dx = dx, r.dy = dy, r.softness = s, r.opacity = opacity;
    return r;
}

TEST_F(ShadowTest, CreateShadowPlacesTheColourAtTheOffsetWithItsOpacity) {
    const PixHandle l = Noise(30, 20, 24);
    const CreateShadowRecord rec = Create(5, 5, 0, 50);
    // 9 is none of the expected codes, so a 0 afterwards proves that the call wrote it.
    int32_t out = 9;
    const PixHandle s = Keep(pxtCreateShadow(l, &rec, nullptr, &out));
    ASSERT_NE(s, 0u);
    EXPECT_EQ(out, 0);
    const PixRect r = Rect(s);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 35);
    EXPECT_EQ(r.bottom, 25);
    // Percent becomes 0..255 with rounding: 50 gives 127.5, stored as 128, and in the table below
    // 1 gives 2.55, stored as 3. Truncation would fail both.
    EXPECT_EQ(GetInt(s, PIX_LAYER_OPACITY), 128);
    const auto px = Pixels(s);
    // Pixels lie in blue, green, red order, so the record's 200, 100, 50 reads back reversed.
    for (size_t i = 0; i < px.size(); i += 3)
        ASSERT_TRUE(px[i] == 50 && px[i + 1] == 100 && px[i + 2] == 200);
    // With softness 0 the mask is 255 throughout; the opacity stays in the layer property and is
    // not multiplied into the coverage.
    const auto m = Pixels(pixLayerGetMask(s, nullptr));
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 255; }));
    // Opacity percent clamped.
    for (auto [p, want] : {std::pair{150, 255}, {-5, 0}, {100, 255}, {0, 0}, {1, 3}}) {
        const CreateShadowRecord q = Create(0, 0, 0, p);
        EXPECT_EQ(GetInt(Keep(pxtCreateShadow(l, &q, nullptr, nullptr)), PIX_LAYER_OPACITY), want) << p;
    }
}

TEST_F(ShadowTest, TheColourAtEveryDepth) {
    const struct {
        int32_t bits;
        std::vector<uint8_t> pixel;
    } cases[] = {
        {8, {(77 * 200 + 151 * 100 + 28 * 50) >> 8}},
        {16, {124, 124}},
        {24, {50, 100, 200}},
        {48, {50, 50, 100, 100, 200, 200}},
    };
    // The 8-bit value is 31900 >> 8 = 124. The 16-bit and 48-bit rows hold each 8-bit value in
    // both bytes of a sample, which is why the numbers come in pairs.
    for (const auto& c : cases) {
        const PixHandle l = Noise(7, 5, c.bits);
        const CreateShadowRecord rec = Create(1, 2, 0, 100);
        const PixHandle s = Keep(pxtCreateShadow(l, &rec, nullptr, nullptr));
        ASSERT_NE(s, 0u) << c.bits;
        const auto px = Pixels(s);
        // Compares the first pixel alone; its length follows from the case's own vector.
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + c.pixel.size()), c.pixel) << c.bits;
    }
}

// Rebuilds the expected mask independently, then compares every byte. The unmasked pass starts
// from a full rectangle, the masked one from the left half.
TEST_F(ShadowTest, TheCoverageIsGrownAndAveraged) {
    const int32_t w = 12, h = 9, s = 3;
    const PixHandle l = Noise(w, h, 24);
    // The layer's own mask: only its left half covered.
    const PixHandle m =
        MakeLayer(w, h, 8, [w](int32_t x, int32_t, int32_t) { return uint8_t(x < w / 2 ? 255 : 0); });
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(m, 1, nullptr)), 0);
    for (bool withMask : {false, true}) {
        const PixHandle src = withMask ? l : Noise(w, h, 24);
        const CreateShadowRecord rec = Create(0, 0, s, 100);
        const PixHandle sh = Keep(pxtCreateShadow(src, &rec, nullptr, nullptr));
        ASSERT_NE(sh, 0u);
        // Softness widens the mask by s on each side: 12 x 9 with s = 3 becomes 18 x 15, and the
        // layer's coverage starts s in from the top left.
        const int32_t W = w + 2 * s, H = h + 2 * s;
        std::vector<int32_t> cov(size_t(W) * H, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) cov[size_t(y + s) * W + x + s] = !withMask || x < w / 2 ? 255 : 0;
        // Averages s samples along one axis, starting s / 2 before the pixel: for s = 3 these are
        // x - 1, x and x + 1. Positions outside the mask repeat its edge value.
        auto box = [&](const std::vector<int32_t>& in, bool rows) {
            std::vector<int32_t> o(in.size());
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    int32_t sum = 0;
                    for (int32_t k = 0; k < s; ++k) {
                        const int32_t xx = std::clamp(rows ? x - s / 2 + k : x, 0, W - 1);
                        const int32_t yy = std::clamp(rows ? y : y - s / 2 + k, 0, H - 1);
                        sum += in[size_t(yy) * W + xx];
                    }
                    // Adding s / 2 rounds to the nearest: one covered sample of three gives (255 +
                    // 1) / 3 = 85, two give (510 + 1) / 3 = 170.
                    o[size_t(y) * W + x] = (sum + s / 2) / s;
                }
            return o;
        };
        // Rows come first, then columns, and each pass rounds to whole numbers, so the comparison
        // depends on two separate passes and not on one sum over the square.
        const auto want = box(box(cov, true), false);
        const auto got = Pixels(pixLayerGetMask(sh, nullptr));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << withMask << " at " << i;
    }
}

// Negative softness is a bad argument, code 2. The other cases give 1: softness 15000 would make a
// 10 pixel side 30010 long, and the extreme offsets push an edge past the int32 range.
TEST_F(ShadowTest, HostileValues) {
    const PixHandle l = Noise(10, 10, 24);
    const struct {
        int32_t dx, dy, s, out;
    } cases[] = {{0, 0, -1, 2}, {0, 0, 30000, 1}, {0, 0, 15000, 1}, {INT_MAX, 0, 0, 1}, {0, INT_MIN, 5, 1}};
    for (const auto& c : cases) {
        const CreateShadowRecord rec = Create(c.dx, c.dy, c.s, 50);
        int32_t out = 9;
        EXPECT_EQ(pxtCreateShadow(l, &rec, nullptr, &out), 0u);
        EXPECT_EQ(out, c.out) << c.dx << " " << c.s;
        // The same offsets and softness go through the second entry point, which must refuse them
        // with the same code.
        ShadowRecord add{1, 2, 3, c.dx, c.dy, c.s, 50};
        out = 9;
        EXPECT_EQ(pxtAddShadow(l, &add, nullptr, &out), 0u);
        EXPECT_EQ(out, c.out);
    }
    int32_t out = 9;
    EXPECT_EQ(pxtAddShadow(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(ShadowTest, AddShadowWidensTheLayerAndLeavesItsPictureAlone) {
    const PixHandle l = Noise(40, 30, 24);
    const PixHandle other = Noise(8, 8, 24);
    const PixHandle p = IntoPicture(l, false);
    ASSERT_GT(pixInsertLayer(p, other, 0), 0);
    layers_.pop_back();  // the picture owns it now
    // Same 40 x 30 size but a new origin, so the result must follow the layer's rectangle and not
    // assume it starts at 0.
    const PixRect moved{3, 4, 43, 34};
    pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
    const int32_t one = 1, zero = 0;
    // Current layer and modified flag get known values after the setup calls, so a change seen
    // later comes from the shadow call.
    pixSetPictureProperty(p, PIX_PICTURE_CURRENT_LAYER, &one, sizeof(one), 0);
    pixSetPictureProperty(p, PIX_PICTURE_MODIFIED, &zero, sizeof(zero), 0);
    const auto before = Pixels(l);
    ShadowRecord rec{0, 0, 0, -10, 0, 0, 100};
    int32_t out = 9;
    const PixHandle merged = Keep(pxtAddShadow(l, &rec, nullptr, &out));
    ASSERT_NE(merged, 0u);
    EXPECT_EQ(out, 0);
    const PixRect r = Rect(merged);
    // The shadow covers x from -7 to 33 and the layer 3 to 43; their union is -7 to 43, 50 wide.
    // With dy = 0 and no softness the height stays 30.
    EXPECT_EQ(r.left, 3 - 10);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 30);
    // The layer over its black shadow: its own pixels from x = 10 on, black to the left.
    const auto px = Pixels(merged);
    EXPECT_EQ(px[0], 0);
    // A row is 50 x 3 = 150 bytes. Its first 10 pixels, 30 bytes, show the shadow alone, and the
    // other 120 bytes are the layer's first row.
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 30, px.begin() + 150),
              std::vector<uint8_t>(before.begin(), before.begin() + 120));
    // The picture as it was.
    EXPECT_EQ(PicInt(p, PIX_PICTURE_LAYER_COUNT), 2);
    EXPECT_EQ(pixGetLayer(p, 1, nullptr), l);
    EXPECT_EQ(pixGetLayer(p, 2, nullptr), other);
    EXPECT_EQ(PicInt(p, PIX_PICTURE_CURRENT_LAYER), 1);
    EXPECT_EQ(PicInt(p, PIX_PICTURE_MODIFIED), 0);
    const PixRect after = Rect(l);
    EXPECT_EQ(std::memcmp(&after, &moved, sizeof(moved)), 0);
    EXPECT_EQ(Pixels(l), before);
    // The merged layer belongs to no picture, so the caller has to insert or destroy it.
    EXPECT_EQ(GetInt(merged, PIX_LAYER_PICTURE), 0);
}

}  // namespace
}  // namespace imaging::ops::testing
