// Filters and pins as win32 devices: opened with CreateFileW, their events win32 events that a program
// waits on together with its own, the win32 errors, and events closed while the driver side holds them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "capture_test_driver.h"
#include "platform/base/guid.h"
#include "platform/base/utf16.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"

namespace platform::ks {
namespace {

using namespace capture_rig;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;
namespace win32 = platform::win32;

// Exercises capture filters and pins through the win32 calls a program makes: opening by device
// path, overlapped reads, event waits and last-error codes. The helpers chain: a path is found and
// opened, a pin is created on the filter and set running, then a read is parked in the driver or a
// still-button event is armed. The buffers a pending request points at are fixture members,
// because they must outlive the helper that started it. A parked read is let go with releaseRead.
class KsHandleWorld : public CaptureTest {
  protected:
    std::string filterPath() {
        std::string path;
        EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"test camera", &path), STATUS_SUCCESS);
        return path;
    }
    HANDLE createFile(const std::string& path) {
        return win32::CreateFileW(platform::base::toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, win32::OPEN_EXISTING, win32::FILE_FLAG_OVERLAPPED, nullptr);
    }
    HANDLE runningPin(HANDLE filter) {
        HANDLE pin = nullptr;
        EXPECT_EQ(createPin(filter, intersectFormat(filter), &pin), STATUS_SUCCESS);
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
        return pin;
    }
    // Arms the camera's still button on `filter` with `event`.
    void armStillButton(HANDLE filter, HANDLE event) {
        KSEVENT request{{KSEVENTSETID_StillButton, kStillButtonFirstId, KSEVENT_TYPE_ENABLE}};
        // The address of data_ is what the filter records to identify this registration, so the
        // structure has to stay in place after the helper returns.
        data_ = KSEVENTDATA{};
        data_.NotificationType = KSEVENTF_EVENT_HANDLE;
        data_.EventHandle.Event = event;
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data_,
                                    sizeof(data_), &returned, nullptr));
    }
    // Starts a read on `pin` with `event` while the driver holds processing.
    void startHeldRead(HANDLE pin, HANDLE event) {
        // The hold goes on before the read is issued; otherwise the driver could finish the frame
        // at once and the ERROR_IO_PENDING check would fail. Zeroing the call count here makes the
        // loop below wait for a processing call made after this point.
        gLog.holdProcessing = true;
        gLog.processCalls = 0;
        KsInitVideoFrameHeader(&header_, frame_.data(), kFrameBytes);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event;
        EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header_, sizeof(header_),
                                     nullptr, &overlapped_));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        // The driver looked at the read and left it queued.
        while (gLog.processCalls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void releaseRead() {
        // The hold must be lifted before the attempt, or the driver would look at the queued read
        // and leave it there again.
        gLog.holdProcessing = false;
        KsPinAttemptProcessing(gLog.lastPin, TRUE);
    }

    KSEVENTDATA data_{};
    std::vector<BYTE> frame_ = std::vector<BYTE>(kFrameBytes);
    KsVideoFrameHeader header_{};
    OVERLAPPED overlapped_{};
};

TEST_F(KsHandleWorld, WaitSeesWhicheverIsSetFirst) {
    enum class Source { StreamRead, StillButton };
    struct Case {
        Source source;
        bool captureFirst;
    } cases[] = {
        {Source::StreamRead, false},
        {Source::StreamRead, true},
        {Source::StillButton, false},
        {Source::StillButton, true},
    };
    constexpr DWORD kBound = 10'000;  // a failure bound only: the wait returns once one is set
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.source == Source::StreamRead ? "read" : "still button")
                                        << (c.captureFirst ? ", capture first" : ", program first"));
        HANDLE filter = createFile(filterPath());
        ASSERT_NE(filter, win32::INVALID_HANDLE_VALUE);
        HANDLE pin = c.source == Source::StreamRead ? runningPin(filter) : nullptr;
        // The two events reset differently. The capture event is manual-reset and stays set after
        // a wait has seen it, while the program's event is auto-reset and is cleared by the wait
        // that returns for it.
        HANDLE capture = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE program = win32::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const HANDLE both[2] = {capture, program};
        if (c.source == Source::StreamRead) {
            startHeldRead(pin, capture);
        } else {
            armStillButton(filter, capture);
        }
        auto fireCapture = [&] {
            if (c.source == Source::StreamRead) {
                releaseRead();
            } else {
                EXPECT_EQ(KsRaiseStillButton(device_), 1);
            }
        };
        if (c.captureFirst) {
            fireCapture();
            EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0);
            // A zero timeout only polls, which shows that the first wait returned for the capture
            // event alone.
            EXPECT_EQ(win32::WaitForSingleObject(program, 0), win32::WAIT_TIMEOUT);
            // Without this reset the manual-reset event would still be set, and the next wait
            // would again report index 0, since the lowest signalled index wins.
            win32::ResetEvent(capture);
            win32::SetEvent(program);
            EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0 + 1);
        } else {
            win32::SetEvent(program);
            EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0 + 1);
            if (pin) {
                // The wait ended because of the program's event, so the read must still be in
                // flight.
                EXPECT_FALSE(win32::HasOverlappedIoCompleted(&overlapped_));
            }
            fireCapture();
            EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0);
        }
        if (pin) {
            DWORD bytes = 0;
            // No waiting is asked for: the capture event has been seen set, so the result must
            // already be in the OVERLAPPED, even where the event was reset since.
            EXPECT_TRUE(GetOverlappedResult(pin, &overlapped_, &bytes, FALSE));
            // The byte count of a stream read covers the header; how much of the frame was filled
            // is told by DataUsed.
            EXPECT_EQ(bytes, sizeof(KsVideoFrameHeader));
            EXPECT_EQ(header_.Header.DataUsed, kFrameBytes);
            closeHandle(pin);
        }
        EXPECT_TRUE(CloseHandle(filter));
        EXPECT_TRUE(CloseHandle(capture));
        EXPECT_TRUE(CloseHandle(program));
    }
}

TEST_F(KsHandleWorld, FilterOpensByPathWithCreateFileW) {
    const std::string path = filterPath();
    constexpr GUID kNotTheFilters{
        0x0E5B0C21, 0x7D2E, 0x4C9A, {0x9B, 0x31, 0x4A, 0x22, 0x61, 0x0F, 0x5C, 0x77}};
    std::string otherCategory = path;
    // In a path such as "\\?\ks#dev0#{...}#..." the first '#' is at index 6, so searching from 9
    // finds the one after the device number, at 11. The 38 characters behind it are the GUID with
    // its braces, replaced here by a category the filter does not have.
    otherCategory.replace(path.find('#', 9) + 1, 38, platform::base::formatGuid(kNotTheFilters));
    struct Case {
        std::string path;
        DWORD error;  // ERROR_SUCCESS: opens
    } cases[] = {
        {path, ERROR_SUCCESS},
        {"\\\\?\\ks#dev999" + path.substr(path.find('#', 9)), ERROR_FILE_NOT_FOUND},
        {otherCategory, ERROR_FILE_NOT_FOUND},
        {"\\\\?\\ks#devX", win32::ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HANDLE h = createFile(c.path);
        if (c.error == ERROR_SUCCESS) {
            ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
            ULONG count = 0;
            // A property request shows that the handle reaches a working filter and was not merely
            // handed out.
            EXPECT_EQ(KsGetPinTypeCount(h, &count), STATUS_SUCCESS);
            EXPECT_EQ(count, 1u);
            EXPECT_TRUE(CloseHandle(h));
        } else {
            EXPECT_EQ(h, win32::INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // "\\?\C:\..." stays a file path.
    EXPECT_FALSE(win32::isUserDevicePath(u"\\\\?\\C:\\ks#dev0"));
}

TEST_F(KsHandleWorld, EventsClosedWhileTheDriverSideHoldsThem) {
    HANDLE filter = createFile(filterPath());
    ASSERT_NE(filter, win32::INVALID_HANDLE_VALUE);
    HANDLE pin = runningPin(filter);
    HANDLE still = win32::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    armStillButton(filter, still);
    HANDLE read = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    startHeldRead(pin, read);
    // Closing removes the program's handle. Enabling took an object reference of its own, so the
    // later set still acts on a live event.
    EXPECT_TRUE(CloseHandle(still));
    EXPECT_TRUE(CloseHandle(read));
    EXPECT_EQ(KsRaiseStillButton(device_), 1);  // sets the event the filter still holds
    releaseRead();
    DWORD bytes = 0;
    // The event is gone for the program: the wait is on the pin's own completions.
    EXPECT_TRUE(GetOverlappedResult(pin, &overlapped_, &bytes, TRUE));
    EXPECT_EQ(header_.Header.DataUsed, kFrameBytes);
    EXPECT_TRUE(CloseHandle(filter));  // drops the still-button event's last reference
}

TEST_F(KsHandleWorld, ErrorsAreTheWin32Ones) {
    HANDLE filter = openFilter();
    // Starts non-zero so that the check for 0 below proves the failed call wrote it.
    DWORD returned = 99;
    KSPROPERTY request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}};
    // Lays the pin id and a reserved word straight behind the property, which is the layout of
    // KSP_PIN.
    struct {
        KSPROPERTY property;
        ULONG pinId;
        ULONG reserved;
    } pinRequest{request, 0, 0};
    EXPECT_FALSE(DeviceIoControl(filter, 0x7777, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_FUNCTION);
    EXPECT_EQ(returned, 0u);
    // A size query: ERROR_MORE_DATA with the size needed.
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &pinRequest, sizeof(pinRequest), nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_MORE_DATA);
    std::vector<BYTE> ranges;
    // This helper makes its own size query and then fetches the data, so its final length must
    // match the size reported above.
    ASSERT_EQ(KsGetPinDataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    EXPECT_EQ(returned, ranges.size());
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, intersectFormat(filter), &pin), STATUS_SUCCESS);
    closeHandle(pin);
    // The handle lookup fails first, so the contents of the request play no part.
    EXPECT_FALSE(
        DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &returned, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
    ULONG state = 0;
    // The native form returns the status itself instead of setting the last error.
    EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &state,
                                         sizeof(state), nullptr),
              STATUS_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform::ks
