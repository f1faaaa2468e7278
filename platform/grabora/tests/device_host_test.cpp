// The library through a device host started by the test: the camera is listed, streams and answers
// its effect items from the other process.
#include "testing/device_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/grabora/grabora.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/user_api.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

using namespace platform::grabora;
using namespace platform::ks;

namespace {

// Runs the public entry points against a device host in another process. The fixture starts the
// host and points the library at its socket; the test then enumerates, opens, connects, previews,
// grabs a picture and queries a property, in that order.
constexpr GUID kEffectsSet = PROPSETID_CAMEFFECTS;

using kv::testing::WaitFor;

class GraboraDeviceHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = std::make_unique<kv::testing::DeviceHost>(KV_DEVHOST, dir_.path());
        ASSERT_TRUE(host_->ready()) << kv::testing::ReadFile(host_->log());
        // The socket path and the backend must both be set before the library is initialised, so
        // that it looks for devices in this host.
        setenv("KV_DEVICE_SOCKET", host_->socket().c_str(), 1);
        KsSetBackend(KsBackend::DeviceHost);
        ASSERT_EQ(GraboraInitialize(), 1);
    }
    void TearDown() override {
        // The library lets go while the host still runs; the backend choice is global and is put
        // back for later tests.
        GraboraUninitialize();
        host_.reset();
        KsSetBackend(KsBackend::Automatic);
    }
    // Declared before the host, so the folder is destroyed after it.
    kv::testing::TempFolder dir_{"grabora_host"};
    std::unique_ptr<kv::testing::DeviceHost> host_;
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
    // Pictures arrive on another thread, so the test polls until one can be grabbed.
    ASSERT_TRUE(WaitFor([] { return GraboraCanGrabDib() == 1; }));
    DWORD size = 0;
    EXPECT_EQ(GraboraGrabPackedDib(&size, nullptr), 0);
    // A null buffer only asks for the size: a 40-byte header plus 120 rows of 480 bytes, which
    // need no padding, makes 57640.
    EXPECT_EQ(size, 40u + 160u * 3 * 120);

    BYTE request[280] = {};
    ULONG bytes = 0;
    // The same buffer serves as request and reply, and the answer is then read from byte 24.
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
