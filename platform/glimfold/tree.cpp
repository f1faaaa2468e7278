// Control trees: parents and children, lookup by name, positions, layout of stacked containers.
#include <algorithm>
#include <cstring>

#include "platform/glimfold/control.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace platform::glimfold::detail {

using namespace pixcore;

// Keeps a tree of controls through the children list and parent pointer each holds, and works out
// where they lie. relayout is the full pass: from the root it runs layoutTree, then
// syncChildWindows, which places real edit windows at the computed positions, then requestRedraw.
// A parent holds a counted reference to its children, taken in insertChild and dropped in detach,
// while the parent pointer is not counted. fire wraps event delivery and counts nesting, so that
// marks queued by scheduleMarked go out once the outermost event has returned.
PixObj rootOf(PixObj object) {
    PixObj o = object;
    while (Control* c = controlOf(o)) {
        if (!c->parent) break;
        o = c->parent;
    }
    return o;
}

// Searches depth first in child order and compares a child before its own subtree, so the first
// match in that order wins. The starting object's own name is not compared.
PixObj findDescendant(PixObj object, std::string_view name) {
    Control* c = controlOf(object);
    if (!c) return nullptr;
    for (PixObj child : c->children) {
        if (name == Pix0GetName(child)) return child;
        if (PixObj f = findDescendant(child, name)) return f;
    }
    return nullptr;
}

void insertChild(PixObj parent, PixObj child, PixValue before) {
    Control* p = controlOf(parent);
    Control* c = controlOf(child);
    if (!p || !c) return;
    auto at = p->children.end();
    // Both 0 and -1 mean append, and so does a sibling that is not in this parent's list, because
    // at keeps its end position.
    if (before != -1 && before != 0) {
        auto it = std::find(p->children.begin(), p->children.end(), reinterpret_cast<PixObj>(before));
        if (it != p->children.end()) at = it;
    }
    Pix0Retain(child);
    p->children.insert(at, child);
    c->parent = parent;
}

void detach(PixObj child) {
    Control* c = controlOf(child);
    if (!c || !c->parent) return;
    Control* p = controlOf(c->parent);
    c->parent = nullptr;
    // The edit windows belong to the old tree's window.
    std::vector<PixObj> stack{child};
    // Walks the whole subtree, since an edit control may sit at any depth. Clearing editWindow
    // makes syncChildWindows create a fresh window if the subtree is inserted under another root.
    while (!stack.empty()) {
        Control* cc = controlOf(stack.back());
        stack.pop_back();
        if (cc->editWindow) {
            user::DestroyWindow(cc->editWindow);
            cc->editWindow = nullptr;
        }
        stack.insert(stack.end(), cc->children.begin(), cc->children.end());
    }
    auto it = std::find(p->children.begin(), p->children.end(), child);
    if (it != p->children.end()) {
        p->children.erase(it);
        // The parent's reference goes last, as it may be the one keeping the child alive.
        Pix0Release(child);
    }
}

// Adds up offsets until it reaches the control without a parent, whose own x and y are left out: a
// child at 5 inside a panel at 20 gives 25, wherever the root lies.
POINT clientPosition(PixObj object) {
    POINT p{0, 0};
    for (Control* c = controlOf(object); c && c->parent; c = controlOf(c->parent)) {
        p.x += c->x;
        p.y += c->y;
    }
    return p;
}

bool effectivelyVisible(PixObj object) {
    for (Control* c = controlOf(object); c; c = controlOf(c->parent))
        if (!c->visible) return false;
    return true;
}

// A built-in class missing from this table would be laid out through messages in layoutTree
// instead of directly.
bool isOutsideClass(PixObj object) {
    static const uint32_t builtIn[] = {kClassElement,  kClassContainer,  kClassButton,    kClassCheck,
                                       kClassRadio,    kClassRadioGroup, kClassText,      kClassScrollBar,
                                       kClassEdit,     kClassList,       kClassCombo,     kClassMenu,
                                       kClassMenuItem, kClassImage,      kClassAlbumBase, kClassGrid};
    uint32_t id = Pix0ClassOf(object);
    return std::find(std::begin(builtIn), std::end(builtIn), id) == std::end(builtIn);
}

void layoutChildren(PixObj object) {
    Control* c = controlOf(object);
    if (!c) return;
    if (c->kind == Kind::Grid) {
        layoutGrid(object);
    } else if (c->layout != Layout::None) {
        bool vertical = c->layout == Layout::Vertical;
        // The cursor starts at the margin along the stacking axis. With a top margin of 10,
        // spacing 4 and heights 20 and 30, the children land at y 10 and 34.
        int cursor = vertical ? c->margin[1] : c->margin[0];
        for (PixObj child : c->children) {
            Control* cc = controlOf(child);
            if (!cc->visible) continue;  // hidden children take no room
            if (vertical) {
                cc->x = c->margin[0];
                cc->y = cursor;
                cursor += cc->height + c->spacing;
            } else {
                cc->x = cursor;
                cc->y = c->margin[1];
                cursor += cc->width + c->spacing;
            }
        }
    }
    // The children may be replaced while an outside class lays itself out.
    std::vector<PixObj> children = c->children;
    // All are retained before the first layout, because laying out one child may remove a later
    // one from the tree.
    for (PixObj child : children) Pix0Retain(child);
    for (PixObj child : children) {
        layoutTree(child);
        Pix0Release(child);
    }
}

void layoutTree(PixObj object) {
    if (!controlOf(object)) return;
    if (isOutsideClass(object)) {
        // The class's own layout runs first and passes the message on to its parent, which lays out the
        // children; elements then place what they own (a preview window) into their rectangle.
        Pix0Retain(object);
        Pix0Inter(object, 3, 0x80000000u, 0, 0);
        Pix0Inter(object, 3, 3, 0, 0);
        Pix0Release(object);
        return;
    }
    layoutChildren(object);
}

void requestRedraw(PixObj object) {
    Control* r = controlOf(rootOf(object));
    if (r && r->window) r->window->invalidate();
}

void syncChildWindows(PixObj root) {
    Control* r = controlOf(root);
    if (!r || !r->window) return;
    HWND host = r->window->hwnd();
    std::vector<PixObj> stack{root};
    while (!stack.empty()) {
        PixObj o = stack.back();
        stack.pop_back();
        Control* c = controlOf(o);
        stack.insert(stack.end(), c->children.begin(), c->children.end());
        const bool comboBox = c->kind == Kind::Combo && c->editable;
        if (c->kind != Kind::Edit && !comboBox) continue;
        POINT p = clientPosition(o);
        // An editable combo's text box leaves its arrow free.
        const int width = comboBox ? std::max(1, c->width - c->height) : c->width;
        if (!c->editWindow) {
            DWORD style = user::WS_CHILD | user::ES_AUTOHSCROLL | user::WS_BORDER |
                          (c->password ? user::ES_PASSWORD : 0);
            c->editWindow = user::CreateWindowExW(0, u"Edit", c->text.c_str(), style, p.x, p.y, width,
                                                  c->height, host, nullptr, nullptr, nullptr);
            // The text limit and the disabled state are applied when the window is created; later
            // passes move it and refresh its visibility.
            if (c->editLimit > 0) user::SendMessageW(c->editWindow, user::EM_LIMITTEXT, c->editLimit, 0);
            if (!c->enabled) user::EnableWindow(c->editWindow, FALSE);
        } else {
            user::MoveWindow(c->editWindow, p.x, p.y, width, c->height, TRUE);
        }
        user::ShowWindow(c->editWindow, effectivelyVisible(o) ? user::SW_SHOW : user::SW_HIDE);
    }
}

void relayout(PixObj object) {
    PixObj root = rootOf(object);
    // Layout has to come first, since syncChildWindows reads the positions it writes.
    layoutTree(root);
    syncChildWindows(root);
    requestRedraw(root);
}

namespace {
int g_fireDepth = 0;
// Stops deliverMarks from entering itself: the fire it calls brings the depth back to 0 and would
// start a second delivery loop.
bool g_delivering = false;
std::vector<PixObj> g_marked;  // retained until their event 16 is delivered

// Event 16 to each control still marked, in the order they were marked; marks made meanwhile join the end.
void deliverMarks() {
    if (g_delivering) return;
    g_delivering = true;
    while (!g_marked.empty()) {
        PixObj o = g_marked.front();
        // Taken off the list before its event fires, so a handler can mark the same control again
        // and have it queued anew.
        g_marked.erase(g_marked.begin());
        if (Control* c = controlOf(o); c && c->marked) fire(o, kEventBeforeAction, 0);
        Pix0Release(o);
    }
    g_delivering = false;
}
}  // namespace

PixValue fire(PixObj object, PixValue event, PixValue data) {
    if (!object) return 0;
    // Keeps the object alive until its own handlers have returned, even if one of them drops the
    // last other reference.
    Pix0Retain(object);
    ++g_fireDepth;
    PixValue r = Pix0FireEvent(object, event, data);
    --g_fireDepth;
    Pix0Release(object);
    if (g_fireDepth == 0) deliverMarks();
    return r;
}

void scheduleMarked(PixObj object) {
    if (std::find(g_marked.begin(), g_marked.end(), object) == g_marked.end()) {
        Pix0Retain(object);
        g_marked.push_back(object);
    }
    // Marked outside any event: nothing is running to return first.
    if (g_fireDepth == 0) deliverMarks();
}

namespace {

PixObj hitIn(PixObj o, POINT p, int ox, int oy) {
    Control* c = controlOf(o);
    if (!c->visible) return nullptr;
    int x = ox + c->x, y = oy + c->y;
    // The root's rectangle starts at the client origin whatever its x and y say, which matches
    // clientPosition.
    if (c->parent == nullptr) x = ox, y = oy;
    // The right and bottom edges are exclusive: x 10 with width 50 covers 10 to 59. A child
    // reaching beyond its parent cannot be hit there, as the parent is tested first.
    if (p.x < x || p.y < y || p.x >= x + c->width || p.y >= y + c->height) return nullptr;
    // Later children are drawn on top, so they are hit first.
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it)
        if (PixObj h = hitIn(*it, p, x, y)) return h;
    return o;
}

}  // namespace

PixObj hitTest(PixObj root, POINT point) {
    return controlOf(root) ? hitIn(root, point, 0, 0) : nullptr;
}

}  // namespace platform::glimfold::detail
