// String calls.
#include "platform/win32/strings.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

// Copies at most maxCount - 1 characters and always terminates (nothing for maxCount <= 0).
template <typename C>
C* copyBounded(C* dst, const C* src, int maxCount) {
    if (!dst || !src) return nullptr;
    if (maxCount <= 0) return dst;
    int i = 0;
    // The bound is tested before the source is read. "hello" with maxCount 4 copies "hel" and
    // terminates at index 3.
    for (; i < maxCount - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

bool isUtf8CodePage(UINT cp) {
    // All the default code pages are treated as UTF-8 here; any other page is refused by the
    // conversion calls.
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

// Decodes UTF-8 into UTF-16; `invalid` tells whether anything had to be replaced.
std::u16string decodeUtf8(const unsigned char* s, size_t n, bool& invalid) {
    std::u16string out;
    // Enough in every case: no sequence yields more UTF-16 units than it has bytes (four bytes
    // give two).
    out.reserve(n);
    invalid = false;
    size_t i = 0;
    while (i < n) {
        // The lead byte gives the length. C0 and C1 could only start overlong forms and F5 upwards
        // would exceed U+10FFFF, so these join stray continuation bytes in the last branch.
        unsigned char c = s[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            invalid = true;
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        // Stops at the first byte that is not a continuation, leaving k as the number of bytes
        // that belonged together.
        size_t k = 1;
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        // Rejects truncated sequences, overlong forms, encoded surrogates and values above
        // U+10FFFF. ED A0 80 decodes to D800 and so becomes a single U+FFFD.
        if (k < len || (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            invalid = true;
            out.push_back(u'\xFFFD');
            // Skips only the bytes consumed, so the one that broke the sequence is decoded afresh:
            // E2 82 41 gives U+FFFD and then "A".
            i += k;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves F600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string encodeUtf8(const char16_t* s, size_t n, bool& replaced) {
    return platform::base::toUtf8(std::u16string_view(s, n), &replaced);
}

locale_t utf8Locale() {
    // Created once on first use and kept for the life of the process. Only character
    // classification is taken from it, and the process's own locale is left alone.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
    }();
    return loc;
}

template <typename Ch>
size_t lengthOf(const Ch* s, int count) {
    // An explicit count is taken as given, embedded NULs included; a negative one means
    // NUL-terminated.
    if (count >= 0) return static_cast<size_t>(count);
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int compareUnits(const char16_t* a, size_t an, const char16_t* b, size_t bn, bool ignoreCase) {
    // Compares lower-cased code units first and lets case decide only between strings that are
    // otherwise equal, so "a" sorts before "B" and "B" before "c". The order is by code unit, not
    // by a language's rules.
    size_t n = an < bn ? an : bn;
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = toLowerChar(a[i]), y = toLowerChar(b[i]);
        if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // When one string is a prefix of the other, the shorter sorts first.
    if (an != bn) return an < bn ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    if (!ignoreCase) {
        // Lengths are equal by now, so n covers both strings.
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                // Same letter in another case: the lower-case one sorts first.
                bool aLower = toLowerChar(a[i]) == a[i];
                return aLower ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
            }
        }
    }
    return CSTR_EQUAL;
}

// Output of the wsprintf formatter, cut at `limit` units (terminator excluded).
template <typename Ch>
struct Out {
    Ch* buf;
    size_t limit;
    size_t n = 0;
    void put(char32_t c) {
        // Excess output is dropped silently, so n counts what was written, not what the full text
        // would have needed.
        if (n < limit) buf[n++] = static_cast<Ch>(c);
    }
};

template <typename Ch>
void putText(Out<Ch>& out, const std::u16string& text) {
    if constexpr (sizeof(Ch) == 2) {
        for (char16_t c : text) out.put(c);
    } else {
        bool replaced;
        std::string s = encodeUtf8(text.data(), text.size(), replaced);
        // Never split a UTF-8 sequence at the cut.
        size_t room = out.limit - out.n;
        // s[cut] is readable because the text is longer than the room. With room for 3 bytes, "ab"
        // followed by a three-byte character backs up from 3 to 2 and keeps just "ab".
        if (s.size() > room) {
            size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
            s.resize(cut);
        }
        for (char c : s) out.put(static_cast<unsigned char>(c));
    }
}

template <typename Ch>
int format(Ch* buf, size_t size, const Ch* fmt, va_list args) {
    if (!buf || size == 0) return 0;
    // One unit is held back for the terminator written at the end.
    Out<Ch> out{buf, size - 1};
    const bool wideForm = sizeof(Ch) == 2;
    for (const Ch* p = fmt; *p; ++p) {
        if (*p != '%') {
            // Goes through the unsigned type so that bytes above 0x7F are not sign-extended;
            // literal text is copied unit by unit, without conversion.
            out.put(static_cast<char32_t>(static_cast<std::make_unsigned_t<Ch>>(*p)));
            continue;
        }
        ++p;
        bool left = false, zero = false, plus = false, space = false, alt = false;
        // Flags may come in any order and may repeat.
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '+')
                plus = true;
            else if (*p == ' ')
                space = true;
            else if (*p == '#')
                alt = true;
            else
                break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(args, int);
            // A negative width passed through '*' means left alignment.
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            // A dot without digits counts as precision 0. A negative value passed through '*' acts
            // as if no precision was given.
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        int size64 = 0;      // 0 int, 1 long, 2 64-bit
        int narrowWide = 0;  // -1 'h', +1 'l'
        if (*p == 'h') {
            narrowWide = -1;
            ++p;
        } else if (*p == 'l') {
            narrowWide = 1;
            size64 = 1;
            ++p;
            if (*p == 'l') {
                size64 = 2;
                ++p;
            }
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            // I64 and z both read a 64-bit argument.
            size64 = 2;
            p += 3;
        } else if (*p == 'z') {
            size64 = 2;
            ++p;
        }
        Ch conv = *p;
        // The format ended inside a conversion, so the unfinished part prints nothing.
        if (!conv) break;
        // The body is built as UTF-16 for both character types and converted on output. Width
        // therefore counts UTF-16 units, even in the narrow form.
        std::u16string body;
        // Sign or 0x is kept apart from the digits so that zeros can go between them.
        std::u16string prefix;
        bool numeric = false;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v = size64 == 2 ? va_arg(args, long long)
                                          : (size64 == 1 ? va_arg(args, long) : va_arg(args, int));
                if (size64 == 1) v = static_cast<LONG>(v);  // the platform's long is 32 bits
                // Negated as unsigned, because the most negative 64-bit value has no positive
                // counterpart.
                unsigned long long mag =
                    v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                if (v < 0)
                    prefix = u"-";
                else if (plus)
                    prefix = u"+";
                else if (space)
                    prefix = u" ";
                // Digits come out lowest first, hence the insertion at the front. The loop runs at
                // least once, so 0 prints "0".
                do {
                    body.insert(body.begin(), static_cast<char16_t>(u'0' + mag % 10));
                    mag /= 10;
                } while (mag);
                numeric = true;
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                unsigned long long v = size64 == 2
                                           ? va_arg(args, unsigned long long)
                                           : static_cast<unsigned long long>(va_arg(args, unsigned int));
                unsigned base = conv == 'u' ? 10 : (conv == 'o' ? 8 : 16);
                const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                // Zero gets no prefix: %#x prints 255 as 0xff but 0 as 0.
                if (alt && v && base == 16) prefix = conv == 'X' ? u"0X" : u"0x";
                do {
                    body.insert(body.begin(), static_cast<char16_t>(digits[v % base]));
                    v /= base;
                } while (v);
                numeric = true;
                break;
            }
            case 'p': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                // Always 16 upper-case digits, without 0x: 0x1234 prints as 0000000000001234.
                for (int i = 15; i >= 0; --i)
                    body.push_back(static_cast<char16_t>("0123456789ABCDEF"[(v >> (4 * i)) & 15]));
                break;
            }
            case 'c':
            case 'C': {
                int c = va_arg(args, int);
                // Lower-case c takes the function's own character width and upper-case C the other
                // one; an h or l in front overrides both.
                bool wideChar = narrowWide ? narrowWide > 0 : ((conv == 'c') == wideForm);
                body.push_back(wideChar ? static_cast<char16_t>(c)
                                        : static_cast<char16_t>(static_cast<unsigned char>(c)));
                break;
            }
            case 's':
            case 'S': {
                // Same rule as for characters: %s is wide in the W form and narrow in the A form,
                // %S the reverse, while %hs is narrow and %ls wide in both.
                bool wideText = narrowWide ? narrowWide > 0 : ((conv == 's') == wideForm);
                if (wideText) {
                    const char16_t* s = va_arg(args, const char16_t*);
                    if (!s) s = u"(null)";
                    size_t n = 0;
                    while (s[n] && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
                    // Precision cuts the text, so %.3s of "hello" gives "hel".
                    body.assign(s, n);
                } else {
                    const char* s = va_arg(args, const char*);
                    if (!s) s = "(null)";
                    size_t n = 0;
                    while (s[n] && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
                    // Here the precision has counted bytes of the narrow text, before its
                    // conversion.
                    body = platform::base::toUtf16(std::string_view(s, n));
                }
                break;
            }
            default:
                // %% arrives here and prints one percent sign. An unknown letter prints itself and
                // takes no argument, so the arguments after it stay in step.
                body.push_back(static_cast<char16_t>(conv));
                break;
        }
        // Precision is a minimum digit count and switches off zero filling of the width: %05.3d of
        // 7 gives two spaces and 007.
        if (numeric && precision >= 0) {
            while (body.size() < static_cast<size_t>(precision)) body.insert(body.begin(), u'0');
            zero = false;
        }
        size_t len = prefix.size() + body.size();
        std::u16string field;
        // Zeros go after the sign and spaces before it: with -42, %05d gives -0042 and %5d gives
        // two spaces and -42. Text wider than the width is never cut.
        if (static_cast<size_t>(width) > len) {
            size_t pad = static_cast<size_t>(width) - len;
            if (left)
                field = prefix + body + std::u16string(pad, u' ');
            else if (zero && numeric)
                field = prefix + std::u16string(pad, u'0') + body;
            else
                field = std::u16string(pad, u' ') + prefix + body;
        } else {
            field = prefix + body;
        }
        putText(out, field);
    }
    buf[out.n] = 0;
    return static_cast<int>(out.n);
}

// Units including the terminator, so at most 1023 units of text are written. The wsprintf calls
// receive no buffer size, so callers must provide this much unless the result is known to be
// shorter.
constexpr size_t kWsprintfLimit = 1024;

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR mb, int mbCount, LPWSTR wide, int wideCount) {
    // A zero source count is an error, whereas a zero target count asks for the size needed and
    // allows a null target.
    if (!isUtf8CodePage(codePage) || !mb || mbCount == 0 || wideCount < 0 || (wideCount > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count takes in the terminator, which is then converted and counted: "abc" with -1
    // returns 4. With an explicit count the output is terminated only if the source range was.
    size_t n = mbCount < 0 ? std::strlen(mb) + 1 : static_cast<size_t>(mbCount);
    bool invalid;
    std::u16string w = decodeUtf8(reinterpret_cast<const unsigned char*>(mb), n, invalid);
    // Without the flag, bad bytes simply become U+FFFD.
    if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (wideCount == 0) return static_cast<int>(w.size());
    // Nothing is written to a short buffer; there is no partial result.
    if (w.size() > static_cast<size_t>(wideCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, w.data(), w.size() * sizeof(char16_t));
    return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR mb, int mbCount,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    // For CP_UTF8 itself the two default-character arguments must be null, as on the platform; the
    // other accepted code pages allow them.
    if (!isUtf8CodePage(codePage) || !wide || wideCount == 0 || mbCount < 0 || (mbCount > 0 && !mb) ||
        (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As in the other direction, a negative count includes the terminator.
    size_t n = wideCount < 0 ? platform::base::u16len(wide) + 1 : static_cast<size_t>(wideCount);
    bool replaced;
    std::string s = encodeUtf8(wide, n, replaced);
    if (replaced && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Set before the size query returns, so a caller can learn about replacements without a
    // buffer.
    if (usedDefaultChar) *usedDefaultChar = replaced ? TRUE : FALSE;
    if (mbCount == 0) return static_cast<int>(s.size());
    if (s.size() > static_cast<size_t>(mbCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(mb, s.data(), s.size());
    return static_cast<int>(s.size());
}

WCHAR toLowerChar(WCHAR c) {
    // ASCII is settled without the locale, which is faster and independent of what the system has
    // installed.
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
    // Half of a surrogate pair is not a character, so characters beyond U+FFFF keep their case.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t r = towlower_l(static_cast<wint_t>(c), utf8Locale());
    // A mapping that does not fit one unit is dropped and the character kept, so in-place
    // conversion never changes a string's length.
    return r <= 0xFFFF ? static_cast<WCHAR>(r) : c;
}

WCHAR toUpperChar(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    wint_t r = towupper_l(static_cast<wint_t>(c), utf8Locale());
    return r <= 0xFFFF ? static_cast<WCHAR>(r) : c;
}

int CompareStringW(LCID, DWORD flags, LPCWSTR a, int aCount, LPCWSTR b, int bCount) {
    // -1 is the one negative count accepted, for NUL-terminated text. Failure returns 0, which
    // differs from all three comparison results.
    if (!a || !b || aCount < -1 || bCount < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return compareUnits(a, lengthOf(a, aCount), b, lengthOf(b, bCount), flags & NORM_IGNORECASE);
}

int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aCount, LPCSTR b, int bCount) {
    if (!a || !b || aCount < -1 || bCount < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string wa = platform::base::toUtf16(std::string_view(a, lengthOf(a, aCount)));
    std::u16string wb = platform::base::toUtf16(std::string_view(b, lengthOf(b, bCount)));
    // Passes the converted lengths, since UTF-8 byte counts and UTF-16 unit counts differ beyond
    // ASCII.
    return CompareStringW(locale, flags, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                          static_cast<int>(wb.size()));
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // The compare results are 1, 2 and 3, so subtracting 2 gives -1, 0 or 1. Null counts as an
    // empty string, which also keeps the error result 0 from turning into -2.
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a ? a : u"", -1, b ? b : u"", -1) - 2;
}
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a ? a : u"", -1, b ? b : u"", -1) - 2;
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a ? a : "", -1, b ? b : "", -1) - 2;
}

int lstrlenW(LPCWSTR s) {
    return s ? static_cast<int>(platform::base::u16len(s)) : 0;
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxCount) {
    return copyBounded(dst, src, maxCount);
}
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxCount) {
    return copyBounded(dst, src, maxCount);
}

LPWSTR CharLowerW(LPWSTR s) {
    // A value below 0x10000 is a single character passed in the pointer, and it comes back the
    // same way. Null falls in this range and returns null.
    if (IS_INTRESOURCE(s))
        return reinterpret_cast<LPWSTR>(
            static_cast<ULONG_PTR>(toLowerChar(LOWORD(reinterpret_cast<ULONG_PTR>(s)))));
    // Changes the caller's string in place, so it must be writable and terminated.
    for (WCHAR* p = s; *p; ++p) *p = toLowerChar(*p);
    return s;
}
LPWSTR CharUpperW(LPWSTR s) {
    if (IS_INTRESOURCE(s))
        return reinterpret_cast<LPWSTR>(
            static_cast<ULONG_PTR>(toUpperChar(LOWORD(reinterpret_cast<ULONG_PTR>(s)))));
    for (WCHAR* p = s; *p; ++p) *p = toUpperChar(*p);
    return s;
}

int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args) {
    return format<char16_t>(out, kWsprintfLimit, fmt, args);
}
int wvsprintfA(LPSTR out, LPCSTR fmt, va_list args) {
    return format<char>(out, kWsprintfLimit, fmt, args);
}

int wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = wvsprintfW(out, fmt, args);
    va_end(args);
    return n;
}

int wsprintfA(LPSTR out, LPCSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = wvsprintfA(out, fmt, args);
    va_end(args);
    return n;
}

int wnsprintfW(LPWSTR out, int outCount, LPCWSTR fmt, ...) {
    if (outCount <= 0) return 0;
    va_list args;
    va_start(args, fmt);
    // The caller's count includes the terminator and is capped at the wsprintf limit even for
    // larger buffers. The return value is the length after any cut.
    size_t limit =
        static_cast<size_t>(outCount) < kWsprintfLimit ? static_cast<size_t>(outCount) : kWsprintfLimit;
    int n = format<char16_t>(out, limit, fmt, args);
    va_end(args);
    return n;
}

int MulDiv(int number, int numerator, int denominator) {
    // -1 reports failure but can also be a genuine result, as for -1 * 1 / 1.
    if (denominator == 0) return -1;
    // The product of two 32-bit values always fits in 64 bits, so only the quotient needs a range
    // check.
    int64_t p = static_cast<int64_t>(number) * numerator;
    int64_t q = p / denominator;
    int64_t r = p % denominator;
    // Half away from zero: |2r| >= |d| moves the quotient one step away from zero.
    uint64_t r2 = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
    uint64_t d = static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
    // The sign comes from the operands, because q may be 0 and carry none. 5 * 1 / 2 has q 2 and r
    // 1, and 2 >= 2 makes it 3; -5 * 1 / 2 goes from -2 to -3.
    if (r2 >= d) q += ((p < 0) != (denominator < 0)) ? -1 : 1;
    // Checked after rounding, since the extra step can itself leave the 32-bit range.
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

}  // namespace platform::win32
