// The album panels' album tree: the node store, its rows in "cata_tree", scrolling and the highlight.
#include "app/albums/album_tree.h"

#include <algorithm>
#include <new>
#include <vector>

#include "app/albums/panel_events.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"

using namespace platform::glimfold;

namespace hubvane {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::glimfold::SkinEventBinding;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::pixcore::Pix0Retain;

namespace {

using namespace panel_events;

// The context is the tree pointer that Init registers; the destructor rebinds with context 0,
// which is answered here with 0.
PixValue scrollTrampoline(PixObj control, PixValue code, PixValue data, PixValue context) {
    return context ? reinterpret_cast<CAlbumTree*>(context)->OnScrollEvent(control, code, data) : 0;
}
PixValue panelTrampoline(PixObj control, PixValue code, PixValue data, PixValue context) {
    return context ? reinterpret_cast<CAlbumTree*>(context)->OnPanelEvent(control, code, data) : 0;
}

}  // namespace

// Node store.

CAlbumTreeStore::CAlbumTreeStore() {
    // The head holds one entry, the hidden root, and top-level nodes are the root's children.
    // Walks from First() therefore meet neither of the two.
    auto* root = new AlbumTreeEntry;
    root->parent = &head_;
    head_.first = head_.last = root;
}

// Erase moves head_.first on to the next sibling, which is what ends this loop.
CAlbumTreeStore::~CAlbumTreeStore() {
    while (head_.first) Erase(head_.first);
}

// The head refuses a second child, so the hidden root stays its only one. On success the store
// owns the node; on null the caller still does and must delete it.
AlbumTreeEntry* CAlbumTreeStore::AppendChild(AlbumTreeEntry* parent, CAlbumTreeNode* node) {
    if (!parent || (parent == &head_ && head_.first)) return nullptr;
    auto* e = new AlbumTreeEntry;
    e->parent = parent;
    e->node = node;
    e->prev = parent->last;
    if (parent->last)
        parent->last->next = e;
    else
        parent->first = e;
    parent->last = e;
    return e;
}

// The hidden root is refused as a sibling, because an entry beside it would become a second child
// of the head.
AlbumTreeEntry* CAlbumTreeStore::InsertAfter(AlbumTreeEntry* sibling, CAlbumTreeNode* node) {
    if (!sibling || !sibling->parent || sibling->parent == &head_) return nullptr;
    auto* e = new AlbumTreeEntry;
    e->parent = sibling->parent;
    e->node = node;
    e->prev = sibling;
    e->next = sibling->next;
    if (sibling->next)
        sibling->next->prev = e;
    else
        sibling->parent->last = e;
    sibling->next = e;
    return e;
}

// Deletes the whole subtree, children first, together with the nodes, so pointers to any of them
// are dead afterwards. Each recursive call unlinks the child from entry->first, which lets the
// loop advance. The head is refused because it is a member of the store, not a heap block.
void CAlbumTreeStore::Erase(AlbumTreeEntry* entry) {
    if (!entry || entry == &head_) return;
    while (entry->first) Erase(entry->first);
    AlbumTreeEntry* p = entry->parent;
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (p)
        p->first = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    else if (p)
        p->last = entry->prev;
    delete entry->node;
    delete entry;
}

AlbumTreeEntry* CAlbumTreeStore::First() {
    return head_.first ? head_.first->first : nullptr;
}

// Pre-order walk: first child, else next sibling, else the next sibling of the nearest ancestor
// that has one. With A holding A1, followed by B, the order is A, A1, B; from A1 the walk climbs
// to A and takes its sibling B. It reads the links of `e`, so an entry must not be erased before
// its successor is taken.
AlbumTreeEntry* CAlbumTreeStore::Next(AlbumTreeEntry* e) {
    if (!e) return nullptr;
    if (e->first) return e->first;
    while (e) {
        if (e->next) return e->next;
        e = e->parent;
        // The hidden root's parent is the head: the walk has left the visible nodes.
        if (!e || !e->parent || !e->parent->parent) return nullptr;
    }
    return nullptr;
}

// Compares addresses only and never reads through `node`, so callers can use it to ask whether a
// node still exists after a removal.
AlbumTreeEntry* CAlbumTreeStore::Find(const CAlbumTreeNode* node) {
    if (!node) return nullptr;
    for (AlbumTreeEntry* e = First(); e; e = Next(e))
        if (e->node == node) return e;
    return nullptr;
}

int CAlbumTreeStore::ChildCount(const AlbumTreeEntry* e) {
    int n = 0;
    for (const AlbumTreeEntry* c = e ? e->first : nullptr; c; c = c->next) ++n;
    return n;
}

// The tree.

namespace {
// The same control name with a null handler and context 0 replaces the binding Init made.
SkinEventBinding g_unbind[1] = {{"vscrl_tree", nullptr, 0}};
}  // namespace

// A tree whose Init fails is deleted here, so the caller gets either a bound tree or null.
CAlbumTree* CAlbumTree::Create(const AlbumTreeCreateParams* params) {
    auto* tree = new (std::nothrow) CAlbumTree;
    if (!tree) return nullptr;
    if (!tree->Init(params)) {
        delete tree;
        return nullptr;
    }
    return tree;
}

// Both bindings carry the raw `this` pointer, so they have to be taken back before the tree is
// freed; the destructor does that.
int CAlbumTree::Init(const AlbumTreeCreateParams* params) {
    if (!params || !params->panel) return 0;
    store_ = new CAlbumTreeStore;
    panel_ = params->panel;
    SkinEventBinding bind[1] = {{"vscrl_tree", scrollTrampoline, V(this)}};
    Pix0Inter(panel_, kPixGroupContainer, kContainerBind, 1, V(bind));
    // The panel control is itself the second binding's control.
    Pix0Inter(panel_, kPixGroupElement, platform::pixcore::kPixSetCallback, V(panelTrampoline), V(this));
    boundPanel_ = panel_;
    // This reference keeps the control alive until the destructor has unbound its callbacks; it is
    // released there.
    Pix0Retain(boundPanel_);
    // The store is still empty, so this call only records the focus and updates no node.
    SetFocus(params->initialFocus);
    style_ = params->style;
    listener_ = params->listener;
    return 1;
}

CAlbumTree::~CAlbumTree() {
    // Set before the store goes, because deleting the store deletes nodes that were constructed
    // with a pointer to this tree.
    destroying_ = 1;
    delete store_;
    store_ = nullptr;
    if (boundPanel_) {
        // Callbacks are removed while the reference is still held; releasing first could leave
        // nothing to unbind from.
        Pix0Inter(boundPanel_, kPixGroupContainer, kContainerBind, 1, V(g_unbind));
        Pix0Inter(boundPanel_, kPixGroupElement, platform::pixcore::kPixSetCallback, 0, 0);
        Pix0Release(boundPanel_);
        boundPanel_ = nullptr;
    }
}

void CAlbumTree::Destroy() {
    delete this;
}

// Any nonzero value counts as 1. The answer is 1 only on a real change, which OnRegionMouse uses
// to decide whether to tell the listener.
int CAlbumTree::SetFocus(int focus) {
    focus = focus ? 1 : 0;
    if (focus == focus_) return 0;
    focus_ = focus;
    CAlbumTreeNode* node = nullptr;
    GetHighlighted(&node);
    if (node) node->Update(0);
    return 1;
}

// insertAfter takes precedence over parent, and either one must be in this tree or nothing is
// inserted. The steps depend on their order: the entry is linked first, because the parent's state
// and the next row are found through it, and the layout runs last, once the row exists.
CAlbumTreeNode* CAlbumTree::InsertNode(const AlbumTreeNodeSpec* spec) {
    if (!spec || !store_) return nullptr;
    AlbumTreeEntry* position = nullptr;
    AlbumTreeEntry* after = nullptr;
    if (spec->insertAfter) {
        after = store_->Find(spec->insertAfter);
        if (!after) return nullptr;
        position = after->parent;
    } else if (spec->parent) {
        position = store_->Find(spec->parent);
    } else {
        // The first top-level node goes under the hidden root; later ones need a node to follow, so
        // without one they land at the head, which takes no second child.
        position =
            store_->HiddenRoot() && !store_->HiddenRoot()->first ? store_->HiddenRoot() : store_->Head();
    }
    if (!position) return nullptr;
    auto* node = new CAlbumTreeNode(this);
    AlbumTreeEntry* entry = after ? store_->InsertAfter(after, node) : store_->AppendChild(position, node);
    // A refused node never reached the store, so it is deleted here.
    if (!entry) {
        delete node;
        return nullptr;
    }
    node->SetText(spec->text, false);
    node->SetKind(spec->kind);
    int state = kTreeStateExpanded;
    CAlbumTreeNode* parentNode = position->node;
    if (parentNode) {
        // A selected node opens its parent first, so that the state read next already has the
        // expanded flag and the new node can count as shown.
        if (spec->selected) parentNode->SetExpanded(1);
        const int ps = parentNode->GetState();
        if ((ps & kTreeStateShown) && (ps & kTreeStateExpanded)) state |= kTreeStateShown;
    } else {
        // Top-level nodes sit under the hidden root, which has no node that could be collapsed.
        state |= kTreeStateShown;
    }
    if (spec->selected) state |= kTreeStateSelected | kTreeStateHighlighted;
    node->SetState(state);
    node->SetData(spec->data);
    AlbumTreeEntry* nextEntry = CAlbumTreeStore::Next(entry);
    // The subtree of the new entry is empty, so the next entry in pre-order holds the next row.
    PixObj nextRow = nullptr;
    // Entries without a row are passed over; nextRow stays null when no later node has one.
    for (AlbumTreeEntry* e = nextEntry; e && !nextRow; e = CAlbumTreeStore::Next(e))
        if (e->node) nextRow = e->node->Row();
    if (!node->CreateRow(nextRow)) {
        // Erase deletes the node along with its entry, so a separate delete would free it twice.
        store_->Erase(entry);
        return nullptr;
    }
    // A negative value marks a measured height that still lacks the row spacing; resolveRowHeight
    // adds that later.
    if (rowHeight_ == 0) rowHeight_ = -node->RowHeight();
    // The new node takes the selection over: every other selected node loses both the selected and
    // the highlighted flag.
    if (spec->selected)
        for (AlbumTreeEntry* e = store_->First(); e; e = CAlbumTreeStore::Next(e))
            if (e->node != node && (e->node->GetState() & kTreeStateSelected))
                e->node->SetState(e->node->GetState() & ~(kTreeStateSelected | kTreeStateHighlighted));
    node->Update(0);
    Relayout(spec->selected ? kTreeNodeAddedSelected : kTreeNodeAdded);
    return node;
}

// Null has several meanings here: the node was not highlighted, no successor exists, or the
// listener refused. Callers must use Find to learn whether the node is gone. The successor is the
// next sibling, else the previous one, else the parent, and is chosen before Erase frees the
// links.
CAlbumTreeNode* CAlbumTree::removeNodeAsk(CAlbumTreeNode* node) {
    AlbumTreeEntry* e = store_ ? store_->Find(node) : nullptr;
    if (!e) return nullptr;
    CAlbumTreeNode* next = nullptr;
    if (node->GetState() & kTreeStateHighlighted) {
        if (e->next)
            next = e->next->node;
        else if (e->prev)
            next = e->prev->node;
        else
            next = e->parent ? e->parent->node : nullptr;
    }
    // The entry is used again after this call, so the listener must not remove the node itself.
    if (listener_ && !listener_->OnNodeDeleted(node)) return nullptr;
    CAlbumTreeNode* parent = e->parent ? e->parent->node : nullptr;
    store_->Erase(e);
    if (parent) parent->Update(0);
    return next;
}

int CAlbumTree::DeleteSelected() {
    if (!store_) return 0;
    int count = 0;
    CAlbumTreeNode* select = nullptr;
    // Nodes the listener kept are not asked again in this call.
    std::vector<CAlbumTreeNode*> kept;
    // Each removal frees an entry and its subtree, so the walk restarts from First() instead of
    // going on from freed memory. It ends because every round either removes a node or adds one to
    // `kept`.
    for (bool again = true; again;) {
        again = false;
        for (AlbumTreeEntry* e = store_->First(); e; e = CAlbumTreeStore::Next(e)) {
            CAlbumTreeNode* n = e->node;
            if (!(n->GetState() & kTreeStateSelected) || (n->GetKind() & kTreeKindProtected) ||
                std::find(kept.begin(), kept.end(), n) != kept.end())
                continue;
            CAlbumTreeNode* next = removeNodeAsk(n);
            if (store_->Find(n)) {
                kept.push_back(n);
            } else {
                select = next;
                ++count;
            }
            again = true;
            break;
        }
    }
    if (!count) return 0;
    if (select && store_->Find(select)) {
        select->SetState(select->GetState() | kTreeStateSelected | kTreeStateHighlighted);
        if (listener_) listener_->OnNodeSelected(select);
        Relayout(kTreeNodesRemovedSelected);
    } else {
        // Without a successor and with no shown nodes counted, the listener is given null as the
        // selected node.
        if (listener_ && shownCount_ <= 0) listener_->OnNodeSelected(nullptr);
        Relayout(kTreeNodesRemoved);
    }
    return count;
}

void CAlbumTree::StartRename(CAlbumTreeNode* node) {
    if (node && store_ && store_->Find(node)) node->BeginRename();
}

// The first match in pre-order wins, so null data finds the first node that carries none.
CAlbumTreeNode* CAlbumTree::FindNodeByData(const void* data) {
    if (!store_) return nullptr;
    for (AlbumTreeEntry* e = store_->First(); e; e = CAlbumTreeStore::Next(e))
        if (e->node->GetData() == data) return e->node;
    return nullptr;
}

// Unlike DeleteSelected, this asks no listener, ignores the protected flag, picks no new highlight
// and runs no layout.
int CAlbumTree::RemoveNode(CAlbumTreeNode* node) {
    AlbumTreeEntry* e = store_ ? store_->Find(node) : nullptr;
    if (!e) return 0;
    CAlbumTreeNode* parent = e->parent ? e->parent->node : nullptr;
    store_->Erase(e);
    if (parent) parent->Update(0);
    return 1;
}

void CAlbumTree::SetDropEnabled(int on) {
    active = on != 0;
}

PixObj CAlbumTree::GetTreeControl() const {
    return findChild(panel_, "cata_tree");
}

int CAlbumTree::HasChildren(const CAlbumTreeNode* node) {
    AlbumTreeEntry* e = store_ ? store_->Find(node) : nullptr;
    return e && e->first ? 1 : 0;
}

// Only stores the number; rows and scroll bar follow at the next Relayout.
int CAlbumTree::SetShownCount(int count) {
    if (count == shownCount_) return 0;
    shownCount_ = count;
    return 1;
}

// Top-level nodes have depth 0, since the count stops at the hidden root, which has no node; -1
// means the node is not in the tree.
int CAlbumTree::GetDepth(const CAlbumTreeNode* node) {
    AlbumTreeEntry* e = store_ ? store_->Find(node) : nullptr;
    if (!e) return -1;
    int depth = 0;
    for (AlbumTreeEntry* p = e->parent; p && p->node; p = p->parent) ++depth;
    return depth;
}

// The index counts shown nodes only: with A shown, its child hidden and B highlighted, the answer
// is 1. With no shown highlight it is shownCount_, one past the last row, so callers needing
// certainty check the node instead.
int CAlbumTree::GetHighlighted(CAlbumTreeNode** node) {
    if (node) *node = nullptr;
    int index = 0;
    if (store_)
        for (AlbumTreeEntry* e = store_->First(); e; e = CAlbumTreeStore::Next(e)) {
            const int s = e->node->GetState();
            if (!(s & kTreeStateShown)) continue;
            if (s & kTreeStateHighlighted) {
                if (node) *node = e->node;
                return index;
            }
            ++index;
        }
    return shownCount_;
}

int CAlbumTree::viewportHeight() const {
    PixObj tree = GetTreeControl();
    int32_t size[2]{0, 0};
    if (tree) Pix0Inter(tree, kPixGroupSize, kPixGetSize, 0, V(size));
    // Without a usable height the viewport counts as huge, so all rows fit and none is scrolled
    // away.
    return tree && size[1] > 0 ? size[1] : 0x3FFFFFFF;
}

// rowHeight_ is 0 before the first row, negative once measured, positive when final: -20 with a
// spacing of 2 becomes 22. False means the callers must not divide by it.
bool CAlbumTree::resolveRowHeight() {
    if (rowHeight_ < 0) {
        PixObj tree = GetTreeControl();
        rowHeight_ =
            -rowHeight_ +
            (tree ? static_cast<int>(Pix0Inter(tree, kPixGroupContainer, kContainerSpacing, 0, 0)) : 0);
    }
    return rowHeight_ > 0;
}

// Turns the reason for a change into a new first row, then applies it to the scroll bar and the
// rows. Does nothing until a viewport height and a row height are known.
void CAlbumTree::Relayout(int reason) {
    if (viewport_ <= 0 || !resolveRowHeight()) return;
    // A negative position means none has been set yet; the first layout starts at the top and
    // brings the highlighted row into view.
    if (scrollPos_ < 0) {
        scrollPos_ = 0;
        reason = kTreeNodeAddedSelected;
    }
    // `full` counts whole rows and `window` also the cut-off one: a viewport of 100 with rows of
    // 22 gives 4 and 5.
    const int full = viewport_ / rowHeight_;
    const int window = full + (viewport_ % rowHeight_ ? 1 : 0);
    const int count = shownCount_;
    int sel = count, kids = 0;
    if (reason != kTreeViewportChanged) {
        CAlbumTreeNode* node = nullptr;
        sel = GetHighlighted(&node);
        if (node && (node->GetState() & kTreeStateShown) && (node->GetState() & kTreeStateExpanded)) {
            AlbumTreeEntry* e = store_->Find(node);
            kids = CAlbumTreeStore::ChildCount(e);
        }
    }
    int& pos = scrollPos_;
    // Pulls the window back to the end of the list, then moves one row on if the highlight is the
    // window's last row, which may be cut off. With window 5, count 10 and highlight 9, pos
    // becomes 5 and then 6.
    auto clampStep = [&] {
        if (pos + window > count) pos = std::max(0, count - window);
        if (pos + window - 1 == sel) ++pos;
    };
    // Scrolls down far enough to show an open node's direct children, but never past the node
    // itself. With window 5 and highlight 3 from pos 0, two children give pos 2; four give min(4,
    // 3) = 3, leaving the node at the top.
    auto reveal = [&] {
        if (pos + window - 2 < sel + kids) pos = std::min(sel + kids - window + 2, sel);
    };
    switch (reason) {
        case kTreeViewportChanged:
            // The extra 1 leaves the cut-off row empty, so the last item is whole: count 10 and
            // window 5 give pos 6, rows 6 to 9.
            if (pos + window > count) pos = std::max(0, count - window + 1);
            break;
        case kTreeNodeAddedSelected:
        case kTreeNodesRemovedSelected:
            if (pos > sel)
                pos = sel;
            else
                reveal();
            clampStep();
            break;
        case kTreeExpanded:
            reveal();
            break;
        // Only a click on the window's last row scrolls, by one; other clicks leave bar and rows
        // untouched.
        case kTreeClicked:
            if (pos + window - 1 == sel)
                ++pos;
            else
                return;
            break;
        default:
            clampStep();
            break;
    }
    updateScrollBar(pos, full, count);
    showWindow(pos, full, count);
}

// When all rows fit, every one is shown whatever pos is. Otherwise three ranges cover the list:
// pos 2 and window 5 hide rows 0 to 1, show 2 to 6 and hide from 7 on.
void CAlbumTree::showWindow(int pos, int full, int count) {
    if (count <= full) {
        showRowRange(1, 0, -1);
        return;
    }
    const int window = full + (viewport_ % rowHeight_ ? 1 : 0);
    showRowRange(0, 0, pos);
    showRowRange(1, pos, window);
    showRowRange(0, pos + window, -1);
}

void CAlbumTree::updateScrollBar(int pos, int full, int count) {
    PixObj bar = findChild(panel_, "vscrl_tree");
    if (!bar) return;
    if (count <= full) {
        Pix0Inter(bar, kPixGroupElement, kPixEnable, 0, 0);
        return;
    }
    Pix0Inter(bar, kPixGroupScrollBar, kScrollSetRange, 0, count);
    Pix0Inter(bar, kPixGroupScrollBar, kScrollSetLineStep, full, 0);
    Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPosition, pos, 0);
    // Four whole rows give 3; the lower limit of 1 keeps the step from becoming 0 when a single
    // row fits.
    Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPageStep, std::max(1, full - 1), 0);
    Pix0Inter(bar, kPixGroupElement, kPixEnable, 1, 0);
}

// `from` and `n` count shown nodes, not all entries, so children of collapsed nodes take no place.
// A negative n runs to the end, and n 0 touches nothing.
void CAlbumTree::showRowRange(int mode, int from, int n) {
    if (!store_) return;
    if (from < 0) from = 0;
    int index = 0;
    for (AlbumTreeEntry* e = store_->First(); e; e = CAlbumTreeStore::Next(e)) {
        if (!(e->node->GetState() & kTreeStateShown)) continue;
        if (n >= 0 && index >= from + n) break;
        if (index >= from) e->node->ShowRow(mode);
        ++index;
    }
}

PixValue CAlbumTree::OnScrollEvent(PixObj, PixValue code, PixValue data) {
    if ((code == platform::glimfold::kEventScrollLine || code == platform::glimfold::kEventScrollPage ||
         code == platform::glimfold::kEventScrollTrack) &&
        resolveRowHeight()) {
        // The framework hands the new position itself.
        scrollPos_ = static_cast<int>(data);
        // The check above made rowHeight_ positive, so the division is valid. Relayout is not used
        // here, as it could move the position back towards the highlight.
        const int full = viewport_ > 0 ? viewport_ / rowHeight_ : 0;
        showWindow(scrollPos_, full, shownCount_);
    }
    return 0;
}

PixValue CAlbumTree::OnPanelEvent(PixObj, PixValue code, PixValue) {
    if (code != platform::glimfold::kEventMoved) return 0;
    const int h = viewportHeight();
    // A move that keeps the height skips the layout, so the scroll position stays as it is.
    if (h != viewport_) {
        viewport_ = h;
        Relayout(kTreeViewportChanged);
    }
    int32_t at[2]{0, 0}, size[2]{0, 0};
    Pix0Inter(panel_, kPixGroupElement, kPixGetPosition, 0, V(at));
    Pix0Inter(panel_, kPixGroupSize, kPixGetSize, 0, V(size));
    // Left, top, right and bottom: a panel at 10, 20 sized 200 by 300 gives 10, 20, 210, 320.
    rectangle = {at[0], at[1], at[0] + size[0], at[1] + size[1]};
    return 0;
}

void CAlbumTree::OnRegionMouse(UINT message, WPARAM, int, int) {
    if (message != platform::user::WM_LBUTTONDOWN) return;
    // SetFocus answers 1 only on a change, so further clicks in a focused tree do not notify the
    // listener again.
    if (SetFocus(1) && listener_) listener_->OnViewActivated(this);
}

}  // namespace hubvane
