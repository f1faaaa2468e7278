// The hidden main window of Dockel: owner of the tray icon, its menu and the property frame.
#pragma once

#include "platform/shell/notify_icon.h"
#include "tray/camera_launcher.h"

namespace tray {

constexpr UINT WM_TRAYNOTIFY = 1124;

class CDockletDlg {
  public:
    explicit CDockletDlg(CameraLauncher* launcher);
    ~CDockletDlg();
    CDockletDlg(const CDockletDlg&) = delete;
    CDockletDlg& operator=(const CDockletDlg&) = delete;

    // Creates the hidden window and adds the tray icon; false when the window cannot be made.
    bool OnInitDialog();
    // Runs the window's message loop until the window closes.
    void RunModal();

    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnExit();
    HWND window() const { return hwnd_; }
    const platform::shell::NOTIFYICONDATAW& trayIcon() const { return tray_; }

  private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ShowTrayMenu();

    CameraLauncher* launcher_;
    HWND hwnd_ = nullptr;
    platform::shell::NOTIFYICONDATAW tray_{};
    HICON icon_ = nullptr;
    bool hideDialog_ = true;
};

}  // namespace tray
