// Header value forms: quoting, encoded words, file name parameters.
#include "platform/mime/header_encoding.h"

#include "platform/mime/base64.h"

namespace platform::mime {

// Chooses and builds the forms in which text can stand in a mail header. Text of printable ASCII
// and tabs stays readable, as it is or as a quoted string; other text becomes base64 encoded words
// or, for file names, percent-encoded UTF-8. Because CR, LF and NUL also count as needing
// encoding, the functions that choose a form do not pass them through raw.
bool needsEncoding(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F) return true;
    return false;
}

bool hasLineBreakOrNul(std::string_view text) {
    // The length 3 is given because a view made from the bare literal would end before the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string quotedString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string encodedWords(std::string_view utf8) {
    // 45 bytes give 60 base64 characters: "=?UTF-8?B?" + 60 + "?=" is 72, under the 75 limit.
    constexpr std::size_t kChunk = 45;
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t n = utf8.size() - i < kChunk ? utf8.size() - i : kChunk;
        // Never split a multi-byte character between two words.
        while (n > 0 && i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) --n;
        // Reached only when the whole stretch is continuation bytes, which is not valid UTF-8;
        // with n left at 0 the loop would not advance.
        if (n == 0) n = utf8.size() - i < kChunk ? utf8.size() - i : kChunk;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64Encode(utf8.substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

std::string headerText(std::string_view utf8) {
    return needsEncoding(utf8) ? encodedWords(utf8) : std::string(utf8);
}

std::string displayNamePhrase(std::string_view name) {
    // Plain names are quoted in each case, so commas or brackets need no test.
    return needsEncoding(name) ? encodedWords(name) : quotedString(name);
}

std::string fileNameParameter(std::string_view param, std::string_view fileName) {
    if (!needsEncoding(fileName)) return std::string(param) + "=" + quotedString(fileName);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = std::string(param) + "*=UTF-8''";
    for (unsigned char c : fileName) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // "ü.txt" gives "%C3%BC.txt" after the prefix.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace platform::mime
