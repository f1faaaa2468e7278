// The digital zoom inside the effects module: pre-scaled capture modes, manual zoom and pan, split marks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "driver/effects/digital_zoom.h"
#include "driver/effects/webcam_module.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;

// Runs the module with real digital zoom children, so sizes and pixels can be checked from the
// request through to the finished picture.
class ZoomModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The factories are registered outside the module and come first, so the module created
        // below can obtain its zoom children from them.
        for (WebcamChild kind : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
            SetWebcamChildFactory(kind, CreateDigitalZoom);
        }
        module_ = CreateWebcamModule(2);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        DestroyWebcamModule(module_);
        FrameList::Free(&input_);
        CImageBuffer::Release(&out_);
        // The registration outlives the module, so it is reset; otherwise later tests in the same
        // process would get zoom children too.
        for (WebcamChild kind : {WebcamChild::Zoom, WebcamChild::SplitZoom, WebcamChild::BackgroundZoom}) {
            SetWebcamChildFactory(kind, nullptr);
        }
    }

    // Requests an output mode, then hands the module the capture format the choice asked for.
    VideoFormat Start(int32_t rate, int32_t w, int32_t h, CaptureMode& capture) {
        CaptureMode wanted{rate, w, h};
        EXPECT_EQ(module_->SetProperty(kIdRequestedMode, &wanted), kResultDone);
        // Must follow the request, because the module derives the capture size from it: 640x480 is
        // captured at 320x240.
        EXPECT_EQ(module_->GetProperty(kIdCaptureMode, &capture), kResultDone);
        VideoFormat f{PixelPlanar420, capture.width, capture.height, capture.width, capture.rate, 1, 0};
        // Takes the capture format and leaves the output size in f, so f changes from 320x240 to
        // 640x480 for that request. The input below is therefore sized from capture and the output
        // from f.
        EXPECT_EQ(module_->SetFormatWithOutput(f), kResultDone);
        // Mode 0 at factor 1.0 changes nothing in the picture, but Begin refuses a module that has
        // not accepted any settings.
        ZoomSettings zoom{0, 1.0f, 0, 0, 0};
        EXPECT_EQ(module_->SetProperty(kIdZoom, &zoom), kResultDone);
        EXPECT_EQ(
            FrameList::Allocate(&input_, 2, capture.width, capture.height, capture.width, PixelPlanar420), 0);
        EXPECT_EQ(CImageBuffer::InitAllocate(&out_, PixelPlanar420, f.width, f.height, f.width), 0);
        return f;
    }
    // Writes luma only, in every input image. The pattern is a plain function pointer, so lambdas
    // passed here can't capture.
    void Fill(BYTE (*pattern)(int32_t x, int32_t y)) {
        for (int32_t k = 0; k < input_.count; ++k) {
            CImageBuffer* p = input_.images[k];
            for (int32_t y = 0; y < p->height; ++y) {
                for (int32_t x = 0; x < p->width; ++x) {
                    p->planeY[y * p->stride + x] = pattern(x, y);
                }
            }
        }
    }
    // Runs one frame: Begin once, then Process until the module is drained or a call answers
    // something other than kResultDone, which is returned.
    ComponentResult Frame() {
        CImageBuffer out = out_;
        ComponentResult r = module_->Begin(input_);
        while (r == kResultDone && !module_->IsDrained()) {
            r = module_->Process(input_, out);
        }
        // Process may change its output argument, so the checks look at what it left there and not
        // at out_.
        shown_ = out;
        return r;
    }
    BYTE Y(int32_t x, int32_t y) const { return shown_.planeY[y * shown_.stride + x]; }

    CWebcamModule* module_ = nullptr;
    FrameList input_{};
    CImageBuffer out_{};
    CImageBuffer shown_{};
};

TEST_F(ZoomModuleTest, PreScaledModesReachTheirOutputSize) {
    struct Case {
        int32_t w, h, captureW, captureH;
    };
    for (const Case& c : {Case{640, 480, 320, 240}, Case{352, 288, 320, 240}, Case{176, 144, 160, 120}}) {
        // SetUp has already made a module, and each pass leaves buffers behind; all go before
        // Start allocates again at the next size.
        DestroyWebcamModule(module_);
        FrameList::Free(&input_);
        CImageBuffer::Release(&out_);
        module_ = CreateWebcamModule(2);
        CaptureMode capture{};
        const VideoFormat f = Start(30, c.w, c.h, capture);
        EXPECT_EQ(capture.width, c.captureW);
        EXPECT_EQ(capture.height, c.captureH);
        ASSERT_EQ(f.width, c.w);
        ASSERT_EQ(f.height, c.h);
        // A flat picture stays flat at any scale, so one level fits all sizes, even 352x288 from
        // 320x240, where the factors are 1.1 and 1.2.
        Fill([](int32_t, int32_t) -> BYTE { return 140; });
        ASSERT_EQ(Frame(), kResultDone) << c.w;
        ASSERT_EQ(shown_.width, c.w);
        // Allows 138 to 140, which leaves room for rounding in the scaler.
        EXPECT_NEAR(Y(c.w / 2, c.h / 2), 139, 1) << c.w;
        EXPECT_NEAR(Y(8, 8), 139, 1) << c.w;
    }
}

TEST_F(ZoomModuleTest, ManualZoomAndPanMoveTheWindow) {
    CaptureMode capture{};
    Start(30, 320, 240, capture);
    // A hard step at the middle column makes the window's position readable from a single pixel.
    Fill([](int32_t x, int32_t) -> BYTE { return x < 160 ? 60 : 200; });
    // Factor 2 shows 160 of the 320 columns, and pan 50 pushes that window fully right, to columns
    // 160 to 319, where the input is 200.
    ZoomSettings zoom{2, 2.0f, 50.0f, 0.0f, 0};
    ASSERT_EQ(module_->SetProperty(kIdZoom, &zoom), kResultDone);
    for (int i = 0; i < 3; ++i) {  // settings take effect between frames
        ASSERT_EQ(Frame(), kResultDone);
    }
    EXPECT_NEAR(Y(40, 120), 199, 1);  // the right half fills the picture
    EXPECT_NEAR(Y(280, 120), 199, 1);
    // The window now covers columns 0 to 159, so output column 280 comes from about column 140,
    // which is 60. Without the pan to the left it would show 200.
    zoom.panX = -50.0f;
    ASSERT_EQ(module_->SetProperty(kIdZoom, &zoom), kResultDone);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Frame(), kResultDone);
    }
    EXPECT_NEAR(Y(280, 120), 59, 1);
    // Refused records must leave the last good one in force, so the same pixel is checked again
    // after both attempts.
    ZoomSettings bad = zoom;
    bad.panX = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(module_->SetProperty(kIdZoom, &bad), kResultBadArgument);
    bad = zoom;
    bad.zoom = std::numeric_limits<float>::infinity();
    EXPECT_EQ(module_->SetProperty(kIdZoom, &bad), kResultBadArgument);
    ASSERT_EQ(Frame(), kResultDone);
    EXPECT_NEAR(Y(280, 120), 59, 1);
}

TEST_F(ZoomModuleTest, SplitModeDrawsTheDividerAndBadge) {
    CaptureMode capture{};
    Start(30, 320, 240, capture);
    Fill([](int32_t, int32_t) -> BYTE { return 180; });
    EnhancementSettings e{1, 50, 1, 0, 0, {}};
    ASSERT_EQ(module_->SetProperty(kIdEnhancement, &e), kResultDone);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Frame(), kResultDone);
    }
    // Top, middle and bottom rows show that the divider runs the full height. It fills columns 158
    // and 159, just left of the middle, and column 150 must stay untouched.
    for (int32_t y : {0, 120, 239}) {
        EXPECT_EQ(Y(158, y), 0) << y;
        EXPECT_EQ(Y(159, y), 0) << y;
        EXPECT_NEAR(Y(150, y), 179, 1) << y;
    }
    EXPECT_NEAR(Y(300, 200), 179, 1);
    // Searches a 64x32 box right of the divider for any pixel clearly off the flat level near 179.
    // This proves that something is drawn there, not what it looks like.
    bool badge = false;
    for (int32_t y = 8; y < 40; ++y) {
        for (int32_t x = 168; x < 232; ++x) {
            badge |= Y(x, y) < 170 || Y(x, y) > 190;
        }
    }
    EXPECT_TRUE(badge);
}

}  // namespace
}  // namespace driver::effects
