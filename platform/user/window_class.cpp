// Window classes: registration, lookup by name or atom, class long values.
#include <algorithm>
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/user/window_internal.h"

namespace platform::user {

namespace detail {

State& state() {
    static State* s = new State;  // lives to the end of the process: windows may outlive static destructors
    return *s;
}

// The lock covers only the lookup. The pointer stays good while the map grows, because the map
// holds unique_ptrs, but it dies when finalDestroy erases the window, so look the handle up again
// after any message.
Window* find(HWND hwnd) {
    State& s = state();
    std::lock_guard g(s.lock);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

// For an atom, the returned view points into atomName, so the caller's string must outlive the
// view. An unknown atom gives an empty view.
static std::u16string_view classNameOf(LPCWSTR name, std::u16string& atomName) {
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& c : state().classes)
            if (c->atom == atom) {
                atomName = c->name;
                return atomName;
            }
        return {};
    }
    return name;
}

// A class of the same instance wins at once. Otherwise the first class with that name is the
// fallback, and any later system or CS_GLOBALCLASS one replaces it. Callers may already hold the
// lock, which is recursive.
WindowClass* findClass(std::u16string_view name, HINSTANCE instance) {
    State& s = state();
    std::lock_guard g(s.lock);
    registerSystemClasses();
    WindowClass* global = nullptr;
    for (auto& c : s.classes) {
        if (!base::equalsNoCase(c->name, name)) continue;
        if (c->instance == instance) return c.get();
        if (c->system || (c->style & CS_GLOBALCLASS) || !global) global = c.get();
    }
    return global;
}

static ATOM addClass(WindowClass cls) {
    State& s = state();
    std::lock_guard g(s.lock);
    registerSystemClasses();
    if (!cls.proc) return 0;
    // A duplicate means the same name, ignoring case, and the same instance. System classes do not
    // count, so a program may register its own class under a system name, and findClass then
    // prefers it for that instance.
    for (auto& c : s.classes)
        if (base::equalsNoCase(c->name, cls.name) && c->instance == cls.instance && !c->system)
            return 0;  // ERROR_CLASS_ALREADY_EXISTS
    cls.atom = s.nextAtom++;
    cls.extra.assign(static_cast<size_t>(std::max(0, cls.clsExtra)), 0);
    // Each class has its own allocation, so the WindowClass pointers kept in windows stay valid
    // when the vector grows.
    s.classes.push_back(std::make_unique<WindowClass>(std::move(cls)));
    return s.classes.back()->atom;
}

}  // namespace detail

using namespace detail;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    std::u16string atomName;
    WindowClass c;
    c.name = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : std::u16string(wc->lpszClassName);
    // A class must be registered by a text name; an atom passed as the name leaves c.name empty
    // and is refused here.
    if (c.name.empty()) return 0;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.clsExtra = wc->cbClsExtra;
    c.wndExtra = wc->cbWndExtra;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.iconSmall = wc->hIconSm;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    return addClass(std::move(c));
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) return 0;
    // The older structure has no small icon, so that field is null; all other checks are left to
    // RegisterClassExW.
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    State& s = state();
    std::lock_guard g(s.lock);
    std::u16string atomName;
    std::u16string_view name = classNameOf(className, atomName);
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        WindowClass* c = it->get();
        // The instance must match exactly, with no fallback as in findClass, and system classes
        // cannot be removed.
        if (c->system || !base::equalsNoCase(c->name, name) || c->instance != instance) continue;
        // Windows hold a plain pointer to their class, so erasing one still in use would leave
        // them pointing at freed memory.
        for (auto& [h, w] : s.windows)
            if (w->cls == c) return FALSE;  // ERROR_CLASS_HAS_WINDOWS
        s.classes.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
    std::u16string atomName;
    // atomName has to live until findClass returns, as the name passed in may be a view of it.
    WindowClass* c = findClass(classNameOf(className, atomName), instance);
    if (!c || !wc) return FALSE;
    *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style,    c->proc,         c->clsExtra,
                      c->wndExtra,         c->instance, c->icon,         c->cursor,
                      c->background,       nullptr,     c->name.c_str(), c->iconSmall};
    return TRUE;
}

// Class values are shared by all windows of the class. GCLP_WNDPROC gives the class's procedure,
// which can differ from the one set on this window.
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    Window* w = find(hwnd);
    if (!w) return 0;
    WindowClass* c = w->cls;
    switch (index) {
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(c->background);
        case GCLP_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(c->cursor);
        case GCLP_HICON:
            return reinterpret_cast<ULONG_PTR>(c->icon);
        case GCLP_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(c->proc);
        case GCL_STYLE:
            return c->style;
        default:
            // The whole value must fit: with 8 extra bytes and an 8-byte ULONG_PTR, only offset 0
            // is valid.
            if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c->extra.size()) {
                ULONG_PTR v;
                std::memcpy(&v, c->extra.data() + index, sizeof v);
                return v;
            }
            return 0;
    }
}

// Returns the previous value, or 0 for an unknown window or a bad offset.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Window* w = find(hwnd);
    if (!w) return 0;
    WindowClass* c = w->cls;
    ULONG_PTR old = GetClassLongPtrW(hwnd, index);
    switch (index) {
        case GCLP_HBRBACKGROUND:
            c->background = reinterpret_cast<HBRUSH>(value);
            break;
        case GCLP_HCURSOR:
            c->cursor = reinterpret_cast<HCURSOR>(value);
            break;
        case GCLP_HICON:
            c->icon = reinterpret_cast<HICON>(value);
            break;
        case GCLP_WNDPROC:
            // Each window copied the procedure when it was created, so this affects only windows
            // created later.
            c->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GCL_STYLE:
            c->style = static_cast<UINT>(value);
            break;
        default:
            if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c->extra.size())
                std::memcpy(c->extra.data() + index, &value, sizeof value);
            else
                return 0;
    }
    return old;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
    Window* w = find(hwnd);
    if (!w || !buffer || count <= 0) return 0;
    // One place is kept for the terminator: with count 4, a class named Button gives But and
    // returns 3.
    size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(count - 1));
    std::copy_n(w->cls->name.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace platform::user
