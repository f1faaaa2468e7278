// One album tree node and its "TreeItem.lui" row: drawing from the node's state, clicks into events.
#include "app/albums/album_tree_node.h"

#include <cstring>
#include <string>

#include "app/albums/album_tree.h"
#include "app/albums/panel_events.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/text_helpers.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"

using namespace platform::glimfold;

namespace hubvane {

namespace gf = platform::glimfold;
using gf::PixObj;
using gf::PixValue;
using gf::SkinEventBinding;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::pixcore::Pix0Retain;

namespace {

using namespace panel_events;

constexpr int kIconCount = 10;
// The icons come in pairs, the plain one at an even index and its selected twin right after it,
// because Update computes an index into this table. The same ten names are the ones bindRow binds,
// so reordering them changes the icons but not the bindings.
constexpr char kIcons[kIconCount][20] = {"butn_5",  "butn_6", "butn_3", "butn_4", "butn_11",
                                         "butn_12", "butn_7", "butn_8", "butn_9", "butn_10"};
constexpr unsigned kTextBadName = 0x3F6, kTextNameTaken = 0x3F9;

// The last click on any row of any tree.
POINT g_lastClick{-9999, -9999};
// Shared by all rows, like the point above, and read only together with it: both must match for a
// press to count as a double click.
DWORD g_lastClickTick = 0;

void (*g_message)(unsigned) = showMessage;

// The child count is read once before the loop, so f must not add or remove children of parent. A
// null parent does nothing, which lets callers pass the result of findChild unchecked.
template <class F>
void forChildren(PixObj parent, F f) {
    if (!parent) return;
    const PixValue n = Pix0Inter(parent, kPixGroupContainer, kContainerChildCount, 0, 0);
    for (PixValue i = 0; i < n; ++i)
        if (auto c = reinterpret_cast<PixObj>(Pix0Inter(parent, kPixGroupContainer, kContainerChild, i, 0)))
            f(c);
}

// The context is the node that bindRow stored as a plain pointer, so a node has to unbind its row
// before it goes away.
PixValue rowTrampoline(PixObj control, PixValue code, PixValue data, PixValue context) {
    return context ? reinterpret_cast<CAlbumTreeNode*>(context)->OnRowEvent(control, code, data) : 0;
}

int dropTrampoline(int code, void* context, const void* data) {
    return static_cast<CAlbumTreeNode*>(context)->OnDropEvent(code, data);
}

// With a null node the same names are bound again with no handler and a zero context, which is how
// the destructor cuts the row off from the node.
void bindRow(PixObj row, CAlbumTreeNode* node) {
    SkinEventBinding table[kIconCount];
    for (int i = 0; i < kIconCount; ++i)
        table[i] = {kIcons[i], node ? rowTrampoline : nullptr, node ? V(node) : 0};
    Pix0Inter(row, kPixGroupContainer, kContainerBind, kIconCount, V(table));
}

}  // namespace

void CAlbumTreeNode::SetMessageForTest(void (*show)(unsigned)) {
    g_message = show ? show : showMessage;
}

void CAlbumTreeNode::ResetClickForTest() {
    g_lastClick = {-9999, -9999};
    g_lastClickTick = 0;
}

// The drop site keeps a plain pointer to this node, which holds because nodes cannot be copied.
// Until a row has been shown, rowShown_ is -1 and OnDropEvent turns offers down.
CAlbumTreeNode::CAlbumTreeNode(CAlbumTree* tree) : tree_(tree) {
    site_.SetCallback(dropTrampoline, this);
    site_.SetEnabled(true);
}

// The order matters: hiding needs row_ and the tree to correct the shown count, and the handlers
// are unbound before the last references are given up. row_ and boundRow_ each stand for one
// reference, so both are released.
CAlbumTreeNode::~CAlbumTreeNode() {
    if (row_) {
        // A tree that is being destroyed is not asked to keep its count any more.
        if (!tree_ || !tree_->IsDestroying()) SetRowShown(0);
        // Detached also while the tree goes, so a tree built again finds an empty container.
        Pix0Inter(row_, kPixGroupElement, kPixInsert, 0, 0);
    }
    if (boundRow_) {
        bindRow(boundRow_, nullptr);
        Pix0Release(boundRow_);
        boundRow_ = nullptr;
    }
    if (row_) Pix0Release(row_);
    row_ = nullptr;
}

// Takes the whole mask, not single bits, so callers combine their change with GetState(). Through
// Update this can also change the tree's shown count, but it does not lay the tree out again; that
// takes a Relayout.
void CAlbumTreeNode::SetState(int state) {
    state_ = state;
    Update(0);
}

// Copies the full array whatever the length of the text, so a shorter buffer would be overrun.
void CAlbumTreeNode::GetText(char16_t* buffer) const {
    if (!buffer) return;
    std::memcpy(buffer, text_, sizeof text_);
    buffer[259] = 0;
}

// Works on a copy, so the text may be this node's own Text(). Null counts as empty, and a text of
// 300 characters keeps its first 259, which leaves text_[259] for the terminator.
void CAlbumTreeNode::SetText(const char16_t* text, bool redraw) {
    std::u16string t = text ? std::u16string(text) : std::u16string();
    if (t.size() > 259) t.resize(259);
    t.copy(text_, 259);
    text_[t.size()] = 0;
    if (redraw) setLabel();
}

// Only the local copy is escaped; text_ stays as entered, since renaming and the name comparison
// use it. Every icon child gets the label, because Update may show a different one at the next
// state change.
void CAlbumTreeNode::setLabel() {
    if (!row_) return;
    std::u16string label = text_;
    EscapeAmpersands(label);
    forChildren(findChild(row_, "ocat_2"),
                [&](PixObj c) { Pix0Inter(c, kPixGroupText, kTextSet, 0, V(label.c_str())); });
}

// Only loads, binds, labels and attaches the row. Shown state, icon and indentation follow with
// the first Update that finds the Shown bit.
int CAlbumTreeNode::CreateRow(PixObj next) {
    auto row =
        reinterpret_cast<PixObj>(gf::PixAppInterface(AppContext::GetUiApp(), 15, 0, V(u"TreeItem.lui")));
    if (!row) return 0;
    row_ = row;
    bindRow(row_, this);
    // The second pointer gets its own reference, matching the two releases in the destructor.
    boundRow_ = row_;
    Pix0Retain(boundRow_);
    setLabel();
    Pix0Inter(row_, kPixGroupElement, kPixRowOption, 1, 0);
    PixObj container = tree_ ? tree_->GetTreeControl() : nullptr;
    if (container) Pix0Inter(row_, kPixGroupElement, kPixInsert, V(container), next ? V(next) : -1);
    return 1;
}

int CAlbumTreeNode::RowHeight() const {
    if (!row_) return -1;
    int32_t size[2]{0, 0};
    Pix0Inter(row_, kPixGroupElement, kPixLoadedSize, 0, V(size));
    return size[1];
}

void CAlbumTreeNode::Update(int renaming) {
    if (!row_) return;
    // A node without the Shown bit leaves here with its old icon and decorations; they are brought
    // up to date when it is shown again.
    if (!(state_ & kTreeStateShown)) {
        SetRowShown(0);
        return;
    }
    const bool decorate = (state_ & (kTreeStateHighlighted | kTreeStateDropHighlight)) && !renaming;
    for (const char* name : {"cata_5", "cata_3", "cata_2", "cata_4"})
        forChildren(findChild(row_, name),
                    [&](PixObj c) { Pix0Inter(c, kPixGroupElement, kPixShow, decorate ? 1 : 0, 0); });
    // Works on a copy of the state: a tree without focus draws the plain icon, but the node stays
    // selected and gets its selected icon back on the next redraw with focus.
    int s = state_;
    if (renaming == 1 || !tree_ || !tree_->HasFocus()) s &= ~kTreeStateSelected;
    int icon;
    if (kind_ & kTreeKindGroup)
        icon = (s & kTreeStateExpanded) ? 2 : 0;
    else if (tree_ && (tree_->GetStyle() & 0x10000000))
        icon = (s & kTreeStateAlternate) ? 8 : 6;
    else
        icon = 4;
    // Steps from the plain icon to its selected twin. An expanded group that is selected in a
    // focused tree gives 2 + 1 = 3, which is "butn_4".
    if (s & kTreeStateSelected) ++icon;
    forChildren(findChild(row_, "ocat_2"), [&](PixObj c) {
        Pix0Inter(c, kPixGroupElement, kPixShow,
                  std::strcmp(platform::pixcore::Pix0GetName(c), kIcons[icon]) == 0, 0);
    });
    // Runs once per node, because indent adds to the margins already there and a second run would
    // shift the row again. The node must therefore be in the store, at its final depth, before it
    // is first shown.
    if (!indented_) {
        indented_ = true;
        indent();
    }
    SetRowShown(1);
}

// Shifts every layer of every state of each icon child, so the row does not jump when a child
// changes state. At depth 2 the shift is 2 * 15 = 30 pixels; depth 0, and -1 for a node outside
// the store, give none.
void CAlbumTreeNode::indent() {
    const int dx = kTreeIndent * (tree_ ? std::max(0, tree_->GetDepth(this)) : 0);
    if (!dx) return;
    forChildren(findChild(row_, "ocat_2"), [&](PixObj child) {
        const PixValue states = Pix0Inter(child, kPixGroupElement, kPixStateCount, 0, 0);
        for (PixValue i = 0; i < states; ++i) {
            auto state = reinterpret_cast<PixObj>(Pix0Inter(child, kPixGroupElement, kPixStateObject, i, 0));
            const PixValue parts = state ? Pix0Inter(state, kPixGroupImage, kImageLayerCount, 0, 0) : 0;
            for (PixValue k = 0; k < parts; ++k) {
                auto part = reinterpret_cast<PixObj>(Pix0Inter(state, kPixGroupImage, kImageLayer, k, 0));
                int32_t r[4]{};
                if (!part || !Pix0Inter(part, kPixGroupMargins, kMarginsGet, 0, V(r))) continue;
                r[0] += dx;
                r[2] += dx;
                Pix0Inter(part, kPixGroupMargins, kMarginsSet, 0, V(r));
            }
        }
    });
}

// The early return keeps the count right, as repeated calls change nothing. rowShown_ starts at
// -1, so a first hide passes but subtracts nothing, while 1 to 0 subtracts one. It also means that
// redrawing a row which ShowRow has scrolled out of the window does not bring it back.
void CAlbumTreeNode::SetRowShown(int shown) {
    if (shown == rowShown_ || !row_) return;
    Pix0Inter(row_, kPixGroupElement, kPixShow, shown ? 1 : 0, 0);
    if (tree_) {
        if (shown)
            tree_->SetShownCount(tree_->GetShownCount() + 1);
        else if (rowShown_ == 1)
            tree_->SetShownCount(tree_->GetShownCount() - 1);
    }
    rowShown_ = shown;
    site_.SetEnabled(shown != 0);
}

// Leaves rowShown_ alone: the node still counts as shown in the tree while its row lies outside
// the visible window.
void CAlbumTreeNode::ShowRow(int show) {
    if (row_) Pix0Inter(row_, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    site_.SetEnabled(show != 0);
}

// Going only into Expanded children is enough both ways, since nodes below a collapsed one are
// already without the Shown bit. The Expanded bits are not touched, so reopening a group restores
// the groups that were open inside it.
void SetSubtreeShown(AlbumTreeEntry* entry, bool shown) {
    for (AlbumTreeEntry* c = entry ? entry->first : nullptr; c; c = c->next) {
        CAlbumTreeNode* n = c->node;
        n->SetState(shown ? n->GetState() | kTreeStateShown : n->GetState() & ~kTreeStateShown);
        if (c->first && (n->GetState() & kTreeStateExpanded)) SetSubtreeShown(c, shown);
    }
}

// Each SetState below corrects the shown count through SetRowShown, so Relayout comes last, when
// the count is final. A group without children only changes its icon.
void CAlbumTreeNode::SetExpanded(int expand) {
    if (!(kind_ & kTreeKindGroup) || !tree_) return;
    SetState(expand ? state_ | kTreeStateExpanded : state_ & ~kTreeStateExpanded);
    AlbumTreeEntry* e = tree_->GetNodeStore()->Find(this);
    SetSubtreeShown(e, expand != 0);
    if (e && e->first) tree_->Relayout(expand ? kTreeExpanded : kTreeCollapsed);
}

// While the text area has no size yet, the request is only remembered, and the next move event in
// OnRowEvent tries again.
void CAlbumTreeNode::BeginRename() {
    if (!(kind_ & kTreeKindRenamable) || !row_) return;
    PixObj area = findChild(row_, "cata_m");
    if (!area) return;
    int32_t size[2]{0, 0}, at[2]{0, 0};
    Pix0Inter(area, kPixGroupSize, kPixGetSize, 0, V(size));
    if (size[0] <= 0 || size[1] <= 0) {
        renamePending_ = true;
        return;
    }
    Pix0Inter(area, kPixGroupElement, kPixGetPosition, 0, V(at));
    // Places the box after the indentation. At depth 2 the shift is 13 + 30 = 43, so an area 200
    // pixels wide leaves a box of 157.
    const int shift = kTreeRenameOffset + kTreeIndent * std::max(0, tree_ ? tree_->GetDepth(this) : 0);
    // The zeroed request matters, because the copy of the skin name below writes no terminator.
    RenameRequest request{};
    request.x = at[0] + shift;
    request.y = at[1];
    request.width = size[0] - shift;
    request.height = size[1];
    std::memcpy(request.initialText, text_, sizeof text_);
    std::u16string(u"Editor_Tree.lui").copy(request.skinFile, 259);
    request.target = this;
    // Drops the decorations and the selected icon before the box opens; the second Update draws
    // them again from the unchanged state.
    Update(1);
    StartRenameBox(&request);
    Update(0);
}

// Returns 1 when the name is settled and 0 when it is refused. Null text changes nothing and
// counts as settled.
int CAlbumTreeNode::CommitRename(const char16_t* text) {
    if (!text) return 1;
    if (!*text || !IsValidFileName(text)) {
        g_message(kTextBadName);
        return 0;
    }
    // Names must differ over the whole tree, not just among siblings, ignoring case. The node
    // itself is skipped, so changing "photos" to "Photos" is accepted.
    if (tree_)
        for (AlbumTreeEntry* e = tree_->GetNodeStore()->First(); e; e = CAlbumTreeStore::Next(e))
            if (e->node != this && platform::base::equalsNoCase(e->node->Text(), text)) {
                g_message(kTextNameTaken);
                return 0;
            }
    SetText(text, true);
    if (tree_ && tree_->GetListener()) tree_->GetListener()->OnNodeRenamed(this);
    return 1;
}

// A press on an unselected row selects it, a later press on the selected row of a group toggles
// it, and a quick second press at the same point starts a rename instead.
PixValue CAlbumTreeNode::OnRowEvent(PixObj, PixValue code, PixValue data) {
    if (code == gf::kEventMouseDown && data) {
        const POINT p = *reinterpret_cast<const POINT*>(data);
        const DWORD now = platform::user::GetTickCount();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 milliseconds.
        if (p.x == g_lastClick.x && p.y == g_lastClick.y &&
            static_cast<DWORD>(now - g_lastClickTick) < platform::user::GetDoubleClickTime()) {
            // Forgets the click, so a third quick press starts a new sequence instead of a second
            // rename.
            g_lastClick = {-9999, -9999};
            g_lastClickTick = 0;
            BeginRename();
            return 0;
        }
        g_lastClick = p;
        g_lastClickTick = now;
        if (!tree_) return 0;
        // SetFocus returns 1 only when the focus changed, so the listener is not told again at
        // each click in an active tree.
        if (tree_->SetFocus(1) && tree_->GetListener()) tree_->GetListener()->OnViewActivated(tree_);
        for (AlbumTreeEntry* e = tree_->GetNodeStore()->First(); e; e = CAlbumTreeStore::Next(e))
            if (e->node != this && (e->node->GetState() & kTreeStateSelected))
                e->node->SetState(e->node->GetState() & ~(kTreeStateSelected | kTreeStateHighlighted));
        // Read before the selection is set; otherwise the first click on a group would already
        // expand or collapse it.
        const bool wasSelected = (state_ & kTreeStateSelected) != 0;
        if (!wasSelected) SetState(state_ | kTreeStateSelected | kTreeStateHighlighted);
        // The node is still used after this call, so the listener must not remove it here.
        if (tree_->GetListener()) tree_->GetListener()->OnNodeSelected(this);
        tree_->Relayout(kTreeClicked);
        if (wasSelected && (kind_ & kTreeKindGroup)) SetExpanded(!(state_ & kTreeStateExpanded));
    } else if (code == gf::kEventMoved) {
        if (renamePending_) {
            renamePending_ = false;
            BeginRename();
        } else if (row_) {
            int32_t at[2]{0, 0}, size[2]{0, 0};
            Pix0Inter(row_, kPixGroupElement, kPixGetPosition, 0, V(at));
            Pix0Inter(row_, kPixGroupSize, kPixGetSize, 0, V(size));
            // The drop area is kept as a rectangle of its own and has to follow the row each time
            // it moves.
            site_.SetRect({at[0], at[1], at[0] + size[0], at[1] + size[1]});
        }
    }
    return 0;
}

int CAlbumTreeNode::OnDropEvent(int code, const void*) {
    int kind = 0;
    uint32_t size = 0;
    switch (code) {
        case 1:
        case 2:
            // Passing no buffer asks only for the kind of the data. Rows not counted as shown and
            // kinds other than 1 are turned down before any highlight is set.
            if (rowShown_ != 1 || !site_.GetDropData(&kind, &size, nullptr) || kind != 1) return 0;
            if (code == 1) SetState(state_ | kTreeStateDropHighlight);
            return (kind_ & kTreeKindDropTarget) ? 1 : 0;
        case 3:
            SetState(state_ & ~kTreeStateDropHighlight);
            return 1;
        case 5: {
            SetState(state_ & ~kTreeStateDropHighlight);
            void* list = nullptr;
            // Tells GetDropData how much room the buffer has, here one pointer.
            size = sizeof list;
            if (site_.GetDropData(&kind, &size, &list) && kind == 1 && list && tree_ && tree_->GetListener())
                tree_->GetListener()->OnDropItemsOnNode(this, 1, list);
            return 1;
        }
        default:
            return 1;
    }
}

}  // namespace hubvane
