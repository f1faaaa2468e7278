// UTF-16 strings of the platform (char16_t) and conversions to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace platform::base {

// Invalid sequences become U+FFFD; never throws on bad input.
std::u16string toUtf16(std::string_view utf8);
// `replaced`, when given, says whether an unpaired surrogate became U+FFFD.
std::string toUtf8(std::u16string_view utf16, bool* replaced = nullptr);

// Length of a zero-terminated UTF-16 string, reading at most maxLen units.
size_t u16len(const char16_t* s, size_t maxLen = SIZE_MAX);

// ASCII-only case-insensitive comparison, as the registry and file names use.
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform::base
