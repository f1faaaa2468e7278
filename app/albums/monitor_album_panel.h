// The album panel of monitor mode: the logs that motion detection recorded, in the album of all logs and
// one album per day, shown in a thumbnail view; it files each finished log, sounds the alarm and hands a
// picture of each log to the mail sender.
#pragma once

#include <vector>

#include "app/albums/album_tree.h"
#include "app/albums/media_preview_window.h"
#include "app/albums/monitor_album_manager.h"
#include "app/albums/thumb_view.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/monitor/monitor_log_panel.h"
#include "app/shell/windows/skin_binding.h"
#include "app/shell/windows/skin_control.h"
#include "platform/user/user_types.h"

namespace hubvane {

class CMonitorAlbumPanel : public CSkinControl,
                           public IMonitorLogPanel,
                           public IThumbViewListener,
                           public IAlbumTreeListener,
                           public IMediaPreviewListener,
                           public IPanelMenuCommands {
  public:
    static constexpr UINT_PTR kAlarmTimer = 0x113;
    static constexpr UINT kAlarmTickMs = 500;

    explicit CMonitorAlbumPanel(PixObj control = nullptr);
    ~CMonitorAlbumPanel() override;

    // False without a control or when the manager cannot be made.
    bool Create() override;
    int Show(bool show) override;

    // Log intake.
    bool AddRecordedLog(const char16_t* path, const char16_t* title) override;
    bool StartAlarmSound() override;
    void StopAlarmSound() override;
    bool SendLogsByMail(const char16_t* attachment, const char16_t* title) override;
    // The alarm is stopped once its player has played to the end.
    void CheckAlarmEnd();
    static void AlarmTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

    // Cut, copy and paste are refused with a message; select all selects every item. Always 1.
    bool OnEditCommand(int command) override;
    // With `full` day albums without items are removed first.
    void RefreshContents(bool full);
    // The Refresh contents menu item: a full refresh.
    void RefreshContents() override { RefreshContents(true); }
    void UpdateLogCount();

    // IThumbViewListener and IAlbumTreeListener.
    void OnViewActivated(IThumbActivation* view) override;
    // The node's album becomes current; the date group hides the thumbnail view.
    void OnNodeSelected(CAlbumTreeNode* node) override;
    // Albums are never renamed from this tree, and nothing is dropped on it.
    void OnNodeRenamed(CAlbumTreeNode*) override {}
    // A day album goes with its logs' files and its album file; 1.
    int OnNodeDeleted(CAlbumTreeNode* node) override;
    int OnDropItemsOnNode(CAlbumTreeNode*, int, void*) override { return 0; }
    int GetItemCount() override;
    bool GetItem(int index, ThumbItemRecord* record) override;
    bool OnItemCommand(int code, intptr_t a, intptr_t b) override;
    void OnItemNotify(int code, int a, int b) override;
    void OnDropItems(CThumbView* view, int index, int kind, std::vector<int>* list) override;
    uint32_t GetDragEffects() override { return 0; }
    // IMediaPreviewListener: 2 previous, 4 next.
    void OnNavigate(CMediaPreview* preview, int direction) override;

    // The panel's buttons (event 1000): Delete asks, then deletes the highlighted day or the selected
    // logs; Monitor settings runs the settings dialog; PC starts the main window's popup menu.
    void OnDeleteButton();
    void OnMonitorSettingsButton();
    void OnPcButton();
    // Runs the monitor settings dialog (its result is ignored); unset, the button does nothing.
    static void SetMonitorSettingsDialog(void (*run)());
    // The main window's popup menu tracking that the PC button starts (with 1); unset, nothing.
    static void SetMenuTracking(void (*start)(int));
    // Tests: the delete question without a modal box (1 goes on).
    static void SetConfirmForTest(int (*confirm)());

    CMonitorAlbumManager* GetManager() const { return manager_; }
    CAlbumTree* GetTree() const { return tree_; }
    CAlbumTreeNode* GetDateGroupNode() const { return dateGroupNode_; }
    CThumbView* GetActiveThumbView() const;
    CMediaPreview* GetPreview() const { return preview_; }
    bool IsPreviewActive() const { return previewActive_; }
    int GetPreviewIndex() const { return previewIndex_; }
    bool IsMultiAlbumMode() const { return multiAlbumMode_; }
    const std::vector<CThumbView*>& GetMultiAlbumItems() const { return albumViews_; }
    bool TreeHasFocus() const { return treeHasFocus_; }
    bool IsAlarmSounding() const { return alarmPlayer_ != 0; }
    const std::vector<int>& SelectedIndices() const { return selected_; }

    // The single panel of the process, or null.
    static CMonitorAlbumPanel* Instance() { return instance_; }
    // Tests: where the refusal messages go (null: the skinned OK box).
    static void SetMessageForTest(void (*show)(unsigned textId));

  private:
    void ShowThumbView(bool show, bool setControl);
    void ShowMultiAlbumView(bool show, bool setControl);
    void SetPreviewActive(bool on);
    void FillMultiAlbumView();
    int AddMultiAlbumItem(const char16_t* name, int position);
    void RefreshMultiAlbumView(bool reload);
    bool openPreview(int index, int position);
    void OpenItem(int index);
    void RemoveMultiAlbumItem(int albumIndex);
    void BindButtons();
    void CreatePreview();
    void BuildAlbumTree();
    void PurgeEmptyDateAlbums();
    void Message(unsigned textId);

    CAlbumTree* tree_ = nullptr;
    CAlbumTreeNode* dateGroupNode_ = nullptr;
    SkinBindingHolder binding_;
    CThumbView* view_ = nullptr;
    CMediaPreview* preview_ = nullptr;
    int previewIndex_ = -1;
    bool previewActive_ = false;
    PixObj multiAlbumList_ = nullptr;
    std::vector<CThumbView*> albumViews_;
    CMonitorAlbumManager* manager_ = nullptr;
    ULONG_PTR alarmPlayer_ = 0;
    UINT_PTR alarmTimer_ = 0;
    PixObj countControl_ = nullptr;
    std::vector<int> selected_;
    bool treeHasFocus_ = true;
    bool multiAlbumMode_ = false;
    inline static CMonitorAlbumPanel* instance_ = nullptr;
};

// Makes the monitor album panel the main window's mode-2 panel (app/shell/main_window/mode_panels.h).
void RegisterMonitorAlbumPanel();

}  // namespace hubvane
