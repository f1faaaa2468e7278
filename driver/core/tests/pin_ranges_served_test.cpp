// Every data range the pin offers, at its slowest usual and its fastest rate, with the module the
// fixture's driver makes (no effect components): either refused before streaming or served.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "driver/effects/digital_zoom.h"
#include "platform/kernel/clock.h"

namespace driver::core::testing {
namespace {

class PinRangesServedTest : public DriverFixture {
  protected:
    // Waits for a queued read; false when none completes within `clockTime` (a hang guard only).
    static bool WaitForRead(OVERLAPPED* o, LONGLONG clockTime) {
        const LONGLONG deadline = platform::kernel::now() + clockTime;
        LARGE_INTEGER step;
        step.QuadPart = -10000;
        while (static_cast<NTSTATUS>(o->Internal) == STATUS_PENDING) {
            if (platform::kernel::now() > deadline) return false;
            KeDelayExecutionThread(KernelMode, FALSE, &step);
        }
        return true;
    }

    // Runs the pin and reads up to `count` full frames; the count read. *runStatus gets RUN's answer.
    int RunAndRead(HANDLE pin, ULONG frameBytes, int count, NTSTATUS* runStatus) {
        ReadRing ring(*this, pin, frameBytes);
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
        ring.QueueAll();
        *runStatus = KsSetPinState(pin, KSSTATE_RUN);
        int full = 0;
        for (int n = 0; NT_SUCCESS(*runStatus) && full < count && n < count * 4; ++n) {
            const int i = n % ReadRing::kBuffers;
            if (!WaitForRead(&ring.overlapped[i], 100000000)) break;  // 10 s of clock time
            if (ring.headers[i].Header.DataUsed == frameBytes) ++full;
            ring.Queue(i);
        }
        KsSetPinState(pin, KSSTATE_PAUSE);
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        for (int i = 0; i < ReadRing::kBuffers; ++i) {
            EXPECT_TRUE(WaitForRead(&ring.overlapped[i], 100000000)) << "a read left pending after stop";
        }
        return full;
    }
};

TEST_F(PinRangesServedTest, CameraSizesServedAndPreScaledSizesRefusedBeforeStreaming) {
    for (int range = 0; range < kDataRangeCount; ++range) {
        const KS_DATARANGE_VIDEO& r = PinDataRange(range);
        const LONG width = r.VideoInfoHeader.bmiHeader.biWidth;
        // 176 x 144 and 352 x 288 need the zoom component's scaler, which the fixture leaves out.
        const bool preScaled = width == 176 || width == 352;
        for (const LONGLONG interval : {LONGLONG{333333}, LONGLONG{666667}, r.ConfigCaps.MinFrameInterval}) {
            SCOPED_TRACE(::testing::Message()
                         << "range " << range << " (" << width << "x" << r.VideoInfoHeader.bmiHeader.biHeight
                         << "), interval " << interval);
            HANDLE filter = OpenFilter();
            KS_DATARANGE_VIDEO wanted = r;
            wanted.VideoInfoHeader.AvgTimePerFrame = interval;
            std::vector<BYTE> format;
            NTSTATUS status = KsIntersectDataRange(filter, 0, &wanted.DataRange, &format);
            HANDLE pin = nullptr;
            if (NT_SUCCESS(status)) status = CreatePin(filter, format, &pin);
            int frames = 0;
            if (NT_SUCCESS(status)) {
                const ULONG bytes = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                                        ->VideoInfoHeader.bmiHeader.biSizeImage;
                frames = RunAndRead(pin, bytes, 3, &status);
                Close(pin);
            }
            if (preScaled) {
                EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
                EXPECT_EQ(frames, 0);
            } else {
                EXPECT_EQ(status, STATUS_SUCCESS);
                EXPECT_EQ(frames, 3) << "the pin runs but does not serve the format";
            }
            Close(filter);
        }
    }
}

// With the digital zoom's scaler the pre-scaled sizes are accepted and served.
class PinRangesWithScalerTest : public PinRangesServedTest {
  protected:
    void SetUp() override {
        SetWebcamChildFactory(WebcamChild::Zoom, driver::effects::CreateDigitalZoom);
        PinRangesServedTest::SetUp();
    }
    void TearDown() override {
        PinRangesServedTest::TearDown();
        SetWebcamChildFactory(WebcamChild::Zoom, nullptr);
    }
};

TEST_F(PinRangesWithScalerTest, PreScaledSizesServed) {
    for (const int range : {0, 2, 6, 8}) {
        SCOPED_TRACE(range);
        HANDLE filter = OpenFilter();
        HANDLE pin = nullptr;
        ASSERT_EQ(CreatePin(filter, Intersect(filter, range), &pin), STATUS_SUCCESS);
        NTSTATUS run = STATUS_UNSUCCESSFUL;
        EXPECT_EQ(RunAndRead(pin, PinDataRange(range).VideoInfoHeader.bmiHeader.biSizeImage, 3, &run), 3);
        EXPECT_EQ(run, STATUS_SUCCESS);
        Close(pin);
        Close(filter);
    }
}
}  // namespace
}  // namespace driver::core::testing
