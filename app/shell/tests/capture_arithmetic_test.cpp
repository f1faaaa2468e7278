// Capture panel arithmetic: preview centring, stream size choice, still resize, clock text, sliders.
#include "app/shell/camera/capture_arithmetic.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hubvane;

TEST(AppShellCaptureArithmetic, PreviewLayoutCentresAtRecordingAspect) {
    struct Case {
        int V, b, H, vw, vh, W, left, right;
    };
    const Case cases[] = {
        {400, 15, 240, 320, 240, 320, 47, 33},  // the shifts round down: (80>>1)+(15>>1), 40-7
        {400, 15, 240, 0, 0, 320, 47, 33},      // no recording size: 4:3
        {400, 0, 180, 1280, 720, 320, 40, 40},
        {300, 15, 240, 320, 240, 320, -3, -17},  // narrower view: negative half rounds toward -inf
        {500, 10, 100, 352, 288, 122, 194, 184},
    };
    for (const Case& c : cases) {
        const PreviewLayout l = ComputePreviewLayout(c.V, c.b, c.H, c.vw, c.vh);
        EXPECT_EQ(l.pictureWidth, c.W) << c.V << " " << c.vw;
        EXPECT_EQ(l.leftWidth, c.left) << c.V << " " << c.vw;
        EXPECT_EQ(l.rightWidth, c.right) << c.V << " " << c.vw;
    }
}

TEST(AppShellCaptureArithmetic, StreamSizeChoice) {
    const std::vector<SizePair> cam = {{640, 480}, {1280, 960}, {1600, 1200}};
    EXPECT_EQ(ChooseStreamSize(cam, 1280, 1024), 1);  // first >= W, none at 1.25
    EXPECT_EQ(ChooseStreamSize(cam, 1600, 1200), 2);
    // Same aspect further on wins over the first wide entry.
    const std::vector<SizePair> mixed = {{640, 480}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    EXPECT_EQ(ChooseStreamSize(mixed, 1280, 1024), 2);
    EXPECT_EQ(ChooseStreamSize(mixed, 1000, 562), 1);  // no exact ratio: the first wide one
    // Camera narrower than W: the last narrower entry.
    EXPECT_EQ(ChooseStreamSize(cam, 2048, 1536), 2);
    const std::vector<SizePair> small = {{352, 288}, {320, 240}, {176, 144}};
    EXPECT_EQ(ChooseStreamSize(small, 640, 480), 2);
    EXPECT_EQ(ChooseStreamSize({}, 640, 480), -1);
}

TEST(AppShellCaptureArithmetic, StillResizePlan) {
    // 1280x960 wanted 1280x1024: resampled height 960, stretched.
    StillResize r = PlanStillResize(1280, 960, 1280, 1024);
    EXPECT_EQ(r.kind, StillResize::Stretch);
    EXPECT_EQ(r.resampledHeight, 960);
    // Wider aspect than wanted is impossible to crop; taller is cropped to the centre strip.
    r = PlanStillResize(1600, 1200, 1280, 720);
    EXPECT_EQ(r.kind, StillResize::Crop);
    EXPECT_EQ(r.resampledHeight, 960);
    EXPECT_EQ(r.cropTop, 120);
    r = PlanStillResize(640, 481, 640, 480);
    EXPECT_EQ(r.kind, StillResize::Crop);
    EXPECT_EQ(r.cropTop, 0);                  // (481-480)/2 rounds toward zero
    r = PlanStillResize(320, 240, 640, 480);  // up-sampling a small camera
    EXPECT_EQ(r.kind, StillResize::Resample);
    EXPECT_EQ(r.resampledHeight, 480);
    EXPECT_EQ(PlanStillResize(640, 480, 640, 480).kind, StillResize::Keep);
    EXPECT_EQ(PlanStillResize(0, 480, 640, 480).kind, StillResize::Keep);
}

TEST(AppShellCaptureArithmetic, RecordClockTextDoesNotWrapMinutes) {
    const std::pair<int, const char16_t*> cases[] = {{0, u"00:00"},  {3, u"00:03"},    {59, u"00:59"},
                                                     {61, u"01:01"}, {3600, u"60:00"}, {6000, u"100:00"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(RecordClockText(s), text) << s;
}

TEST(AppShellCaptureArithmetic, ZoomSliderIsInverted) {
    SliderSetup s = ZoomSlider(1.0f, 4.0f, 1.0f);
    EXPECT_EQ(s.minimum, 100);
    EXPECT_EQ(s.range, 301);
    EXPECT_EQ(s.position, 400);
    EXPECT_FLOAT_EQ(ZoomFromSlider(250, 1.0f, 4.0f), 2.5f);
    EXPECT_FLOAT_EQ(ZoomFromSlider(400, 1.0f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(ZoomFromSlider(100, 1.0f, 4.0f), 4.0f);
    s = ZoomSlider(1.0f, 4.0f, 3.0f);
    EXPECT_EQ(s.position, 200);
    // A slider position read back gives the value it was set from.
    for (float v : {1.0f, 1.5f, 2.25f, 4.0f})
        EXPECT_NEAR(ZoomFromSlider(ZoomSlider(1.0f, 4.0f, v).position, 1.0f, 4.0f), v, 0.011f) << v;
}

TEST(AppShellCaptureArithmetic, PanSlider) {
    const SliderSetup s = PanSlider(-1.0f, 1.0f, 0.5f);
    EXPECT_EQ(s.minimum, -100);
    EXPECT_EQ(s.range, 201);
    EXPECT_EQ(s.position, 50);
    EXPECT_FLOAT_EQ(PanFromSlider(-25), -0.25f);
}

TEST(AppShellCaptureArithmetic, ModesAndMenus) {
    EXPECT_EQ(ModeOfRadio("rado_Capture"), 0);
    EXPECT_EQ(ModeOfRadio("rado_communicate"), 1);
    EXPECT_EQ(ModeOfRadio("rado_Monitor"), 2);
    EXPECT_EQ(ModeOfRadio("rado_broadcast"), 3);
    EXPECT_EQ(ModeOfRadio("rado_capture"), -1);
    EXPECT_EQ(ModeOfRadio(nullptr), -1);
    EXPECT_EQ(std::u16string(ModeSkinFile(2)), u"monitor.lui");
    EXPECT_EQ(ModeSkinFile(4), nullptr);
    EXPECT_EQ(ModeSkinFile(-1), nullptr);
    for (int m = 0; m < 4; ++m) {
        const int album = (m == 0 || m == 2) ? 1 : 0;
        EXPECT_EQ(MenuItemEnabledInMode("menuitem_Print", m), album) << m;
        EXPECT_EQ(MenuItemEnabledInMode("menuitem_SelectAll", m), album) << m;
        EXPECT_EQ(MenuItemEnabledInMode("menuitem_Quit", m), 1) << m;
        EXPECT_EQ(MenuItemEnabledInMode("menuitem_Undo", m), 0) << m;
        EXPECT_EQ(MenuItemEnabledInMode("menuitem_About", m), -1) << m;
    }
}
