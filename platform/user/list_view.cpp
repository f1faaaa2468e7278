// List views (list and report modes drawn as one column of rows): items with text or text callbacks
// (LVN_GETDISPINFOW), images, data and states, sorting by a compare callback, and notifications.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Implements the list view control as a window procedure over a vector of items whose order is
// both the display order and the item index. WM_NCCREATE attaches a ListViewState to the window,
// and later messages fetch it and read or change it. Changes to the contents invalidate the
// window, and WM_PAINT redraws the visible rows. State changes after insertion go through
// setState, which tells the parent, and text is read through textOf, which may ask the parent for
// it. Those notifications run the parent's code in the middle of an operation, so the delete
// handlers fetch the state again afterwards.
struct LvItem {
    std::u16string text;
    bool callbackText = false;
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
};

struct ListViewState : ControlState {
    std::vector<LvItem> items;
    // Indexed by the LVSIL_ values 0 to 2. The control only borrows the handles; nothing here
    // destroys an image list.
    HIMAGELIST images[3]{};
    // Index of the item drawn at y 0. Painting subtracts it and mouse clicks add it, so both must
    // use it alike.
    int top = 0;
};

// Row height in pixels. Painting multiplies by it and the click handler divides by it, so a row is
// hit where it is drawn.
constexpr int kRow = 18;

// i must be a valid index. For callback items the parent is asked on each call and the answer is
// not stored, so painting asks again for each visible row.
std::u16string textOf(HWND h, ListViewState& s, int i) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    if (!it.callbackText) return it.text;
    WCHAR buf[260] = {0};
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = i;
    di.item.pszText = buf;
    di.item.cchTextMax = 260;
    // The item's data goes along so that the parent can tell which of its records is meant, even
    // after sorting has changed the index.
    di.item.lParam = it.data;
    notifyParent(h, &di.hdr, LVN_GETDISPINFOW);
    // The parent may have filled the buffer to the last character without a closing zero.
    buf[259] = 0;
    // The parent can answer by writing into the buffer or by pointing pszText at its own string; a
    // null pointer falls back to the buffer.
    return di.item.pszText && di.item.pszText != buf ? std::u16string(di.item.pszText) : std::u16string(buf);
}

void setState(HWND h, ListViewState& s, int i, UINT state, UINT mask) {
    LvItem& it = s.items[static_cast<size_t>(i)];
    UINT old = it.state;
    // Only the bits in mask change: with selected and focused both set (3), state 0 and mask
    // LVIS_SELECTED (2) leave 1, focused only.
    UINT now = (old & ~mask) | (state & mask);
    // No real change means no redraw and no notification, so selecting a selected item again is
    // silent.
    if (now == old) return;
    // A single-selection list lets go of the other selected item first.
    if ((now & LVIS_SELECTED) && !(old & LVIS_SELECTED) && (GetWindowLongW(h, GWL_STYLE) & LVS_SINGLESEL))
        for (int k = 0; k < static_cast<int>(s.items.size()); ++k)
            if (k != i && (s.items[static_cast<size_t>(k)].state & LVIS_SELECTED))
                setState(h, s, k, 0, LVIS_SELECTED);
    // In a single-selection list the other item's deselection has been notified by now. Those
    // inner calls only clear the selected bit, so they do not recurse further.
    it.state = now;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = it.data;
    InvalidateRect(h, nullptr, TRUE);
    // Sent last, so a parent that queries the item from its handler reads the new state.
    notifyParent(h, &nm.hdr, LVN_ITEMCHANGED);
}

// Fills only the fields named in mask. The caller must have checked iItem.
void fill(HWND h, ListViewState& s, LVITEMW* out) {
    int i = out->iItem;
    LvItem& it = s.items[static_cast<size_t>(i)];
    if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
        std::u16string t = textOf(h, s, i);
        // One place is kept for the closing zero: with cchTextMax 5, "Report" is returned as
        // "Repo".
        size_t n = std::min<size_t>(t.size(), static_cast<size_t>(out->cchTextMax - 1));
        std::copy_n(t.begin(), n, out->pszText);
        out->pszText[n] = 0;
    }
    if (out->mask & LVIF_IMAGE) out->iImage = it.image;
    if (out->mask & LVIF_PARAM) out->lParam = it.data;
    // Only the bits the caller asked for in stateMask are reported.
    if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
}

// Leaves the state bits alone: an insert stores them directly, while a change to an existing item
// must go through setState to be notified.
void apply(LvItem& it, const LVITEMW* in) {
    if (in->mask & LVIF_TEXT) {
        // LPSTR_TEXTCALLBACKW is a marker value, not a string, so the pointer is compared before
        // anything reads through it.
        it.callbackText = in->pszText == LPSTR_TEXTCALLBACKW;
        it.text = !it.callbackText && in->pszText ? std::u16string(in->pszText) : std::u16string();
    }
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_PARAM) it.data = in->lParam;
}

void paint(HWND h, HDC hdc, ListViewState& s) {
    RECT r;
    GetClientRect(h, &r);
    g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOW));
    g::SetBkMode(hdc, g::TRANSPARENT);
    // Rows use the small images, or the normal ones when no small list has been set.
    HIMAGELIST small = s.images[LVSIL_SMALL] ? s.images[LVSIL_SMALL] : s.images[LVSIL_NORMAL];
    for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
        int y = (i - s.top) * kRow;
        // A partly visible row is still drawn: at height 50 the rows at 0, 18 and 36 are painted
        // and the one at 54 stops the loop.
        if (y >= r.bottom) break;
        bool sel = s.items[static_cast<size_t>(i)].state & LVIS_SELECTED;
        RECT row{r.left, y, r.right, y + kRow};
        if (sel) g::FillRect(hdc, &row, g::GetSysColorBrush(g::COLOR_HIGHLIGHT));
        int x = 2;
        if (small) {
            drawImage(small, s.items[static_cast<size_t>(i)].image, hdc, x, y + 1);
            // The column has a fixed width, whatever the real size of the images, so the texts
            // line up.
            x += 18;
        }
        g::SetTextColor(hdc, g::GetSysColor(sel ? g::COLOR_HIGHLIGHTTEXT : g::COLOR_WINDOWTEXT));
        std::u16string t = textOf(h, s, i);
        RECT tr{x, y, r.right - 2, y + kRow};
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
        g::DrawTextW(hdc, t.c_str(), -1, &tr, g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE | g::DT_NOPREFIX);
    }
}

}  // namespace

LRESULT listViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListViewState* s = controlOf<ListViewState>(h);
    // Messages can arrive before WM_NCCREATE has attached the state. Past this test s is set for
    // every message but that one.
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    // The cast to int makes -1 negative, so it is refused. s is captured by reference, so the
    // check follows a later reassignment of s.
    auto valid = [&](WPARAM i) {
        return static_cast<int>(i) >= 0 && static_cast<size_t>(static_cast<int>(i)) < s->items.size();
    };
    if (msg == automationSelectMessage()) {
        std::u16string_view want = reinterpret_cast<LPCWSTR>(lParam);
        // Takes the first item whose text matches exactly, then selects it and reports NM_CLICK as
        // a mouse click would.
        for (int i = 0; i < static_cast<int>(s->items.size()); ++i)
            if (textOf(h, *s, i) == want) {
                SetFocus(h);
                setState(h, *s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                NMHDR hdr{};
                notifyParent(h, &hdr, NM_CLICK);
                return TRUE;
            }
        return FALSE;
    }
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(h)) w->control = std::make_unique<ListViewState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_GETDLGCODE:
            // Tells the dialog's keyboard handling to leave the arrow keys to this control.
            return DLGC_WANTARROWS;
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(s->items.size());
        case LVM_INSERTITEMW: {
            auto* in = reinterpret_cast<const LVITEMW*>(lParam);
            if (!in) return -1;
            LvItem it;
            apply(it, in);
            // The initial state is stored without LVN_ITEMCHANGED and without deselecting other
            // items.
            if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask;
            // An index out of range is moved to the nearest end: 99 in a list of three items
            // appends at 3, and the real position is returned.
            int at = std::clamp<int>(in->iItem, 0, static_cast<int>(s->items.size()));
            s->items.insert(s->items.begin() + at, std::move(it));
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_SETITEMW: {
            auto* in = reinterpret_cast<const LVITEMW*>(lParam);
            if (!in || !valid(static_cast<WPARAM>(in->iItem))) return FALSE;
            apply(s->items[static_cast<size_t>(in->iItem)], in);
            if (in->mask & LVIF_STATE) setState(h, *s, in->iItem, in->state, in->stateMask);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETITEMW: {
            auto* out = reinterpret_cast<LVITEMW*>(lParam);
            if (!out || !valid(static_cast<WPARAM>(out->iItem))) return FALSE;
            fill(h, *s, out);
            return TRUE;
        }
        case LVM_GETITEMTEXTW: {
            auto* out = reinterpret_cast<LVITEMW*>(lParam);
            if (!out || !valid(wParam) || !out->pszText || out->cchTextMax <= 0) return 0;
            std::u16string t = textOf(h, *s, static_cast<int>(wParam));
            size_t n = std::min<size_t>(t.size(), static_cast<size_t>(out->cchTextMax - 1));
            std::copy_n(t.begin(), n, out->pszText);
            out->pszText[n] = 0;
            // The count leaves out the closing zero and is the length after shortening.
            return static_cast<LRESULT>(n);
        }
        case LVM_SETITEMSTATE: {
            auto* in = reinterpret_cast<const LVITEMW*>(lParam);
            if (!in) return FALSE;
            // An index of -1 applies the change to every item, each with its own notification.
            if (static_cast<int>(wParam) == -1) {
                for (int i = 0; i < static_cast<int>(s->items.size()); ++i)
                    setState(h, *s, i, in->state, in->stateMask);
                return TRUE;
            }
            if (!valid(wParam)) return FALSE;
            setState(h, *s, static_cast<int>(wParam), in->state, in->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            return valid(wParam) ? static_cast<LRESULT>(s->items[wParam].state & static_cast<UINT>(lParam))
                                 : 0;
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(s->items.begin(), s->items.end(),
                                 [](const LvItem& i) { return (i.state & LVIS_SELECTED) != 0; });
        case LVM_GETNEXTITEM: {
            int from = static_cast<int>(wParam);
            UINT flags = LOWORD(lParam);
            // The search starts after the given item, so -1 starts at the first one. With items 1
            // and 4 selected and LVNI_SELECTED, -1 gives 1, 1 gives 4 and 4 gives -1.
            for (int i = from + 1; i < static_cast<int>(s->items.size()); ++i) {
                UINT st = s->items[static_cast<size_t>(i)].state;
                // An item must meet each condition that was asked for; with neither flag the next
                // item matches at once.
                if ((!(flags & LVNI_SELECTED) || (st & LVIS_SELECTED)) &&
                    (!(flags & LVNI_FOCUSED) || (st & LVIS_FOCUSED)))
                    return i;
            }
            return -1;
        }
        case LVM_DELETEITEM: {
            if (!valid(wParam)) return FALSE;
            NMLISTVIEW nm{};
            nm.iItem = static_cast<int>(wParam);
            nm.lParam = s->items[wParam].data;
            // Sent while the item still exists, so the parent can free what the item's data refers
            // to.
            notifyParent(h, &nm.hdr, LVN_DELETEITEM);
            // The handler may have destroyed the window or removed items, so both the state and
            // the index are checked again before erasing.
            if ((s = controlOf<ListViewState>(h)) && valid(wParam))
                s->items.erase(s->items.begin() + static_cast<ptrdiff_t>(wParam));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW all{};
            all.iItem = -1;
            // A parent that answers TRUE does not want one LVN_DELETEITEM per item.
            bool each = !notifyParent(h, &all.hdr, LVN_DELETEALLITEMS);
            // The parent may have destroyed the control during the notification.
            if (!(s = controlOf<ListViewState>(h))) return TRUE;
            if (each)
                for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
                    NMLISTVIEW nm{};
                    nm.iItem = i;
                    nm.lParam = s->items[static_cast<size_t>(i)].data;
                    notifyParent(h, &nm.hdr, LVN_DELETEITEM);
                }
            if ((s = controlOf<ListViewState>(h))) s->items.clear();
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SORTITEMS: {
            auto cmp = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!cmp) return FALSE;
            LPARAM sortParam = static_cast<LPARAM>(wParam);
            // The callback gets the data values of the two items, not their indexes or texts.
            // Items it calls equal keep their order, and the selection moves along with its item.
            std::stable_sort(s->items.begin(), s->items.end(), [&](const LvItem& a, const LvItem& b) {
                return cmp(a.data, b.data, sortParam) < 0;
            });
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SETIMAGELIST: {
            if (wParam > 2) return 0;
            HIMAGELIST old = s->images[wParam];
            s->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
            InvalidateRect(h, nullptr, TRUE);
            // The old handle goes back to the caller, who may still need to destroy it.
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return wParam <= 2 ? reinterpret_cast<LRESULT>(s->images[wParam]) : 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(h);
            // A click at y 40 lands on 40 / 18 = 2, the third visible row.
            int i = s->top + GET_Y_LPARAM(lParam) / kRow;
            // A click below the last row leaves the selection as it is, but the parent still gets
            // the click notification.
            if (i < static_cast<int>(s->items.size()))
                setState(h, *s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            NMHDR hdr{};
            notifyParent(h, &hdr, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK);
            return 0;
        }
        case WM_ERASEBKGND:
            // paint fills the whole client area itself, so erasing first would only add flicker.
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc, *s); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
