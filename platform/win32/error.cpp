// Last error: one value per thread, as the platform keeps it.
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD error) {
    tLastError = error;
}

}  // namespace platform::win32
