// Bounded copies into the probes' 260-character name buffers.
#include "medialib/probe_names.h"

namespace medialib {

void SetName(WCHAR* name, std::string_view text, size_t capacity) {
    if (!name || capacity == 0) return;
    // One slot stays for the terminator, so a capacity of 260 takes at most 259 characters.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // The cast keeps a byte such as 0xE9 at 0x00E9 where char is signed, instead of 0xFFE9.
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<unsigned char>(text[i]);
    name[n] = 0;
}

void SetName(WCHAR* name, std::u16string_view text, size_t capacity) {
    if (!name || capacity == 0) return;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    for (size_t i = 0; i < n; ++i) name[i] = text[i];
    name[n] = 0;
}

}  // namespace medialib
