// Commands of text-bearing controls: their text, check and radio state, menu item labels, edit limits.
#include "platform/glimfold/control_kinds.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace platform::glimfold::detail {

// Answers the commands that read and write a control's text, its check or radio state, a menu
// item's label and an edit's length limit. Each command function first decides from the group and
// command numbers whether the request is its own and reports that through `handled`; when it is
// false the return value means nothing. While a control has an edit window, that window holds the
// current text, so reads go to it and writes go to both it and the stored copy.
std::u16string controlText(const Control& c) {
    if (!c.editWindow) return c.text;
    int n = user::GetWindowTextLengthW(c.editWindow);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    user::GetWindowTextW(c.editWindow, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

void setComboText(Control* c, const std::u16string& text) {
    c->text = text;
    if (c->editWindow) user::SetWindowTextW(c->editWindow, text.c_str());
}

PixValue textCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                     bool& handled) {
    handled = false;
    if (g != 21) return 0;
    if (cmd == 26) {
        handled = true;
        // `p1` is the buffer size including the terminator, while the result is the full length:
        // "Hello" with `p1` 4 copies "Hel" and returns 5.
        copyWideArgument(controlText(*c), p2, static_cast<int>(p1));
        return static_cast<PixValue>(controlText(*c).size());
    }
    if (cmd == 27) {
        handled = true;
        c->text = wideArgument(p2);
        if (c->editWindow) user::SetWindowTextW(c->editWindow, c->text.c_str());
        requestRedraw(o);
        return 1;
    }
    return 0;
}

PixValue checkCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue, bool& handled) {
    handled = g == (c->kind == Kind::Check ? 19u : 20u) && (cmd == 1 || cmd == 2);
    if (!handled) return 0;
    if (cmd == 1) return c->state;
    c->state = p1 != 0;
    // Only switching a radio on touches its siblings; switching one off can leave the group with
    // none on.
    if (c->kind == Kind::Radio && c->state && c->parent)
        for (PixObj s : controlOf(c->parent)->children)
            if (s != o && controlOf(s)->kind == Kind::Radio) controlOf(s)->state = 0;
    requestRedraw(o);
    return 1;
}

PixValue menuItemCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue, PixValue p2,
                         bool& handled) {
    handled = g == 42 && cmd == 22;
    if (!handled) return 0;
    c->text = wideArgument(p2);
    requestRedraw(o);
    return 1;
}

PixValue editCommand(PixObj, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue, bool& handled) {
    handled = g == 24;
    if (!handled) return 0;
    if (cmd == 3) {
        // Kept in the control as well, so the limit is recorded even when there is no edit window
        // yet.
        c->editLimit = static_cast<int>(p1);
        if (c->editWindow) user::SendMessageW(c->editWindow, user::EM_LIMITTEXT, p1, 0);
        return 1;
    }
    if (cmd == 6) return reinterpret_cast<PixValue>(c->editWindow);
    return 0;
}

}  // namespace platform::glimfold::detail
