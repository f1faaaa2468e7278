// Skin controls for the automation: "WINDOW/@name" finds a control of a skin window, its place, text and
// the points of its items.
#include <algorithm>

#include "platform/glimfold/control.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace platform::glimfold::detail {

namespace {

SkinWindow* skinWindowOf(HWND hwnd) {
    char16_t cls[32] = {};
    if (!hwnd || user::GetClassNameW(hwnd, cls, 32) <= 0 || std::u16string_view(cls) != kSkinWindowClass)
        return nullptr;
    return reinterpret_cast<SkinWindow*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
}

// The first shown control of that name: mode panels repeat names (each has its own butn_Delete).
PixObj findShown(PixObj object, std::string_view name) {
    for (PixObj child : controlOf(object)->children) {
        if (name == Pix0GetName(child) && effectivelyVisible(child)) return child;
        if (PixObj f = findShown(child, name)) return f;
    }
    return nullptr;
}

bool findDrawn(HWND hwnd, std::string_view name, user::DrawnControl& out) {
    SkinWindow* w = skinWindowOf(hwnd);
    if (!w) return false;
    PixObj o = findShown(w->root(), name);
    Control* c = o ? controlOf(o) : nullptr;
    if (!c || !effectivelyVisible(o)) return false;
    const POINT at = clientPosition(o);
    out.rect = {at.x, at.y, at.x + c->width, at.y + c->height};
    out.textWindow = c->editWindow;
    out.text = controlText(*c);
    // Rows as the window's hit test reads them: a combo's popup below it, a list's rows from its top.
    if (c->kind == Kind::Combo) {
        out.opensPopup = true;
        const int row = std::max(1, c->height);
        for (size_t i = 0; i < c->items.size(); ++i)
            out.items.push_back(
                {c->items[i].text,
                 POINT{at.x + c->width / 2, at.y + c->height + static_cast<int>(i) * row + row / 2}});
    } else if (c->kind == Kind::List) {
        const int row = c->fontSize + 6;
        for (size_t i = 0; i < c->items.size(); ++i)
            out.items.push_back({c->items[i].text,
                                 POINT{at.x + c->width / 2, at.y + 1 + static_cast<int>(i) * row + row / 2}});
    }
    return true;
}

}  // namespace

void registerDrawnControlFinder() {
    user::setDrawnControlFinder(findDrawn);
}

}  // namespace platform::glimfold::detail
