// The main window's camera start-up: the device table and presence marks from Profile.lum and the device
// list, and the snapshot-button thread posting to the main window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "app/shell/camera/device_table.h"
#include "app/shell/camera/notify_thread.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "framework_fixture.h"
#include "platform/user/user.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace {

using namespace hubvane;
using hubvane::test::FrameworkApp;
namespace user = platform::user;

// Points KV_SETUPAPI_DEVICES at a file in the sandbox for as long as the object lives. The
// variable belongs to the whole process, so the destructor unsets it to keep one test's devices
// out of the next. Declare it before the window: it is then set when Create runs and, by reverse
// destruction order, outlives the window.
struct DeviceList {
    DeviceList(const Sandbox& box, const std::string& lines) {
        box.write(box.root() + "/devices.txt", lines);
        ::setenv("KV_SETUPAPI_DEVICES", (box.root() + "/devices.txt").c_str(), 1);
    }
    ~DeviceList() { ::unsetenv("KV_SETUPAPI_DEVICES"); }
};

// The ids are lower case here and upper case in the device lists, so a match has to ignore case.
const char kProfile[] =
    "[Device Info]\nDevice Count=3\n"
    "0=TLX600\nVID0=vid_0c45\nPID0=pid_6001\n"
    "1=TLX700\nVID1=vid_0c45\nPID1=pid_6002\nShow1=17\n"
    "2=Other\nVID2=vid_1234\nPID2=pid_0001\n";

TEST(HubvaneMainWindowCamera, CreateMarksTheInstalledCameraAndRunsTheSnapshotThread) {
    FrameworkApp app;
    app.write(app.c("Program Files/Hubvane/Profile.lum"), kProfile);
    // Entries 0 and 1 share vid_0c45, so the product id has to decide: 6002 marks entry 1 and
    // leaves entry 0 absent.
    DeviceList list(app, "USB\\VID_0C45&PID_6002&REV_0100|USB\\VID_0C45&PID_6002\n");
    auto window = std::make_unique<CMainWindow>();
    AppContext::SetMainWindow(window.get());
    ASSERT_EQ(window->Create(), 1);
    CDeviceTable* table = window->GetDeviceTable();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Count(), 3);
    EXPECT_EQ(window->IsCameraInstalled(), 1);
    EXPECT_EQ(table->Record(0).present, 0);
    EXPECT_EQ(table->Record(1).present, 1);
    EXPECT_EQ(table->Record(2).present, 0);
    ASSERT_TRUE(window->GetCaptureControl());
    EXPECT_EQ(window->StartCamera(), 0);  // no capture element here

    // The driver's signal reaches the main window as WM_SNAPSHOT_NOTIFY.
    HWND main = AppContext::GetMainHwnd();
    ASSERT_TRUE(main);
    platform::win32::SetEvent(window->GetNotifyThread()->GetSnapshotEvent());
    bool posted = false;
    for (int i = 0; i < 10000 && !posted; ++i) {  // hang guard only
        user::MSG msg{};
        // The filter's lower and upper bounds are the same message, so other messages stay queued.
        // The thread posts at its own pace, hence the polling with a 1 ms sleep between tries.
        posted = user::PeekMessageW(&msg, main, WM_SNAPSHOT_NOTIFY, WM_SNAPSHOT_NOTIFY, user::PM_REMOVE);
        if (!posted) platform::win32::Sleep(1);
    }
    EXPECT_TRUE(posted);
    window.reset();  // stops the thread
}

TEST(HubvaneMainWindowCamera, NoCameraLeavesEveryEntryAbsent) {
    FrameworkApp app;
    app.write(app.c("Program Files/Hubvane/Profile.lum"), kProfile);
    // Neither the vendor nor the product id occurs in kProfile, so no record may be marked.
    DeviceList list(app, "USB\\VID_046D&PID_0825\n");
    auto window = std::make_unique<CMainWindow>();
    AppContext::SetMainWindow(window.get());
    window->Create();
    EXPECT_EQ(window->IsCameraInstalled(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window->GetDeviceTable()->Record(i).present, 0) << i;
}

}  // namespace
