// The media folder dialog on "media_folder.lui": the folder typed into "edit_FolderName", checked on
// "butn_Add" (CheckMediaFolder); a refusal shows its text and the dialog stays open. "butn_Browse" chooses
// the folder with the select-folder dialog.
#pragma once

#include "app/shell/dialogs/media_folder_check.h"
#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CMediaFolderDialog : public CSkinDialog {
  public:
    // Owner 0: the main window.
    explicit CMediaFolderDialog(HWND owner, FolderProbe isReadOnly = nullptr);
    ~CMediaFolderDialog() override;
    // Binds "butn_Add"; the edit starts with [General] Media Folder, else the documents folder, and takes
    // at most 240 characters. 0 without a root control.
    int OnInitDialog() override;
    // The accepted folder (after result 1).
    const char16_t* GetFolder() const { return folder_; }

    // Browse: the select-folder dialog in folder mode; its choice goes into the edit.
    static PixValue OnBrowse(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnAdd(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    SkinBindingHolder binding_;
    FolderProbe isReadOnly_;
    char16_t folder_[260]{};
};

// Runs the dialog over `owner`; 1 and the folder when a folder was accepted.
int RunMediaFolderDialog(HWND owner, std::u16string& folder);

}  // namespace hubvane
