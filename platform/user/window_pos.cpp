// Show states, positions, sizes and z-order; coordinate mapping and hit tests; the screen.
//
// ShowWindow sends WM_SHOWWINDOW, then SetWindowPos's order: WM_WINDOWPOSCHANGING, activation of a
// top-level window (WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS), WM_WINDOWPOSCHANGED, whose
// default handling sends WM_MOVE and WM_SIZE; the first show of a window always sends WM_SIZE and
// WM_MOVE. Maximising asks WM_GETMINMAXINFO for the maximised place.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/display.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/screen.h"
#include "platform/user/window_internal.h"

namespace platform::user {

namespace {
// A function-local static is built on first use, so the store is ready even when another file's
// static initialiser asks for it.
ScreenConfig& screenStore() {
    static ScreenConfig c;
    return c;
}
// SM_CYCAPTION reports this value, while frameInsets adds one less to the top border; change both
// together.
constexpr int kCaption = 19;
}  // namespace

const ScreenConfig& screenConfig() {
    return screenStore();
}
void setScreen(const ScreenConfig& config) {
    screenStore() = config;
    // The screen's device context answers the same size.
    gdi::SetScreenSize(config.width, config.height);
}

namespace detail {

// Gives the frame's thickness on each side from the styles alone. The thickest border wins, then
// the edge styles add to it. A window with WS_THICKFRAME and WS_CAPTION gets 4 at the sides and 4
// + 18 = 22 at the top; with WS_CLIENTEDGE these become 6 and 24.
RECT frameInsets(DWORD style, DWORD exStyle) {
    int b = 0;
    if (style & WS_THICKFRAME)
        b = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = 3;
    else if (style & WS_BORDER)
        b = 1;
    if (exStyle & WS_EX_CLIENTEDGE) b += 2;
    if (exStyle & WS_EX_STATICEDGE) b += 1;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be compared; a non-zero
    // test would give a caption to a merely bordered window.
    int top = b + ((style & WS_CAPTION) == WS_CAPTION ? kCaption - 1 : 0);
    return RECT{b, top, b, b};
}

// Screen position of the client area's top-left corner. A child's rect is relative to its parent's
// client area, so the origins are summed up the parent chain. With insets 4 and 22, a parent at
// (100, 50) has its origin at (104, 72), and a frameless child at (10, 10) in it has (114, 82).
POINT clientOrigin(const Window& w) {
    RECT in = frameInsets(w.style, w.exStyle);
    POINT p{w.rect.left + in.left, w.rect.top + in.top};
    if (w.parent)
        if (Window* pw = find(w.parent)) {
            POINT o = clientOrigin(*pw);
            p.x += o.x;
            p.y += o.y;
        }
    return p;
}

RECT clientRectOf(const Window& w) {
    RECT in = frameInsets(w.style, w.exStyle);
    // A window smaller than its frame gets an empty client area, not a negative one: 5 pixels wide
    // with 4 on each side would give -3.
    int cx = std::max<LONG>(0, w.rect.right - w.rect.left - in.left - in.right);
    int cy = std::max<LONG>(0, w.rect.bottom - w.rect.top - in.top - in.bottom);
    return RECT{0, 0, cx, cy};
}

// Fills in the answer that holds unless the window's WM_GETMINMAXINFO handler changes it. An
// unknown handle counts as frameless and gets the work area itself.
void defaultMinMaxInfo(HWND hwnd, MINMAXINFO* mmi) {
    const ScreenConfig& sc = screenConfig();
    Window* w = find(hwnd);
    RECT in = w ? frameInsets(w->style, w->exStyle) : RECT{};
    RECT wa = sc.workArea;
    // A caption-less pop-up maximises over the whole screen, task bar included.
    if (w && (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION)
        wa = RECT{0, 0, sc.width, sc.height};
    // A maximised window puts its border just outside the work area, as the platform does.
    mmi->ptMaxPosition = POINT{wa.left - in.left, wa.top - in.left};
    // The side inset serves vertically too, because in.top includes the caption, which has to stay
    // on screen. A 1024 by 738 work area at (0, 0) with a border of 4 gives position (-4, -4) and
    // size 1032 by 746.
    mmi->ptMaxSize = POINT{wa.right - wa.left + 2 * in.left, wa.bottom - wa.top + 2 * in.left};
    mmi->ptMinTrackSize = POINT{112, 27};
    mmi->ptMaxTrackSize = POINT{sc.width + 12, sc.height + 12};
    // Children are not held to the limits of top-level windows: they may shrink to nothing and
    // grow to the largest positive 16-bit size.
    if (w && (w->style & WS_CHILD)) {
        mmi->ptMinTrackSize = POINT{0, 0};
        mmi->ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
    }
}

}  // namespace detail

using namespace detail;

static bool isTopLevel(const Window* w) {
    return w && !(w->style & WS_CHILD);
}

// Moves a window within its list of siblings, whose front is the top of the z-order. The handle
// must be a live window, and a parent it names must exist, since neither lookup is checked.
static void zMove(HWND hwnd, HWND after) {
    State& s = state();
    std::lock_guard g(s.lock);
    Window* w = find(hwnd);
    std::vector<HWND>& sib = w->parent ? find(w->parent)->children : s.topLevel;
    if (after == HWND_TOPMOST)
        w->exStyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST)
        w->exStyle &= ~WS_EX_TOPMOST;
    // Taking the window out first keeps it from being listed twice, and the positions searched for
    // below are then those of the other windows.
    std::erase(sib, hwnd);
    if (after == HWND_BOTTOM) {
        sib.push_back(hwnd);
        return;
    }
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        // Top-level windows that are not topmost stay below the topmost ones.
        auto pos = sib.begin();
        // With topmost T1 and T2 above A and B, raising B gives T1, T2, B, A. Children and topmost
        // windows go straight to the front.
        if (!w->parent && !(w->exStyle & WS_EX_TOPMOST))
            while (pos != sib.end() && (find(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
        sib.insert(pos, hwnd);
        return;
    }
    // Goes directly behind the given sibling, or to the front when that handle is not in the list.
    auto it = std::find(sib.begin(), sib.end(), after);
    sib.insert(it == sib.end() ? sib.begin() : it + 1, hwnd);
}

// Reduces the request to what really changes, lets the window amend it, then applies it to the
// stored rect, z-order and style before repainting and activating. Each message can run code that
// destroys the window, so the handle is looked up or tested again before the record is relied on.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = find(hwnd);
    if (!w) return FALSE;
    // Parts that are not to change are filled with the current values, so the WINDOWPOS sent below
    // describes the real place whatever the caller passed.
    if (flags & SWP_NOMOVE) {
        x = w->rect.left;
        y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        cx = w->rect.right - w->rect.left;
        cy = w->rect.bottom - w->rect.top;
    }
    cx = std::max(0, cx);
    cy = std::max(0, cy);
    if (x == w->rect.left && y == w->rect.top) flags |= SWP_NOMOVE;
    // A change of state counts as a size change even when the size is equal, as when a window
    // maximises to the size it already had; otherwise its new state would go unannounced.
    if (cx == w->rect.right - w->rect.left && cy == w->rect.bottom - w->rect.top &&
        !(flags & SWP_STATECHANGED))
        flags |= SWP_NOSIZE;
    bool visible = w->style & WS_VISIBLE;
    // Showing a visible window or hiding a hidden one is dropped from the flags, so later steps
    // react to real transitions only.
    if ((flags & SWP_SHOWWINDOW) && visible) flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !visible) flags &= ~SWP_HIDEWINDOW;
    if (!isTopLevel(w)) flags |= SWP_NOACTIVATE;

    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    w = find(hwnd);
    if (!w) return FALSE;
    // The handler may add these flags but not remove them: a move or size ruled out before the
    // message stays ruled out, even if it writes new coordinates.
    wp.flags |= flags & (SWP_NOMOVE | SWP_NOSIZE);
    if (!(wp.flags & SWP_NOMOVE) && wp.x == w->rect.left && wp.y == w->rect.top) wp.flags |= SWP_NOMOVE;
    if (!(wp.flags & SWP_NOSIZE) && wp.cx == w->rect.right - w->rect.left &&
        wp.cy == w->rect.bottom - w->rect.top && !(wp.flags & SWP_STATECHANGED))
        wp.flags |= SWP_NOSIZE;
    RECT before = w->rect;
    if (!(wp.flags & SWP_NOMOVE)) {
        // The far edges shift before the near ones are overwritten, as the distance comes from the
        // old left and top. Moving left from 10 to 30 takes right from 110 to 130; setting left
        // first would make the shift zero.
        w->rect.right += wp.x - w->rect.left;
        w->rect.bottom += wp.y - w->rect.top;
        w->rect.left = wp.x;
        w->rect.top = wp.y;
    }
    if (!(wp.flags & SWP_NOSIZE)) {
        // Measured from the left and top just set, so this has to follow the move. The clamp is
        // repeated because the handler may have written a negative size.
        w->rect.right = w->rect.left + std::max(0, wp.cx);
        w->rect.bottom = w->rect.top + std::max(0, wp.cy);
    }
    if (!(wp.flags & SWP_NOZORDER)) zMove(hwnd, wp.hwndInsertAfter);
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;

    // Repaint what changed: the window itself, and the parent's area it left.
    if (!(wp.flags & SWP_NOREDRAW) &&
        ((wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED)) ||
         !((wp.flags & SWP_NOMOVE) && (wp.flags & SWP_NOSIZE)) || !(wp.flags & SWP_NOZORDER))) {
        if (w->style & WS_VISIBLE) InvalidateRect(hwnd, nullptr, TRUE);
        if (w->parent) {
            // The old rect is already in the parent's client coordinates, which is what
            // InvalidateRect expects, so it needs no mapping.
            RECT old = before;
            InvalidateRect(w->parent, &old, TRUE);
        }
    }
    if (isTopLevel(w)) displayWindowChanged(hwnd);

    if ((wp.flags & SWP_SHOWWINDOW) && !(wp.flags & SWP_NOACTIVATE))
        SetActiveWindow(hwnd);
    else if ((wp.flags & SWP_HIDEWINDOW) && GetActiveWindow() == hwnd) {
        // Activation goes to the owner, else the topmost other visible window of the thread.
        Window* hw = find(hwnd);
        // A hidden owner cannot take over activation, so the search below then runs as if there
        // were none.
        HWND next = hw && hw->owner && IsWindowVisible(hw->owner) ? hw->owner : nullptr;
        if (!next) {
            // The lock covers only the walk over the list and is released before SetActiveWindow,
            // which runs message handlers. The list runs from top to bottom, so the first match is
            // the topmost; with no match, next stays null.
            std::lock_guard g(state().lock);
            for (HWND t : state().topLevel)
                if (Window* tw = find(t); t != hwnd && tw && tw->threadId == currentThread() &&
                                          (tw->style & WS_VISIBLE) && !(tw->style & WS_DISABLED)) {
                    next = t;
                    break;
                }
        }
        SetActiveWindow(next);
    } else if (!(wp.flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE))
        SetActiveWindow(hwnd);
    // Activation handlers may have destroyed the window. The change itself was made, so the answer
    // is still TRUE.
    if (!IsWindow(hwnd)) return TRUE;
    // Carries the final flags, from which the handler can tell whether the window moved, was
    // sized, or neither.
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    return TRUE;
}

// The null insert-after handle has no effect because SWP_NOZORDER is set; neither stacking nor
// activation changes.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is left out, so a visible top-level window is activated as well as raised; a
// child is only raised among its siblings.
BOOL BringWindowToTop(HWND hwnd) {
    if (detail::isForeign(hwnd)) return detail::activateForeign(hwnd);
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Turns the command into a target rect, state bits and flags, and leaves the work to SetWindowPos.
// The result tells whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmd) {
    // Another process's window: only bringing it back (restored) is asked for.
    if (detail::isForeign(hwnd))
        return (cmd == SW_RESTORE || cmd == SW_SHOW) && detail::activateForeign(hwnd);
    Window* w = find(hwnd);
    if (!w) return FALSE;
    bool wasVisible = w->style & WS_VISIBLE;
    // Starts from "change nothing but visibility"; the cases that restore, maximise or minimise
    // lift the size and move bans.
    UINT flags = SWP_NOZORDER | SWP_NOSIZE | SWP_NOMOVE;
    RECT r = w->rect;
    bool show = true;
    bool activate = true;
    switch (cmd) {
        case SW_HIDE:
            // Hiding a hidden window ends before any message is sent.
            if (!wasVisible) return FALSE;
            show = false;
            activate = false;
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
        case SW_SHOWMINNOACTIVE:
            activate = false;
            [[fallthrough]];
        case SW_SHOW:
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            // Plain SW_SHOW and the variants without activation leave a minimised or maximised
            // window in its state. The state bits are cleared before SetWindowPos, so its message
            // handlers already see a normal window.
            if ((cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT) &&
                (w->minimized || w->maximized)) {
                r = w->restoreRect;
                w->minimized = w->maximized = false;
                w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                flags = (flags & ~(SWP_NOSIZE | SWP_NOMOVE)) | SWP_STATECHANGED;
            }
            if (cmd == SW_SHOWMINNOACTIVE) goto minimize;
            break;
        // The braces confine mmi to this case; without them the goto above would jump over its
        // initialisation, which C++ forbids.
        case SW_SHOWMAXIMIZED: {
            MINMAXINFO mmi{};
            // The defaults go in before the message, so a handler that ignores it or changes one
            // field leaves usable values in the rest.
            defaultMinMaxInfo(hwnd, &mmi);
            SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
            if (!(w = find(hwnd))) return FALSE;
            // Only a normal window's rect is worth keeping. From the minimised state this would
            // save the off-screen parking place as the one to restore.
            if (!w->maximized && !w->minimized) w->restoreRect = w->rect;
            w->maximized = true;
            w->minimized = false;
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            r = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                     mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
            flags = (flags & ~(SWP_NOSIZE | SWP_NOMOVE)) | SWP_STATECHANGED;
            break;
        }
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        minimize:
            // SW_SHOWMINIMIZED keeps activation on; SW_SHOWMINNOACTIVE has already turned it off
            // before jumping in.
            if (cmd == SW_MINIMIZE) activate = false;
            if (!w->minimized) {
                // A maximised window keeps the rect saved when it was maximised, so its
                // full-screen size does not replace the normal one.
                if (!w->maximized) w->restoreRect = w->rect;
                w->minimized = true;
                w->style |= WS_MINIMIZE;
                // Parks the window far off screen as a 160 by 28 rectangle; the place to come back
                // to is in restoreRect.
                r = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
                flags = (flags & ~(SWP_NOSIZE | SWP_NOMOVE)) | SWP_STATECHANGED;
            }
            break;
        default:
            return wasVisible;
    }
    if (show != wasVisible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, show, 0);
        if (!(w = find(hwnd))) return wasVisible;
    }
    flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    // Activating also raises the window, so the z-order ban is lifted for it. Children and windows
    // shown without activation keep their place in the stack.
    if (!activate || (w->style & WS_CHILD))
        flags |= SWP_NOACTIVATE;
    else
        flags &= ~SWP_NOZORDER;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    w = find(hwnd);
    // Runs once per window. The flag is cleared before the messages go out, so a handler that
    // calls ShowWindow again does not set off a second round.
    if (w && show && w->needSize) {
        w->needSize = false;
        RECT cr = clientRectOf(*w);
        WPARAM kind = w->maximized ? SIZE_MAXIMIZED : w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, kind,
                     MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
        if ((w = find(hwnd))) {
            // WM_MOVE reports the client area's corner, not the frame's. The casts keep the low 16
            // bits, so -4 travels as 0xFFFC and reads back as -4 when taken as a signed short.
            RECT in = frameInsets(w->style, w->exStyle);
            SendMessageW(hwnd, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(w->rect.left + in.left),
                                    static_cast<WORD>(w->rect.top + in.top)));
        }
    }
    // Focus must not stay inside a hidden window. If it was on the window or one of its
    // descendants, a child hands it to its parent and a top-level window gives it up.
    if (!show && (w = find(hwnd))) {
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus)))
            SetFocus(w->style & WS_CHILD ? w->parent : nullptr);
    }
    return wasVisible;
}

// A window counts as visible only if every ancestor is too. An unknown handle, or a parent that no
// longer exists, ends the walk with FALSE.
BOOL IsWindowVisible(HWND hwnd) {
    Window* w = find(hwnd);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
        w = find(w->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    if (detail::ForeignWindow f; detail::isForeign(hwnd)) return detail::foreignWindow(hwnd, f) && f.iconic;
    Window* w = find(hwnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = find(hwnd);
    return w && w->maximized;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (hwnd == GetDesktopWindow()) {
        *rect = RECT{0, 0, screenConfig().width, screenConfig().height};
        return TRUE;
    }
    Window* w = find(hwnd);
    if (!w) return FALSE;
    *rect = w->rect;
    // A child's stored rect is relative to its parent's client area, so the parent's origin is
    // added to reach screen coordinates; a top-level rect needs no change.
    if (w->parent)
        if (Window* p = find(w->parent)) {
            POINT o = clientOrigin(*p);
            rect->left += o.x;
            rect->right += o.x;
            rect->top += o.y;
            rect->bottom += o.y;
        }
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (hwnd == GetDesktopWindow()) return GetWindowRect(hwnd, rect);
    Window* w = find(hwnd);
    if (!w) return FALSE;
    *rect = clientRectOf(*w);
    return TRUE;
}

// Answers (0, 0) for a handle that find does not know, which makes client and screen coordinates
// the same for it.
static POINT originOf(HWND hwnd) {
    Window* w = find(hwnd);
    return w ? clientOrigin(*w) : POINT{0, 0};
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    if (!point || (!IsWindow(hwnd) && hwnd != GetDesktopWindow())) return FALSE;
    POINT o = originOf(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    if (!point || (!IsWindow(hwnd) && hwnd != GetDesktopWindow())) return FALSE;
    POINT o = originOf(hwnd);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

// Shifts points by the difference of the two client origins; a null handle stands for the screen.
// From a window with origin (104, 72) to the screen, each point gains 104 and 72, and the result
// packs the shift with x in the low word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a = from ? originOf(from) : POINT{0, 0};
    POINT b = to ? originOf(to) : POINT{0, 0};
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

static bool regionContains(const Window& w, POINT windowPoint);

// Finds the deepest window under a screen point, going down one level per call. A point on the
// frame, or on no child, belongs to the parent itself.
static HWND childAt(HWND parent, POINT screen) {
    Window* p = find(parent);
    if (!p) return nullptr;
    POINT o = clientOrigin(*p);
    RECT cr = clientRectOf(*p);
    POINT c{screen.x - o.x, screen.y - o.y};
    if (c.x < cr.left || c.y < cr.top || c.x >= cr.right || c.y >= cr.bottom) return parent;
    // Children are listed from the top down, so the first hit is the one seen at that point.
    for (HWND h : p->children) {
        Window* w = find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (c.x >= w->rect.left && c.x < w->rect.right && c.y >= w->rect.top && c.y < w->rect.bottom &&
            regionContains(*w, POINT{c.x - w->rect.left, c.y - w->rect.top})) {
            // Group boxes are transparent to the mouse, as their hit test says.
            if ((w->cls->name == u"Button") && (w->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
            // A disabled child passes the point to its parent; siblings lying beneath it are not
            // tried.
            if (w->style & WS_DISABLED) return parent;
            // The screen point is passed on unchanged, as the next level works out its own client
            // origin.
            return childAt(h, screen);
        }
    }
    return parent;
}

HWND WindowFromPoint(POINT point) {
    std::vector<HWND> tops;
    {
        // Copies the list so that the hit tests run without holding the lock.
        std::lock_guard g(state().lock);
        tops = state().topLevel;
    }
    for (HWND h : tops) {
        Window* w = find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (point.x >= w->rect.left && point.x < w->rect.right && point.y >= w->rect.top &&
            point.y < w->rect.bottom &&
            regionContains(*w, POINT{point.x - w->rect.left, point.y - w->rect.top}))
            return childAt(h, point);
    }
    return nullptr;
}

// Unlike WindowFromPoint, takes client coordinates, looks one level down only, and also finds
// hidden and disabled children. Outside the client area the answer is null; inside it but on no
// child, the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    Window* p = find(parent);
    if (!p) return nullptr;
    RECT cr = clientRectOf(*p);
    if (point.x < cr.left || point.y < cr.top || point.x >= cr.right || point.y >= cr.bottom) return nullptr;
    for (HWND h : p->children) {
        Window* w = find(h);
        if (w && point.x >= w->rect.left && point.x < w->rect.right && point.y >= w->rect.top &&
            point.y < w->rect.bottom)
            return h;
    }
    return parent;
}

// The reverse of clientRectOf: grows a wanted client rect by the frame. With insets 4 and 22, (0,
// 0, 200, 100) becomes (-4, -22, 204, 104).
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect) return FALSE;
    RECT in = frameInsets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

// The border sizes 1, 3 and 4 and the edge size 2 repeat the numbers in frameInsets, and the
// maximum track sizes those in defaultMinMaxInfo; they must change together. An index not listed
// answers 0.
int GetSystemMetrics(int index) {
    const ScreenConfig& sc = screenConfig();
    switch (index) {
        case SM_CXSCREEN:
            return sc.width;
        case SM_CYSCREEN:
            return sc.height;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CXMAXTRACK:
            return sc.width + 12;
        case SM_CYMAXTRACK:
            return sc.height + 12;
        case SM_CXMAXIMIZED:
            // The 8 is a sizing border of 4 on both sides, matching what defaultMinMaxInfo gives
            // such a window.
            return sc.workArea.right - sc.workArea.left + 8;
        case SM_CYMAXIMIZED:
            return sc.workArea.bottom - sc.workArea.top + 8;
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID data, UINT) {
    if (action == SPI_GETWORKAREA && data) {
        *static_cast<RECT*>(data) = screenConfig().workArea;
        return TRUE;
    }
    return FALSE;
}

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
    const ScreenConfig& sc = screenConfig();
    switch (message) {
        case ABM_GETAUTOHIDEBAR:
            // Any non-null window answers "there is an auto-hide bar on this edge".
            return data && data->uEdge < 4 && sc.autoHide[data->uEdge]
                       ? reinterpret_cast<UINT_PTR>(GetDesktopWindow())
                       : 0;
        case ABM_GETSTATE:
            // The mask keeps the index within the four edges.
            return sc.autoHide[sc.taskBarEdge & 3] ? ABS_AUTOHIDE : ABS_ALWAYSONTOP;
        case ABM_GETTASKBARPOS:
            if (!data) return FALSE;
            data->rc = sc.taskBar;
            data->uEdge = sc.taskBarEdge;
            return TRUE;
        default:
            return 0;
    }
}

// Regions are kept by the drawing layer; the hit test asks it.
bool regionHit(HRGN region, POINT p);

// Takes a point relative to the window's top-left corner, frame included. A window without a
// region is hit anywhere in its rect, which the callers have already tested.
static bool regionContains(const Window& w, POINT windowPoint) {
    return !w.region || regionHit(w.region, windowPoint);
}

}  // namespace platform::user
