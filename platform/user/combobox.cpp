// Combo boxes (drop-down list, and drop-down with an edit) and their drop-down list window.
//
// A user's choice through the list sends CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP;
// arrow keys on a closed box change the selection with CBN_SELCHANGE. CB_SETCURSEL notifies nothing.
#include <algorithm>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi.h"
#include "platform/user/combo_internal.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"
#include "platform/user/paint_internal.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Runs a combo box and the popup list it opens on one shared ComboState, which the popup finds
// through the combo's handle in its user data. dropDown creates the list and gives it the mouse
// capture, a click on a row goes to comboUserSelect, and closeUp destroys the list and notifies
// the parent. Parent handlers run in the middle of these steps and may destroy the combo, so
// dropDown and comboUserSelect fetch the state again. Sizing, painting and hit testing all take
// the row height from the combo through itemHeight, and must agree on it.
int itemHeight(HWND h) {
    HDC hdc = GetDC(h);
    g::TEXTMETRICW tm{};
    g::GetTextMetricsW(hdc, &tm);
    ReleaseDC(h, hdc);
    return std::max<int>(tm.tmHeight + 2, 16);
}

// A strict order for std::upper_bound in addItem: only A to Z are folded, other letters compare by
// code unit, and when one text is the start of the other the shorter comes first, as "tab" before
// "Table".
bool lessNoCase(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool startsNoCase(const std::u16string& s, std::u16string_view prefix) {
    return s.size() >= prefix.size() &&
           base::equalsNoCase(std::u16string_view(s).substr(0, prefix.size()), prefix);
}

// Draws one row for both the closed field and the list. The background is filled before the index
// is tested, so -1, no selection, gives a blank field.
void drawItem(HWND combo, HDC hdc, const ComboState& s, int index, RECT r, bool selected) {
    g::FillRect(hdc, &r, g::GetSysColorBrush(selected ? g::COLOR_HIGHLIGHT : g::COLOR_WINDOW));
    if (index < 0 || index >= static_cast<int>(s.items.size())) return;
    const ComboItem& it = s.items[static_cast<size_t>(index)];
    int x = r.left + 2 + it.indent * 10;
    if (s.images) {
        int image = selected && it.selectedImage >= 0 ? it.selectedImage : it.image;
        int cx = 16, cy = 16;
        ImageList_GetIconSize(s.images, &cx, &cy);
        drawImage(s.images, image, hdc, x, r.top + (r.bottom - r.top - cy) / 2);
        x += cx + 4;
    }
    g::SetBkMode(hdc, g::TRANSPARENT);
    g::SetTextColor(hdc, g::GetSysColor(selected ? g::COLOR_HIGHLIGHTTEXT : g::COLOR_WINDOWTEXT));
    if (!IsWindowEnabled(combo)) g::SetTextColor(hdc, g::GetSysColor(g::COLOR_GRAYTEXT));
    RECT tr{x, r.top, r.right - 2, r.bottom};
    g::DrawTextW(hdc, it.text.c_str(), -1, &tr,
                 g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE | g::DT_NOPREFIX);
}

void paintCombo(HWND h, HDC hdc) {
    ComboState* s = controlOf<ComboState>(h);
    RECT r;
    GetClientRect(h, &r);
    RECT e = r;
    DrawEdge(hdc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    int bw = GetSystemMetrics(SM_CXVSCROLL);
    RECT button{e.right - bw, e.top, e.right, e.bottom};
    RECT field{e.left, e.top, button.left, e.bottom};
    if (!s->edit) {
        // While the list is open its hot row carries the highlight, so the field shows it only
        // when closed.
        bool focus = GetFocus() == h && !s->dropped;
        RECT inner = field;
        InflateRect(&inner, -1, -1);
        g::FillRect(hdc, &field,
                    g::GetSysColorBrush(IsWindowEnabled(h) ? g::COLOR_WINDOW : g::COLOR_BTNFACE));
        drawItem(h, hdc, *s, s->cursel, inner, focus);
        if (focus) DrawFocusRect(hdc, &inner);
    }
    RECT be = button;
    g::FillRect(hdc, &button, g::GetSysColorBrush(g::COLOR_BTNFACE));
    DrawEdge(hdc, &be, s->dropped ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // The arrow: a small filled triangle.
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    HBRUSH arrow = g::GetSysColorBrush(IsWindowEnabled(h) ? g::COLOR_BTNTEXT : g::COLOR_GRAYTEXT);
    for (int i = 0; i < 4; ++i) {
        RECT line{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1};
        g::FillRect(hdc, &line, arrow);
    }
}

// Inserts the item and returns the index used. An index outside 0 to size, such as the -1 of
// CB_ADDSTRING, means the end, or with CBS_SORT the sorted place; a valid index is taken as it is,
// even in a sorted box.
int addItem(HWND h, ComboState& s, int at, std::u16string text, LPARAM data) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    if (at < 0 || at > static_cast<int>(s.items.size())) {
        at = static_cast<int>(s.items.size());
        // upper_bound puts a text after its equals, so duplicates keep their order of arrival. It
        // relies on the items being sorted already.
        if (style & CBS_SORT)
            at = static_cast<int>(std::upper_bound(s.items.begin(), s.items.end(), text,
                                                   [](const std::u16string& t, const ComboItem& it) {
                                                       return lessNoCase(t, it.text);
                                                   }) -
                                  s.items.begin());
    }
    ComboItem it;
    it.text = std::move(text);
    it.data = data;
    s.items.insert(s.items.begin() + at, std::move(it));
    // Keeps the same item selected: with cursel 2, inserting at 1 makes it 3. A cursel of -1
    // stays, as at is never negative here.
    if (s.cursel >= at) ++s.cursel;
    InvalidateRect(h, nullptr, FALSE);
    return at;
}

void syncEdit(HWND, ComboState& s) {
    if (s.edit && s.cursel >= 0 && s.cursel < static_cast<int>(s.items.size()))
        SetWindowTextW(s.edit, s.items[static_cast<size_t>(s.cursel)].text.c_str());
}

void closeUp(HWND h, bool ok) {
    ComboState* s = controlOf<ComboState>(h);
    if (!s || !s->dropped) return;
    // Cleared along with list before anything is released or destroyed, so a nested call started
    // by those steps returns at the test above.
    s->dropped = false;
    HWND list = s->list;
    s->list = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    if (list) DestroyWindow(list);
    // The outcome goes out before CBN_CLOSEUP. From here on only h is used, since the parent's
    // handler may destroy the combo and with it s.
    notifyCommand(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    notifyCommand(h, CBN_CLOSEUP);
    InvalidateRect(h, nullptr, FALSE);
}

void dropDown(HWND h) {
    ComboState* s = controlOf<ComboState>(h);
    if (!s || s->dropped) return;
    // Sent before the rows are counted, so a parent may fill the list in its handler. That handler
    // may also destroy the combo, hence the second fetch of s.
    notifyCommand(h, CBN_DROPDOWN);
    if (!(s = controlOf<ComboState>(h))) return;
    s->dropped = true;
    RECT wr;
    GetWindowRect(h, &wr);
    int ih = itemHeight(h);
    // droppedHeight covers the closed box as well: 200 with a box of 22 and rows of 16 leaves room
    // for 178 / 16 = 11 rows, so 5 items give 5 rows. An empty list gets one, and the inner max
    // keeps the upper bound of clamp from falling below the lower one.
    int rows = std::clamp(static_cast<int>(s->items.size()), 1,
                          std::max(1, (s->droppedHeight - (wr.bottom - wr.top)) / ih));
    s->list =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ComboLBox", u"", WS_POPUP | WS_BORDER, wr.left,
                        wr.bottom, wr.right - wr.left, rows * ih + 2, h, nullptr, nullptr, nullptr);
    if (Window* lw = find(s->list)) lw->userData = reinterpret_cast<LONG_PTR>(h);
    s->hot = s->cursel;
    // Shown without activation, so the keyboard stays with the combo; the capture then brings
    // clicks outside the list to comboListProc, which closes it.
    ShowWindow(s->list, SW_SHOWNA);
    SetCapture(s->list);
    InvalidateRect(h, nullptr, FALSE);
}

}  // namespace

void comboUserSelect(HWND h, int index) {
    ComboState* s = controlOf<ComboState>(h);
    if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return;
    bool wasDropped = s->dropped;
    // A closed box is opened first, so the parent gets the same notifications from automation as
    // from a mouse.
    if (!wasDropped) dropDown(h);
    if (!(s = controlOf<ComboState>(h))) return;
    if (s->cursel != index) {
        // Selection and edit are brought up to date before the parent hears of it, so its handler
        // reads the new choice. Choosing the current item again skips this but still closes with
        // CBN_SELENDOK.
        s->cursel = index;
        syncEdit(h, *s);
        InvalidateRect(h, nullptr, FALSE);
        notifyCommand(h, CBN_SELCHANGE);
    }
    closeUp(h, true);
}

LRESULT comboListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrW(h, GWLP_USERDATA));
    ComboState* s = controlOf<ComboState>(combo);
    switch (msg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            if (!s) return 0;
            int ih = itemHeight(combo);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool inside = pointInClient(h, lParam);
            // With 16-pixel rows, y = 40 is row 2. Points outside need the separate -1: captured
            // moves can have y = -5, and -5 / 16 rounds to 0, the first row.
            int index = inside ? p.y / ih : -1;
            if (msg == WM_MOUSEMOVE) {
                if (inside && index != s->hot && index < static_cast<int>(s->items.size())) {
                    s->hot = index;
                    InvalidateRect(h, nullptr, FALSE);
                }
                return 0;
            }
            // A release on the blank row of an empty list does nothing. Otherwise comboUserSelect
            // destroys this very window, so h must not be used after it.
            if (inside && index >= 0 && index < static_cast<int>(s->items.size()))
                comboUserSelect(combo, index);
            else if (!inside) {
                // A click outside the list closes it without a choice; one on the box itself keeps it open.
                RECT cr;
                // The release of the click that opened the list arrives here, because dropDown
                // moved the capture to the list in between. It lies over the box and must not
                // close what the press has just opened.
                GetWindowRect(combo, &cr);
                POINT sp = p;
                ClientToScreen(h, &sp);
                if (!PtInRect(&cr, sp)) closeUp(combo, false);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            if (!pointInClient(h, lParam) && s) {
                POINT sp{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(h, &sp);
                RECT cr;
                GetWindowRect(combo, &cr);
                if (!PtInRect(&cr, sp)) closeUp(combo, false);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(h, &ps);
            if (s) {
                RECT r;
                GetClientRect(h, &r);
                g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOW));
                g::SelectObject(hdc, fontOf(combo));
                int ih = itemHeight(combo);
                for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
                    RECT ir{0, i * ih, r.right, (i + 1) * ih};
                    drawItem(combo, hdc, *s, i, ir, i == s->hot);
                }
            }
            EndPaint(h, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

LRESULT comboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboState* s = controlOf<ComboState>(h);
    // The number is fetched at run time, so it cannot be a case label. The first item whose text
    // matches exactly, case included, is chosen.
    if (msg == automationSelectMessage()) {
        if (!s) return FALSE;
        std::u16string_view want = reinterpret_cast<LPCWSTR>(lParam);
        for (size_t i = 0; i < s->items.size(); ++i)
            if (s->items[i].text == want) {
                comboUserSelect(h, static_cast<int>(i));
                return TRUE;
            }
        return FALSE;
    }
    // Going through int turns a WPARAM of -1 into a negative number, which is refused. The answer
    // is false without state too, so callers need no test of s.
    auto validIndex = [&](WPARAM i) {
        return s && static_cast<int>(i) >= 0 && static_cast<size_t>(static_cast<int>(i)) < s->items.size();
    };
    switch (msg) {
        case WM_NCCREATE: {
            Window* w = find(h);
            if (!w) return FALSE;
            auto st = std::make_unique<ComboState>();
            // The height given at creation includes the open list; it is kept here because
            // WM_SETFONT later sets the window to the height of the closed box.
            st->droppedHeight = w->rect.bottom - w->rect.top;
            w->control = std::move(st);
            return DefWindowProcW(h, msg, wParam, lParam);
        }
        case WM_CREATE: {
            DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
            // The kind is a number in the low two bits: CBS_DROPDOWNLIST is 3 and would pass a bit
            // test for CBS_DROPDOWN, 2. Elsewhere s->edit tells whether there is an edit.
            if ((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE) {
                RECT r;
                GetClientRect(h, &r);
                // The 3-pixel margins on both sides and the arrow button come off the width: 120
                // with a 16-pixel button leaves 98.
                s->edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                          std::max<int>(0, r.right - GetSystemMetrics(SM_CXVSCROLL) - 6), 16,
                                          h, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
            }
            return 0;
        }
        case WM_SETFONT: {
            DefWindowProcW(h, msg, wParam, lParam);
            int ih = itemHeight(h);
            if (s && s->edit) {
                SendMessageW(s->edit, WM_SETFONT, wParam, lParam);
            }
            RECT wr;
            GetWindowRect(h, &wr);
            SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, ih + 6,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (s && s->edit) {
                RECT r;
                GetClientRect(h, &r);
                MoveWindow(s->edit, 3, 3, std::max<int>(0, r.right - GetSystemMetrics(SM_CXVSCROLL) - 6),
                           r.bottom - 6, TRUE);
            }
            return 0;
        }
        case WM_COMMAND:
            // The edit's changes are the combo's.
            if (s && reinterpret_cast<HWND>(lParam) == s->edit && HIWORD(wParam) == EN_CHANGE)
                notifyCommand(h, CBN_EDITCHANGE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case CB_ADDSTRING:
            return s ? addItem(h, *s, -1,
                               lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(),
                               0)
                     : CB_ERR;
        case CB_INSERTSTRING:
            return s ? addItem(h, *s, static_cast<int>(wParam),
                               lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(),
                               0)
                     : CB_ERR;
        case CB_DELETESTRING:
            if (!validIndex(wParam)) return CB_ERR;
            s->items.erase(s->items.begin() + static_cast<int>(wParam));
            // Keeps the selection on its item: with cursel 3, deleting 1 gives 2, and deleting 3
            // itself leaves none.
            if (s->cursel == static_cast<int>(wParam))
                s->cursel = -1;
            else if (s->cursel > static_cast<int>(wParam))
                --s->cursel;
            InvalidateRect(h, nullptr, FALSE);
            return static_cast<LRESULT>(s->items.size());
        case CB_RESETCONTENT:
            if (s) {
                s->items.clear();
                s->cursel = -1;
                if (s->edit) SetWindowTextW(s->edit, u"");
                InvalidateRect(h, nullptr, FALSE);
            }
            return CB_OKAY;
        case CB_GETCOUNT:
            return s ? static_cast<LRESULT>(s->items.size()) : 0;
        case CB_GETCURSEL:
            return s ? s->cursel : CB_ERR;
        case CB_SETCURSEL:
            if (!s) return CB_ERR;
            // An index outside the list clears the selection.
            s->cursel = validIndex(wParam) ? static_cast<int>(wParam) : -1;
            if (s->edit)
                SetWindowTextW(s->edit,
                               s->cursel >= 0 ? s->items[static_cast<size_t>(s->cursel)].text.c_str() : u"");
            InvalidateRect(h, nullptr, FALSE);
            // Clearing with -1 answers CB_ERR as well, so that result does not mean the call
            // failed.
            return s->cursel >= 0 ? s->cursel : CB_ERR;
        case CB_GETLBTEXT:
            if (!validIndex(wParam) || !lParam) return CB_ERR;
            {
                const std::u16string& t = s->items[wParam].text;
                // The message carries no buffer size: the caller must provide room for
                // CB_GETLBTEXTLEN characters plus the terminator.
                std::copy(t.begin(), t.end(), reinterpret_cast<WCHAR*>(lParam));
                reinterpret_cast<WCHAR*>(lParam)[t.size()] = 0;
                return static_cast<LRESULT>(t.size());
            }
        case CB_GETLBTEXTLEN:
            return validIndex(wParam) ? static_cast<LRESULT>(s->items[wParam].text.size()) : CB_ERR;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING: {
            if (!s || !lParam || s->items.empty()) return CB_ERR;
            std::u16string_view want = reinterpret_cast<LPCWSTR>(lParam);
            size_t n = s->items.size();
            // The search begins after wParam and wraps, testing that item last: with 4 items and 2
            // it goes 3, 0, 1, 2. A wParam of -1 or past the end starts at 0.
            size_t start = static_cast<int>(wParam) < 0 || wParam >= n ? 0 : wParam + 1;
            for (size_t k = 0; k < n; ++k) {
                size_t i = (start + k) % n;
                bool hit = msg == CB_FINDSTRINGEXACT ? base::equalsNoCase(s->items[i].text, want)
                                                     : startsNoCase(s->items[i].text, want);
                if (hit) {
                    if (msg == CB_SELECTSTRING) SendMessageW(h, CB_SETCURSEL, i, 0);
                    return static_cast<LRESULT>(i);
                }
            }
            return CB_ERR;
        }
        case CB_GETITEMDATA:
            return validIndex(wParam) ? s->items[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!validIndex(wParam)) return CB_ERR;
            s->items[wParam].data = lParam;
            return CB_OKAY;
        case CB_SHOWDROPDOWN:
            if (wParam)
                dropDown(h);
            else
                closeUp(h, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return s && s->dropped;
        case CB_SETEDITSEL:
            // The two halves are 16-bit, so 0xFFFF has to be widened to -1 by hand: a start of 0
            // with an end of 0xFFFF selects all the text.
            return s && s->edit
                       ? (SendMessageW(s->edit, EM_SETSEL,
                                       LOWORD(lParam) == 0xFFFF ? static_cast<WPARAM>(-1) : LOWORD(lParam),
                                       HIWORD(lParam) == 0xFFFF ? -1 : HIWORD(lParam)),
                          TRUE)
                       : CB_ERR;
        case CB_GETEDITSEL:
            return s && s->edit ? SendMessageW(s->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
        case CB_LIMITTEXT:
            return s && s->edit ? (SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0), TRUE) : TRUE;
        case WM_SETTEXT:
            DefWindowProcW(h, msg, wParam, lParam);
            if (s && s->edit) SetWindowTextW(s->edit, reinterpret_cast<LPCWSTR>(lParam));
            return TRUE;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            if (s && s->edit) return SendMessageW(s->edit, msg, wParam, lParam);
            std::u16string t =
                s && s->cursel >= 0 ? s->items[static_cast<size_t>(s->cursel)].text : std::u16string();
            if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
            // Tested before wParam - 1, which would wrap for a size of 0. wParam counts the
            // terminator: 5 for "Window" copies "Wind" and returns 4.
            if (!lParam || !wParam) return 0;
            size_t n = std::min<size_t>(t.size(), wParam - 1);
            std::copy_n(t.begin(), n, reinterpret_cast<WCHAR*>(lParam));
            reinterpret_cast<WCHAR*>(lParam)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_LBUTTONDOWN:
            if (!s) return 0;
            SetFocus(s->edit ? s->edit : h);
            if (s->dropped)
                closeUp(h, false);
            else
                dropDown(h);
            return 0;
        case WM_KEYDOWN: {
            if (!s || s->items.empty()) return 0;
            // With nothing selected (-1), Down gives 0 and Up gives max(-2, 0) = 0. The index
            // stops at both ends, where nothing changes and nothing is notified.
            int to = s->cursel;
            if (wParam == VK_DOWN)
                to = std::min<int>(to + 1, static_cast<int>(s->items.size()) - 1);
            else if (wParam == VK_UP)
                to = std::max(to - 1, 0);
            else if (wParam == VK_HOME)
                to = 0;
            else if (wParam == VK_END)
                to = static_cast<int>(s->items.size()) - 1;
            else if (wParam == VK_F4 || wParam == VK_RETURN || wParam == VK_ESCAPE) {
                // On an open list Escape cancels, while F4 and Enter accept. On a closed one only
                // F4 does something: it opens the list.
                if (s->dropped)
                    closeUp(h, wParam != VK_ESCAPE);
                else if (wParam == VK_F4)
                    dropDown(h);
                return 0;
            } else
                return 0;
            if (to != s->cursel) {
                s->cursel = to;
                syncEdit(h, *s);
                InvalidateRect(h, nullptr, FALSE);
                notifyCommand(h, CBN_SELCHANGE);
                if (!s->dropped) notifyCommand(h, CBN_SELENDOK);
            }
            return 0;
        }
        case WM_SETFOCUS:
            if (s && s->edit) SetFocus(s->edit);
            InvalidateRect(h, nullptr, FALSE);
            notifyCommand(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(h, nullptr, FALSE);
            notifyCommand(h, CBN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_DESTROY:
            // The popup is not a child window, so it is destroyed here, without closeUp and
            // therefore without notifying the parent.
            if (s && s->list) {
                HWND l = s->list;
                s->list = nullptr;
                DestroyWindow(l);
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paintCombo(h, hdc); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
