// The extended combo box: items with images, selected images, indents and data around an inner combo
// box (and its edit, for the drop-down style), whose notifications it passes on as its own.
#include <algorithm>

#include "platform/user/combo_internal.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"

namespace platform::user::detail {

namespace {

// Wraps an inner ComboBox child in an outer window that keeps no items of its own: the items,
// selection and image list live in the child's ComboState. WM_CREATE makes the child and stores
// its handle, which the later messages depend on. List, selection and text messages go to the
// child unchanged, while the CBEM item and image messages reach into its ComboState and, after a
// change, invalidate it. Notifications travel the other way, from the child's WM_COMMAND to the
// outer window's parent.
struct ComboExState : ControlState {
    HWND combo = nullptr;
};

// Looked up again on each call, because the state belongs to the child window; the item and image
// cases treat null as failure.
ComboState* inner(const ComboExState& s) {
    return controlOf<ComboState>(s.combo);
}

}  // namespace

LRESULT comboExProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboExState* s = controlOf<ComboExState>(h);
    // WM_NCCREATE attaches the state, so whatever comes before it takes the default path and the
    // cases below can use s unchecked.
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    // The id is registered at run time, so it cannot be a case label and has to be compared before
    // the switch.
    if (msg == automationSelectMessage()) return SendMessageW(s->combo, msg, wParam, lParam);
    switch (msg) {
        case WM_NCCREATE:
            if (Window* w = find(h)) w->control = std::make_unique<ComboExState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // The low two bits hold the combo kind. A style of 0x50000002 gives 2 (drop-down); 0
            // means none was given, and the child then becomes a drop-down list.
            DWORD kind = static_cast<DWORD>(cs->style) & 3;
            s->combo = CreateWindowExW(
                0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | (kind ? kind : CBS_DROPDOWNLIST), 0,
                0, cs->cx, cs->cy, h, reinterpret_cast<HMENU>(static_cast<uintptr_t>(GetDlgCtrlID(h))),
                cs->hInstance, nullptr);
            // Answering -1 makes the creation fail, so the outer window does not live on without
            // its child.
            if (!s->combo) return -1;
            // The given height is the dropped list's; the boxes keep the closed height.
            SendMessageW(s->combo, WM_SETFONT, 0, FALSE);
            RECT r;
            // Measured after WM_SETFONT so that a height changed by the font is included. With cx
            // 200, cy 150 and a child 24 high, the outer window becomes 200 by 24.
            GetWindowRect(s->combo, &r);
            SetWindowPos(h, nullptr, 0, 0, cs->cx, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: {
            RECT r;
            GetWindowRect(s->combo, &r);
            // Only the width follows the outer window; the child keeps the height it has.
            MoveWindow(s->combo, 0, 0, LOWORD(lParam), r.bottom - r.top, TRUE);
            return 0;
        }
        case WM_SETFONT: {
            // The child must take the font first, since the outer height is then copied from the
            // child's new one.
            SendMessageW(s->combo, WM_SETFONT, wParam, lParam);
            RECT r, mine;
            GetWindowRect(s->combo, &r);
            GetWindowRect(h, &mine);
            SetWindowPos(h, nullptr, 0, 0, mine.right - mine.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return DefWindowProcW(h, msg, wParam, lParam);
        }
        case WM_SETFOCUS:
            SetFocus(s->combo);
            return 0;
        // Comparing lParam with the child keeps out menu commands and other senders;
        // HIWORD(wParam) is the notification code.
        case WM_COMMAND:
            // The inner box's notifications are the extended box's own.
            if (reinterpret_cast<HWND>(lParam) == s->combo) notifyCommand(h, HIWORD(wParam));
            return 0;
        case CBEM_GETCOMBOCONTROL:
            return reinterpret_cast<LRESULT>(s->combo);
        case CBEM_GETEDITCONTROL:
            return inner(*s) ? reinterpret_cast<LRESULT>(inner(*s)->edit) : 0;
        case CBEM_SETIMAGELIST: {
            ComboState* c = inner(*s);
            if (!c) return 0;
            // The former list is handed back and not destroyed, so releasing it stays with the
            // caller.
            HIMAGELIST old = c->images;
            c->images = reinterpret_cast<HIMAGELIST>(lParam);
            InvalidateRect(s->combo, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case CBEM_GETIMAGELIST:
            return inner(*s) ? reinterpret_cast<LRESULT>(inner(*s)->images) : 0;
        case CBEM_INSERTITEMW:
        case CBEM_SETITEMW: {
            auto* it = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
            ComboState* c = inner(*s);
            if (!it || !c) return -1;
            int at;
            // Inserting goes through the child's own CB_INSERTSTRING, and its answer, not iItem,
            // is the index used below: iItem -1 on a list of three appends and gives 3. Setting
            // needs an existing index.
            if (msg == CBEM_INSERTITEMW) {
                std::u16string text =
                    (it->mask & CBEIF_TEXT) && it->pszText ? std::u16string(it->pszText) : std::u16string();
                at = static_cast<int>(SendMessageW(s->combo, CB_INSERTSTRING, static_cast<WPARAM>(it->iItem),
                                                   reinterpret_cast<LPARAM>(text.c_str())));
            } else {
                at = static_cast<int>(it->iItem);
                if (at < 0 || at >= static_cast<int>(c->items.size())) return FALSE;
                if ((it->mask & CBEIF_TEXT) && it->pszText)
                    c->items[static_cast<size_t>(at)].text = it->pszText;
            }
            // Must come before the indexing: a failed insertion answers with a negative number.
            if (at < 0) return -1;
            // Taken only after the insertion, which could leave an earlier reference dangling.
            ComboItem& ci = c->items[static_cast<size_t>(at)];
            if (it->mask & CBEIF_IMAGE) ci.image = it->iImage;
            if (it->mask & CBEIF_SELECTEDIMAGE) ci.selectedImage = it->iSelectedImage;
            if (it->mask & CBEIF_INDENT) ci.indent = it->iIndent;
            if (it->mask & CBEIF_LPARAM) ci.data = it->lParam;
            InvalidateRect(s->combo, nullptr, TRUE);
            return msg == CBEM_INSERTITEMW ? at : TRUE;
        }
        case CBEM_GETITEMW: {
            auto* it = reinterpret_cast<COMBOBOXEXITEMW*>(lParam);
            ComboState* c = inner(*s);
            if (!it || !c) return FALSE;
            // A negative index asks for the selected item; with nothing selected, cursel is
            // negative too and the range check answers FALSE.
            int at = it->iItem < 0 ? c->cursel : static_cast<int>(it->iItem);
            if (at < 0 || at >= static_cast<int>(c->items.size())) return FALSE;
            const ComboItem& ci = c->items[static_cast<size_t>(at)];
            if ((it->mask & CBEIF_TEXT) && it->pszText && it->cchTextMax > 0) {
                // One unit is kept for the terminator: "Printer" with cchTextMax 5 copies "Prin"
                // and then the zero.
                size_t n = std::min<size_t>(ci.text.size(), static_cast<size_t>(it->cchTextMax - 1));
                std::copy_n(ci.text.begin(), n, it->pszText);
                it->pszText[n] = 0;
            }
            if (it->mask & CBEIF_IMAGE) it->iImage = ci.image;
            if (it->mask & CBEIF_SELECTEDIMAGE) it->iSelectedImage = ci.selectedImage;
            if (it->mask & CBEIF_INDENT) it->iIndent = ci.indent;
            if (it->mask & CBEIF_LPARAM) it->lParam = ci.data;
            return TRUE;
        }
        // CBEM_DELETEITEM has the value of CB_DELETESTRING, so it is forwarded here as well.
        case CB_GETCURSEL:
        case CB_SETCURSEL:
        case CB_RESETCONTENT:
        case CB_GETCOUNT:
        case CB_GETITEMDATA:
        case CB_SETITEMDATA:
        case CB_SETEDITSEL:
        case CB_GETEDITSEL:
        case CB_SHOWDROPDOWN:
        case CB_GETDROPPEDSTATE:
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN:
        case CB_DELETESTRING:
        case CB_FINDSTRINGEXACT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return SendMessageW(s->combo, msg, wParam, lParam);
        case WM_SETTEXT:
            // The outer window takes the text too, but the caller gets the child's answer.
            DefWindowProcW(h, msg, wParam, lParam);
            return SendMessageW(s->combo, msg, wParam, lParam);
        case WM_ENABLE:
            EnableWindow(s->combo, static_cast<BOOL>(wParam));
            return 0;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
