// UTF-16 strings of the engine and their conversion to and from UTF-8, bounded by the caller's buffer.
#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s (advanced); malformed or overlong sequences give U+FFFD for one byte.
char32_t decodeUtf8(const unsigned char*& s) {
    const unsigned char c = *s++;
    if (c < 0x80) {
        return c;
    }
    // Number of continuation bytes from the lead byte. Stray continuation bytes and the leads C0
    // and C1, which could only begin overlong forms, give -1; F5 and above get 2 here and are
    // rejected on the next line.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c > 0xF4) {
        return kReplacement;
    }
    // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes.
    char32_t cp = c & (0x3F >> extra);
    // Reads ahead on a copy, so a failure leaves s just past the lead byte and decoding resumes at
    // the next one.
    const unsigned char* p = s;
    for (int i = 0; i < extra; ++i, ++p) {
        // The terminating zero is no continuation byte either, so a sequence cut off by the end of
        // the string stops here without reading past it.
        if ((*p & 0xC0) != 0x80) {
            return kReplacement;
        }
        cp = cp << 6 | (*p & 0x3F);
    }
    // The smallest value that needs this length: E0 80 AF decodes to 0x2F, below 0x800, and is
    // rejected as overlong.
    const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    s = p;
    return cp;
}

// One code point from UTF-16 at s (advanced); an unpaired surrogate gives U+FFFD.
char32_t decodeUtf16(const char16_t*& s) {
    const char16_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF) {
        // After a high surrogate the next unit is at worst the terminator, which fails the test
        // and is not consumed.
        if (*s >= 0xDC00 && *s <= 0xDFFF) {
            return 0x10000 + ((char32_t{c} - 0xD800) << 10) + (*s++ - 0xDC00);
        }
        return kReplacement;
    }
    return c >= 0xDC00 && c <= 0xDFFF ? kReplacement : c;
}

}  // namespace

// A null pointer has length 0.
int32_t pixStrLen(const char16_t* s) {
    int32_t n = 0;
    while (s && s[n] != 0) {
        ++n;
    }
    return n;
}

// The capacity counts the terminator. Returns the units copied without it, and a null source gives
// an empty string.
int32_t pixStrCopy(char16_t* destination, int32_t capacity, const char16_t* source) {
    if (!destination || capacity <= 0) {
        return 0;
    }
    int32_t n = 0;
    while (source && source[n] != 0 && n + 1 < capacity) {
        destination[n] = source[n];
        ++n;
    }
    // A surrogate pair is not split.
    if (n > 0 && n + 1 == capacity && source[n] != 0 && destination[n - 1] >= 0xD800 &&
        destination[n - 1] <= 0xDBFF) {
        // With capacity 2 and a source that starts with a pair, only the high half was copied; n
        // goes back from 1 to 0 and the result is empty.
        --n;
    }
    destination[n] = 0;
    return n;
}

// Orders by UTF-16 unit, not by code point, so a surrogate pair sorts before U+E000. Both strings
// must be non-null and terminated.
int32_t pixStrCmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
        if (*a == 0) {
            return 0;
        }
    }
}

// The match is tested before the end, so searching for 0 returns the address of the terminator.
const char16_t* pixStrChar(const char16_t* s, char16_t c) {
    for (;; ++s) {
        if (*s == c) {
            return s;
        }
        if (*s == 0) {
            return nullptr;
        }
    }
}

const char16_t* pixStrRChar(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c) {
            found = s;
        }
        if (*s == 0) {
            return found;
        }
    }
}

// Changes ASCII letters only, in place; other letters such as é stay as they are.
void pixStrUppercase(char16_t* s) {
    for (; s && *s; ++s) {
        if (*s >= u'a' && *s <= u'z') {
            *s = static_cast<char16_t>(*s - u'a' + u'A');
        }
    }
}

int32_t pixStrFromCStr(char16_t* destination, int32_t capacity, const char* source) {
    if (!destination || capacity <= 0) {
        return 0;
    }
    int32_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(source ? source : "");
    while (*s) {
        const char32_t cp = decodeUtf8(s);
        const int32_t units = cp >= 0x10000 ? 2 : 1;
        // Stops before a code point that does not fit whole together with the terminator, so a
        // pair is never cut.
        if (n + units + 1 > capacity) {
            break;
        }
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D and the lower ten,
            // 0x200, give DE00.
            destination[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            destination[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            destination[n++] = static_cast<char16_t>(cp);
        }
    }
    destination[n] = 0;
    return n;
}

int32_t pixStrToCStr(char* destination, int32_t capacity, const char16_t* source) {
    if (!destination || capacity <= 0) {
        return 0;
    }
    int32_t n = 0;
    const char16_t* s = source ? source : u"";
    while (*s) {
        const char32_t cp = decodeUtf16(s);
        const int32_t bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // A character is written with all its bytes or not at all, so the output stays valid UTF-8
        // when the buffer is short.
        if (n + bytes + 1 > capacity) {
            break;
        }
        if (bytes == 1) {
            destination[n++] = static_cast<char>(cp);
        } else {
            const unsigned char lead = bytes == 2 ? 0xC0 : bytes == 3 ? 0xE0 : 0xF0;
            // For U+00E9 in two bytes the lead is C0 | 3 = C3, and the loop then adds 80 | 29 =
            // A9.
            destination[n++] = static_cast<char>(lead | (cp >> (6 * (bytes - 1))));
            for (int i = bytes - 2; i >= 0; --i) {
                destination[n++] = static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F));
            }
        }
    }
    destination[n] = 0;
    return n;
}

}  // namespace platform::pixpltfm
