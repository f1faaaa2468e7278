// The capture mode's album panel below the live preview: the capture album manager, the album tree on the
// left, and on the right one of three layouts: the single-album thumbnail view, the table of the user's
// albums (one small thumbnail view per album) or the media preview. It files captured pictures and clips
// into the albums and carries the item operations (clipboard, delete, rotate, new album, drops).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/albums/album_tree.h"
#include "app/albums/capture_album_manager.h"
#include "app/albums/media_preview_window.h"
#include "app/albums/thumb_view.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/windows/skin_control.h"

namespace hubvane {

class CSlideShowPlayer;

// Resource texts of the panel's messages.
constexpr unsigned kTextCutPasteOwnAlbums = 0x3F7, kTextDeleteFixedAlbum = 0x3FD, kTextDeleteNothing = 0x3FF,
                   kTextNoPicture = 0x400, kTextOneCaption = 0x40C, kTextCaptions = 0x40D,
                   kTextNewAlbumPrefix = 0x413, kTextPicturePrefix = 0x414, kTextClipPrefix = 0x415;
constexpr uint32_t kCapturedPicture = 0x80000000u, kCapturedClip = 0x40000000u;

class CCaptureAlbumPanel : public CSkinControl,
                           public IAlbumTreeListener,
                           public IThumbViewListener,
                           public IMediaPreviewListener,
                           public ICapturedFiles,
                           public IPanelMenuCommands {
  public:
    CCaptureAlbumPanel();
    ~CCaptureAlbumPanel() override;

    bool Create() override;
    // Creates the album manager and fills the tree, the album table and the view; 0 without a manager.
    int Activate() override;
    int Show(bool show) override;

    // Where albums and captures go; unset, the main window's default and current media folders.
    void SetFolders(const char16_t* albumFolder, const char16_t* mediaFolder);
    // The selected items' readable file paths.
    const std::vector<std::u16string>& GetSelectedItems();
    // Edit menu: 2 cut, 3 copy, 4 paste, 5 select all.
    bool OnEditCommand(int code) override;
    // The refresh menu item: validates what is shown and updates the totals.
    void RefreshContents() override;

    // Captured files.
    void MakeNewPicturePath(std::u16string& path, int& counter) override;
    void MakeNewClipPath(std::u16string& path, int& counter) override;
    void AddCapturedFile(const char16_t* path, uint32_t kind) override;
    void AddRecordedClip() override;
    void ShowNewestItem() override { OnItemNotify(2, 1, 0); }

    // IAlbumTreeListener (OnViewActivated serves the views as well).
    void OnViewActivated(IThumbActivation* source) override;
    void OnNodeSelected(CAlbumTreeNode* node) override;
    void OnNodeRenamed(CAlbumTreeNode* node) override;
    int OnNodeDeleted(CAlbumTreeNode* node) override;
    int OnDropItemsOnNode(CAlbumTreeNode* node, int operation, void* list) override;
    // IThumbViewListener.
    int GetItemCount() override;
    bool GetItem(int index, ThumbItemRecord* record) override;
    bool OnItemCommand(int code, intptr_t a, intptr_t b) override;
    void OnItemNotify(int code, int a, int b) override;
    void OnDropItems(CThumbView* target, int index, int operation, std::vector<int>* list) override;
    uint32_t GetDragEffects() override;
    // IMediaPreviewListener: the preview's navigation, 2 previous, 4 next.
    void OnNavigate(CMediaPreview* preview, int direction) override;
    int OnNavigate(int direction) { return navigate(preview_, direction); }

    // Item operations.
    bool CopySelection();
    bool PasteClipboard();
    // Rotates the picture file by 270 degrees in place (written to a temporary beside it, flushed, then
    // renamed over it); the rotated picture for the caller to free, or null with the file untouched.
    static HGLOBAL RotatePictureFile(const char16_t* path);
    void OnDeleteButton();
    void OnRotateButton();
    void OnNewAlbumButton();
    // The selection's pictures full screen: the start dialog, then a player the panel owns with the main
    // window hidden until the show closes.
    void OnSlideShowButton();
    // The player's owner: the show has closed, the main window comes back and the player goes.
    static int OnSlideShowClosed(int code, void* panel);
    // The start dialog's runner (app_dialogs installs it): 1 with the interval and the loop choice.
    using SlideShowStartRunner = int (*)(HWND owner, int& intervalMs, int& loop);
    static void SetSlideShowStartRunner(SlideShowStartRunner run);
    CSlideShowPlayer* GetSlideShowPlayer() const { return slideShow_; }
    // The selected readable items by mail: the attach-to-e-mail dialog, above 2 MB the size question,
    // then the job (with LastSend) and the mail sender with the pause.
    void SendAlbumItemsByMail();
    void OnPrintButton();
    void OnPcButton();

    // Inspection.
    CCaptureAlbumManager* GetManager() const { return manager_; }
    CAlbumTree* GetTree() const { return tree_; }
    CThumbView* GetThumbView() const { return thumbView_; }
    CMediaPreview* GetPreview() const { return preview_; }
    const std::vector<CThumbView*>& GetAlbumViews() const { return albumViews_; }
    CThumbView* GetActiveView();
    bool IsMultiAlbumShown() const { return multiAlbumShown_; }
    bool IsPreviewShown() const { return previewShown_; }
    int GetPreviewIndex() const { return previewIndex_; }
    const std::u16string& GetPreviewPath() const { return previewPath_; }
    int GetPreviewPosition() const { return previewPosition_; }
    const std::vector<int>& GetSelection() const { return selection_; }
    bool TreeHasFocus() const { return treeHasFocus_; }
    CAlbumTreeNode* GetFolderNode() const { return folderNode_; }
    bool IsUserAlbum(CAlbumStore* album);
    void UpdateTotals();

    // Tests: messages (resource text ids) and the delete question (1 goes on) without modal boxes; a
    // rotate that fails at the given step (1 open, 2 write, 3 flush, 4 rename).
    static void SetMessageForTest(void (*show)(unsigned textId));
    static void SetConfirmForTest(int (*confirm)());
    static void SetRotateFailureForTest(int step);
    // The hand-over of the PC menu, which another part brings.
    static void SetHandOverForTest(void (*handOver)(const char* what,
                                                    const std::vector<std::u16string>& paths));

  private:
    // A message box with the resource text (or the test's recorder).
    static void Message(unsigned textId);
    void ShowThumbView(bool show, bool apply);
    void ShowMultiAlbumView(bool show, bool apply);
    void SetPreviewActive(bool on);
    void FillMultiAlbumView();
    int AddMultiAlbumItem(const char16_t* name, int position);
    bool BuildAlbumTree();
    void RefreshMultiAlbums();
    void CollectSelectedPaths();
    void redrawSelectedRow();
    void releaseClipboard();
    bool openPreview(CMediaPreview* preview, int index, int position, bool playClips);
    int navigate(CMediaPreview* preview, int direction);
    void makeCapturePath(std::u16string& path, int& counter, bool picture);
    std::u16string albumFolder();
    std::u16string mediaFolder();
    int dropOnto(CAlbumStore* dst, CThumbView* targetView, int targetRow, int index, std::vector<int>& list);

    SkinBindingHolder binding_;
    CAlbumTree* tree_ = nullptr;
    CCaptureAlbumManager* manager_ = nullptr;
    CThumbView* thumbView_ = nullptr;
    CMediaPreview* preview_ = nullptr;
    int previewIndex_ = -1;
    bool previewShown_ = false;
    std::u16string previewPath_;
    int previewPosition_ = -1;
    std::vector<int> selection_;
    std::vector<std::u16string> selectedPaths_;
    CAlbumTreeNode* folderNode_ = nullptr;
    bool treeHasFocus_ = true;
    ItemTransferRecord* clipboardRecords_ = nullptr;
    int clipboardMode_ = 0;
    std::vector<std::u16string> clipboardPaths_;
    CAlbumStore* clipboardSource_ = nullptr;
    PixObj totalControl_ = nullptr;
    PixObj multiAlbumList_ = nullptr;
    std::vector<CThumbView*> albumViews_;
    bool multiAlbumShown_ = false;
    std::u16string albumFolder_, mediaFolder_;
    std::u16string recordingClip_;  // named by MakeNewClipPath, filed when its recording has ended
    bool foldersSet_ = false;
    CSlideShowPlayer* slideShow_ = nullptr;
    std::vector<std::u16string> slideShowItems_;  // the running show's list
};

// Registers the capture album panel as the capture mode's panel.
void RegisterCaptureAlbumPanel();

}  // namespace hubvane
