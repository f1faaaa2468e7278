#include "platform/shell/notify_icon.h"

#include <mutex>

#include "platform/user/messages.h"

namespace platform::shell {

namespace {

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
    for (size_t i = 0; i < std::size(d.szTip) && d.szTip[i]; ++i) tip.push_back(d.szTip[i]);
    return tip;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (!data || !data->hWnd) return FALSE;
    Area& a = area();
    std::lock_guard guard(a.lock);
    auto it = a.icons.begin();
    while (it != a.icons.end() && !(it->window == data->hWnd && it->id == data->uID)) ++it;
    switch (message) {
        case NIM_ADD: {
            if (it != a.icons.end()) return FALSE;
            NotifyIcon icon{data->hWnd, data->uID, 0, nullptr, {}};
            if (data->uFlags & NIF_MESSAGE) icon.callbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) icon.icon = data->hIcon;
            if (data->uFlags & NIF_TIP) icon.tip = TipOf(*data);
            a.icons.push_back(icon);
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == a.icons.end()) return FALSE;
            if (data->uFlags & NIF_MESSAGE) it->callbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) it->icon = data->hIcon;
            if (data->uFlags & NIF_TIP) it->tip = TipOf(*data);
            return TRUE;
        case NIM_DELETE:
            if (it == a.icons.end()) return FALSE;
            a.icons.erase(it);
            return TRUE;
        default:
            return FALSE;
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
    MenuChooser chooser;
    {
        std::lock_guard guard(area().lock);
        area().lastMenu = items;
        chooser = area().chooser;
    }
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
