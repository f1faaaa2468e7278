// What monitor mode asks of the monitor album panel: file a finished log, sound and stop the alarm, mail a
// picture of a log. The panel of mode 2 implements it; the shell finds it through GetPanel(2).
#pragma once

namespace hubvane {

class IMonitorLogPanel {
  public:
    // True when the last album insertion gave a valid index.
    virtual bool AddRecordedLog(const char16_t* path, const char16_t* title) = 0;
    // True when a player was started.
    virtual bool StartAlarmSound() = 0;
    virtual void StopAlarmSound() = 0;
    // True when the mail sender was started.
    virtual bool SendLogsByMail(const char16_t* attachment, const char16_t* title) = 0;

  protected:
    ~IMonitorLogPanel() = default;
};

}  // namespace hubvane
