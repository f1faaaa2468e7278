// The framework's element classes: registration, life cycle, and the dispatcher to each kind's commands.

#include "platform/glimfold/control_kinds.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/user.h"

namespace platform::glimfold {

using namespace pixcore;
using detail::Control;
using detail::Kind;
using detail::KindCommand;

namespace {

// Registers the element class and the kind classes built on it, and runs the life cycle of their
// objects. Each object holds one pointer to a Control, which elementCreate allocates, kindCreate
// gives its kind, elementCopy duplicates and elementDestroy frees. Commands to a kind class arrive
// at kindProc, which offers them to the handlers that suit the control and ends with
// elementCommand. registerFrameworkClasses must have run before objects are created, and
// createControl sees to that itself.
PixValue elementCreate(PixObj o);
PixValue elementDestroy(PixObj o);
PixValue elementCopy(PixObj src, PixObj dst);

// One row per kind class. desc is filled at registration and its address handed over, so the rows
// must stay in static storage.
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

// Rows are registered in this order, so a parent must stand above its children, as Button does
// above Check. Container must also stay above the kClassAlbumBase row, because classOf takes the
// first row with a matching kind.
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

// Looks up the element's part of the object's data, so it works for derived classes too. It
// returns a reference because create, copy and destroy write the pointer. The object must be an
// element; controlOf is the variant that checks.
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
        // A class with its own row takes that row's kind, so an object of kClassAlbumBase becomes
        // a Kind::Container.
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
    // Global values 1 and 2 may hold this object as a plain number, which would dangle once it is
    // gone.
    if (Pix0GetGValue(1) == reinterpret_cast<PixValue>(o)) Pix0SetGValue(1, 0);
    if (Pix0GetGValue(2) == reinterpret_cast<PixValue>(o)) Pix0SetGValue(2, 0);
    if (c->editWindow) user::DestroyWindow(c->editWindow);
    detail::releaseLayers(c);
    Pix0Release(c->shownPicture);
    Pix0Release(c->itemTemplate);
    for (PixObj child : c->children) {
        // A child may outlive this release if someone else holds it, so its link to the dying
        // parent is cut first.
        if (Control* cc = detail::controlOf(child)) cc->parent = nullptr;
        Pix0Release(child);
    }
    delete c;
    // Code that finds the slot later tests for null, as kindProc does before it picks a handler.
    slotOf(o) = nullptr;
    return 0;
}

PixValue elementCopy(PixObj src, PixObj dst) {
    Control* s = slotOf(src);
    if (!s) return 0;
    // The member copy brings over kind, texts and items, but also raw pointers. The lines below
    // reset those that belong to the source alone and retain those that both controls share.
    Control* d = new Control(*s);
    d->self = dst;
    d->parent = nullptr;
    d->window = nullptr;
    d->editWindow = nullptr;
    d->pressed = d->hot = d->menuOpen = false;
    d->children.clear();
    d->layerObject[0] = d->layerObject[1] = nullptr;
    d->cursorVariable = nullptr;
    // Balances the Pix0Release calls that elementDestroy makes for each of the two controls.
    Pix0Retain(d->shownPicture);
    Pix0Retain(d->itemTemplate);
    slotOf(dst) = d;
    for (PixObj child : s->children) {
        PixObj cc = Pix0CopyObject(child);
        // A child that cannot be copied is left out, and the rest of the tree is still copied.
        if (!cc) continue;
        detail::controlOf(cc)->parent = dst;
        d->children.push_back(cc);
    }
    return 1;
}

// The kind's own commands: tried after the ones its family shares.
KindCommand kindCommand(Kind kind) {
    switch (kind) {
        case Kind::Check:
        case Kind::Radio:
            return detail::checkCommand;
        case Kind::RadioGroup:
            return detail::radioGroupCommand;
        case Kind::ScrollBar:
            return detail::scrollBarCommand;
        case Kind::Edit:
            return detail::editCommand;
        case Kind::List:
            return detail::listCommand;
        case Kind::Combo:
            return detail::comboCommand;
        case Kind::Menu:
            return detail::menuCommand;
        case Kind::MenuItem:
            return detail::menuItemCommand;
        case Kind::Image:
            return detail::imageCommand;
        case Kind::Grid:
            // gridCommand takes neither the control nor the group, so this wrapper checks the
            // group itself and leaves other groups unhandled.
            return [](PixObj o, Control*, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2, bool& handled) {
                handled = false;
                return g == 36 ? detail::gridCommand(o, cmd, p1, p2, handled) : 0;
            };
        default:
            return nullptr;
    }
}

bool hasText(Kind kind) {
    return kind == Kind::Text || kind == Kind::Edit || kind == Kind::Button || kind == Kind::Check ||
           kind == Kind::Radio || kind == Kind::MenuItem || kind == Kind::Combo;
}

PixValue kindProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    // One procedure serves every kind: the control's kind decides, whichever class of the chain called.
    Control* c = slotOf(o);
    // With no Control there is no kind to choose by, so only the element's commands can answer.
    if (!c) return detail::elementCommand(o, g, cmd, p1, p2);
    bool handled = false;
    PixValue r = 0;
    // Containers (and their subclasses) answer group 4.
    if (Pix0IsA(o, kClassContainer)) {
        r = detail::containerCommand(o, c, g, cmd, p1, p2, handled);
        if (handled) return r;
    }
    if (hasText(c->kind)) {
        r = detail::textCommand(o, c, g, cmd, p1, p2, handled);
        if (handled) return r;
    }
    if (KindCommand own = kindCommand(c->kind)) {
        // Group 23, command 1 on a scroll bar passes the container and text steps and is answered
        // here with the position.
        r = own(o, c, g, cmd, p1, p2, handled);
        if (handled) return r;
    }
    // Not answered by the kind: the element's commands.
    return detail::elementCommand(o, g, cmd, p1, p2);
}

}  // namespace

namespace detail {

PixValue frameworkDefault(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    // The framework table starts out empty in the initialiser, so call this only after the element
    // class has been registered.
    return elementDesc.framework[0](o, g, cmd, p1, p2);
}

// Gives null for a null object, for one that is not an element and for an element whose Control is
// already gone.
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

// A nonzero classId overrides kind. The new control's kind then follows from that class in
// kindCreate, not from the argument.
PixObj createControl(Kind kind, uint32_t classId) {
    registerFrameworkClasses();
    return Pix0CreateObj(classId ? classId : classOf(kind));
}

// The match is exact and case-sensitive. An unknown word gives Kind::Element, which callers can
// take as "no such kind".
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
    // The static's initialiser runs once, however often this is called. Nothing called inside it
    // may lead back here, since re-entering it is undefined behaviour.
    static bool done = [] {
        elementDesc.proc = detail::elementCommand;
        Pix0RegisterClass(&elementDesc, 0);
        for (KindClass& k : kindClasses) {
            // The kinds add no data of their own and leave destroy and copy null, because the
            // element's procedures look after the one shared Control.
            k.desc = {
                kPixClassDescriptorSize, 0, k.parent, k.id, 0, kindCreate, nullptr, nullptr, kindProc, {}};
            Pix0RegisterClass(&k.desc, 0);
        }
        detail::registerWindowClass();
        detail::registerPictureClasses();
        detail::registerDrawnControlFinder();
        return true;
    }();
    (void)done;
}

}  // namespace platform::glimfold
