// Monitor mode (mode 2): motion reported by the capture element starts a log recording named after the
// date and time and sounds the alarm; the end of the motion (after the minimum time) stops it, the log is
// filed in the monitor albums and a picture of it is mailed when the user asked for that.
#pragma once

#include <string>
#include <vector>

#include "app/shell/windows/skin_binding.h"
#include "capture/pix_capture.h"
#include "platform/user/user_types.h"

namespace capture {
struct MotionPictureRecord;
}

namespace hubvane {

class CMainWindow;
class IMonitorLogPanel;

class CMonitorMode {
  public:
    static constexpr UINT_PTR kCaptureMinTimer = 12;

    explicit CMonitorMode(CMainWindow& window);
    // LeaveMonitorMode, then the mailed pictures are deleted, last first.
    ~CMonitorMode();
    CMonitorMode(const CMonitorMode&) = delete;
    CMonitorMode& operator=(const CMonitorMode&) = delete;

    // chck_monitor (event 1000): detection off (closing a running log) when on, else on.
    PixValue OnMonitorCheck(PixObj control, PixValue event, PixValue data);
    void StartMotionDetection();
    void StopMotionDetection(int closeLog);
    // Status or event 1246 (ignored outside mode 2).
    void OnMotionChanged(int motion);
    void StartMotionRecord();
    void StartRecordLog();
    void StopRecordLog();
    // In full screen: the floating close button above every window of its parent.
    void KeepCloseButtonOnTop();
    void OnCaptureMinTimer();
    // Status 1243 in mode 2: the log is filed, and its first picture mailed when none was yet.
    void OnLogFinished();
    // Event 1247: 1 when the motion picture was saved and mailed (the element then saves nothing itself).
    int OnMotionPictureReady(capture::MotionPictureRecord* record);
    void ShowMotionIndicator(int motion);
    void SetMonitorControls(int monitorOn);
    void LeaveMonitorMode();
    // The capture element's status codes that concern monitor mode: 1246, 1243 (in mode 2), 1240, 1233.
    void OnCaptureStatus(int code, void* data);
    // Its events 1246 and 1247: true when handled, with the answer for the element.
    bool OnCaptureEvent(int code, void* data, int& answer);
    // Status 1240: the element stopped the recording for want of disk space; detection goes off.
    void OnDiskLow();
    // Status 1233: the recording did not start.
    void OnRecordRefused();

    int IsMotionDetectionOn() const { return motionDetectionOn_; }
    int IsMailPending() const { return mailPending_; }
    int LastMotionState() const { return lastMotionState_; }
    int IsMinTimerRunning() const { return captureMinTimer_ != 0; }
    const std::u16string& LastClipPath() const { return lastClipPath_; }
    const std::u16string& LogTitle() const { return logTitle_; }
    const std::vector<std::u16string>& MailPictures() const { return mailPictures_; }

  private:
    PixValue Send(capture::VcapCommand command, PixValue p1, PixValue p2);
    int ElementRecording();
    IMonitorLogPanel* Panel();
    // Temporary folder + the clip's file title + ".jpg".
    std::u16string PicturePath() const;
    static void CaptureMinTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

    CMainWindow& window_;
    int motionDetectionOn_ = 0;
    int lastMotionState_ = 0;
    int mailPending_ = 0;
    int captureMinTime_ = 0;
    UINT_PTR captureMinTimer_ = 0;
    std::u16string lastClipPath_, logTitle_;
    std::vector<std::u16string> mailPictures_;
    inline static CMonitorMode* instance_ = nullptr;
};

}  // namespace hubvane
