// Commands every skin control answers: size, layout, parent, visibility, margins, layers and marks.
#include <algorithm>

#include "platform/glimfold/control_kinds.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/user.h"

namespace platform::glimfold::detail {

using namespace pixcore;

// Holds the commands shared by all skin controls, and the helpers that turn command values into
// strings and back. Requests are sorted by group first, then group 3 by command, and what remains
// goes to the framework's default. Changes that affect placement, such as size, margins,
// visibility or parent, end in `relayout`, while changes of appearance alone only ask for a
// redraw. Out-pointers in `p2` are checked for null before use.
std::u16string wideArgument(PixValue p) {
    return p ? std::u16string(reinterpret_cast<const char16_t*>(p)) : std::u16string();
}

// `max` counts the terminator, so at most `max - 1` units of text are copied; a `max` of 1 yields
// an empty string, and a null buffer or a `max` of 0 or less writes nothing.
void copyWideArgument(const std::u16string& s, PixValue buffer, int max) {
    if (!buffer || max <= 0) return;
    auto* out = reinterpret_cast<char16_t*>(buffer);
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(max - 1));
    std::copy_n(s.data(), n, out);
    out[n] = 0;
}

PixValue elementCommand(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    Control* c = controlOf(o);
    if (!c) return frameworkDefault(o, g, cmd, p1, p2);
    if (g == 1 && cmd == 3) {
        if (auto* s = reinterpret_cast<int32_t*>(p2)) s[0] = c->width, s[1] = c->height;
        return 1;
    }
    if (g == 2) {
        PixObj root = rootOf(o);
        Control* rc = controlOf(root);
        // Only a root shown in a window has `window` set, which is why the lookup climbs to the
        // root first.
        if (cmd == 4) return rc->window ? rc->window->object() : 0;
        if (cmd == 2) {
            relayout(o);
            return 1;
        }
        return 0;
    }
    if (g == 18) {
        auto* m = reinterpret_cast<int32_t*>(p2);
        if (!m) return 0;
        if (cmd == 1) std::copy_n(c->margin, 4, m);
        if (cmd == 2) {
            std::copy_n(m, 4, c->margin);
            relayout(o);
        }
        return cmd == 1 || cmd == 2;
    }
    if (g == 13) {
        if (cmd == 1) return 2;
        if (cmd == 2) return reinterpret_cast<PixValue>(layerOf(o, static_cast<int>(p1)));
        return 0;
    }
    if (g == 39 && (cmd == 1 || cmd == 2)) {
        // Command 2 clears the mark whatever `p1` holds. The flag must be set before
        // `scheduleMarked`, because event 16 goes only to controls still marked when it is due.
        c->marked = cmd == 1 ? p1 != 0 : false;
        requestRedraw(o);
        if (c->marked) scheduleMarked(o);
        return 1;
    }
    if (g != 3) return frameworkDefault(o, g, cmd, p1, p2);
    switch (cmd) {
        case 2:
            relayout(o);
            return 1;
        case 3:
            return 1;  // elements place what they own here
        case 0x80000000u:
            layoutChildren(o);
            return 1;
        case 4:
            requestRedraw(o);
            return 1;
        case 5: {
            POINT p = clientPosition(o);
            if (auto* out = reinterpret_cast<int32_t*>(p2)) out[0] = p.x, out[1] = p.y;
            return 1;
        }
        case 6:
            return reinterpret_cast<PixValue>(c->parent);
        case 7:
            return c->visible ? 1 : 0;
        case 8:
            // Setting the same visibility again skips the layout pass.
            if (c->visible != (p1 != 0)) {
                c->visible = p1 != 0;
                relayout(o);
            }
            return 1;
        case 9:
            return c->enabled ? 1 : 0;
        case 10:
            c->enabled = p1 != 0;
            if (c->editWindow) user::EnableWindow(c->editWindow, c->enabled);
            requestRedraw(o);
            return 1;
        case 11: {
            PixObj parent = reinterpret_cast<PixObj>(p1);
            if (parent && !controlOf(parent)) return 0;
            // Starts at the new parent itself, so making a control its own parent is refused too.
            // Both refusals come before the tree is touched, leaving the control where it was.
            for (PixObj a = parent; a; a = controlOf(a)->parent)
                if (a == o) return 0;  // no cycles
            PixObj old = c->parent;
            // The parent's child list holds a reference that `detach` may drop, possibly the last
            // one. This extra reference keeps the object alive until the new parent has taken it.
            Pix0Retain(o);
            detach(o);
            // The old parent is laid out separately because the new one may belong to another
            // tree, which its own `relayout` below would not reach.
            if (old) relayout(old);
            if (parent) insertChild(parent, o, p2);
            Pix0Release(o);
            if (parent) relayout(parent);
            return 1;
        }
        case 22:
            return 1;  // one state: the control itself
        case 23:
            return reinterpret_cast<PixValue>(o);
        case 31:
        case 33:
            if (auto* s = reinterpret_cast<int32_t*>(p2)) {
                s[0] = cmd == 31 ? c->skinWidth : c->width;
                s[1] = cmd == 31 ? c->skinHeight : c->height;
            }
            return 1;
        case 34:
            if (auto* s = reinterpret_cast<const int32_t*>(p2)) {
                // Each side is limited on its own: a request for -5 by 20000 becomes 0 by 16384.
                int w = std::clamp(s[0], 0, 16384), h = std::clamp(s[1], 0, 16384);
                // Compared after clamping, so a request that changes nothing fires no event; a
                // handler that sets the same size again therefore doesn't loop.
                if (w != c->width || h != c->height) {
                    c->width = w;
                    c->height = h;
                    relayout(o);
                    fire(o, kEventMoved, 0);
                }
            }
            return 1;
        case 62:
            c->cursorKind = static_cast<int>(p1);
            // Keeps the caller's pointer, not the value behind it.
            c->cursorVariable = reinterpret_cast<PixValue*>(p2);
            return 1;
        case 79:
            c->tooltip = wideArgument(p2);
            return 1;
        default:
            return frameworkDefault(o, g, cmd, p1, p2);
    }
}

}  // namespace platform::glimfold::detail
