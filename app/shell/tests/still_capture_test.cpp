// Still pictures, clips and the zoom and pan sliders against a stand-in `vcap` element that writes the
// picture at the stream size it was given.
#include "app/shell/camera/still_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fake_vcap.h"
#include "platform/qwikit/qwikit.h"
#include "settings_fixture.h"

namespace {

using namespace platform::pixcore;
using namespace platform::qwikit;

using fake_vcap::FakeCamera;
using fake_vcap::g_cam;
using fake_vcap::g_fakeClass;

// Width in the low word and height in the high word: 640 by 480 is 0x01E00280.
constexpr DWORD pack(int w, int h) {
    return static_cast<DWORD>(w) | static_cast<DWORD>(h) << 16;
}

class AppShellStillCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The class must be registered before an object of it can be created by its four-character
        // code.
        ASSERT_EQ(Pix0RegisterClass(&g_fakeClass, 0), 1);
        element = Pix0CreateObj(PixFourCC("vcap"));
        ASSERT_TRUE(element);
        g_cam = &cam;
        std::filesystem::create_directories(box.c("Media"));
    }
    // The order matters: the global pointer is cleared while the camera it points to still exists,
    // and the element is released before its class is unregistered.
    void TearDown() override {
        g_cam = nullptr;
        Pix0Release(element);
        Pix0UnregisterClass(PixFourCC("vcap"));
    }
    // Size of the JPEG at a drive path.
    std::pair<int, int> sizeOf(const std::u16string& path) const {
        // A picture that cannot be opened counts as 0 by 0, so a missing file fails the size
        // comparison instead of ending the run. The opened image belongs to this function and is
        // deleted once it is measured.
        HGLOBAL dib = QkOpenFile(reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr);
        if (!dib) return {0, 0};
        int w = 0, h = 0;
        QkDibGetSize(dib, &w, &h);
        QkImageDelete(dib);
        return {w, h};
    }
    SettingsSandbox box;
    FakeCamera cam;
    PixObj element = nullptr;
};

TEST_F(AppShellStillCapture, StreamSizeAndSavedPictureSize) {
    struct Case {
        std::vector<hubvane::SizePair> sizes;
        DWORD wanted;
        DWORD lastRequest;  // what the stream was set to last
        int savedW, savedH;
    };
    const Case cases[] = {
        // No ratio match: first entry at least as wide, then stretched to the wanted height.
        {{{640, 480}, {1280, 960}, {1600, 1200}}, pack(1280, 1024), pack(1280, 960), 1280, 1024},
        // A narrow camera: its last size, resampled up.
        {{{320, 240}, {176, 144}}, pack(640, 480), pack(176, 144), 640, 480},
        // The wanted size is offered: one request and the picture as written.
        {{{640, 480}, {1280, 720}}, pack(1280, 720), pack(1280, 720), 1280, 720},
        // Taller than wanted: the centre strip.
        {{{640, 480}}, pack(640, 360), pack(640, 480), 640, 360},
    };
    int n = 0;
    for (const Case& c : cases) {
        cam.sizes = c.sizes;
        cam.streamRequests.clear();
        // The files are named Picturea to Pictured, so a picture left by an earlier case cannot
        // pass for a later one.
        const std::u16string path =
            u"C:\\Media\\Picture" + std::u16string(1, static_cast<char16_t>(u'a' + n++)) + u".jpg";
        EXPECT_EQ(hubvane::TakeStillPicture(element, path, c.wanted), path);
        ASSERT_FALSE(cam.streamRequests.empty());
        // The wanted size is requested first even when the camera does not offer it; the fallback
        // follows. For 1280 by 1024 the last request is 1280 by 960, and the saved file still has
        // the wanted size.
        EXPECT_EQ(cam.streamRequests.front(), c.wanted);
        EXPECT_EQ(cam.streamRequests.back(), c.lastRequest);
        // The saved size follows the request, not the stream: 640 by 480 cut to 640 by 360 loses
        // 120 rows.
        EXPECT_EQ(sizeOf(path), std::make_pair(c.savedW, c.savedH)) << n;
    }
}

// An empty path is the sign of failure, for a picture that was never written, a start that was
// refused and a missing element alike.
TEST_F(AppShellStillCapture, NothingWrittenLeavesThePathEmpty) {
    cam.sizes = {{640, 480}};
    cam.writePicture = false;
    EXPECT_EQ(hubvane::TakeStillPicture(element, u"C:\\Media\\Picture1.jpg", pack(640, 480)), u"");
    // Writing is switched back on so that the next failure comes from the refused start alone.
    cam.writePicture = true;
    cam.startOk = 0;
    EXPECT_EQ(hubvane::TakeStillPicture(element, u"C:\\Media\\Picture1.jpg", pack(640, 480)), u"");
    EXPECT_EQ(hubvane::TakeStillPicture(nullptr, u"C:\\Media\\Picture1.jpg", pack(640, 480)), u"");
}

TEST_F(AppShellStillCapture, ClipStartWithAndWithoutSound) {
    EXPECT_EQ(hubvane::StartClip(element, u"C:\\Media\\Clip1.mpg", 1), 1);
    EXPECT_EQ(cam.clipPath, u"C:\\Media\\Clip1.mpg");
    EXPECT_EQ(cam.audioDevice, -1);
    // With sound the device is left alone, and the start takes three commands in this order.
    EXPECT_EQ(cam.commands, (std::vector<uint32_t>{19, 7, 4}));
    // The log grows from call to call, so it is emptied before the next sequence is compared as a
    // whole.
    cam.commands.clear();
    EXPECT_EQ(hubvane::StartClip(element, u"C:\\Media\\Clip2.mpg", 0), 1);
    EXPECT_EQ(cam.audioDevice, 0);  // recorded without sound
    // Leaving out the sound adds the command 47, and it must come before the final 4.
    EXPECT_EQ(cam.commands, (std::vector<uint32_t>{19, 7, 47, 4}));
    cam.startOk = 0;
    EXPECT_EQ(hubvane::StartClip(element, u"C:\\Media\\Clip3.mpg", 1), 0);
    hubvane::StopClip(element);
    // The refused start left its own commands in the log, so only the last entry is compared.
    EXPECT_EQ(cam.commands.back(), 5u);
}

TEST(AppShellRecordClock, CountsAndResets) {
    hubvane::CRecordClock clock;
    clock.Start();
    // Ticks are given by hand and no timer runs; each one counts as a second.
    for (int i = 0; i < 3; ++i) clock.Tick();
    EXPECT_EQ(clock.Text(), u"00:03");
    clock.Stop();
    EXPECT_EQ(clock.Text(), u"00:00");
    EXPECT_FALSE(clock.Running());
}

TEST_F(AppShellStillCapture, ZoomAndPanSlidersReachTheElement) {
    float zmin = 0, zmax = 0;
    hubvane::SliderSetup s{};
    ASSERT_EQ(hubvane::ReadZoomSlider(element, zmin, zmax, s), 1);
    // Positions are hundredths of the zoom factor and both ends count: 100 to 400 makes 400 - 100
    // + 1 = 301 positions.
    EXPECT_EQ(s.minimum, 100);
    EXPECT_EQ(s.range, 301);
    EXPECT_EQ(s.position, 400);
    // 250 lies midway between 100 and 400, so it reads 2.5 whichever way the slider runs. Position
    // 0 below ends at the upper limit 4.0, so low positions stand for high zoom.
    EXPECT_FLOAT_EQ(hubvane::SetZoomFromSlider(element, 250, zmin, zmax), 2.5f);
    EXPECT_FLOAT_EQ(cam.zoom, 2.5f);
    EXPECT_FLOAT_EQ(hubvane::SetZoomFromSlider(element, 0, zmin, zmax), 4.0f);  // clamped by the element

    const hubvane::PanSliders p = hubvane::ReadPanSliders(element);
    EXPECT_TRUE(p.showX && p.showY);
    EXPECT_EQ(p.y.minimum, -50);
    // From -50 to 50 with both ends and zero, which makes 101 positions.
    EXPECT_EQ(p.y.range, 101);
    // True selects the vertical axis, stored at index 1, and false the horizontal one at index 0.
    // Positions are hundredths here too, so 25 becomes 0.25.
    hubvane::SetPanFromSlider(element, true, 25);
    EXPECT_FLOAT_EQ(cam.pan[1], 0.25f);
    EXPECT_FLOAT_EQ(cam.pan[0], 0.0f);
    hubvane::SetPanFromSlider(element, false, -40);
    EXPECT_FLOAT_EQ(cam.pan[0], -0.4f);
    // Moving one axis must hand the other one back unchanged, so the earlier 0.25 has to survive.
    EXPECT_FLOAT_EQ(cam.pan[1], 0.25f);
    // A zero here takes away the vertical movement, and its slider must then be hidden.
    cam.panRange[2] = 0;
    EXPECT_FALSE(hubvane::ReadPanSliders(element).showY);
}

}  // namespace
