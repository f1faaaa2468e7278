// A read-only stream over bytes in memory.
#include "platform/pixfileio/memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::pixfileio {

// Serves a byte span through the three stream callbacks, which share one Record holding the span
// and the position. The span is cut to INT32_MAX bytes so that a position always fits the int32_t
// that seek returns.
MemoryStream::MemoryStream(std::span<const uint8_t> bytes)
    : rec_{{read, write, seek}, bytes.subspan(0, std::min<size_t>(bytes.size(), INT32_MAX)), 0} {}

int32_t MemoryStream::read(StreamProcs* s, void* buffer, int32_t count) {
    // procs is the first member of Record, so the pointer the caller holds is also the address of
    // the whole Record.
    auto* r = reinterpret_cast<Record*>(s);
    if (count <= 0 || !buffer || r->at >= r->bytes.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(count), r->bytes.size() - r->at);
    std::memcpy(buffer, r->bytes.data() + r->at, n);
    r->at += n;
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::write(StreamProcs*, const void*, int32_t) {
    return 0;
}

int32_t MemoryStream::seek(StreamProcs* s, int32_t offset, int32_t origin) {
    auto* r = reinterpret_cast<Record*>(s);
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(r->at)
                         : origin == 2 ? static_cast<int64_t>(r->bytes.size())
                                       : -1;
    // Summed in 64 bits, so a large offset cannot overflow; the end itself is a valid position.
    const int64_t to = base + offset;
    if (base < 0 || to < 0 || to > static_cast<int64_t>(r->bytes.size())) return -1;
    r->at = static_cast<size_t>(to);
    return static_cast<int32_t>(to);
}

}  // namespace platform::pixfileio
