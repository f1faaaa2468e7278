// The notification area on the session bus: a StatusNotifierItem per icon, registered with the
// desktop's watcher. Activation and context-menu requests arrive as the icon's callback message; the
// tray menu is published as a dbusmenu whose clicks arrive as WM_COMMAND.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/notify_icon.h"

namespace platform::shell::sni {

// True when a watcher owns its name on the session bus (connects on first use).
bool available();
// Shows, updates or removes an icon. False when the bus refused.
bool add(const NotifyIcon& icon);
bool modify(const NotifyIcon& icon);
void remove(HWND window, UINT id);
// Publishes the menu of the tray; a click on an item posts WM_COMMAND to `owner`.
void showMenu(const std::vector<MenuItem>& items, HWND owner);

}  // namespace platform::shell::sni
