// Row copies: memcpy, or 16-byte non-temporal stores for the aligned middle of a streamed row.
#include "imaging/engine/row_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging::engine {

// A streamed row is copied in three parts: up to 15 head bytes by memcpy until `to` is 16-byte
// aligned, the middle by non-temporal stores, and the tail by memcpy. Shorter rows, unstreamed
// rows and builds without SSE2 take the single memcpy at the end. The two ranges must not overlap.
void CopyRow(uint8_t* to, const uint8_t* from, size_t bytes, bool streamed) {
#if defined(__SSE2__)
    if (streamed && bytes >= 64) {
        // _mm_stream_si128 needs a 16-byte aligned target, while the source is loaded unaligned. A
        // `to` ending in 0x5 gives a head of 11; the outer & 15 turns 16 into 0 when `to` is
        // already aligned.
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        bytes -= head;
        size_t i = 0;
        for (; i + 64 <= bytes; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
        }
        for (; i + 16 <= bytes; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        // Fewer than 16 bytes are left here, possibly none.
        std::memcpy(to + i, from + i, bytes - i);
        return;
    }
#endif
    (void)streamed;
    std::memcpy(to, from, bytes);
}

void StreamedCopiesDone() {
#if defined(__SSE2__)
    // Non-temporal stores are weakly ordered; the fence puts them before any later store, such as
    // one that tells another thread the rows are ready.
    _mm_sfence();
#endif
}

}  // namespace imaging::engine
