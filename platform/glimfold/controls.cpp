// The framework's element classes: registration, life cycle and the numbered commands of each kind.
#include <algorithm>
#include <cstring>

#include "platform/glimfold/control.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace platform::glimfold {

using namespace pixcore;
using detail::Control;
using detail::Kind;

namespace {

PixValue elementCreate(PixObj o);
PixValue elementDestroy(PixObj o);
PixValue elementCopy(PixObj src, PixObj dst);

struct KindClass {
    Kind kind;
    uint32_t id;
    uint32_t parent;
    PixClassDescriptor desc{};
};

PixValue kindProc(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2);
PixValue kindCreate(PixObj o);

PixClassDescriptor elementDesc{kPixClassDescriptorSize,
                               0,
                               0,
                               kClassElement,
                               sizeof(Control*),
                               elementCreate,
                               elementDestroy,
                               elementCopy,
                               nullptr,
                               {}};

KindClass kindClasses[] = {
    {Kind::Container, kClassContainer, kClassElement},
    {Kind::Button, kClassButton, kClassElement},
    {Kind::Check, kClassCheck, kClassButton},
    {Kind::Radio, kClassRadio, kClassButton},
    {Kind::RadioGroup, kClassRadioGroup, kClassContainer},
    {Kind::Text, kClassText, kClassElement},
    {Kind::ScrollBar, kClassScrollBar, kClassElement},
    {Kind::Edit, kClassEdit, kClassText},
    {Kind::List, kClassList, kClassElement},
    {Kind::Combo, kClassCombo, kClassElement},
    {Kind::Menu, kClassMenu, kClassContainer},
    {Kind::MenuItem, kClassMenuItem, kClassButton},
    {Kind::Image, kClassImage, kClassElement},
    {Kind::Container, kClassAlbumBase, kClassContainer},
    {Kind::Grid, kClassGrid, kClassContainer},
};

const KindClass* kindClassOf(uint32_t id) {
    for (const KindClass& k : kindClasses)
        if (k.id == id) return &k;
    return nullptr;
}

Control*& slotOf(PixObj o) {
    return *static_cast<Control**>(Pix0GetObjDataC(&elementDesc, o));
}

PixValue elementCreate(PixObj o) {
    Control* c = new Control;
    c->self = o;
    slotOf(o) = c;
    return 1;
}

PixValue kindCreate(PixObj o) {
    // Runs after the element's create; the most derived kind class sets the kind last.
    for (uint32_t id = Pix0ClassOf(o);;) {
        if (const KindClass* k = kindClassOf(id)) {
            slotOf(o)->kind = k->kind;
            return 1;
        }
        break;
    }
    // A subclass of a kind (registered by someone else): take the nearest kind above it.
    for (const KindClass& k : kindClasses)
        if (Pix0IsA(o, k.id) && slotOf(o)->kind == Kind::Element) slotOf(o)->kind = k.kind;
    return 1;
}

PixValue elementDestroy(PixObj o) {
    Control* c = slotOf(o);
    if (!c) return 0;
    if (Pix0GetGValue(1) == reinterpret_cast<PixValue>(o)) Pix0SetGValue(1, 0);
    if (Pix0GetGValue(2) == reinterpret_cast<PixValue>(o)) Pix0SetGValue(2, 0);
    if (c->editWindow) user::DestroyWindow(c->editWindow);
    detail::releaseLayers(c);
    Pix0Release(c->shownPicture);
    Pix0Release(c->itemTemplate);
    for (PixObj child : c->children) {
        if (Control* cc = detail::controlOf(child)) cc->parent = nullptr;
        Pix0Release(child);
    }
    delete c;
    slotOf(o) = nullptr;
    return 0;
}

PixValue elementCopy(PixObj src, PixObj dst) {
    Control* s = slotOf(src);
    if (!s) return 0;
    Control* d = new Control(*s);
    d->self = dst;
    d->parent = nullptr;
    d->window = nullptr;
    d->editWindow = nullptr;
    d->pressed = d->hot = d->menuOpen = false;
    d->children.clear();
    d->layerObject[0] = d->layerObject[1] = nullptr;
    d->cursorVariable = nullptr;
    Pix0Retain(d->shownPicture);
    Pix0Retain(d->itemTemplate);
    slotOf(dst) = d;
    for (PixObj child : s->children) {
        PixObj cc = Pix0CopyObject(child);
        if (!cc) continue;
        detail::controlOf(cc)->parent = dst;
        d->children.push_back(cc);
    }
    return 1;
}

std::u16string wide(PixValue p) {
    return p ? std::u16string(reinterpret_cast<const char16_t*>(p)) : std::u16string();
}

void copyWide(const std::u16string& s, PixValue buffer, int max) {
    if (!buffer || max <= 0) return;
    auto* out = reinterpret_cast<char16_t*>(buffer);
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(max - 1));
    std::copy_n(s.data(), n, out);
    out[n] = 0;
}

std::u16string controlText(Control* c) {
    if (c->editWindow) {
        int n = user::GetWindowTextLengthW(c->editWindow);
        std::u16string s(static_cast<size_t>(n) + 1, u'\0');
        user::GetWindowTextW(c->editWindow, s.data(), n + 1);
        s.resize(static_cast<size_t>(n));
        return s;
    }
    return c->text;
}

void clampScroll(Control* c) {
    int hi = std::max(c->scrollMin, c->scrollMax - std::max(0, c->scrollPage - 1));
    c->scrollPos = std::clamp(c->scrollPos, c->scrollMin, hi);
}

// Commands every control answers.
PixValue elementProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    Control* c = slotOf(o);
    if (!c) return elementDesc.framework[0](o, g, cmd, p1, p2);
    if (g == 1 && cmd == 3) {
        if (auto* s = reinterpret_cast<int32_t*>(p2)) s[0] = c->width, s[1] = c->height;
        return 1;
    }
    if (g == 2) {
        PixObj root = detail::rootOf(o);
        Control* rc = slotOf(root);
        if (cmd == 4) return rc->window ? rc->window->object() : 0;
        if (cmd == 2) {
            detail::relayout(o);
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
            detail::relayout(o);
        }
        return cmd == 1 || cmd == 2;
    }
    if (g == 13) {
        if (cmd == 1) return 2;
        if (cmd == 2) return reinterpret_cast<PixValue>(detail::layerOf(o, static_cast<int>(p1)));
        return 0;
    }
    if (g == 39 && (cmd == 1 || cmd == 2)) {
        c->marked = cmd == 1 ? p1 != 0 : false;
        detail::requestRedraw(o);
        return 1;
    }
    if (g != 3) return elementDesc.framework[0](o, g, cmd, p1, p2);
    switch (cmd) {
        case 2:
            detail::relayout(o);
            return 1;
        case 3:
            return 1;  // elements place what they own here
        case 0x80000000u:
            detail::layoutChildren(o);
            return 1;
        case 4:
            detail::requestRedraw(o);
            return 1;
        case 5: {
            POINT p = detail::clientPosition(o);
            if (auto* out = reinterpret_cast<int32_t*>(p2)) out[0] = p.x, out[1] = p.y;
            return 1;
        }
        case 6:
            return reinterpret_cast<PixValue>(c->parent);
        case 7:
            return c->visible ? 1 : 0;
        case 8:
            if (c->visible != (p1 != 0)) {
                c->visible = p1 != 0;
                detail::relayout(o);
            }
            return 1;
        case 10:
            c->enabled = p1 != 0;
            if (c->editWindow) user::EnableWindow(c->editWindow, c->enabled);
            detail::requestRedraw(o);
            return 1;
        case 11: {
            PixObj parent = reinterpret_cast<PixObj>(p1);
            if (parent && !slotOf(parent)) return 0;
            for (PixObj a = parent; a; a = slotOf(a)->parent)
                if (a == o) return 0;  // no cycles
            PixObj old = c->parent;
            Pix0Retain(o);
            detail::detach(o);
            if (old) detail::relayout(old);
            if (parent) detail::insertChild(parent, o, p2);
            Pix0Release(o);
            if (parent) detail::relayout(parent);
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
                int w = std::clamp(s[0], 0, 16384), h = std::clamp(s[1], 0, 16384);
                if (w != c->width || h != c->height) {
                    c->width = w;
                    c->height = h;
                    detail::relayout(o);
                    detail::fire(o, kEventMoved, 0);
                }
            }
            return 1;
        case 62:
            c->cursorKind = static_cast<int>(p1);
            c->cursorVariable = reinterpret_cast<PixValue*>(p2);
            return 1;
        case 79:
            c->tooltip = wide(p2);
            return 1;
        default:
            return elementDesc.framework[0](o, g, cmd, p1, p2);
    }
}

PixValue containerCommand(PixObj o, Control* c, uint32_t cmd, PixValue p1, PixValue p2, bool& handled) {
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
            for (PixValue i = 0; i < p1 && table[i].name; ++i) {
                PixObj target = detail::findDescendant(o, table[i].name);
                if (!target) continue;
                Pix0Inter(target, 3, kPixSetCallback, reinterpret_cast<PixValue>(table[i].handler),
                          table[i].handler ? table[i].context : 0);
                ++bound;
            }
            return bound;
        }
        case 12:
            return p2 ? reinterpret_cast<PixValue>(
                            detail::findDescendant(o, reinterpret_cast<const char*>(p2)))
                      : 0;
        default:
            handled = false;
            return 0;
    }
}

PixValue kindProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    // One procedure serves every kind: the control's kind decides, whichever class of the chain called.
    Control* c = slotOf(o);
    if (!c) return elementProc(o, g, cmd, p1, p2);
    bool handled = false;
    PixValue r = 0;
    // Group of each kind; containers (and their subclasses) answer group 4.
    if (g == 4 && Pix0IsA(o, kClassContainer)) {
        r = containerCommand(o, c, cmd, p1, p2, handled);
        if (handled) return r;
    }
    if (g == 21 && (c->kind == Kind::Text || c->kind == Kind::Edit || c->kind == Kind::Button ||
                    c->kind == Kind::Check || c->kind == Kind::Radio || c->kind == Kind::MenuItem)) {
        if (cmd == 26) {
            copyWide(controlText(c), p2, static_cast<int>(p1));
            return static_cast<PixValue>(controlText(c).size());
        }
        if (cmd == 27) {
            c->text = wide(p2);
            if (c->editWindow) user::SetWindowTextW(c->editWindow, c->text.c_str());
            detail::requestRedraw(o);
            return 1;
        }
    }
    switch (c->kind) {
        case Kind::Check:
        case Kind::Radio:
            if (g == (c->kind == Kind::Check ? 19u : 20u)) {
                if (cmd == 1) return c->state;
                if (cmd == 2) {
                    c->state = p1 != 0;
                    if (c->kind == Kind::Radio && c->state && c->parent)
                        for (PixObj s : slotOf(c->parent)->children)
                            if (s != o && slotOf(s)->kind == Kind::Radio) slotOf(s)->state = 0;
                    detail::requestRedraw(o);
                    return 1;
                }
            }
            break;
        case Kind::RadioGroup:
            if (g == 22) {
                if (cmd == 1) {
                    for (PixObj s : c->children)
                        if (slotOf(s)->kind == Kind::Radio && slotOf(s)->state) {
                            if (auto* out = reinterpret_cast<char*>(p2)) {
                                std::strncpy(out, Pix0GetName(s), 255);
                                out[255] = 0;
                            }
                            return 1;
                        }
                    if (auto* out = reinterpret_cast<char*>(p2)) out[0] = 0;
                    return 0;
                }
                if (cmd == 2) {
                    const char* name = reinterpret_cast<const char*>(p2);
                    PixValue found = 0;
                    for (PixObj s : c->children)
                        if (slotOf(s)->kind == Kind::Radio) {
                            bool on = name && std::strcmp(Pix0GetName(s), name) == 0;
                            slotOf(s)->state = on;
                            found |= on;
                        }
                    detail::requestRedraw(o);
                    return found;
                }
            }
            break;
        case Kind::ScrollBar:
            if (g == 23) {
                switch (cmd) {
                    case 1:
                        return c->scrollPos;
                    case 2:
                        c->scrollPos = static_cast<int>(p1);
                        break;
                    case 4:
                        if (auto* rec = reinterpret_cast<const int32_t*>(p2)) {
                            c->scrollMax = rec[3];
                            c->scrollPage = rec[5];
                        }
                        break;
                    case 5:
                        c->scrollMin = static_cast<int>(p1);
                        break;
                    case 6:
                        c->scrollMin = static_cast<int>(p1);
                        c->scrollMax = static_cast<int>(p2);
                        break;
                    case 7:
                        c->scrollLine = std::max<int>(1, static_cast<int>(p1));
                        break;
                    case 8:
                        c->scrollPageStep = std::max<int>(1, static_cast<int>(p1));
                        break;
                    default:
                        return 0;  // 9, 11: set-up values nobody relies on
                }
                clampScroll(c);
                detail::requestRedraw(o);
                return 1;
            }
            break;
        case Kind::Edit:
            if (g == 24) {
                if (cmd == 3) {
                    c->editLimit = static_cast<int>(p1);
                    if (c->editWindow) user::SendMessageW(c->editWindow, user::EM_LIMITTEXT, p1, 0);
                    return 1;
                }
                if (cmd == 6) return reinterpret_cast<PixValue>(c->editWindow);
                return 0;
            }
            break;
        case Kind::List:
            if (g == 27) {
                if (cmd == 6) {
                    c->items.clear();
                    c->current = -1;
                } else if (cmd == 8) {
                    return c->current;
                } else if (cmd == 57) {
                    // {index, kind}: inserted there (appended for an index outside the list).
                    auto* rec = reinterpret_cast<const int32_t*>(p1);
                    size_t at = rec && rec[0] >= 0 && static_cast<size_t>(rec[0]) < c->items.size()
                                    ? static_cast<size_t>(rec[0])
                                    : c->items.size();
                    c->items.insert(c->items.begin() + static_cast<ptrdiff_t>(at),
                                    {wide(p2), rec ? rec[1] : 0});
                    if (c->current >= static_cast<int>(at)) ++c->current;
                } else {
                    return 0;
                }
                detail::requestRedraw(o);
                return 1;
            }
            break;
        case Kind::Combo:
            if (g == 29) {
                auto valid = [&](PixValue i) { return i >= 0 && static_cast<size_t>(i) < c->items.size(); };
                switch (cmd) {
                    case 6:
                        c->items.clear();
                        c->current = -1;
                        break;
                    case 8:
                        return c->current;
                    case 9:
                        c->current = valid(p1) ? static_cast<int>(p1) : -1;
                        break;
                    case 21:
                        c->items.push_back({});
                        detail::requestRedraw(o);
                        return static_cast<PixValue>(c->items.size() - 1);
                    case 35:
                        return valid(p1) ? c->items[p1].data : 0;
                    case 36:
                        if (!valid(p1)) return 0;
                        c->items[p1].data = p2;
                        return 1;
                    case 50:
                        c->items.push_back({wide(p2), 0});
                        detail::requestRedraw(o);
                        return static_cast<PixValue>(c->items.size() - 1);
                    case 51:
                        if (!valid(p1)) return 0;
                        c->items[p1].text = wide(p2);
                        break;
                    case 53: {
                        std::u16string t = wide(p2);
                        for (size_t i = 0; i < c->items.size(); ++i)
                            if (c->items[i].text == t) return static_cast<PixValue>(i);
                        return -1;
                    }
                    case 55: {
                        auto* rec = reinterpret_cast<const int32_t*>(p1);
                        if (!rec || !valid(rec[0])) return 0;
                        copyWide(c->items[rec[0]].text, p2, rec[1]);
                        return 1;
                    }
                    default:
                        return 0;  // 11, 26, 54: set-up values nobody relies on
                }
                detail::requestRedraw(o);
                return 1;
            }
            break;
        case Kind::Menu:
            if (g == 43) {
                if (cmd == 16) {
                    PixObj menu =
                        std::strcmp(Pix0GetName(o), "menu") == 0 ? o : detail::findDescendant(o, "menu");
                    return menu && p2 ? reinterpret_cast<PixValue>(
                                            detail::findDescendant(menu, reinterpret_cast<const char*>(p2)))
                                      : 0;
                }
                if (cmd == 20) {
                    // A menu bar is open while any of its menus is.
                    std::vector<PixObj> stack{o};
                    while (!stack.empty()) {
                        Control* m = slotOf(stack.back());
                        stack.pop_back();
                        if (m->kind == Kind::Menu && m->menuOpen) return 1;
                        stack.insert(stack.end(), m->children.begin(), m->children.end());
                    }
                    return 0;
                }
                return 0;
            }
            break;
        case Kind::MenuItem:
            if (g == 42 && cmd == 22) {
                c->text = wide(p2);
                detail::requestRedraw(o);
                return 1;
            }
            break;
        case Kind::Image:
            if (g == 100) {
                if (cmd == 8) {
                    auto* picture = reinterpret_cast<PixObj>(p1 ? p1 : p2);
                    if (picture) Pix0Retain(picture);
                    Pix0Release(c->shownPicture);
                    c->shownPicture = picture;
                    detail::requestRedraw(o);
                    return 1;
                }
                if (cmd == 15) {
                    detail::requestRedraw(o);
                    return 1;
                }
                if (cmd == 16) return Pix0Inter(o, 3, kPixSetCallback, p2 ? p2 : p1, 0);
                return 1;  // 2, 4: set-up values
            }
            break;
        case Kind::Grid:
            if (g == 36) {
                r = detail::gridCommand(o, cmd, p1, p2, handled);
                if (handled) return r;
            }
            break;
        default:
            break;
    }
    // Not answered by the kind: the element's commands.
    return elementProc(o, g, cmd, p1, p2);
}

}  // namespace

namespace detail {

Control* controlOf(PixObj object) {
    if (!object || !Pix0IsA(object, kClassElement)) return nullptr;
    return slotOf(object);
}

uint32_t classOf(Kind kind) {
    if (kind == Kind::Element) return kClassElement;
    for (const KindClass& k : kindClasses)
        if (k.kind == kind) return k.id;
    return kClassElement;
}

PixObj createControl(Kind kind, uint32_t classId) {
    registerFrameworkClasses();
    return Pix0CreateObj(classId ? classId : classOf(kind));
}

Kind kindOf(const std::string& s) {
    static const std::pair<const char*, Kind> table[] = {
        {"skin", Kind::Container},    {"container", Kind::Container}, {"button", Kind::Button},
        {"check", Kind::Check},       {"radio", Kind::Radio},         {"radiogroup", Kind::RadioGroup},
        {"text", Kind::Text},         {"scrollbar", Kind::ScrollBar}, {"edit", Kind::Edit},
        {"list", Kind::List},         {"combo", Kind::Combo},         {"menu", Kind::Menu},
        {"menuitem", Kind::MenuItem}, {"image", Kind::Image},         {"grid", Kind::Grid}};
    for (const auto& [name, kind] : table)
        if (s == name) return kind;
    return Kind::Element;
}

}  // namespace detail

void registerFrameworkClasses() {
    static bool done = [] {
        elementDesc.proc = elementProc;
        Pix0RegisterClass(&elementDesc, 0);
        for (KindClass& k : kindClasses) {
            k.desc = {
                kPixClassDescriptorSize, 0, k.parent, k.id, 0, kindCreate, nullptr, nullptr, kindProc, {}};
            Pix0RegisterClass(&k.desc, 0);
        }
        detail::registerWindowClass();
        detail::registerPictureClasses();
        return true;
    }();
    (void)done;
}

}  // namespace platform::glimfold
