// Snapshot-button thread.
#include "app/shell/camera/notify_thread.h"

#include <cstdio>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace hubvane {

using namespace platform::win32;

namespace {
constexpr DWORD kCycleMs = 50;
}

CNotifyThread::CNotifyThread() : CWorkerThread(true) {
    m_snapshotEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_driverEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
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
    if (m_driverEvent) platform::kernel::closeHandle(m_driverEvent);
}

int CNotifyThread::Stop() {
    SetEvent(m_quitEvent);
    WaitForExit();
    return 1;
}

void CNotifyThread::Run() {
    PKEVENT driver = m_driverEvent ? platform::kernel::eventFromHandle(m_driverEvent) : nullptr;
    for (;;) {
        // The driver's event is waited on (its press is seen at once), the program's looked at each cycle.
        bool signalled;
        if (driver) {
            LARGE_INTEGER timeout;
            timeout.QuadPart = -static_cast<LONGLONG>(kCycleMs) * 10'000;
            signalled =
                KeWaitForSingleObject(driver, UserRequest, UserMode, FALSE, &timeout) == STATUS_SUCCESS;
            signalled = WaitForSingleObject(m_snapshotEvent, 0) == WAIT_OBJECT_0 || signalled;
        } else {
            signalled = WaitForSingleObject(m_snapshotEvent, kCycleMs) == WAIT_OBJECT_0;
        }
        if (signalled) {
            const DWORD seen = GetTickCount();
            platform::user::PostMessageW(AppContext::GetMainHwnd(), WM_SNAPSHOT_NOTIFY, 0, 0);
            const DWORD posted = GetTickCount();
            ResetEvent(m_snapshotEvent);
            if (driver) KeClearEvent(driver);
            char line[96];
            std::snprintf(line, sizeof line, "snapshot event at %u ms, WM_SNAPSHOT_NOTIFY posted at %u ms\n",
                          static_cast<unsigned>(seen), static_cast<unsigned>(posted));
            OutputDebugStringA(line);
        }
        if (WaitForSingleObject(m_quitEvent, 0) == WAIT_OBJECT_0) return;
    }
}

}  // namespace hubvane
