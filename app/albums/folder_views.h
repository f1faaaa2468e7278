// The select-folder dialog's list and drop-down over the shell namespace. The shell tree is the hub: the
// list shows the sub-folders (and in file mode the files of one extension) of the tree's selection as the
// items of the skin list "list_Folder"; the drop-down shows the desktop, its folders, the drives and the
// chain down to the selection, and takes a typed path. Opening a row, choosing an entry or typing a path
// asks the tree to select the folder, whose selection then updates both.
#pragma once

#include <string>
#include <vector>

#include "app/albums/drop_down_frame.h"
#include "app/albums/folder_paths.h"
#include "app/albums/media_folder_view.h"
#include "platform/pixcore/pixcore.h"

namespace hubvane {

class CFolderListView : public CShellItemBase {
  public:
    CFolderListView() = default;
    ~CFolderListView() override;

    // The file key (at most 15 characters); null leaves it.
    void SetRootPath(const char16_t* key);
    // Stores the list and the mode and picks the start folder from [General] (System Folder in folder
    // mode, the file key in file mode), else the documents folder.
    void Fill(platform::pixcore::PixObj skinList, HWND owner, int fileMode);
    // The hidden list view (id 2003) that holds the rows' records.
    HWND CreateListView(HWND parent, platform::user::HIMAGELIST large, platform::user::HIMAGELIST small);
    void DestroyListView();
    void ShowFolder(const TreeItemData* record);
    bool GetItemPath(int row, char16_t* path) const;
    void OpenItem(int row);
    bool IsFolderItem(int row) const;
    void DeleteAllItems();

    void SetLinkedTree(CMediaFolderView* tree) { tree_ = tree; }
    const std::u16string& RootFolder() const { return rootFolder_; }
    const char16_t* FileKey() const { return fileKey_; }
    int RowCount() const;
    // The row's display name (what the skin list shows).
    std::u16string RowName(int row);

  private:
    TreeItemData* Row(int row) const;
    void Populate();
    void FillSkinList();
    static int CompareItems(LPARAM a, LPARAM b, LPARAM view);

    std::u16string rootFolder_;
    char16_t fileKey_[16] = u"wav";
    IShellFolder* folder_ = nullptr;
    ItemIdList* folderList_ = nullptr;
    platform::pixcore::PixObj skinList_ = nullptr;
    int fileMode_ = 0;
    HWND listView_ = nullptr;
    std::vector<TreeItemData*> records_;  // the rows' records, owned
    CMediaFolderView* tree_ = nullptr;
};

class CFolderTreeView : public CShellItemBase {
  public:
    struct FolderNode {
        const ItemIdList* relative = nullptr;  // the record's
        int indent = 0, image = 0, selectedImage = 0;
        std::u16string name;
        TreeItemData* record = nullptr;
    };

    CFolderTreeView() = default;
    ~CFolderTreeView() override;

    // Subclasses the drop-down box (a ComboBoxEx32).
    bool Attach(HWND box);
    void SetTreeWindow(HWND tree) { treeWindow_ = tree; }
    // Fills the box for the folder; the first call subclasses the edit and inner box and builds the base.
    void ShowFolder(const ItemIdList* absolute);
    const std::vector<FolderNode>& BaseNodes() const { return base_; }

  private:
    static LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnBoxMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void BuildBaseList();
    void AddChildFolders(IShellFolder* folder, const ItemIdList* folderList, int indent);
    void FillDropDown(const ItemIdList* target);
    int InsertNode(const FolderNode& node);
    void NotifyTree(bool typed);
    void RestoreEditText();
    void FreeChain();
    void Detach();

    HWND box_ = nullptr, edit_ = nullptr, treeWindow_ = nullptr;
    platform::user::WNDPROC previous_ = nullptr, editPrevious_ = nullptr;
    ItemIdList* myComputer_ = nullptr;
    std::vector<TreeItemData*> chain_;
    std::vector<FolderNode> base_;
    platform::user::HIMAGELIST images_ = nullptr;
    std::u16string editText_;
    CDropDownFrame frame_;
    int remembered_ = -1;
};

}  // namespace hubvane
