// The snapshot-button thread on the virtual clock.
#include "app/shell/camera/notify_thread.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace {

using namespace platform::win32;
namespace user = platform::user;

// Signals the snapshot-button thread's event by hand and counts the WM_SNAPSHOT_NOTIFY messages
// that reach a hidden popup registered as the main window. SetUp switches to the automatic clock
// before anything sleeps, and TearDown restores the real one for later tests. A thread starts
// suspended, so each test decides when its cycles begin by calling Resume. The time limits are
// clock time from GetTickCount.
class AppShellNotifyThread : public ::testing::Test {
  protected:
    void SetUp() override {
        setClockMode(ClockMode::Automatic);
        hubvane::AppContext::ResetForTest();
        window = user::CreateWindowExW(0, u"Static", u"", user::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
        hubvane::AppContext::SetMainHwndForTest(window);
    }
    void TearDown() override {
        user::DestroyWindow(window);
        hubvane::AppContext::ResetForTest();
        setClockMode(ClockMode::Real);
    }
    // Takes every snapshot message waiting now.
    int drain() {
        int n = 0;
        user::MSG msg{};
        // Equal limits restrict the removal to snapshot messages; the count is how many were
        // queued.
        while (user::PeekMessageW(&msg, window, hubvane::WM_SNAPSHOT_NOTIFY, hubvane::WM_SNAPSHOT_NOTIFY,
                                  user::PM_REMOVE))
            ++n;
        return n;
    }
    // Sleeps in 1 ms steps of clock time until a message came; the clock time it took.
    DWORD waitForMessage(int& count) {
        DWORD t0 = GetTickCount();
        for (int i = 0; i < 5000 && count == 0; ++i) {
            count += drain();
            if (!count) Sleep(1);
        }
        return GetTickCount() - t0;
    }
    HWND window = nullptr;
};

TEST_F(AppShellNotifyThread, SignalBeforeResumeIsSeenOnTheFirstCycle) {
    hubvane::CNotifyThread thread;
    SetEvent(thread.GetSnapshotEvent());
    SetEvent(thread.GetSnapshotEvent());  // two signals before the first cycle make one message
    Sleep(200);                           // still suspended: nothing is posted
    EXPECT_EQ(drain(), 0);
    ASSERT_EQ(thread.Resume(), 1);
    int count = 0;
    DWORD took = waitForMessage(count);
    EXPECT_EQ(count, 1);
    // One cycle of 50 ms plus the 1 ms step in which waitForMessage polls.
    EXPECT_LE(took, 51u);
    // The thread reset the event: no second message.
    Sleep(200);
    EXPECT_EQ(drain(), 0);
    // The zero wait times out because the event is no longer signalled.
    EXPECT_EQ(WaitForSingleObject(thread.GetSnapshotEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    thread.Stop();
}

TEST_F(AppShellNotifyThread, EachPressReachesTheWindowWithinOneCycle) {
    hubvane::CNotifyThread thread;
    ASSERT_EQ(thread.Resume(), 1);
    for (int press = 0; press < 3; ++press) {
        // Gives pauses of 17, 34 and 51 ms, the last one just over a whole cycle.
        Sleep(17 * static_cast<DWORD>(press + 1));  // at different points of the cycle
        SetEvent(thread.GetSnapshotEvent());
        int count = 0;
        DWORD took = waitForMessage(count);
        EXPECT_EQ(count, 1) << press;
        EXPECT_LE(took, 51u) << press;
        // Over two cycles long, so a message posted twice for one press would be caught.
        Sleep(120);
        EXPECT_EQ(drain(), 0) << press;
    }
    thread.Stop();
}

TEST_F(AppShellNotifyThread, StopEndsTheThreadWithinOneCycle) {
    hubvane::CNotifyThread thread;
    ASSERT_EQ(thread.Resume(), 1);
    Sleep(30);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(thread.Stop(), 1);
    // Stop returns after the thread has ended, so the elapsed time includes the rest of the cycle
    // it was in.
    EXPECT_LE(GetTickCount() - t0, 50u);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(thread.WaitForExit(), 0u);
}

TEST_F(AppShellNotifyThread, AThreadNeverResumedEndsWithoutRunning) {
    {
        hubvane::CNotifyThread thread;
        // The event is signalled while the thread is suspended, so a thread that ran even once
        // during destruction would post a message and fail the last check.
        SetEvent(thread.GetSnapshotEvent());
    }  // destroyed while suspended
    auto stopped = std::make_unique<hubvane::CNotifyThread>();
    // The qualified name calls the base class's Stop directly, whatever CNotifyThread itself
    // declares.
    EXPECT_EQ(stopped->CWorkerThread::Stop(), 1);
    EXPECT_TRUE(stopped->IsFinished());
    stopped.reset();
    Sleep(100);
    // Covers both threads above, since they share the one window.
    EXPECT_EQ(drain(), 0);
}

}  // namespace
