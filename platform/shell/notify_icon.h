// The notification area: Shell_NotifyIconW and the tray's popup menu. Without a desktop watcher the
// area is a recording one: it keeps the icons, and tests play the user through clickNotifyIcon and
// the menu chooser.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace platform::shell {

constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char16_t szTip[128];
};

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// What the area shows.
struct NotifyIcon {
    HWND window;
    UINT id;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
};
std::vector<NotifyIcon> notifyIcons();
// Sends the icon's callback message (wParam id, lParam mouse message) to its window, as a click
// of the user does. False when there is no such icon.
bool clickNotifyIcon(UINT id, UINT mouseMessage);
// Forgets every icon (tests).
void resetNotifyArea();

// The popup menu of a tray icon: items of text and command (0 is a separator).
struct MenuItem {
    std::u16string text;
    UINT command;
};
// Shows the menu at (x, y) owned by `owner`; the chosen command arrives as WM_COMMAND posted to the
// owner. The recording area asks the chooser (none: nothing is chosen).
void TrackTrayMenu(const std::vector<MenuItem>& items, int x, int y, HWND owner);
using MenuChooser = std::function<UINT(const std::vector<MenuItem>& items)>;
void setMenuChooser(MenuChooser chooser);
// The items of the last menu shown (tests).
std::vector<MenuItem> lastTrayMenu();

}  // namespace platform::shell
