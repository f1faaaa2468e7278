// Capture pin: declared ranges, intersection, format checks, stream format parsing and state changes.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "driver/core/camera_state.h"

namespace driver::core::testing {
namespace {

// Pins down the numbers and status codes of the capture pin at three levels. The first tests call
// the range table, the size calculation, the format check, the intersection and the stream format
// parser directly, with structs built on the stack and no device. The PinStateTest cases then use
// the fixture's running device: a range is intersected into a format, a pin is created from it,
// and the pin goes through acquire, pause, run and stop. There the point is who owns the device at
// each state and what survives a refusal or a removal.
TEST(PinRanges, FifteenRangesWithTheRealSampleSizes) {
    struct Expect {
        LONG w, h;
        ULONG sample;
        LONG minBits, maxBits;
        DWORD flags;
    };
    // The bit rates follow from the sample size: the minimum is 5 frames per second, the maximum
    // 90, or 60 for the 640 and 352 wide ranges. For the first row 38016 * 8 = 304128 bits a
    // frame, times 5 is 1520640 and times 90 is 27371520. A changed sample size therefore changes
    // both rates as well. The order matters too, since other tests pick ranges by index.
    constexpr Expect kExpect[kDataRangeCount] = {
        {176, 144, 38016, 1520640, 27371520, 2},    {176, 144, 38016, 1520640, 27371520, 2},
        {176, 144, 50688, 2027520, 36495360, 2},    {640, 480, 614400, 24576000, 294912000, 0},
        {640, 480, 460800, 18432000, 221184000, 0}, {640, 480, 460800, 18432000, 221184000, 0},
        {352, 288, 152064, 6082560, 72990720, 2},   {352, 288, 152064, 6082560, 72990720, 2},
        {352, 288, 202752, 8110080, 97320960, 2},   {320, 240, 115200, 4608000, 82944000, 2},
        {320, 240, 115200, 4608000, 82944000, 2},   {320, 240, 153600, 6144000, 110592000, 2},
        {160, 120, 28800, 1152000, 20736000, 2},    {160, 120, 28800, 1152000, 20736000, 2},
        {160, 120, 38400, 1536000, 27648000, 2},
    };
    for (int i = 0; i < kDataRangeCount; ++i) {
        SCOPED_TRACE(i);
        const KS_DATARANGE_VIDEO& r = PinDataRange(i);
        EXPECT_EQ(r.DataRange.FormatSize, 296u);
        EXPECT_EQ(r.DataRange.SampleSize, kExpect[i].sample);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biSizeImage, kExpect[i].sample);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biWidth, kExpect[i].w);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biHeight, kExpect[i].h);
        EXPECT_EQ(r.ConfigCaps.MinBitsPerSecond, kExpect[i].minBits);
        EXPECT_EQ(r.ConfigCaps.MaxBitsPerSecond, kExpect[i].maxBits);
        EXPECT_EQ(r.VideoInfoHeader.dwBitRate, static_cast<DWORD>(kExpect[i].maxBits));
        EXPECT_EQ(r.StreamDescriptionFlags, kExpect[i].flags);
        // Each range declares 30 frames per second as its default, in units of 100 ns, whatever
        // its maximum rate is.
        EXPECT_EQ(r.VideoInfoHeader.AvgTimePerFrame, 333333);
    }
}

// Turns a declared range into the format a client would send. The leading part is copied from the
// range, but FormatSize must be replaced: the range says 296 bytes, while this struct ends after
// the video info header at 152.
KS_DATAFORMAT_VIDEOINFOHEADER FormatOf(int range) {
    const KS_DATARANGE_VIDEO& r = PinDataRange(range);
    KS_DATAFORMAT_VIDEOINFOHEADER f{};
    f.DataFormat = r.DataRange;
    f.DataFormat.FormatSize = sizeof(f);
    f.VideoInfoHeader = r.VideoInfoHeader;
    return f;
}

TEST(PinFormat, SampleSizeOfRowsPaddedTo32BitsAndNeverWrapping) {
    // A row is 176 * 12 = 2112 bits, exactly 66 words of 32 bits or 264 bytes, and 144 rows give
    // 38016. The negative height of a top-down image counts by its magnitude.
    EXPECT_EQ(VideoSampleSize(176, -144, 12), 38016u);
    // 175 * 12 = 2100 bits is no multiple of 32, so the row is padded to 2112 bits, the same 264
    // bytes as for a width of 176.
    EXPECT_EQ(VideoSampleSize(175, 1, 12), 264u);
    EXPECT_EQ(VideoSampleSize(640, 480, 16), 614400u);
    // A size that does not fit in 32 bits is answered with 0 instead of a wrapped, small number,
    // so callers must treat 0 as a failure.
    EXPECT_EQ(VideoSampleSize(0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF), 0u);
    // The smallest LONG has no positive counterpart in the type, so its magnitude must be taken in
    // a wider or unsigned type.
    EXPECT_EQ(VideoSampleSize(-0x7FFFFFFF - 1, 3, 32), 0u);
}

TEST(PinFormat, ChecksSizesFieldsAndTheRealSampleSize) {
    struct Case {
        const char* name;
        void (*edit)(KS_DATAFORMAT_VIDEOINFOHEADER&);
        NTSTATUS expected;
    };
    // Each row changes one field of a valid format. The sizes sit on the edges: 151 is one byte
    // less than the 152 of the full format, and a biSize of 41 reaches one byte past the 40-byte
    // bitmap header that ends it. With 0xFFFFFFF0 a 32-bit sum of offset and size would wrap and
    // look small. Formats that are merely different give STATUS_NO_MATCH, inconsistent sizes
    // STATUS_INVALID_PARAMETER.
    const Case kCases[] = {
        {"as declared", [](KS_DATAFORMAT_VIDEOINFOHEADER&) {}, STATUS_SUCCESS},
        {"short format", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.DataFormat.FormatSize = 151; },
         STATUS_NO_MATCH},
        {"other specifier", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.DataFormat.Specifier = GUID_NULL; },
         STATUS_NO_MATCH},
        {"bitmap header past the format",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSize = 41; },
         STATUS_INVALID_PARAMETER},
        {"bitmap header size overflows",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0u; },
         STATUS_INVALID_PARAMETER},
        {"bitmap header too short",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSize = 8; },
         STATUS_INVALID_PARAMETER},
        {"other width", [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biWidth = 200; },
         STATUS_NO_MATCH},
        {"other compression",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biCompression = 1; },
         STATUS_NO_MATCH},
        // 12 bits a pixel need 38016 bytes at 176 x 144; biBitCount / 8 would let 25344 through.
        {"image below the 12-bit size",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biSizeImage = 25344; },
         STATUS_INVALID_PARAMETER},
        {"bit count beyond 32 bits of size",
         [](KS_DATAFORMAT_VIDEOINFOHEADER& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 0xFFFF; },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps edits from adding up; as the unedited first case
        // passes, a later refusal comes from its one edit.
        KS_DATAFORMAT_VIDEOINFOHEADER f = FormatOf(0);
        c.edit(f);
        EXPECT_EQ(CheckVideoFormat(&f.DataFormat, &PinDataRange(0).DataRange), c.expected);
    }
}

TEST(PinIntersect, AnswersTheSizeThenTheFormat) {
    KS_DATARANGE_VIDEO caller = PinDataRange(0);
    KS_DATARANGE_VIDEO mine = PinDataRange(0);
    ULONG size = 0;
    // A zero-length output buffer is a size query: the status is STATUS_BUFFER_OVERFLOW and the
    // needed length comes back in size.
    EXPECT_EQ(
        VideoInfoIntersect(nullptr, nullptr, nullptr, &caller.DataRange, &mine.DataRange, 0, nullptr, &size),
        STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 152u);
    // Eight bytes longer than the 152-byte answer, so that a write past its end lands in the
    // buffer and shows at index 152.
    BYTE buffer[160] = {};
    EXPECT_EQ(
        VideoInfoIntersect(nullptr, nullptr, nullptr, &caller.DataRange, &mine.DataRange, 151, buffer, &size),
        STATUS_BUFFER_TOO_SMALL);
    // A useless image size and a different interval from the caller: the answer must carry the
    // computed 38016 but keep the caller's 666667.
    caller.VideoInfoHeader.bmiHeader.biSizeImage = 1;
    caller.VideoInfoHeader.AvgTimePerFrame = 666667;
    ASSERT_EQ(VideoInfoIntersect(nullptr, nullptr, nullptr, &caller.DataRange, &mine.DataRange,
                                 sizeof(buffer), buffer, &size),
              STATUS_SUCCESS);
    KS_DATAFORMAT_VIDEOINFOHEADER f;
    std::memcpy(&f, buffer, sizeof(f));
    EXPECT_EQ(f.DataFormat.FormatSize, 152u);
    EXPECT_EQ(f.DataFormat.SampleSize, 38016u);
    EXPECT_EQ(f.VideoInfoHeader.bmiHeader.biSizeImage, 38016u);
    EXPECT_EQ(f.VideoInfoHeader.AvgTimePerFrame, 666667);
    EXPECT_EQ(buffer[152], 0);  // nothing past the answer

    struct Case {
        const char* name;
        void (*edit)(KS_DATARANGE_VIDEO&);
        NTSTATUS expected;
    };
    // Only the caller's range is edited, against an unchanged one of the driver. As the buffer is
    // large enough here, the status reflects the range alone: 295 is one byte short of a full
    // range, and 0xFFFFFF80 would wrap if an offset were added to it in 32 bits.
    const Case kCases[] = {
        {"short range", [](KS_DATARANGE_VIDEO& r) { r.DataRange.FormatSize = 295; }, STATUS_NO_MATCH},
        {"other flags", [](KS_DATARANGE_VIDEO& r) { r.StreamDescriptionFlags = 0; }, STATUS_NO_MATCH},
        {"other capabilities", [](KS_DATARANGE_VIDEO& r) { r.ConfigCaps.MaxOutputSize.cx = 640; },
         STATUS_NO_MATCH},
        {"bitmap header past the range",
         [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biSize = 41; }, STATUS_INVALID_PARAMETER},
        {"bitmap header size overflows",
         [](KS_DATARANGE_VIDEO& r) { r.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFF80u; },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        KS_DATARANGE_VIDEO r = PinDataRange(0);
        c.edit(r);
        EXPECT_EQ(VideoInfoIntersect(nullptr, nullptr, nullptr, &r.DataRange, &mine.DataRange, sizeof(buffer),
                                     buffer, &size),
                  c.expected);
    }
}

TEST(PinStreamFormat, MapsWidthAndIntervalToIndices) {
    struct Case {
        LONG width;
        DWORD compression;
        LONGLONG interval;
        int32_t size, rate, subtype;
        LONGLONG normal;
    };
    // The interval is moved to a supported one with some tolerance: 670000 still counts as 666667
    // (index 2), while 670001 falls to the next slower rate, 1000000 (index 1). Values outside the
    // list end at its limits, so 100 becomes 111111 and 5000000 becomes 2000000. The unlisted
    // width 200 gets index 4, the same as 160.
    constexpr Case kCases[] = {
        {640, 0x30323449, 333333, 0, 5, kSubtypeOther, 333333},
        {320, 0x32595559, 340001, 2, 4, kSubtypeYuy2, 400000},
        {200, 0x32315659, 100, 4, 8, kSubtypeYv12, 111111},
        {352, 0, 670000, 1, 2, kSubtypeOther, 666667},
        {176, 0, 670001, 3, 1, kSubtypeOther, 1000000},
        {160, 0, 5000000, 4, 0, kSubtypeOther, 2000000},
    };
    // Shared by the cases on purpose or not, it still holds the previous results, so the parser
    // has to set each checked field anew; the fourth case, for example, must replace the YV12 code
    // of the third.
    CameraState state{};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.interval);
        KS_VIDEOINFOHEADER header{};
        header.bmiHeader.biWidth = c.width;
        header.bmiHeader.biCompression = c.compression;
        header.AvgTimePerFrame = c.interval;
        PinContext pin{};
        pin.frame.videoInfo = &header;
        pin.cameraState = &state;
        ASSERT_EQ(ParseStreamFormat(&pin), STATUS_SUCCESS);
        EXPECT_EQ(state.sizeIndex, c.size);
        EXPECT_EQ(state.rateIndex, c.rate);
        EXPECT_EQ(state.subtypeCode, c.subtype);
        // The parser writes the normalised interval back into the caller's header, so that header
        // must be writable.
        EXPECT_EQ(header.AvgTimePerFrame, c.normal);
        EXPECT_EQ(state.width, kRequestedSizes[c.size].width);
    }
}

class PinStateTest : public DriverFixture {};

TEST_F(PinStateTest, OnePinAtATimeAndNoFormatChangeWhileRunning) {
    HANDLE first = OpenFilter();
    HANDLE second = OpenFilter();
    HANDLE pinA = nullptr, pinB = nullptr;
    // Creating two pins is allowed; the device is claimed only at the change to acquire, where the
    // second pin is refused.
    ASSERT_EQ(CreatePin(first, Intersect(first, 12), &pinA), STATUS_SUCCESS);
    ASSERT_EQ(CreatePin(second, Intersect(second, 12), &pinB), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(KsSetPinState(pinB, KSSTATE_ACQUIRE), STATUS_SHARING_VIOLATION);
    std::vector<BYTE> buffer(28800);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), 28800);
    OVERLAPPED read{};
    HANDLE event = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    handles_.push_back(event);
    read.hEvent = event;
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_PAUSE), STATUS_SUCCESS);
    // Queued in pause, so a buffer is waiting when the pin starts to run. The call is overlapped,
    // so the buffer, header and OVERLAPPED must stay alive while it is pending.
    DeviceIoControl(pinA, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &read);
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_RUN), STATUS_SUCCESS);
    // Refused while the first pin streams: its frame ring stays in place.
    TransportState* transport = ActiveDeviceContext()->transport;
    // The first slot may appear some time after the run request returns, hence the polling: at
    // most 200 waits of 1 ms each, as -10000 is a relative time in units of 100 ns.
    for (int i = 0; i < 200 && transport->slots[0] == nullptr; ++i) {
        LARGE_INTEGER step;
        step.QuadPart = -10000;
        KeDelayExecutionThread(KernelMode, FALSE, &step);
    }
    FrameSlot* slot = transport->slots[0];
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(KsSetPinState(pinB, KSSTATE_ACQUIRE), STATUS_SHARING_VIOLATION);
    // The same pointer as before shows that the refused acquire did not replace the running pin's
    // slot.
    EXPECT_EQ(transport->slots[0], slot);

    // Same size but 10 frames per second: refused in the run state, and the identical format is
    // accepted once the pin has stopped.
    std::vector<BYTE> other = Intersect(first, 12, 1000000);
    EXPECT_EQ(KsSetPinDataFormat(pinA, reinterpret_cast<const KSDATAFORMAT*>(other.data())),
              STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(KsSetPinDataFormat(pinA, reinterpret_cast<const KSDATAFORMAT*>(other.data())), STATUS_SUCCESS);

    // Released at stop: the other pin may take the device, then the first one again.
    ASSERT_EQ(KsSetPinState(pinB, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pinB, KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pinA, KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(PinStateTest, PauseAndResumeKeepStreaming) {
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 14), &pin), STATUS_SUCCESS);
    // 38400 bytes are one 160 x 120 picture at 2 bytes a pixel. The second capture uses the same
    // pin handle, so the first must leave it able to start again.
    EXPECT_EQ(Capture(pin, 3, 38400).size(), 3u);
    EXPECT_EQ(Capture(pin, 3, 38400).size(), 3u);  // run again from stop
}

TEST_F(PinStateTest, ASecondCameraIsRefusedAndLeavesTheFirstWorking) {
    platform::usb::HostController bus2;
    platform::camera::SimulatedCamera camera2;
    bus2.attach(&camera2);
    PKSDEVICE second = nullptr;
    // The add succeeds and only the start is refused, so the device object exists and has to be
    // removed before the local bus and camera go out of scope.
    ASSERT_EQ(pnp_.addDevice(bus2.physicalDeviceObject(), u"Second Camera", &second), STATUS_SUCCESS);
    EXPECT_FALSE(NT_SUCCESS(pnp_.startDevice(second)));
    EXPECT_EQ(pnp_.removeDevice(second), STATUS_SUCCESS);
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 12), &pin), STATUS_SUCCESS);
    EXPECT_EQ(Capture(pin, 2, 28800).size(), 2u);
}

TEST_F(PinStateTest, SurpriseRemovalWhileStreamingEndsCleanly) {
    HANDLE filter = OpenFilter();
    HANDLE pin = nullptr;
    ASSERT_EQ(CreatePin(filter, Intersect(filter, 12), &pin), STATUS_SUCCESS);
    std::vector<BYTE> buffer(28800);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), 28800);
    OVERLAPPED o{};
    HANDLE event = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    handles_.push_back(event);
    o.hEvent = event;
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &o);
    DWORD bytes = 0;
    // Waits for one finished frame, so the removal hits a pin that has really streamed and this
    // read is no longer pending.
    ASSERT_TRUE(GetOverlappedResult(pin, &o, &bytes, TRUE));
    // The camera leaves the bus first and the PnP notice follows, so the driver can meet failing
    // transfers before it is told of the removal.
    bus_->surpriseRemove();
    pnp_.surpriseRemoveDevice(device_);
    // The client still holds its pin handle after the removal, and stopping it must succeed
    // although no camera is there to answer.
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace driver::core::testing
