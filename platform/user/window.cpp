// Windows: creation and destruction in the platform's message order, long values, hierarchy, text.
//
// CreateWindowEx sends WM_GETMINMAXINFO (overlapped or sizable windows), WM_NCCREATE, WM_NCCALCSIZE,
// WM_CREATE, then WM_PARENTNOTIFY to the parent of a child, then shows a WS_VISIBLE window (ShowWindow's
// order, window_pos.cpp). DestroyWindow destroys owned windows first, hides the window, sends
// WM_PARENTNOTIFY, then WM_DESTROY to the window and its descendants (parents first) and WM_NCDESTROY
// (children first). Handles are never reused.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/user/display.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/screen.h"
#include "platform/user/window_internal.h"

namespace platform::user {

namespace detail {

// The gettid system call runs once per thread; later calls read the thread_local copy. The id is
// stored in Window::threadId at creation, and DestroyWindow compares the two to refuse other
// threads.
DWORD currentThread() {
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

// Null becomes an empty string, so a caller for whom null means something else must test for it
// first, as CreateWindowExA does for the window name.
std::u16string fromAnsi(LPCSTR text) {
    return text ? base::toUtf16(text) : std::u16string();
}
std::string toAnsi(std::u16string_view text) {
    return base::toUtf8(text);
}

// The procedure is looked up at each call, so one replaced through SetWindowLongPtrW gets the next
// message. A window that is gone yields 0, and w must not be used after the call because the
// procedure may destroy the window.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wParam, lParam);
}

// Depth first, without hwnd itself: if A has children B and C, and B has child D, the result for A
// is B, D, C. An unknown handle gives an empty list.
std::vector<HWND> descendants(HWND hwnd) {
    std::vector<HWND> out;
    Window* w = find(hwnd);
    if (!w) return out;
    for (HWND c : w->children) {
        out.push_back(c);
        auto sub = descendants(c);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

// The thread test applies to top-level windows only; their descendants are added whatever thread
// made them. find and descendants take s.lock again, which works because it is a recursive mutex.
std::vector<HWND> windowsOfThread(DWORD threadId) {
    State& s = state();
    std::lock_guard g(s.lock);
    std::vector<HWND> out;
    for (HWND h : s.topLevel) {
        Window* w = find(h);
        if (w && w->threadId == threadId) {
            out.push_back(h);
            auto sub = descendants(h);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

// The control's id goes in the low word and the code in the high word, so id 5 with code 2 arrives
// as 0x00020005. Id bits above 16 are cut off.
void notifyCommand(HWND control, WORD code) {
    Window* w = find(control);
    if (!w || !w->parent) return;
    SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
                 reinterpret_cast<LPARAM>(control));
}

// The caller may pass a larger record that begins with an NMHDR; only the three common fields are
// filled here, and the parent reaches the rest through the same pointer. The parent's answer is
// returned.
LRESULT notifyParent(HWND control, NMHDR* header, UINT code) {
    Window* w = find(control);
    if (!w || !w->parent) return 0;
    header->hwndFrom = control;
    header->idFrom = w->id;
    header->code = code;
    return SendMessageW(w->parent, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(header));
}

}  // namespace detail

using namespace detail;

// Each ancestor is told the id and handle of the window where the walk began, not those of the
// link just below it.
static void parentNotify(HWND hwnd, UINT event) {
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_CHILD) || (w->exStyle & WS_EX_NOPARENTNOTIFY)) return;
    // Up the chain of parents until a parent that does not want it or a top-level window.
    HWND p = w->parent;
    while (p) {
        SendMessageW(p, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(event), static_cast<WORD>(w->id)),
                     reinterpret_cast<LPARAM>(hwnd));
        // Looked up again after the send, since the handler may have destroyed this ancestor; the
        // walk then ends.
        Window* pw = find(p);
        if (!pw || !(pw->style & WS_CHILD) || (pw->exStyle & WS_EX_NOPARENTNOTIFY)) break;
        p = pw->parent;
    }
}

static void clampToTrack(HWND hwnd, int& cx, int& cy) {
    MINMAXINFO mmi{};
    // The defaults go in first, so a procedure that ignores WM_GETMINMAXINFO still leaves usable
    // limits.
    defaultMinMaxInfo(hwnd, &mmi);
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // std::clamp is undefined when the upper bound is below the lower, so the upper is raised to
    // the minimum. With minimum 200 and maximum 100, a width of 150 becomes 200.
    cx = std::clamp<int>(cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    cy = std::clamp<int>(cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
}

// The record enters the registry before the first message, so the procedure can already use the
// handle. Each message may destroy the window, which is why the handle is looked up again between
// steps instead of keeping a Window pointer.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    State& s = state();
    WindowClass* cls = nullptr;
    {
        std::lock_guard g(s.lock);
        // The atom search below reads s.classes directly and does not pass through findClass, so
        // the system classes must be registered here too.
        registerSystemClasses();
        if (IS_INTRESOURCE(className)) {
            ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(className));
            for (auto& c : s.classes)
                if (c->atom == atom) cls = c.get();
        } else if (className) {
            cls = findClass(className, instance);
        }
    }
    if (!cls) return nullptr;  // ERROR_CANNOT_FIND_WND_CLASS
    if (parent == HWND_MESSAGE) parent = nullptr;
    // The desktop has no record in the registry, so its handle would fail the find checks below;
    // null stands for a top-level window from here on.
    if (parent == GetDesktopWindow()) parent = nullptr;
    if ((style & WS_CHILD) && !find(parent)) return nullptr;  // ERROR_TLW_WITH_WSCHILD
    if (parent && !find(parent)) return nullptr;

    auto w = std::make_unique<Window>();
    HWND hwnd;
    {
        std::lock_guard g(s.lock);
        hwnd = reinterpret_cast<HWND>(s.nextHandle);
        // Handles start at 0x10020 and step by 4, so the first two are 0x10020 and 0x10024, and
        // the desktop's 0x10010 is not given out.
        s.nextHandle += 4;
    }
    w->hwnd = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    // The record starts hidden. The local style keeps WS_VISIBLE for the CREATESTRUCT and for the
    // ShowWindow decision at the end.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->threadId = currentThread();
    currentQueue();  // posts to the window need its thread's queue
    // The window's extra bytes start as zero, and a negative count in the class is taken as none.
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wndExtra)), 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument carries the control id, which GetDlgItem and the
        // notifications use.
        w->id = reinterpret_cast<UINT_PTR>(menu);
    } else {
        // A top-level window's "parent" argument is its owner; ownership goes to the root.
        w->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
        // A window with neither WS_POPUP nor WS_CHILD is overlapped and gets a caption even if the
        // caller did not ask. The added bits go into the record, not into the CREATESTRUCT.
        if (!(style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    }
    if (!(style & WS_CHILD)) {
        RECT work = screenConfig().workArea;
        static int cascade = 0;
        if (x == CW_USEDEFAULT) {
            // Default positions move 26 pixels right and down for each window and start over after
            // eight: offsets 0, 26, up to 182, then 0 again. A default x replaces y as well,
            // whatever y was passed.
            x = work.left + 26 * (cascade % 8);
            y = work.top + 26 * (cascade % 8);
            ++cascade;
        }
        if (width == CW_USEDEFAULT) {
            // A default width replaces the height too. A work area of 1920 by 1040 gives a window
            // of 1440 by 780.
            width = (work.right - work.left) * 3 / 4;
            height = (work.bottom - work.top) * 3 / 4;
        }
    } else {
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    }
    // The size becomes right and bottom edges here; a negative width or height counts as zero, so
    // the rectangle is never inverted.
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    {
        std::lock_guard g(s.lock);
        if (w->parent) {
            find(w->parent)->children.push_back(hwnd);  // children go to the bottom of the z-order
        } else {
            // New top-level windows go to the front of the list, which is the top of the z-order,
            // unlike new children.
            s.topLevel.insert(s.topLevel.begin(), hwnd);
        }
        // This moves the record into the registry and leaves w null, so later code must reach the
        // window through find(hwnd).
        s.windows.emplace(hwnd, std::move(w));
    }

    // Built after the defaults are resolved, so the procedure sees real coordinates instead of
    // CW_USEDEFAULT. The structure's order is height, width, y, x.
    CREATESTRUCTW cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
        int cx = width, cy = height;
        clampToTrack(hwnd, cx, cy);
        // The limited size goes to both the stored rectangle and the CREATESTRUCT, so that
        // WM_NCCREATE and WM_CREATE report what the window really has.
        if (Window* cw = find(hwnd)) {
            cw->rect.right = cw->rect.left + cx;
            cw->rect.bottom = cw->rect.top + cy;
            cs.cx = cx;
            cs.cy = cy;
        }
    }
    // Zero refuses the window. callProc also returns 0 if a WM_GETMINMAXINFO handler has destroyed
    // it, and DestroyWindow then finds nothing and just returns FALSE.
    if (!callProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!find(hwnd)) return nullptr;
    // nc is a copy, so what the procedure writes into it does not alter the stored window
    // rectangle.
    RECT nc = find(hwnd)->rect;
    callProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&nc));
    // Here -1 cancels the creation and 0 lets it go on, the reverse of WM_NCCREATE's zero.
    if (callProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!find(hwnd)) return nullptr;
    parentNotify(hwnd, WM_CREATE);
    if (!find(hwnd)) return nullptr;
    if (!(find(hwnd)->style & WS_CHILD)) displayWindowCreated(hwnd);
    if (style & WS_VISIBLE) {
        // If both bits are set, WS_MAXIMIZE wins over WS_MINIMIZE.
        int cmd = (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                  : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                          : SW_SHOW;
        ShowWindow(hwnd, cmd);
    }
    // Showing the window sends messages as well, so a handler may have destroyed it by now; the
    // caller then gets null, not a dead handle.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // An atom is a small integer carried in the pointer, so it must not be read as text; it is
    // passed on unchanged. cls and name live until the call returns, as the wide version receives
    // pointers into them.
    std::u16string cls = IS_INTRESOURCE(className) ? std::u16string() : fromAnsi(className);
    std::u16string name = fromAnsi(windowName);
    LPCWSTR c = IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className) : cls.c_str();
    return CreateWindowExW(exStyle, c, windowName ? name.c_str() : nullptr, style, x, y, width, height,
                           parent, menu, instance, param);
}

// First of two passes over the tree: a window hears WM_DESTROY while its children still exist.
static void sendDestroy(HWND hwnd) {
    callProc(hwnd, WM_DESTROY, 0, 0);
    Window* w = find(hwnd);
    if (!w) return;
    // A copy, because handlers may create or destroy children during the loop. Each child is
    // looked up again before use.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) {
        if (Window* cw = find(c)) {
            // Set before the child's handler runs, so a DestroyWindow on that child from a handler
            // returns at once and does not start a second destruction.
            cw->destroying = true;
            sendDestroy(c);
        }
    }
}

// Second pass: children are finished before their parent, so WM_NCDESTROY is the last message
// callProc delivers to each window here and its record is still there to receive it.
static void finalDestroy(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    // Each child erases itself from this window's children list, so the loop needs its own copy.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) finalDestroy(c);
    killTimersOf(hwnd);
    callProc(hwnd, WM_NCDESTROY, 0, 0);
    State& s = state();
    std::unique_ptr<Window> dead;
    {
        std::lock_guard g(s.lock);
        auto it = s.windows.find(hwnd);
        if (it == s.windows.end()) return;
        // dead keeps the record alive after it leaves the registry, so that the display hook and
        // the resource release below can use it once this guard is gone.
        dead = std::move(it->second);
        s.windows.erase(it);
        if (dead->parent) {
            if (Window* p = find(dead->parent)) std::erase(p->children, hwnd);
        } else {
            std::erase(s.topLevel, hwnd);
        }
        // A WM_DESTROY or WM_NCDESTROY handler may have set these again, so they are cleared here
        // to keep a dead handle out of the shared state.
        if (s.focus == hwnd) s.focus = nullptr;
        if (s.capture == hwnd) s.capture = nullptr;
        if (s.active == hwnd) s.active = nullptr;
    }
    if (!dead->parent) displayWindowDestroyed(dead.get());
    releaseWindowResources(*dead);
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || w->threadId != currentThread()) return FALSE;  // ERROR_ACCESS_DENIED from another thread
    if (w->destroying) return TRUE;
    // Set before any message goes out, so a nested DestroyWindow from a handler returns TRUE at
    // once.
    w->destroying = true;
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        State& s = state();
        std::lock_guard g(s.lock);
        for (HWND t : s.topLevel)
            if (Window* tw = find(t); tw && tw->owner == hwnd) owned.push_back(t);
    }
    // The list was gathered under the lock first, since each destruction edits topLevel. Windows
    // owned by these go in turn, through the same step in the nested call.
    for (HWND o : owned) DestroyWindow(o);
    if (!find(hwnd)) return TRUE;
    // SWP_NOACTIVATE is left out only for the active window, so hiding an inactive one asks for no
    // change of activation.
    if (find(hwnd)->style & WS_VISIBLE)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER |
                         (GetActiveWindow() == hwnd ? 0 : SWP_NOACTIVATE));
    // Focus and capture leave the window tree before WM_DESTROY.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
        Window* fw = find(hwnd);
        // A child hands the focus to its parent; a top-level window leaves it with nobody.
        HWND to = fw && (fw->style & WS_CHILD) ? fw->parent : nullptr;
        SetFocus(to);
        // If SetFocus left the focus where it was, it is cleared directly, so it does not stay
        // inside the dying tree.
        if (GetFocus() == focus) {
            std::lock_guard g(state().lock);
            state().focus = nullptr;
        }
    }
    HWND cap = GetCapture();
    if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    parentNotify(hwnd, WM_DESTROY);
    if (!find(hwnd)) return TRUE;
    // WM_DESTROY reaches the whole tree before any record is removed, so handlers can still reach
    // their parents and children.
    sendDestroy(hwnd);
    finalDestroy(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (detail::isForeign(hwnd)) {
        detail::ForeignWindow f;
        return detail::foreignWindow(hwnd, f);
    }
    return find(hwnd) != nullptr;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// The whole value must lie inside the extra bytes. With 12 bytes and an 8-byte value, offsets 0 to
// 4 pass and 5 fails. Offsets need not be aligned, which is why callers use memcpy.
static bool extraSlot(Window* w, int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) + size <= w->extra.size();
}

// The named indexes are negative; other values are byte offsets into the window's extra bytes. 0
// is also the answer for an unknown window or a bad offset.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    Window* w = find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWLP_ID:
            return static_cast<LONG_PTR>(w->id);
        case GWL_STYLE:
            // The cast through LONG extends the sign, so with a 64-bit LONG_PTR a style of
            // 0x80000000 comes back as 0xFFFFFFFF80000000.
            return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        case GWLP_USERDATA:
            return w->userData;
        default:
            if (extraSlot(w, index, sizeof(LONG_PTR))) {
                LONG_PTR v;
                std::memcpy(&v, w->extra.data() + index, sizeof v);
                return v;
            }
            return 0;  // ERROR_INVALID_INDEX
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Window* w = find(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC:
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            // Only the owner can change here. Moving a window between parents must also edit their
            // children lists, which is SetParent's work.
            if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
            break;
        case GWLP_ID:
            w->id = static_cast<UINT_PTR>(value);
            break;
        case GWL_STYLE:
            w->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWLP_USERDATA:
            w->userData = value;
            break;
        default:
            if (!extraSlot(w, index, sizeof(LONG_PTR))) return 0;
            std::memcpy(w->extra.data() + index, &value, sizeof value);
    }
    return old;
}

// Offsets into the extra bytes are handled here as 4-byte values. With only 4 extra bytes, index 0
// works here, while the pointer-sized version would reject it. For another process's window only
// GWL_STYLE is answered.
LONG GetWindowLongW(HWND hwnd, int index) {
    if (detail::ForeignWindow f; detail::isForeign(hwnd))
        return index == GWL_STYLE && detail::foreignWindow(hwnd, f) ? f.style : 0;
    Window* w = find(hwnd);
    if (w && index >= 0) {
        if (!extraSlot(w, index, sizeof(LONG))) return 0;
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    Window* w = find(hwnd);
    if (w && index >= 0) {
        if (!extraSlot(w, index, sizeof(LONG))) return 0;
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    if (index == GWLP_WNDPROC) return 0;  // a procedure does not fit 32 bits here: use SetWindowLongPtrW
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

// An overlapped window, with neither bit, returns null even if it has an owner; GetWindow with
// GW_OWNER still gives it.
HWND GetParent(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    Window* w = find(child);
    if (!w) return nullptr;
    if (newParent == GetDesktopWindow()) newParent = nullptr;
    // Taking itself or one of its descendants as parent would close a loop, and the walks up
    // through parent would never end.
    if (newParent && (!find(newParent) || newParent == child || IsChild(child, newParent))) return nullptr;
    HWND old = w->parent ? w->parent : GetDesktopWindow();
    State& s = state();
    {
        std::lock_guard g(s.lock);
        if (w->parent)
            std::erase(find(w->parent)->children, child);
        else
            std::erase(s.topLevel, child);
        // The style is left as it is, so WS_CHILD does not follow the new parent; GetParent and
        // IsChild go by that bit. The window lands on top of its new siblings.
        w->parent = newParent;
        if (newParent)
            find(newParent)->children.insert(find(newParent)->children.begin(), child);
        else
            s.topLevel.insert(s.topLevel.begin(), child);
    }
    // Only top-level windows have a display record, so one is made when a window leaves its parent
    // and dropped when it gains one. Both hooks run after the guard is released.
    if (!newParent)
        displayWindowCreated(child);
    else if (w->display)
        displayWindowDestroyed(w);
    InvalidateRect(child, nullptr, TRUE);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Window* w = find(hwnd);
    if (!w) return nullptr;
    switch (flags) {
        case GA_PARENT:
            return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT:
            while (w->parent) w = find(w->parent);
            return w->hwnd;
        case GA_ROOTOWNER: {
            // Owners set at creation are already root windows, so after the first climb it is
            // enough to follow owner links.
            HWND h = GetAncestor(hwnd, GA_ROOT);
            while (Window* r = find(h)) {
                if (!r->owner) break;
                h = r->owner;
            }
            return h;
        }
        default:
            return nullptr;
    }
}

HWND GetDesktopWindow() {
    // A fixed handle with no record behind it: find returns null for it, so functions that accept
    // the desktop compare against this value.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    State& s = state();
    std::lock_guard g(s.lock);
    if (hwnd == GetDesktopWindow())
        return cmd == GW_CHILD && !s.topLevel.empty() ? s.topLevel.front() : nullptr;
    Window* w = find(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    // Both lists run from top to bottom, so GW_HWNDNEXT gives the window below and GW_HWNDPREV the
    // one above. sib refers to the live list, so the lock must be held until the return.
    const std::vector<HWND>& sib = w->parent ? find(w->parent)->children : s.topLevel;
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    switch (cmd) {
        case GW_HWNDFIRST:
            return sib.front();
        case GW_HWNDLAST:
            return sib.back();
        case GW_HWNDNEXT:
            return (it + 1) != sib.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV:
            return it != sib.begin() ? *(it - 1) : nullptr;
        default:
            return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD);
}

// The climb stops at the first window without WS_CHILD, so owned windows do not count, and a
// window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
    Window* w = find(hwnd);
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == parent) return TRUE;
        w = find(w->parent);
    }
    return FALSE;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = find(hwnd);
    return w ? static_cast<int>(w->id) : 0;
}

// Searches direct children only; if several share an id, the topmost one is returned.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = find(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (Window* cw = find(c); cw && static_cast<int>(cw->id) == id) return c;
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard g(state().lock);
        // The callback may create or destroy windows, so the walk uses a copy without the lock and
        // skips handles that have died since.
        list = state().topLevel;
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    // Then the windows of the session's other processes.
    for (const detail::ForeignWindow& f : detail::foreignWindows())
        if (!proc(f.hwnd, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    for (HWND h : descendants(parent))
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::lock_guard g(state().lock);
    for (HWND h : state().topLevel) {
        Window* w = find(h);
        // Class names compare without regard to case, while the title below must match exactly. A
        // null name or title matches anything.
        if (className && !IS_INTRESOURCE(className) && !base::equalsNoCase(w->cls->name, className)) continue;
        if (className && IS_INTRESOURCE(className) &&
            w->cls->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(className)))
            continue;
        if (windowName && w->text != windowName) continue;
        return h;
    }
    // Windows of other processes are matched by title alone, so they are searched only when no
    // class was asked for.
    if (!className)
        for (const detail::ForeignWindow& f : detail::foreignWindows())
            if (!windowName || f.title == windowName) return f.hwnd;
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (detail::ForeignWindow f; detail::isForeign(hwnd)) {
        if (!detail::foreignWindow(hwnd, f)) return 0;
        if (processId) *processId = f.processId;
        return 1;  // a thread of that process; its number is not known here
    }
    Window* w = find(hwnd);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return w->threadId;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    // Null text is sent as an empty string, so the procedure gets a valid pointer. The result is
    // whatever it answers to WM_SETTEXT.
    return static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    std::u16string t = fromAnsi(text);
    return SetWindowTextW(hwnd, t.c_str());
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    // Terminated first, so an unknown window leaves an empty string in the buffer.
    buffer[0] = 0;
    Window* w = find(hwnd);
    if (!w) return 0;
    if (w->threadId != currentThread()) {
        // count includes the terminator: with count 4, the text Hello gives Hel and a return value
        // of 3.
        size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(count - 1));
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<int>(n);
    }
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    return static_cast<int>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    return SetWindowTextW(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int count) {
    return static_cast<UINT>(GetWindowTextW(GetDlgItem(dialog, id), buffer, count));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    return SetWindowTextA(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int count) {
    return static_cast<UINT>(GetWindowTextA(GetDlgItem(dialog, id), buffer, count));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), msg, wParam, lParam);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF becomes -1 when signed and 4294967295 when not.
    // The result is plain ASCII, so copying it byte by byte to UTF-16 is exact.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string t(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, t.c_str());
}

// Accepts leading spaces, a minus sign if isSigned, then digits up to the end of the text. Since 0
// is also the failure result, translated is what tells the two apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    WCHAR buf[64];
    int n = static_cast<int>(GetDlgItemTextW(dialog, id, buf, 64));
    int i = 0;
    while (i < n && buf[i] == u' ') ++i;
    bool neg = false;
    if (isSigned && i < n && buf[i] == u'-') {
        neg = true;
        ++i;
    }
    uint64_t v = 0;
    int digits = 0;
    for (; i < n && buf[i] >= u'0' && buf[i] <= u'9'; ++i, ++digits) {
        v = v * 10 + (buf[i] - u'0');
        // Stops long before the 64-bit value could overflow. The break leaves i short of n, so the
        // number is refused below.
        if (v > 0xFFFFFFFFull) break;
    }
    // The limits are 2147483647 for a positive signed number, 2147483648 after a minus sign, and
    // 4294967295 when unsigned.
    bool ok = digits > 0 && i == n && v <= (isSigned ? 0x80000000ull - (neg ? 0 : 1) : 0xFFFFFFFFull);
    if (translated) *translated = ok;
    if (!ok) return 0;
    // A negative result is returned as its 32-bit pattern: -5 becomes 0xFFFFFFFB.
    return neg ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

}  // namespace platform::user
