// BSTR allocation.
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::com {

namespace {

// Builds strings as one malloc block: a 4-byte byte count, the characters, then a terminator, with
// the returned pointer aimed at the characters. SysAllocString measures its text and leaves the
// work to SysAllocStringLen. The free and length functions step back 4 bytes from the pointer, so
// they accept only null or a pointer made here.
size_t lengthOf(LPCOLESTR text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    size_t n = lengthOf(text);
    // Tested before the cast to UINT, which would cut a larger size_t down to a wrong, shorter
    // length.
    if (n > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    if (length > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
    // Three characters give bytes = 6 and a block of 4 + 6 + 2 = 12.
    uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof(bytes));
    auto* s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[length] = u'\0';
    return s;
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof(bytes));
    return bytes;
}

UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(OLECHAR);
}

}  // namespace platform::com
