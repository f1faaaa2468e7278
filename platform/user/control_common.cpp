// Helpers the built-in controls share: parent-chosen backgrounds, text, image drawing, the clipboard,
// repaints.
#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"

namespace platform::user::detail {

// Small services for the control procedures: a message id, background filling, window queries,
// clipboard text and repainting. The id and the clipboard string are function-local statics, set
// up on first use and then shared by later callers.
UINT automationSelectMessage() {
    static UINT m = RegisterWindowMessageW(u"kv.automation.select");
    return m;
}

HBRUSH controlBackground(HWND hwnd, HDC hdc, UINT ctlColorMsg, const RECT& area) {
    HWND parent = GetParent(hwnd);
    HBRUSH b = nullptr;
    if (parent)
        b = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
    // Covers both a missing parent and one that answers null, so the default procedure's brush is
    // used instead.
    if (!b)
        b = reinterpret_cast<HBRUSH>(
            DefWindowProcW(hwnd, ctlColorMsg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
    gdi::FillRect(hdc, &area, b);
    return b;
}

std::u16string windowText(HWND hwnd) {
    Window* w = find(hwnd);
    return w ? w->text : std::u16string();
}

bool pointInClient(HWND hwnd, LPARAM lParam) {
    RECT r;
    GetClientRect(hwnd, &r);
    // These macros keep the sign, so a captured mouse 5 pixels left of the control gives x = -5
    // and fails the test.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&r, p);
}

std::u16string& clipboardText() {
    static std::u16string t;
    return t;
}

LRESULT defaultThenRepaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
    InvalidateRect(hwnd, nullptr, TRUE);
    return r;
}

}  // namespace platform::user::detail
