// The mode buttons a camera offers, the disconnected layout, the full-screen preview and the recording
// status codes, through a stand-in capture element.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/camera/device_table.h"
#include "app/shell/main_window/floating_close_button.h"
#include "main_window_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/user.h"

using namespace hubvane;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;
namespace user = platform::user;

using namespace platform::glimfold;

namespace {

using hubvane::test::checkedBox;
using hubvane::test::visible;

class HubvaneScreen : public hubvane::test::MainWindowTest {
  protected:
    // Gives width and height. The skin's own size is asked of the element group, the present size
    // of the size group, so the group is chosen from the command.
    std::pair<int, int> size(const char* name, uint32_t command = kPixGetSize) {
        int32_t s[2] = {0, 0};
        pixcore::Pix0Inter(FindSkinControl(app.root(), name),
                           command == kPixSkinSize ? kPixGroupElement : kPixGroupSize, command, 0,
                           reinterpret_cast<PixValue>(s));
        return {s[0], s[1]};
    }
    void setHeight(const char* name, int h) {
        // The width is read back first because the call sets both values, and only the height is
        // meant to change.
        int32_t s[2] = {size(name).first, h};
        pixcore::Pix0Inter(FindSkinControl(app.root(), name), kPixGroupElement, kPixSetSize, 0,
                           reinterpret_cast<PixValue>(s));
    }
    void matchRecord(int i, const char16_t* path, int show) {
        DeviceRecord& r = window->GetDeviceTable()->Record(i);
        r.matchedCount = 1;
        // copy returns the number of characters written, at most 259, and the terminating zero
        // goes right after them; the path therefore needs up to 260 places.
        r.matchedPaths[0][std::u16string_view(path).copy(r.matchedPaths[0], 259)] = 0;
        r.featureFlags = show;
    }
};

TEST_F(HubvaneScreen, ModeButtonsFollowTheFlagsOrTheLastRecordOfTheCamera) {
    // A value other than 0 is taken as the flags themselves, and bit 0 decides: 2 hides both
    // buttons, 1 shows them. With 0 the flags come from the record that matches the camera.
    window->ShowModeButtons(2);  // bit 0 clear
    EXPECT_FALSE(visible(app, "rado_Monitor"));
    EXPECT_FALSE(visible(app, "rado_broadcast"));
    window->ShowModeButtons(1);
    EXPECT_TRUE(visible(app, "rado_Monitor"));
    EXPECT_TRUE(visible(app, "rado_broadcast"));
    // Records 0 and 2 are changed below, so at least three must exist.
    ASSERT_GE(window->GetDeviceTable()->Count(), 3);
    // Both records match the same camera but disagree on bit 0: it is set in 0x11 and clear in
    // 0x10. The search must not stop at the first match.
    matchRecord(0, u"usb#vid_1234&pid_0001#cam", 0x11);
    matchRecord(2, u"usb#vid_1234&pid_0001#cam", 0x10);
    cam.deviceName = u"USB#VID_1234&PID_0001#CAM";  // case ignored
    window->ShowModeButtons(0);
    EXPECT_FALSE(visible(app, "rado_Monitor"));  // the later record decides
    // A camera in no record changes nothing.
    window->ShowModeButtons(1);
    cam.deviceName = u"usb#vid_9999&pid_0009#other";
    window->ShowModeButtons(0);
    EXPECT_TRUE(visible(app, "rado_broadcast"));
}

TEST_F(HubvaneScreen, DisconnectedLayoutGivesThePreviewHeightToTheUpperPanel) {
    const auto skin = size("webcam", kPixSkinSize);
    // 40 more than the skin gives. The layout must return the preview to its skin size and hand
    // exactly these 40 to pc.
    setHeight("webcam", skin.second + 40);
    const int pc = size("pc").second;
    window->LayoutDisconnected();
    EXPECT_EQ(size("webcam"), skin);
    EXPECT_EQ(size("pc").second, pc + 40);
    // Entering a mode while disconnected lays out the same way and shows the disconnect panel.
    setHeight("webcam", skin.second + 25);
    // The checked box is what makes the window count as disconnected; it has to be set before the
    // switch.
    pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_SoftEject"), kPixGroupCheck, kCheckSetState, 1, 0);
    ASSERT_EQ(window->SwitchMode(0), 1);
    EXPECT_EQ(size("webcam"), skin);
    // The gains add up: 40 from the first layout and 25 from this one.
    EXPECT_EQ(size("pc").second, pc + 65);
    EXPECT_TRUE(visible(app, "Panel_Disconnect"));
    EXPECT_FALSE(visible(app, "Panel_capture"));
    // A resize of the window while disconnected does it again; connected it leaves the heights.
    setHeight("webcam", skin.second + 10);
    // The message is sent directly, without changing the window's size, to reach the layout step
    // alone.
    user::SendMessageW(window->GetHwnd(), user::WM_SIZE, 0, 0);
    EXPECT_EQ(size("webcam"), skin);
    // Another 10 on top of the 65.
    EXPECT_EQ(size("pc").second, pc + 75);
    pixcore::Pix0Inter(FindSkinControl(app.root(), "chck_SoftEject"), kPixGroupCheck, kCheckSetState, 0, 0);
    // The same extra height as before, this time connected, so the difference in outcome comes
    // from the box.
    setHeight("webcam", skin.second + 10);
    user::SendMessageW(window->GetHwnd(), user::WM_SIZE, 0, 0);
    EXPECT_EQ(size("webcam").second, skin.second + 10);
}

TEST_F(HubvaneScreen, FullScreenReplacesTheMainWindowUntilLeft) {
    ASSERT_TRUE(window->GetHwnd());
    ASSERT_TRUE(user::IsWindowVisible(window->GetHwnd()));
    // Enters through one button and leaves through another below: the full-screen buttons share
    // one state, not one each.
    fire("butn_fullscreen2", glimfold::kEventClicked);
    EXPECT_EQ(cam.fullScreen, 1);
    EXPECT_EQ(window->IsFullScreen(), 1);
    EXPECT_FALSE(user::IsWindowVisible(window->GetHwnd()));
    fire("butn_fullscreen", glimfold::kEventClicked);  // a second click leaves
    EXPECT_EQ(cam.fullScreen, 0);
    EXPECT_EQ(window->IsFullScreen(), 0);
    EXPECT_TRUE(user::IsWindowVisible(window->GetHwnd()));
    // Esc in the element's window (status 1245) leaves as well.
    std::vector<unsigned> messages;
    // The sink holds a reference to the local vector, so it is removed again before the test ends.
    CCaptureControl::SetMessageSinkForTest([&](unsigned id) { messages.push_back(id); });
    fire("butn_fullscreen3", glimfold::kEventClicked);
    CCaptureControl::OnCaptureNotify(1245, nullptr);
    CCaptureControl::SetMessageSinkForTest(nullptr);
    EXPECT_EQ(window->IsFullScreen(), 0);
    EXPECT_EQ(cam.fullScreen, 0);
    EXPECT_TRUE(user::IsWindowVisible(window->GetHwnd()));
    // Leaving with Esc is no error, so no message is shown.
    EXPECT_TRUE(messages.empty());
}

TEST_F(HubvaneScreen, RefusedStartAndFullDiskEndTheRecording) {
    struct Case {
        int code;
        unsigned message;
    };
    // The status code and the message each one must bring up.
    for (const Case c : {Case{1233, 0x407}, Case{1240, 0x402}}) {
        // Also proves that the previous round really ended, since a start is refused while a
        // recording runs.
        ASSERT_EQ(window->StartRecording(), 1) << c.code;
        ASSERT_TRUE(visible(app, "cata_CaptureTimer"));
        // Moves the clock off zero; without this the check for 0 seconds would prove nothing.
        window->OnRecordClockTimer();
        std::vector<unsigned> messages;
        CCaptureControl::SetMessageSinkForTest([&](unsigned id) { messages.push_back(id); });
        // Cleared after the start, so that what the list holds afterwards comes from the status
        // code.
        cam.commands.clear();
        CCaptureControl::OnCaptureNotify(c.code, nullptr);
        CCaptureControl::SetMessageSinkForTest(nullptr);
        EXPECT_EQ(checkedBox(app, "chck_video"), 0) << c.code;
        EXPECT_EQ(window->IsRecording(), 0) << c.code;
        EXPECT_FALSE(visible(app, "cata_CaptureTimer")) << c.code;
        EXPECT_EQ(window->RecordClock().Seconds(), 0) << c.code;
        EXPECT_EQ(messages, std::vector<unsigned>{c.message}) << c.code;
        // Compares two truth values: for 1240 the commands must be exactly one 5, for 1233 they
        // must not be.
        EXPECT_EQ(c.code == 1240, cam.commands == std::vector<uint32_t>{5}) << c.code;
    }
}

}  // namespace

namespace {

// Filled by the click handler below, which is a plain function and can reach no test object.
int g_clicks = 0, g_code = 0;
int countClick(int code, int) {
    ++g_clicks, g_code = code;
    return 1;
}

LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return user::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window standing in for the element's full-screen window.
HWND plainWindow(int width, int height) {
    user::WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = u"PlainTestWindow";
    // Registering the same class name again fails in Win32. The result is ignored, as the class
    // from the first call serves later windows too.
    user::RegisterClassW(&wc);
    return user::CreateWindowExW(0, u"PlainTestWindow", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(HubvaneScreen, CloseButtonTakesItsLookFromTheResourcesAndClosesOnce) {
    g_clicks = 0;
    HWND parent = plainWindow(400, 300);
    ASSERT_TRUE(parent);
    {
        // In a scope of its own, so that this button is gone before the one with bitmaps is made.
        // Without bitmaps the width is still 22.
        CFloatingCloseButton bare;
        EXPECT_EQ(bare.SetBitmaps(nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(bare.Width(), 22);
    }
    CFloatingCloseButton button;
    EXPECT_EQ(button.SetClickHandler(countClick), 1);
    EXPECT_EQ(button.SetClickHandler(nullptr), 1);  // keeps the handler
    ASSERT_EQ(button.LoadBitmaps(118, 119, 123), 1);
    EXPECT_EQ(button.Width(), 22);
    EXPECT_EQ(button.Height(), 22);
    HWND hwnd = button.Create(parent);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(user::GetParent(hwnd), parent);
    // One click must both call the handler and destroy the button's window, which the checks below
    // confirm.
    user::click(hwnd);
    EXPECT_EQ(g_clicks, 1);
    EXPECT_EQ(g_code, CLOSE_BUTTON_CLICKED);
    EXPECT_FALSE(user::IsWindow(hwnd));
    // The parent was made by the test, so the test destroys it.
    user::DestroyWindow(parent);
}

TEST_F(HubvaneScreen, FullScreenCloseButtonSitsTopRightAndLeaves) {
    HWND full = plainWindow(640, 480);
    ASSERT_TRUE(full);
    // Set before the click, because the close button is put on this window when full screen
    // starts.
    cam.previewWindow = full;
    fire("butn_fullscreen", glimfold::kEventClicked);
    ASSERT_EQ(window->IsFullScreen(), 1);
    HWND button = user::findWindow(u"class:Close Window", full);
    ASSERT_TRUE(button);
    RECT r{}, parent{};
    user::GetWindowRect(button, &r);
    user::GetWindowRect(full, &parent);
    // Both rectangles are in screen coordinates, so the differences are the margins: 30 from the
    // top and 30 from the right edge.
    EXPECT_EQ(r.top - parent.top, 30);
    EXPECT_EQ(parent.right - r.right, 30);
    char16_t title[64] = {};
    user::GetWindowTextW(full, title, 64);
    EXPECT_EQ(std::u16string(title), std::u16string(LoadResString(1001)));
    // Without this, a missing string resource would pass the comparison above as two empty texts.
    EXPECT_NE(title[0], 0);
    user::click(button);
    EXPECT_EQ(window->IsFullScreen(), 0);
    EXPECT_EQ(cam.fullScreen, 0);
    EXPECT_TRUE(user::IsWindowVisible(window->GetHwnd()));
    // Leaving destroys the button, while the window it sat on remains for the test to destroy.
    EXPECT_FALSE(user::IsWindow(button));
    user::DestroyWindow(full);
}

}  // namespace
