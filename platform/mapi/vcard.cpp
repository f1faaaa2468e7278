// The vCard reader: physical lines, unfolding (a leading blank, and quoted-printable soft breaks of 2.1),
// parameters, value decoding and the card states.
#include "platform/mapi/vcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/base/trace.h"
#include "platform/base/utf16.h"

namespace platform::mapi {

namespace {

// Turns the bytes of a vCard file into VCard values. readVCardFile loads a regular file within the
// size limit and hands its bytes to parseVCards, which runs one Reader over them from front to
// back. The Reader joins physical lines into logical ones, splits each into name, parameters and
// value, and decodes only the few properties it stores. A failure inside a card sets broken_ and
// reading goes on, so the card is dropped at its END, at the next BEGIN or at the end of the text,
// and the following cards are unaffected.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// A plain search at each position, for use on a line that has not been split into parameters yet.
bool containsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (equalNoCase(text.substr(i, word.size()), word)) return true;
    return false;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    // Read as unsigned, since a plain char may be negative from 0x80 up and the range tests below
    // would fail.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms and F5 and above lie past U+10FFFF, so they
        // get length 0, as does a continuation byte without a lead.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // A sequence cut off by the end is refused here, which also keeps the reads of p[i + 1]
        // and later bytes in range.
        if (len == 0 || i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        // The second byte settles what the lead byte leaves open: E0 A0 starts at U+0800, the
        // first code point needing three bytes; ED A0 would be the surrogate U+D800; F0 90 starts
        // at U+10000; F4 90 would be U+110000.
        if (c == 0xE0 && p[i + 1] < 0xA0) return false;
        if (c == 0xED && p[i + 1] > 0x9F) return false;
        if (c == 0xF0 && p[i + 1] < 0x90) return false;
        if (c == 0xF4 && p[i + 1] > 0x8F) return false;
        i += len;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Quoted-printable; false on an '=' that is neither a soft break nor two hexadecimal digits.
bool decodeQuotedPrintable(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out += in[i];
            continue;
        }
        if (i + 1 == in.size()) return true;  // a soft break at the end of the value
        // Only one character follows the '=', as in "=4", so there is no full pair to read.
        if (i + 2 >= in.size()) return false;
        int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // "=C3" gives 12 and 3, and 12 << 4 | 3 is 0xC3. The bytes are joined raw; whether they
        // form valid text is checked later in decode().
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A byte from 0x80 up becomes two: 0xFC gives 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC,
            // the UTF-8 form of "ü".
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text escapes of 3.0 and 4.0 (2.1 writers use "\;" as well).
std::string unescape(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // Both characters of an escape are consumed together, so an escaped backslash followed by
        // "n" stays a backslash and an "n". A backslash at the end or before another character is
        // kept as it is.
        if (in[i] == '\\' && i + 1 < in.size()) {
            char n = in[i + 1];
            if (n == 'n' || n == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == ',' || n == ';' || n == '\\') {
                out += n;
                ++i;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

bool hasControl(std::string_view s) {
    // Without the cast, UTF-8 bytes could be negative as char and count as control characters. A
    // tab counts as one too.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The views point into the logical line, so a Property is valid only while that line is unchanged.
struct Property {
    std::string_view name;  // without a group
    std::vector<std::string_view> params;
    std::string_view value;
};

// "group.NAME;p1;p2=v:value"; false without a ':'. Quoted parameter values may hold ':' and ';'.
bool splitProperty(std::string_view line, Property& p) {
    size_t i = 0, start = 0;
    bool quoted = false, inName = true;
    p.params.clear();
    for (; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes ';' and ':' are plain text. An unclosed quote hides the ':' as well, and
        // the line then counts as one without a value.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ';' || c == ':') {
            std::string_view part = line.substr(start, i - start);
            if (inName) {
                p.name = part;
                inName = false;
            } else {
                p.params.push_back(part);
            }
            start = i + 1;
            if (c == ':') break;
        }
    }
    if (i >= line.size()) return false;
    p.value = line.substr(i + 1);
    // "item1.fn" becomes "fn".
    if (size_t dot = p.name.rfind('.'); dot != std::string_view::npos) p.name.remove_prefix(dot + 1);
    return true;
}

// Parameters: a bare word (2.1: "PREF", "QUOTED-PRINTABLE") or NAME=value[,value].
struct Params {
    bool quotedPrintable = false, binary = false, latin1 = false;
    int preference = INT_MAX;  // lower is more preferred
};

Params readParams(const std::vector<std::string_view>& params) {
    Params out;
    for (std::string_view p : params) {
        size_t eq = p.find('=');
        // A bare word is taken as a TYPE, so a 2.1 "PREF" and a 3.0 "TYPE=pref" take the same path
        // below.
        std::string_view key = eq == std::string_view::npos ? std::string_view("TYPE") : p.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? p : p.substr(eq + 1);
        if (!value.empty() && value.front() == '"') value.remove_prefix(1);
        if (!value.empty() && value.back() == '"') value.remove_suffix(1);
        // A bare word other than PREF may also name an encoding, as 2.1 allows.
        if (equalNoCase(key, "ENCODING") || (eq == std::string_view::npos && !equalNoCase(value, "PREF"))) {
            if (equalNoCase(value, "QUOTED-PRINTABLE")) out.quotedPrintable = true;
            if (equalNoCase(value, "BASE64") || equalNoCase(value, "B")) out.binary = true;
        }
        if (equalNoCase(key, "CHARSET"))
            out.latin1 = equalNoCase(value, "ISO-8859-1") || equalNoCase(value, "WINDOWS-1252");
        if (equalNoCase(key, "TYPE")) {
            size_t from = 0;
            // The "<=" admits an empty last item after a trailing comma; substr at exactly the
            // size is still valid.
            while (from <= value.size()) {
                size_t comma = value.find(',', from);
                std::string_view t =
                    value.substr(from, comma == std::string_view::npos ? value.npos : comma - from);
                // The unnumbered mark counts as 1, the strongest value that PREF=n can give.
                if (equalNoCase(t, "PREF")) out.preference = std::min(out.preference, 1);
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        }
        if (equalNoCase(key, "PREF")) {
            // 1 .. 100: at most three digits.
            int n = 0;
            const bool digits =
                !value.empty() && value.size() <= 3 &&
                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                for (char c : value) n = n * 10 + (c - '0');
            // PREF=0 and text that is no number leave the preference as it was; of several marks
            // on one property the lowest counts.
            if (digits && n >= 1) out.preference = std::min(out.preference, n);
        }
    }
    return out;
}

// Works through one text once: pos_ only moves forward and run() moves the cards out. The text and
// the stats belong to the caller and must outlive the Reader.
class Reader {
  public:
    Reader(std::string_view text, VCardStats& stats) : text_(text), stats_(stats) {}

    std::vector<VCard> run() {
        std::string line;
        bool overLong = false;
        while (nextLogical(line, overLong)) {
            if (!handle(line, overLong)) break;
        }
        // A card still open when the text ends is incomplete and is dropped, not returned in part.
        if (inCard_) skip("no END");
        return std::move(cards_);
    }

  private:
    bool nextPhysical(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // After a last line without a line feed this is one past the size, so callers compare with
        // "<" or ">=" and not for equality.
        pos_ = end + 1;
        return true;
    }

    void append(std::string& to, std::string_view piece, bool& overLong) {
        // The piece is dropped but the flag stays set for the whole logical line, so a long run of
        // folds cannot grow the buffer past the limit.
        if (to.size() + piece.size() > kVCardMaxLineBytes) {
            overLong = true;
            return;
        }
        to.append(piece);
    }

    // A quoted-printable value whose line ends in '=' goes on in the next physical line.
    static bool softBreak(const std::string& line) {
        if (line.empty() || line.back() != '=') return false;
        // Only the part before the first ':' is searched, so a base64 value ending in "=" padding
        // is not mistaken for a soft break.
        size_t colon = line.find(':');
        return colon != std::string::npos && colon + 1 < line.size() &&
               containsNoCase(std::string_view(line).substr(0, colon), "QUOTED-PRINTABLE");
    }

    bool nextLogical(std::string& line, bool& overLong) {
        line.clear();
        overLong = false;
        std::string_view physical;
        if (!nextPhysical(physical)) return false;
        append(line, physical, overLong);
        for (;;) {
            // Folds are consumed even after the line has become too long; otherwise its remaining
            // pieces would be read as lines of their own.
            if (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
                nextPhysical(physical);
                append(line, physical.substr(1), overLong);
            } else if (!overLong && softBreak(line) && pos_ < text_.size()) {
                // The "=" must go before the next line is joined, or it would stand in front of
                // that text and be decoded as an escape.
                line.pop_back();
                nextPhysical(physical);
                append(line, physical, overLong);
            } else {
                return true;
            }
        }
    }

    void skip(const char* why) {
        // Counted before the trace, so the number printed is the card's place in the text: after
        // two kept cards a bad one is card 3.
        ++stats_.skipped;
        base::trace("vcard: card %zu skipped (%s)", stats_.cards + stats_.skipped, why);
        inCard_ = false;
        broken_ = nullptr;
    }

    // False when reading stops.
    bool handle(const std::string& line, bool overLong) {
        Property p;
        // A line over the limit holds only part of its text, so it is not split and cannot open or
        // close a card.
        const bool split = !overLong && splitProperty(line, p);
        if (split && equalNoCase(p.name, "BEGIN") && equalNoCase(trimBlanks(p.value), "VCARD")) {
            // Closes the unfinished card before the limit is tested, so that it counts towards the
            // limit.
            if (inCard_) skip("no END");
            if (stats_.cards + stats_.skipped >= kVCardMaxCards) {
                stats_.cutShort = true;
                base::trace("vcard: more than %zu cards; the rest is not read", kVCardMaxCards);
                // No card is open at this point, so run() does not count another one as skipped.
                return false;
            }
            inCard_ = true;
            broken_ = nullptr;
            // The previous card was moved from or abandoned halfway, so its fields and its best
            // preference must not carry over.
            card_ = VCard{};
            preference_ = INT_MAX;
            return true;
        }
        if (!inCard_) return true;
        if (split && equalNoCase(p.name, "END") && equalNoCase(trimBlanks(p.value), "VCARD")) {
            // A broken card is held until its END so that the rest of its lines are not taken for
            // anything else.
            if (broken_) {
                skip(broken_);
            } else {
                cards_.push_back(std::move(card_));
                ++stats_.cards;
                inCard_ = false;
            }
            return true;
        }
        // Comes after the BEGIN and END tests, which a broken card still needs. The first reason
        // found is the one reported.
        if (broken_) return true;
        if (overLong) {
            broken_ = "line too long";
        } else if (line.find('\0') != std::string::npos) {
            broken_ = "NUL byte";
        } else if (split) {
            // A line without a ':' is ignored and does not break the card.
            property(p);
        }
        return true;
    }

    // The card's own text of a property; false (and the card broken) when it cannot be decoded.
    bool decode(const Property& p, const Params& params, std::string& out) {
        // The order matters: transfer encoding first, then the character set, then the UTF-8 check
        // on the result. Control characters are looked for last, because "=0A" and the escape "\n"
        // turn into line breaks only through decoding.
        std::string raw;
        if (params.quotedPrintable) {
            if (!decodeQuotedPrintable(p.value, raw)) {
                broken_ = "bad quoted-printable";
                return false;
            }
        } else {
            raw.assign(p.value);
        }
        if (params.latin1) raw = latin1ToUtf8(raw);
        if (!validUtf8(raw)) {
            broken_ = "invalid UTF-8";
            return false;
        }
        out = unescape(raw);
        if (hasControl(out)) {
            broken_ = "control character";
            return false;
        }
        return true;
    }

    void property(const Property& p) {
        const bool fn = equalNoCase(p.name, "FN"), email = equalNoCase(p.name, "EMAIL"),
                   dn = equalNoCase(p.name, "X-EX-DN");
        // Other properties are not decoded, so bad text in a note does not cost the card.
        if (!fn && !email && !dn) return;
        Params params = readParams(p.params);
        if (params.binary) return;
        std::string text;
        if (!decode(p, params, text)) return;
        std::u16string wide = base::toUtf16(trimBlanks(text));
        if (fn) {
            // A later FN replaces an earlier one, while addresses are collected.
            card_.name = std::move(wide);
        } else if (dn) {
            card_.exchangeDn = std::move(wide);
        } else if (!wide.empty()) {
            card_.emails.push_back(std::move(wide));
            // The strict "<" keeps the first of equal marks. An unmarked address has INT_MAX and
            // cannot pass, so preferred stays -1 when none is marked. With PREF=5, PREF=2 and no
            // mark, preferred goes 0, 1 and stays 1.
            if (params.preference < preference_) {
                card_.preferred = static_cast<int>(card_.emails.size()) - 1;
                preference_ = params.preference;
            }
        }
    }

    std::string_view text_;
    VCardStats& stats_;
    size_t pos_ = 0;
    bool inCard_ = false;
    // The reason the open card will be dropped, or null while it is good; it points to string
    // literals, so nothing is freed.
    const char* broken_ = nullptr;
    VCard card_;
    int preference_ = INT_MAX;
    std::vector<VCard> cards_;
};

}  // namespace

const std::u16string& VCard::preferredEmail() const {
    // A static object, because the function returns a reference that must stay valid after the
    // call.
    static const std::u16string none;
    if (emails.empty()) return none;
    // preferred is a public field, so it is checked against the list before it is used as an
    // index.
    return preferred >= 0 && preferred < static_cast<int>(emails.size()) ? emails[preferred] : emails.front();
}

std::vector<VCard> parseVCards(std::string_view text, VCardStats* stats) {
    // Stands in when the caller wants no counters. Given counters are added to and not reset, and
    // the card limit reads them, so each call needs a fresh VCardStats.
    VCardStats own;
    return Reader(text, stats ? *stats : own).run();
}

bool readVCardFile(const std::string& hostPath, std::vector<VCard>& cards, VCardStats* stats) {
    VCardStats own;
    VCardStats& s = stats ? *stats : own;
    cards.clear();
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the fstat below then
    // refuses it as no regular file.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kVCardMaxFileBytes) {
        ::close(fd);
        s.cutShort = true;
        base::trace("vcard: %s is larger than %zu bytes; not read", hostPath.c_str(), kVCardMaxFileBytes);
        // Still true: the file exists and is regular, and only cutShort tells that it was left
        // unread.
        return true;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The size from fstat may be out of date by now, so the limit is tested again before each
        // append. The bytes gathered so far are still parsed.
        if (bytes.size() + static_cast<size_t>(n) > kVCardMaxFileBytes) {  // grew while read
            s.cutShort = true;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    cards = parseVCards(bytes, &s);
    return true;
}

}  // namespace platform::mapi
