// Top-level windows of the other processes of this logon session. A process that shares its windows
// (shareTopLevelWindows, which programs call at their start) answers on a socket "<session objects
// folder>/windows/<pid>.sock": "list" gives its windows (handle, style, minimised, title), "act HANDLE"
// brings one to the front (restored when minimised) on its own user-interface thread. Here they are handles
// of their own that EnumWindows, FindWindowW, IsWindow, GetWindowLongW (GWL_STYLE), GetWindowThreadProcessId,
// IsIconic, ShowWindow, BringWindowToTop, SetForegroundWindow and SetFocus understand.
#pragma once

#include <string>
#include <vector>

#include "platform/user/user_types.h"

namespace platform::user {

// From now on other processes of the session see this process's top-level windows (once per session
// folder). Without it the windows stay private to the process, as tests want.
void shareTopLevelWindows();

}  // namespace platform::user

namespace platform::user::detail {

bool isForeign(HWND hwnd);

struct ForeignWindow {
    HWND hwnd;  // the handle here
    DWORD processId;
    LONG style;
    bool iconic;
    std::u16string title;
};
// Every top-level window of the other processes, asked now.
std::vector<ForeignWindow> foreignWindows();
// The window's state asked now; false when it or its process is gone.
bool foreignWindow(HWND hwnd, ForeignWindow& out);
// Asks the owner to bring the window to the front; false when it is gone.
bool activateForeign(HWND hwnd);
// The message the owner's thread receives for that; handled by DispatchMessageW.
UINT foreignActivateMessage();

}  // namespace platform::user::detail
