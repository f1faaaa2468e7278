// Trackbars: 32-bit range, tics, thumb tracking and paging with WM_HSCROLL/WM_VSCROLL to the parent,
// and NM_CUSTOMDRAW notifications (pre-paint, then tics, channel and thumb items) on every paint.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Keeps a position within a range and turns it into pixels along a channel and back. trackbarProc
// is the entry point: it creates a TrackState at WM_NCCREATE, and later messages read or change
// that state. User input goes through setPos, which clamps and repaints, and then scroll, which
// tells the parent, so the parent can already read the new position in its handler. The geometry
// helpers are shared by painting and hit testing, which keeps the drawn thumb and the clickable
// thumb the same.
constexpr int kThumbWidth = 11;
// Used in full across a vertical bar. A horizontal thumb is 3 pixels shorter, 18 high, so that it
// ends where the tics begin.
constexpr int kThumbHeight = 21;

// State of one control, owned by its Window. Handlers keep pos between min and max, and treat a
// max below min as if it were equal to min when they clamp.
struct TrackState : ControlState {
    LONG min = 0;
    LONG max = 100;
    LONG pos = 0;
    LONG line = 1;
    // Step of a page click or the page keys. TBM_SETRANGE recalculates it, so a page size set
    // earlier is lost when the range is set that way.
    LONG page = 20;
    LONG freq = 1;
    // Tics added one by one, kept in ascending order and without the two ends, which
    // TBM_GETNUMTICS adds to its count.
    std::vector<LONG> tics;
    // True while the thumb is dragged. Like paging, it goes with holding the mouse capture and is
    // cleared when the capture is lost.
    bool tracking = false;
    bool paging = false;
    HWND buddy[2]{};
};

bool vertical(HWND h) {
    return (GetWindowLongW(h, GWL_STYLE) & TBS_VERT) != 0;
}

// The margin is 11 / 2 + 3 = 8 pixels, so a thumb centred on either end still fits in the client
// area. In a client width of 200 the channel runs from 8 to 192, and the thumb at the minimum
// covers 3 to 14.
RECT channelRect(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    int margin = kThumbWidth / 2 + 3;
    if (vertical(h)) return RECT{r.left + 8, r.top + margin, r.left + 12, r.bottom - margin};
    return RECT{r.left + margin, r.top + 8, r.right - margin, r.top + 12};
}

// Scales in 64 bits, because the product of a 32-bit range and the length can overflow. With a
// channel from 8 to 208 and a range of 0 to 100, position 25 gives 8 + 25 * 200 / 100 = 58. An
// empty or reversed range gives the start of the channel.
int posToPixel(HWND h, const TrackState& s, LONG pos) {
    RECT c = channelRect(h);
    int len = vertical(h) ? c.bottom - c.top : c.right - c.left;
    int64_t span = static_cast<int64_t>(s.max) - s.min;
    int off = span > 0 ? static_cast<int>((static_cast<int64_t>(pos) - s.min) * len / span) : 0;
    return (vertical(h) ? c.top : c.left) + off;
}

// Reverse of posToPixel, with half the length added so the division rounds to the nearest
// position. In that same channel, from 8 to 208, pixel 59 gives (51 * 100 + 100) / 200 = 26. A
// pointer dragged beyond an end is clamped to that end.
LONG pixelToPos(HWND h, const TrackState& s, int pixel) {
    RECT c = channelRect(h);
    int start = vertical(h) ? c.top : c.left;
    int len = vertical(h) ? c.bottom - c.top : c.right - c.left;
    int64_t span = static_cast<int64_t>(s.max) - s.min;
    // A control too small for the margins has no channel length, and dividing by it below would
    // fail.
    if (len <= 0) return s.min;
    int64_t p = s.min + ((static_cast<int64_t>(pixel) - start) * span + len / 2) / len;
    return static_cast<LONG>(std::clamp<int64_t>(p, s.min, s.max));
}

// Centres the thumb on the pixel of the position, from p - 5 to p + 6. Across the bar it starts at
// the client edge when vertical and 2 pixels in when horizontal.
RECT thumbRect(HWND h, const TrackState& s) {
    int p = posToPixel(h, s, s.pos);
    RECT c = channelRect(h);
    if (vertical(h))
        return RECT{c.left - 8, p - kThumbWidth / 2, c.left - 8 + kThumbHeight,
                    p - kThumbWidth / 2 + kThumbWidth};
    return RECT{p - kThumbWidth / 2, c.top - 6, p - kThumbWidth / 2 + kThumbWidth,
                c.top - 6 + kThumbHeight - 3};
}

// Tells the parent synchronously. The position travels only with the two thumb codes and only as
// 16 bits, so 70000 arrives as 4464; a parent with a larger range has to ask with TBM_GETPOS.
void scroll(HWND h, WORD code, LONG pos) {
    UINT msg = vertical(h) ? WM_VSCROLL : WM_HSCROLL;
    WORD p = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
    SendMessageW(GetParent(h), msg, MAKEWPARAM(code, p), reinterpret_cast<LPARAM>(h));
}

// Clamps and repaints but does not notify, so callers that act for the user call scroll
// afterwards. The inner max keeps the bounds in order, as std::clamp requires.
void setPos(HWND h, TrackState& s, LONG pos) {
    pos = std::clamp(pos, s.min, std::max(s.min, s.max));
    if (pos != s.pos) {
        s.pos = pos;
        InvalidateRect(h, nullptr, TRUE);
    }
}

// Returns the parent's CDRF_ flags, which paint uses to decide what it still draws itself.
LRESULT customDraw(HWND h, HDC hdc, DWORD stage, DWORD_PTR part, RECT rc) {
    NMCUSTOMDRAW cd{};
    cd.dwDrawStage = stage;
    cd.hdc = hdc;
    cd.rc = rc;
    cd.dwItemSpec = part;
    return notifyParent(h, &cd.hdr, NM_CUSTOMDRAW);
}

void paint(HWND h, HDC hdc) {
    TrackState* s = controlOf<TrackState>(h);
    Window* w = find(h);
    RECT r;
    GetClientRect(h, &r);
    controlBackground(h, hdc, WM_CTLCOLORSTATIC, r);
    LRESULT pre = customDraw(h, hdc, CDDS_PREPAINT, 0, r);
    // The notification runs the parent's code, which may destroy this control, so the state is
    // looked up again. A parent that skips the default drawing also gets no further stages.
    if (!(s = controlOf<TrackState>(h)) || (pre & CDRF_SKIPDEFAULT)) return;
    // Item notifications go out only if the parent asked for them here. Otherwise the tests below
    // short-circuit and each part is drawn by default.
    bool items = (pre & CDRF_NOTIFYITEMDRAW) != 0;
    RECT ch = channelRect(h);
    // Tics.
    if (!(w->style & TBS_NOTICKS) && !(w->style & TBS_NOTHUMB)) {
        if (!items || !(customDraw(h, hdc, CDDS_ITEMPREPAINT, TBCD_TICS, r) & CDRF_SKIPDEFAULT)) {
            // Automatic tics that would fall on a pixel already marked are left out.
            std::vector<LONG> marks{s->min, s->max};
            // Starting from the pixel of the minimum suppresses tics that would cover the first
            // mark. With 0 to 1000 on 200 pixels and a frequency of 1, tics 1 to 4 share that
            // pixel and 5 is the first one added.
            int last = posToPixel(h, *s, s->min);
            // The counter is 64-bit so that adding the frequency near the top of the LONG range
            // cannot wrap and loop forever. It stops short of max, which is already in the marks.
            if (w->style & TBS_AUTOTICKS)
                for (int64_t t = static_cast<int64_t>(s->min) + s->freq; s->freq > 0 && t < s->max;
                     t += s->freq) {
                    int px = posToPixel(h, *s, static_cast<LONG>(t));
                    if (px != last) marks.push_back(static_cast<LONG>(t));
                    last = px;
                }
            HBRUSH ink = g::GetSysColorBrush(g::COLOR_BTNTEXT);
            for (LONG m : marks) {
                int p = posToPixel(h, *s, m);
                // The two ends are drawn 4 pixels long and the others 3. The marks start just past
                // the thumb's side of the bar, so the thumb does not cover them.
                bool end = m == s->min || m == s->max;
                RECT t = vertical(h) ? RECT{ch.left + 14, p, ch.left + 14 + (end ? 4 : 3), p + 1}
                                     : RECT{p, ch.top + 12, p + 1, ch.top + 12 + (end ? 4 : 3)};
                g::FillRect(hdc, &t, ink);
            }
        }
    }
    if (!items || !(customDraw(h, hdc, CDDS_ITEMPREPAINT, TBCD_CHANNEL, ch) & CDRF_SKIPDEFAULT)) {
        RECT e = ch;
        // BF_ADJUST shrinks the copy to the inside of the edge, so the fill that follows leaves
        // the edge visible.
        DrawEdge(hdc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        g::FillRect(hdc, &e, g::GetSysColorBrush(g::COLOR_WINDOW));
    }
    if (!(w->style & TBS_NOTHUMB)) {
        // Comes after the channel so that the thumb lies on top of it. While dragged it is filled
        // in the lighter colour.
        RECT th = thumbRect(h, *s);
        if (!items || !(customDraw(h, hdc, CDDS_ITEMPREPAINT, TBCD_THUMB, th) & CDRF_SKIPDEFAULT)) {
            g::FillRect(hdc, &th, g::GetSysColorBrush(s->tracking ? g::COLOR_3DLIGHT : g::COLOR_BTNFACE));
            RECT e = th;
            DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT);
        }
    }
    if (GetFocus() == h) {
        RECT f = r;
        DrawFocusRect(hdc, &f);
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) customDraw(h, hdc, CDDS_POSTPAINT, 0, r);
}

}  // namespace

LRESULT trackbarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    TrackState* s = controlOf<TrackState>(h);
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    // For messages whose wParam is a redraw flag. In other messages wParam means something else,
    // so those call InvalidateRect directly.
    auto redraw = [&] {
        if (wParam) InvalidateRect(h, nullptr, TRUE);
    };
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(h)) w->control = std::make_unique<TrackState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return s->pos;
        case TBM_GETRANGEMIN:
            return s->min;
        case TBM_GETRANGEMAX:
            return s->max;
        case TBM_SETPOS:
        case TBM_SETPOSNOTIFY:
            // A position set by the program is clamped like any other but sends no scroll message,
            // so a parent that sets it from its own handler does not trigger itself.
            s->pos = std::clamp(static_cast<LONG>(lParam), s->min, std::max(s->min, s->max));
            if (msg == TBM_SETPOSNOTIFY || wParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case TBM_SETRANGE:
            // The halves are cast to SHORT to keep their sign: 0xFFF6 becomes -10. Ranges beyond
            // 16 bits need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
            s->min = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            s->max = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
            // A fifth of the range, but at least 1, so paging still moves on tiny ranges: 0 to 100
            // gives 20, while 0 to 3 would give 0 and becomes 1.
            s->page = std::max<LONG>(1, (s->max - s->min) / 5);
            redraw();
            return 0;
        case TBM_SETRANGEMIN:
            s->min = static_cast<LONG>(lParam);
            s->pos = std::max(s->pos, s->min);
            redraw();
            return 0;
        case TBM_SETRANGEMAX:
            s->max = static_cast<LONG>(lParam);
            s->pos = std::min(s->pos, std::max(s->min, s->max));
            redraw();
            return 0;
        case TBM_SETTIC:
            if (static_cast<LONG>(lParam) < s->min || static_cast<LONG>(lParam) > s->max) return FALSE;
            s->tics.push_back(static_cast<LONG>(lParam));
            std::sort(s->tics.begin(), s->tics.end());
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TBM_CLEARTICS:
            s->tics.clear();
            redraw();
            return 0;
        case TBM_GETNUMTICS:
            if (GetWindowLongW(h, GWL_STYLE) & TBS_NOTICKS) return 0;
            return static_cast<LRESULT>(s->tics.size() + 2);
        case TBM_GETTIC:
            // The index counts only the added tics, so the ends cannot be fetched this way. An
            // index past the list gives -1.
            return wParam < s->tics.size() ? s->tics[wParam] : -1;
        case TBM_GETTICPOS:
            return wParam < s->tics.size() ? posToPixel(h, *s, s->tics[wParam]) : -1;
        case TBM_SETTICFREQ:
            // A frequency of zero would keep the tic loop in paint from advancing, so 1 is the
            // lowest value stored.
            s->freq = std::max<LONG>(1, static_cast<LONG>(wParam));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case TBM_SETPAGESIZE: {
            LONG old = s->page;
            s->page = static_cast<LONG>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE:
            return s->page;
        case TBM_SETLINESIZE: {
            LONG old = s->line;
            s->line = static_cast<LONG>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return s->line;
        case TBM_GETTHUMBRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = thumbRect(h, *s);
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam) *reinterpret_cast<RECT*>(lParam) = channelRect(h);
            return 0;
        case TBM_SETBUDDY: {
            HWND old = s->buddy[wParam ? 0 : 1];
            s->buddy[wParam ? 0 : 1] = reinterpret_cast<HWND>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case TBM_GETBUDDY:
            return reinterpret_cast<LRESULT>(s->buddy[wParam ? 0 : 1]);
        case WM_LBUTTONDOWN: {
            SetFocus(h);
            // With the capture held, moves and the button release arrive even when the pointer
            // leaves the control.
            SetCapture(h);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT th = thumbRect(h, *s);
            if (PtInRect(&th, p)) {
                s->tracking = true;
                InvalidateRect(h, nullptr, TRUE);
            } else {
                // A click beside the thumb pages towards the click.
                s->paging = true;
                int at = vertical(h) ? p.y : p.x;
                bool before = at < posToPixel(h, *s, s->pos);
                // At an end of the range the position stays put, yet the parent still receives the
                // page code.
                setPos(h, *s, before ? s->pos - s->page : s->pos + s->page);
                scroll(h, before ? TB_PAGEUP : TB_PAGEDOWN, s->pos);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s->tracking) {
                int at = vertical(h) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
                LONG p = pixelToPos(h, *s, at);
                // Neighbouring pixels can map to the same position, and those moves are not
                // reported.
                if (p != s->pos) {
                    setPos(h, *s, p);
                    scroll(h, TB_THUMBTRACK, s->pos);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (s->tracking) {
                // Cleared before ReleaseCapture, because that call sends WM_CAPTURECHANGED back
                // here, and a flag still set would report the end of the drag twice.
                s->tracking = false;
                ReleaseCapture();
                InvalidateRect(h, nullptr, TRUE);
                scroll(h, TB_THUMBPOSITION, s->pos);
                scroll(h, TB_ENDTRACK, s->pos);
            } else if (s->paging) {
                s->paging = false;
                ReleaseCapture();
                scroll(h, TB_ENDTRACK, s->pos);
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (s->tracking || s->paging) {
                // Covers a capture taken away in mid-drag: the drag ends at the current position
                // instead of going back. The flag is copied because both are reset before the
                // parent is called.
                bool tracked = s->tracking;
                s->tracking = s->paging = false;
                if (tracked) scroll(h, TB_THUMBPOSITION, s->pos);
                scroll(h, TB_ENDTRACK, s->pos);
            }
            return 0;
        case WM_KEYDOWN: {
            WORD code;
            LONG to;
            switch (wParam) {
                case VK_LEFT:
                case VK_UP:
                    code = TB_LINEUP, to = s->pos - s->line;
                    break;
                case VK_RIGHT:
                case VK_DOWN:
                    code = TB_LINEDOWN, to = s->pos + s->line;
                    break;
                case VK_PRIOR:
                    code = TB_PAGEUP, to = s->pos - s->page;
                    break;
                case VK_NEXT:
                    code = TB_PAGEDOWN, to = s->pos + s->page;
                    break;
                case VK_HOME:
                    code = TB_TOP, to = s->min;
                    break;
                case VK_END:
                    code = TB_BOTTOM, to = s->max;
                    break;
                default:
                    return 0;
            }
            // As with paging, a key pressed at the end of the range leaves the position alone but
            // still sends its code.
            setPos(h, *s, to);
            scroll(h, code, s->pos);
            return 0;
        }
        case WM_KEYUP:
            // Lists the same keys as WM_KEYDOWN, so a key that moved the thumb also ends the
            // change with TB_ENDTRACK.
            if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN ||
                wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
                scroll(h, TB_ENDTRACK, s->pos);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as erased, since paint fills it itself, and a separate erase
            // would flicker.
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
