// Tree views: items with text, image and child-count callbacks (TVN_GETDISPINFOW), expansion with
// TVN_ITEMEXPANDINGW/EDW (the first TVM_EXPAND only, as TVIS_EXPANDEDONCE rules; a user's click every
// time), TVE_COLLAPSERESET, selection with TVN_SELCHANGINGW/EDW, deletion with TVN_DELETEITEMW, sorting.
#include <algorithm>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Holds a tree as nodes in a map keyed by handle, each with its parent and an ordered list of
// child handles, and draws the expanded part as rows of fixed height. treeViewProc handles the
// messages and passes selection, expansion and deletion to select, expand and deleteItem. These
// notify the parent window, whose handler may change the tree or destroy the control, so after a
// notification they look up the state and the node again before changing them. Values marked as
// callbacks are not stored but fetched from the parent through dispInfo when needed.
struct Node {
    // Null for a top-level item, whose place is then in TreeState::roots.
    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> children;
    std::u16string text;
    // When set, text is empty and the parent is asked each time the text is needed.
    bool callbackText = false;
    int image = 0;
    int selectedImage = 0;
    int cChildren = 0;  // I_CHILDRENCALLBACK asks the parent
    bool childrenGiven = false;
    LPARAM data = 0;
    // TVIS_ bits. TVIS_EXPANDED decides whether the children get rows, and TVIS_EXPANDEDONCE
    // whether a program's expansion still notifies.
    UINT state = 0;
};

// State of one tree. The map keeps a Node at the same address while others are inserted, but a
// pointer to it dies with the erase in deleteItem. An item's handle is also listed once, in its
// parent's children or in roots, and both places must change together.
struct TreeState : ControlState {
    std::map<HTREEITEM, Node> nodes;
    std::vector<HTREEITEM> roots;
    // The selected item, or null for none. select keeps TVIS_SELECTED on the node in step with it.
    HTREEITEM caret = nullptr;
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    UINT scrollTime = 100;
    // Handles are numbers from this counter, 0x100, 0x104 and so on, not addresses. A deleted
    // item's number is not handed out again, so an old handle is simply not found.
    uintptr_t next = 0x100;
};

// Painting and mouse hits both divide the client area by this height, so the two agree on which
// row is where.
constexpr int kRow = 18;
constexpr int kIndent = 19;

// A non-null parent must exist: the map's operator[] would otherwise add an empty node for it.
// Callers check the handle first or take the parent from a live node.
std::vector<HTREEITEM>& siblingsOf(TreeState& s, HTREEITEM parent) {
    return parent ? s.nodes[parent].children : s.roots;
}

// Gives null for an unknown handle and for the null handle, as the numbering starts above zero.
// The pointer is good only until the item is deleted.
Node* node(TreeState& s, HTREEITEM h) {
    auto it = s.nodes.find(h);
    return it == s.nodes.end() ? nullptr : &it->second;
}

// Copies the fields except the text, whatever the mask says. Callback markers are copied as they
// are, and dispInfo replaces them if the mask asks for those fields.
TVITEMW itemRecord(HTREEITEM h, const Node& n, UINT mask) {
    TVITEMW it{};
    it.mask = mask;
    it.hItem = h;
    it.state = n.state;
    it.iImage = n.image;
    it.iSelectedImage = n.selectedImage;
    it.cChildren = n.cChildren;
    it.lParam = n.data;
    return it;
}

// Resolves callbacks for the fields in `mask` through TVN_GETDISPINFOW.
void dispInfo(HWND h, TreeState& s, HTREEITEM item, TVITEMW& out, WCHAR* buf, int cap) {
    Node* n = node(s, item);
    // Collects the fields that are both requested and marked as callbacks. With none, the parent
    // is not disturbed and the record stays as the caller filled it.
    UINT need = 0;
    if ((out.mask & TVIF_TEXT) && n->callbackText) need |= TVIF_TEXT;
    if ((out.mask & TVIF_IMAGE) && n->image == I_IMAGECALLBACK) need |= TVIF_IMAGE;
    if ((out.mask & TVIF_SELECTEDIMAGE) && n->selectedImage == I_IMAGECALLBACK) need |= TVIF_SELECTEDIMAGE;
    if ((out.mask & TVIF_CHILDREN) && n->cChildren == I_CHILDRENCALLBACK) need |= TVIF_CHILDREN;
    if (!need) return;
    NMTVDISPINFOW di{};
    di.item = itemRecord(item, *n, need);
    di.item.pszText = buf;
    di.item.cchTextMax = cap;
    // A parent that does not answer leaves an empty string instead of stale characters.
    if (buf && cap > 0) buf[0] = 0;
    notifyParent(h, &di.hdr, TVN_GETDISPINFOW);
    if (need & TVIF_TEXT) {
        // The parent may write into the buffer or point pszText at a string of its own. The second
        // kind is copied, cut to cap - 1 characters plus the terminator, so 259 characters for a
        // buffer of 260.
        if (di.item.pszText && di.item.pszText != buf && buf && cap > 0) {
            int k = 0;
            for (; k < cap - 1 && di.item.pszText[k]; ++k) buf[k] = di.item.pszText[k];
            buf[k] = 0;
        }
        // The caller gets its own buffer back, not the parent's string, which may not outlive the
        // notification.
        out.pszText = buf;
    }
    if (need & TVIF_IMAGE) out.iImage = di.item.iImage;
    if (need & TVIF_SELECTEDIMAGE) out.iSelectedImage = di.item.iSelectedImage;
    if (need & TVIF_CHILDREN) out.cChildren = di.item.cChildren;
}

std::u16string textOf(HWND h, TreeState& s, HTREEITEM item) {
    Node* n = node(s, item);
    if (!n->callbackText) return n->text;
    WCHAR buf[260];
    TVITEMW it = itemRecord(item, *n, TVIF_TEXT);
    dispInfo(h, s, item, it, buf, 260);
    // Ends the string even if the parent filled the whole buffer without a terminator.
    buf[259] = 0;
    return buf;
}

// Decides whether a row gets a button. Real children settle it, then the parent's answer for a
// callback item, then the stored count. That lets an item show a button before its children have
// been inserted.
bool hasChildren(HWND h, TreeState& s, HTREEITEM item) {
    Node* n = node(s, item);
    if (!n->children.empty()) return true;
    if (n->cChildren == I_CHILDRENCALLBACK) {
        TVITEMW it = itemRecord(item, *n, TVIF_CHILDREN);
        dispInfo(h, s, item, it, nullptr, 0);
        return it.cChildren != 0;
    }
    return n->cChildren > 0;
}

// Works from the leaves up, and the parent hears of an item while its data can still be read. For
// A with child B, the parent is told of B, B goes, then it is told of A and A goes.
void deleteItem(HWND h, TreeState& s, HTREEITEM item) {
    Node* n = node(s, item);
    if (!n) return;
    // A copy, because each recursive call removes its item from the list being walked.
    std::vector<HTREEITEM> kids = n->children;
    for (HTREEITEM k : kids) deleteItem(h, s, k);
    n = node(s, item);
    NMTREEVIEWW nm{};
    nm.itemOld = itemRecord(item, *n, TVIF_HANDLE | TVIF_PARAM);
    notifyParent(h, &nm.hdr, TVN_DELETEITEMW);
    // The handler of the deletion notice can destroy the control or delete this very item, so both
    // are checked before anything is unlinked.
    TreeState* live = controlOf<TreeState>(h);
    if (!live) return;
    n = node(*live, item);
    if (!n) return;
    // Must come before the erase, since the parent handle is read from the node.
    std::erase(siblingsOf(*live, n->parent), item);
    // Deleting the selected item leaves no selection, and no selection change is reported for it.
    if (live->caret == item) live->caret = nullptr;
    live->nodes.erase(item);
}

// Moves the selection, with null meaning none. Choosing the current item again succeeds without
// notifying. A nonzero answer to the first notification keeps the old selection and returns false.
bool select(HWND h, TreeState& s, HTREEITEM item, UINT action) {
    if (item == s.caret) return true;
    NMTREEVIEWW nm{};
    nm.action = action;
    if (Node* o = node(s, s.caret))
        nm.itemOld = itemRecord(s.caret, *o, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
    if (Node* n = node(s, item)) nm.itemNew = itemRecord(item, *n, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
    if (notifyParent(h, &nm.hdr, TVN_SELCHANGINGW)) return false;
    TreeState* live = controlOf<TreeState>(h);
    if (!live) return false;
    // Clears the bit on the caret as it is now rather than as it was on entry, because the handler
    // may have moved the selection meanwhile.
    if (Node* o = node(*live, live->caret)) o->state &= ~TVIS_SELECTED;
    live->caret = item;
    if (Node* n = node(*live, item)) n->state |= TVIS_SELECTED;
    InvalidateRect(h, nullptr, TRUE);
    NMTREEVIEWW done = nm;
    notifyParent(h, &done.hdr, TVN_SELCHANGEDW);
    return true;
}

// Opens or closes one item. The result is true if it is open after an expansion, or was open
// before a collapse. A refusal by the parent, or an item that vanished during the notification,
// gives false.
bool expand(HWND h, TreeState& s, HTREEITEM item, WPARAM code, bool byUser) {
    Node* n = node(s, item);
    if (!n) return false;
    bool expanded = n->state & TVIS_EXPANDED;
    // The two low bits carry the basic action, and flags such as TVE_COLLAPSERESET lie above them.
    // A toggle then becomes whichever action changes the present state.
    WPARAM action = code & 3;
    if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    // Decided before TVIS_EXPANDEDONCE is set below, so the notifications before and after one
    // expansion are either both sent or both left out.
    bool notify = byUser || !(n->state & TVIS_EXPANDEDONCE);
    if (action == TVE_EXPAND) {
        if (expanded) return true;
        if (notify) {
            NMTREEVIEWW nm{};
            nm.action = TVE_EXPAND;
            nm.itemNew = itemRecord(item, *n, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
            // This is where a parent can insert children on demand, so they are in place before
            // the item opens.
            if (notifyParent(h, &nm.hdr, TVN_ITEMEXPANDINGW)) return false;
        }
        TreeState* live = controlOf<TreeState>(h);
        if (!live || !(n = node(*live, item))) return false;
        // Set before the second notification, so the state it carries already shows the item as
        // expanded.
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        InvalidateRect(h, nullptr, TRUE);
        if (notify) {
            NMTREEVIEWW nm{};
            nm.action = TVE_EXPAND;
            nm.itemNew = itemRecord(item, *n, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
            notifyParent(h, &nm.hdr, TVN_ITEMEXPANDEDW);
        }
        return true;
    }
    if (action == TVE_COLLAPSE) {
        // A collapse made by the program is not announced; only a user's collapse can be refused.
        if (expanded && byUser) {
            NMTREEVIEWW nm{};
            nm.action = TVE_COLLAPSE;
            nm.itemNew = itemRecord(item, *n, TVIF_HANDLE | TVIF_PARAM | TVIF_STATE);
            if (notifyParent(h, &nm.hdr, TVN_ITEMEXPANDINGW)) return false;
        }
        TreeState* live = controlOf<TreeState>(h);
        if (!live || !(n = node(*live, item))) return false;
        n->state &= ~TVIS_EXPANDED;
        if (code & TVE_COLLAPSERESET) {
            // The children go and the next expansion asks again.
            n->state &= ~TVIS_EXPANDEDONCE;
            // Copied for the same reason as in deleteItem: the loop shortens the original list.
            std::vector<HTREEITEM> kids = n->children;
            for (HTREEITEM k : kids) deleteItem(h, *live, k);
        }
        InvalidateRect(h, nullptr, TRUE);
        // An item that was already closed gives false, even though a reset has still removed its
        // children.
        return expanded;
    }
    return false;
}

// Flattens the expanded part into rows from top to bottom, each parent before its children. With A
// open and holding B, and C after A, the result is (A,0), (B,1), (C,0). The index in this list is
// the row number used for painting, clicks and TVGN_NEXTVISIBLE.
void visibleRows(TreeState& s, const std::vector<HTREEITEM>& level, int depth,
                 std::vector<std::pair<HTREEITEM, int>>& out) {
    for (HTREEITEM i : level) {
        out.emplace_back(i, depth);
        Node* n = node(s, i);
        if (n->state & TVIS_EXPANDED) visibleRows(s, n->children, depth + 1, out);
    }
}

void paint(HWND h, HDC hdc, TreeState& s) {
    RECT r;
    GetClientRect(h, &r);
    g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOW));
    g::SetBkMode(hdc, g::TRANSPARENT);
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    std::vector<std::pair<HTREEITEM, int>> rows;
    visibleRows(s, s.roots, 0, rows);
    // With TVS_LINESATROOT the top level is indented by one step, which makes room for its
    // buttons. A child at depth 1 then starts at 2 + 2 * 19 = 40.
    int base = (style & TVS_LINESATROOT) ? 1 : 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        auto [item, depth] = rows[k];
        int y = static_cast<int>(k) * kRow;
        if (y >= r.bottom) break;
        int x = 2 + (depth + base) * kIndent;
        Node* n = node(s, item);
        // Top-level items get a button only when that extra step exists.
        if ((style & TVS_HASBUTTONS) && (depth > 0 || base) && hasChildren(h, s, item)) {
            // A box of 9 by 9 pixels in the indent column, ending 6 pixels before the item. Clicks
            // left of the item's x toggle it, so the box must stay on that side.
            RECT box{x - kIndent + 4, y + 4, x - kIndent + 13, y + 13};
            g::FrameRect(hdc, &box, g::GetSysColorBrush(g::COLOR_BTNSHADOW));
            RECT minus{box.left + 2, y + 8, box.right - 2, y + 9};
            g::FillRect(hdc, &minus, g::GetSysColorBrush(g::COLOR_WINDOWTEXT));
            // The horizontal bar is drawn either way, and adding the vertical one turns the minus
            // into a plus for a closed item.
            if (!(n->state & TVIS_EXPANDED)) {
                RECT plus{box.left + 4, box.top + 2, box.left + 5, box.bottom - 2};
                g::FillRect(hdc, &plus, g::GetSysColorBrush(g::COLOR_WINDOWTEXT));
            }
        }
        n = node(s, item);
        bool sel = item == s.caret;
        if (s.images) {
            // Only image fields are requested, so no text buffer is needed.
            TVITEMW it = itemRecord(item, *n, TVIF_IMAGE | TVIF_SELECTEDIMAGE);
            dispInfo(h, s, item, it, nullptr, 0);
            drawImage(s.images, sel ? it.iSelectedImage : it.iImage, hdc, x, y + 1);
            x += 18;
        }
        std::u16string t = textOf(h, s, item);
        SIZE sz{};
        g::GetTextExtentPoint32W(hdc, t.c_str(), static_cast<int>(t.size()), &sz);
        // The highlight covers the text with 2 pixels on either side, not the whole row.
        RECT tr{x, y, x + sz.cx + 4, y + kRow};
        if (sel) g::FillRect(hdc, &tr, g::GetSysColorBrush(g::COLOR_HIGHLIGHT));
        g::SetTextColor(hdc, g::GetSysColor(sel ? g::COLOR_HIGHLIGHTTEXT : g::COLOR_WINDOWTEXT));
        tr.left += 2;
        g::DrawTextW(hdc, t.c_str(), -1, &tr, g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE | g::DT_NOPREFIX);
    }
}

// Searches depth first and returns the first item whose text matches exactly, including items
// hidden under a closed parent. Callback texts are fetched from the parent window along the way.
HTREEITEM find(HWND h, TreeState& s, const std::vector<HTREEITEM>& level, std::u16string_view want) {
    for (HTREEITEM i : level) {
        if (textOf(h, s, i) == want) return i;
        if (HTREEITEM f = find(h, s, node(s, i)->children, want)) return f;
    }
    return nullptr;
}

}  // namespace

LRESULT treeViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    TreeState* s = controlOf<TreeState>(h);
    if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
    if (msg == automationSelectMessage()) {
        HTREEITEM it = find(h, *s, s->roots, reinterpret_cast<LPCWSTR>(lParam));
        if (!it) return FALSE;
        SetFocus(h);
        // Acts like a click on the item: focus first, then a selection that the parent sees as
        // made by the mouse.
        return select(h, *s, it, TVC_BYMOUSE);
    }
    switch (msg) {
        case WM_NCCREATE:
            // The qualified name picks the window lookup, not the item search of the same name
            // above.
            if (Window* w = detail::find(h)) w->control = std::make_unique<TreeState>();
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case CCM_SETUNICODEFORMAT:
            return TRUE;
        case CCM_GETUNICODEFORMAT:
            return TRUE;
        case TVM_SETSCROLLTIME: {
            UINT old = s->scrollTime;
            s->scrollTime = static_cast<UINT>(wParam);
            return old;
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(s->nodes.size());
        case TVM_INSERTITEMW: {
            auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
            if (!in) return 0;
            HTREEITEM parent = in->hParent == TVI_ROOT ? nullptr : in->hParent;
            // Checked before a handle is taken, so a failed insertion changes nothing.
            if (parent && !node(*s, parent)) return 0;
            auto item = reinterpret_cast<HTREEITEM>(s->next);
            s->next += 4;
            Node n;
            n.parent = parent;
            const TVITEMW& it = in->item;
            if (it.mask & TVIF_TEXT) {
                // The marker is a special pointer value and not a string, so it has to be
                // recognised before the pointer is read.
                n.callbackText = it.pszText == LPSTR_TEXTCALLBACKW;
                if (!n.callbackText && it.pszText) n.text = it.pszText;
            }
            if (it.mask & TVIF_IMAGE) n.image = it.iImage;
            if (it.mask & TVIF_SELECTEDIMAGE) n.selectedImage = it.iSelectedImage;
            if (it.mask & TVIF_CHILDREN) n.cChildren = it.cChildren;
            if (it.mask & TVIF_PARAM) n.data = it.lParam;
            // The selected bit is dropped because selection belongs to the caret and changes
            // through select.
            if (it.mask & TVIF_STATE) n.state = it.state & it.stateMask & ~TVIS_SELECTED;
            // Kept aside because n is moved into the map before the sorted position is searched.
            std::u16string sortText = n.text;
            s->nodes.emplace(item, std::move(n));
            std::vector<HTREEITEM>& sib = siblingsOf(*s, parent);
            if (in->hInsertAfter == TVI_FIRST) {
                sib.insert(sib.begin(), item);
            } else if (in->hInsertAfter == TVI_SORT) {
                // Goes before the first sibling with a greater text, so equal texts keep their
                // order of insertion. The comparison is by character code, which puts capital
                // letters before small ones.
                auto pos = std::find_if(sib.begin(), sib.end(),
                                        [&](HTREEITEM o) { return textOf(h, *s, o) > sortText; });
                sib.insert(pos, item);
            } else {
                // Any other value is taken as a sibling's handle. One that is not in the list,
                // TVI_LAST among them, appends the item.
                auto pos = std::find(sib.begin(), sib.end(), in->hInsertAfter);
                sib.insert(pos == sib.end() ? sib.end() : pos + 1, item);
            }
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(item);
        }
        case TVM_DELETEITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            if (item == TVI_ROOT || !item) {
                // Null and TVI_ROOT both empty the tree, working on a copy because deleteItem
                // edits the original list.
                std::vector<HTREEITEM> roots = s->roots;
                for (HTREEITEM r : roots) deleteItem(h, *s, r);
                return TRUE;
            }
            if (!node(*s, item)) return FALSE;
            deleteItem(h, *s, item);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case TVM_EXPAND:
            return node(*s, reinterpret_cast<HTREEITEM>(lParam))
                       ? expand(h, *s, reinterpret_cast<HTREEITEM>(lParam), wParam, false)
                       : FALSE;
        case TVM_GETNEXTITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            Node* n = node(*s, item);
            switch (wParam) {
                case TVGN_ROOT:
                // Rows are painted from the first root without a scroll offset, so the first
                // visible item and the first root are the same.
                case TVGN_FIRSTVISIBLE:
                    return s->roots.empty() ? 0 : reinterpret_cast<LRESULT>(s->roots.front());
                case TVGN_CARET:
                    return reinterpret_cast<LRESULT>(s->caret);
                case TVGN_PARENT:
                    return n ? reinterpret_cast<LRESULT>(n->parent) : 0;
                case TVGN_CHILD: {
                    // Without a known item this gives the first root, so a program can start
                    // walking the tree from TVI_ROOT or null.
                    const std::vector<HTREEITEM>& kids = n ? n->children : s->roots;
                    return kids.empty() ? 0 : reinterpret_cast<LRESULT>(kids.front());
                }
                case TVGN_NEXT:
                case TVGN_PREVIOUS: {
                    if (!n) return 0;
                    std::vector<HTREEITEM>& sib = siblingsOf(*s, n->parent);
                    auto it = std::find(sib.begin(), sib.end(), item);
                    if (wParam == TVGN_NEXT)
                        return it + 1 < sib.end() ? reinterpret_cast<LRESULT>(*(it + 1)) : 0;
                    return it > sib.begin() ? reinterpret_cast<LRESULT>(*(it - 1)) : 0;
                }
                case TVGN_NEXTVISIBLE: {
                    std::vector<std::pair<HTREEITEM, int>> rows;
                    visibleRows(*s, s->roots, 0, rows);
                    // Stops one short of the end because the last row has no successor. An item
                    // under a closed parent is not in the list and gives 0 too.
                    for (size_t k = 0; k + 1 < rows.size(); ++k)
                        if (rows[k].first == item) return reinterpret_cast<LRESULT>(rows[k + 1].first);
                    return 0;
                }
                default:
                    return 0;
            }
        }
        case TVM_SELECTITEM: {
            auto item = reinterpret_cast<HTREEITEM>(lParam);
            // A null item is allowed and clears the selection, while an unknown handle is refused.
            if (wParam != TVGN_CARET || (item && !node(*s, item))) return FALSE;
            return select(h, *s, item, TVC_UNKNOWN);
        }
        case TVM_GETITEMW:
        case TVM_SETITEMW: {
            auto* it = reinterpret_cast<TVITEMW*>(lParam);
            Node* n = it ? node(*s, it->hItem) : nullptr;
            if (!n) return FALSE;
            if (msg == TVM_SETITEMW) {
                if (it->mask & TVIF_TEXT) {
                    n->callbackText = it->pszText == LPSTR_TEXTCALLBACKW;
                    // Switching to callback text, or passing a null pointer, discards the stored
                    // string.
                    n->text =
                        !n->callbackText && it->pszText ? std::u16string(it->pszText) : std::u16string();
                }
                if (it->mask & TVIF_IMAGE) n->image = it->iImage;
                if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
                if (it->mask & TVIF_CHILDREN) n->cChildren = it->cChildren;
                if (it->mask & TVIF_PARAM) n->data = it->lParam;
                // Only bits in stateMask change. A state of 0x60 with mask 0x20 and new value 0
                // becomes 0x40.
                if (it->mask & TVIF_STATE)
                    n->state = (n->state & ~it->stateMask) | (it->state & it->stateMask);
                InvalidateRect(h, nullptr, TRUE);
                return TRUE;
            }
            WCHAR* out = it->pszText;
            int cap = it->cchTextMax;
            // An empty stateMask returns the full state instead of nothing.
            if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : ~0u);
            if (it->mask & TVIF_IMAGE) it->iImage = n->image;
            if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selectedImage;
            if (it->mask & TVIF_CHILDREN) it->cChildren = n->cChildren;
            if (it->mask & TVIF_PARAM) it->lParam = n->data;
            if ((it->mask & TVIF_TEXT) && out && cap > 0 && !n->callbackText) {
                // Leaves room for the terminator: "Folder" with room for 5 characters comes back
                // as "Fold".
                size_t k = std::min<size_t>(n->text.size(), static_cast<size_t>(cap - 1));
                std::copy_n(n->text.begin(), k, out);
                out[k] = 0;
            }
            // Runs last so that the parent's answers replace the callback markers copied above.
            dispInfo(h, *s, it->hItem, *it, out, cap);
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            auto* sc = reinterpret_cast<const TVSORTCB*>(lParam);
            if (!sc || !sc->lpfnCompare) return FALSE;
            HTREEITEM parent = sc->hParent == TVI_ROOT ? nullptr : sc->hParent;
            if (parent && !node(*s, parent)) return FALSE;
            std::vector<HTREEITEM>& sib = siblingsOf(*s, parent);
            // Orders one level only, by the programs's comparison of the lParam values. Items that
            // compare equal keep their order, and the children move with their parent because only
            // handles are sorted.
            std::stable_sort(sib.begin(), sib.end(), [&](HTREEITEM a, HTREEITEM b) {
                return sc->lpfnCompare(node(*s, a)->data, node(*s, b)->data, sc->lParam) < 0;
            });
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case TVM_SETIMAGELIST: {
            HIMAGELIST& slot = wParam == TVSIL_STATE ? s->stateImages : s->images;
            // The earlier list is handed back and not destroyed, so it stays the caller's to
            // release.
            HIMAGELIST old = slot;
            slot = reinterpret_cast<HIMAGELIST>(lParam);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? s->stateImages : s->images);
        case TVM_ENSUREVISIBLE:
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(h);
            std::vector<std::pair<HTREEITEM, int>> rows;
            visibleRows(*s, s->roots, 0, rows);
            // A y above the client area, possible as a negative value, counts as row 0. With rows
            // of 18 pixels, y 40 falls in row 2.
            size_t k = static_cast<size_t>(std::max(0, GET_Y_LPARAM(lParam)) / kRow);
            // A click below the last row takes the focus but leaves the selection alone.
            if (k >= rows.size()) return 0;
            auto [item, depth] = rows[k];
            int base = (GetWindowLongW(h, GWL_STYLE) & TVS_LINESATROOT) ? 1 : 0;
            // The same formula as in paint. A click to the left of it, where the button is,
            // toggles the item; a double click toggles it anywhere in the row.
            int x = 2 + (depth + base) * kIndent;
            if (GET_X_LPARAM(lParam) < x || msg == WM_LBUTTONDBLCLK)
                expand(h, *s, item, TVE_TOGGLE, true);
            else
                select(h, *s, item, TVC_BYMOUSE);
            return 0;
        }
        case WM_DESTROY: {
            // The items go while the window still exists, so the parent gets its deletion notices
            // and can release what the lParam values refer to.
            std::vector<HTREEITEM> roots = s->roots;
            for (HTREEITEM r : roots) deleteItem(h, *s, r);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc, *s); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
