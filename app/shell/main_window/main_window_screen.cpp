// The main window's screen layouts: the mode radio buttons a camera offers, the upper panel while the
// camera is disconnected, and the full-screen preview.
#include <cwctype>

#include "app/shell/camera/capture_control.h"
#include "app/shell/camera/device_table.h"
#include "app/shell/main_window/floating_close_button.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

constexpr WORD kAppIcon = 103;
constexpr unsigned kTitleText = 1001;
constexpr int kClassSmallIcon = -34;
constexpr int kCloseHover = 118, kCloseNormal = 119, kCloseMask = 123;
constexpr int kCloseMargin = 30;

int onCloseButton(int code, int) {
    if (code == CLOSE_BUTTON_CLICKED)
        if (CMainWindow* w = AppContext::GetMainWindow(); w && w->IsFullScreen()) w->LeaveFullScreen();
    return 1;
}

// Only ASCII letters lose their case; from 0x80 up, characters are compared exactly as they are,
// whatever the locale.
char16_t fold(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(std::towlower(c)) : c;
}

bool sameName(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // The loop ends as soon as one string does, so the names are equal only if both stand at their
    // terminator: "cam" against "cam2" compares 0 with '2' and fails.
    return *a == *b;
}

void setShown(PixObj c, int on) {
    if (c) Pix0Inter(c, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}

void readSize(PixObj c, uint32_t command, int32_t (&s)[2]) {
    // Zeroed first, so a control that leaves the buffer alone counts as 0 by 0. The skin size is
    // asked of the element group, the current size of the size group.
    s[0] = s[1] = 0;
    Pix0Inter(c, command == kPixSkinSize ? kPixGroupElement : kPixGroupSize, command, 0,
              reinterpret_cast<PixValue>(s));
}

}  // namespace

// Nonzero flags are applied as given. Zero means the flags are looked up by the name of the
// current video device, and the buttons stay as they are when there is no element, no table, no
// name or no matching record. Only bit 0 matters here, and it shows or hides both buttons
// together.
void CMainWindow::ShowModeButtons(int showFlags) {
    PixObj monitor = Find("rado_Monitor"), broadcast = Find("rado_broadcast");
    auto apply = [&](int flags) {
        setShown(monitor, flags & 1);
        setShown(broadcast, flags & 1);
    };
    if (showFlags) {
        apply(showFlags);
        return;
    }
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element || !deviceTable_) return;
    char16_t name[capture::kPathChars] = {};
    capture::SendCommand(element, VCAP_GET_VIDEO_DEVICE_NAME, reinterpret_cast<PixValue>(name), 0);
    name[capture::kPathChars - 1] = 0;
    if (!name[0]) return;
    // Every record holding the device decides in turn: the last one wins.
    for (int i = 0; i < deviceTable_->Count(); ++i) {
        DeviceRecord& r = deviceTable_->Record(i);
        // The record's count is capped at the array's capacity, so the loop cannot read past
        // matchedPaths.
        const int n =
            r.matchedCount < capture::kProfileMatchedPaths ? r.matchedCount : capture::kProfileMatchedPaths;
        for (int j = 0; j < n; ++j)
            if (sameName(name, r.matchedPaths[j])) {
                apply(r.featureFlags);
                // One match is enough for this record; the outer loop still goes on to the next.
                break;
            }
    }
}

// Puts the preview area back to its skin size and gives the height this frees to the upper panel,
// so the two together stay as tall as before.
void CMainWindow::LayoutDisconnected() {
    PixObj webcam = previewArea_, pc = upperPanel_, split = splitBar_;
    if (!webcam || !pc) return;
    int32_t cam[2], skin[2], pcSize[2];
    readSize(webcam, kPixGetSize, cam);
    readSize(webcam, kPixSkinSize, skin);
    readSize(pc, kPixGetSize, pcSize);
    Pix0Inter(webcam, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(skin));
    if (split) {
        int32_t s[2];
        readSize(split, kPixGetSize, s);
        Pix0Inter(split, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(s));
    }
    // With a preview 480 high, a skin height of 300 and a panel of 200, the panel becomes 200 +
    // 480 - 300 = 380. A preview smaller than its skin makes the difference negative and the panel
    // shorter.
    pcSize[1] += cam[1] - skin[1];
    Pix0Inter(pc, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(pcSize));
}

HWND CMainWindow::GetCloseButtonWindow() const {
    return closeButton_ ? closeButton_->GetHwnd() : nullptr;
}

// The same click works as a switch: in full screen it leaves, otherwise it enters. Without a
// capture element nothing changes, and the main window stays visible.
PixValue CMainWindow::EnterFullScreen(PixObj, PixValue event, PixValue) {
    if (event != platform::glimfold::kEventClicked) return 0;
    if (fullScreen_) {
        LeaveFullScreen();
        return 0;
    }
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!element) return 0;
    capture::SendCommand(element, VCAP_SET_FULLSCREEN, 1, 0);
    // Starts as null, so an element that gives no window is told apart from one that does.
    HWND preview = nullptr;
    capture::SendCommand(element, VCAP_GET_PREVIEW_WINDOW, 0, reinterpret_cast<PixValue>(&preview));
    // The icon, title and close button go to the preview's parent; a preview without a parent
    // takes them itself.
    HWND w = preview ? user::GetParent(preview) : nullptr;
    if (!w) w = preview;
    if (mainWindow_) user::ShowWindow(mainWindow_, user::SW_HIDE);
    if (w) {
        const LONG_PTR icon = reinterpret_cast<LONG_PTR>(
            user::LoadIconW(AppContext::GetInstance(), MAKEINTRESOURCEW(kAppIcon)));
        // This sets the icon on the window class, so other windows of the same class in this
        // process get it too.
        user::SetClassLongPtrW(w, user::GCLP_HICON, icon);
        user::SetClassLongPtrW(w, kClassSmallIcon, icon);
        if (const char16_t* title = LoadResString(kTitleText))
            user::SetWindowTextW(w, reinterpret_cast<LPCWSTR>(title));
        delete closeButton_;
        closeButton_ = new CFloatingCloseButton;
        closeButton_->SetClickHandler(onCloseButton);
        closeButton_->LoadBitmaps(kCloseHover, kCloseNormal, kCloseMask);
        if (HWND button = closeButton_->Create(w)) {
            RECT r{};
            user::GetClientRect(w, &r);
            // Places the button 30 pixels in from the top right: a client width of 1920 and a
            // button width of 40 give x = 1920 - 40 - 30 = 1850. SWP_NOSIZE makes the two zeros
            // after the position count for nothing.
            user::SetWindowPos(button, user::HWND_TOP, r.right - closeButton_->Width() - kCloseMargin,
                               kCloseMargin, 0, 0, user::SWP_NOSIZE);
        }
        user::SetFocus(w);
    }
    fullScreenWindow_ = w;
    fullScreen_ = 1;
    return 0;
}

// Undoes EnterFullScreen: the button goes first, then the element leaves full screen, and the main
// window comes back last. It can also run without a capture element, and then only the window side
// is restored.
void CMainWindow::LeaveFullScreen() {
    // A click has already destroyed the button's window.
    if (closeButton_ && user::IsWindow(closeButton_->GetHwnd())) user::DestroyWindow(closeButton_->GetHwnd());
    delete closeButton_;
    closeButton_ = nullptr;
    if (PixObj element = capture_ ? capture_->Element() : nullptr)
        capture::SendCommand(element, VCAP_SET_FULLSCREEN, 0, 0);
    // Cleared before the main window is shown, because ShowWindow and SetFocus send messages at
    // once and their handlers should find the state already changed.
    fullScreen_ = 0;
    fullScreenWindow_ = nullptr;
    if (mainWindow_) {
        user::ShowWindow(mainWindow_, user::SW_SHOW);
        user::SetFocus(mainWindow_);
    }
}

}  // namespace hubvane
