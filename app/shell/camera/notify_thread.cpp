// Snapshot-button thread.
#include "app/shell/camera/notify_thread.h"

#include <cstdio>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace hubvane {

using namespace platform::win32;

namespace {
// Turns a signalled event into a message for the main window, on a thread of its own. The
// constructor creates both events before the thread is resumed, Run polls them in turn, and Stop
// or the destructor sets the quit event to end the loop. The handles are closed only after the
// thread has ended.
constexpr DWORD kCycleMs = 50;
}

CNotifyThread::CNotifyThread() : CWorkerThread(true) {
    // Manual reset keeps the event set until Run clears it, so several signals before that point
    // give a single message.
    m_snapshotEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(m_snapshotEvent);
    ResetEvent(m_quitEvent);
}

CNotifyThread::~CNotifyThread() {
    // The thread must be gone before its events are.
    if (!IsFinished()) {
        SetEvent(m_quitEvent);
        JoinBeforeDestroy();
    }
    if (m_snapshotEvent) CloseHandle(m_snapshotEvent);
    if (m_quitEvent) CloseHandle(m_quitEvent);
}

int CNotifyThread::Stop() {
    SetEvent(m_quitEvent);
    WaitForExit();
    return 1;
}

void CNotifyThread::Run() {
    for (;;) {
        // Up to one cycle for the snapshot event; the quit event is looked at after each.
        if (WaitForSingleObject(m_snapshotEvent, kCycleMs) == WAIT_OBJECT_0) {
            const DWORD seen = GetTickCount();
            platform::user::PostMessageW(AppContext::GetMainHwnd(), WM_SNAPSHOT_NOTIFY, 0, 0);
            const DWORD posted = GetTickCount();
            ResetEvent(m_snapshotEvent);
            char line[96];
            std::snprintf(line, sizeof line, "snapshot event at %u ms, WM_SNAPSHOT_NOTIFY posted at %u ms\n",
                          static_cast<unsigned>(seen), static_cast<unsigned>(posted));
            OutputDebugStringA(line);
        }
        // A zero timeout only looks at the event. The wait above sets the pace, so a quit request
        // is noticed after roughly 50 ms at most.
        if (WaitForSingleObject(m_quitEvent, 0) == WAIT_OBJECT_0) return;
    }
}

}  // namespace hubvane
