// The snapshot-button thread: waits in 50 ms cycles for the snapshot event that the camera driver
// signals and posts WM_SNAPSHOT_NOTIFY to the main window for each cycle that saw it.
#pragma once

#include "app/shell/worker_thread.h"

namespace hubvane {

class CNotifyThread : public CWorkerThread {
  public:
    // Created suspended: nothing runs until Resume.
    CNotifyThread();
    ~CNotifyThread() override;

    // The manual-reset event registered with the camera driver.
    HANDLE GetSnapshotEvent() const { return m_snapshotEvent; }
    // Signals the quit event and waits for the thread to end.
    int Stop() override;

  protected:
    void Run() override;

  private:
    HANDLE m_snapshotEvent = nullptr;
    HANDLE m_quitEvent = nullptr;
};

}  // namespace hubvane
