// Checks of a document's bytes before parsing, and text bound for a document.
#include "platform/msxml/xml_input.h"

#include <cstdint>
#include <cstring>

namespace platform::msxml {

namespace {

// The characters XML 1.0 allows: below 0x20 only tab, line feed and carriage return, and no
// surrogates, U+FFFE or U+FFFF. checkXmlInput and xmlTextOf share this rule, so text written by
// the second is not refused by the first for its characters.
bool allowedChar(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Decodes one UTF-8 sequence at `at`; false for an invalid, overlong or truncated one.
bool decode(std::string_view s, size_t& at, uint32_t& c) {
    // The caller must make sure that at is inside s, since this byte is read without a check.
    const auto b0 = static_cast<uint8_t>(s[at]);
    int extra = 0;
    // The smallest value that needs a sequence of this length. C0 AF decodes to 0x2F, which is
    // below 0x80 and so is refused as overlong.
    uint32_t min = 0;
    if (b0 < 0x80) {
        c = b0;
        ++at;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1F, extra = 1, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0F, extra = 2, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07, extra = 3, min = 0x10000;
    } else {
        // A continuation byte in first place, or a byte from 0xF8 up.
        return false;
    }
    // at + extra is the index of the last byte needed. With E2 82 at the end of the input, extra
    // is 2 and that index equals the size, so the sequence is truncated.
    if (at + static_cast<size_t>(extra) >= s.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min) return false;
    // The position moves only after a complete, valid sequence.
    at += static_cast<size_t>(extra) + 1;
    return true;
}

bool startsWith(std::string_view s, size_t at, const char* text) {
    // substr shortens the piece at the end of the input, so a partial match there compares unequal
    // instead of reading past the end.
    return s.substr(at, std::strlen(text)) == text;
}

// The reference at `at` (s[at] == '&') is one of the five or a character reference.
bool knownReference(std::string_view s, size_t at) {
    for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith(s, at, name)) return true;
    if (!startsWith(s, at, "&#")) return false;
    size_t i = at + 2;
    const bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    const size_t first = i;
    // Takes at most eight digits. A ninth would stand where the semicolon is required, so the
    // reference is refused below.
    while (i < s.size() && i - first < 8 &&
           ((s[i] >= '0' && s[i] <= '9') ||
            (hex && ((s[i] >= 'a' && s[i] <= 'f') || (s[i] >= 'A' && s[i] <= 'F')))))
        ++i;
    return i > first && i < s.size() && s[i] == ';';
}

}  // namespace

bool checkXmlInput(std::string_view bytes, std::string* reason) {
    // Returns false so that callers can return its result directly. A null reason is accepted and
    // nothing is written.
    auto fail = [reason](const char* what, size_t at) {
        if (reason) *reason = std::string(what) + " at byte " + std::to_string(at);
        return false;
    };
    size_t at = startsWith(bytes, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // Markup where '&' is plain text: comments, CDATA sections, processing instructions.
    const char* closer = nullptr;
    // Each round handles one character or one whole closer. An opener only sets closer: its '<'
    // still goes through decode below, and the rest follows in later rounds. Empty input passes.
    while (at < bytes.size()) {
        if (closer) {
            if (startsWith(bytes, at, closer)) {
                at += std::strlen(closer);
                closer = nullptr;
                continue;
            }
        } else if (bytes[at] == '<') {
            if (startsWith(bytes, at, "<!--"))
                closer = "-->";
            else if (startsWith(bytes, at, "<![CDATA["))
                closer = "]]>";
            else if (startsWith(bytes, at, "<?"))
                closer = "?>";
        } else if (bytes[at] == '&' && !knownReference(bytes, at)) {
            // For "<r>&e;</r>" this reports byte 3, the place of the ampersand.
            return fail("undeclared entity reference", at);
        }
        uint32_t c = 0;
        // decode moves at, so the start is kept for the message.
        const size_t start = at;
        if (!decode(bytes, at, c)) return fail("invalid UTF-8", start);
        if (!allowedChar(c)) return fail("character not allowed in XML", start);
    }
    return true;
}

std::string xmlTextOf(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    auto put = [&out](uint32_t c) {
        // The replacement goes through the same branches as other characters and comes out as EF
        // BF BD.
        if (!allowedChar(c)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // U+1F600 gives F0, then 0x1F, 0x18 and 0 in the next three groups of six bits: F0 9F
            // 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then
            // passes over the low half, which has been used.
            put(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            put(u);  // an unpaired surrogate becomes U+FFFD
        }
    }
    return out;
}

}  // namespace platform::msxml
