// Last error: one value per thread, as the platform keeps it; the errors of statuses.
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {
// Starts at 0 in each new thread and keeps its value until that thread sets another. Reading does
// not clear it, so a call that succeeds without setting it leaves an earlier error visible.
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD error) {
    tLastError = error;
}

// Returns the translated code without storing it; tLastError stays as it was.
DWORD RtlNtStatusToDosError(NTSTATUS status) {
    struct Map {
        NTSTATUS status;
        DWORD error;
    };
    // Several statuses may share one error, so the mapping cannot be reversed:
    // STATUS_INVALID_HANDLE and STATUS_OBJECT_TYPE_MISMATCH both give ERROR_INVALID_HANDLE.
    static constexpr Map kMap[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
        {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
        {STATUS_DEVICE_REMOVED, ERROR_DEVICE_REMOVED},
        {STATUS_NO_MATCH, ERROR_NO_MATCH},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
    };
    // Linear search for an exact match; if a status were listed twice, the earlier row would win.
    for (const Map& m : kMap) {
        if (m.status == status) return m.error;
    }
    // A status without a row gets the same code as STATUS_UNSUCCESSFUL, so callers cannot tell the
    // two apart.
    return ERROR_GEN_FAILURE;
}

}  // namespace platform::win32
