// Views: defaults, properties and their process-wide display factors, moving between pictures, the
// visibility list in step with the layer list, clones and the point conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

// Tests a view through the public handle calls alone: properties go in and out as raw int32
// arrays, and results are checked by return code or by reading back. The small static helpers wrap
// those calls so that a test can compare whole vectors. Created views are collected in views_ and
// destroyed at teardown, before the base fixture cleans up. Gamma is shared between views, so a
// test that changes it has to put it back.
class ViewTest : public PixTest {
  protected:
    void TearDown() override {
        for (PixHandle v : views_) pixDestroyView(v);
        PixTest::TearDown();
    }
    PixHandle view() {
        int32_t error = 0;
        const PixHandle v = pixCreateView(0, &error);
        if (v) views_.push_back(v);
        // A failed creation returns 0 and is not kept, so teardown gets no null handle from here.
        return v;
    }
    static std::vector<int32_t> Get(PixHandle v, int32_t id, int32_t n) {
        // Filled with 0x5a5a so that a read that writes nothing cannot pass for a default of 0.
        std::vector<int32_t> out(static_cast<size_t>(n), 0x5a5a);
        pixGetViewProperty(v, id, out.data(), n * 4, nullptr);
        return out;
    }
    static int32_t Set(PixHandle v, int32_t id, std::vector<int32_t> values) {
        return pixSetViewProperty(v, id, values.data(), static_cast<int32_t>(values.size() * 4), 0);
    }
    static int32_t SetPicture(PixHandle v, PixHandle p) {
        return pixSetViewProperty(v, PIX_VIEW_PICTURE, &p, sizeof(p), 0);
    }
    static std::vector<int32_t> Visibility(PixHandle v, int32_t count) {
        std::vector<int32_t> out;
        // Positions count from 1. An out-of-range position puts its error code in the list instead
        // of shortening it.
        for (int32_t i = 1; i <= count; ++i) out.push_back(pixGetLayerVisibility(v, i));
        return out;
    }
    std::vector<PixHandle> views_;
};

TEST_F(ViewTest, DefaultsAndProperties) {
    const PixHandle v = view();
    EXPECT_EQ(Get(v, PIX_VIEW_ZOOM, 2), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Get(v, PIX_VIEW_ORIGIN, 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Get(v, PIX_VIEW_DEVICE_RECT, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Get(v, PIX_VIEW_PICTURE, 1)[0], 0);
    EXPECT_EQ(Set(v, PIX_VIEW_ZOOM, {3, 0}), PIX_ERR_BADARG);  // no zoom that divides by zero
    EXPECT_EQ(Set(v, PIX_VIEW_ZOOM, {-1, 2}), PIX_ERR_BADARG);
    // The refused sets must leave the old zoom whole, not half written.
    EXPECT_EQ(Get(v, PIX_VIEW_ZOOM, 2), (std::vector<int32_t>{1, 1}));
    // The display factors are shared by every view.
    const PixHandle w = view();
    EXPECT_EQ(Get(w, PIX_VIEW_GAMMA_RED, 1)[0], 1000);
    EXPECT_EQ(Set(v, PIX_VIEW_GAMMA_RED, {2200}), 4);
    EXPECT_EQ(Get(w, PIX_VIEW_GAMMA_RED, 1)[0], 2200);
    // Back to the default, since the value outlives this view and a later test may expect 1000.
    Set(v, PIX_VIEW_GAMMA_RED, {1000});
    // Grades, dirty area without a cache.
    EXPECT_EQ(pixViewSetShowQualityGrade(v, 2), PIX_ERR_BADARG);
    EXPECT_EQ(pixViewSetShowQualityGrade(v, 0), 0);
    EXPECT_EQ(pixViewSetShowQualityGrade(0, 0), PIX_ERR_BADARG);
    Set(v, PIX_VIEW_DEVICE_RECT, {100, 50, 420, 290});
    // Starts at ones so that the 0 expected in left proves the call wrote it. The result is the
    // device rect's size moved to the origin: 420 - 100 = 320 wide, 290 - 50 = 240 high.
    PixRect dirty{1, 1, 1, 1};
    EXPECT_EQ(pixViewGetDirty(v, &dirty), 0);
    EXPECT_EQ(dirty.left, 0);
    EXPECT_EQ(dirty.right, 320);
    EXPECT_EQ(dirty.bottom, 240);
    EXPECT_EQ(pixViewGetDirty(0, &dirty), PIX_ERR_BADARG);
    EXPECT_EQ(pixGetZoomLevel(1, 2, 3), 0);
    // A clone keeps zoom and grade only.
    Set(v, PIX_VIEW_ZOOM, {3, 2});
    int32_t error = 0;
    const PixHandle c = pixCloneView(v, &error);
    ASSERT_NE(c, 0u);
    // The clone did not come from view(), so it is registered for teardown by hand.
    views_.push_back(c);
    EXPECT_EQ(Get(c, PIX_VIEW_ZOOM, 2), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(Get(c, PIX_VIEW_DEVICE_RECT, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Get(c, PIX_VIEW_PICTURE, 1)[0], 0);
}

TEST_F(ViewTest, PicturesAndTheVisibilityList) {
    const PixHandle a = picture(), b = picture();
    for (int32_t i = 0; i < 4; ++i) {
        int32_t error = 0;
        pixInsertLayer(a, pixCreateLayer(0, 0, 4, 4, &error), 0);
    }
    const PixHandle v = view();
    EXPECT_EQ(SetPicture(v, a), 4);
    EXPECT_EQ(getPicInt(a, PIX_PICTURE_VIEW_COUNT), 1);
    EXPECT_EQ(Visibility(v, 4), (std::vector<int32_t>{2, 2, 2, 2}));
    EXPECT_EQ(pixSetLayerVisibility(v, 0, 1), PIX_ERR_BADARG);
    EXPECT_EQ(pixSetLayerVisibility(v, 5, 1), PIX_ERR_BADARG);
    EXPECT_EQ(pixSetLayerVisibility(v, 3, 0), 2);
    // The set returns the previous value, here the 0 stored just before; 7 is kept as given and
    // serves as a marker to follow below.
    EXPECT_EQ(pixSetLayerVisibility(v, 3, 7), 0);
    int32_t error = 0;
    pixInsertLayer(a, pixCreateLayer(0, 0, 4, 4, &error), 2);
    // The marker moves from position 3 to 4 with its layer, and the new layer's entry starts at 2.
    EXPECT_EQ(Visibility(v, 5), (std::vector<int32_t>{2, 2, 2, 7, 2}));
    EXPECT_EQ(pixGetLayerVisibility(v, 6), PIX_ERR_BADARG);
    // Removal hands the layer back to the caller, who destroys it. The marker drops back to
    // position 3.
    pixDestroyLayer(pixRemoveLayer(a, 1, &error));
    EXPECT_EQ(Visibility(v, 4), (std::vector<int32_t>{2, 2, 7, 2}));
    // Moving to another picture moves one count of -215.
    EXPECT_EQ(SetPicture(v, b), 4);
    EXPECT_EQ(getPicInt(a, PIX_PICTURE_VIEW_COUNT), 0);
    EXPECT_EQ(getPicInt(b, PIX_PICTURE_VIEW_COUNT), 1);
    // The new picture has no layers, so even position 1 is out of range.
    EXPECT_EQ(pixGetLayerVisibility(v, 1), PIX_ERR_BADARG);
    // Destroying the picture detaches the view.
    const PixHandle c = keepPicture(pixClonePicture(a, 1, &error));
    const PixHandle w = view();
    SetPicture(w, c);
    // The values belong to the view, not the picture: a new view starts with 2 throughout.
    EXPECT_EQ(Visibility(w, 4), (std::vector<int32_t>{2, 2, 2, 2}));
    pixDestroyPicture(c);
    EXPECT_EQ(Get(w, PIX_VIEW_PICTURE, 1)[0], 0);
}

TEST_F(ViewTest, PointConversions) {
    const PixHandle v = view();
    Set(v, PIX_VIEW_ZOOM, {1, 2});
    Set(v, PIX_VIEW_ORIGIN, {10, 0});
    PixPoint p[2] = {{101, 7}, {0, 0}};
    pixPPtoVP(v, p, 1);
    // Zoom comes first, then the origin: 101 / 2 = 50, minus 10 is 40; 7 / 2 = 3.
    EXPECT_EQ(p[0].x, 40);
    EXPECT_EQ(p[0].y, 3);
    pixVPtoPP(v, p, 1);
    // The way back is (40 + 10) * 2 = 100, not 101: the remainder lost in the halving does not
    // return.
    EXPECT_EQ(p[0].x, 100);
    EXPECT_EQ(p[0].y, 6);
    Set(v, PIX_VIEW_ZOOM, {3, 3});
    Set(v, PIX_VIEW_ORIGIN, {5, 5});
    // A zoom of 3:3 acts as 1:1, leaving just the origin: 0 - 5 = -5.
    pixPPtoVP(v, &p[1], 1);
    EXPECT_EQ(p[1].x, -5);
    EXPECT_EQ(p[1].y, -5);
    const PixHandle l = layer(20, 30, 120, 130);
    PixPoint q{25, 35};
    pixPPtoLP(l, &q, 1);
    EXPECT_EQ(q.x, 5);
    EXPECT_EQ(q.y, 5);
    pixLPtoVP(l, v, &q, 1);  // (25, 35) in the picture, minus the origin
    EXPECT_EQ(q.x, 20);
    EXPECT_EQ(q.y, 30);
    pixVPtoLP(v, l, &q, 1);
    EXPECT_EQ(q.x, 5);
    EXPECT_EQ(q.y, 5);
    pixLPtoPP(l, &q, 0);  // a count of 0 converts nothing
    pixPPtoVP(0, &q, 1);
    // Still 5, so neither the zero count nor the null view touched the point.
    EXPECT_EQ(q.x, 5);
    // Points at the ends of the range wrap instead of overflowing (the sanitizer build traps otherwise).
    PixPoint far[2] = {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}};
    pixPPtoLP(l, far, 2);
    pixLPtoPP(l, far, 2);
    // INT32_MIN - 20 wraps to 2147483628, and adding 20 wraps back to the start.
    EXPECT_EQ(far[0].x, INT32_MIN);
    EXPECT_EQ(far[1].y, INT32_MIN);
    pixPPtoVP(v, far, 2);
    pixVPtoPP(v, far, 2);
    // INT32_MAX * 3 does not fit in 32 bits, so a product cut to that width before dividing by 3
    // would not come back to this value.
    EXPECT_EQ(far[0].y, INT32_MAX);
    EXPECT_EQ(far[1].x, INT32_MAX);
}

}  // namespace
}  // namespace imaging::engine::testing
