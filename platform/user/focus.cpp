// Keyboard focus, activation, mouse capture and enabled state.
#include "platform/user/foreign_windows.h"
#include "platform/user/window_internal.h"

namespace platform::user {

using namespace detail;

// Keeps one record of the focus, active and capture windows, plus each window's disabled style
// bit, and sends the messages that go with every change. SetFocus activates the target's root
// window first, and SetActiveWindow(nullptr) drops the focus, so the two calls work on each
// other's state. Fields are written under the state lock, but messages go out after it is
// released, because handlers may call back in here. For the same reason the code reads state or
// tests IsWindow again after sending.
HWND GetFocus() {
    std::lock_guard g(state().lock);
    return state().focus;
}

HWND SetFocus(HWND hwnd) {
    // The owner of another process's window sets its focus when it activates it.
    if (detail::isForeign(hwnd)) return nullptr;
    State& s = state();
    HWND old = GetFocus();
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    if (hwnd == old) return old;
    if (hwnd) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (GetActiveWindow() != root) SetActiveWindow(root);
        // A WM_ACTIVATE handler may already have put the focus on hwnd, in which case the messages
        // below would be duplicates.
        if (GetFocus() == hwnd) return old;
        // Activation may also have moved the focus elsewhere, so the window that gets WM_KILLFOCUS
        // is read afresh.
        old = GetFocus();
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler can destroy hwnd, and storing it then would leave the focus on a
    // dead window.
    if (hwnd && !IsWindow(hwnd)) return old;
    {
        std::lock_guard g(s.lock);
        s.focus = hwnd;
    }
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard g(state().lock);
    return state().active;
}

HWND SetActiveWindow(HWND hwnd) {
    State& s = state();
    if (hwnd) {
        hwnd = GetAncestor(hwnd, GA_ROOT);
        if (!hwnd) return nullptr;
    }
    HWND old = GetActiveWindow();
    if (old == hwnd) return old;
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    {
        std::lock_guard g(s.lock);
        s.active = hwnd;
    }
    // When one live window hands over to another, the application stays active and WM_ACTIVATEAPP
    // is not sent.
    if (!old || !IsWindow(old) || !hwnd) {
        // The application's activation changes with the first and the last active window.
        std::vector<HWND> tops;
        {
            std::lock_guard g(s.lock);
            // The handles are copied under the lock because WM_ACTIVATEAPP handlers may create or
            // destroy windows and so change topLevel.
            for (HWND t : s.topLevel)
                if (Window* w = find(t); w && w->threadId == currentThread()) tops.push_back(t);
        }
        for (HWND t : tops)
            if (IsWindow(t)) SendMessageW(t, WM_ACTIVATEAPP, hwnd != nullptr, 0);
    }
    if (!hwnd) {
        HWND focus = GetFocus();
        // Here the focus is cleared before WM_KILLFOCUS is sent, while SetFocus sends that message
        // first.
        if (focus) {
            std::lock_guard g(s.lock);
            s.focus = nullptr;
        }
        if (focus && IsWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
        return old;
    }
    // A window that is not topmost moves to just behind the leading topmost ones: with T1 and T2
    // topmost, T1 T2 A B becomes T1 T2 B A when B is activated. A topmost window keeps its place.
    if (Window* w = find(hwnd); w && !(w->exStyle & WS_EX_TOPMOST)) {
        std::lock_guard g(s.lock);
        std::erase(s.topLevel, hwnd);
        auto pos = s.topLevel.begin();
        while (pos != s.topLevel.end() && (find(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
        s.topLevel.insert(pos, hwnd);
    }
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
    return old;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (detail::isForeign(hwnd)) return detail::activateForeign(hwnd);
    if (!IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND GetCapture() {
    std::lock_guard g(state().lock);
    return state().capture;
}

HWND SetCapture(HWND hwnd) {
    HWND old = GetCapture();
    if (hwnd && !IsWindow(hwnd)) return old;
    {
        std::lock_guard g(state().lock);
        state().capture = hwnd;
    }
    // The new capture is already stored, so a handler that calls GetCapture sees it. Capturing the
    // same window again sends nothing.
    if (old && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = GetCapture();
    {
        std::lock_guard g(state().lock);
        state().capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// Returns whether the window was disabled before, not whether the call worked; an unknown handle
// also gives FALSE. Nothing is sent when the state already matches.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = find(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        SendMessageW(hwnd, WM_ENABLE, TRUE, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
    } else if (!enable && !wasDisabled) {
        {
            w->style |= WS_DISABLED;
            HWND focus = GetFocus();
            // A disabled window must not keep the keyboard, whether it holds the focus itself or
            // through a child.
            if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
            SendMessageW(hwnd, WM_ENABLE, FALSE, 0);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

}  // namespace platform::user
