// The notification area: Shell_NotifyIconW, the recording area and the tray's popup menu.
#include "platform/shell/notify_icon.h"

#include <mutex>

#include "platform/shell/status_notifier.h"
#include "platform/user/messages.h"

namespace platform::shell {

namespace {

// Keeps the tray icons in one list for the whole process and shows them on the session bus when a
// watcher is available. Shell_NotifyIconW changes the list through Record first and then passes
// the resulting icon on. A menu goes to the bus as well, or else to the chooser, whose answer is
// posted to the owner. One lock guards all the fields; the bus, the chooser and window procedures
// are called after it is released.
struct Area {
    std::mutex lock;
    std::vector<NotifyIcon> icons;
    MenuChooser chooser;
    std::vector<MenuItem> lastMenu;
};

Area& area() {
    static Area a;
    return a;
}

std::u16string TipOf(const NOTIFYICONDATAW& d) {
    std::u16string tip;
    // Stops at the terminator or at the end of the array, so a tip that fills szTip completely is
    // still read within bounds.
    for (size_t i = 0; i < std::size(d.szTip) && d.szTip[i]; ++i) tip.push_back(d.szTip[i]);
    return tip;
}

}  // namespace

namespace {

// The recording area; the icon as it stands afterwards goes to *changed.
BOOL Record(DWORD message, const NOTIFYICONDATAW& d, NotifyIcon* changed) {
    Area& a = area();
    std::lock_guard guard(a.lock);
    // An icon is known by window and id together; two windows may use the same id.
    auto it = a.icons.begin();
    while (it != a.icons.end() && !(it->window == d.hWnd && it->id == d.uID)) ++it;
    switch (message) {
        case NIM_ADD: {
            if (it != a.icons.end()) return FALSE;
            NotifyIcon icon{d.hWnd, d.uID, 0, nullptr, {}};
            // Parts whose flag is not set stay zero, null or empty.
            if (d.uFlags & NIF_MESSAGE) icon.callbackMessage = d.uCallbackMessage;
            if (d.uFlags & NIF_ICON) icon.icon = d.hIcon;
            if (d.uFlags & NIF_TIP) icon.tip = TipOf(d);
            a.icons.push_back(icon);
            *changed = icon;
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == a.icons.end()) return FALSE;
            // Parts whose flag is not set keep their earlier value.
            if (d.uFlags & NIF_MESSAGE) it->callbackMessage = d.uCallbackMessage;
            if (d.uFlags & NIF_ICON) it->icon = d.hIcon;
            if (d.uFlags & NIF_TIP) it->tip = TipOf(d);
            *changed = *it;
            return TRUE;
        case NIM_DELETE:
            if (it == a.icons.end()) return FALSE;
            *changed = *it;
            // Erasing invalidates the iterator, so the icon is copied out first.
            a.icons.erase(it);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (!data || !data->hWnd) return FALSE;
    NotifyIcon icon{};
    if (!Record(message, *data, &icon)) return FALSE;
    // Where the desktop offers a watcher the icon is shown on the session bus as well.
    if (!sni::available()) return TRUE;
    switch (message) {
        case NIM_ADD:
            if (sni::add(icon)) return TRUE;
            // Takes the record back, or a later NIM_ADD for the same window and id would be
            // refused as a duplicate.
            Record(NIM_DELETE, *data, &icon);
            return FALSE;
        case NIM_MODIFY:
            sni::modify(icon);
            return TRUE;
        // Only NIM_DELETE gets here, because Record returns FALSE for unknown messages.
        default:
            sni::remove(icon.window, icon.id);
            return TRUE;
    }
}

std::vector<NotifyIcon> notifyIcons() {
    std::lock_guard guard(area().lock);
    return area().icons;
}

bool clickNotifyIcon(UINT id, UINT mouseMessage) {
    NotifyIcon target{};
    bool found = false;
    {
        // The icon is copied so that the lock is free before SendMessageW: the window's handler
        // runs inside that call and may change its icon, which takes the same non-recursive lock.
        // Only the id is compared, and the last match wins.
        std::lock_guard guard(area().lock);
        for (const auto& icon : area().icons)
            if (icon.id == id) target = icon, found = true;
    }
    if (!found || !target.callbackMessage) return false;
    user::SendMessageW(target.window, target.callbackMessage, id, mouseMessage);
    return true;
}

void resetNotifyArea() {
    std::lock_guard guard(area().lock);
    area().icons.clear();
    area().lastMenu.clear();
}

void TrackTrayMenu(const std::vector<MenuItem>& items, int, int, HWND owner) {
    if (sni::available()) {
        {
            std::lock_guard guard(area().lock);
            area().lastMenu = items;
        }
        sni::showMenu(items, owner);
        return;
    }
    MenuChooser chooser;
    {
        std::lock_guard guard(area().lock);
        area().lastMenu = items;
        chooser = area().chooser;
    }
    // Runs on a copy with the lock released, so the chooser may itself use the functions here.
    // Without a chooser the command is 0 and nothing is posted.
    UINT command = chooser ? chooser(items) : 0;
    if (command) user::PostMessageW(owner, user::WM_COMMAND, command, 0);
}

void setMenuChooser(MenuChooser chooser) {
    std::lock_guard guard(area().lock);
    area().chooser = std::move(chooser);
}

std::vector<MenuItem> lastTrayMenu() {
    std::lock_guard guard(area().lock);
    return area().lastMenu;
}

}  // namespace platform::shell
