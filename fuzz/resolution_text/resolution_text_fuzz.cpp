// Hostile resolution entries of OHubvane.set: a count (the first four bytes, little-endian) and the
// section's zero-terminated "key=value" lines (the rest, UTF-16LE). Every pair is a size of 1..65535 on
// both sides, there are no more pairs than lines, and each value's own parse is 0 or such a size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell/camera/resolution_list.h"
#include "app/shell/program/settings_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t num = 0;
    std::memcpy(&num, data, 4);
    std::u16string lines((size - 4) / 2, u'\0');
    if (!lines.empty()) std::memcpy(lines.data(), data + 4, lines.size() * 2);
    const auto pairs = hubvane::ParseResolutionSection(lines, num);
    size_t count = 1;
    for (char16_t c : lines) count += c == u'\0';
    if (pairs.size() > count) std::abort();
    for (const auto& p : pairs)
        if (p.width < 1 || p.width > 0xFFFF || p.height < 1 || p.height > 0xFFFF) std::abort();
    const int packed = hubvane::ParseResolutionText(lines);
    const int w = packed & 0xFFFF, h = (packed >> 16) & 0xFFFF;
    if (packed != 0 && (w == 0 || h == 0)) std::abort();
    return 0;
}
