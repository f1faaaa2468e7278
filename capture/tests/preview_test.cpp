// The preview and full-screen windows under the window automation: the clip's aspect on the screen,
// Esc and close in both windows, layout moves while full screen, and dragging a zoomed picture.
#include "capture/hand_cursors.h"
#include "capture/preview_window.h"
#include "fake_driver.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"

namespace capture::test {
namespace {

using namespace platform;

struct Placed {
    static inline std::vector<RECT> rects;
};

std::vector<std::pair<int, std::vector<float>>>& events() {
    static std::vector<std::pair<int, std::vector<float>>> e;
    return e;
}

int eventWithFloats(int code, void* data) {
    std::vector<float> f;
    if (code == kNotifyPanDragged && data) f.assign(static_cast<float*>(data), static_cast<float*>(data) + 2);
    events().push_back({code, f});
    return 0;
}

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return user::DefWindowProcW(h, m, w, l);
}

class CapturePreviewTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        FakeDriver::reset();
        FakeDriver::items = {
            {kItemZoomRange, {bits(1.0f), bits(4.0f), 0, 0, bits(40.0f)}},
            {kItemZoom, {2, bits(2.0f), 0, 0, 0}},
        };
        library_ = FakeDriver::library();
        library_.placeVideo = [](const RECT* r) {
            Placed::rects.push_back(*r);
            return 1;
        };
        library_.placeVideoBeforeStart = library_.placeVideo;
        library_.setVideoOwner = [](HWND, HWND) { return 0; };
        library_.setNotifyWindow = [](HWND) {};
        setCaptureLibrary(&library_);
        Placed::rects.clear();
        events().clear();

        user::ScreenConfig screen;
        screen.width = 1280, screen.height = 1024;
        user::setScreen(screen);
        static bool registered = [] {
            user::WNDCLASSW wc{};
            wc.lpfnWndProc = plainProc;
            wc.lpszClassName = u"preview test host";
            return user::RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        host_ = user::CreateWindowExW(0, u"preview test host", u"host",
                                      user::WS_OVERLAPPEDWINDOW | user::WS_VISIBLE, 10, 10, 400, 300, nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_TRUE(host_);
        CaptureSession& s = session();
        s.statusCallback = statusSink;
        s.eventCallback = eventWithFloats;
        ASSERT_EQ(AttachPreview(s, host_), 0);
        RECT r{0, 0, 320, 240};
        MovePreview(s, &r);
        ShowPreview(s, 1);
        user::pumpUntilIdle();
    }
    void TearDown() override {
        DestroyPreview(session());
        user::DestroyWindow(host_);
        user::setScreen(user::ScreenConfig{});
        CaptureTest::TearDown();
    }
    int count(int code) const {
        int n = 0;
        for (const Notice& x : notices()) n += x.code == code;
        return n;
    }

    CaptureLibrary library_{};
    HWND host_ = nullptr;
};

TEST_F(CapturePreviewTest, FullScreenFitsTheClipAndEscapeAnswersInBothWindows) {
    CaptureSession& s = session();
    HWND preview = s.previewWindow;
    // Esc in the windowed preview: 1245, answered 0.
    user::type(preview, u"{ESC}");
    user::pumpUntilIdle();
    EXPECT_EQ(count(kNotifyEscape), 1);
    EXPECT_EQ(user::SendMessageW(preview, user::WM_KEYDOWN, user::VK_ESCAPE, 0), 0);

    EXPECT_EQ(SetFullscreen(s, 1), 1);
    ASSERT_TRUE(s.fullscreen);
    ASSERT_TRUE(s.fullscreenWindow);
    EXPECT_EQ(user::GetAncestor(preview, user::GA_PARENT), s.fullscreenWindow);
    ASSERT_FALSE(Placed::rects.empty());
    const RECT v = Placed::rects.back();
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.top, 32);
    EXPECT_EQ(v.right, 1280);
    EXPECT_EQ(v.bottom, 992);
    RECT client{};
    user::GetClientRect(preview, &client);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 960);

    // While full screen layout moves answer 1 and move nothing.
    RECT elsewhere{5, 5, 100, 100};
    size_t placed = Placed::rects.size();
    EXPECT_EQ(MovePreview(s, &elsewhere), 1);
    EXPECT_EQ(Placed::rects.size(), placed);

    notices().clear();
    EXPECT_EQ(user::SendMessageW(s.fullscreenWindow, user::WM_KEYDOWN, user::VK_ESCAPE, 0), 1);
    EXPECT_EQ(user::SendMessageW(s.fullscreenWindow, user::WM_SYSCOMMAND, user::SC_CLOSE, 0), 1);
    EXPECT_EQ(count(kNotifyEscape), 2);

    EXPECT_EQ(SetFullscreen(s, 0), 1);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.fullscreenWindow, nullptr);
    EXPECT_EQ(user::GetParent(preview), host_);
    user::GetClientRect(preview, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    // The preview's system commands never reach the default procedure; close answers 1.
    EXPECT_EQ(user::SendMessageW(preview, user::WM_SYSCOMMAND, user::SC_CLOSE, 0), 1);
    EXPECT_EQ(user::SendMessageW(preview, user::WM_SYSCOMMAND, 0xF020, 0), 0);
}

TEST_F(CapturePreviewTest, DraggingAZoomedPicturePansItWithinTheRange) {
    CaptureSession& s = session();
    s.canZoom = 1;
    s.wantDigitalZoom = 1;
    s.zoomMin = 1.0f;
    s.zoomValue = 2.0f;
    // The library's video window covers the preview, as it does while previewing.
    HWND video = user::CreateWindowExW(0, u"preview test host", u"", user::WS_CHILD | user::WS_VISIBLE, 0, 0,
                                       320, 240, s.previewWindow, nullptr, nullptr, nullptr);
    ASSERT_TRUE(video);
    ASSERT_TRUE(CanPan(s));  // [-25, 25] at zoom 2 with a largest offset of 40
    // Over a picture that can be panned the cursor is the open hand.
    user::SetCursor(nullptr);
    EXPECT_EQ(user::SendMessageW(s.previewWindow, user::WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(user::GetCursor(), HandCursor(kOpenHandCursor));
    ASSERT_TRUE(user::GetCursor());
    std::vector<uint32_t> hand = user::iconPixels(user::GetCursor());
    ASSERT_EQ(hand.size(), 32u * 32u);
    EXPECT_EQ(hand[0], 0u);                      // transparent around
    EXPECT_EQ(hand[20 * 32 + 15], 0xFFFFFFFFu);  // white inside the palm

    // 40 pixels to the right over a 320-pixel window: 50 x (-40) / (320 x (2 - 1)) = -6.25.
    user::drag(video, POINT{100, 100}, POINT{140, 100});
    user::pumpUntilIdle();
    EXPECT_EQ(user::GetCursor(), HandCursor(kOpenHandCursor));  // open again after the button went up
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().first, kNotifyPanDragged);
    EXPECT_FLOAT_EQ(events().back().second[0], -6.25f);
    EXPECT_FLOAT_EQ(events().back().second[1], 0.0f);
    EXPECT_FLOAT_EQ(real(FakeDriver::items[kItemZoom][2]), -6.25f);
    EXPECT_FALSE(s.dragging);

    // Far to the right and down: the position stops at the range's edges.
    user::drag(video, POINT{10, 10}, POINT{310, 230});
    user::pumpUntilIdle();
    EXPECT_FLOAT_EQ(events().back().second[0], -25.0f);
    EXPECT_FLOAT_EQ(events().back().second[1], -25.0f);

    // At zoom 1.0 nothing moves and nothing is sent.
    FakeDriver::items[kItemZoom][1] = bits(1.0f);
    s.zoomValue = 1.0f;
    events().clear();
    user::drag(video, POINT{100, 100}, POINT{200, 150});
    user::pumpUntilIdle();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(user::SendMessageW(s.previewWindow, user::WM_SETCURSOR, 0, 0), 0);
    user::DestroyWindow(video);
}

}  // namespace
}  // namespace capture::test
