// The album panel of monitor mode: the logs that motion detection recorded, in the album of all logs and
// one album per day, shown in a thumbnail view; it files each finished log, sounds the alarm and hands a
// picture of each log to the mail sender.
#pragma once

#include <vector>

#include "app/albums/monitor_album_manager.h"
#include "app/albums/thumb_view.h"
#include "app/shell/monitor_log_panel.h"
#include "app/shell/skin_control.h"
#include "platform/user/user_types.h"

namespace hubvane {

class CMonitorAlbumPanel : public CSkinControl, public IMonitorLogPanel, public IThumbViewListener {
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
    int OnEditCommand(int command);
    // With `full` day albums without items are removed first.
    void RefreshContents(bool full);
    void UpdateLogCount();

    // IThumbViewListener.
    void OnViewActivated(IThumbActivation* view) override;
    int GetItemCount() override;
    bool GetItem(int index, ThumbItemRecord* record) override;
    bool OnItemCommand(int code, intptr_t a, intptr_t b) override;
    void OnItemNotify(int code, int a, int b) override;
    void OnDropItems(CThumbView* view, int index, int kind, std::vector<int>* list) override;
    uint32_t GetDragEffects() override { return 0; }

    CMonitorAlbumManager* GetManager() const { return manager_; }
    CThumbView* GetActiveThumbView() const;
    bool IsAlarmSounding() const { return alarmPlayer_ != 0; }
    const std::vector<int>& SelectedIndices() const { return selected_; }

    // The single panel of the process, or null.
    static CMonitorAlbumPanel* Instance() { return instance_; }
    // Tests: where the refusal messages go (null: the skinned OK box).
    static void SetMessageForTest(void (*show)(unsigned textId));

  private:
    void ShowThumbView(bool show, bool setControl);
    void PurgeEmptyDateAlbums();
    void Message(unsigned textId);

    CThumbView* view_ = nullptr;
    CMonitorAlbumManager* manager_ = nullptr;
    ULONG_PTR alarmPlayer_ = 0;
    UINT_PTR alarmTimer_ = 0;
    PixObj countControl_ = nullptr;
    std::vector<int> selected_;
    bool treeHasFocus_ = true;
    bool multiAlbumMode_ = false;
    inline static CMonitorAlbumPanel* instance_ = nullptr;
};

// Makes the monitor album panel the main window's mode-2 panel (app/shell/mode_panels.h).
void RegisterMonitorAlbumPanel();

}  // namespace hubvane
