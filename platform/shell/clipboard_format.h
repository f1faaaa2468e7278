// Registered clipboard formats: one number per name for the process, names compared without case.
#pragma once

#include "platform/win32/windef.h"

namespace platform::shell {

// 0xC000..0xFFFF; the same number for every registration of a name; 0 for a null or empty name or when
// the numbers are used up.
UINT RegisterClipboardFormatW(LPCWSTR name);
// The name of a registered format into `size` characters; its length, 0 for an unknown format.
int GetClipboardFormatNameW(UINT format, LPWSTR name, int size);

}  // namespace platform::shell
