// User-mode devices opened as "\\.\NAME" and driven with DeviceIoControl. A device is a handler that a
// program or test registers under its name; CreateFileW on "\\.\NAME" opens it (ERROR_FILE_NOT_FOUND
// when none is registered). RecordingDevice keeps every request and answers from a table.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::win32 {

struct OVERLAPPED;

class UserDevice {
  public:
    virtual ~UserDevice() = default;
    // One buffered request; FALSE fails it (the handler sets the last error when it wants one).
    virtual BOOL control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                         DWORD* returned) = 0;
};

// Makes "\\.\name" (case ignored) open `device`; a null device removes the name.
void registerUserDevice(std::u16string_view name, std::shared_ptr<UserDevice> device);
// The handle of an open "\\.\NAME" path; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when none.
HANDLE openUserDevice(std::u16string_view path);
// Whether a path names a device ("\\.\" followed by a name).
bool isUserDevicePath(std::u16string_view path);

// ERROR_INVALID_HANDLE for a handle that is not a device; the overlapped argument is ignored
// (requests complete at once).
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                     LPDWORD returned, OVERLAPPED* overlapped);

// A device that records each request (code and input bytes) and answers through `answer`, which fills
// the output and says how many bytes it wrote, or refuses (false).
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
    BOOL control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                 DWORD* returned) override;
    std::vector<Request> requests() const;
    void clear();

  private:
    Answer answer_;
    mutable std::mutex m_;
    std::vector<Request> requests_;
};

}  // namespace platform::win32
