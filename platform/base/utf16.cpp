// UTF-8 and UTF-16 conversions.
#include "platform/base/utf16.h"

namespace platform::base {

// Converts text between UTF-8 and UTF-16, and measures and compares UTF-16 strings. Both
// converters walk the input once, build a code point at each step and write it in the other
// encoding, putting U+FFFD where the input is malformed. The functions share no state, and each
// works from its arguments alone.
std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t need = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            need = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            need = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            need = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        ++i;
        bool ok = i + need <= s.size();
        for (size_t k = 0; ok && k < need; ++k) {
            uint8_t cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is consumed, so the bytes after it are read afresh: C3 41 gives
            // U+FFFD and then A.
            out.push_back(0xFFFD);
            continue;
        }
        i += need;
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // A complete but disallowed sequence is consumed whole and gives one U+FFFD: C0 80 decodes
        // to 0, below the two-byte minimum of 0x80.
        if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // U+1F3A5 leaves F3A5, which splits into 3C and 3A5 and gives D83C DFA5.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s, bool* replaced) {
    std::string out;
    out.reserve(s.size());
    if (replaced) *replaced = false;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Only this unit is replaced; the one after it is examined on its own in the next
            // pass.
            cp = 0xFFFD;
            if (replaced) *replaced = true;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Null counts as length 0, and the limit is tested before each read, so s[maxLen] is never
// touched.
size_t u16len(const char16_t* s, size_t maxLen) {
    size_t n = 0;
    if (!s) return 0;
    while (n < maxLen && s[n] != 0) ++n;
    return n;
}

// Folding A to Z never changes the length, so unequal sizes settle it; other letters must match
// exactly, so É and é differ.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform::base
