// Zoom window of the effects module: face and manual windows, the history average, split marks and badge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/effects/webcam_module.h"
#include "driver/media/pool_alloc.h"

namespace driver::core {
namespace {

struct WindowProbe : CWebcamModule {
    WindowProbe() : CWebcamModule(2) {}
    using CWebcamModule::AverageWindowHistory;
    using CWebcamModule::DrawSplitMarks;
    using CWebcamModule::enhancement;
    using CWebcamModule::UpdateZoomWindow;
    using CWebcamModule::windowHistory;
    using CWebcamModule::windowTemplate;
    using CWebcamModule::zoomActive;
};

// Zoom stand-in: keeps every window it is sent.
struct WindowSink : CVideoComponent {
    static inline std::vector<ZoomWindowParams> windows;
    WindowSink() { configured = true; }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "sink", "-", 0, 0); }
    ComponentResult SetProperty(uint32_t id, void* data) override {
        if (id == kIdZoomWindow && data != nullptr) {
            // Kept by value, so a recorded window stays as it was sent even if the caller reuses
            // its struct.
            windows.push_back(*static_cast<const ZoomWindowParams*>(data));
        }
        // Other properties are accepted and dropped, so that settings of no interest here do not
        // stop the module.
        return kResultDone;
    }
};

// Face tracker stand-in: answers the rectangle of the test.
struct FaceSource : CVideoComponent {
    // Read afresh on each query, so a test can change the rectangle between two updates. The
    // fixture does not reset it: a test that follows the face sets it first.
    static inline FaceRect face{};
    FaceSource() { configured = true; }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "face", "-", 0, 0); }
    ComponentResult SetProperty(uint32_t, void*) override { return kResultDone; }
    ComponentResult GetProperty(uint32_t id, void* data) override {
        if (id != kIdFaceDisplay || data == nullptr) {
            return kResultBadArgument;
        }
        *static_cast<FaceRect*>(data) = face;
        return kResultDone;
    }
};

CVideoComponent* MakeSink(CFileStore*) {
    return PoolNew<WindowSink>();
}

CVideoComponent* MakeFace(CFileStore*) {
    return PoolNew<FaceSource>();
}

class ZoomWindowTest : public ::testing::Test {
  protected:
    // The recorded windows are cleared twice: first those left by an earlier test, then any sent
    // while the mode and format were being set. Each test thus starts with an empty list and a
    // module running at 320 x 240 and 30 frames per second.
    void SetUp() override {
        WindowSink::windows.clear();
        SetWebcamChildFactory(WebcamChild::Zoom, MakeSink);
        SetWebcamChildFactory(WebcamChild::FaceTracker, MakeFace);
        module_ = PoolNew<WindowProbe>();
        ASSERT_NE(module_, nullptr);
        CaptureMode mode{30, 320, 240};
        ASSERT_EQ(module_->SetProperty(kIdRequestedMode, &mode), kResultDone);
        ASSERT_EQ(module_->SetFormat(VideoFormat{3, 320, 240, 320, 30, 1, 0}), kResultDone);
        WindowSink::windows.clear();
    }
    void TearDown() override {
        DestroyWebcamModule(module_);
        SetWebcamChildFactory(WebcamChild::Zoom, nullptr);
        SetWebcamChildFactory(WebcamChild::FaceTracker, nullptr);
    }
    WindowProbe* module_ = nullptr;
};

TEST_F(ZoomWindowTest, HistoryAverageWeighsTheNewestMost) {
    // The checks that follow are EXPECTs, which do not leave the test, so PoolDelete at the end is
    // reached even if one fails.
    auto* history = PoolNew<ZoomWindowHistory>();
    ASSERT_NE(history, nullptr);
    const float zooms[3] = {1.0f, 2.0f, 4.0f};  // newest first
    for (int32_t i = 0; i < 3; ++i) {
        history->entries[i].zoom = zooms[i];
        history->entries[i].centreX = 10.0f * i;
        history->entries[i].centreY = -5.0f;
    }
    history->count = 3;
    ZoomWindowParams w{};
    // Weights 8, 5.33, 2.67 at 30 frames per second.
    WindowProbe::AverageWindowHistory(*history, w, 30);
    // The weights add up to 16: zoom is (8 + 10.67 + 10.67) / 16 = 1.83 and centreX is 106.67 / 16
    // = 6.67. A centreY of -5 in all entries must come back unchanged, which shows that the sum is
    // divided by the total weight.
    EXPECT_NEAR(w.zoom, (8.0 * 1 + 16.0 / 3 * 2 + 8.0 / 3 * 4) / 16.0, 1e-5);
    EXPECT_NEAR(w.centreX, (16.0 / 3 * 10 + 8.0 / 3 * 20) / 16.0, 1e-4);
    EXPECT_NEAR(w.centreY, -5.0, 1e-5);
    // At 1 frame per second only the two newest count: weights 8 and 4.
    WindowProbe::AverageWindowHistory(*history, w, 1);
    // Gives 16 / 12 = 1.33. The window still held the previous result, so this also shows that the
    // average starts from zero on each call.
    EXPECT_NEAR(w.zoom, (8.0 * 1 + 4.0 * 2) / 12.0, 1e-5);
    history->count = 0;
    WindowProbe::AverageWindowHistory(*history, w, 30);
    // With no entries there is no weight to divide by, and the result is the neutral window: zoom
    // 1, centred.
    EXPECT_EQ(w.zoom, 1.0f);
    EXPECT_EQ(w.centreX, 0.0f);
    EXPECT_EQ(w.centreY, 0.0f);
    PoolDelete(history);
}

TEST_F(ZoomWindowTest, FaceRectangleBecomesTheWindow) {
    module_->zoomActive = ZoomSettings{1, 1.0f, 0, 0, 0};
    // The rectangle is centred at 120 + 40 = 160 and 90 + 30 = 120, the middle of the 320 x 240
    // picture, so both centres are 0. The zoom is 320 / 80 = 240 / 60 = 4.
    FaceSource::face = FaceRect{1, 120, 90, 80, 60};
    ASSERT_EQ(module_->UpdateZoomWindow(), kResultDone);
    ASSERT_FALSE(WindowSink::windows.empty());
    const ZoomWindowParams& w = WindowSink::windows.back();
    EXPECT_EQ(w.mode, 0);
    EXPECT_FLOAT_EQ(w.zoom, 4.0f);
    EXPECT_FLOAT_EQ(w.centreX, 0.0f);
    EXPECT_FLOAT_EQ(w.centreY, 0.0f);
    EXPECT_EQ(w.outWidth, 320);
    EXPECT_EQ(w.outHeight, 240);
    EXPECT_EQ(module_->windowHistory.count, 1);

    // A rectangle past the right edge, or empty, is refused.
    for (const FaceRect& bad :
         {FaceRect{1, 250, 90, 80, 60}, FaceRect{1, 10, 10, 0, 20}, FaceRect{1, -1, 0, 8, 8}}) {
        // 250 + 80 = 330 passes the 320 columns, the second rectangle has no width, and the third
        // starts left of the picture at -1.
        FaceSource::face = bad;
        EXPECT_EQ(module_->UpdateZoomWindow(), kResultBadArgument) << bad.x;
    }
}

TEST_F(ZoomWindowTest, ManualZoomAboveOneReplacesTheTemplate) {
    // A zoom of exactly 1 does not count as manual zoom: the template is sent, and its zoom of 1
    // goes out whatever centre was asked for.
    module_->zoomActive = ZoomSettings{2, 1.0f, 20.0f, 0, 0};
    ASSERT_EQ(module_->UpdateZoomWindow(), kResultDone);
    EXPECT_EQ(WindowSink::windows.back().mode, module_->windowTemplate.mode);
    EXPECT_EQ(WindowSink::windows.back().zoom, 1.0f);
    module_->zoomActive = ZoomSettings{2, 2.5f, 20.0f, -10.0f, 0};
    ASSERT_EQ(module_->UpdateZoomWindow(), kResultDone);
    const ZoomWindowParams& w = WindowSink::windows.back();
    EXPECT_EQ(w.mode, 0);
    EXPECT_EQ(w.zoom, 2.5f);
    EXPECT_EQ(w.centreX, 20.0f);
    EXPECT_EQ(w.centreY, -10.0f);
}

// One split or badge setting with the places where its marks are expected.
struct Marked {
    int32_t split;
    uint8_t badge;
    ImageRect divider;  // width 0: none
    int32_t badgeX, badgeY;
};

TEST_F(ZoomWindowTest, SplitMarksDrawDividerAndBadgeWhereTheyBelong) {
    EXPECT_EQ(module_->DrawSplitMarks(nullptr), kResultBadArgument);
    // A divider is two pixels thick and ends at the middle: columns 158 and 159, or rows 118 and
    // 119. The badge sits 8 pixels inside the second half, at 160 + 8 or 120 + 8. Both split cases
    // leave the badge setting at 0 and still expect a badge; the last asks for it without a split.
    const Marked cases[] = {
        {1, 0, {158, 0, 2, 240}, 168, 8},
        {2, 0, {0, 118, 320, 2}, 8, 128},
        {0, 1, {0, 0, 0, 0}, 8, 8},
    };
    for (const Marked& c : cases) {
        CImageBuffer picture{};
        ASSERT_EQ(CImageBuffer::InitAllocate(&picture, 3, 320, 240, 320), kResultDone);
        // A flat 200 differs from the divider's 0, so any pixel drawn outside the expected places
        // is noticed.
        std::memset(picture.planeY, 200, picture.sizeY);
        module_->enhancement = EnhancementSettings{1, 50, c.split, 0, c.badge, {}};
        ASSERT_EQ(module_->DrawSplitMarks(&picture), kResultDone);
        const auto y = [&](int32_t x, int32_t row) { return picture.planeY[row * 320 + x]; };
        // The right and bottom bounds are exclusive, so a rectangle of width 0 contains no pixel
        // and the case without a split expects no divider.
        const auto inRect = [](const ImageRect& r, int32_t x, int32_t row) {
            return x >= r.x && x < r.x + r.width && row >= r.y && row < r.y + r.height;
        };
        const ImageRect badge{c.badgeX, c.badgeY, 64, 32};
        bool badgeDrawn = false;
        for (int32_t row = 0; row < 240; ++row) {
            for (int32_t x = 0; x < 320; ++x) {
                if (inRect(c.divider, x, row)) {
                    ASSERT_EQ(y(x, row), 0) << c.split << " " << x << "," << row;
                } else if (inRect(badge, x, row)) {
                    // One changed pixel inside the 64 x 32 area is enough, as the badge image may
                    // itself contain 200 or leave pixels alone.
                    badgeDrawn |= y(x, row) != 200;
                } else {
                    ASSERT_EQ(y(x, row), 200) << c.split << " " << x << "," << row;
                }
            }
        }
        EXPECT_TRUE(badgeDrawn) << c.split;
        CImageBuffer::Release(&picture);
    }
}

}  // namespace
}  // namespace driver::core
