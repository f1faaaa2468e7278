// The main window's modes and panels, still pictures, clips with their clock, and the zoom and pan
// controls.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/shell/camera/camera_settings_dialog.h"
#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/monitor/monitor_mode.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "app/shell/windows/away_image_dialog.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/files.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;
namespace glimfold = platform::glimfold;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Drives what the main window shows in its four modes, numbered 0 to 3, and the camera work tied
// to them. SwitchMode hides the old panel, loads the new one on first use, adjusts titles,
// heights, preview and menu, and sets currentMode_ late, because the title and panel helpers
// compare against the old mode. Control events enter through OnFeatureEvent, which hands them to
// the recording, zoom, pan and splitter handlers. Stills and clips share the media folder and take
// their counters from the settings. OnZoomSlider relies on limits that UpdateZoomControls reads.
constexpr const char* kTitles[4] = {"cata_capture", "cata_communicate", "cata_monitor", "cata_broadcast"};
// Indexed by mode, like kTitles, so the order of both arrays must follow the mode numbers.
constexpr const char* kModePanels[4] = {"Panel_capture", "Panel_communicate", "Panel_monitor",
                                        "Panel_broadcast"};
constexpr const char* kModeMenuItems[] = {"menuitem_Refreshcontents",
                                          "menuitem_PrintSetup",
                                          "menuitem_Print",
                                          "menuitem_Ocuvo",
                                          "menuitem_Cut",
                                          "menuitem_Copy",
                                          "menuitem_Paste",
                                          "menuitem_SelectAll",
                                          "menuitem_Quit",
                                          "menuitem_Undo"};
// The popup slide runs a timer with id 10 on the same window; this id has to differ, or starting
// one timer would replace the other.
constexpr UINT_PTR kRecordClockTimer = 11;

void show(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}

// A missing control counts as unchecked. SwitchMode therefore treats a skin without chck_SoftEject
// as connected.
bool checked(PixObj control) {
    return control && Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0) != 0;
}

void setSize(PixObj control, int w, int h) {
    int32_t s[2] = {w, h};
    if (control) Pix0Inter(control, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(s));
}

// Points the main window's record clock back at its object.
CMainWindow* g_clockOwner = nullptr;
void recordClockProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (g_clockOwner && id == kRecordClockTimer) g_clockOwner->OnRecordClockTimer();
}

// Returns an empty or existing folder as it is and tries to create a missing one. CreateDirectoryW
// makes just the last level, so a path whose parent is missing also falls back to the special
// folder.
std::u16string mediaFolderOrDocuments(std::u16string folder) {
    if (!folder.empty() && !FolderExists(folder.c_str()) &&
        !platform::win32::CreateDirectoryW(folder.c_str(), nullptr)) {
        char16_t docs[260] = {};
        GetSpecialFolder(docs, 0);
        folder = docs;
    }
    return folder;
}

}  // namespace

// Returns 0 for a mode outside 0 to 3, or when the panel or its skin cannot be had; currentMode_
// then keeps its old value.
int CMainWindow::SwitchMode(int mode) {
    if (mode < 0 || mode > 3) return 0;
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (currentMode_ >= 0 && currentMode_ <= 3) {
        if (CSkinControl* old = GetPanel(currentMode_)) old->Show(false);
        // Monitor mode is wound down before the new panel comes up: its controls, a running motion
        // detection, and the element's own monitor setting.
        if (currentMode_ == 2 && monitor_) {
            monitor_->SetMonitorControls(0);
            if (monitor_->IsMotionDetectionOn()) monitor_->StopMotionDetection(1);
        }
        if (currentMode_ == 2 && element) capture::SendCommand(element, VCAP_SET_MONITOR_MODE, 0, 1);
    }
    // Only modes 0 and 2 show the preview, so a pending reattach waits until one of them is
    // entered.
    if ((mode == 0 || mode == 2) && capture_ && capture_->ReattachPending()) capture_->OpenPreview(mode);
    CSkinControl* panel = GetPanel(mode);
    if (!panel) return 0;
    // The skin is loaded on the first visit to a mode. Later visits find the control in place and
    // just show it. The control is set and inserted into the upper panel before Create runs.
    if (!panel->GetControl()) {
        auto skin = glimfold::PixAppInterface(AppContext::GetUiApp(), 15, 0,
                                              reinterpret_cast<PixValue>(ModeSkinFile(mode)));
        if (!skin) return 0;
        panel->SetControl(reinterpret_cast<PixObj>(skin));
        if (upperPanel_)
            Pix0Inter(panel->GetControl(), kPixGroupElement, kPixInsert,
                      reinterpret_cast<PixValue>(upperPanel_), -1);
        panel->Create();
    }
    panel->Show(true);
    if (IMessengerButtons* messengers = MessengerButtonsOf(panel)) messengers->UpdateMessengerButtons();
    const int connected = checked(Find("chck_SoftEject")) ? 0 : 1;
    // Still on the old mode: its title and panel give way to the new one's.
    ShowModeTitle(mode, connected);
    // Also needs the old currentMode_, to know which panel to hide. ShowDisconnectPanel comes
    // after it, so that the disconnect panel has the last word.
    ShowModePanel(mode, connected);
    ShowDisconnectPanel(!connected);
    ShowRecordClock(0);
    if (!connected) LayoutDisconnected();
    if (connected && upperPanel_ && previewArea_) {
        int32_t pc[2] = {0, 0}, cam[2] = {0, 0};
        Pix0Inter(upperPanel_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(pc));
        Pix0Inter(previewArea_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(cam));
        // A stored pair of 100 and 100 counts as no split of its own, and the heights stay as they
        // are. Another pair, such as 180 and 260, is applied with the widths kept.
        if (splitPositions_[mode][0] != 100 || splitPositions_[mode][1] != 100) {
            setSize(upperPanel_, pc[0], splitPositions_[mode][0]);
            setSize(previewArea_, cam[0], splitPositions_[mode][1]);
        }
    }
    const bool preview = mode == 0 || mode == 2;
    show(previewArea_, preview);
    show(splitBar_, preview);
    // The capture and monitor layouts each have their own camera tools beside the picture.
    show(Find("cata_CaptureTools"), mode != 2);
    show(Find("cata_MonitorTools"), mode == 2);
    // The element is told as well as the skin, so the picture itself is switched off in modes 1
    // and 3.
    if (element) capture::SendCommand(element, VCAP_SHOW_PREVIEW, preview ? 1 : 0, 0);
    if (menu_)
        for (const char* item : kModeMenuItems)
            if (PixObj m = FindSkinControl(menu_, item))
                Pix0Inter(m, kPixGroupElement, kPixEnable, MenuItemEnabledInMode(item, mode) > 0 ? 1 : 0, 0);
    // Set only now: the title and panel helpers above needed the old mode to hide what belonged to
    // it.
    currentMode_ = mode;
    if (mode == 2) {
        if (monitor_) monitor_->SetMonitorControls(1);
        ShowMotionIndicator(0);
        if (element) capture::SendCommand(element, VCAP_SET_MONITOR_MODE, 1, 1);
    }
    return 1;
}

// Mode -1 stands for the current mode. For the current mode just its title is shown or hidden; for
// another one the current title is hidden first. A caller changing modes must therefore call this
// before it updates currentMode_.
void CMainWindow::ShowModeTitle(int mode, int show_) {
    if (mode == -1) mode = currentMode_;
    PixObj split = splitBar_ ? splitBar_ : Find("ocat_split");
    if (!split || mode < 0 || mode > 3) return;
    if (currentMode_ >= 0 && currentMode_ <= 3) {
        PixObj cur = FindSkinControl(split, kTitles[currentMode_]);
        if (currentMode_ == mode) {
            show(cur, show_ != 0);
            return;
        }
        show(cur, false);
    }
    show(FindSkinControl(split, kTitles[mode]), show_ != 0);
}

// Follows the same rule as ShowModeTitle, but looks the panels up in the whole main skin instead
// of the split bar.
void CMainWindow::ShowModePanel(int mode, int show_) {
    // The mode panels sit wherever the main skin puts them.
    if (mode == -1) mode = currentMode_;
    if (mode < 0 || mode > 3) return;
    if (currentMode_ >= 0 && currentMode_ <= 3) {
        PixObj cur = Find(kModePanels[currentMode_]);
        if (currentMode_ == mode) {
            show(cur, show_ != 0);
            return;
        }
        show(cur, false);
    }
    show(Find(kModePanels[mode]), show_ != 0);
}

// With 0 it only hides the disconnect panel; bringing the mode's panel back is left to
// ShowModePanel.
void CMainWindow::ShowDisconnectPanel(int disconnected) {
    if (disconnected && currentMode_ >= 0 && currentMode_ <= 3) show(Find(kModePanels[currentMode_]), false);
    show(Find("Panel_Disconnect"), disconnected != 0);
}

// Fits the picture's width to the video's shape and gives the side pieces their computed widths.
// It gives up unless every control it measures is there, since a missing one would count as size
// 0.
void CMainWindow::UpdatePreviewLayout() {
    PixObj view = Find("view_image"), bar = Find("cata_PanVert"), area = Find("cata_view"),
           camera = Find("cata_PreviewCamera"), left = Find("cata_Left"), right = Find("cata_Right");
    PixObj webcam = previewArea_ ? previewArea_ : Find("webcam");
    if (!webcam || !view || !bar || !area || !camera || !left || !right) return;
    auto size = [](PixObj c, uint32_t cmd) {
        int32_t s[2] = {0, 0};
        // The skin size is asked through the element group, the current size through the size
        // group.
        Pix0Inter(c, cmd == kPixSkinSize ? kPixGroupElement : kPixGroupSize, cmd, 0,
                  reinterpret_cast<PixValue>(s));
        return std::pair<int, int>{s[0], s[1]};
    };
    // While the area is lower than the preview's skin height, the layout is left alone.
    if (size(area, kPixGetSize).second < size(webcam, kPixSkinSize).second) return;
    // A size is packed with the width in the low 16 bits and the height in the high 16: 320 by 240
    // is 0x00F00140. The shifts below unpack it the same way. The default size is used when no
    // resolution is stored.
    const DWORD fallback =
        ParseSizeText(ReadSettingText(settings::kVideoSizeDefault).c_str(), 320 | 240 << 16);
    const DWORD video =
        static_cast<DWORD>(ReadSettingIntOr(settings::kVideoResolution, static_cast<int>(fallback)));
    const auto l = size(left, kPixGetSize), r = size(right, kPixGetSize);
    const PreviewLayout p = ComputePreviewLayout(
        size(area, kPixGetSize).first, size(bar, kPixGetSize).first, size(camera, kPixGetSize).second,
        static_cast<int>(video & 0xFFFF), static_cast<int>(video >> 16));
    // The picture takes the camera area's height, while the side pieces keep their own; only their
    // widths change.
    setSize(view, p.pictureWidth, size(camera, kPixGetSize).second);
    setSize(left, p.leftWidth, l.second);
    setSize(right, p.rightWidth, r.second);
    Pix0Inter(view, kPixGroupElement, kPixRefresh, 0, 0);
    Pix0Inter(area, kPixGroupElement, kPixRefresh, 0, 0);
}

// Returns an empty path when panel 0 or the capture object is missing. The counter is read from
// the settings here but not written back; OnSnapshotNotify does that once a picture exists, so a
// failed shot leaves the stored count alone.
std::u16string CMainWindow::TakeStillPicture() {
    mediaFolder_ = mediaFolderOrDocuments(mediaFolder_);
    if (!GetPanel(0) || !capture_) return {};
    imageCounter_ = ReadSettingInt(settings::kImageCount);
    std::u16string path;  // none without the capture album panel
    if (ICapturedFiles* files = CapturedFilesOf(GetPanel(0))) files->MakeNewPicturePath(path, imageCounter_);
    const DWORD wanted = static_cast<DWORD>(ReadSettingInt(settings::kImageResolution));
    // The namespace must be spelled out: inside the class the bare name finds this member, which
    // takes no arguments.
    return hubvane::TakeStillPicture(capture_->Element(), path, wanted);
}

// Does nothing while a clip is being recorded. The picture is filed in the album before the newest
// item is shown, and the count is stored last.
void CMainWindow::OnSnapshotNotify() {
    if (recording_) return;
    const std::u16string path = TakeStillPicture();
    if (path.empty()) return;
    if (ICapturedFiles* files = CapturedFilesOf(GetPanel(0))) {
        files->AddCapturedFile(path.c_str(), 0x80000000u);
        files->ShowNewestItem();
    }
    WriteSettingInt(settings::kImageCount, imageCounter_);
}

// The check box state, not recording_, decides the direction: checked starts a clip, unchecked
// stops it. Code that calls this without a click has to set the box first, as StartRecording and
// StopRecording do.
PixValue CMainWindow::OnRecordButton(PixObj control, PixValue event, PixValue) {
    if (!control || event != glimfold::kEventClicked || !capture_) return 0;
    PixObj element = capture_->Element();
    mediaFolder_ = mediaFolderOrDocuments(mediaFolder_);
    videoCounter_ = ReadSettingInt(settings::kVideoCount);
    std::u16string path;  // none without the capture album panel
    ICapturedFiles* files = CapturedFilesOf(GetPanel(0));
    // A new clip path is asked for only on a start, so a stop does not touch the clip numbering.
    if (files && checked(control)) files->MakeNewClipPath(path, videoCounter_);
    if (checked(control)) {
        lastClipPath_ = path;
        // If the start fails, recording_ stays 0, no clock appears and the stored video count is
        // unchanged.
        if (StartClip(element, path, ReadSettingInt(settings::kCaptureAudio))) {
            user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
            const int delay = CAppSettings::ReadSetInt(u"Orvane", u"DelayTime", 0);
            // Waits only for the part of the delay above 1200 ms: 2000 gives a sleep of 800, and
            // 1200 or less gives none. Sleep blocks this thread, hence the wait cursor, and the
            // clock starts only afterwards.
            if (delay > 1200) platform::win32::Sleep(static_cast<DWORD>(delay - 1200));
            user::SetCursor(user::LoadCursorW(nullptr, user::IDC_ARROW));
            ShowRecordClock(1);
            recording_ = 1;
            capture_->SetRecording(1);
            WriteSettingInt(settings::kVideoCount, videoCounter_);
        }
    } else {
        StopClip(element);
        if (files) files->ShowNewestItem();  // filed on the element's end status, from within the stop
        // Cleared after StopClip, so whatever runs from within the stop still finds recording_
        // set.
        recording_ = 0;
        capture_->SetRecording(0);
        ShowRecordClock(0);
    }
    UpdatePreviewLayout();
    // Asks the element instead of trusting the flag, so the window buttons follow what it reports.
    // Without an element, running stays 0 and the buttons are enabled.
    int running = 0;
    if (element) capture::SendCommand(element, VCAP_IS_RECORDING, 0, reinterpret_cast<PixValue>(&running));
    EnableWindowButtons(running ? 0 : 1);
    return 0;
}

// Ticks the box and passes a click on by hand, since OnRecordButton reads the box. If no recording
// came of it, the tick is taken back. The result is 1 only when this call started the clip; it is
// 0 when one was already running.
int CMainWindow::StartRecording() {
    PixObj video = Find("chck_video");
    if (!video || recording_) return 0;
    Pix0Inter(video, kPixGroupCheck, kCheckSetState, 1, 0);
    OnRecordButton(video, glimfold::kEventClicked, 0);
    if (!recording_) Pix0Inter(video, kPixGroupCheck, kCheckSetState, 0, 0);
    return recording_;
}

void CMainWindow::StopRecording() {
    PixObj video = Find("chck_video");
    if (!video) return;
    Pix0Inter(video, kPixGroupCheck, kCheckSetState, 0, 0);
    OnRecordButton(video, glimfold::kEventClicked, 0);
}

// Turning it off without a running clock is allowed, and SwitchMode does so on its way through.
// Turning it on sets the text to 00:00 at once, because the first tick comes a second later.
void CMainWindow::ShowRecordClock(int on) {
    PixObj box = Find("cata_CaptureTimer");
    if (on) {
        // The owner is set before the callback can run, as the callback reaches the window only
        // through it.
        g_clockOwner = this;
        recordTimer_ = user::SetTimer(mainWindow_, kRecordClockTimer, 1000, recordClockProc);
        recordClock_.Start();
        char line[48];
        std::snprintf(line, sizeof line, "record clock started at %u ms\n",
                      static_cast<unsigned>(platform::win32::GetTickCount()));
        platform::win32::OutputDebugStringA(line);
        if (PixObj view = box ? FindSkinControl(box, "view_CaptureTimer") : nullptr)
            Pix0Inter(view, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(u"00:00"));
        show(box, true);
        return;
    }
    if (recordTimer_) user::KillTimer(mainWindow_, kRecordClockTimer);
    recordTimer_ = 0;
    recordClock_.Stop();
    show(box, false);
}

void CMainWindow::OnRecordClockTimer() {
    recordClock_.Tick();
    char line[64];
    const std::u16string shown = recordClock_.Text();
    const std::string ascii(shown.begin(), shown.end());  // digits and a colon
    std::snprintf(line, sizeof line, "record clock %s at %u ms\n", ascii.c_str(),
                  static_cast<unsigned>(platform::win32::GetTickCount()));
    platform::win32::OutputDebugStringA(line);
    PixObj box = Find("cata_CaptureTimer");
    // Brings the box back if something hid it while the timer kept running.
    if (box && !Pix0Inter(box, kPixGroupElement, kPixIsVisible, 0, 0)) show(box, true);
    if (PixObj view = box ? FindSkinControl(box, "view_CaptureTimer") : nullptr) {
        // The text is held in a local so that the pointer stays valid for the whole call.
        const std::u16string text = recordClock_.Text();
        Pix0Inter(view, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text.c_str()));
    }
}

// Sets both check boxes in either case. With 0 it hides the zoom slider and returns 1 without
// touching the pan bars. With 1 it returns 0 if there is no element or the slider values cannot be
// read.
int CMainWindow::UpdateZoomControls(int on) {
    if (PixObj c = Find("chck_DigitalZoom")) Pix0Inter(c, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
    if (PixObj c = Find("chck_facetrack")) Pix0Inter(c, kPixGroupCheck, kCheckSetState, GetFaceTracking(), 0);
    show(Find("vscrl_DigitalZoom"), on != 0);
    if (!on) return 1;
    PixObj element = capture_ ? capture_->Element() : nullptr;
    SliderSetup s{};
    // Also fills zoomMin_ and zoomMax_, which OnZoomSlider later needs to turn a position into a
    // zoom.
    if (!element || !ReadZoomSlider(element, zoomMin_, zoomMax_, s)) return 0;
    if (PixObj slider = Find("vscrl_DigitalZoom")) {
        // The upper bound is inclusive: a minimum of 0 and a range of 100 give positions 0 to 99.
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetRange, s.minimum, s.minimum + s.range - 1);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetLineStep, 1, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetPageStep, 1, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetting11, 0, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetPosition, s.position, 0);
    }
    UpdatePanControls(on);
    return 1;
}

// With 0, or without an element, p keeps its zeros and both bars are hidden. Otherwise each bar
// appears only if ReadPanSliders asks for it; vscrl_Pan takes the y values and hscrl_Pan the x
// values.
void CMainWindow::UpdatePanControls(int on) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    PanSliders p{};
    if (on && element) p = ReadPanSliders(element);
    const struct {
        const char* name;
        bool visible;
        SliderSetup setup;
    } bars[2] = {{"vscrl_Pan", on && element && p.showY, p.y}, {"hscrl_Pan", on && element && p.showX, p.x}};
    for (const auto& b : bars) {
        PixObj slider = Find(b.name);
        show(slider, b.visible);
        // A hidden bar is not set up; its values are read afresh before it is next shown.
        if (!slider || !b.visible) continue;
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetRange, b.setup.minimum,
                  b.setup.minimum + b.setup.range - 1);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetLineStep, 1, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetPageStep, 1, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetting11, 0, 0);
        Pix0Inter(slider, kPixGroupScrollBar, kScrollSetPosition, b.setup.position, 0);
    }
}

PixValue CMainWindow::OnZoomSlider(PixObj control, PixValue event, PixValue) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!control || !element || (event != 1021 && event != glimfold::kEventScrollLine)) return 0;
    const int position = static_cast<int>(Pix0Inter(control, kPixGroupScrollBar, kScrollGetPosition, 0, 0));
    const float zoom = SetZoomFromSlider(element, position, zoomMin_, zoomMax_);
    char line[96];
    std::snprintf(line, sizeof line, "zoom slider at %d of %.2f-%.2f: zoom %.2f\n", position,
                  static_cast<double>(zoomMin_), static_cast<double>(zoomMax_), static_cast<double>(zoom));
    platform::win32::OutputDebugStringA(line);
    // The pan bars are read again after the zoom is set, so they match what the element reports at
    // the new zoom.
    UpdatePanControls(1);
    return 0;
}

PixValue CMainWindow::OnPanSlider(PixObj control, PixValue event, PixValue) {
    PixObj element = capture_ ? capture_->Element() : nullptr;
    if (!control || !element || (event != 1021 && event != glimfold::kEventScrollLine)) return 0;
    // One handler serves both bars; the flag is true for the vertical one.
    SetPanFromSlider(element, control == Find("vscrl_Pan"),
                     static_cast<int>(Pix0Inter(control, kPixGroupScrollBar, kScrollGetPosition, 0, 0)));
    return 0;
}

// A mouse press stores the cursor and puts this control into global value 1; moves count only
// while that value still names it. Dragging is refused while chck_SoftEject is checked.
PixValue CMainWindow::OnSplitter(PixObj control, PixValue event, PixValue) {
    if (!control || checked(Find("chck_SoftEject"))) return 0;
    if (event == glimfold::kEventMouseDown) {
        user::GetCursorPos(&splitCursor_);
        Pix0SetGValue(1, reinterpret_cast<PixValue>(control));
        return 0;
    }
    if (event != glimfold::kEventMouseMove || Pix0GetGValue(1) != reinterpret_cast<PixValue>(control) ||
        !upperPanel_ || !previewArea_)
        return 0;
    POINT p{};
    user::GetCursorPos(&p);
    const int dy = p.y - splitCursor_.y;
    int32_t pc[2] = {0, 0}, cam[2] = {0, 0};
    Pix0Inter(upperPanel_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(pc));
    Pix0Inter(previewArea_, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(cam));
    // What one side gains the other loses, so the total stays the same: heights of 200 and 240
    // with a move of 15 down become 215 and 225.
    setSize(upperPanel_, pc[0], pc[1] + dy);
    setSize(previewArea_, cam[0], cam[1] - dy);
    if (currentMode_ >= 0 && currentMode_ <= 3) {
        splitPositions_[currentMode_][0] = pc[1] + dy;
        splitPositions_[currentMode_][1] = cam[1] - dy;
    }
    // Each move is measured from the previous one. Without this step the distance already applied
    // would be added again on the next move.
    splitCursor_ = p;
    return 0;
}

PixValue CMainWindow::OnFeatureEvent(PixObj control, PixValue event, PixValue data) {
    // Must come first: the tests below compare with lookup results, and a null control could match
    // a name the skin does not have.
    if (!control) return 0;
    if (control == Find("butn_splt")) return OnSplitter(control, event, data);
    if (control == Find("butn_AwayImage")) {
        if (event == glimfold::kEventClicked) RunAwayImageDialog(nullptr);
        return 0;
    }
    if (control == Find("butn_Resolution") || control == Find("butn_Resolution1")) {
        if (event == glimfold::kEventClicked) RunCameraSettingsDialog(nullptr);
        return 0;
    }
    if (control == Find("butn_ocuvo")) {
        // State 2 shrinks the upper panel and gives its height to the preview.
        if (event == glimfold::kEventClicked) StartMenuTracking(2);
        return 0;
    }
    if (control == Find("butn_image")) {
        // Stills are taken in mode 0 only. This branch does not return, so the event goes on to
        // OnEffectCheck as well.
        if (event == glimfold::kEventClicked && currentMode_ == 0) OnSnapshotNotify();
    } else if (control == Find("chck_video")) {
        return OnRecordButton(control, event, data);
    } else if (control == Find("chck_monitor")) {
        return monitor_ ? monitor_->OnMonitorCheck(control, event, data) : 0;
    } else if (control == Find("butn_fullscreen") || control == Find("butn_fullscreen1") ||
               control == Find("butn_fullscreen2") || control == Find("butn_fullscreen3")) {
        return EnterFullScreen(control, event, data);
    } else if (control == Find("chck_SoftEject")) {
        return OnSoftEject(control, event, data);
    } else if (control == Find("vscrl_DigitalZoom")) {
        return OnZoomSlider(control, event, data);
    } else if (control == Find("vscrl_Pan") || control == Find("hscrl_Pan")) {
        return OnPanSlider(control, event, data);
    }
    // Receives whatever no branch above has returned for.
    return OnEffectCheck(control, event, data);
}

}  // namespace hubvane
