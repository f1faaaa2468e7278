// End to end: the camera's frames through the bus, the driver's pipeline and the pin into a client.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "driver/core/driver_counters.h"
#include "driver/core/property_sets.h"
#include "platform/camera/camera_descriptors.h"

namespace driver::core::testing {
namespace {

class CaptureStreamTest : public DriverFixture {};

constexpr ULONG kProcAmpValue = offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value);

TEST_F(CaptureStreamTest, FramesFlowInEveryFormatOfADirectSize) {
    struct Case {
        int range;
        ULONG bytes;
    };
    // 320 x 240 I420 and YUY2, 160 x 120 IYUV.
    for (const Case c : {Case{9, 115200}, Case{11, 153600}, Case{13, 28800}}) {
        SCOPED_TRACE(c.range);
        HANDLE filter = OpenFilter();
        HANDLE pin = nullptr;
        ASSERT_EQ(CreatePin(filter, Intersect(filter, c.range), &pin), STATUS_SUCCESS);
        int empty = 0;
        auto frames = Capture(pin, 5, c.bytes, &empty);
        ASSERT_EQ(frames.size(), 5u) << "empty frames: " << empty;
        // Not a flat picture: the test pattern made it through.
        const auto& f = frames.back();
        EXPECT_NE(std::count(f.begin(), f.end(), f[0]), static_cast<long>(f.size()));
        Close(pin);
        Close(filter);
    }
}

// Mean of a plane region of an I420 frame (x0..x1 of each row, every row).
double Mean(const std::vector<BYTE>& f, size_t offset, int width, int height, int x0, int x1) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = x0; x < x1; ++x) sum += f[offset + static_cast<size_t>(y) * width + x];
    }
    return sum / (static_cast<double>(height) * (x1 - x0));
}

TEST_F(CaptureStreamTest, PictureFollowsBrightnessColourAndMirror) {
    constexpr int kW = 160, kH = 120;
    constexpr ULONG kBytes = kW * kH * 3 / 2;
    constexpr size_t kU = kW * kH;
    HANDLE filter = OpenFilter();
    auto capture = [&] {
        HANDLE pin = nullptr;
        EXPECT_EQ(CreatePin(filter, Intersect(filter, 12), &pin), STATUS_SUCCESS);
        auto frames = Capture(pin, 3, kBytes);
        Close(pin);
        return frames.empty() ? std::vector<BYTE>(kBytes) : frames.back();
    };
    ASSERT_EQ(
        SetItem(filter, PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kProcAmpValue, 20),
        STATUS_SUCCESS);
    const std::vector<BYTE> dark = capture();
    ASSERT_EQ(SetItem(filter, PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS,
                      kProcAmpValue, 110),
              STATUS_SUCCESS);
    const std::vector<BYTE> bright = capture();
    EXPECT_GT(Mean(bright, 0, kW, kH, 0, kW), Mean(dark, 0, kW, kH, 0, kW) + 10);

    // Colour off: chroma flat at the middle.
    auto chromaSpread = [&](const std::vector<BYTE>& f) {
        int spread = 0;
        for (size_t i = kU; i < kBytes; ++i) spread = std::max(spread, std::abs(f[i] - 128));
        return spread;
    };
    EXPECT_GT(chromaSpread(bright), 20);
    ASSERT_EQ(
        SetItem(filter, PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_COLORENABLE, kProcAmpValue, 0),
        STATUS_SUCCESS);
    const std::vector<BYTE> grey = capture();
    EXPECT_LE(chromaSpread(grey), 2);

    // Mirror: the bars' left and right swap over (upper half of the pattern, luma).
    const double left = Mean(grey, 0, kW, kH / 2, 0, kW / 4);
    const double right = Mean(grey, 0, kW, kH / 2, kW * 3 / 4, kW);
    ASSERT_EQ(SetItem(filter, PROPSETID_CAMCTRL, KSPROPERTY_CAMCTRL_MIRROR, kCamCtrlValueOffset, 1),
              STATUS_SUCCESS);
    const std::vector<BYTE> mirrored = capture();
    const double mirroredLeft = Mean(mirrored, 0, kW, kH / 2, 0, kW / 4);
    const double mirroredRight = Mean(mirrored, 0, kW, kH / 2, kW * 3 / 4, kW);
    EXPECT_GT(std::abs(left - right), 20);
    EXPECT_LT((left - right) * (mirroredLeft - mirroredRight), 0);
}

// Damaged packets show in the counters the diagnostic item hands to user mode; a short buffer gets none.
TEST_F(CaptureStreamTest, DiagnosticItemCountsDamagedPackets) {
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 13), &pin), STATUS_SUCCESS);
    bus_->injectPacketErrors(platform::camera::kVideoEndpoint, 3, USBD_STATUS_CRC, 10);
    ASSERT_EQ(Capture(pin, 4, 28800).size(), 4u);

    KSPROPERTY p{PROPSETID_KVDIAG, KSPROPERTY_KVDIAG_COUNTERS, KSPROPERTY_TYPE_GET};
    DriverCounters c{};
    ULONG n = 0;
    ASSERT_EQ(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &p, sizeof(p), &c, sizeof(c), &n),
              STATUS_SUCCESS);
    EXPECT_EQ(n, sizeof(c));
    EXPECT_EQ(c.packetErrors, 3);
    EXPECT_GE(c.framesWrongSize, 1);
    EXPECT_GE(c.framesQueued, 4);
    EXPECT_GE(c.framesDelivered, 4);
    EXPECT_GT(c.transfers, 0);

    LONGLONG small[2] = {};
    EXPECT_FALSE(NT_SUCCESS(
        KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &p, sizeof(p), small, sizeof(small), &n)));
    p.Flags = KSPROPERTY_TYPE_SET;
    EXPECT_FALSE(
        NT_SUCCESS(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &p, sizeof(p), &c, sizeof(c), &n)));
}

// A reconfiguration on another thread (a property, a rate change) can hold the transport paused just when
// the pin's first process step takes the queued buffers: the step makes the ring all the same, and the
// resume starts the stream. Before, the resume found no transfer to re-arm and the step never came again.
TEST_F(CaptureStreamTest, APauseAroundTheFirstProcessStepStillStartsTheStream) {
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 13), &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);  // no buffer yet: no process step, no ring
    TransportState& t = *ActiveDeviceContext()->transport;
    ASSERT_EQ(StartStopStreaming(&t, true), STATUS_SUCCESS);
    ReadRing ring(*this, pin, 28800);
    ring.QueueAll();
    LARGE_INTEGER step;
    step.QuadPart = -10 * platform::kernel::kTicksPerMillisecond;
    for (int i = 0;
         i < 1000 && InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&t.transfers[0]),
                                                       nullptr, nullptr) == nullptr;
         ++i) {
        KeDelayExecutionThread(KernelMode, FALSE, &step);
    }
    const bool made = t.transfers[0] != nullptr;
    EXPECT_TRUE(made) << "the process step made no ring while the transport was paused";
    EXPECT_EQ(StartStopStreaming(&t, false), STATUS_SUCCESS);
    int whole = 0;
    for (int n = 0; made && n < 12 && whole < 3; ++n) {
        const int i = n % ReadRing::kBuffers;
        DWORD bytes = 0;
        if (!GetOverlappedResult(pin, &ring.overlapped[i], &bytes, TRUE)) break;
        if (ring.headers[i].Header.DataUsed == 28800) ++whole;
        ring.Queue(i);
    }
    EXPECT_EQ(whole, made ? 3 : 0);
    // Stopping gives every read back before the ring's buffers go.
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    for (int i = 0; i < ReadRing::kBuffers; ++i) {
        DWORD bytes = 0;
        GetOverlappedResult(pin, &ring.overlapped[i], &bytes, TRUE);
    }
}

}  // namespace
}  // namespace driver::core::testing
