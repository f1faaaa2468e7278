// The one DeviceIoControl and OVERLAPPED: synchronous and overlapped requests, their bytes and errors,
// completions from another thread, device namespaces, and the status-to-error table.
#include "platform/win32/device_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"

using namespace platform::win32;

namespace {

// Drives DeviceIoControl against TestDevice, an in-process device that answers by request code.
// The fixture registers it under a name and opens it for overlapped use. Plain requests are
// answered by request(); overlapped ones enter start(), which for kLater keeps the completion
// until the test calls finish() or drop(), often from a second thread. The tests then read the
// outcome through the return value, the last error, the event and GetOverlappedResult. The
// namespace test and the status table at the end need no pending request.
constexpr DWORD kAnswer = 1;     // writes 4 bytes
constexpr DWORD kSize = 2;       // a size answer: 40 bytes needed
constexpr DWORD kRefuse = 3;     // STATUS_INVALID_DEVICE_REQUEST
constexpr DWORD kLater = 4;      // overlapped: kept until finish()
constexpr DWORD kImmediate = 5;  // overlapped: ended inside start()

// A device whose overlapped requests of kLater wait for the test to finish them.
class TestDevice : public UserDevice {
  public:
    // The information value is the byte count handed back to the caller. It starts at 0 so that
    // failing codes report nothing, except kSize, which fails but still reports the 40 bytes it
    // would need.
    NTSTATUS request(const DeviceRequest& r, ULONG_PTR* information) override {
        *information = 0;
        switch (r.code) {
            case kAnswer:
            case kImmediate:
            case kLater:
                if (r.outLength < 4) return STATUS_BUFFER_TOO_SMALL;
                std::memcpy(r.out, "abcd", 4);
                *information = 4;
                return STATUS_SUCCESS;
            case kSize:
                *information = 40;
                return STATUS_BUFFER_OVERFLOW;
            default:
                return STATUS_INVALID_DEVICE_REQUEST;
        }
    }
    NTSTATUS start(const DeviceRequest& r, OverlappedCompletion done) override {
        // Everything but kLater goes to the base class, which receives the completion with it.
        if (r.code != kLater) return UserDevice::start(r, std::move(done));
        std::lock_guard<std::mutex> l(m_);
        // Only the address of the caller's buffer is kept, so the buffer must live until finish()
        // or drop(). There is one slot: a second kLater request would take the place of the first.
        out_ = r.out;
        kept_.emplace(std::move(done));
        return STATUS_PENDING;
    }
    // Call this only while a kLater request is kept. The bytes are written before complete(),
    // because a waiter may wake at once and read the buffer.
    void finish(NTSTATUS status, ULONG_PTR information) {
        std::lock_guard<std::mutex> l(m_);
        if (NT_SUCCESS(status)) std::memcpy(out_, "wxyz", 4);
        kept_->complete(status, information);
        kept_.reset();
    }
    // Destroys the completion without calling complete(); the waiter then sees
    // ERROR_OPERATION_ABORTED.
    void drop() {
        std::lock_guard<std::mutex> l(m_);
        kept_.reset();
    }

  private:
    std::mutex m_;
    void* out_ = nullptr;
    std::optional<OverlappedCompletion> kept_;
};

class Win32DeviceIo : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
        registerUserDevice(u"KvTestDevice", device_);
        // The name is opened in lower case although it was registered in mixed case, so each test
        // also relies on the lookup ignoring case.
        handle_ = CreateFileW(u"\\\\.\\kvtestdevice", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(handle_);
        // Null replaces the device from SetUp, so that later tests do not reach it under this
        // name.
        registerUserDevice(u"KvTestDevice", nullptr);
    }
    std::shared_ptr<TestDevice> device_ = std::make_shared<TestDevice>();
    HANDLE handle_ = nullptr;
};

TEST_F(Win32DeviceIo, SynchronousRequestsAnswerBytesAndErrors) {
    struct Case {
        DWORD code;
        DWORD outLength;
        BOOL ok;
        DWORD error;
        DWORD returned;
    } cases[] = {
        {kAnswer, 8, TRUE, ERROR_SUCCESS, 4},
        {kAnswer, 2, FALSE, ERROR_INSUFFICIENT_BUFFER, 0},
        {kSize, 0, FALSE, ERROR_MORE_DATA, 40},  // the size needed comes back
        {kRefuse, 8, FALSE, ERROR_INVALID_FUNCTION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char out[8] = {};
        // The 99 is a marker that shows the count is written on failure too, as 0 or as the size
        // needed.
        DWORD returned = 99;
        // The handle was opened with FILE_FLAG_OVERLAPPED, yet a null OVERLAPPED makes the request
        // synchronous.
        EXPECT_EQ(DeviceIoControl(handle_, c.code, nullptr, 0, c.outLength ? out : nullptr, c.outLength,
                                  &returned, nullptr),
                  c.ok);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, c.returned);
    }
    HANDLE file = reinterpret_cast<HANDLE>(0x7770);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(file, kAnswer, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32DeviceIo, OverlappedRequestsEndInsideOrLater) {
    // Manual reset matters here: the zero waits below look at the event without clearing it, and
    // one event serves several requests in turn.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // set: a start resets it
    char out[8] = {};
    DWORD returned = 0;
    OVERLAPPED ov{};
    ov.hEvent = event;

    // Ended inside the call: TRUE, the event set, the OVERLAPPED holding the outcome.
    EXPECT_TRUE(DeviceIoControl(handle_, kImmediate, nullptr, 0, out, 8, &returned, &ov));
    EXPECT_EQ(returned, 4u);
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // A refusal also ends inside the call, so the error is the request's own and not
    // ERROR_IO_PENDING.
    EXPECT_FALSE(DeviceIoControl(handle_, kRefuse, nullptr, 0, out, 8, &returned, &ov));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    // Pending, then finished from another thread.
    EXPECT_FALSE(DeviceIoControl(handle_, kLater, nullptr, 0, out, 8, &returned, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // With FALSE for the wait this only polls, and an unfinished request gives
    // ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(handle_, &ov, &returned, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    // The thread may finish the request before or after the wait below begins; both orders have to
    // give the same result.
    std::thread finisher([&] { device_->finish(STATUS_SUCCESS, 4); });
    EXPECT_TRUE(GetOverlappedResult(handle_, &ov, &returned, TRUE));
    finisher.join();
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::memcmp(out, "wxyz", 4), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

    // No event: the wait is on the handle's own completions.
    OVERLAPPED bare{};
    EXPECT_FALSE(DeviceIoControl(handle_, kLater, nullptr, 0, out, 8, &returned, &bare));
    std::thread failer([&] { device_->finish(STATUS_DEVICE_REMOVED, 0); });
    EXPECT_FALSE(GetOverlappedResult(handle_, &bare, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    failer.join();

    // The event closed before the request completes; a completion dropped unfinished is cancelled.
    HANDLE shortLived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED late{};
    late.hEvent = shortLived;
    EXPECT_FALSE(DeviceIoControl(handle_, kLater, nullptr, 0, out, 8, &returned, &late));
    // The caller's handle goes while the request is pending, so ending the request must not depend
    // on that handle still being open.
    EXPECT_TRUE(CloseHandle(shortLived));
    device_->drop();
    // The request was already ended by drop(), so this wait returns at once with the cancelled
    // outcome.
    EXPECT_FALSE(GetOverlappedResult(handle_, &late, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(returned, 0u);

    // An OVERLAPPED whose event is no event.
    OVERLAPPED bad{};
    bad.hEvent = reinterpret_cast<HANDLE>(0x7770);
    // The device would answer kImmediate with success, so the failure comes from the event handle
    // alone.
    EXPECT_FALSE(DeviceIoControl(handle_, kImmediate, nullptr, 0, out, 8, &returned, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST_F(Win32DeviceIo, NamespacesOpenTheirDevicesAndFilesStayFiles) {
    // The callback hands the device back through its pointer and returns an error code; what it
    // returns for "#missing" is what CreateFileW leaves as the last error below.
    registerDeviceNamespace(
        u"\\\\?\\kvtest#",
        [this](std::u16string_view path, DWORD, std::shared_ptr<UserDevice>* device) -> DWORD {
            if (path.ends_with(u"#missing")) return ERROR_FILE_NOT_FOUND;
            *device = device_;
            return ERROR_SUCCESS;
        });
    EXPECT_TRUE(isUserDevicePath(u"\\\\?\\KVTEST#one"));
    EXPECT_FALSE(isUserDevicePath(u"\\\\?\\C:\\file.txt"));
    HANDLE h = CreateFileW(u"\\\\?\\KvTest#one", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(userDeviceOf(h), device_);
    char out[4];
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, kAnswer, nullptr, 0, out, 4, &returned, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    // Once closed, the handle must no longer lead to the device, although the fixture still keeps
    // the object alive.
    EXPECT_EQ(userDeviceOf(h), nullptr);
    EXPECT_EQ(CreateFileW(u"\\\\?\\kvtest#missing", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileW(u"\\\\.\\NoSuchDevice", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // This makes a handle straight from the object, with no path and no CreateFileW; it is closed
    // like the others.
    HANDLE pin = insertUserDevice(device_);
    EXPECT_EQ(userDeviceOf(pin), device_);
    EXPECT_TRUE(CloseHandle(pin));
}

// Runs each status through RtlNtStatusToDosError. STATUS_PENDING counts as a success status but
// still has an error of its own, and a status without a row becomes ERROR_GEN_FAILURE, so an
// unknown failure is never taken for success.
TEST(Win32Errors, StatusesMapToTheirErrors) {
    struct Case {
        NTSTATUS status;
        DWORD error;
    } cases[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_DEVICE_REMOVED, ERROR_DEVICE_REMOVED},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {static_cast<NTSTATUS>(0xC0DE0001), ERROR_GEN_FAILURE},  // no row of its own
    };
    for (const Case& c : cases) EXPECT_EQ(RtlNtStatusToDosError(c.status), c.error) << std::hex << c.status;
}

}  // namespace
