// The framework's string helpers. Framework strings are zero-terminated UTF-16 texts.
#pragma once

#include "platform/win32/windef.h"

namespace platform::glimfold {

// The program's folder as a Windows path ending in a backslash, into a buffer of 260 units; its length.
int pixGetWorkDirectory(int reserved, char16_t* buffer);
// The last `c` in `text`, or null.
char16_t* pixStrRChar(char16_t* text, char16_t c);
// Appends `tail` to `text` (the caller's buffer holds both); returns `text`.
char16_t* pixStrCat(char16_t* text, const char16_t* tail);
// The text as a framework string (the framework takes UTF-16 as it is).
const char16_t* pixStrToCStr(const char16_t* text);

}  // namespace platform::glimfold
