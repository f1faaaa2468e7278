// End to end: the camera's frames through the bus, the driver's pipeline and the pin into a client.
#include <gtest/gtest.h>

#include "capture_fixture.h"

namespace driver::core::testing {
namespace {

class CaptureStreamTest : public DriverFixture {};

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

}  // namespace
}  // namespace driver::core::testing
