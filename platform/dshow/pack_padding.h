// The first pack of an MPEG program stream: its header's length, 16-bit packet lengths, and whether a
// padding packet in it carries a text (the MPEG writer's rotate tag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::dshow {

inline uint32_t Be16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
// Bytes of the pack header at `p` (`n` available), 0 when it is not one or is cut.
size_t PackHeaderBytes(const uint8_t* p, size_t n);
// Whether the stream's first pack (the first `bytes` of the file) carries `text` at the start of a
// padding packet.
bool FirstPackPaddingHolds(const uint8_t* data, size_t bytes, const std::string& text);

}  // namespace platform::dshow
