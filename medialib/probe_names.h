// Small helpers the probes share: bounded copies into the 260-character name buffers.
#pragma once

#include <string_view>

#include "platform/win32/windef.h"

namespace medialib {

// Copies ASCII text into a name buffer of `capacity` characters (terminated, cut to fit).
void SetName(WCHAR* name, std::string_view text, size_t capacity = 260);
void SetName(WCHAR* name, std::u16string_view text, size_t capacity = 260);
inline void ClearName(WCHAR* name) {
    if (name) name[0] = 0;
}
inline bool NameEmpty(const WCHAR* name) {
    return !name || name[0] == 0;
}

}  // namespace medialib
