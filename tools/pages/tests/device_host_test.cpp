// The pages through the device host: a slider moved on the Picture page of kvpages --device changes
// the picture that a running kvcapture --device delivers. Waits poll with generous hang guards.
#include "testing/device_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "tools/devhost/tests/host_processes.h"

namespace {

using namespace devhost_test;

TEST(PagesThroughTheDeviceHost, BrightnessSliderChangesTheRunningCapture) {
    const kv::testing::TempFolder folder("kvpages_test");
    const std::string& dir = folder.path();
    setenv("KV_STATE_DIR", (dir + "/state").c_str(), 1);  // kvpages installs into the shared registry
    kv::testing::DeviceHost host(KV_DEVHOST, dir);
    setenv("KV_DEVICE_SOCKET", host.socket().c_str(), 1);
    ASSERT_TRUE(host.ready()) << ReadFile(host.log());
    const std::string part = dir + "/clip.y4m.part";
    const pid_t capturing = Spawn({KV_CAPTURE, "--device", "--frames", "1000000", "--size", "160x120",
                                   "--format", "i420", "--output", dir + "/clip.y4m"},
                                  dir + "/capture.log");
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= 5; }))
        << ReadFile(dir + "/capture.log");
    Clip before = ReadClip(part, 160, 120);
    const size_t setAt = before.frames();
    const double lumaBefore = before.meanLuma(setAt - 1, 160 * 120);

    EXPECT_EQ(
        WaitExit(Spawn({KV_PAGES, "--device", "--headless", "--script", KV_SCRIPT}, dir + "/pages.log")), 0)
        << ReadFile(dir + "/pages.log");
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= setAt + 10; }));
    Clip after = ReadClip(part, 160, 120);
    EXPECT_GT(after.meanLuma(after.frames() - 1, 160 * 120), lumaBefore + 5);

    kill(capturing, SIGKILL);
    waitpid(capturing, nullptr, 0);
    host.stop();
}

}  // namespace
