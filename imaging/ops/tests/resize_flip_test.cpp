// Resize and crop-resize, crop and flip, and the view helpers: sizes and places, nearest index tables,
// masks, progress and cancel, and hostile records.
#include <algorithm>
#include <climits>

#include "ops_fixture.h"
#include "platform/user/user.h"

namespace imaging::ops::testing {
namespace {

using ResizeFlipTest = OpsTest;

bool Same(const PixRect& a, const PixRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Only the given layer is placed. A mask has a rectangle of its own, so tests that move a layer
// with a mask call this for both.
void Place(PixHandle l, const PixRect& r) {
    pixSetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), 0);
}

// Nearest model: destination (x, y) takes source (x d / n, y d / n).
std::vector<uint8_t> NearestModel(const std::vector<uint8_t>& px, int32_t w, int32_t B, const PixRect& t,
                                  int32_t xn, int32_t xd, int32_t yn, int32_t yd) {
    // The rectangle t is in scaled coordinates, so the same model serves a whole resize and a crop
    // of one. The division truncates: at 3/7, x = 2 takes source column 2 * 7 / 3 = 4. The
    // products are formed in 64 bits before dividing.
    std::vector<uint8_t> out;
    for (int32_t y = t.top; y < t.bottom; ++y)
        for (int32_t x = t.left; x < t.right; ++x)
            for (int32_t b = 0; b < B; ++b)
                out.push_back(px[(size_t(int64_t{y} * yd / yn) * w + size_t(int64_t{x} * xd / xn)) * B + b]);
    return out;
}

TEST_F(ResizeFlipTest, ResizeSizesPlacesAndCopies) {
    const PixHandle l = Noise(3, 3, 24);
    Place(l, PixRect{7, 9, 10, 12});
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(3, 3, 8), 1, nullptr)), 0);
    Place(pixLayerGetMask(l, nullptr), PixRect{7, 9, 10, 12});
    // 44 is no result code; it must survive each successful call here, since a resize leaves out
    // alone unless it refuses.
    int32_t out = 44;
    // 3/3 counts as unit scale just like 1/1, so the terms need not be reduced for the layer to be
    // copied.
    const ResizeRecord unit{1, 1, 3, 3, 0};
    const PixHandle copy = Keep(pxtResize(l, &unit, nullptr, &out));
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(Pixels(copy), Pixels(l));
    EXPECT_EQ(Pixels(pixLayerGetMask(copy, nullptr)), Pixels(pixLayerGetMask(l, nullptr)));
    for (int32_t method : {0, 1, 2}) {
        const ResizeRecord half{1, 2, 1, 2, method};
        const PixHandle h = Keep(pxtResize(l, &half, nullptr, &out));
        ASSERT_NE(h, 0u) << method;
        // The corner and the size are scaled separately, both truncated: 7 / 2 = 3, 9 / 2 = 4 and
        // 3 / 2 = 1. The right edge is 3 + 1 = 4, not 10 / 2 = 5.
        EXPECT_TRUE(Same(Rect(h), PixRect{3, 4, 4, 5})) << method;
        EXPECT_NE(pixLayerGetMask(h, nullptr), 0u);
    }
    EXPECT_EQ(out, 44) << "untouched on success";
    const PixHandle thin = Noise(5, 4, 8);
    // 5 / 10 would be a width of 0, so it is raised to one pixel.
    const ResizeRecord tenth{1, 10, 1, 1, 0};
    const PixHandle t = Keep(pxtResize(thin, &tenth, nullptr, nullptr));
    ASSERT_NE(t, 0u);
    EXPECT_TRUE(Same(Rect(t), PixRect{0, 0, 1, 4}));
    EXPECT_EQ(Rect(l).left, 7) << "the source stays where it is";
}

TEST_F(ResizeFlipTest, NearestFollowsTheIndexTablesAtEveryDepth) {
    const struct {
        // Doubling, plain reduction, ratios that do not divide evenly, and a change in one
        // direction only. Width and height have separate terms, so a mix-up of the two shows.
        int32_t xn, xd, yn, yd;
    } ratios[] = {{2, 1, 2, 1}, {1, 2, 1, 3}, {3, 7, 5, 2}, {7, 3, 1, 1}};
    for (int32_t bits : {8, 16, 24, 48}) {
        for (const auto& r : ratios) {
            SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(r.xn) + "/" + std::to_string(r.xd));
            const PixHandle l = Noise(41, 37, bits, 16);
            ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(41, 37, 8), 1, nullptr)), 0);
            const ResizeRecord rec{r.xn, r.xd, r.yn, r.yd, 0};
            const PixHandle s = Keep(pxtResize(l, &rec, nullptr, nullptr));
            ASSERT_NE(s, 0u);
            // Sizes truncate but stay at least 1: 41 * 3 / 7 = 17 and 37 * 5 / 2 = 92.
            const int32_t w = std::max(1, 41 * r.xn / r.xd), h = std::max(1, 37 * r.yn / r.yd);
            EXPECT_TRUE(Same(Rect(s), PixRect{0, 0, w, h}));
            EXPECT_EQ(Pixels(s),
                      NearestModel(Pixels(l), 41, bits / 8, PixRect{0, 0, w, h}, r.xn, r.xd, r.yn, r.yd));
            const PixHandle m = pixLayerGetMask(s, nullptr);
            ASSERT_NE(m, 0u) << "one mask byte per pixel at every depth";
            EXPECT_EQ(GetInt(m, PIX_LAYER_BITS), 8);
            // The mask is scaled with the layer's ratios but with a pixel size of 1 byte, whatever
            // the layer's depth.
            EXPECT_EQ(Pixels(m), NearestModel(Pixels(pixLayerGetMask(l, nullptr)), 41, 1, PixRect{0, 0, w, h},
                                              r.xn, r.xd, r.yn, r.yd));
        }
    }
}

TEST_F(ResizeFlipTest, DoublingRepeatsEveryPixel) {
    const PixHandle l =
        MakeLayer(2, 2, 8, [](int32_t x, int32_t y, int32_t) { return uint8_t(1 + x + 2 * y); });
    // Method 1 is asked for, yet exact doubling must repeat pixels and create no values in
    // between.
    const ResizeRecord twice{2, 1, 2, 1, 1};
    const PixHandle d = Keep(pxtResize(l, &twice, nullptr, nullptr));
    ASSERT_NE(d, 0u);
    EXPECT_EQ(Pixels(d), (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST_F(ResizeFlipTest, CropResizeCases) {
    const PixHandle l = Noise(20, 10, 24);
    int32_t out = 9;
    // 1/1: a cut in layer-local coordinates, with the mask.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(20, 10, 8), 1, nullptr)), 0);
    const CropResizeRecord cut{{2, 3, 12, 8}, 1, 1, 1, 1, 0};
    const PixHandle c = Keep(pxtCropResizeLayer(l, &cut, nullptr, &out));
    ASSERT_NE(c, 0u);
    EXPECT_TRUE(Same(Rect(c), PixRect{2, 3, 12, 8}));
    // 10 x 5 pixels of 3 bytes, read straight from the source with a stride of 30, as the
    // reference for the cut.
    std::vector<uint8_t> want(size_t(10) * 5 * 3);
    pixGetLayerBits(want.data(), l, 2, 3, 12, 8, 30);
    EXPECT_EQ(Pixels(c), want);
    ASSERT_NE(pixLayerGetMask(c, nullptr), 0u);
    // As with pxtResize, success leaves out as it was.
    EXPECT_EQ(out, 9);
    // Method 0 of the doubled layer.
    const CropResizeRecord twice{{5, 2, 25, 12}, 2, 1, 2, 1, 0};
    const PixHandle d = Keep(pxtCropResizeLayer(l, &twice, nullptr, &out));
    ASSERT_NE(d, 0u);
    // The crop is given in the coordinates of the doubled 40 x 20 layer: columns 5..24 come from
    // source columns 2..12. The model therefore takes the crop rectangle itself as its target.
    EXPECT_EQ(Pixels(d), NearestModel(Pixels(l), 20, 3, twice.crop, 2, 1, 2, 1));
    const CropResizeRecord filtered{{0, 0, 10, 5}, 1, 2, 1, 2, 1};
    EXPECT_NE(Keep(pxtCropResizeLayer(l, &filtered, nullptr, &out)), 0u);
    // Method 3 gives nothing and leaves out alone.
    out = 9;
    const CropResizeRecord three{{0, 0, 10, 5}, 1, 2, 1, 2, 3};
    EXPECT_EQ(pxtCropResizeLayer(l, &three, nullptr, &out), 0u);
    // An unknown method is reported by the zero handle alone; a caller that looks only at out
    // would miss it.
    EXPECT_EQ(out, 9);
    // Ex: a crop reaching past the scaled size gives 0; inside, the crop's rectangle.
    const CropResizeRecord past{{0, 0, 11, 5}, 1, 2, 1, 2, 1};
    // At 1/2 the layer is 10 x 5, so a right edge of 11 is one pixel too far. The whole call is
    // refused and the crop is not trimmed.
    EXPECT_EQ(pxtCropResizeLayerEx(l, &past, nullptr, &out), 0u);
    const CropResizeRecord inside{{2, 1, 10, 5}, 1, 2, 1, 2, 0};
    const PixHandle e = Keep(pxtCropResizeLayerEx(l, &inside, nullptr, &out));
    ASSERT_NE(e, 0u);
    EXPECT_TRUE(Same(Rect(e), inside.crop));
    EXPECT_EQ(Pixels(e), NearestModel(Pixels(l), 20, 3, inside.crop, 1, 2, 1, 2));
    const CropResizeRecord exUnit{{2, 3, 12, 8}, 1, 1, 1, 1, 0};
    const PixHandle u = Keep(pxtCropResizeLayerEx(l, &exUnit, nullptr, &out));
    ASSERT_NE(u, 0u);
    // At unit scale the Ex form gives no mask, although the source has one and pxtCropResizeLayer
    // above carried it over.
    EXPECT_EQ(pixLayerGetMask(u, nullptr), 0u);
    EXPECT_EQ(out, 9);
}

TEST_F(ResizeFlipTest, ResizeCancelAndProgress) {
    const PixHandle l = Noise(40, 40, 24, 16);
    CallbackLog log;
    ProgressRecord p = log.Record(0, 90);
    const ResizeRecord rec{3, 4, 3, 4, 0};
    ASSERT_NE(Keep(pxtResize(l, &rec, &p, nullptr)), 0u);
    // 40 * 3 / 4 = 30 pixels in blocks of 16 are 2 x 2 tiles. Tile k of 4 reports 90 * k / 4
    // truncated, so the first is 22 and not 22.5.
    EXPECT_EQ(log.positions, (std::vector<int32_t>{22, 45, 67, 90})) << "30 x 30 in four tiles";
    CallbackLog stop;
    stop.cancelAfter = 2;
    ProgressRecord q = stop.Record();
    int32_t out = 6;
    EXPECT_EQ(pxtResize(l, &rec, &q, &out), 0u);
    // A cancelled resize returns 0 and leaves out alone, which lets a caller tell it from a
    // refusal, where out becomes 2.
    EXPECT_EQ(out, 6);
    const CropResizeRecord crop{{0, 0, 30, 30}, 3, 4, 3, 4, 0};
    CallbackLog again;
    again.cancelAfter = 0;
    ProgressRecord r = again.Record();
    EXPECT_EQ(pxtCropResizeLayer(l, &crop, &r, &out), 0u);
    EXPECT_EQ(out, 6) << "a cancel writes no code";
    // With a mask: the pixels over 70 % of the range, the mask over the rest; the same layer.
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(40, 40, 8, 16), 1, nullptr)), 0);
    CallbackLog split;
    ProgressRecord s = split.Record(0, 100);
    const CropResizeRecord half{{0, 0, 30, 30}, 3, 4, 3, 4, 0};
    const PixHandle a = Keep(pxtCropResizeLayer(l, &half, &s, &out));
    ASSERT_NE(a, 0u);
    // Four tiles share the first 70 and four more the last 30: 17.5 and 52.5 truncate to 17 and
    // 52, then the mask adds 7.5 a tile, giving 77, 85, 92 and 100.
    EXPECT_EQ(split.positions, (std::vector<int32_t>{17, 35, 52, 70, 77, 85, 92, 100}));
    // The same call without a record must give the same pixels and mask, so reporting has no
    // influence on the result.
    const PixHandle b = Keep(pxtCropResizeLayer(l, &half, nullptr, &out));
    EXPECT_EQ(Pixels(a), Pixels(b));
    EXPECT_EQ(Pixels(pixLayerGetMask(a, nullptr)), Pixels(pixLayerGetMask(b, nullptr)));
}

TEST_F(ResizeFlipTest, HostileResizeRecords) {
    const PixHandle l = Noise(9, 9, 8);
    // Zero and negative terms are refused, and so are ratios whose size would overflow: 9 *
    // INT_MAX does not fit in 32 bits. INT_MIN over -1 has a positive quotient, but one that
    // overflows, and its terms are negative anyway.
    const ResizeRecord refused[] = {{0, 1, 1, 1, 0},       {1, 0, 1, 1, 0},       {-1, 1, 1, 1, 2},
                                    {1, 1, 1, -1, 1},      {INT_MAX, 1, 1, 1, 0}, {1, 1, INT_MAX, 1, 2},
                                    {INT_MIN, -1, 1, 1, 0}};
    for (const ResizeRecord& r : refused) {
        int32_t out = 0;
        EXPECT_EQ(pxtResize(l, &r, nullptr, &out), 0u);
        EXPECT_EQ(out, 2);
    }
    int32_t out = 0;
    EXPECT_EQ(pxtResize(0, &refused[0], nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    // Crops far outside the layer, inverted ones, an empty one, and one whose width does not fit
    // in 32 bits. Only the zero handle is required of both forms; the code is left open.
    const CropResizeRecord crops[] = {{{-29999, -29999, 29999, 29999}, 2, 1, 2, 1, 0},
                                      {{5, 5, 0, 0}, 2, 1, 2, 1, 0},
                                      {{29999, 29999, 29999, 29999}, 1, 1, 1, 1, 0},
                                      {{5, 5, 0, 0}, 1, 1, 1, 1, 0},
                                      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, 2, 1, 2, 1}};
    for (const CropResizeRecord& c : crops) {
        out = 0;
        EXPECT_EQ(pxtCropResizeLayer(l, &c, nullptr, &out), 0u);
        EXPECT_EQ(pxtCropResizeLayerEx(l, &c, nullptr, nullptr), 0u);
    }
    // A zero denominator has to be caught before any division, and here the code 2 is required.
    const CropResizeRecord zero{{0, 0, 4, 4}, 1, 0, 1, 1, 0};
    out = 0;
    EXPECT_EQ(pxtCropResizeLayerEx(l, &zero, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(ResizeFlipTest, CropTakesTheSelectionIntoTheMask) {
    const PixHandle l = Noise(30, 20, 24);
    // Mask and selection are both 128, so their product shows as 128 * 128 / 255 = 64.25,
    // truncated to 64. Keeping just one of the two would leave 128.
    const PixHandle lm = MakeLayer(30, 20, 8, [](int32_t, int32_t, int32_t) { return uint8_t(128); });
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(lm, 1, nullptr)), 0);
    const PixHandle sel = MakeLayer(10, 10, 8, [](int32_t, int32_t, int32_t) { return uint8_t(128); });
    Place(sel, PixRect{25, 15, 35, 25});
    const PixHandle c = Keep(pxtCropLayer(l, sel, nullptr));
    ASSERT_NE(c, 0u);
    // The selection reaches past the layer's 30 x 20 on the right and at the bottom, so only the 5
    // x 5 overlap remains.
    EXPECT_TRUE(Same(Rect(c), PixRect{25, 15, 30, 20}));
    const auto m = Pixels(pixLayerGetMask(c, nullptr));
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 64; }));
    std::vector<uint8_t> want(size_t(5) * 5 * 3);
    pixGetLayerBits(want.data(), l, 25, 15, 30, 20, 15);
    EXPECT_EQ(Pixels(c), want);
    // A selection missing the layer; none at all.
    Place(sel, PixRect{100, 100, 110, 110});
    // No overlap gives no layer, while no selection at all, below, takes the layer whole.
    EXPECT_EQ(pxtCropLayer(l, sel, nullptr), 0u);
    const PixHandle whole = Keep(pxtCropLayer(l, 0, nullptr));
    ASSERT_NE(whole, 0u);
    EXPECT_EQ(Pixels(whole), Pixels(l));
    int32_t out = 0;
    EXPECT_EQ(pxtCropLayer(0, sel, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(ResizeFlipTest, FlipMirrorsPixelsAndRectangle) {
    for (int32_t bits : {8, 16, 24, 48}) {
        const PixHandle l = Noise(20, 13, bits, 16);
        Place(l, PixRect{10, 0, 30, 13});
        ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(20, 13, 8), 1, nullptr)), 0);
        Place(pixLayerGetMask(l, nullptr), PixRect{10, 0, 30, 13});
        const int32_t B = bits / 8;
        for (int32_t horizontal : {1, 0}) {
            SCOPED_TRACE(std::to_string(bits) + (horizontal ? " horizontal" : " vertical"));
            const FlipRecord rec{horizontal, 100, 50};
            const PixHandle f = Keep(pxtFlipLayer(l, &rec, nullptr, nullptr));
            ASSERT_NE(f, 0u);
            // The rectangle is mirrored within the 100 x 50 area of the record. Horizontally the
            // edges 10 and 30 become 100 - 30 = 70 and 100 - 10 = 90; vertically 0 and 13 become
            // 37 and 50.
            EXPECT_TRUE(Same(Rect(f), horizontal ? PixRect{70, 0, 90, 13} : PixRect{10, 37, 30, 50}));
            for (const bool mask : {false, true}) {
                const auto src = Pixels(mask ? pixLayerGetMask(l, nullptr) : l);
                const auto got = Pixels(mask ? pixLayerGetMask(f, nullptr) : f);
                const int32_t b = mask ? 1 : B;
                // Filled by destination: the source pixel (x, y) is written to its mirrored place,
                // column 19 - x or row 12 - y. The bytes within a pixel keep their order, so a
                // reversal of whole rows of bytes would fail.
                std::vector<uint8_t> want(src.size());
                for (int32_t y = 0; y < 13; ++y)
                    for (int32_t x = 0; x < 20; ++x)
                        for (int32_t k = 0; k < b; ++k)
                            want[(size_t(horizontal ? y : 12 - y) * 20 + (horizontal ? 19 - x : x)) * b + k] =
                                src[(size_t(y) * 20 + x) * b + k];
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST_F(ResizeFlipTest, FlipProgressSplitsTheCallersRecordAndCancels) {
    const PixHandle l = Noise(5, 20, 24);
    ASSERT_EQ(pixLayerAttachMask(l, pixCloneLayer(Noise(5, 20, 8), 1, nullptr)), 0);
    CallbackLog log;
    ProgressRecord p = log.Record(0, 200);
    const FlipRecord rec{0, 0, 20};
    ASSERT_NE(Keep(pxtFlipLayer(l, &rec, &p, nullptr)), 0u);
    // The pixels take the first half of the range and the mask the second. With 20 rows the values
    // fit a report every 8 rows before the work: 0, 8 / 20 and 16 / 20 of 100.
    EXPECT_EQ(log.positions, (std::vector<int32_t>{0, 40, 80, 100, 140, 180}));
    // The split is made in the caller's own record, which is left on the mask's half. A caller
    // that uses the record again has to set the range anew.
    EXPECT_EQ(p.start, 100);
    EXPECT_EQ(p.end, 200);
    CallbackLog stop;
    stop.cancelAfter = 1;
    ProgressRecord q = stop.Record();
    int32_t out = 0;
    EXPECT_EQ(pxtFlipLayer(l, &rec, &q, &out), 0u);
    // Unlike the resize functions, a cancelled flip does write a code, -30.
    EXPECT_EQ(out, -30);
    // Mirroring in an area of width INT_MIN would overflow when the layer's edges are subtracted,
    // so the record is refused.
    const FlipRecord far{1, INT_MIN, 0};
    out = 0;
    EXPECT_EQ(pxtFlipLayer(l, &far, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
    out = 0;
    EXPECT_EQ(pxtFlipLayer(l, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}

TEST_F(ResizeFlipTest, FlipPictureReplacesEveryLayer) {
    const PixHandle a = Noise(10, 4, 24);
    const PixHandle picture = IntoPicture(a, false);
    const PixHandle b = Noise(6, 4, 24);
    ASSERT_EQ(pixLayerAttachMask(b, pixCloneLayer(Noise(6, 4, 8), 1, nullptr)), 0);
    // The picture takes the layer over, so it comes off the fixture's list; otherwise two owners
    // would hold it.
    layers_.erase(std::find(layers_.begin(), layers_.end(), b));
    ASSERT_GT(pixInsertLayer(picture, b, 0), 0);
    CallbackLog log;
    ProgressRecord p = log.Record(0, 100);
    const FlipRecord rec{1, 10, 0};
    EXPECT_EQ(pxtFlipPicture(picture, &rec, &p, nullptr), 1);
    // The picture now holds new layers and no longer these two, so they go back to the fixture.
    Keep(a);
    Keep(b);
    const PixHandle first = pixGetLayer(picture, 1, nullptr), second = pixGetLayer(picture, 2, nullptr);
    ASSERT_TRUE(first && first != a && second && second != b);
    // The layer b is 6 wide in an area of 10, so its edges 0 and 6 become 10 - 6 = 4 and 10.
    EXPECT_TRUE(Same(Rect(second), PixRect{4, 0, 10, 4}));
    ASSERT_NE(pixLayerGetMask(second, nullptr), 0u);
    // Each of the two layers gets 50. The second has a mask and splits its share again, so its
    // mask starts at 75; with 4 rows there is one report for each part.
    EXPECT_EQ(log.positions, (std::vector<int32_t>{0, 50, 75}));
    // The picture flip leaves the caller's range as it found it, unlike the flip of a single
    // layer.
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.end, 100);
    EXPECT_EQ(pxtFlipPicture(0, &rec, nullptr, nullptr), 0);
}

// ---- View helpers ----

class ViewHelpersTest : public OpsTest {
  protected:
    // A 400 x 300 picture is seen through a 100 x 100 view, so the origin can run to 300 across
    // and 200 down. Starting at (50, 50) leaves room to scroll in each direction.
    void SetUp() override {
        OpsTest::SetUp();
        picture_ = pixCreatePicture(nullptr);
        pictures_.push_back(picture_);
        const int32_t w = 400, h = 300;
        pixSetPictureProperty(picture_, PIX_PICTURE_WIDTH, &w, 4, 0);
        pixSetPictureProperty(picture_, PIX_PICTURE_HEIGHT, &h, 4, 0);
        view_ = pixCreateView(0, nullptr);
        pixSetViewProperty(view_, PIX_VIEW_PICTURE, &picture_, sizeof(picture_), 0);
        const PixRect device{0, 0, 100, 100};
        pixSetViewProperty(view_, PIX_VIEW_DEVICE_RECT, &device, sizeof(device), 0);
        SetOrigin(50, 50);
    }
    void TearDown() override {
        pxtPanProc(view_, 0x202, 0, 0);  // no drag left for the next test
        // The view refers to the picture, so it goes first; the picture is on the fixture's list
        // and follows in the base class.
        pixDestroyView(view_);
        OpsTest::TearDown();
    }
    void SetOrigin(int32_t x, int32_t y) {
        const int32_t o[2] = {x, y};
        pixSetViewProperty(view_, PIX_VIEW_ORIGIN, o, sizeof(o), 0);
    }
    std::pair<int32_t, int32_t> Origin() {
        int32_t o[2] = {};
        pixGetViewProperty(view_, PIX_VIEW_ORIGIN, o, sizeof(o), nullptr);
        return {o[0], o[1]};
    }
    // Packs a point as a mouse message does, x in the low 16 bits and y in the high ones. A
    // negative x would spill into y, so callers mask negative values themselves.
    static uint32_t At(int32_t x, int32_t y) { return uint32_t(x) | (uint32_t(y) << 16); }
    PixHandle picture_ = 0, view_ = 0;
};

TEST_F(ViewHelpersTest, PanFollowsTheMouse) {
    // 0x200 is a mouse move, 0x201 the left button going down and 0x202 going up.
    EXPECT_EQ(pxtPanProc(view_, 0x200, 0, At(10, 10)), 0) << "no drag yet";
    EXPECT_EQ(pxtPanProc(view_, 0x201, 0, At(40, 40)), 0);
    EXPECT_EQ(pxtPanProc(view_, 0x200, 0, At(30, 35)), 1);
    // The picture follows the mouse, so the origin moves against it: from (40, 40) to (30, 35)
    // adds 10 and 5 to (50, 50).
    EXPECT_EQ(Origin(), std::make_pair(60, 55));
    EXPECT_EQ(pxtPanProc(view_, 0x202, 0, At(30, 35)), 1);
    EXPECT_EQ(pxtPanProc(view_, 0x123, 0, At(0, 0)), 0);
    // A button-up without a move scrolls nothing.
    EXPECT_EQ(pxtPanProc(view_, 0x201, 0, At(5, 5)), 0);
    EXPECT_EQ(pxtPanProc(view_, 0x202, 0, At(90, 90)), 0);
    EXPECT_EQ(Origin(), std::make_pair(60, 55));
    // Dragging past the origin keeps that coordinate; past the far end stops there.
    pxtPanProc(view_, 0x201, 0, At(10, 10));
    pxtPanProc(view_, 0x200, 0, At(80, 0));
    // The move is 70 to the right and 10 up. Across, 60 - 70 would be negative, so 60 is kept and
    // not set to 0; down, 55 + 10 = 65.
    EXPECT_EQ(Origin(), std::make_pair(60, 65));
    pxtPanProc(view_, 0x200, 0, At(0, 0));
    pxtPanProc(view_, 0x200, 0, At(0, -1 & 0xFFFF));  // y read as 65535
    // Steps are measured from the last mouse position, even where a coordinate was refused: from x
    // = 80 back to 0 adds 80 to 60.
    EXPECT_EQ(Origin().first, 140);
    // Read as 65535, the last y is a huge move down, which would make the origin negative, so 65
    // is kept. Read as -1 it would have given 66.
    EXPECT_EQ(Origin().second, 65);
    pxtPanProc(view_, 0x202, 0, At(0, 0));
}

TEST_F(ViewHelpersTest, NarrowPictureNeverScrollsAcross) {
    const int32_t narrow = 60;
    pixSetPictureProperty(picture_, PIX_PICTURE_WIDTH, &narrow, 4, 0);
    SetOrigin(0, 10);
    pxtPanProc(view_, 0x201, 0, At(50, 50));
    // The picture is 60 wide in a view of 100, so there is nothing to scroll across. The call
    // still returns 1, because the row origin moved from 10 to 15.
    EXPECT_EQ(pxtPanProc(view_, 0x200, 0, At(20, 45)), 1);
    EXPECT_EQ(Origin(), std::make_pair(0, 15));
    pxtPanProc(view_, 0x202, 0, At(20, 45));
}

TEST_F(ViewHelpersTest, PanInvalidatesTheTargetWindow) {
    using namespace platform::user;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PanTarget";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, u"PanTarget", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // A new visible window starts with its whole area waiting to be painted. It is cleared first,
    // so that the update region found later can only come from the drag.
    ValidateRect(w, nullptr);
    RECT dirty{};
    EXPECT_FALSE(GetUpdateRect(w, &dirty, FALSE));
    const PixHandle v = pixCreateView(reinterpret_cast<uintptr_t>(w), nullptr);
    pixSetViewProperty(v, PIX_VIEW_PICTURE, &picture_, sizeof(picture_), 0);
    const PixRect device{0, 0, 100, 100};
    pixSetViewProperty(v, PIX_VIEW_DEVICE_RECT, &device, sizeof(device), 0);
    pxtPanProc(v, 0x201, 0, At(20, 20));
    EXPECT_EQ(pxtPanProc(v, 0x200, 0, At(10, 10)), 1);
    EXPECT_TRUE(GetUpdateRect(w, &dirty, FALSE));
    // The drag is ended before its view is destroyed, so that no later message continues it.
    pxtPanProc(v, 0x202, 0, At(10, 10));
    pixDestroyView(v);
    DestroyWindow(w);
}

TEST_F(ViewHelpersTest, ZoomKeepsTheAnchorAndRefusesBadTerms) {
    SetOrigin(0, 0);
    const int32_t twice[2] = {2, 1}, anchor[2] = {100, 50};
    EXPECT_EQ(pxtZoomView(view_, twice, anchor), 1);
    // The picture point under the anchor must stay there. At twice the size it moves from 100 to
    // 200, so the origin becomes 200 - 100 = 100, and likewise 50 down.
    EXPECT_EQ(Origin(), std::make_pair(100, 50));
    int32_t z[2] = {};
    pixGetViewProperty(view_, PIX_VIEW_ZOOM, z, sizeof(z), nullptr);
    EXPECT_EQ(z[0], 2);
    EXPECT_EQ(z[1], 1);
    // A repeated zoom must not apply the anchor a second time, which would move the origin again.
    EXPECT_EQ(pxtZoomView(view_, twice, anchor), 1) << "the same zoom changes nothing";
    EXPECT_EQ(Origin(), std::make_pair(100, 50));
    for (const auto& bad :
         {std::array<int32_t, 2>{0, 1}, std::array<int32_t, 2>{1, 0}, std::array<int32_t, 2>{-1, 1}}) {
        EXPECT_EQ(pxtZoomView(view_, bad.data(), anchor), 0);
        pixGetViewProperty(view_, PIX_VIEW_ZOOM, z, sizeof(z), nullptr);
        // Refused terms must leave the earlier zoom of 2/1 in place and not store half of the
        // pair.
        EXPECT_EQ(z[0], 2);
    }
    // Extreme but positive terms are accepted, together with an anchor at the end of the range;
    // only the return value is fixed. The call after it shows that a null anchor is allowed.
    const int32_t huge[2] = {1, INT_MAX}, far[2] = {INT_MAX, INT_MAX};
    EXPECT_EQ(pxtZoomView(view_, huge, far), 1);
    EXPECT_EQ(pxtZoomView(view_, twice, nullptr), 1);
}

TEST(CalcResizeRect, EnclosesTheScaledRectangle) {
    // The near edges round down and the far edges up: 1..3 at 1/2 is 0.5..1.5 and becomes 0..2.
    // Rounding down also holds below zero, where -3 / 2 gives -2 and not -1. A zero or negative
    // term, or a result beyond 32 bits, gives an empty rectangle at the origin.
    const struct {
        PixRect in;
        int32_t rx[2], ry[2];
        PixRect out;
    } cases[] = {
        {{1, 1, 3, 3}, {1, 2}, {1, 2}, {0, 0, 2, 2}},
        {{-3, -1, 5, 7}, {1, 2}, {2, 3}, {-2, -1, 3, 5}},
        {{0, 0, 10, 10}, {3, 1}, {1, 1}, {0, 0, 30, 10}},
        {{INT_MIN, 0, INT_MAX, 1}, {INT_MAX, 1}, {1, 1}, {0, 0, 0, 0}},
        {{1, 1, 3, 3}, {0, 1}, {1, 1}, {0, 0, 0, 0}},
        {{1, 1, 3, 3}, {1, 1}, {1, 0}, {0, 0, 0, 0}},
        {{1, 1, 3, 3}, {1, -2}, {1, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Filled with 9 so that the zeros of the refused cases must have been written by the
        // function.
        PixRect out{9, 9, 9, 9};
        pxtCalcResizeRect(&out, &c.in, c.rx, c.ry);
        EXPECT_TRUE(Same(out, c.out)) << out.left << " " << out.top << " " << out.right << " " << out.bottom;
    }
}

}  // namespace
}  // namespace imaging::ops::testing
