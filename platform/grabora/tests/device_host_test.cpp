// The library through a device host started by the test: the camera is listed, streams and answers
// its effect items from the other process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/grabora/grabora.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/user_api.h"

using namespace platform::grabora;
using namespace platform::ks;

namespace {

constexpr GUID kEffectsSet = PROPSETID_CAMEFFECTS;

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class GraboraDeviceHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/grabora_host.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string socket = dir_ + "/host.socket";
        setenv("KV_DEVICE_SOCKET", socket.c_str(), 1);
        KsSetBackend(KsBackend::DeviceHost);
        host_ = fork();
        if (host_ == 0) {
            const std::string log = dir_ + "/host.log";
            FILE* f = std::fopen(log.c_str(), "w");
            if (f) dup2(fileno(f), 1), dup2(fileno(f), 2);
            execl(KV_DEVHOST, KV_DEVHOST, "--socket", socket.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(waitFor([&] {
            const int fd = wire::connectTo(socket);
            if (fd >= 0) close(fd);
            return fd >= 0;
        }));
        ASSERT_EQ(GraboraInitialize(), 1);
    }
    void TearDown() override {
        GraboraUninitialize();
        if (host_ > 0) {
            kill(host_, SIGTERM);
            waitpid(host_, nullptr, 0);
        }
        KsSetBackend(KsBackend::Automatic);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    pid_t host_ = 0;
};

TEST_F(GraboraDeviceHostTest, TheHostsCameraStreamsAndAnswersItsEffectItems) {
    CaptureDeviceRecord video[kGraboraMaxDevices] = {}, audio[kGraboraMaxDevices] = {};
    ASSERT_GE(GraboraEnumerateDevices(video, kGraboraMaxDevices, audio, kGraboraMaxDevices), 1);
    EXPECT_NE(platform::base::toUtf8(video[0].devicePath).find("vid_"), std::string::npos);
    int scratch = 0, extra = 0;
    ASSERT_EQ(GraboraOpenVideoDevice(video[0].friendlyName, video[0].reference, &scratch, &extra), 0);
    ASSERT_EQ(GraboraConnect(video[0].reference, audio[0].reference, 0), 1);
    ASSERT_NE(GraboraSetCaptureSize(160, 120), 0);
    ASSERT_EQ(GraboraStartPreview(0), 0);
    ASSERT_TRUE(waitFor([] { return GraboraCanGrabDib() == 1; }));
    DWORD size = 0;
    EXPECT_EQ(GraboraGrabPackedDib(&size, nullptr), 0);
    EXPECT_EQ(size, 40u + 160u * 3 * 120);

    BYTE request[280] = {};
    ULONG bytes = 0;
    ASSERT_GE(
        GraboraGetProperty(&kEffectsSet, 0x01, request, sizeof request, request, sizeof request, &bytes), 0);
    EXPECT_GT(bytes, 0u);
    int32_t canZoom = 0;
    std::memcpy(&canZoom, request + 24, 4);
    EXPECT_EQ(canZoom, 1);
    EXPECT_EQ(GraboraStopGraph(), 0);
    GraboraReleaseDevices();
}

}  // namespace
