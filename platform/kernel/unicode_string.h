// Counted UTF-16 strings of the platform (UNICODE_STRING) and the Rtl helpers on them.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

// Length and MaximumLength count bytes; Buffer need not be zero-terminated.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// Points at `source` (zero-terminated, or null for an empty string); nothing is copied.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Copies as much as fits into destination's buffer (null source: empty).
void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// STATUS_BUFFER_TOO_SMALL (destination unchanged) when the result would not fit.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);

namespace platform::kernel {
// The characters of a UNICODE_STRING (empty for null or an empty buffer; odd byte counts rounded down).
std::u16string_view view(PCUNICODE_STRING s);
}  // namespace platform::kernel
