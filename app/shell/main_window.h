// The main window object: lives from AppInit to AppUninit, binds every event of the main skin to one of
// its members, subclasses the main window procedure and carries the frameless window's management (title
// bar drag, resize grip, maximise to the work area, minimise, close).
#pragma once

#include <deque>
#include <string>

#include "app/shell/skin_control.h"
#include "app/shell/still_capture.h"
#include "platform/user/user_types.h"

namespace hubvane {

// Take a still picture (posted by the notification thread and the snapshot button).
constexpr UINT WM_SNAPSHOT_NOTIFY = 0x52C;

class CCaptureControl;
class CDeviceTable;
class CMonitorMode;
class CNotifyThread;

// Makes the panel of a mode (0 capture album, 1 communicate, 2 monitor album, 3 broadcast); null: the
// plain panel.
using ModePanelFactory = CSkinControl* (*)(int mode);

class CMainWindow {
  public:
    // Builds the default media folder ("Hubvane Album" under My Documents).
    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // Binds the main skin and the menu, subclasses and shapes the window; 0 when the skin has no menu.
    int Create();
    // The mode panel at that index, else null.
    CSkinControl* GetPanel(int mode) const;
    // Shows the mode's panel (its skin loaded on first use) and applies the mode's preview, titles and
    // menu; 0 for a mode outside 0-3, a missing panel or a skin that cannot be loaded.
    int SwitchMode(int mode);
    // mode -1: the current mode.
    void ShowModeTitle(int mode, int show);
    void ShowModePanel(int mode, int show);
    void ShowDisconnectPanel(int disconnected);
    // Keeps the preview picture at the recording size's aspect, centred in cata_view.
    void UpdatePreviewLayout();
    // butn_splt: dragging moves height between pc and webcam, remembered per mode.
    PixValue OnSplitter(PixObj control, PixValue event, PixValue data);
    // Takes a still into the media folder and stores the image counter (nothing while recording).
    void OnSnapshotNotify();
    // The saved picture's path, or "".
    std::u16string TakeStillPicture();
    PixValue OnRecordButton(PixObj control, PixValue event, PixValue data);
    void ShowRecordClock(int on);
    void OnRecordClockTimer();
    const CRecordClock& RecordClock() const { return recordClock_; }
    // The zoom check box, slider and pan sliders from the camera; 0 when the zoom cannot be read.
    int UpdateZoomControls(int on);
    void UpdatePanControls(int on);
    PixValue OnZoomSlider(PixObj control, PixValue event, PixValue data);
    // Digital zoom through the element (0 without an element or a connected camera).
    int GetDigitalZoom();
    int SetDigitalZoom(int on);
    // Asks the element for the product's default frame rate until a capture started with it.
    void ApplyDefaultFrameRate();
    int GetFaceTracking();
    int SetFaceTracking(int on);
    // Unchecks every effect check box (the device changed).
    void ClearEffectChecks();
    // The effect check boxes: zoom, face tracking, picture enhancement, background, effects, attributes,
    // audio.
    PixValue OnEffectCheck(PixObj control, PixValue event, PixValue data);
    int EffectState(int index) const { return index >= 0 && index < 8 ? effectState_[index] : 0; }
    PixValue OnPanSlider(PixObj control, PixValue event, PixValue data);

    const char16_t* GetMediaFolder() const { return mediaFolder_.c_str(); }
    void SetMediaFolder(const std::u16string& folder) { mediaFolder_ = folder; }
    // Monitor mode's state and operations (made with the window).
    CMonitorMode* GetMonitorMode() const { return monitor_; }
    // The panels of windows made from now on come from the factory (null: plain panels).
    static void SetPanelFactory(ModePanelFactory factory) { panelFactory_ = factory; }
    const char16_t* GetDefaultMediaFolder() const { return defaultMediaFolder_.c_str(); }
    int GetCurrentMode() const { return currentMode_; }
    HWND GetHwnd() const { return mainWindow_; }
    // A clip or monitor log is being recorded: closing and most menu commands are refused.
    int IsRecording() const { return recording_; }
    void SetRecording(int recording) { recording_ = recording; }
    int DevicesChanged() const { return devicesChanged_; }
    // Skin events that reached the bound members so far.
    int EventCount() const { return eventCount_; }
    void CountEvent() { ++eventCount_; }

    // The rectangle a maximised main window takes: the work area (the screen from its top-left corner
    // when the skin does not fit), one pixel kept free at auto-hide task-bar edges.
    RECT MaximizedRect() const;
    void ToggleMaximize();
    void UpdateRestoreButton();
    void UpdateSoftEjectTip();
    void ApplyShape();
    // The supported-device table, the snapshot-button thread and the camera (null before Create).
    CDeviceTable* GetDeviceTable() const { return deviceTable_; }
    CNotifyThread* GetNotifyThread() const { return notifyThread_; }
    CCaptureControl* GetCaptureControl() const { return capture_; }
    // 1 when a supported camera was found at Create.
    int IsCameraInstalled() const { return cameraInstalled_; }
    // Opens the camera's preview in the current mode; 1 on success.
    int StartCamera();

    // Skin event members (control, event code, event data).
    PixValue OnTitleBar(PixObj control, PixValue event, PixValue data);
    PixValue OnResizeGrip(PixObj control, PixValue event, PixValue data);
    PixValue OnMinimize(PixObj control, PixValue event, PixValue data);
    PixValue OnRestoreButton(PixObj control, PixValue event, PixValue data);
    PixValue OnCloseButton(PixObj control, PixValue event, PixValue data);
    PixValue OnModeChoice(PixObj control, PixValue event, PixValue data);
    // Events whose work belongs to the capture, effects and popup features.
    PixValue OnFeatureEvent(PixObj control, PixValue event, PixValue data);

    static LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    PixObj Find(const char* name) const;
    void BindMenu();
    PixObj rootControl_ = nullptr;
    int dragging_ = 0;
    POINT dragStart_{};
    POINT lastDown_{-1, -1};
    DWORD lastDownTime_ = 0;
    bool lastDownKnown_ = false;
    HWND mainWindow_ = nullptr;
    PixObj upperPanel_ = nullptr, previewArea_ = nullptr, splitBar_ = nullptr;
    int currentMode_ = -1;
    std::u16string mediaFolder_;
    std::u16string defaultMediaFolder_;
    std::deque<CSkinControl*> panels_;
    int splitPositions_[4][2];
    int devicesChanged_ = 0;
    int recording_ = 0;
    int cameraConnected_ = 1;
    int captureMinTime_ = 0;
    int imageCounter_ = 0, videoCounter_ = 0;
    std::u16string lastClipPath_;
    CRecordClock recordClock_;
    UINT_PTR recordTimer_ = 0;
    float zoomMin_ = 0, zoomMax_ = 0;
    POINT splitCursor_{};
    int effectState_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int eventCount_ = 0;
    CDeviceTable* deviceTable_ = nullptr;
    CNotifyThread* notifyThread_ = nullptr;
    CCaptureControl* capture_ = nullptr;
    int cameraInstalled_ = 0;
    CMonitorMode* monitor_ = nullptr;
    inline static ModePanelFactory panelFactory_ = nullptr;
    PixObj menu_ = nullptr;
    platform::user::WNDPROC oldProc_ = nullptr;
    inline static CMainWindow* subclassed_ = nullptr;  // the object behind MainWindowProc
};

}  // namespace hubvane
