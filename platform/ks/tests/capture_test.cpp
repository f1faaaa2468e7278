// A capture application against the small test driver: find and open the filter, intersect, create the
// pin, run it and receive frames completed through clones from work items.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_test_driver.h"

namespace platform::ks {
namespace {

using namespace capture_rig;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

// Plays a capture application from end to end: it finds the filter, negotiates a format, creates a
// pin, moves it through its states and reads frames into its own buffers. Results are checked on
// both sides, in the caller's headers and buffers and in the log the driver keeps. Most tests
// share the same opening steps, since a pin needs a filter handle and an intersected format, and
// reads need a pin that has left the stop state. Requests run both overlapped and synchronously.
TEST_F(CaptureTest, FindsTheFilterByCategoryAndName) {
    EXPECT_EQ(gLog.deviceAdds, 1);
    EXPECT_EQ(gLog.deviceStarts, 1);
    auto video = KsEnumerateFilters(KSCATEGORY_VIDEO);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].friendlyName, u"Test Camera");
    std::string path;
    // The name has to match too; a camera in the right category is not enough.
    EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"Other Camera", &path), STATUS_OBJECT_NAME_NOT_FOUND);
    GUID otherCategory = KSCATEGORY_VIDEO;
    // Flipping one bit gives a category that differs in a single place, so a match on part of the
    // GUID would show up.
    otherCategory.Data1 ^= 1;
    EXPECT_TRUE(KsEnumerateFilters(otherCategory).empty());
    HANDLE filter = nullptr;
    // A well-formed path to a device that does not exist gives a different status from text that
    // is not a filter path at all.
    EXPECT_EQ(KsOpenFilter("\\\\?\\ks#dev999999999#{6994AD05-93EF-11D0-A3CC-00A0C9223196}#GLOBAL", &filter),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(KsOpenFilter("junk", &filter), STATUS_OBJECT_NAME_INVALID);
}

// The instance count follows creation and closing. One instance is possible, so a second pin is
// refused while the first is open and accepted after it is closed.
TEST_F(CaptureTest, PinInstancesFollowTheDescriptor) {
    HANDLE filter = openFilter();
    ULONG types = 0, necessary = 0;
    ASSERT_EQ(KsGetPinTypeCount(filter, &types), STATUS_SUCCESS);
    EXPECT_EQ(types, 1u);
    ASSERT_EQ(KsGetPinNecessaryInstances(filter, 0, &necessary), STATUS_SUCCESS);
    EXPECT_EQ(necessary, 1u);
    KSPIN_CINSTANCES instances{};
    ASSERT_EQ(KsGetPinInstances(filter, 0, &instances), STATUS_SUCCESS);
    EXPECT_EQ(instances.PossibleCount, 1u);
    EXPECT_EQ(instances.CurrentCount, 0u);
    // There is one pin type, so index 0 is the only valid one.
    EXPECT_EQ(KsGetPinInstances(filter, 1, &instances), STATUS_INVALID_PARAMETER);

    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr, second = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsGetPinInstances(filter, 0, &instances), STATUS_SUCCESS);
    EXPECT_EQ(instances.CurrentCount, 1u);
    EXPECT_EQ(createPin(filter, format, &second), STATUS_INVALID_DEVICE_REQUEST);
    closeHandle(pin);
    // Closing the handle frees the pin's context at once, before another pin is made.
    EXPECT_EQ(gLog.pinContextFrees, 1);
    ASSERT_EQ(createPin(filter, format, &second), STATUS_SUCCESS);
}

// Checks formats at each place they can enter: the range list, the intersection, pin creation and
// a format change on an existing pin. Each place must refuse what lies outside the declared
// ranges.
TEST_F(CaptureTest, IntersectionAndPinFormat) {
    HANDLE filter = openFilter();
    std::vector<BYTE> ranges;
    ASSERT_EQ(KsGetPinDataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    const std::vector<KS_DATARANGE_VIDEO> walked = KsVideoDataRanges(ranges);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(std::memcmp(&walked[1], &kRange, sizeof(kRange)), 0);
    // The answer is a list header and two video ranges with nothing between them, so the second
    // range can also be compared at its computed offset without the walk.
    ASSERT_EQ(ranges.size(), sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(KS_DATARANGE_VIDEO));
    EXPECT_EQ(std::memcmp(ranges.data() + sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_VIDEO), &kRange,
                          sizeof(kRange)),
              0);

    std::vector<BYTE> format = intersectFormat(filter);
    ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    KS_DATAFORMAT_VIDEOINFOHEADER f;
    // Copied out instead of cast, because a byte vector makes no promise about the type it holds.
    std::memcpy(&f, format.data(), sizeof(f));
    EXPECT_EQ(f.DataFormat.SubFormat, KSDATAFORMAT_SUBTYPE_YUY2);
    EXPECT_EQ(f.VideoInfoHeader.bmiHeader.biWidth, kWidth);

    // A range the handler refuses, and one no declared range meets.
    KS_DATARANGE_VIDEO small = makeRange();
    // The size now claims a plain range with no video part, although the subtype still matches.
    small.DataRange.FormatSize = sizeof(KSDATARANGE);
    std::vector<BYTE> out;
    EXPECT_EQ(KsIntersectDataRange(filter, 0, &small.DataRange, &out), STATUS_NO_MATCH);
    KS_DATARANGE_VIDEO other = makeRange();
    other.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_I420;
    EXPECT_EQ(KsIntersectDataRange(filter, 0, &other.DataRange, &out), STATUS_NO_MATCH);

    // Pins are created only with a format inside a declared range.
    KS_DATAFORMAT_VIDEOINFOHEADER wrong = f;
    // Only the subtype differs from the accepted format, so nothing else can cause the refusal.
    wrong.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_I420;
    std::vector<BYTE> wrongBytes(sizeof(wrong));
    std::memcpy(wrongBytes.data(), &wrong, sizeof(wrong));
    HANDLE pin = nullptr;
    EXPECT_EQ(createPin(filter, wrongBytes, &pin), STATUS_NO_MATCH);
    // Starts again from the accepted format, so the width is the only thing wrong this time.
    wrong = f;
    wrong.VideoInfoHeader.bmiHeader.biWidth = 200;  // in neither range: SetDataFormat refuses both
    std::memcpy(wrongBytes.data(), &wrong, sizeof(wrong));
    EXPECT_EQ(createPin(filter, wrongBytes, &pin), STATUS_NO_MATCH);
    // A format whose declared size is not its length never reaches the pin.
    std::vector<BYTE> cut(format.begin(), format.end() - 8);
    EXPECT_EQ(createPin(filter, cut, &pin), STATUS_INVALID_PARAMETER);
    // Eight bytes are too few to hold even the basic format header.
    EXPECT_EQ(createPin(filter, std::vector<BYTE>(8), &pin), STATUS_INVALID_PARAMETER);
    // Only one instance is possible, so this success also shows that the refused attempts did not
    // use it up.
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);

    // A new format must fall in a declared range too; the pin reports the one in force.
    EXPECT_EQ(KsSetPinDataFormat(pin, reinterpret_cast<const KSDATAFORMAT*>(wrongBytes.data())),
              STATUS_NO_MATCH);
    KS_DATAFORMAT_VIDEOINFOHEADER slower = f;
    // Frame times are in units of 100 nanoseconds, so 666667 is about 15 frames a second.
    slower.VideoInfoHeader.AvgTimePerFrame = 666667;
    ASSERT_EQ(KsSetPinDataFormat(pin, &slower.DataFormat), STATUS_SUCCESS);
    KS_DATAFORMAT_VIDEOINFOHEADER current{};
    KSPROPERTY get{};
    get.Set = KSPROPSETID_Connection;
    get.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
    get.Flags = KSPROPERTY_TYPE_GET;
    ULONG returned = 0;
    ASSERT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &get, sizeof(get), &current, sizeof(current),
                                         &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(current));
    // The value read back is the new one, which shows that neither the refused format nor the
    // original is in force.
    EXPECT_EQ(current.VideoInfoHeader.AvgTimePerFrame, 666667);

    std::vector<BYTE> framing;
    ASSERT_EQ(KsGetAllocatorFraming(pin, &framing), STATUS_SUCCESS);
    KSALLOCATOR_FRAMING_EX fr;
    ASSERT_EQ(framing.size(), sizeof(fr));
    std::memcpy(&fr, framing.data(), sizeof(fr));
    EXPECT_EQ(fr.FramingItem[0].Frames, 4u);  // the pin's edited copy
    EXPECT_EQ(fr.FramingItem[0].FramingRange.Range.MinFrameSize, kFrameBytes);
    EXPECT_EQ(kFraming.FramingItem[0].Frames, 2u);  // the descriptor itself is untouched
}

// Follows four buffers through the pin: two queued while paused and two while running. Then come
// an empty buffer, a synchronous read and a read cancelled by stopping. The order of the state
// changes matters, since each group of reads depends on the state set just before it.
TEST_F(CaptureTest, RunsAndReceivesFramesCompletedThroughClones) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);

    // Reads are refused while stopped; a buffer below the pin's framing is refused.
    constexpr int kBuffers = 4;
    // The fill value makes an untouched buffer stand out: the first frame would otherwise be hard
    // to tell from zeroed memory if its number is 0.
    std::vector<std::vector<BYTE>> buffers(kBuffers, std::vector<BYTE>(kFrameBytes, 0xEE));
    KsVideoFrameHeader headers[kBuffers];
    OVERLAPPED overlapped[kBuffers]{};
    HANDLE events[kBuffers];
    for (int i = 0; i < kBuffers; ++i) {
        KsInitVideoFrameHeader(&headers[i], buffers[i].data(), kFrameBytes);
        // Each request has its own event, so one completion cannot be mistaken for another.
        events[i] = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        overlapped[i].hEvent = events[i];
    }
    EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[0], sizeof(headers[0]),
                                 nullptr, &overlapped[0]));
    // The refused request never became pending, so the same header and event are used again below.
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);

    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    KsVideoFrameHeader tooSmall;
    // One byte below the frame size, the largest length that must be refused.
    KsInitVideoFrameHeader(&tooSmall, buffers[0].data(), kFrameBytes - 1);
    OVERLAPPED o{};
    EXPECT_FALSE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &tooSmall, sizeof(tooSmall), nullptr, &o));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Queued while paused: no processing before run.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]),
                                     nullptr, &overlapped[i]));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    EXPECT_EQ(gLog.processCalls, 0);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    // These two join a queue that may already be draining, so order is tested across the change to
    // run.
    for (int i = 2; i < kBuffers; ++i) {
        EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]),
                                     nullptr, &overlapped[i]));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }

    // Frames complete in order, each with the header the driver stamped.
    LONGLONG lastTime = -1;
    for (int i = 0; i < kBuffers; ++i) {
        DWORD bytes = 0;
        ASSERT_TRUE(GetOverlappedResult(pin, &overlapped[i], &bytes, TRUE)) << i;
        // The byte count covers the stream header only; the amount of image data is in DataUsed.
        EXPECT_EQ(bytes, sizeof(KsVideoFrameHeader));
        const KSSTREAM_HEADER& h = headers[i].Header;
        EXPECT_EQ(h.Data, buffers[i].data());
        EXPECT_EQ(h.DataUsed, kFrameBytes);
        EXPECT_EQ(h.Duration, kFrameDuration);
        EXPECT_EQ(h.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                      KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_GE(h.PresentationTime.Time, lastTime);
        lastTime = h.PresentationTime.Time;
        EXPECT_EQ(headers[i].FrameInfo.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
        // The driver fills each frame with its picture number, cut to a byte. Comparing the first
        // and last bytes shows that the right frame landed in the right buffer and reached its
        // end.
        EXPECT_EQ(buffers[i][0], static_cast<BYTE>(headers[i].FrameInfo.PictureNumber));
        EXPECT_EQ(buffers[i][kFrameBytes - 1], buffers[i][0]);
    }
    {
        // The log is shared with the driver's work items, so its lists are read under the lock.
        std::lock_guard<std::mutex> guard(gLog.lock);
        ASSERT_EQ(gLog.cloneOrder.size(), static_cast<size_t>(kBuffers));
        // The clones must have been handled in the order in which the application queued its
        // buffers.
        for (int i = 0; i < kBuffers; ++i) EXPECT_EQ(gLog.cloneOrder[i], buffers[i].data());
        // Every clone list the driver walked was in queue order.
        auto indexOf = [&](PVOID data) {
            for (int i = 0; i < kBuffers; ++i) {
                if (buffers[i].data() == data) return i;
            }
            return -1;
        };
        // Without this check the loop below would pass on an empty log.
        ASSERT_FALSE(gLog.cloneLists.empty());
        for (const auto& list : gLog.cloneLists) {
            // Strictly rising places also mean that no buffer appears twice in one list.
            for (size_t k = 1; k < list.size(); ++k) EXPECT_LT(indexOf(list[k - 1]), indexOf(list[k]));
        }
    }

    // A buffer without data is advanced over and completes empty; a synchronous read blocks until done.
    KsVideoFrameHeader empty;
    // No data pointer and a length of 0 mark a buffer that cannot take a frame.
    KsInitVideoFrameHeader(&empty, nullptr, 0);
    DWORD bytes = 0;
    EXPECT_TRUE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &empty, sizeof(empty), &bytes, nullptr));
    EXPECT_EQ(empty.Header.DataUsed, 0u);
    KsVideoFrameHeader sync;
    std::vector<BYTE> syncBuffer(kFrameBytes);
    KsInitVideoFrameHeader(&sync, syncBuffer.data(), kFrameBytes);
    EXPECT_TRUE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &sync, sizeof(sync), &bytes, nullptr));
    EXPECT_EQ(sync.Header.DataUsed, kFrameBytes);
    // Four frames came before this one and its number is 4, so the empty buffer did not use up a
    // picture number.
    EXPECT_EQ(sync.FrameInfo.PictureNumber, kBuffers);

    // A read left at stop is cancelled.
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[0], sizeof(headers[0]),
                                 nullptr, &overlapped[0]));
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    // Waiting is fine here because the cancellation completes the request; it then fails with the
    // aborted error.
    EXPECT_FALSE(GetOverlappedResult(pin, &overlapped[0], &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // The events are closed only after the last request that uses them has completed.
    for (HANDLE e : events) CloseHandle(e);
}

// Covers a driver that leaves a frame in the queue when it is called. The frame must neither
// complete nor be lost, and a later attempt has to pick it up.
TEST_F(CaptureTest, AttemptProcessingCallsProcessAgain) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    // Set before the read is queued, so the first call to process already finds it on.
    gLog.holdProcessing = true;
    std::vector<BYTE> buffer(kFrameBytes);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), kFrameBytes);
    OVERLAPPED o{};
    o.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    EXPECT_FALSE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &o));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Process ran and left the frame; it stays queued until the driver asks again.
    while (gLog.processCalls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The call count may rise before process has returned. The pause gives a wrong completion time
    // to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD bytes = 0;
    // Asks without waiting, since waiting here would block for as long as processing is held.
    EXPECT_FALSE(GetOverlappedResult(pin, &o, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    // Released before the new attempt; in the other order, process could run and leave the frame
    // once more.
    gLog.holdProcessing = false;
    KsPinAttemptProcessing(gLog.lastPin, TRUE);
    // No new read has been queued in between, so the completion comes from the attempt alone.
    ASSERT_TRUE(GetOverlappedResult(pin, &o, &bytes, TRUE));
    EXPECT_EQ(header.Header.DataUsed, kFrameBytes);
    CloseHandle(o.hEvent);
}

// The application asks for distant states, but the driver is taken through each level between them
// and logs every step as a pair of target and origin.
TEST_F(CaptureTest, StatesStepThroughEachLevelAsToAndFrom) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    KSSTATE state;
    ASSERT_EQ(KsGetPinState(pin, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_RUN);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    // The pin is closed before the log is locked and compared, so the step down to stop is already
    // recorded.
    closeHandle(pin);  // closing steps down from acquire
    // Run from stop gives three steps, stop from run three more, acquire one and the close one,
    // eight in all.
    std::vector<std::pair<KSSTATE, KSSTATE>> expected = {
        {KSSTATE_ACQUIRE, KSSTATE_STOP}, {KSSTATE_PAUSE, KSSTATE_ACQUIRE}, {KSSTATE_RUN, KSSTATE_PAUSE},
        {KSSTATE_PAUSE, KSSTATE_RUN},    {KSSTATE_ACQUIRE, KSSTATE_PAUSE}, {KSSTATE_STOP, KSSTATE_ACQUIRE},
        {KSSTATE_ACQUIRE, KSSTATE_STOP}, {KSSTATE_STOP, KSSTATE_ACQUIRE},
    };
    std::lock_guard<std::mutex> guard(gLog.lock);
    EXPECT_EQ(gLog.transitions, expected);
}

// Without a clock the driver cannot stamp times, so the header must not claim any. The clock is
// switched off before the pin runs, because the choice is fixed from then on.
TEST_F(CaptureTest, WithoutAReferenceClockTimesAreNotValid) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinReferenceClock(pin, false), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    // The refused change leaves the pin without a clock, as the frame below confirms.
    EXPECT_EQ(KsSetPinReferenceClock(pin, true), STATUS_INVALID_DEVICE_STATE);
    std::vector<BYTE> buffer(kFrameBytes);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), kFrameBytes);
    DWORD bytes = 0;
    ASSERT_TRUE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), &bytes, nullptr));
    // The splice point flag stands alone: the time and duration flags seen in a run with a clock
    // are both missing, and the time stays 0.
    EXPECT_EQ(header.Header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
    EXPECT_EQ(header.Header.PresentationTime.Time, 0);
}

}  // namespace
}  // namespace platform::ks
