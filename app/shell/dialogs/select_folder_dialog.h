// The select-folder dialog on "SelectFolder.lui": a folder (mode 0) or a file of one extension (mode 1)
// chosen through the shell tree (hidden), the folder drop-down over "cata_Folders" and the list
// "list_Folder". The choice is kept in OHubvane.ini [General] (System Folder, or the file key) and is where
// the next run starts.
#pragma once

#include <memory>
#include <string>

#include "app/albums/folder_views.h"
#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CSelectFolderDialog : public CSkinDialog {
  public:
    // Owner 0: the main window. Key: the extension in file mode ("wav" for none); unused in folder mode.
    CSelectFolderDialog(int mode, HWND owner, const char16_t* key = nullptr);
    ~CSelectFolderDialog() override;
    int OnInitDialog() override;
    // The chosen path, filled when the dialog ended with 1.
    const char16_t* GetChosenPath() const { return chosen_; }

    // What tests look at.
    CFolderListView& ListView() { return list_; }
    CMediaFolderView& TreeView() { return tree_; }
    HWND DropDownWindow() const { return dropDown_; }

    static PixValue OnLayout(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnLevelUp(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnOpenItem(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnSelect(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnCancel(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    void SetUp();
    int SelectedIndex() const;
    void DestroyDropDown();

    SkinBindingHolder binding_;
    int mode_;
    HWND dialogWindow_ = nullptr;
    platform::user::HIMAGELIST largeImages_ = nullptr, smallImages_ = nullptr;
    CFolderListView list_;
    CMediaFolderView tree_;
    CFolderPopupHost host_{tree_};
    HWND treeWindow_ = nullptr;
    CFolderTreeView dropDownView_;
    HWND dropDown_ = nullptr;
    char16_t chosen_[260]{};
    std::u16string key_;
};

// Runs the dialog in folder mode over `owner`; 1 and the folder when one was chosen.
int RunSelectFolderDialog(HWND owner, std::u16string& folder);

}  // namespace hubvane
