// Skin windows: a top-level window per shown tree, its painting, hit-testing and mouse input.
#include "platform/glimfold/skin_window.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::glimfold::detail {

using namespace pixcore;
using namespace user;

namespace {

// Shows a control tree in a top-level window and turns mouse messages into control state changes
// and events. Messages reach the SkinWindow through the window's user data and pass through
// handle, which counts nesting so that a window doomed by its own event handler is deleted only
// after the outermost message returns. A press records the target and takes capture, moves then
// drag the window, a thumb or a grid item, and the release decides whether it was a click.
// Handlers can run arbitrary code between steps, which is why targets are retained around events.
constexpr const char16_t* kWindowClass = kSkinWindowClass;

PixValue windowProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixClassDescriptor windowDesc{kPixClassDescriptorSize,
                              0,
                              0,
                              kClassWindow,
                              sizeof(SkinWindow*),
                              nullptr,
                              nullptr,
                              nullptr,
                              windowProc,
                              {}};

// Returns a reference into the object's data, so the same call both reads the window pointer and
// sets it. Null means the window is gone or doomed.
SkinWindow*& windowSlot(PixObj o) {
    return *static_cast<SkinWindow**>(Pix0GetObjDataC(&windowDesc, o));
}

PixValue windowProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    SkinWindow* w = windowSlot(o);
    // Only group 7 is answered here, and only while a window is attached; everything else goes to
    // the framework's default procedure.
    if (g != 7 || !w) return windowDesc.framework[0](o, g, cmd, p1, p2);
    switch (cmd) {
        case 2:
            return reinterpret_cast<PixValue>(w->root());
        case 9:
            // The pointer position is written as two 32-bit integers, x then y, if a buffer was
            // given; the reply is 1 either way.
            if (auto* pt = reinterpret_cast<int32_t*>(p2))
                pt[0] = w->mousePoint().x, pt[1] = w->mousePoint().y;
            return 1;
        case 12:
            return reinterpret_cast<PixValue>(w->hwnd());
        default:
            return 0;
    }
}

LRESULT skinWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The user data is still zero while CreateWindowExW sends its first messages and is zeroed
    // again before DestroyWindow, so messages at both ends of the window's life take the default
    // path.
    auto* w = reinterpret_cast<SkinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (w) return w->handle(msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Walks the parent links upwards. An object counts as inside itself, and a null object is inside
// nothing.
bool inside(PixObj o, PixObj ancestor) {
    for (PixObj a = o; a; a = controlOf(a)->parent)
        if (a == ancestor) return true;
    return false;
}

// Kinds that react to a press themselves; on a title bar they do not start a window drag.
bool clickable(Kind k) {
    return k == Kind::Button || k == Kind::Check || k == Kind::Radio || k == Kind::MenuItem ||
           k == Kind::List || k == Kind::Combo || k == Kind::ScrollBar;
}

}  // namespace

void registerWindowClass() {
    Pix0RegisterClass(&windowDesc, 0);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and lists with doubleActivate could
    // not be activated by mouse.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = skinWndProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
}

namespace {
// Window objects alive now: a handle kept after its window went is refused, not followed.
std::set<PixObj>& liveWindows() {
    static std::set<PixObj> live;
    return live;
}
}  // namespace

SkinWindow* windowOfObject(PixValue object) {
    auto* o = reinterpret_cast<PixObj>(object);
    // Membership is checked before windowSlot touches the object, since a stale handle may point
    // to freed memory.
    if (!o || !liveWindows().count(o)) return nullptr;
    return windowSlot(o);
}

SkinWindow::SkinWindow(PixObj root, std::u16string_view title, const char* titleBar, bool modal, HWND owner,
                       void* /*ownerObject*/)
    : root_(root), titleBar_(titleBar ? titleBar : "") {
    Pix0Retain(root_);
    object_ = Pix0CreateObj(kClassWindow);
    windowSlot(object_) = this;
    liveWindows().insert(object_);
    Control* r = controlOf(root_);
    r->window = this;
    // Layout comes before window creation because the window takes its size from the root's width
    // and height.
    layoutTree(root_);
    std::u16string t(title);
    hwnd_ = CreateWindowExW(0, kWindowClass, t.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, r->width, r->height,
                            owner, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    syncChildWindows(root_);
    // An owner that is already disabled is left alone and not recorded, so closing this window
    // does not enable an owner that something else had disabled.
    if (modal && owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner_ = owner;
    }
}

SkinWindow::~SkinWindow() {
    // The owner is enabled before this window is destroyed; with the owner still disabled, Windows
    // would activate some other window.
    if (disabledOwner_ && IsWindow(disabledOwner_)) EnableWindow(disabledOwner_, TRUE);
    // Global value 1 holds the pressed control for all windows, so it is cleared only when it
    // points into this tree.
    if (Pix0GetGValue(1) && inside(reinterpret_cast<PixObj>(Pix0GetGValue(1)), root_)) Pix0SetGValue(1, 0);
    Pix0Release(pressed_);
    Pix0Release(hot_);
    Control* r = controlOf(root_);
    // The edit windows die with the window; the tree may live on.
    std::vector<PixObj> stack{root_};
    while (!stack.empty()) {
        Control* c = controlOf(stack.back());
        stack.pop_back();
        if (c->editWindow) {
            // The tree keeps what was typed.
            int n = GetWindowTextLengthW(c->editWindow);
            // One extra unit makes room for the terminating zero that GetWindowTextW writes; the
            // resize below cuts it off again. The text has to be read before DestroyWindow takes
            // the edit windows along.
            std::u16string text(static_cast<size_t>(n) + 1, u'\0');
            GetWindowTextW(c->editWindow, text.data(), n + 1);
            text.resize(static_cast<size_t>(n));
            c->text = std::move(text);
        }
        c->editWindow = nullptr;
        stack.insert(stack.end(), c->children.begin(), c->children.end());
    }
    r->window = nullptr;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    windowSlot(object_) = nullptr;
    liveWindows().erase(object_);
    Pix0Release(object_);
    Pix0Release(root_);
}

// Drops a press in progress without a click or a mouse-up event: flags, capture, the global
// pressed value and the retained control all go together.
void SkinWindow::cancelTracking() {
    draggingWindow_ = draggingThumb_ = gridPress_ = false;
    if (GetCapture() == hwnd_) ReleaseCapture();
    Pix0SetGValue(1, 0);
    if (PixObj pressed = pressed_) {
        pressed_ = nullptr;
        if (Control* c = controlOf(pressed)) c->pressed = false;
        Pix0Release(pressed);
    }
    invalidate();
}

void SkinWindow::invalidate() {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void SkinWindow::setHot(PixObj control) {
    if (control == hot_) return;
    if (PixObj old = hot_) {
        // hot_ is cleared before the leave event, so a handler that moves the hot control again
        // does not find the old one. The reference taken on entering is released only after the
        // event.
        hot_ = nullptr;
        if (Control* c = controlOf(old)) c->hot = false;
        fire(old, kEventMouseLeave, 0);
        Pix0Release(old);
    }
    if (control) {
        hot_ = control;
        Pix0Retain(hot_);
        controlOf(hot_)->hot = true;
        fire(hot_, kEventMouseEnter, 0);
    }
    invalidate();
}

// Closes open menus and combo lists across the tree, except those that contain `keep`; null closes
// all of them. Children are pushed before the `keep` test, so a submenu below a spared menu is
// still examined.
void SkinWindow::closeMenus(PixObj keep) {
    std::vector<PixObj> stack{root_};
    while (!stack.empty()) {
        PixObj o = stack.back();
        stack.pop_back();
        Control* c = controlOf(o);
        stack.insert(stack.end(), c->children.begin(), c->children.end());
        if (keep && inside(keep, o)) continue;
        if (c->kind == Kind::Menu && c->menuOpen) {
            c->menuOpen = false;
            c->visible = false;
            relayout(o);
        }
        if (c->kind == Kind::Combo && c->menuOpen) {
            c->menuOpen = false;
            invalidate();
        }
    }
}

// Handles a press on the open list of a combo, which is drawn below the combo and outside its
// rectangle, where hitTest would not report the combo. Returns true only if an entry was chosen.
bool SkinWindow::popupClick(POINT p) {
    std::vector<PixObj> stack{root_};
    while (!stack.empty()) {
        PixObj o = stack.back();
        stack.pop_back();
        Control* c = controlOf(o);
        stack.insert(stack.end(), c->children.begin(), c->children.end());
        if (c->kind != Kind::Combo || !c->menuOpen) continue;
        POINT at = clientPosition(o);
        int row = std::max(1, c->height);
        if (p.x >= at.x && p.x < at.x + c->width && p.y >= at.y + c->height) {
            // Rows are as tall as the combo itself. For a combo at y 100 with height 20, a press
            // at y 145 gives (145 - 100 - 20) / 20 = 1, the second entry.
            int index = (p.y - at.y - c->height) / row;
            if (index >= 0 && static_cast<size_t>(index) < c->items.size()) {
                c->menuOpen = false;
                c->current = index;
                setComboText(c, c->items[index].text);
                invalidate();
                fire(o, kEventComboChoice, index);
                return true;
            }
        }
    }
    return false;
}

void SkinWindow::mouseDown(POINT p, bool doubleClick) {
    mouse_ = p;
    lastDownDouble_ = doubleClick;
    // Must come before the hit test, as an open list covers other controls. A choice made here
    // leaves pressed_ alone, so the following button release does not click what lay beneath.
    if (popupClick(p)) return;
    PixObj target = hitTest(root_, p);
    // The press target is passed as `keep`: a menu stays open until the release can choose its
    // item, and an open combo stays open so that the click toggles it shut instead of opening it
    // again.
    closeMenus(target);
    if (!target) return;
    Pix0Retain(target);
    // The event bubbles from the target up to the root. The point passed lives on this stack
    // frame, so handlers may use it only during the call.
    for (PixObj a = target; a; a = controlOf(a) ? controlOf(a)->parent : nullptr)
        fire(a, kEventMouseDown, reinterpret_cast<PixValue>(&p));
    Control* c = controlOf(target);
    // Tested after the mouse-down handlers, since they may have disabled or hidden the target.
    if (c && c->enabled && effectivelyVisible(target)) {
        PixObj bar = titleBar_.empty()                 ? nullptr
                     : titleBar_ == Pix0GetName(root_) ? root_
                                                       : findDescendant(root_, titleBar_);
        // With a title bar named DlgTitleBar, a press on its caption text drags the window while a
        // press on its close button is handled as a button press.
        if (bar && inside(target, bar) && !clickable(c->kind)) {
            draggingWindow_ = true;
            dragStart_ = p;
        } else {
            Pix0SetGValue(2, reinterpret_cast<PixValue>(target));
            if (c->kind == Kind::ScrollBar) scrollPress(target, p);
        }
        PixObj grid = nullptr;
        int index = -1;
        if (gridItemOf(target, &grid, &index) && controlOf(grid)->enabled) {
            gridClick(grid, index, doubleClick);
            gridPress_ = true;
            pressPoint_ = p;
        } else if (c->kind == Kind::Grid) {
            // Index -1 reports a press on the grid's empty area rather than on an item.
            gridClick(target, -1, false);
        }
        // An earlier press may still be recorded if its release never arrived, so its reference is
        // dropped before the new target is retained.
        Pix0Release(pressed_);
        pressed_ = target;
        Pix0Retain(pressed_);
        c->pressed = true;
        Pix0SetGValue(1, reinterpret_cast<PixValue>(target));
        // Capture keeps moves and the release coming here when the pointer leaves the window.
        SetCapture(hwnd_);
        invalidate();
    }
    Pix0Release(target);
}

void SkinWindow::scrollPress(PixObj bar, POINT p) {
    Control* c = controlOf(bar);
    POINT at = clientPosition(bar);
    ScrollGeometry g = scrollGeometry(*c);
    int along = g.vertical ? p.y - at.y : p.x - at.x;
    int old = c->scrollPos;
    // The highest position leaves a full page in view: with max 100 and page 10 it is 100 - 9 =
    // 91. It is never below scrollMin, which std::clamp requires.
    int hi = std::max(c->scrollMin, c->scrollMax - std::max(0, c->scrollPage - 1));
    PixValue event = kEventScrollLine;
    // The zones are tested from the ends inwards: arrows step by a line, the track on either side
    // of the thumb by a page. A press on the thumb itself moves nothing and only starts a drag.
    if (along < g.arrow)
        c->scrollPos -= c->scrollLine;
    else if (along >= g.length - g.arrow)
        c->scrollPos += c->scrollLine;
    else if (along < g.thumbAt)
        c->scrollPos -= c->scrollPageStep, event = kEventScrollPage;
    else if (along >= g.thumbAt + g.thumb)
        c->scrollPos += c->scrollPageStep, event = kEventScrollPage;
    else {
        draggingThumb_ = true;
        return;
    }
    c->scrollPos = std::clamp(c->scrollPos, c->scrollMin, hi);
    invalidate();
    // A press at the end of the range is clamped back to the old position and fires nothing.
    if (c->scrollPos != old) fire(bar, event, c->scrollPos);
}

void SkinWindow::mouseMove(POINT p, bool buttonDown) {
    mouse_ = p;
    if (draggingWindow_ && buttonDown) {
        RECT r;
        GetWindowRect(hwnd_, &r);
        // Positions are client coordinates and move along with the window. With the window at left
        // 100 and a press at x 10, a move to x 15 places it at 105, and the pointer is over client
        // x 10 again.
        SetWindowPos(hwnd_, nullptr, r.left + p.x - dragStart_.x, r.top + p.y - dragStart_.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (draggingThumb_ && pressed_) {
        Control* c = controlOf(pressed_);
        POINT at = clientPosition(pressed_);
        int hi = std::max(c->scrollMin, c->scrollMax - std::max(0, c->scrollPage - 1));
        int pos = std::clamp(scrollPositionAt(*c, scrollGeometry(*c).vertical ? p.y - at.y : p.x - at.x),
                             c->scrollMin, hi);
        // Many pointer positions can map to one scroll position, so handlers hear only of real
        // changes.
        if (pos != c->scrollPos) {
            c->scrollPos = pos;
            invalidate();
            fire(pressed_, kEventScrollTrack, pos);
        }
        return;
    }
    // A grid press becomes a drag once the pointer is 4 pixels away on either axis; 3 right and 3
    // down is still a click. Clearing gridPress_ first lets each press start at most one drag.
    if (gridPress_ && pressed_ && buttonDown &&
        (std::abs(p.x - pressPoint_.x) >= 4 || std::abs(p.y - pressPoint_.y) >= 4)) {
        gridPress_ = false;
        PixObj grid = nullptr;
        if (gridItemOf(pressed_, &grid, nullptr)) {
            POINT at = clientPosition(grid);
            // The drag starts from the original press point, relative to the grid, not from where
            // the threshold was crossed.
            gridDragStart(grid, {pressPoint_.x - at.x, pressPoint_.y - at.y});
        }
        return;
    }
    PixObj target = hitTest(root_, p);
    setHot(target);
    if (!target) return;
    Pix0Retain(target);
    Control* c = controlOf(target);
    if (c->cursorKind != 0 && c->cursorVariable && *c->cursorVariable)
        SetCursor(reinterpret_cast<HCURSOR>(*c->cursorVariable));
    if (c->kind == Kind::Image) fire(target, kEventImageCursor, 0);
    fire(target, kEventMouseMove, reinterpret_cast<PixValue>(&p));
    Pix0Release(target);
}

void SkinWindow::mouseUp(POINT p) {
    mouse_ = p;
    bool wasDraggingWindow = draggingWindow_, wasThumb = draggingThumb_;
    // All tracking state is reset before any handler runs, so a handler sees the press as
    // finished; the drag flags were copied above because the click decision needs them.
    draggingWindow_ = draggingThumb_ = gridPress_ = false;
    if (GetCapture() == hwnd_) ReleaseCapture();
    Pix0SetGValue(1, 0);
    PixObj pressed = pressed_;
    pressed_ = nullptr;
    if (!pressed) return;
    if (Control* c = controlOf(pressed)) c->pressed = false;
    invalidate();
    PixObj under = hitTest(root_, p);
    // A click needs the release over the pressed control or one of its descendants, and it is
    // handled before the mouse-up event. Window and thumb drags end without a click.
    if (!wasDraggingWindow && !wasThumb && under && inside(under, pressed) && controlOf(pressed)->enabled)
        clickAction(pressed, p);
    fire(pressed, kEventMouseUp, reinterpret_cast<PixValue>(&p));
    // Drops the reference that mouseDown took for pressed_, after the last event that uses the
    // control.
    Pix0Release(pressed);
}

void SkinWindow::clickAction(PixObj target, POINT p) {
    Control* c = controlOf(target);
    switch (c->kind) {
        case Kind::Button:
            if (!c->popup.empty()) {
                // The menu is looked up by name at every click; an unknown name or a control of
                // another kind opens nothing, and the clicked event still follows.
                if (PixObj menu = findDescendant(root_, c->popup);
                    menu && controlOf(menu)->kind == Kind::Menu) {
                    controlOf(menu)->menuOpen = true;
                    controlOf(menu)->visible = true;
                    relayout(menu);
                }
            }
            fire(target, kEventClicked, 0);
            break;
        case Kind::Check:
            c->state = !c->state;
            invalidate();
            fire(target, kEventClicked, 0);
            break;
        case Kind::Radio: {
            if (c->parent)
                for (PixObj s : controlOf(c->parent)->children)
                    if (controlOf(s)->kind == Kind::Radio) controlOf(s)->state = s == target;
            c->state = 1;
            invalidate();
            // The group reports the choice if there is one, otherwise the radio itself; either way
            // the event carries the chosen radio's name.
            PixObj group = c->parent && controlOf(c->parent)->kind == Kind::RadioGroup ? c->parent : target;
            fire(group, kEventRadioChoice, reinterpret_cast<PixValue>(Pix0GetName(target)));
            break;
        }
        case Kind::MenuItem: {
            // The menu closes, then the item is chosen (a marked item gets its event 16 after that).
            Pix0Retain(target);
            closeMenus(nullptr);
            fire(target, kEventMenuChosen, 0);
            Pix0Release(target);
            break;
        }
        case Kind::List: {
            POINT at = clientPosition(target);
            // A row is the font size plus 6 pixels, below a 1-pixel edge. With font size 12, a
            // click 40 pixels down gives 39 / 18 = 2, the third item.
            int index = (p.y - at.y - 1) / (c->fontSize + 6);
            if (index >= 0 && static_cast<size_t>(index) < c->items.size()) {
                c->current = index;
                invalidate();
                int32_t record[1] = {index};
                // With doubleActivate set, the first click only selects; lastDownDouble_, recorded
                // at the press, lets the second one activate.
                if (!c->doubleActivate || lastDownDouble_)
                    fire(target, kEventItemActivated, reinterpret_cast<PixValue>(record));
            }
            break;
        }
        case Kind::Combo:
            c->menuOpen = !c->menuOpen;
            invalidate();
            break;
        default:
            break;
    }
}

LRESULT SkinWindow::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    ++busy_;
    // Handlers may pump messages and re-enter, so busy_ can be above 1. A window doomed at depth 2
    // survives the inner return and is deleted when the outer one brings the count to 0; after
    // that only the local result is used.
    LRESULT r = handleMessage(msg, wParam, lParam);
    // Destroyed by a handler of its own events: gone only now that nothing of it runs.
    if (--busy_ == 0 && doomed_) delete this;
    return r;
}

// Makes the window look gone at once while its code may still be running: its object no longer
// resolves to it, it is hidden, and the owner is usable again. Forgetting the owner keeps the
// destructor from enabling it a second time.
void SkinWindow::doom() {
    doomed_ = true;
    windowSlot(object_) = nullptr;
    ShowWindow(hwnd_, SW_HIDE);
    if (disabledOwner_ && IsWindow(disabledOwner_)) EnableWindow(disabledOwner_, TRUE);
    disabledOwner_ = nullptr;
}

LRESULT SkinWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The macros keep the sign, which matters under capture: a pointer 5 pixels left of the window
    // arrives as x = -5. The point is meaningful only for the mouse messages below.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
        case WM_PAINT: {
            // Items shown for the first time ask for their content before they are drawn.
            fillVisibleItems(root_);
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd_, &ps);
            drawTree(hdc, root_);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Reports the background as erased so that Windows does not clear it before drawTree
            // paints, which would flicker.
            return 1;
        case WM_SETCURSOR: {
            // A control's own cursor (3/62) while the pointer is over it.
            POINT at;
            // WM_SETCURSOR carries no coordinates, so the pointer position is fetched and
            // converted. Returning TRUE stops the default handling from replacing the control's
            // cursor.
            GetCursorPos(&at);
            ScreenToClient(hwnd_, &at);
            Control* c = controlOf(hitTest(root_, at));
            if (c && c->cursorKind != 0 && c->cursorVariable && *c->cursorVariable) {
                SetCursor(reinterpret_cast<HCURSOR>(*c->cursorVariable));
                return TRUE;
            }
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            mouseDown(p, msg == WM_LBUTTONDBLCLK);
            return 0;
        case WM_LBUTTONUP:
            mouseUp(p);
            return 0;
        case WM_MOUSEMOVE:
            mouseMove(p, (wParam & MK_LBUTTON) != 0);
            return 0;
        default:
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

}  // namespace platform::glimfold::detail
