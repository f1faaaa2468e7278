// The shell folder tree of the select-folder dialog: a tree control rooted at the desktop that reads a
// node's folders when it is first expanded, selects a folder by path or item-id list level by level, and on
// a selection shows the folder in the linked list and drop-down; its pop-up host window.
#pragma once

#include <string>

#include "app/albums/shell_item_base.h"
#include "platform/user/controls.h"
#include "platform/user/user_types.h"

namespace hubvane {

class CFolderListView;
class CFolderTreeView;

// One shell item of the folder views: its parent folder (one reference; none for the desktop), its
// absolute and relative lists (owned). Whoever owns a record frees it whole (FreeTreeItemData).
struct TreeItemData {
    IShellFolder* parent = nullptr;
    ItemIdList* absolute = nullptr;
    ItemIdList* relative = nullptr;
};
void FreeTreeItemData(const CShellItemBase& shell, TreeItemData* data);

// Messages of the folder views: select a typed path (lParam), select an item-id list (wParam); the notice
// posted to the dialog after a selection (wParam 2002).
constexpr UINT kSelectPathMessage = 0x83E8, kSelectListMessage = 0x83EA, kFolderSelectedMessage = 0x83F1;
constexpr int kFolderTreeId = 2002;

class CMediaFolderView : public CShellItemBase {
  public:
    // The start folder: [General] Media Folder when it exists (a bare drive becomes its root), else the
    // documents folder.
    CMediaFolderView();
    ~CMediaFolderView() override;

    // The tree control as a child of `host`, subclassed, with `images` as its image list.
    HWND Create(HWND host, const RECT& rect, platform::user::HIMAGELIST images, int id);
    // Deletes every node, inserts and expands the desktop.
    void Reload();
    bool SelectPath(const char16_t* path);
    bool SelectItemIdList(const ItemIdList* list);

    void LinkViews(CFolderListView* list, CFolderTreeView* tree) {
        linkedList_ = list;
        linkedTree_ = tree;
    }
    HWND GetWindow() const { return window_; }
    const std::u16string& StartFolder() const { return startFolder_; }

    // The tree's notifications (the host forwards them); true when handled.
    bool OnNotify(platform::user::NMHDR* header, LRESULT& result);

    virtual platform::user::HTREEITEM ExpandTo(const ItemIdList* list);
    virtual platform::user::HTREEITEM FindItem(platform::user::HTREEITEM parent, const ItemIdList* list);

  private:
    static LRESULT TreeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void FillRoot();
    void Populate(platform::user::HTREEITEM node, TreeItemData* data);
    TreeItemData* DataOf(platform::user::HTREEITEM node) const;

    HWND window_ = nullptr;
    platform::user::WNDPROC previous_ = nullptr;
    CFolderListView* linkedList_ = nullptr;
    CFolderTreeView* linkedTree_ = nullptr;
    std::u16string startFolder_;
};

// The pop-up window that holds the tree (made with the dialog's empty rectangle, so the tree is hidden and
// only its selection shows, in the list and the drop-down).
class CFolderPopupHost {
  public:
    explicit CFolderPopupHost(CMediaFolderView& view) : view_(view) {}
    virtual ~CFolderPopupHost();
    CFolderPopupHost(const CFolderPopupHost&) = delete;
    CFolderPopupHost& operator=(const CFolderPopupHost&) = delete;

    // The host (its bottom at top + 200) and the tree inside it with id 2002 and the small images.
    HWND Create(HWND parent, platform::user::HIMAGELIST large, platform::user::HIMAGELIST small, RECT rect);
    void Destroy();
    HWND GetWindow() const { return window_; }

  private:
    static LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void FitTree();

    CMediaFolderView& view_;
    HWND window_ = nullptr;
};

}  // namespace hubvane
