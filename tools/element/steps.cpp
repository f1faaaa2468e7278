// Parsing of kvelement's steps.
#include "tools/element/steps.h"

#include <charconv>
#include <cstdlib>

#include "platform/base/utf16.h"

namespace kvelement {

namespace {

// Turns text into Step values, from one command spec or from a whole script. A script is cut into
// lines; waits, key texts and pictures are read in place, and other lines go through parseCommand,
// which splits off the number and hands up to two arguments to parseArgument. The number helpers
// accept a string only when it is used up to its last character, so "5x" is no number. Failure is
// a false return plus a message in error, to which parseScript adds the line number. After a
// failure the output may be half filled and is not to be used.
bool parseInt(std::string_view s, int64_t& out) {
    if (s.empty()) return false;
    bool negative = s[0] == '-';
    std::string_view digits = negative ? s.substr(1) : s;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2), base = 16;
    if (digits.empty()) return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Copies the view because strtod needs a terminating NUL, which a string_view does not promise.
// The result counts only when strtod stops at the very end, so "1e" fails: strtod takes the 1 and
// stops at the e.
bool parseReal(std::string_view s, double& out) {
    if (s.empty() || s.size() > 64) return false;
    std::string copy(s);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

// Tries the forms from strict to loose, and the order decides the meaning: integers come first, so
// the text 123 has to be written "s=123", and whatever matches no form ends as text. An empty
// argument is the Number 0.
bool parseArgument(std::string_view s, Argument& a, std::string& error) {
    using K = Argument::Kind;
    a = Argument{};
    if (s.empty()) return true;
    if (parseInt(s, a.number)) return true;
    if (s == "i") return a.kind = K::Int, true;
    if (s.starts_with("i=")) {
        a.kind = K::Int;
        if (parseInt(s.substr(2), a.number)) return true;
        error = "bad int cell: " + std::string(s);
        return false;
    }
    if (s.starts_with("f=")) {
        a.kind = K::Floats;
        std::string_view rest = s.substr(2);
        while (true) {
            size_t comma = rest.find(',');
            double v = 0;
            // An empty piece fails in parseReal, which rejects both "f=" and "f=1,,2". The size is
            // tested before the push, so a 17th value is an error.
            if (!parseReal(rest.substr(0, comma), v) || a.floats.size() >= 16) {
                error = "bad floats: " + std::string(s);
                return false;
            }
            a.floats.push_back(static_cast<float>(v));
            if (comma == std::string_view::npos) return true;
            rest.remove_prefix(comma + 1);
        }
    }
    // "f4" gives four zeroed cells. A count outside 1 to 16 is not an error here: "f17" drops
    // through to the end and becomes text.
    if (s.size() >= 2 && s[0] == 'f' && s[1] >= '1' && s[1] <= '9' && s.size() <= 3) {
        int64_t n = 0;
        if (parseInt(s.substr(1), n) && n >= 1 && n <= 16) {
            a.kind = K::Floats;
            a.floats.assign(static_cast<size_t>(n), 0.0f);
            return true;
        }
    }
    if (s.starts_with("d=")) {
        a.kind = K::Double;
        if (parseReal(s.substr(2), a.real)) return true;
        error = "bad double: " + std::string(s);
        return false;
    }
    if (s.starts_with("logo=")) {
        // logo=ON,SCALE,PATH: a logo request.
        std::string_view rest = s.substr(5);
        // Only the first two commas separate, so the path may hold more. In "1,0.5,/tmp/logo.png"
        // they are at 1 and 5: the scale is the 3 characters from 2, the path the 13 from 6. With
        // no first comma c2 is npos too, and the test for it must stay first because the later
        // offsets rely on both.
        size_t c1 = rest.find(','), c2 = c1 == std::string_view::npos ? c1 : rest.find(',', c1 + 1);
        if (c2 == std::string_view::npos || !parseInt(rest.substr(0, c1), a.number) ||
            !parseReal(rest.substr(c1 + 1, c2 - c1 - 1), a.real) || rest.size() - c2 - 1 > 259) {
            error = "bad logo request: " + std::string(s);
            return false;
        }
        a.kind = K::Logo;
        a.text = platform::base::toUtf16(rest.substr(c2 + 1));
        return true;
    }
    if (s == "w") return a.kind = K::Wide, true;
    if (s == "h") return a.kind = K::Window, true;
    if (s == "r") return a.kind = K::Records, true;
    if (s == "z") return a.kind = K::Sizes, true;
    a.kind = K::Text;
    a.text = platform::base::toUtf16(s.starts_with("s=") ? s.substr(2) : s);
    return true;
}

}  // namespace

// The slash is looked for only before the first colon, so paths in the arguments cannot be taken
// for a group. Without a slash the group stays 48.
bool parseCommand(std::string_view spec, Step& step, std::string& error) {
    step = Step{};
    size_t colon = spec.find(':');
    std::string_view head = spec.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);
    int64_t group = 48, command = 0;
    size_t slash = head.find('/');
    bool ok = slash == std::string_view::npos
                  ? parseInt(head, command)
                  : parseInt(head.substr(0, slash), group) && parseInt(head.substr(slash + 1), command);
    // Both numbers are range checked as 64-bit values before they are narrowed; afterwards a
    // negative one would look like a large unsigned number.
    if (!ok || group < 0 || command < 0 || group > 0xFFFF || command > 0xFFFF) {
        error = "bad command number: " + std::string(spec);
        return false;
    }
    step.group = static_cast<uint32_t>(group);
    step.command = static_cast<uint32_t>(command);
    // The second argument is everything after the next colon, so texts may hold colons.
    colon = rest.find(':');
    // For "6:4:C:\a:b.jpg" rest is "4:C:\a:b.jpg", so p1 is 4 and p2 is "C:\a:b.jpg". The first
    // argument itself cannot hold a colon. Without a second one p2 keeps its default, Number 0.
    if (!parseArgument(rest.substr(0, colon), step.p1, error)) return false;
    if (colon != std::string_view::npos && !parseArgument(rest.substr(colon + 1), step.p2, error))
        return false;
    return true;
}

// Appends to steps without clearing it, and stops at the first bad line with the steps before it
// already added. Blank and comment lines count too, so the reported number is the one an editor
// shows.
bool parseScript(std::string_view text, std::vector<Step>& steps, std::string& error) {
    int line = 0;
    while (!text.empty()) {
        ++line;
        size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l.empty() || l[0] == '#') continue;
        Step step;
        std::string why;
        bool until = l.starts_with("until-picture ");
        // Lines are trimmed by now, so a bare "wait" no longer has the space tested for here and
        // is reported as a bad command number.
        if (until || l.starts_with("wait ")) {
            int64_t ms = 0;
            if (!parseInt(l.substr(until ? 14 : 5), ms) || ms < 0 || ms > 3600000) why = "bad wait";
            step.verb = until ? Step::Verb::UntilPicture : Step::Verb::Wait;
            step.milliseconds = static_cast<uint32_t>(ms);
        } else if (l.starts_with("until-status ")) {
            // "until-status CODE MS": until the element has sent that status code, MS at most.
            std::string_view rest = l.substr(13);
            size_t space = rest.find(' ');
            int64_t code = 0, ms = 0;
            if (space == std::string_view::npos || !parseInt(rest.substr(0, space), code) ||
                !parseInt(rest.substr(space + 1), ms) || code < 0 || code > 100000 || ms < 0 || ms > 3600000)
                why = "bad until-status";
            step.verb = Step::Verb::UntilStatus;
            step.code = static_cast<int>(code);
            step.milliseconds = static_cast<uint32_t>(ms);
        } else if (l.starts_with("until-event ")) {
            // "until-event CODE [VALUE] MS".
            std::vector<std::string_view> words;
            // Runs of spaces give no empty words, unlike in until-status, where a second space
            // makes the number unreadable.
            for (std::string_view rest = l.substr(12); !rest.empty();) {
                size_t space = rest.find(' ');
                if (space != 0) words.push_back(rest.substr(0, space));
                rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
            }
            int64_t code = 0, value = -1, ms = 0;
            // The word count is tested first because front and back need a non-empty list. With
            // two words value stays -1, which stands for any value.
            if ((words.size() != 2 && words.size() != 3) || !parseInt(words.front(), code) ||
                !parseInt(words.back(), ms) || (words.size() == 3 && !parseInt(words[1], value)) ||
                code < 0 || code > 100000 || value < -1 || value > 100000 || ms < 0 || ms > 3600000)
                why = "bad until-event";
            step.verb = Step::Verb::UntilEvent;
            step.code = static_cast<int>(code);
            step.value = static_cast<int>(value);
            step.milliseconds = static_cast<uint32_t>(ms);
        } else if (l == "clock") {
            step.verb = Step::Verb::Clock;
        } else if (l.starts_with("keys ")) {
            step.verb = Step::Verb::Keys;
            step.path = std::string(l.substr(5));
        } else if (l.starts_with("png ")) {
            step.verb = Step::Verb::Picture;
            step.path = std::string(l.substr(4));
        } else {
            // The result can be ignored because a failing parseCommand fills why, and that is what
            // the check below looks at.
            parseCommand(l, step, why);
        }
        if (!why.empty()) {
            error = "line " + std::to_string(line) + ": " + why;
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

}  // namespace kvelement
