// Rtl helpers on counted UTF-16 strings.
#include "platform/kernel/unicode_string.h"

#include <cstring>

#include "platform/base/utf16.h"

// Builds, copies, appends and compares counted UTF-16 strings in buffers that the caller provides;
// nothing is allocated. Lengths are kept in bytes while the work is done in 16-bit units, with
// view turning a source string into a range of units. Copying cuts what does not fit, whereas
// appending refuses it. A terminating zero is written only when there is room, so readers must go
// by Length.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    if (!source) {
        destination->Length = destination->MaximumLength = 0;
        destination->Buffer = nullptr;
        return;
    }
    // Longer strings are cut to what the 16-bit byte counts can hold.
    size_t units = platform::base::u16len(source, 32766);
    // For "abc" Length is 6 and MaximumLength 8, which includes the zero. The cap of 32766 units
    // gives 65532 and 65534, both within 16 bits.
    destination->Length = static_cast<USHORT>(units * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
    destination->Buffer = const_cast<PWSTR>(source);
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    std::u16string_view src = platform::kernel::view(source);
    size_t maxUnits = destination->MaximumLength / sizeof(WCHAR);
    size_t n = src.size() < maxUnits ? src.size() : maxUnits;
    // memmove allows source and destination to overlap. With nothing to copy it is skipped, as the
    // pointers may be null.
    if (n) std::memmove(destination->Buffer, src.data(), n * sizeof(WCHAR));
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    // With MaximumLength 8, three characters get a zero after them and four fill the buffer
    // without one.
    if (n < maxUnits) destination->Buffer[n] = 0;
}

namespace {

NTSTATUS append(PUNICODE_STRING destination, std::u16string_view src) {
    size_t have = destination->Length / sizeof(WCHAR);
    size_t maxUnits = destination->MaximumLength / sizeof(WCHAR);
    // Tested before anything is written, so a refusal changes nothing. With 3 of 5 units used, 2
    // more fit without a terminator and 3 are refused.
    if (have + src.size() > maxUnits) return STATUS_BUFFER_TOO_SMALL;
    if (!src.empty()) std::memmove(destination->Buffer + have, src.data(), src.size() * sizeof(WCHAR));
    size_t n = have + src.size();
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    if (n < maxUnits) destination->Buffer[n] = 0;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
    // A null source counts as an empty string and succeeds.
    if (!source) return STATUS_SUCCESS;
    return append(destination, std::u16string_view(source, platform::base::u16len(source, 32767)));
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
    return append(destination, platform::kernel::view(source));
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
    std::u16string_view x = platform::kernel::view(a);
    std::u16string_view y = platform::kernel::view(b);
    if (caseInsensitive) return platform::base::equalsNoCase(x, y) ? TRUE : FALSE;
    return x == y ? TRUE : FALSE;
}

namespace platform::kernel {

std::u16string_view view(PCUNICODE_STRING s) {
    if (!s || !s->Buffer) return {};
    // The result points into the string's own buffer and is valid only as long as that is. A
    // Length of 7 gives 3 units.
    return std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR));
}

}  // namespace platform::kernel
