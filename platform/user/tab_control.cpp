// Tab controls: items with text, image and data along the top; a user's choice sends TCN_SELCHANGING
// (a non-zero answer keeps the old tab) then TCN_SELCHANGE.
#include <algorithm>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Keeps a row of tabs and the index of the selected one, and draws them above a raised body.
// tabProc edits the item list and cursel, and itemRects works out the tab positions afresh for
// painting, hit testing and TCM_GETITEMRECT, so there is no stored layout to keep current. Clicks,
// arrow keys and the automation message go through userSelect, which asks the parent first and
// tells it afterwards. TCM_SETCURSEL writes cursel directly and sends neither notification.
struct TabItem {
    std::u16string text;
    // Negative means no image; layout and drawing both test for zero or more.
    int image = -1;
    LPARAM data = 0;
};

struct TabState : ControlState {
    std::vector<TabItem> items;
    // -1 means no selection, as in an empty control or after the selected tab is deleted.
    int cursel = -1;
    HIMAGELIST images = nullptr;
};

int tabHeight(HWND h) {
    HDC hdc = GetDC(h);
    g::TEXTMETRICW tm{};
    g::GetTextMetricsW(hdc, &tm);
    ReleaseDC(h, hdc);
    // This is the y of the strip's lower edge, not only a height: itemRects uses it as the tabs'
    // bottom and paint starts the body there. A 16-pixel font gives 23.
    return tm.tmHeight + 7;
}

std::vector<RECT> itemRects(HWND h, const TabState& s) {
    std::vector<RECT> out;
    HDC hdc = GetDC(h);
    int x = 2, th = tabHeight(h);
    for (const TabItem& it : s.items) {
        SIZE sz{};
        g::GetTextExtentPoint32W(hdc, it.text.c_str(), static_cast<int>(it.text.size()), &sz);
        // Text 40 pixels wide with an image gives 40 + 12 + 20 = 72, so the first tab spans 2 to
        // 74 and the next starts at 74.
        int w = sz.cx + 12 + (s.images && it.image >= 0 ? 20 : 0);
        out.push_back(RECT{x, 2, x + w, th});
        x += w;
    }
    ReleaseDC(h, hdc);
    return out;
}

void userSelect(HWND h, TabState& s, int index) {
    // The range check also serves the arrow keys, which pass cursel - 1 or + 1 unchecked: at
    // either end nothing happens and nothing is sent.
    if (index == s.cursel || index < 0 || index >= static_cast<int>(s.items.size())) return;
    NMHDR hdr{};
    // Sent before cursel changes, so a parent that asks for the selection here still gets the old
    // tab. During TCN_SELCHANGE it gets the new one.
    if (notifyParent(h, &hdr, TCN_SELCHANGING)) return;
    s.cursel = index;
    InvalidateRect(h, nullptr, TRUE);
    NMHDR done{};
    notifyParent(h, &done, TCN_SELCHANGE);
}

void paint(HWND h, HDC hdc, const TabState& s) {
    RECT r;
    GetClientRect(h, &r);
    controlBackground(h, hdc, WM_CTLCOLORDLG, r);
    int th = tabHeight(h);
    RECT body{r.left, th, r.right, r.bottom};
    RECT e = body;
    // The body edge is drawn before the tabs because the selected tab has to paint over part of
    // it.
    DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT);
    std::vector<RECT> rects = itemRects(h, s);
    g::SetBkMode(hdc, g::TRANSPARENT);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT t = rects[i];
        bool sel = static_cast<int>(i) == s.cursel;
        // The selected tab stands out from its neighbours: {2, 2, 74, 23} becomes {0, 0, 76, 24}.
        if (sel) InflateRect(&t, 2, 2), t.bottom -= 1;
        g::FillRect(hdc, &t, g::GetSysColorBrush(g::COLOR_BTNFACE));
        RECT te = t;
        DrawEdge(hdc, &te, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        if (sel) {
            // Wipes the body's top edge under the selected tab so the two look joined. In the same
            // example the gap is {1, 23, 75, 26}, which covers the two-pixel edge starting at 23.
            RECT gap{t.left + 1, t.bottom - 1, t.right - 1, t.bottom + 2};
            g::FillRect(hdc, &gap, g::GetSysColorBrush(g::COLOR_BTNFACE));
        }
        // The 6 pixels of padding and the 20 for an image must stay in step with the widths in
        // itemRects, or text will no longer fit its tab.
        int x = t.left + 6;
        if (s.images && s.items[i].image >= 0) {
            drawImage(s.images, s.items[i].image, hdc, x, t.top + 2);
            x += 20;
        }
        g::SetTextColor(hdc, g::GetSysColor(g::COLOR_BTNTEXT));
        RECT tr{x, t.top, t.right - 4, t.bottom};
        g::DrawTextW(hdc, s.items[i].text.c_str(), -1, &tr, g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE);
        if (sel && GetFocus() == h) {
            RECT f = tr;
            InflateRect(&f, 2, -3);
            DrawFocusRect(hdc, &f);
        }
    }
}

// Copies only the fields named in the mask, so setting the text alone keeps the image and data,
// and a new item keeps its defaults for the rest. It is a template because the wide and ANSI
// structures are separate types; the flag wide must match the structure passed.
template <typename Item>
void fromItem(TabItem& it, const Item* in, bool wide) {
    if (in->mask & TCIF_TEXT) {
        if (wide)
            it.text = in->pszText ? std::u16string(reinterpret_cast<LPCWSTR>(in->pszText)) : std::u16string();
        else
            it.text = fromAnsi(reinterpret_cast<LPCSTR>(in->pszText));
    }
    if (in->mask & TCIF_IMAGE) it.image = in->iImage;
    if (in->mask & TCIF_PARAM) it.data = in->lParam;
}

}  // namespace

LRESULT tabProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    TabState* s = controlOf<TabState>(h);
    // Past this line s is null only for WM_NCCREATE, so the other cases use it unchecked.
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    if (msg == automationSelectMessage()) {
        // Matches the whole text exactly, and the first of several equal tabs wins. TRUE means a
        // tab was found; the parent may still have refused the change.
        std::u16string_view want = reinterpret_cast<LPCWSTR>(lParam);
        for (size_t i = 0; i < s->items.size(); ++i)
            if (s->items[i].text == want) {
                userSelect(h, *s, static_cast<int>(i));
                return TRUE;
            }
        return FALSE;
    }
    // WPARAM is unsigned, so an index of -1 arrives as a huge number and one comparison rejects
    // both ends.
    auto valid = [&](WPARAM i) { return static_cast<size_t>(i) < s->items.size(); };
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(h)) w->control = std::make_unique<TabState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(s->items.size());
        case TCM_INSERTITEMW:
        case TCM_INSERTITEMA: {
            if (!lParam) return -1;
            TabItem it;
            if (msg == TCM_INSERTITEMW)
                fromItem(it, reinterpret_cast<const TCITEMW*>(lParam), true);
            else
                fromItem(it, reinterpret_cast<const TCITEMA*>(lParam), false);
            // An index past the end appends: 99 with three items becomes 3.
            int at = std::clamp<int>(static_cast<int>(wParam), 0, static_cast<int>(s->items.size()));
            s->items.insert(s->items.begin() + at, std::move(it));
            // With nothing selected, tab 0 becomes the selection, without a notification.
            // Otherwise an insert at or before the selected tab moves the index along with it:
            // cursel 1 and an insert at 0 give 2.
            if (s->cursel < 0)
                s->cursel = 0;
            else if (s->cursel >= at && s->items.size() > 1)
                ++s->cursel;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case TCM_SETITEMW:
            if (!valid(wParam) || !lParam) return FALSE;
            fromItem(s->items[wParam], reinterpret_cast<const TCITEMW*>(lParam), true);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TCM_GETITEMW:
        case TCM_GETITEMA: {
            if (!valid(wParam) || !lParam) return FALSE;
            const TabItem& it = s->items[wParam];
            if (msg == TCM_GETITEMW) {
                auto* out = reinterpret_cast<TCITEMW*>(lParam);
                if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
                    // One place is kept for the terminator: a buffer of 4 receives "Pic" from
                    // "Picture".
                    size_t n = std::min<size_t>(it.text.size(), static_cast<size_t>(out->cchTextMax - 1));
                    std::copy_n(it.text.begin(), n, out->pszText);
                    out->pszText[n] = 0;
                }
                if (out->mask & TCIF_IMAGE) out->iImage = it.image;
                if (out->mask & TCIF_PARAM) out->lParam = it.data;
            } else {
                auto* out = reinterpret_cast<TCITEMA*>(lParam);
                if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
                    std::string a = toAnsi(it.text);
                    size_t n = std::min<size_t>(a.size(), static_cast<size_t>(out->cchTextMax - 1));
                    std::copy_n(a.begin(), n, out->pszText);
                    out->pszText[n] = 0;
                }
                if (out->mask & TCIF_IMAGE) out->iImage = it.image;
                if (out->mask & TCIF_PARAM) out->lParam = it.data;
            }
            return TRUE;
        }
        case TCM_DELETEITEM:
            if (!valid(wParam)) return FALSE;
            s->items.erase(s->items.begin() + static_cast<ptrdiff_t>(wParam));
            // Deleting the selected tab leaves no selection. Deleting an earlier one shifts the
            // index so the same tab stays selected: cursel 2 becomes 1 after tab 0 goes.
            if (s->cursel == static_cast<int>(wParam))
                s->cursel = -1;
            else if (s->cursel > static_cast<int>(wParam))
                --s->cursel;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TCM_DELETEALLITEMS:
            s->items.clear();
            s->cursel = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TCM_GETCURSEL:
        case TCM_GETCURFOCUS:
            return s->cursel;
        case TCM_SETCURSEL:
        case TCM_SETCURFOCUS: {
            // The answer is the previous index, so -1 can mean either a bad index or that nothing
            // was selected before.
            int old = s->cursel;
            if (!valid(wParam)) return -1;
            s->cursel = static_cast<int>(wParam);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TCM_GETITEMRECT: {
            std::vector<RECT> rects = itemRects(h, *s);
            if (!valid(wParam) || !lParam) return FALSE;
            *reinterpret_cast<RECT*>(lParam) = rects[wParam];
            return TRUE;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            int th = tabHeight(h);
            if (wParam) {  // display rectangle to window rectangle
                // Exact inverse of the branch below. With a strip of 23, the window rectangle {0,
                // 0, 300, 100} gives the display rectangle {4, 25, 296, 96}, and this branch turns
                // it back.
                r->left -= 4, r->right += 4, r->top -= th + 2, r->bottom += 4;
            } else {
                r->left += 4, r->right -= 4, r->top += th + 2, r->bottom -= 4;
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            std::vector<RECT> rects = itemRects(h, *s);
            // Neighbouring rectangles share an edge, but PtInRect leaves out the right and bottom
            // sides, so a point belongs to one tab at most.
            for (size_t i = 0; i < rects.size(); ++i)
                if (PtInRect(&rects[i], p)) {
                    SetFocus(h);
                    userSelect(h, *s, static_cast<int>(i));
                    break;
                }
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_LEFT)
                userSelect(h, *s, s->cursel - 1);
            else if (wParam == VK_RIGHT)
                userSelect(h, *s, s->cursel + 1);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The focus rectangle is drawn only while the control has the focus, so both changes
            // need a repaint.
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc, *s); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
