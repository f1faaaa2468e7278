// Up-down controls: a range (either direction), a position, a buddy that can show the number, and
// UDN_DELTAPOS then WM_VSCROLL/WM_HSCROLL (SB_THUMBPOSITION, SB_ENDSCROLL) to the parent on each step.
#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Runs an up-down control from one window procedure, with an UpDownState that WM_NCCREATE attaches
// to the window and later messages look up again. Clicks and arrow keys go through step, which
// asks the parent first, then stores the new position, updates the buddy and sends the scroll
// messages. UDM_SETPOS and the range messages change the position directly and tell the parent
// nothing. The range may run either way, so code that limits a position first sorts its two ends.
struct UpDownState : ControlState {
    int lower = 100;  // the platform's default range runs downwards
    int upper = 0;
    int pos = 0;
    HWND buddy = nullptr;
    int pressed = 0;  // +1 up, -1 down
};

bool horizontal(HWND h) {
    return (GetWindowLongW(h, GWL_STYLE) & UDS_HORZ) != 0;
}

// Does nothing unless there is a buddy and UDS_SETBUDDYINT is set. The number is plain ASCII, so
// widening it char by char gives valid UTF-16.
void showInBuddy(HWND h, const UpDownState& s) {
    if (s.buddy && (GetWindowLongW(h, GWL_STYLE) & UDS_SETBUDDYINT)) {
        std::string n = std::to_string(s.pos);
        SetWindowTextW(s.buddy, std::u16string(n.begin(), n.end()).c_str());
    }
}

// Works only with a buddy and an alignment style; if both styles are set, right wins. Example for
// UDS_ALIGNRIGHT: a buddy at x 10, 100 wide, with arrows 16 wide, becomes 86 wide (10 to 96) and
// the arrows take 94 to 110, so the two overlap by 2 pixels.
void attach(HWND h, UpDownState& s) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    if (!s.buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    RECT br, r;
    GetWindowRect(s.buddy, &br);
    GetWindowRect(h, &r);
    POINT tl{br.left, br.top};
    // GetWindowRect gives screen coordinates, but MoveWindow places a child relative to its
    // parent's client area.
    ScreenToClient(GetParent(h), &tl);
    int w = r.right - r.left, bw = br.right - br.left, bh = br.bottom - br.top;
    // The buddy gives up the room the arrows take.
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(s.buddy, tl.x, tl.y, bw - w + 2, bh, TRUE);
        MoveWindow(h, tl.x + bw - w, tl.y, w, bh, TRUE);
    } else {
        MoveWindow(s.buddy, tl.x + w - 2, tl.y, bw - w + 2, bh, TRUE);
        MoveWindow(h, tl.x, tl.y, w, bh, TRUE);
    }
}

// With the default range (lower 100, upper 0) direction 1 becomes delta -1, so "up" counts down
// towards 0.
void step(HWND h, UpDownState& s, int direction) {
    // "Up" moves towards the upper end of the range, whichever way it runs.
    int delta = s.upper >= s.lower ? direction : -direction;
    NMUPDOWN nm{};
    nm.iPos = s.pos;
    nm.iDelta = delta;
    // Nothing has changed yet at this point, so a refusal needs no undo. nm.iDelta is read after
    // the call, so a delta rewritten by the parent is the one applied.
    if (notifyParent(h, &nm.hdr, UDN_DELTAPOS)) return;  // the parent refused the change
    int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
    int to = s.pos + nm.iDelta;
    // In a range of 0 to 10, stepping from 10 to 11 gives 0 with UDS_WRAP and 10 without. In the
    // second case the position is unchanged, and the function returns before sending any scroll
    // message.
    if (to > hi) to = (GetWindowLongW(h, GWL_STYLE) & UDS_WRAP) ? lo : hi;
    if (to < lo) to = (GetWindowLongW(h, GWL_STYLE) & UDS_WRAP) ? hi : lo;
    if (to == s.pos) return;
    // The position and the buddy's text are updated before the parent is told, so a handler that
    // asks for the position gets the new one.
    s.pos = to;
    showInBuddy(h, s);
    UINT msg = horizontal(h) ? WM_HSCROLL : WM_VSCROLL;
    // The message has only 16 bits for the position: 70000 arrives as 4464. UDM_GETPOS32 returns
    // the full value.
    SendMessageW(GetParent(h), msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s.pos)),
                 reinterpret_cast<LPARAM>(h));
    SendMessageW(GetParent(h), msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s.pos)),
                 reinterpret_cast<LPARAM>(h));
}

void paint(HWND h, HDC hdc, const UpDownState& s) {
    RECT r;
    GetClientRect(h, &r);
    RECT a = r, b = r;
    if (horizontal(h))
        a.right = b.left = (r.left + r.right) / 2;
    else
        a.bottom = b.top = (r.top + r.bottom) / 2;
    const RECT* parts[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        RECT p = *parts[i];
        g::FillRect(hdc, &p, g::GetSysColorBrush(g::COLOR_BTNFACE));
        bool down = (i == 0 && s.pressed > 0) || (i == 1 && s.pressed < 0);
        RECT e = p;
        DrawEdge(hdc, &e, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
        HBRUSH ink = g::GetSysColorBrush(IsWindowEnabled(h) ? g::COLOR_BTNTEXT : g::COLOR_GRAYTEXT);
        // Builds the arrow from three strips 1, 3 and 5 pixels long. In the vertical layout the
        // upper half puts them on rows cy - 1, cy and cy + 1, which makes a triangle pointing up.
        for (int k = 0; k < 3; ++k) {
            RECT line;
            if (horizontal(h))
                line = i == 0 ? RECT{cx + 1 - k, cy - k, cx + 2 - k, cy + k + 1}
                              : RECT{cx - 1 + k, cy - k, cx + k, cy + k + 1};
            else
                line = i == 0 ? RECT{cx - k, cy - 1 + k, cx + k + 1, cy + k}
                              : RECT{cx - k, cy + 1 - k, cx + k + 1, cy + 2 - k};
            g::FillRect(hdc, &line, ink);
        }
    }
}

}  // namespace

LRESULT updownProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    UpDownState* s = controlOf<UpDownState>(h);
    // Until WM_NCCREATE has stored the state there is nothing to work on, so other messages get
    // default handling.
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(h)) w->control = std::make_unique<UpDownState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_CREATE:
            if (GetWindowLongW(h, GWL_STYLE) & UDS_AUTOBUDDY) {
                // The buddy is the sibling just before this window in z-order, so it must already
                // exist when the control is created.
                s->buddy = GetWindow(h, GW_HWNDPREV);
                attach(h, *s);
            }
            return 0;
        case UDM_SETRANGE:
            // The low word is the upper end and the high word the lower, both signed: 0xFFFB reads
            // as -5.
            s->upper = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            s->lower = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            // std::clamp requires its low bound not to exceed its high one, hence the min and max.
            s->pos = std::clamp(s->pos, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
            return 0;
        case UDM_GETRANGE:
            return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
        case UDM_SETRANGE32:
            s->lower = static_cast<int>(wParam);
            s->upper = static_cast<int>(lParam);
            s->pos = std::clamp(s->pos, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
            return 0;
        case UDM_GETRANGE32:
            if (wParam) *reinterpret_cast<int*>(wParam) = s->lower;
            if (lParam) *reinterpret_cast<int*>(lParam) = s->upper;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = s->pos;
            // UDM_SETPOS carries a signed 16-bit value; UDM_SETPOS32 uses the full int.
            int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))
                                      : static_cast<int>(lParam);
            s->pos = std::clamp(v, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
            showInBuddy(h, *s);
            return old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            // With a number-showing buddy the position is read back from the buddy's text.
            bool error = false;
            if (s->buddy && (GetWindowLongW(h, GWL_STYLE) & UDS_SETBUDDYINT)) {
                WCHAR buf[32];
                int n = GetWindowTextW(s->buddy, buf, 32);
                int v = 0, i = 0;
                bool neg = n > 0 && buf[0] == u'-';
                // "-12" is read to its end and gives -12. "12a" stops at the letter, so i differs
                // from n, the error is reported and the stored position stays. "500" in a range of
                // 0 to 100 is no error but is limited to 100.
                for (i = neg ? 1 : 0; i < n && buf[i] >= u'0' && buf[i] <= u'9'; ++i)
                    v = v * 10 + (buf[i] - u'0');
                error = i != n || n == 0;
                if (!error)
                    s->pos =
                        std::clamp(neg ? -v : v, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
            }
            if (msg == UDM_GETPOS32) {
                if (lParam) *reinterpret_cast<BOOL*>(lParam) = error;
                return s->pos;
            }
            return MAKELONG(static_cast<WORD>(s->pos), error ? 1 : 0);
        }
        case UDM_SETBUDDY: {
            HWND old = s->buddy;
            s->buddy = reinterpret_cast<HWND>(wParam);
            attach(h, *s);
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(s->buddy);
        case WM_LBUTTONDOWN: {
            RECT r;
            GetClientRect(h, &r);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // In a vertical control 20 pixels high, y 9 steps up and y 10 steps down.
            int dir = horizontal(h) ? (p.x >= (r.left + r.right) / 2 ? 1 : -1)
                                    : (p.y < (r.top + r.bottom) / 2 ? 1 : -1);
            s->pressed = dir;
            // Capture brings the button release here even when the pointer has left the control.
            SetCapture(h);
            InvalidateRect(h, nullptr, FALSE);
            step(h, *s, dir);
            return 0;
        }
        case WM_LBUTTONUP:
            // Releases the capture only if a press on this control took it.
            if (s->pressed) {
                s->pressed = 0;
                ReleaseCapture();
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_RIGHT)
                step(h, *s, 1);
            else if (wParam == VK_DOWN || wParam == VK_LEFT)
                step(h, *s, -1);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as erased, since paint fills both halves itself.
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc, *s); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
