// Skinned dialogs and the skinned message box: how a run ends (buttons, title-bar Close, Escape, the
// system Close), which buttons a set shows, the window's place, title and corners, and the windows kept
// disabled around nested dialogs.
#include "app/shell/windows/skin_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/shell/windows/skin_message.h"
#include "framework_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/user/automation.h"

using namespace hubvane;
using hubvane::test::FrameworkApp;
using hubvane::test::HubvaneSandbox;
namespace user = platform::user;
namespace gdi = platform::gdi;
namespace pixcore = platform::pixcore;

using namespace platform::glimfold;

namespace {

// Runs one step each time a loop waits; a step may open a nested dialog, whose loop runs the next steps.
class Steps {
  public:
    explicit Steps(std::deque<std::function<void()>> steps) : steps_(std::move(steps)) {
        user::setIdleHook([this] {
            // Hang guard: a run that outlives its steps is ended, so the test fails instead of waiting.
            if (steps_.empty()) {
                user::PostQuitMessage(0);
                return true;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return true;
        });
    }
    ~Steps() { user::setIdleHook(nullptr); }
    bool done() const { return steps_.empty(); }

  private:
    std::deque<std::function<void()>> steps_;
};

// Centre of a control of the dialog, in its client area.
POINT centreOf(pixcore::PixObj root, const char* name) {
    pixcore::PixObj c = FindSkinControl(root, name);
    int32_t at[2] = {0, 0}, size[2] = {0, 0};
    pixcore::Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
    pixcore::Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    return {at[0] + size[0] / 2, at[1] + size[1] / 2};
}

bool visible(pixcore::PixObj root, const char* name) {
    return pixcore::Pix0Inter(FindSkinControl(root, name), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
}

// A message dialog whose window the steps can reach.
struct Message {
    Message(int buttons, HWND owner = nullptr) : dialog(buttons, u"Delete the picture?", owner) {}
    CSkinMessageDialog dialog;
    void click(const char* name) const {
        POINT p = centreOf(dialog.GetRoot(), name);
        user::click(dialog.GetHwnd(), p.x, p.y);
    }
};

}  // namespace

TEST(AppShellSkinDialog, HowAMessageRunEnds) {
    struct Case {
        const char* what;
        int buttons;
        std::function<void(Message&)> act;
        int result;
    } cases[] = {
        {"OK", kMessageOk, [](Message& m) { m.click("butn_OK"); }, 1},
        {"Cancel", kMessageOkCancel, [](Message& m) { m.click("butn_Cancel"); }, 2},
        {"title-bar Close", kMessageOk, [](Message& m) { m.click("butn_Close"); }, 2},
        {"Escape", kMessageOk, [](Message&) { user::pressKey(user::VK_ESCAPE); }, 2},
        {"Escape to the main window", kMessageOkCancel,
         [](Message&) {
             user::PostMessageW(AppContext::GetMainHwnd(), user::WM_KEYDOWN, user::VK_ESCAPE, 1);
         },
         2},
        {"system Close", kMessageOk,
         [](Message& m) { user::PostMessageW(m.dialog.GetHwnd(), user::WM_SYSCOMMAND, user::SC_CLOSE, 0); },
         2},
        {"Yes, though hidden", kMessageOk,
         [](Message& m) {
             pixcore::Pix0FireEvent(FindSkinControl(m.dialog.GetRoot(), "butn_Yes"),
                                    platform::glimfold::kEventClicked, 0);
         },
         6},
    };
    for (const Case& c : cases) {
        FrameworkApp app;
        Message m(c.buttons);
        bool okShown = false, cancelShown = true, yesShown = true, disabled = false;
        RECT place{};
        std::u16string title(64, u'\0');
        bool cornerCut = false;
        Steps steps({[&] {
            okShown = visible(m.dialog.GetRoot(), "butn_OK");
            cancelShown = visible(m.dialog.GetRoot(), "butn_Cancel");
            yesShown = visible(m.dialog.GetRoot(), "butn_Yes") || visible(m.dialog.GetRoot(), "butn_No");
            disabled = !user::IsWindowEnabled(app.main());
            user::GetWindowRect(m.dialog.GetHwnd(), &place);
            title.resize(static_cast<size_t>(user::GetWindowTextW(m.dialog.GetHwnd(), title.data(), 64)));
            HRGN r = gdi::CreateRectRgn(0, 0, 0, 0);
            cornerCut = user::GetWindowRgn(m.dialog.GetHwnd(), r) != gdi::ERROR &&
                        !gdi::PtInRegion(r, 0, 0) && gdi::PtInRegion(r, 6, 6);
            gdi::DeleteObject(r);
            c.act(m);
        }});
        EXPECT_EQ(m.dialog.DoModal(1), c.result) << c.what;
        EXPECT_TRUE(steps.done()) << c.what;
        EXPECT_TRUE(okShown) << c.what;
        EXPECT_EQ(cancelShown, c.buttons == kMessageOkCancel) << c.what;
        EXPECT_FALSE(yesShown) << c.what;
        EXPECT_TRUE(disabled) << c.what;
        EXPECT_TRUE(user::IsWindowEnabled(app.main())) << c.what;
        // Centred on the screen (1024 x 768) with the application's title and cut corners.
        EXPECT_EQ(place.left, (1024 - 300) / 2) << c.what;
        EXPECT_EQ(place.top, (768 - 140) / 2) << c.what;
        EXPECT_EQ(title, u"Orvane Hubvane") << c.what;
        EXPECT_TRUE(cornerCut) << c.what;
        EXPECT_EQ(m.dialog.GetHwnd(), nullptr) << c.what;  // the window is gone
        EXPECT_EQ(GetDialogParentWindow(), app.main()) << c.what;
    }
}

namespace {

// Runs a function when its window gets WM_APP: what a handler of the running dialog does.
std::function<void()> g_posted;
LRESULT postedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == user::WM_APP && g_posted) {
        auto f = std::move(g_posted);
        f();
        return 0;
    }
    return user::DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND postTarget() {
    user::WNDCLASSW wc{};
    wc.lpfnWndProc = postedProc;
    wc.lpszClassName = u"SkinDialogTestPost";
    user::RegisterClassW(&wc);
    return user::CreateWindowExW(0, u"SkinDialogTestPost", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
}

}  // namespace

TEST(AppShellSkinDialog, NestedMessageIsOwnedByTheRunningDialog) {
    FrameworkApp app;
    HWND main = app.main();
    HWND target = postTarget();
    Message outer(kMessageOkCancel);
    HWND outerHwnd = nullptr, innerHwnd = nullptr;
    bool outerDisabledDuringInner = false, mainDisabledDuringInner = false;
    bool outerEnabledAfter = false, mainDisabledAfter = false;
    int inner = -1;
    Steps steps({[&] {
                     outerHwnd = outer.dialog.GetHwnd();
                     g_posted = [&] {
                         // A message box with owner 0 from inside the running dialog.
                         inner = ShowSkinMessage(nullptr, u"Are you sure?", kMessageOk);
                         outerEnabledAfter = user::IsWindowEnabled(outerHwnd) != 0;
                         mainDisabledAfter = !user::IsWindowEnabled(main);
                     };
                     user::PostMessageW(target, user::WM_APP, 0, 0);
                 },
                 [&] {
                     innerHwnd = GetDialogParentWindow();
                     outerDisabledDuringInner = !user::IsWindowEnabled(outerHwnd);
                     mainDisabledDuringInner = !user::IsWindowEnabled(main);
                     user::PostMessageW(innerHwnd, user::WM_KEYDOWN, user::VK_ESCAPE, 1);
                 },
                 [&] { outer.click("butn_OK"); }});
    EXPECT_EQ(outer.dialog.DoModal(1), 1);
    EXPECT_TRUE(steps.done());
    EXPECT_EQ(inner, 2);
    EXPECT_NE(innerHwnd, nullptr);  // the inner dialog's own window was the parent then
    EXPECT_NE(innerHwnd, outerHwnd);
    EXPECT_TRUE(outerDisabledDuringInner);
    EXPECT_TRUE(mainDisabledDuringInner);
    EXPECT_TRUE(outerEnabledAfter);
    EXPECT_TRUE(mainDisabledAfter);  // the outer dialog still ran
    EXPECT_TRUE(user::IsWindowEnabled(main));
    EXPECT_EQ(user::GetActiveWindow(), main);
    EXPECT_EQ(GetDialogParentWindow(), main);
    user::DestroyWindow(target);
}

TEST(AppShellSkinDialog, ModelessRunAndFailures) {
    FrameworkApp app;
    {
        Message m(kMessageOk);
        EXPECT_EQ(m.dialog.DoModal(0), 1);  // returns at once, the window stays
        HWND hwnd = m.dialog.GetHwnd();
        ASSERT_NE(hwnd, nullptr);
        EXPECT_TRUE(user::IsWindowVisible(hwnd));
        m.dialog.EndModal(7);
        EXPECT_EQ(m.dialog.GetHwnd(), nullptr);
        EXPECT_FALSE(user::IsWindow(hwnd));
        EXPECT_EQ(m.dialog.GetResult(), 7);
    }
    // No skin file: no window, no loop, the initial result.
    struct Missing : CSkinDialog {
        Missing() : CSkinDialog(nullptr, 1) { skinFile_ = u"no_such.lui"; }
        int OnInitDialog() override {
            ++hooks;
            return CSkinDialog::OnInitDialog();
        }
        int hooks = 0;
    } missing;
    EXPECT_EQ(missing.DoModal(1), 1);
    EXPECT_EQ(missing.hooks, 0);
    EXPECT_TRUE(user::IsWindowEnabled(app.main()));
}

TEST(AppShellSkinDialog, MessageWithoutFrameworkAnswersOne) {
    HubvaneSandbox box;
    EXPECT_EQ(ShowSkinMessage(nullptr, nullptr, kMessageOkCancel), 1);
}
