// The snapshot-button thread: waits in 50 ms cycles for the snapshot event that the camera driver
// signals and posts WM_SNAPSHOT_NOTIFY to the main window for each cycle that saw it. With KV_TRACE the
// debug output says, per message, the program's clock when the event was seen and when it was posted.
#pragma once

#include "app/shell/camera/worker_thread.h"

namespace hubvane {

class CNotifyThread : public CWorkerThread {
  public:
    // Created suspended: nothing runs until Resume.
    CNotifyThread();
    ~CNotifyThread() override;

    // The manual-reset snapshot event: the main window registers it with the camera driver, which sets
    // it; the thread waits on it.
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
