// User-mode devices driven with the one DeviceIoControl and the one OVERLAPPED. A device is a handler
// that a program, a test or another layer registers: CreateFileW on "\\.\NAME" opens the device
// registered under NAME, and on "\\?\<prefix>..." the device a layer's opener makes for a prefix it
// registered ("\\?\C:\..." stays a file). RecordingDevice keeps every request and answers from a table.
//
// Bytes returned are the request's for success (at most the output length) and for a size answer
// (ERROR_MORE_DATA: the size needed), 0 for errors.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/win32/overlapped.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

struct DeviceRequest {
    DWORD code;
    const void* in;
    DWORD inLength;
    void* out;
    DWORD outLength;
};

namespace detail {
struct CompletionSignal;
}

// The end of one overlapped request. complete() stores status (Internal) and length (InternalHigh),
// sets the caller's event (referenced when the request started) and wakes GetOverlappedResult callers
// that gave none; from any thread. Move-only; once only. One dropped unfinished completes with
// STATUS_CANCELLED, so no caller waits forever.
class OverlappedCompletion {
  public:
    OverlappedCompletion() = default;
    OverlappedCompletion(OverlappedCompletion&& other) noexcept;
    OverlappedCompletion& operator=(OverlappedCompletion&& other) noexcept;
    ~OverlappedCompletion();
    void complete(NTSTATUS status, ULONG_PTR information);
    explicit operator bool() const { return overlapped_ != nullptr; }

  private:
    friend BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    OVERLAPPED* overlapped_ = nullptr;
    PVOID event_ = nullptr;  // the caller's event, referenced
    std::shared_ptr<detail::CompletionSignal> any_;
};

class UserDevice {
  public:
    virtual ~UserDevice() = default;  // the last handle to it has closed and no call is in flight
    // One request run to its end on the calling thread. *information: bytes written, or needed with
    // STATUS_BUFFER_OVERFLOW.
    virtual NTSTATUS request(const DeviceRequest& r, ULONG_PTR* information) = 0;
    // An overlapped request. STATUS_PENDING: the device keeps `done` and completes it later. Any other
    // status: the request ended inside start() and `done` was completed with it. Default: request(),
    // then complete.
    virtual NTSTATUS start(const DeviceRequest& r, OverlappedCompletion done);
};

// Makes "\\.\name" (case ignored) open `device`; a null device removes the name.
void registerUserDevice(std::u16string_view name, std::shared_ptr<UserDevice> device);
// Opens the device of a path under a registered prefix, or answers an error (ERROR_FILE_NOT_FOUND ...).
using DeviceOpener =
    std::function<DWORD(std::u16string_view path, DWORD access, std::shared_ptr<UserDevice>* device)>;
// Makes "\\?\<prefix>..." paths (case ignored) open through `opener`; registering a prefix again
// replaces its opener.
void registerDeviceNamespace(std::u16string_view prefix, DeviceOpener opener);
// Whether a path names a device ("\\.\" and a name, or a registered prefix).
bool isUserDevicePath(std::u16string_view path);
// The handle of an open device path; INVALID_HANDLE_VALUE with the error (ERROR_FILE_NOT_FOUND when
// no device has the name).
HANDLE openUserDevice(std::u16string_view path, DWORD access = 0);
// A handle for a device reached without a name (a pin made on a filter).
HANDLE insertUserDevice(std::shared_ptr<UserDevice> device);
// The device behind a handle, or null.
std::shared_ptr<UserDevice> userDeviceOf(HANDLE handle);

// Without OVERLAPPED: synchronous. With one: its event is reset, Internal set to STATUS_PENDING, then
// the device starts the request; TRUE when it ended successfully inside the call, FALSE with
// ERROR_IO_PENDING while it runs, FALSE with the request's error otherwise. ERROR_INVALID_HANDLE for a
// handle that is not a device (or an OVERLAPPED event that is not an event).
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                     LPDWORD returned, LPOVERLAPPED overlapped);
// The outcome of an overlapped request on a file or device. With `wait`, blocks on hEvent, or on the
// handle's own completions when there is none; without, ERROR_IO_INCOMPLETE while pending.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);

// A device that records each request (code and input bytes) and answers through `answer`, which fills
// the output and says how many bytes it wrote, or refuses (false: ERROR_INVALID_FUNCTION).
class RecordingDevice : public UserDevice {
  public:
    struct Request {
        DWORD code;
        std::vector<uint8_t> input;
        DWORD outLength;
    };
    using Answer = std::function<bool(DWORD code, const std::vector<uint8_t>& in, void* out, DWORD outLength,
                                      DWORD* returned)>;
    explicit RecordingDevice(Answer answer) : answer_(std::move(answer)) {}
    NTSTATUS request(const DeviceRequest& r, ULONG_PTR* information) override;
    std::vector<Request> requests() const;
    void clear();

  private:
    Answer answer_;
    mutable std::mutex m_;
    std::vector<Request> requests_;
};

}  // namespace platform::win32
