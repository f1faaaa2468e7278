// Monitor mode: from a motion report of the capture element to a filed and mailed log.
#include "app/shell/monitor/monitor_mode.h"

#include <memory>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/monitor/monitor_log_panel.h"
#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture.h"
#include "app/shell/util/paths.h"
#include "capture/pix_capture.h"
#include "medialib/kinetra.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/memory.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

constexpr unsigned kTextDefaultTitle = 1001;
constexpr int kRecordFormat = 5;

// Controls that monitor mode disables while it runs.
constexpr const char* kMonitorLockedControls[] = {
    "menuitem_CameraSet", "menuitem_CaptureSet", "menuitem_Videodevice", "chck_facetrack2",
    "chck_DigitalZoom2",  "chck_Logo1",          "butn_webcamsetting2",  "butn_Resolution1"};

// Tries the root first and then the control named "menu", so callers need not know where an item
// lives. Null means neither has it.
PixObj findControl(const char* name) {
    PixObj root = AppContext::GetRootControl();
    PixObj c = FindSkinControl(root, name);
    if (!c) c = FindSkinControl(FindSkinControl(root, "menu"), name);
    return c;
}

void setChecked(const char* name, bool on) {
    if (PixObj c = findControl(name)) Pix0Inter(c, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
}

// The file title of a path: no folder, no extension.
std::u16string fileTitleOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // Only the last dot counts, so "a.b.mpg" gives "a.b". The folder is already cut off, so a dot
    // in a folder name does no harm.
    size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

}  // namespace

// The minimum recording time is read once here; a later change of the setting does not reach this
// object. instance_ is what the static timer procedure uses to find it.
CMonitorMode::CMonitorMode(CMainWindow& window) : window_(window) {
    captureMinTime_ = ReadSettingInt(settings::kCaptureMinTime);
    instance_ = this;
}

CMonitorMode::~CMonitorMode() {
    // The element reports the end of a running log from within the stop: it is filed before the hook goes.
    LeaveMonitorMode();
    CCaptureControl::SetMonitorMode(nullptr);
    // LeaveMonitorMode does nothing outside mode 2, so the timer may still be running. It is
    // stopped here because its procedure works through instance_.
    if (captureMinTimer_) {
        if (HWND hwnd = window_.GetHwnd(); hwnd && user::IsWindow(hwnd))
            user::KillTimer(hwnd, kCaptureMinTimer);
        captureMinTimer_ = 0;
    }
    // The pictures stay on disk until now because SendLogsByMail only starts the mail sender,
    // which may still need the file after the call returns.
    for (auto it = mailPictures_.rbegin(); it != mailPictures_.rend(); ++it)
        platform::win32::DeleteFileW(it->c_str());
    // If a newer object has registered itself in the meantime, its pointer is left in place.
    if (instance_ == this) instance_ = nullptr;
}

// Without a capture control or an element the answer is 0, so callers that test the result take it
// as a refusal, and variables passed by pointer keep their initial values.
PixValue CMonitorMode::Send(capture::VcapCommand command, PixValue p1, PixValue p2) {
    CCaptureControl* capture = window_.GetCaptureControl();
    PixObj element = capture ? capture->Element() : nullptr;
    return element ? capture::SendCommand(element, command, p1, p2) : 0;
}

// Asks the element itself, whose state can differ from the window's recording flag.
int CMonitorMode::ElementRecording() {
    int recording = 0;
    Send(VCAP_IS_RECORDING, 0, reinterpret_cast<PixValue>(&recording));
    return recording;
}

// Null when there is no mode 2 panel or it does not implement the interface, so callers check
// before use.
IMonitorLogPanel* CMonitorMode::Panel() {
    return dynamic_cast<IMonitorLogPanel*>(window_.GetPanel(2));
}

PixValue CMonitorMode::OnMonitorCheck(PixObj, PixValue event, PixValue) {
    if (event != platform::glimfold::kEventClicked) return 0;
    if (motionDetectionOn_)
        StopMotionDetection(1);
    else
        StartMotionDetection();
    return 0;
}

void CMonitorMode::StartMotionDetection() {
    if (motionDetectionOn_) return;
    motionDetectionOn_ = 1;
    Send(VCAP_RUN_MOTION_DETECT, 1, 1);
    Send(VCAP_SET_MOTION_SENSITIVITY, ReadSettingInt(settings::kSensitivity), 0);
    setChecked("chck_monitor", true);
}

// A second call returns at once. With closeLog 0 a running recording is left alone. The flag drops
// before the element is told, so a motion report arriving from here on can no longer start a log.
void CMonitorMode::StopMotionDetection(int closeLog) {
    if (!motionDetectionOn_) return;
    motionDetectionOn_ = 0;
    Send(VCAP_RUN_MOTION_DETECT, 0, 0);
    if (closeLog && window_.IsRecording()) StopRecordLog();
    if (captureMinTimer_) {
        user::KillTimer(window_.GetHwnd(), kCaptureMinTimer);
        captureMinTimer_ = 0;
    }
    setChecked("chck_monitor", false);
    ShowMotionIndicator(0);
}

// Decides when a log begins and ends. With detection on, motion starts a log if none is running,
// and stillness ends it unless the minimum-time timer is still active. In that case the 0 is only
// remembered in lastMotionState_, and OnCaptureMinTimer closes the log later. Reports outside mode
// 2 are dropped; with detection off they only move the indicator.
void CMonitorMode::OnMotionChanged(int motion) {
    if (window_.GetCurrentMode() != 2) return;
    if (motionDetectionOn_) {
        if (motion == 0) {
            if (window_.IsRecording() && !captureMinTimer_) StopRecordLog();
        } else if (!window_.IsRecording()) {
            StartMotionRecord();
            lastMotionState_ = 1;
            ShowMotionIndicator(1);
            return;
        }
    }
    lastMotionState_ = motion;
    ShowMotionIndicator(motion);
}

void CMonitorMode::StartMotionRecord() {
    // Set before the recording starts, so that a motion picture reported during the start is
    // already accepted for mailing.
    mailPending_ = 1;
    StartRecordLog();
    HWND hwnd = window_.GetHwnd();
    if (captureMinTimer_) {
        user::KillTimer(hwnd, kCaptureMinTimer);
        captureMinTimer_ = 0;
    }
    // The time is in milliseconds: 5000 keeps a log open for at least five seconds after its
    // start. With 0 there is no timer, and the first report of stillness ends the log.
    if (captureMinTime_ != 0)
        captureMinTimer_ =
            user::SetTimer(hwnd, kCaptureMinTimer, static_cast<UINT>(captureMinTime_), CaptureMinTimerProc);
}

// A Windows timer procedure is a plain function without an object pointer, so it reaches the
// object through instance_.
void CMonitorMode::CaptureMinTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (instance_) instance_->OnCaptureMinTimer();
}

void CMonitorMode::OnCaptureMinTimer() {
    // A Windows timer repeats until it is killed, so it is stopped here to fire once per log.
    if (captureMinTimer_) user::KillTimer(window_.GetHwnd(), kCaptureMinTimer);
    captureMinTimer_ = 0;
    // If motion is still going on, the log stays open. captureMinTimer_ is now 0, so the next
    // report of stillness ends it in OnMotionChanged.
    if (window_.IsRecording() && lastMotionState_ == 0) StopRecordLog();
}

void CMonitorMode::StartRecordLog() {
    CCaptureControl* capture = window_.GetCaptureControl();
    if (!capture || !window_.IsCameraConnected()) return;
    std::u16string folder = window_.GetMediaFolder();
    // A missing media folder is created first; if that gives a nonzero result, the window's media
    // folder is switched to the documents folder.
    if (!folder.empty() && !FolderExists(folder.c_str()) && CreateFolderTree(folder.c_str()) != 0) {
        char16_t documents[kPathChars] = {};
        GetSpecialFolder(documents, 1);
        window_.SetMediaFolder(documents);
    }
    std::u16string path, title;
    MakeLogClipPath(path, title);
    MonitorMailSettings settings;
    ReadMonitorMailSettings(settings, 0);
    // The disk limit and the target file are given to the element before VCAP_START, so they apply
    // to this recording.
    Send(VCAP_SET_MIN_FREE_DISK_MB, settings.DiskSpace, 0);
    Send(VCAP_RECORD_TO_FILE, kRecordFormat, reinterpret_cast<PixValue>(path.c_str()));
    // Remembered before the start, because OnLogFinished and PicturePath work from these members
    // and the element may report while it is still starting.
    lastClipPath_ = path;
    logTitle_ = title;
    int ok = 0;
    Send(VCAP_START, reinterpret_cast<PixValue>(&ok), 0);
    if (ok) {
        window_.SetRecording(1);
        capture->SetRecording(1);
    }
    window_.UpdatePreviewLayout();
    // The buttons are locked and the alarm sounds only if the element confirms that it is
    // recording, so a refused start leaves both alone.
    if (ElementRecording()) {
        window_.EnableWindowButtons(0);
        if (IMonitorLogPanel* panel = Panel()) panel->StartAlarmSound();
    }
    KeepCloseButtonOnTop();
}

void CMonitorMode::KeepCloseButtonOnTop() {
    if (!window_.IsFullScreen()) return;
    HWND button = window_.GetCloseButtonWindow();
    if (!button || !user::IsWindow(button)) return;
    // Every sibling above the button goes below it; a window that will not move ends the walk.
    for (HWND above = user::GetWindow(button, user::GW_HWNDPREV), last = nullptr; above && above != last;
         above = user::GetWindow(button, user::GW_HWNDPREV)) {
        // With A above B above the button, B is moved first, giving A, button, B; then A, giving
        // button, A, B. SWP_NOACTIVATE keeps the focus where it is.
        last = above;
        user::SetWindowPos(above, button, 0, 0, 0, 0,
                           user::SWP_NOSIZE | user::SWP_NOMOVE | user::SWP_NOACTIVATE);
    }
}

void CMonitorMode::StopRecordLog() {
    CCaptureControl* capture = window_.GetCaptureControl();
    if (!capture || !window_.IsCameraConnected()) return;
    // The element reports 1243 from within the stop, so the log is filed before this returns.
    Send(VCAP_STOP, 0, 0);
    window_.SetRecording(0);
    capture->SetRecording(0);
    // The buttons come back only when the element confirms that it has stopped.
    if (!ElementRecording()) window_.EnableWindowButtons(1);
    // Cleared after the stop, not before: OnLogFinished runs inside it and still needs the flag to
    // know whether this log is to be mailed.
    mailPending_ = 0;
    KeepCloseButtonOnTop();
}

// Files the finished clip, silences the alarm and then mails a picture of the log if one is still
// owed. When OnMotionPictureReady has already sent the camera's picture, mailPending_ is 0 and
// this ends after the filing, so a log is not mailed twice.
void CMonitorMode::OnLogFinished() {
    IMonitorLogPanel* panel = Panel();
    if (!panel) return;
    panel->AddRecordedLog(lastClipPath_.c_str(), logTitle_.c_str());
    panel->StopAlarmSound();
    MonitorMailSettings settings;
    ReadMonitorMailSettings(settings, 0);
    if (!settings.bNotify) mailPending_ = 0;
    if (!mailPending_) return;
    // Cleared before the slow work below, so a second report of the same log sends nothing more.
    mailPending_ = 0;
    const std::u16string picturePath = PicturePath();
    if (picturePath.empty()) return;
    HCURSOR old = user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    HGLOBAL frame = nullptr;
    if (StreamHandle stream = KtrCreateStream(lastClipPath_.c_str())) {
        tagSTREAM_INFO info{};
        info.dwSize = sizeof info;
        KtrGetStreamInfo(stream, &info);
        frame = KtrGetStreamFrame(stream, 1, 2);
        KtrCloseStream(stream);
    }
    user::SetCursor(old);
    const char16_t* title = logTitle_.empty() ? LoadResString(kTextDefaultTitle) : logTitle_.c_str();
    bool saved = false;
    if (frame) {
        // A successful conversion yields a new block, so the old one is freed and frame takes over
        // the new one. If it fails, the original frame is saved instead. Either way exactly one
        // block remains to be freed after saving.
        if (HGLOBAL converted = DibConvertToTrueColor(frame)) {
            platform::win32::GlobalFree(frame);
            frame = converted;
        }
        saved = platform::qwikit::QkSaveFile(frame, picturePath.c_str(), platform::qwikit::QK_FILE_JPEG, 0);
        platform::win32::GlobalFree(frame);
    }
    if (saved) {
        platform::win32::OutputDebugStringA("monitor: the log's first frame goes by mail\n");
        // Noted for the destructor, which deletes the file.
        mailPictures_.push_back(picturePath);
        panel->SendLogsByMail(picturePath.c_str(), title);
        return;
    }
    // No picture of the log could be had: the alarm is still mailed, with the clip itself.
    platform::win32::OutputDebugStringA("monitor: no frame of the log; the clip goes by mail\n");
    panel->SendLogsByMail(lastClipPath_.c_str(), title);
}

// Offers the element a file name for its motion picture and mails the result at once. It returns 1
// only when the picture was saved; 0 means that no mail is owed, no usable path exists or the save
// failed.
int CMonitorMode::OnMotionPictureReady(capture::MotionPictureRecord* record) {
    if (!record) return 0;
    MonitorMailSettings settings;
    ReadMonitorMailSettings(settings, 0);
    if (!settings.bNotify) mailPending_ = 0;
    if (!mailPending_) return 0;
    const std::u16string path = PicturePath();
    // The path must leave room for its terminator in the record: at most kPathChars - 1 units
    // pass, so the 0 written below stays inside the array.
    if (path.empty() || path.size() >= capture::kPathChars) return 0;
    path.copy(record->path, capture::kPathChars - 1);
    record->path[path.size()] = 0;
    if (!Send(VCAP_SAVE_MOTION_PICTURE, reinterpret_cast<PixValue>(record), 0)) return 0;
    // Cleared only after a successful save. After a failed one the flag stays set, and
    // OnLogFinished can still mail a frame of the clip.
    mailPending_ = 0;
    platform::win32::OutputDebugStringA("monitor: the camera's motion picture goes by mail\n");
    mailPictures_.push_back(path);
    if (IMonitorLogPanel* panel = Panel()) {
        if (logTitle_.empty()) logTitle_ = LoadResString(kTextDefaultTitle);
        panel->SendLogsByMail(path.c_str(), logTitle_.c_str());
    }
    return 1;
}

// Names the picture after the current clip, in the temporary folder: a clip "x.mpg" gives "x.jpg".
// An empty result means that no temporary folder could be had, and both callers then send nothing.
std::u16string CMonitorMode::PicturePath() const {
    char16_t temp[kPathChars] = {};
    if (!platform::win32::GetTempPathW(kPathChars, temp) || !temp[0]) return {};
    std::u16string path = temp;
    CheckTrailingBackslashStr(path, 1);
    return path + fileTitleOf(lastClipPath_) + u".jpg";
}

void CMonitorMode::ShowMotionIndicator(int motion) {
    window_.ShowMotionIndicator(motion);
}

void CMonitorMode::SetMonitorControls(int monitorOn) {
    // The main skin keeps the watch box hidden outside monitor mode.
    if (PixObj watch = findControl("chck_monitor"))
        Pix0Inter(watch, kPixGroupElement, kPixShow, monitorOn ? 1 : 0, 0);
    for (const char* name : kMonitorLockedControls)
        if (PixObj c = findControl(name)) Pix0Inter(c, kPixGroupElement, kPixEnable, monitorOn ? 0 : 1, 0);
    // The condition as a whole picks the value: zoom is switched on only when monitor mode is off
    // and the product type is not 1. In every other case 0 is sent.
    Send(VCAP_SET_DIGITAL_ZOOM, GetProductType() != 1 && !monitorOn ? 1 : 0, 0);
    // The controls follow the state read back from the element, not the value just sent.
    window_.UpdateZoomControls(static_cast<int>(Send(VCAP_APPLY_DIGITAL_ZOOM, 0, 0)));
}

// Must run while the window's current mode is still 2. Detection stops first, because the stop
// reports the finished log at once and OnCaptureStatus files it only in mode 2.
void CMonitorMode::LeaveMonitorMode() {
    if (window_.GetCurrentMode() != 2) return;
    if (motionDetectionOn_) StopMotionDetection(1);
    Send(VCAP_SET_MONITOR_MODE, 0, 1);
}

void CMonitorMode::OnDiskLow() {
    // The element has stopped the recording itself: detection goes off without another stop.
    mailPending_ = 0;
    // The window's flag is cleared even when detection is off, since the recording has ended in
    // either case.
    window_.SetRecording(0);
    if (!motionDetectionOn_) return;
    motionDetectionOn_ = 0;
    Send(VCAP_RUN_MOTION_DETECT, 0, 0);
    if (captureMinTimer_) {
        user::KillTimer(window_.GetHwnd(), kCaptureMinTimer);
        captureMinTimer_ = 0;
    }
    setChecked("chck_monitor", false);
    ShowMotionIndicator(0);
}

// Takes the reports that need no answer. The data of a motion report points to an int and is
// ignored when null; unknown codes are passed over.
void CMonitorMode::OnCaptureStatus(int code, void* data) {
    switch (code) {
        case capture::kNotifyMotion:
            if (data) OnMotionChanged(*static_cast<const int*>(data));
            break;
        case capture::kNotifyRecordStopped:
            // The end of a recording made in another mode is not a monitor log, so it is not filed
            // here.
            if (window_.GetCurrentMode() == 2) OnLogFinished();
            break;
        case capture::kNotifyDiskLow:
            OnDiskLow();
            break;
        case capture::kNotifyRecordRefused:
            OnRecordRefused();
            break;
        default:
            break;
    }
}

// Takes the reports that need an answer. True means the report was handled and answer is set; with
// false, answer is left untouched for the caller.
bool CMonitorMode::OnCaptureEvent(int code, void* data, int& answer) {
    if (code == capture::kNotifyMotion) {
        if (data) OnMotionChanged(*static_cast<const int*>(data));
        answer = 1;
        return true;
    }
    if (code == capture::kNotifyMotionPicture) {
        answer = OnMotionPictureReady(static_cast<capture::MotionPictureRecord*>(data));
        return true;
    }
    return false;
}

void CMonitorMode::OnRecordRefused() {
    // A refused recording leaves no clip to show, so the mail owed for it is dropped.
    mailPending_ = 0;
}

}  // namespace hubvane
