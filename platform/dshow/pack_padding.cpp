// The first pack's headers and its padding packets.
#include "platform/dshow/pack_padding.h"

#include <cstring>

namespace platform::dshow {

size_t PackHeaderBytes(const uint8_t* p, size_t n) {
    if (!p || n < 12 || p[0] || p[1] || p[2] != 1 || p[3] != 0xBA) return 0;
    if ((p[4] & 0xF0) == 0x20) return 12;  // MPEG-1
    if ((p[4] & 0xC0) != 0x40 || n < 14) return 0;
    const size_t all = 14 + (p[13] & 7);  // MPEG-2 with its stuffing
    return all <= n ? all : 0;
}

bool FirstPackPaddingHolds(const uint8_t* data, size_t bytes, const std::string& text) {
    if (!data || text.empty()) return false;
    size_t at = PackHeaderBytes(data, bytes);
    if (!at) return false;
    // The packets of the first pack: each a start code, a stream id and a length.
    while (at + 6 <= bytes && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 &&
           data[at + 3] != 0xBA && data[at + 3] != 0xB9) {
        const size_t length = Be16(data + at + 4);
        if (length > bytes - at - 6) return false;
        if (data[at + 3] == 0xBE && length >= text.size() &&
            std::memcmp(data + at + 6, text.data(), text.size()) == 0)
            return true;
        at += 6 + length;
    }
    return false;
}

}  // namespace platform::dshow
