// The main window object: lives from AppInit to AppUninit, binds every event of the main skin to one of
// its members, subclasses the main window procedure and carries the frameless window's management (title
// bar drag, resize grip, maximise to the work area, minimise, close).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/camera/logo_settings.h"
#include "app/shell/camera/still_capture.h"
#include "app/shell/windows/skin_control.h"
#include "platform/user/user_types.h"

namespace hubvane {

// Take a still picture (posted by the notification thread and the snapshot button).
constexpr UINT WM_SNAPSHOT_NOTIFY = 0x52C;

class CCaptureControl;
class CFloatingCloseButton;
class CPrinterSettings;
class CDeviceTable;
class CMonitorMode;
class CNotifyThread;
class CVideoDeviceDialog;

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
    // rado_Monitor and rado_broadcast: bit 0 of showFlags, or with 0 bit 0 of the Show value of the last
    // device record that holds the open camera.
    void ShowModeButtons(int showFlags);
    // webcam back to its skin size, pc taking the height it gives up (camera disconnected).
    void LayoutDisconnected();
    // butn_fullscreen and its copies: the element's full-screen preview instead of the main window.
    PixValue EnterFullScreen(PixObj control, PixValue event, PixValue data);
    void LeaveFullScreen();
    int IsFullScreen() const { return fullScreen_; }
    // The floating close button over the full-screen picture, if one is shown.
    HWND GetCloseButtonWindow() const;
    // Keeps the preview picture at the recording size's aspect, centred in cata_view.
    void UpdatePreviewLayout();
    // butn_splt: dragging moves height between pc and webcam, remembered per mode.
    PixValue OnSplitter(PixObj control, PixValue event, PixValue data);
    // Takes a still into the media folder and stores the image counter (nothing while recording).
    void OnSnapshotNotify();
    // The saved picture's path, or "".
    std::u16string TakeStillPicture();
    PixValue OnRecordButton(PixObj control, PixValue event, PixValue data);
    // A clip into the media folder, as a click on chck_video does (the box follows); StartRecording
    // answers 1 when the element started recording.
    int StartRecording();
    void StopRecording();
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
    // Shows and checks the effect controls from the camera's features and states, remembering them; 1.
    int ApplyEffectStates();
    // 1 when the product-id marker ('A', 'B' or 'C', OHubvane.set [Models]) occurs in the device name.
    int MatchesModel(char marker);
    // The element's property pages, then zoom, logo state and effects read back; the element's answer.
    int ShowDevicePages();
    // After the camera opened: the stored logo applied, then ApplyEffectStates (its answer).
    int ApplyCameraStates();
    // The logo overlay through the element (needs a connected camera).
    void ApplyLogo(const LogoSettings& logo);
    // A sample still without the logo for the logo dialog, whose changes are stored and applied.
    void RunLogoDialog();
    PixValue OnLogoCheck(PixObj control);
    // The broadcast logo dialog RunLogoDialog opens: (sample picture, element, settings to change) → 1 on
    // OK. Without one the dialog counts as cancelled.
    using LogoDialogRunner = int (*)(PackedPicture sample, PixObj element, LogoSettings& logo);
    static void SetLogoDialogRunner(LogoDialogRunner runner);
    // Unchecks every effect check box (the device changed).
    void ClearEffectChecks();
    // The effect check boxes: zoom, face tracking, picture enhancement, background, effects, attributes,
    // audio.
    PixValue OnEffectCheck(PixObj control, PixValue event, PixValue data);
    int EffectState(int index) const { return index >= 0 && index < 8 ? effectState_[index] : 0; }
    PixValue OnPanSlider(PixObj control, PixValue event, PixValue data);

    const char16_t* GetMediaFolder() const { return mediaFolder_.c_str(); }
    // The media folder dialog (owner window) → 1 and the accepted folder. Without one the dialog counts as
    // cancelled.
    using MediaFolderDialogRunner = int (*)(HWND owner, std::u16string& folder);
    static void SetMediaFolderDialogRunner(MediaFolderDialogRunner runner);
    // The media folder dialog; on 1 its folder becomes the media folder and [General] Media Folder. Its
    // answer.
    int RunMediaFolderDialog();
    void SetMediaFolder(const std::u16string& folder) { mediaFolder_ = folder; }
    // Printing: the settings object (made on first use) with the [Printer] keys applied; 1 when ready.
    int LoadPrinterSettings();
    CPrinterSettings* GetPrinterSettings() const { return printSettings_; }
    // The capture album's selected pictures, a page each (text 1013 without pictures, 1016 without a
    // printer).
    void PrintSelectedPictures();
    // menuitem_Print (and the capture album's butn_Print) and menuitem_PrintSetup, event 0x4000; refused
    // while recording.
    PixValue OnPrintEvent(PixObj control, PixValue event, PixValue data);
    PixValue OnPrintSetup(PixObj control, PixValue event, PixValue data);
    // The print setup dialog (owner) and the selected items of the capture album, which the dialogs and
    // the album panel bring.
    using PrintSetupDialogRunner = int (*)(HWND owner);
    static void SetPrintSetupDialogRunner(PrintSetupDialogRunner runner);
    using SelectedItemsSource = std::vector<std::u16string> (*)();
    static void SetSelectedItemsSource(SelectedItemsSource source);
    // Tests: the printing messages (resource text ids) without modal boxes.
    static void SetPrintMessageForTest(void (*show)(unsigned textId));
    // Monitor mode's state and operations (made with the window).
    CMonitorMode* GetMonitorMode() const { return monitor_; }

    const char16_t* GetDefaultMediaFolder() const { return defaultMediaFolder_.c_str(); }
    int GetCurrentMode() const { return currentMode_; }
    HWND GetHwnd() const { return mainWindow_; }
    // A clip or monitor log is being recorded: closing and most menu commands are refused.
    int IsRecording() const { return recording_; }
    void SetRecording(int recording) { recording_ = recording; }
    int DevicesChanged() const { return devicesChanged_; }
    void SetDevicesChanged(int changed) { devicesChanged_ = changed; }
    // The video device dialog while it runs (a device change refreshes its audio list), else null.
    CVideoDeviceDialog* GetVideoDeviceDialog() const { return videoDeviceDialog_; }
    void SetVideoDeviceDialog(CVideoDeviceDialog* dialog) { videoDeviceDialog_ = dialog; }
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
    // The live picture on (opens the preview) or off (destroys it); 0 when it could not be opened.
    int SetPreviewActive(int on);
    // Connects (1) or disconnects (0) the camera with the controls that follow it; 1 done, 0 failed.
    int ConnectCamera(int connect);
    // chck_SoftEject clicked; the menuitem_Ocuvo item (reads the box without toggling it).
    PixValue OnSoftEject(PixObj control, PixValue event, PixValue data);
    void OnOcuvoMenu();
    // 1 when chck_SoftEject exists and is not checked.
    int IsCameraOn() const;
    int IsCameraConnected() const { return cameraConnected_; }
    // The window's buttons and system commands, disabled (0) while a recording runs.
    void EnableWindowButtons(int on);
    void ShowMotionIndicator(int on);
    // The window's part of a status code of the capture element; 1 when it had one.
    int OnCaptureStatus(int code);

    // Skin event members (control, event code, event data).
    PixValue OnTitleBar(PixObj control, PixValue event, PixValue data);
    PixValue OnResizeGrip(PixObj control, PixValue event, PixValue data);
    PixValue OnMinimize(PixObj control, PixValue event, PixValue data);
    PixValue OnRestoreButton(PixObj control, PixValue event, PixValue data);
    PixValue OnCloseButton(PixObj control, PixValue event, PixValue data);
    PixValue OnModeChoice(PixObj control, PixValue event, PixValue data);
    // Events whose work belongs to the capture, effects and popup features.
    PixValue OnFeatureEvent(PixObj control, PixValue event, PixValue data);

    // The popup slide behind butn_ocuvo (2: pc shrinks into webcam) and the album panels' PC buttons (1: the
    // reverse), timer 10 every 10 ms; the buttons that start it are disabled until it ends.
    void StartMenuTracking(int state);
    void OnPopupSlideTimer(UINT_PTR id);
    int GetPopupSlideState() const { return popupSlideState_; }
    UINT_PTR GetPopupTimer() const { return popupTimer_; }
    // The heights of pc and webcam remembered for a mode (0-3).
    std::pair<int, int> SplitPosition(int mode) const {
        return mode >= 0 && mode < 4 ? std::pair{splitPositions_[mode][0], splitPositions_[mode][1]}
                                     : std::pair{0, 0};
    }

    static LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    PixObj Find(const char* name) const;
    void BindMenu();
    // 1 asks to disconnect (after a question), 0 to connect again.
    void SoftEject(int disconnect);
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
    CPrinterSettings* printSettings_ = nullptr;
    int splitPositions_[4][2];
    int devicesChanged_ = 0;
    CVideoDeviceDialog* videoDeviceDialog_ = nullptr;
    int recording_ = 0;
    int fullScreen_ = 0;
    HWND fullScreenWindow_ = nullptr;
    CFloatingCloseButton* closeButton_ = nullptr;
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
    PixObj menu_ = nullptr;
    int popupSlideState_ = 0;
    UINT_PTR popupTimer_ = 0;
    platform::user::WNDPROC oldProc_ = nullptr;
    inline static CMainWindow* subclassed_ = nullptr;  // the object behind MainWindowProc
};

}  // namespace hubvane
