// Buttons: push, default push, check boxes, radio buttons (automatic ones exclusive in their group),
// group boxes and owner-drawn buttons.
#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Runs a button through one window procedure and a small state that WM_NCCREATE hangs on the
// window. The mouse and the space key both go through BM_SETSTATE, which sets the pushed look, and
// end in clicked, which updates automatic check marks through BM_SETCHECK and then tells the
// parent with BN_CLICKED. Painting reads that state together with the window's style, text and
// focus, so a handler that changes what is shown must also invalidate the window.
struct ButtonState : ControlState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    bool tracking = false;
    HANDLE image = nullptr;
};

// The button types are numbers, not flags, so they are compared for equality: BS_AUTORADIOBUTTON
// is 9 and shares its low bit with BS_DEFPUSHBUTTON, 1. The style is read afresh each time because
// BM_SETSTYLE can change it.
DWORD kind(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}
bool isRadio(DWORD k) {
    return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON;
}
bool isCheck(DWORD k) {
    return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}

// Ends a click from the mouse or the space key. Automatic kinds change their mark before
// BN_CLICKED goes out, so a parent that sends BM_GETCHECK from its handler gets the new value;
// other kinds only notify.
void clicked(HWND hwnd) {
    ButtonState* s = controlOf<ButtonState>(hwnd);
    if (!s) return;
    DWORD k = kind(hwnd);
    if (k == BS_AUTOCHECKBOX) {
        SendMessageW(hwnd, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (k == BS_AUTO3STATE) {
        // Cycles through unchecked (0), checked (1) and indeterminate (2): from 2, (2 + 1) % 3 is
        // 0 again.
        SendMessageW(hwnd, BM_SETCHECK, (s->check + 1) % 3, 0);
    } else if (k == BS_AUTORADIOBUTTON) {
        // Checks this one and clears the other automatic radio buttons of its group.
        HWND parent = GetParent(hwnd);
        SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        // The walk goes round the group and ends on coming back to hwnd or on null. Other controls
        // in the group are passed over, and so are plain BS_RADIOBUTTON ones, whose marks are left
        // to the program.
        for (HWND h = GetNextDlgGroupItem(parent, hwnd, FALSE); h && h != hwnd;
             h = GetNextDlgGroupItem(parent, h, FALSE)) {
            Window* w = find(h);
            if (w && w->cls->name == u"Button" && (w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    notifyCommand(hwnd, BN_CLICKED);
}

void paint(HWND hwnd, HDC hdc) {
    ButtonState* s = controlOf<ButtonState>(hwnd);
    Window* w = find(hwnd);
    if (!s || !w) return;
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD k = w->style & BS_TYPEMASK;
    bool enabled = !(w->style & WS_DISABLED);
    bool focus = GetFocus() == hwnd;
    std::u16string text = w->text;
    g::SetBkMode(hdc, g::TRANSPARENT);
    if (k == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{
            ODT_BUTTON,
            static_cast<UINT>(w->id),
            0,
            ODA_DRAWENTIRE,
            (s->pushed ? ODS_SELECTED : 0u) | (enabled ? 0u : ODS_DISABLED) | (focus ? ODS_FOCUS : 0u),
            hwnd,
            hdc,
            r,
            0};
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (k == BS_GROUPBOX) {
        // A group box leaves its inside alone: the controls in it are below it in the z-order.
        SIZE ts{};
        g::GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &ts);
        // The frame starts at half the text height, so its top line runs behind the middle of the
        // caption: with 16-pixel text it lies 8 below the top.
        RECT frame{r.left, r.top + ts.cy / 2, r.right, r.bottom};
        DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            RECT tr{r.left + 8, r.top, r.left + 8 + ts.cx + 4, r.top + ts.cy};
            // Must come after DrawEdge, to clear the line where the caption goes. The strip is 4
            // wider than the text, which starts 2 in, leaving a 2-pixel gap at either end.
            controlBackground(hwnd, hdc, WM_CTLCOLORSTATIC, tr);
            g::SetTextColor(hdc, g::GetSysColor(enabled ? g::COLOR_BTNTEXT : g::COLOR_GRAYTEXT));
            tr.left += 2;
            g::DrawTextW(hdc, text.c_str(), -1, &tr, g::DT_LEFT | g::DT_SINGLELINE | g::DT_NOPREFIX);
        }
        return;
    }
    if (isCheck(k) || isRadio(k)) {
        controlBackground(hwnd, hdc, WM_CTLCOLORSTATIC, r);
        int box = 13;
        int top = r.top + (r.bottom - r.top - box) / 2;
        RECT b{r.left, top, r.left + box, top + box};
        HBRUSH face = g::GetSysColorBrush(s->pushed || !enabled ? g::COLOR_BTNFACE : g::COLOR_WINDOW);
        if (isCheck(k)) {
            RECT e = b;
            DrawEdge(hdc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
            g::FillRect(hdc, &e, face);
            if (s->check != BST_UNCHECKED) {
                // A check mark of three-pixel strokes.
                COLORREF c = g::GetSysColor(s->check == BST_INDETERMINATE || !enabled ? g::COLOR_GRAYTEXT
                                                                                      : g::COLOR_WINDOWTEXT);
                int x0 = e.left + 1, y0 = e.top + 3;
                for (int i = 0; i < 7; ++i) {
                    // Columns 0 to 2 go down from y0 + 1 to y0 + 3, columns 3 to 6 climb from y0 +
                    // 3 back to y0: the short and the long arm of the mark.
                    int y = i < 3 ? y0 + i + 1 : y0 + 5 - i + 2 - 1;
                    for (int t = 0; t < 3; ++t) g::SetPixel(hdc, x0 + i, y + t, c);
                }
            }
        } else {
            HPEN dark = g::CreatePen(g::PS_SOLID, 1, g::GetSysColor(g::COLOR_BTNSHADOW));
            HGDIOBJ op = g::SelectObject(hdc, dark);
            HGDIOBJ ob = g::SelectObject(hdc, face);
            g::Ellipse(hdc, b.left, b.top, b.right - 1, b.bottom - 1);
            if (s->check == BST_CHECKED) {
                HBRUSH dot = g::GetSysColorBrush(enabled ? g::COLOR_WINDOWTEXT : g::COLOR_GRAYTEXT);
                g::SelectObject(hdc, dot);
                g::SelectObject(hdc, g::GetStockObject(g::NULL_PEN));
                g::Ellipse(hdc, b.left + 4, b.top + 4, b.left + 9, b.top + 9);
            }
            // The old brush and pen go back first, because a pen still selected into a DC must not
            // be deleted. Only dark was created here; the brushes are system ones and stay.
            g::SelectObject(hdc, ob);
            g::SelectObject(hdc, op);
            g::DeleteObject(dark);
        }
        RECT tr{r.left + box + 4, r.top, r.right, r.bottom};
        g::SetTextColor(hdc, g::GetSysColor(enabled ? g::COLOR_BTNTEXT : g::COLOR_GRAYTEXT));
        // Measured only for the focus rectangle, which is laid round the text: in a control 20
        // high with text 14 high it runs from 2 to 18.
        RECT calc = tr;
        g::DrawTextW(hdc, text.c_str(), -1, &calc, g::DT_LEFT | g::DT_SINGLELINE | g::DT_CALCRECT);
        g::DrawTextW(hdc, text.c_str(), -1, &tr, g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE);
        if (focus) {
            int h = calc.bottom - calc.top;
            RECT f{tr.left - 1, (r.top + r.bottom - h) / 2 - 1, tr.left + (calc.right - calc.left) + 1,
                   (r.top + r.bottom + h) / 2 + 1};
            DrawFocusRect(hdc, &f);
        }
        return;
    }
    // Push buttons.
    g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_BTNFACE));
    RECT e = r;
    bool isDefault = k == BS_DEFPUSHBUTTON;
    if (isDefault) {
        g::FrameRect(hdc, &e, g::GetSysColorBrush(g::COLOR_WINDOWFRAME));
        InflateRect(&e, -1, -1);
    }
    if (s->pushed) {
        g::FrameRect(hdc, &e, g::GetSysColorBrush(g::COLOR_BTNSHADOW));
    } else {
        RECT e2 = e;
        DrawEdge(hdc, &e2, EDGE_RAISED, BF_RECT);
    }
    RECT tr = r;
    if (s->pushed) OffsetRect(&tr, 1, 1);
    if (HICON icon = reinterpret_cast<HICON>(s->image); icon && (w->style & BS_ICON)) {
        const g::Surface* is = iconSurface(icon);
        int iw = is ? is->width() : 16, ih = is ? is->height() : 16;
        DrawIconEx(hdc, tr.left + (tr.right - tr.left - iw) / 2, tr.top + (tr.bottom - tr.top - ih) / 2, icon,
                   0, 0, 0, nullptr, 0);
    } else {
        g::SetTextColor(hdc, g::GetSysColor(enabled ? g::COLOR_BTNTEXT : g::COLOR_GRAYTEXT));
        g::DrawTextW(hdc, text.c_str(), -1, &tr, g::DT_CENTER | g::DT_VCENTER | g::DT_SINGLELINE);
    }
    if (focus) {
        RECT f = r;
        InflateRect(&f, -4, -4);
        DrawFocusRect(hdc, &f);
    }
}

}  // namespace

LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = controlOf<ButtonState>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            // The window owns the state. Until this has run s is null, hence the tests in the
            // cases below.
            if (Window* w = find(hwnd)) w->control = std::make_unique<ButtonState>();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_GETDLGCODE: {
            DWORD k = kind(hwnd);
            if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (k == BS_PUSHBUTTON || k == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (isRadio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (k == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        }
        case BM_GETCHECK:
            return s ? static_cast<LRESULT>(s->check) : 0;
        case BM_SETCHECK: {
            DWORD k = kind(hwnd);
            if (!s || !(isCheck(k) || isRadio(k))) return 0;
            WPARAM v = wParam;
            // Only the three-state kinds can hold the indeterminate mark; on a BS_CHECKBOX a value
            // of 2 is stored as 1.
            if (v == BST_INDETERMINATE && k != BS_3STATE && k != BS_AUTO3STATE) v = BST_CHECKED;
            if (s->check != v) {
                s->check = v;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case BM_GETSTATE:
            // The mark sits in the low two bits, with pushed and focus above it: a checked button
            // held down with the focus gives 1 | 4 | 8 = 13.
            return s ? static_cast<LRESULT>(s->check | (s->pushed ? BST_PUSHED : 0) |
                                            (GetFocus() == hwnd ? BST_FOCUS : 0))
                     : 0;
        case BM_SETSTATE:
            if (s && s->pushed != (wParam != 0)) {
                s->pushed = wParam != 0;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case BM_SETSTYLE: {
            Window* w = find(hwnd);
            // Replaces just the low 16 bits, which hold the button styles; the window styles above
            // them survive: 0x50010000 with 1 becomes 0x50010001.
            if (w) w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) {
                // Goes the way of a real click, so focus, capture and notification follow as
                // usual. The position of 0 does not matter, as neither handler reads it.
                SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
                SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
            }
            return 0;
        case BM_SETIMAGE: {
            if (!s) return 0;
            HANDLE old = s->image;
            s->image = reinterpret_cast<HANDLE>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE:
            return s ? reinterpret_cast<LRESULT>(s->image) : 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!s || kind(hwnd) == BS_GROUPBOX) return 0;
            SetFocus(hwnd);
            SetCapture(hwnd);
            s->tracking = true;
            SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_MOUSEMOVE:
            // With the capture held, moves outside the button arrive too: the button springs up
            // when the pointer leaves and goes down again when it returns.
            if (s && s->tracking) SendMessageW(hwnd, BM_SETSTATE, pointInClient(hwnd, lParam), 0);
            return 0;
        case WM_LBUTTONUP:
            if (s && s->tracking) {
                // pushed tells whether the pointer was inside at the last move, so it is saved
                // before the reset. tracking is cleared before ReleaseCapture, whose
                // WM_CAPTURECHANGED then finds nothing to cancel, and clicked runs last, since the
                // parent's handler may open a dialog or destroy the button.
                bool inside = s->pushed;
                s->tracking = false;
                SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
                ReleaseCapture();
                if (inside) clicked(hwnd);
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (s && s->tracking) {
                s->tracking = false;
                SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && s) SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_KEYUP:
            // A release counts only while the button is pushed, so a space pressed before the
            // focus came here clicks nothing.
            if (wParam == VK_SPACE && s && s->pushed) {
                SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
                clicked(hwnd);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            if (GetParent(hwnd) && (GetWindowLongW(hwnd, GWL_STYLE) & 0x4000 /* BS_NOTIFY */))
                notifyCommand(hwnd, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
            return 0;
        case WM_NCHITTEST:
            // Lets the mouse through to the controls that lie inside the frame.
            if (kind(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_SETTEXT:
        case WM_ENABLE:
            return defaultThenRepaint(hwnd, msg, wParam, lParam);
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            return paintControl(hwnd, [&](HDC hdc) { paint(hwnd, hdc); });
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
