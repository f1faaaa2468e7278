// The capture application's property and event requests on the test driver, the device's lifetime, and
// the walk over the pin's data ranges.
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

// Drives the test driver as an application would, through device control calls on an open filter,
// and checks the return value, the last error, the byte count and the buffers. Further tests cover
// enabling and disabling events, a missing driver module, and stopping, restarting and removing a
// device around open handles. The last test needs no driver: it feeds made-up answers to the data
// range walk.
TEST_F(CaptureTest, PropertyRequestsSynchronousAndOverlapped) {
    HANDLE filter = openFilter();
    KSPROPERTY_VIDEOPROCAMP_S request{};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    request.Property.Id = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
    request.Property.Flags = KSPROPERTY_TYPE_SET;
    request.Value = 100;
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                sizeof(request), &bytes, nullptr));
    EXPECT_EQ(bytes, sizeof(request));
    // The driver's own log shows that the value arrived, not merely that the call succeeded.
    EXPECT_EQ(gLog.brightness, 100);

    // A refused set leaves the caller's record as sent.
    request.Value = 128;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                 sizeof(request), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request.Value, 128);

    // Overlapped get with an event.
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    // Cleared first, so that the 100 read back below can only come from the driver.
    request.Value = 0;
    OVERLAPPED o{};
    // A notification event stays signalled after a wait. The wait below would consume a
    // synchronization event, and the waiting GetOverlappedResult after it could then block.
    o.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    BOOL done = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                sizeof(request), &bytes, &o);
    // An overlapped request reports pending through a false return, so the last error is what
    // tells it from a failure.
    ASSERT_FALSE(done);
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_EQ(KeWaitForSingleObject(platform::kernel::eventFromHandle(o.hEvent), UserRequest, UserMode, FALSE,
                                    nullptr),
              STATUS_SUCCESS);
    ASSERT_TRUE(GetOverlappedResult(filter, &o, &bytes, TRUE));
    EXPECT_EQ(bytes, sizeof(request));
    EXPECT_EQ(request.Value, 100);
    CloseHandle(o.hEvent);

    // Overlapped with a bad event handle fails at once.
    OVERLAPPED bad{};
    // A value that was not obtained from createEventHandle. The error shows that the handle is
    // checked before the request is left pending.
    bad.hEvent = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                 sizeof(request), &bytes, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Range query into the 72-byte layout.
    request.Property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    BYTE range[72] = {};
    ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), range, sizeof(range),
                                &bytes, nullptr));
    EXPECT_EQ(bytes, 72u);
    LONG min, max;
    // The bounds follow the step, which starts at offset 56. The upper bound of 127 is why the set
    // of 128 above was refused.
    std::memcpy(&min, range + 64, 4);
    std::memcpy(&max, range + 68, 4);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 127);

    // An unknown set, a size query.
    KSPROPERTY unknown{};
    // A set the filter does not answer, with a header that is otherwise well formed.
    unknown.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    unknown.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &unknown, sizeof(unknown), range, 40, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &bytes, nullptr));
    // A size query fails, yet the byte count is filled in with the length to allocate.
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, sizeof(request));
    // The buffers are valid here, so the handle alone causes the error.
    EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x1234), IOCTL_KS_PROPERTY, &request,
                                 sizeof(request), &request, sizeof(request), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Enabling ties the event to the caller's data record, and disabling passes that same record to
// name it. The record must therefore stay in place while the event is enabled.
TEST_F(CaptureTest, StillImageEventsCanBeEnabledAndDisabled) {
    HANDLE filter = openFilter();
    KSEVENT event{};
    event.Set = KSEVENTSETID_VIDCAPTOSTI;
    event.Id = 0;
    event.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = platform::kernel::createEventHandle();
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data),
                                &bytes, nullptr));
    EXPECT_TRUE(
        DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
    // The first disable already removed the event, so a second one finds nothing.
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
    // The set is known but has no event with this id.
    event.Id = 5;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data),
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // Closed last, after the event that refers to it has been disabled.
    CloseHandle(data.EventHandle.Event);
}

TEST(PnpManagerTest, MissingDriverModuleIsReported) {
    platform::kernel::reset();
    PnpManager pnp;
    EXPECT_EQ(pnp.loadDriverModule("/nonexistent/kovrid-test.so", u"kvmissing"),
              STATUS_OBJECT_NAME_NOT_FOUND);
    // The library fails to open before any driver object is created, so the manager stays empty.
    EXPECT_EQ(pnp.driverObject(), nullptr);
    // The null device would be an error as well, but the missing driver is tested first and
    // decides the status.
    EXPECT_EQ(pnp.addDevice(nullptr, u"x"), STATUS_INVALID_DEVICE_STATE);
}

// Follows one device from started to stopped, started again, surprise-removed and removed. Stop
// and remove are both refused while a filter is open, and both succeed on the same device once it
// is closed.
TEST_F(CaptureTest, DeviceLifetime) {
    HANDLE filter = openFilter();
    EXPECT_EQ(pnp_.stopDevice(device_), STATUS_INVALID_DEVICE_STATE);  // a filter is open
    closeHandle(filter);
    ASSERT_EQ(pnp_.stopDevice(device_), STATUS_SUCCESS);
    EXPECT_EQ(gLog.deviceStops, 1);
    EXPECT_TRUE(KsEnumerateFilters(KSCATEGORY_VIDEO).empty());  // free-on-stop factory gone
    ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    // A new open is needed because the earlier handle was closed, and this one has to outlive the
    // surprise removal.
    filter = openFilter();
    pnp_.surpriseRemoveDevice(device_);
    EXPECT_EQ(gLog.surpriseRemovals, 1);
    EXPECT_TRUE(KsEnumerateFilters(KSCATEGORY_VIDEO).empty());
    // The refused removal leaves the device in the manager's list, which is what lets the later
    // call succeed.
    EXPECT_EQ(pnp_.removeDevice(device_), STATUS_INVALID_DEVICE_STATE);
    closeHandle(filter);
    ASSERT_EQ(pnp_.removeDevice(device_), STATUS_SUCCESS);
    // One stop from the explicit call and one since the restart; the device context is freed just
    // once, at the end.
    EXPECT_EQ(gLog.deviceStops, 2);
    EXPECT_EQ(gLog.deviceContextFrees, 1);
}

}  // namespace
// Answers that lie: a count beyond the ranges, a size past the end, a size below a range header, and
// a short range between two video ranges.
TEST(KsVideoDataRangesTest, WalksOnlyWhatLiesInsideTheAnswer) {
    // Builds an answer of a list header followed by one entry per size. The claimed size goes into
    // the entry, but the storage is at least a full KSDATARANGE, rounded up to 8 bytes, so a claim
    // of 0 still has a readable header behind it.
    const auto answer = [](ULONG count, std::vector<ULONG> sizes) {
        std::vector<BYTE> bytes(sizeof(KSMULTIPLE_ITEM));
        for (ULONG size : sizes) {
            const size_t at = bytes.size();
            bytes.resize(at + ((std::max<ULONG>(size, sizeof(KSDATARANGE)) + 7) & ~7u), 0);
            KSDATARANGE head{};
            head.FormatSize = size;
            std::memcpy(bytes.data() + at, &head, sizeof(head));
        }
        // Written last because the total size is known only after the entries are appended; the
        // count is whatever the case claims.
        const KSMULTIPLE_ITEM list{static_cast<ULONG>(bytes.size()), count};
        std::memcpy(bytes.data(), &list, sizeof(list));
        return bytes;
    };
    constexpr ULONG kVideo = sizeof(KS_DATARANGE_VIDEO);
    struct Case {
        ULONG count;
        std::vector<ULONG> sizes;
        size_t expected;
    };
    // A count of 5 with two entries yields 2, and a count of 0 yields none even though an entry is
    // there. The short middle entry is stepped over and the one after it is still found. An entry
    // of size 0 adds nothing.
    const Case cases[] = {
        {2, {kVideo, kVideo}, 2}, {5, {kVideo, kVideo}, 2}, {3, {kVideo, sizeof(KSDATARANGE), kVideo}, 2},
        {2, {kVideo, 0}, 1},      {0, {kVideo}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(KsVideoDataRanges(answer(c.count, c.sizes)).size(), c.expected);
    }
    const std::vector<BYTE> whole = answer(1, {kVideo});
    // Half of the bytes still include the list header, which goes on claiming one full range.
    const std::vector<BYTE> past(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
    // the range's size now runs past the answer
    EXPECT_TRUE(KsVideoDataRanges(past).empty());
    // Without even a list header the result is empty.
    EXPECT_TRUE(KsVideoDataRanges({}).empty());
}

}  // namespace platform::ks
