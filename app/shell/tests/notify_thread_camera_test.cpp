// The snapshot-button thread woken by the camera's button: its one event armed with the driver, on the
// virtual clock.
#include <gtest/gtest.h>

#include "app/shell/camera/notify_thread.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/tests/camera_fixture.h"
#include "platform/user/user.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace {

using namespace platform::win32;
namespace user = platform::user;
namespace ks = platform::ks;

// Runs the snapshot-button thread against the fixture's camera: a button press signals the
// thread's event through the driver, and the thread posts WM_SNAPSHOT_NOTIFY to a hidden popup
// registered as the main window. SetUp makes that window before it opens the camera filter, and
// arm needs the open filter. drain then counts what reached the window.
class AppShellNotifyThreadOnCamera : public kvtest::CameraFixture {
  protected:
    void SetUp() override {
        CameraFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before path_ is used.
        if (HasFatalFailure()) return;
        hubvane::AppContext::ResetForTest();
        window_ = user::CreateWindowExW(0, u"Static", u"", user::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
        hubvane::AppContext::SetMainHwndForTest(window_);
        ASSERT_EQ(ks::KsOpenFilter(path_, &filter_), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (filter_) CloseHandle(filter_);
        user::DestroyWindow(window_);
        hubvane::AppContext::ResetForTest();
        CameraFixture::TearDown();
    }
    // Arms the camera's still button with `event`, as the main window does: ids from 16 up.
    void arm(HANDLE event) {
        data_.NotificationType = KSEVENTF_EVENT_HANDLE;
        data_.EventHandle.Event = event;
        KSEVENT request{KSEVENTSETID_StillButton, kStillButtonFirstId, KSEVENT_TYPE_ENABLE};
        DWORD returned = 0;
        // The driver gets the event handle through data_, a member of the fixture, so the
        // structure outlives this call.
        ASSERT_TRUE(DeviceIoControl(filter_, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data_,
                                    sizeof(data_), &returned, nullptr));
    }
    int drain() {
        int n = 0;
        user::MSG msg{};
        // Equal lower and upper limits take out snapshot messages and leave the others in the
        // queue.
        while (user::PeekMessageW(&msg, window_, hubvane::WM_SNAPSHOT_NOTIFY, hubvane::WM_SNAPSHOT_NOTIFY,
                                  user::PM_REMOVE))
            ++n;
        return n;
    }
    HWND window_ = nullptr;
    HANDLE filter_ = nullptr;
    KSEVENTDATA data_{};
};

TEST_F(AppShellNotifyThreadOnCamera, TheCamerasButtonWakesTheThreadWithinOneCycle) {
    hubvane::CNotifyThread thread;
    // Armed before the thread is resumed, so no press can come before the driver knows the event.
    arm(thread.GetSnapshotEvent());
    ASSERT_EQ(thread.Resume(), 1);
    for (int press = 0; press < 3; ++press) {
        // Gives pauses of 13, 26 and 39 ms.
        Sleep(13 * static_cast<DWORD>(press + 1));  // at different points of the thread's cycle
        const DWORD pressed = GetTickCount();
        ASSERT_TRUE(camera_->pressStillButton());
        int count = 0;
        for (int i = 0; i < 5000 && count == 0; ++i) {
            count += drain();
            if (!count) Sleep(1);
        }
        const DWORD took = GetTickCount() - pressed;
        EXPECT_EQ(count, 1) << press;
        EXPECT_LE(took, 50u) << press;
        EXPECT_LE(took, 1u) << press;  // the thread waits on that very event: no cycle to wait for
        // Longer than two 50 ms cycles, so a second message for the same press would show up in
        // the next drain.
        Sleep(120);
        EXPECT_EQ(drain(), 0) << press;
        // A zero wait that times out proves the event is no longer signalled, so the next round
        // starts from a clean state.
        EXPECT_EQ(WaitForSingleObject(thread.GetSnapshotEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << press;
    }
    thread.Stop();
}

}  // namespace
