// The monitor settings dialog on "monitor_settin_2.lui": free disk space ("EB_DiskSpace"), mailing the logs
// ("CB_Notify") with the recipient from the address book ("Combo_ContactFolder"), the sender and the SMTP
// account ("EB_Addresser", "EB_Host", "EB_UserID", the masked "EB_Password"), the alarm sound with a
// play-once preview ("EB_FileNameAudio", "chck_PlayStop") and the camera's motion sensitivity and detail
// mode. "butn_OK" checks the mail fields while mailing is on, stores [Monitor] (the password protected
// only) and ends with 0.
#pragma once

#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/windows/skin_dialog.h"
#include "medialib/kinetra.h"

namespace hubvane {

constexpr unsigned kTextMailFieldMissing = 0x424, kTextStoredPasswordUnreadable = 0x44C;
constexpr UINT_PTR kPreviewTimer = 0x116;
constexpr UINT kPreviewTickMs = 500;

class CMonitorSettingsDialog : public CSkinDialog {
  public:
    // Owner 0: the main window. Becomes the current monitor settings dialog.
    explicit CMonitorSettingsDialog(HWND owner);
    ~CMonitorSettingsDialog() override;
    int OnInitDialog() override;

    // The dialog whose preview the timer serves, or null.
    static CMonitorSettingsDialog* Current();
    const MonitorMailSettings& Settings() const { return settings_; }
    PlayerHandle PreviewHandle() const { return player_; }

    // Shows or hides "Panel9", "Panel10" and "hcata"; the dialog grows or shrinks by their heights.
    void ShowMailPanels(bool show);
    void StartPreview(bool update);
    void StopPreview(bool update);
    void OnPreviewTimer();

    static PixValue OnAccept(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnBrowse(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnDeleteSound(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnNotify(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnPlayStop(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    void SetUpMotion();
    PixObj Find(const char* name) const;

    SkinBindingHolder binding_;
    MonitorMailSettings settings_{};
    PlayerHandle player_ = 0;
    UINT_PTR timer_ = 0;
};

// The runner of the monitor album panel's settings button.
void RunMonitorSettingsDialog();

}  // namespace hubvane
