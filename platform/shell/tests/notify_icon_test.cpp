// Tests of the recording notification area: add, modify, delete and click.
#include "platform/shell/notify_icon.h"

#include <gtest/gtest.h>

#include "platform/user/messages.h"

namespace {

using namespace platform;

// Follows one icon through its life in the notification area and checks what its window hears. The
// test makes a window served by Proc, adds an icon for it, changes the tip, clicks the icon and
// deletes it. The click comes back as message 1124, which Proc stores in g_seen for the test to
// compare. The order matters, since modifying before the add and deleting a second time are
// expected to fail.
struct Seen {
    UINT msg = 0;
    WPARAM w = 0;
    LPARAM l = 0;
};
Seen g_seen;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // Other messages, such as those sent while the window is created, must not overwrite the
    // recorded click.
    if (msg == 1124) g_seen = {msg, w, l};
    return user::DefWindowProcW(hwnd, msg, w, l);
}

TEST(NotifyArea, AddModifyDeleteAndClick) {
    shell::resetNotifyArea();
    user::WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"NotifyTest";
    user::RegisterClassW(&wc);
    HWND hwnd =
        user::CreateWindowExW(0, u"NotifyTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    shell::NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = hwnd;
    d.uID = 1;
    d.uFlags = shell::NIF_MESSAGE | shell::NIF_TIP;
    d.uCallbackMessage = 1124;
    std::u16string tip = u"Camera Properties";
    // copy writes no terminator; the zeros from d{} end the text.
    tip.copy(d.szTip, tip.size());
    EXPECT_FALSE(shell::Shell_NotifyIconW(shell::NIM_MODIFY, &d));  // not there yet
    EXPECT_TRUE(shell::Shell_NotifyIconW(shell::NIM_ADD, &d));
    EXPECT_FALSE(shell::Shell_NotifyIconW(shell::NIM_ADD, &d));  // twice
    ASSERT_EQ(shell::notifyIcons().size(), 1u);
    EXPECT_EQ(shell::notifyIcons()[0].tip, u"Camera Properties");

    d.uFlags = shell::NIF_TIP;
    std::u16string other = u"Other";
    // The new tip is shorter than the old one and copy adds no terminator: without the zeros the
    // buffer would read "Othera Properties".
    std::fill(std::begin(d.szTip), std::end(d.szTip), u'\0');
    other.copy(d.szTip, other.size());
    EXPECT_TRUE(shell::Shell_NotifyIconW(shell::NIM_MODIFY, &d));
    EXPECT_EQ(shell::notifyIcons()[0].tip, u"Other");
    EXPECT_EQ(shell::notifyIcons()[0].callbackMessage, 1124u);

    // The click names the icon by uID: the id comes back in w, the mouse message in l.
    EXPECT_TRUE(shell::clickNotifyIcon(1, user::WM_LBUTTONDBLCLK));
    EXPECT_EQ(g_seen.w, 1u);
    EXPECT_EQ(g_seen.l, static_cast<LPARAM>(user::WM_LBUTTONDBLCLK));
    EXPECT_FALSE(shell::clickNotifyIcon(2, user::WM_LBUTTONDBLCLK));

    EXPECT_TRUE(shell::Shell_NotifyIconW(shell::NIM_DELETE, &d));
    EXPECT_FALSE(shell::Shell_NotifyIconW(shell::NIM_DELETE, &d));
    EXPECT_TRUE(shell::notifyIcons().empty());
    EXPECT_FALSE(shell::Shell_NotifyIconW(shell::NIM_ADD, nullptr));
    user::DestroyWindow(hwnd);
}

}  // namespace
