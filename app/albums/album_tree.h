// The album tree of the album panels: nodes kept in an ordered store, each with a row skin stacked in the
// container "cata_tree" of the panel's "cata_TreePanel", one node highlighted, a window of rows that fits
// the container and scrolls with "vscrl_tree". The owning panel hears of everything through
// IAlbumTreeListener.
#pragma once

#include "app/albums/album_tree_node.h"
#include "app/albums/thumb_view.h"
#include "app/shell/main_window/hot_region.h"
#include "platform/glimfold/glimfold.h"

namespace hubvane {

// One entry of the node store; the node is owned (erasing the entry destroys it).
struct AlbumTreeEntry {
    AlbumTreeEntry* parent = nullptr;
    AlbumTreeEntry* first = nullptr;
    AlbumTreeEntry* last = nullptr;
    AlbumTreeEntry* prev = nullptr;
    AlbumTreeEntry* next = nullptr;
    CAlbumTreeNode* node = nullptr;
};

// The ordered tree: a sentinel head whose one child is the hidden root (no node); visible nodes descend
// from the hidden root.
class CAlbumTreeStore {
  public:
    CAlbumTreeStore();
    ~CAlbumTreeStore();
    CAlbumTreeStore(const CAlbumTreeStore&) = delete;
    CAlbumTreeStore& operator=(const CAlbumTreeStore&) = delete;

    AlbumTreeEntry* Head() { return &head_; }
    AlbumTreeEntry* HiddenRoot() { return head_.first; }
    // Null when the parent is the head and it has a child already.
    AlbumTreeEntry* AppendChild(AlbumTreeEntry* parent, CAlbumTreeNode* node);
    AlbumTreeEntry* InsertAfter(AlbumTreeEntry* sibling, CAlbumTreeNode* node);
    // Erases the entry with its subtree, destroying their nodes.
    void Erase(AlbumTreeEntry* entry);
    AlbumTreeEntry* Find(const CAlbumTreeNode* node);
    // Pre-order below the hidden root: the first visible entry, then each next; null at the end.
    AlbumTreeEntry* First();
    static AlbumTreeEntry* Next(AlbumTreeEntry* entry);
    static int ChildCount(const AlbumTreeEntry* entry);

  private:
    AlbumTreeEntry head_;
};

struct AlbumTreeCreateParams {
    int style;                         // 0x10000000: the alternate leaf icons
    platform::glimfold::PixObj panel;  // cata_TreePanel
    int initialFocus;
    class IAlbumTreeListener* listener;
};

struct AlbumTreeNodeSpec {
    int kind;
    int selected;
    char16_t text[260];
    void* data;
    CAlbumTreeNode* parent;
    CAlbumTreeNode* insertAfter;
};

class CAlbumTree;

class IAlbumTreeListener {
  public:
    // Sender: the activation interface of the component that became active (the tree's is the tree).
    virtual void OnViewActivated(IThumbActivation* sender) = 0;
    virtual void OnNodeSelected(CAlbumTreeNode* node) = 0;
    virtual void OnNodeRenamed(CAlbumTreeNode* node) = 0;
    // 0 keeps the node.
    virtual int OnNodeDeleted(CAlbumTreeNode* node) = 0;
    virtual int OnDropItemsOnNode(CAlbumTreeNode* node, int effect, void* data) = 0;

  protected:
    ~IAlbumTreeListener() = default;
};

// Relayout reasons.
enum : int {
    kTreeViewportChanged = 1,
    kTreeNodeAdded = 2,
    kTreeNodeAddedSelected = 3,
    kTreeNodesRemoved = 4,
    kTreeNodesRemovedSelected = 5,
    kTreeExpanded = 6,
    kTreeCollapsed = 7,
    kTreeClicked = 8
};

class CAlbumTree : public CHotRegion, public IThumbActivation {
  public:
    // A new tree, or null without params or panel control.
    static CAlbumTree* Create(const AlbumTreeCreateParams* params);

    // 1 when the flag changed (the highlighted row is redrawn then).
    virtual int SetFocus(int focus);
    virtual int HasFocus() const { return focus_; }
    // Deletes the tree.
    virtual void Destroy();
    virtual CAlbumTreeNode* InsertNode(const AlbumTreeNodeSpec* spec);
    // Removes every Selected node that is not Protected, asking the listener; the count removed.
    virtual int DeleteSelected();
    virtual void StartRename(CAlbumTreeNode* node);
    virtual CAlbumTreeNode* FindNodeByData(const void* data);
    // Erases the node with its subtree without asking; 0 when it is not in the tree.
    virtual int RemoveNode(CAlbumTreeNode* node);
    virtual void SetDropEnabled(int on);
    virtual platform::glimfold::PixObj GetTreeControl() const;
    virtual int HasChildren(const CAlbumTreeNode* node);
    virtual int GetShownCount() const { return shownCount_; }
    virtual int SetShownCount(int count);
    virtual int IsDestroying() const { return destroying_; }
    // 0 for top-level nodes; -1 for a node outside the tree.
    virtual int GetDepth(const CAlbumTreeNode* node);
    virtual CAlbumTreeStore* GetNodeStore() { return store_; }
    virtual int GetStyle() const { return style_; }
    virtual IAlbumTreeListener* GetListener() const { return listener_; }
    virtual void Relayout(int reason);

    // The tree as a component the panel activates.
    bool SetActive(bool on) override { return SetFocus(on ? 1 : 0) != 0; }
    bool IsActive() const override { return focus_ != 0; }

    void OnRegionMouse(UINT message, WPARAM flags, int x, int y) override;
    platform::glimfold::PixValue OnScrollEvent(platform::glimfold::PixObj control,
                                               platform::glimfold::PixValue code,
                                               platform::glimfold::PixValue data);
    platform::glimfold::PixValue OnPanelEvent(platform::glimfold::PixObj control,
                                              platform::glimfold::PixValue code,
                                              platform::glimfold::PixValue data);
    // Index among shown nodes of the first Highlighted one (the shown count when none) and the node.
    int GetHighlighted(CAlbumTreeNode** node);
    int ScrollPosition() const { return scrollPos_; }
    int RowHeightValue() const { return rowHeight_; }
    platform::glimfold::PixObj Panel() const { return panel_; }

  protected:
    CAlbumTree() = default;
    ~CAlbumTree() override;
    int Init(const AlbumTreeCreateParams* params);

  private:
    CAlbumTreeNode* removeNodeAsk(CAlbumTreeNode* node);
    int viewportHeight() const;
    bool resolveRowHeight();
    void updateScrollBar(int pos, int full, int count);
    void showRowRange(int mode, int from, int n);
    void showWindow(int pos, int full, int count);

    platform::glimfold::PixObj boundPanel_ = nullptr;
    CAlbumTreeStore* store_ = nullptr;
    int destroying_ = 0;
    IAlbumTreeListener* listener_ = nullptr;
    platform::glimfold::PixObj panel_ = nullptr;
    int focus_ = 0;
    int style_ = 0;
    int rowHeight_ = 0;
    int viewport_ = -1;
    int shownCount_ = 0;
    int scrollPos_ = -1;
};

}  // namespace hubvane
