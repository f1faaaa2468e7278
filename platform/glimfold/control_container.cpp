// Commands of containers (children, bindings, finding by name), radio groups and menu bars.
#include <cstring>
#include <vector>

#include "platform/glimfold/control_kinds.h"

namespace platform::glimfold::detail {

using namespace pixcore;

// Answers commands that work on a control's children: counting and indexing them, binding event
// handlers by name, choosing one radio of a group, and looking up menu items or an open menu.
// Radio groups look at direct children only, while bindings and menus search the whole subtree.
// Names and output buffers arrive as raw pointers in `p2`, and null is accepted for each of them.
PixValue containerCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                          bool& handled) {
    handled = false;
    if (g != 4) return 0;
    handled = true;
    switch (cmd) {
        case 5:
            return static_cast<PixValue>(c->children.size());
        case 6:
            return p1 >= 0 && static_cast<size_t>(p1) < c->children.size()
                       ? reinterpret_cast<PixValue>(c->children[p1])
                       : 0;
        case 9: {
            auto* table = reinterpret_cast<const SkinEventBinding*>(p2);
            if (!table) return 0;
            PixValue bound = 0;
            // Ends at `p1` entries or at the first null name, whichever comes first.
            for (PixValue i = 0; i < p1 && table[i].name; ++i) {
                PixObj target = findDescendant(o, table[i].name);
                // A name the skin lacks is skipped and not counted, so 3 entries with one unknown
                // name return 2.
                if (!target) continue;
                Pix0Inter(target, 3, kPixSetCallback, reinterpret_cast<PixValue>(table[i].handler),
                          table[i].handler ? table[i].context : 0);
                ++bound;
            }
            return bound;
        }
        case 12:
            return p2 ? reinterpret_cast<PixValue>(findDescendant(o, reinterpret_cast<const char*>(p2))) : 0;
        default:
            // Unlike menus with their group, containers hand unknown commands of group 4 back, so
            // the element's commands still get a turn.
            handled = false;
            return 0;
    }
}

PixValue radioGroupCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue, PixValue p2,
                           bool& handled) {
    handled = g == 22 && (cmd == 1 || cmd == 2);
    if (!handled) return 0;
    if (cmd == 1) {
        for (PixObj s : c->children)
            if (controlOf(s)->kind == Kind::Radio && controlOf(s)->state) {
                if (auto* out = reinterpret_cast<char*>(p2)) {
                    // The buffer must hold 256 bytes even for a short name: strncpy pads with
                    // zeros up to 255, and it adds no terminator to a longer name, hence the next
                    // line.
                    std::strncpy(out, Pix0GetName(s), 255);
                    out[255] = 0;
                }
                return 1;
            }
        if (auto* out = reinterpret_cast<char*>(p2)) out[0] = 0;
        return 0;
    }
    const char* name = reinterpret_cast<const char*>(p2);
    PixValue found = 0;
    for (PixObj s : c->children)
        if (controlOf(s)->kind == Kind::Radio) {
            // Every radio is set, not just the match, so a null or unknown name clears the whole
            // group and returns 0.
            bool on = name && std::strcmp(Pix0GetName(s), name) == 0;
            controlOf(s)->state = on;
            found |= on;
        }
    requestRedraw(o);
    return found;
}

PixValue menuCommand(PixObj o, Control*, uint32_t g, uint32_t cmd, PixValue, PixValue p2, bool& handled) {
    handled = g == 43;
    if (!handled) return 0;
    if (cmd == 16) {
        PixObj menu = std::strcmp(Pix0GetName(o), "menu") == 0 ? o : findDescendant(o, "menu");
        return menu && p2
                   ? reinterpret_cast<PixValue>(findDescendant(menu, reinterpret_cast<const char*>(p2)))
                   : 0;
    }
    if (cmd == 20) {
        // A menu bar is open while any of its menus is.
        std::vector<PixObj> stack{o};
        // Walks the subtree with its own stack instead of recursion and stops at the first open
        // menu.
        while (!stack.empty()) {
            Control* m = controlOf(stack.back());
            stack.pop_back();
            if (m->kind == Kind::Menu && m->menuOpen) return 1;
            stack.insert(stack.end(), m->children.begin(), m->children.end());
        }
        return 0;
    }
    return 0;
}

}  // namespace platform::glimfold::detail
