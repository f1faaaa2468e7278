// Static controls: text (left, centred, right), icons, bitmaps, frames, rectangles and etched lines.
#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Runs a static control: staticProc answers the messages, and paint draws the face chosen by the
// type bits of the window style. The state kept beyond the window itself is one image handle,
// stored by STM_SETICON or STM_SETIMAGE, read by paint and returned by the matching get messages.
// WM_NCCREATE attaches that state; without it paint draws nothing and the image messages answer 0.
// Text and style are read from the window at each paint, so a change to them shows once the
// control is repainted.
struct StaticState : ControlState {
    HANDLE image = nullptr;
};

void paint(HWND hwnd, HDC hdc) {
    Window* w = find(hwnd);
    StaticState* s = controlOf<StaticState>(hwnd);
    if (!w || !s) return;
    RECT r;
    GetClientRect(hwnd, &r);
    // The types are whole numbers rather than single flags, so they are compared after masking.
    // Modifiers such as SS_NOPREFIX and SS_CENTERIMAGE lie outside the mask and are tested on
    // w->style.
    DWORD type = w->style & SS_TYPEMASK;
    switch (type) {
        case SS_ETCHEDHORZ: {
            // The line is a two-pixel strip at the top whatever the control's height: a 100 by 20
            // client area gives {0, 0, 100, 2}.
            RECT e{r.left, r.top, r.right, r.top + 2};
            DrawEdge(hdc, &e, EDGE_ETCHED, BF_TOP);
            return;
        }
        case SS_ETCHEDVERT: {
            RECT e{r.left, r.top, r.left + 2, r.bottom};
            DrawEdge(hdc, &e, EDGE_ETCHED, BF_LEFT);
            return;
        }
        case SS_ETCHEDFRAME:
            DrawEdge(hdc, &r, EDGE_ETCHED, BF_RECT);
            return;
        case SS_BLACKRECT:
            g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOWFRAME));
            return;
        case SS_GRAYRECT:
            g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_BTNSHADOW));
            return;
        case SS_WHITERECT:
            g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOW));
            return;
        case SS_BLACKFRAME:
            g::FrameRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOWFRAME));
            return;
        case SS_OWNERDRAW: {
            // The parent draws on hdc while SendMessageW runs, and dis lives on this stack, so its
            // pointer is good only during the call. Neither this case nor WM_ERASEBKGND fills the
            // background.
            DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(w->id), 0, ODA_DRAWENTIRE, 0, hwnd, hdc, r, 0};
            SendMessageW(GetParent(hwnd), WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&dis));
            return;
        }
        default:
            break;
    }
    // Reached only by types that did not return above. It must come before the image or text,
    // which are drawn over it.
    controlBackground(hwnd, hdc, WM_CTLCOLORSTATIC, r);
    if (type == SS_ICON) {
        if (s->image) DrawIconEx(hdc, r.left, r.top, reinterpret_cast<HICON>(s->image), 0, 0, 0, nullptr, 0);
        return;
    }
    if (type == SS_BITMAP) {
        if (g::Surface* bs = g::GetBitmapSurface(reinterpret_cast<HBITMAP>(s->image))) {
            HDC mem = g::CreateCompatibleDC(hdc);
            HGDIOBJ old = g::SelectObject(mem, s->image);
            int x = r.left, y = r.top;
            if (w->style & SS_CENTERIMAGE) {
                // A 40-pixel bitmap in a 100-pixel client area starts at 30. A 140-pixel one
                // starts at -20, so its middle stays visible.
                x += (r.right - r.left - bs->width()) / 2;
                y += (r.bottom - r.top - bs->height()) / 2;
            }
            g::BitBlt(hdc, x, y, bs->width(), bs->height(), mem, 0, 0, g::SRCCOPY);
            // The bitmap is deselected before the memory DC goes, since it outlives this paint.
            g::SelectObject(mem, old);
            g::DeleteDC(mem);
        }
        return;
    }
    UINT fmt = g::DT_WORDBREAK | g::DT_EXPANDTABS;
    if (type == SS_CENTER)
        fmt |= g::DT_CENTER;
    else if (type == SS_RIGHT)
        fmt |= g::DT_RIGHT;
    if (w->style & SS_NOPREFIX) fmt |= g::DT_NOPREFIX;
    // DT_VCENTER works only together with DT_SINGLELINE, so word breaking is dropped and centred
    // text stays on one line.
    if (w->style & SS_CENTERIMAGE) fmt = (fmt & ~g::DT_WORDBREAK) | g::DT_SINGLELINE | g::DT_VCENTER;
    g::SetBkMode(hdc, g::TRANSPARENT);
    // Set after controlBackground so that grey wins over a text colour chosen there.
    if (w->style & WS_DISABLED) g::SetTextColor(hdc, g::GetSysColor(g::COLOR_GRAYTEXT));
    g::DrawTextW(hdc, w->text.c_str(), -1, &r, fmt);
}

}  // namespace

LRESULT staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    StaticState* s = controlOf<StaticState>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(hwnd)) w->control = std::make_unique<StaticState>();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case STM_SETICON:
        case STM_SETIMAGE: {
            if (!s) return 0;
            HANDLE old = s->image;
            // STM_SETICON carries the handle in wParam, STM_SETIMAGE in lParam. The control does
            // not destroy the old image but returns its handle to the sender.
            s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
            Window* w = find(hwnd);
            if (w && msg == STM_SETICON && (w->style & SS_TYPEMASK) == SS_ICON &&
                !(w->style & SS_CENTERIMAGE)) {
                // An icon static takes the icon's size.
                if (const g::Surface* is = iconSurface(reinterpret_cast<HICON>(s->image)))
                    SetWindowPos(hwnd, nullptr, 0, 0, is->width(), is->height(),
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
        case STM_GETIMAGE:
            return s ? reinterpret_cast<LRESULT>(s->image) : 0;
        case WM_NCHITTEST:
            // HTTRANSPARENT lets the mouse reach the window beneath, so a label without SS_NOTIFY
            // does not swallow clicks.
            return (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETTEXT:
        case WM_ENABLE:
            return defaultThenRepaint(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
            if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY) notifyCommand(hwnd, 0 /* STN_CLICKED */);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            return paintControl(hwnd, [&](HDC hdc) { paint(hwnd, hdc); });
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
