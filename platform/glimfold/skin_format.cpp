// Skin file parser: pugixml document to a checked tree of control descriptions.
#include "platform/glimfold/skin_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <set>

namespace platform::glimfold {

namespace {

// Bounds the recursion of Parser::node, and so its use of the stack.
constexpr int kMaxDepth = 64;
// Counts the root and list items as well as controls.
constexpr int kMaxNodes = 4096;
constexpr int kMaxPixels = 16384;

// The names "skin" and "item" are absent on purpose: parseSkin checks the root's name, and node
// admits items just inside a list or combo.
const std::set<std::string>& kinds() {
    static const std::set<std::string> k{"container", "button",    "check", "radio",   "radiogroup",
                                         "text",      "scrollbar", "edit",  "list",    "combo",
                                         "menu",      "menuitem",  "image", "element", "grid"};
    return k;
}

// Selects the check in checkValue. The tree keeps the attribute's text as written, and
// SkinNode::number and SkinNode::colour convert it on request.
enum class Type { Text, Int, Pixels, Position, Colour, Flag, Align, Layout, Margin, ClassId, FontSize };

// One table serves all kinds, so an attribute is accepted on a control even if that kind has no
// use for it; "class" is the exception, limited in node.
const std::map<std::string, Type>& attributeTypes() {
    static const std::map<std::string, Type> t{{"name", Type::Text},
                                               {"class", Type::ClassId},
                                               {"x", Type::Position},
                                               {"y", Type::Position},
                                               {"width", Type::Pixels},
                                               {"height", Type::Pixels},
                                               {"text", Type::Text},
                                               {"tooltip", Type::Text},
                                               {"colour", Type::Colour},
                                               {"textcolour", Type::Colour},
                                               {"bordercolour", Type::Colour},
                                               {"fontsize", Type::FontSize},
                                               {"bold", Type::Flag},
                                               {"align", Type::Align},
                                               {"visible", Type::Flag},
                                               {"enabled", Type::Flag},
                                               {"layout", Type::Layout},
                                               {"spacing", Type::Pixels},
                                               {"margin", Type::Margin},
                                               {"state", Type::Int},
                                               {"picture", Type::Text},
                                               {"min", Type::Int},
                                               {"max", Type::Int},
                                               {"pos", Type::Int},
                                               {"page", Type::Int},
                                               {"line", Type::Int},
                                               {"password", Type::Flag},
                                               {"editable", Type::Flag},
                                               {"dblactivate", Type::Flag},
                                               {"limit", Type::Int},
                                               {"popup", Type::Text},
                                               {"data", Type::Int},
                                               {"cellwidth", Type::Pixels},
                                               {"cellheight", Type::Pixels}};
    return t;
}

// The whole text must be a number: "12px" stops before the end and fails, as do leading spaces and
// a plus sign. Numbers too large for long long set ec. On failure out may still have been changed,
// so callers must go by the result.
bool parseInt(std::string_view s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

// Accepts "none" or exactly six hex digits after #: "#1A2B3C" gives 0x1A2B3C. In "#12G456" reading
// stops at the G, short of the end, and the value is refused.
bool parseColour(std::string_view s, uint32_t& out) {
    if (s == "none") {
        out = kNoColour;
        return true;
    }
    if (s.size() != 7 || s[0] != '#') return false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
    if (ec != std::errc() || p != s.data() + 7) return false;
    out = v;
    return true;
}

// The reason a value is refused, or empty.
std::string checkValue(Type type, const std::string& v) {
    // Targets for the parsers; the values are discarded, as just the verdict counts here.
    long long n = 0;
    uint32_t c = 0;
    switch (type) {
        case Type::Text:
            // Counts bytes of UTF-8, so text with accented letters reaches the limit with fewer
            // characters.
            return v.size() > 4096 ? "text longer than 4096 bytes" : "";
        case Type::Int:
            return parseInt(v, -1000000000, 1000000000, n) ? "" : "not a number";
        case Type::Pixels:
            return parseInt(v, 0, kMaxPixels, n) ? "" : "not a size of 0 to 16384";
        case Type::Position:
            return parseInt(v, -kMaxPixels, kMaxPixels, n) ? "" : "not a position of -16384 to 16384";
        case Type::FontSize:
            return parseInt(v, 6, 72, n) ? "" : "not a font size of 6 to 72";
        case Type::Colour:
            return parseColour(v, c) ? "" : "not a colour #RRGGBB or none";
        case Type::Flag:
            return v == "0" || v == "1" ? "" : "not 0 or 1";
        case Type::Align:
            return v == "left" || v == "centre" || v == "right" ? "" : "not left, centre or right";
        case Type::Layout:
            return v == "none" || v == "vertical" || v == "horizontal" ? ""
                                                                       : "not none, vertical or horizontal";
        case Type::ClassId:
            return v.size() == 4 ? "" : "not a four-character class id";
        case Type::Margin: {
            size_t start = 0;
            for (int i = 0; i < 4; ++i) {
                size_t comma = v.find(',', start);
                bool last = i == 3;
                // A comma must follow each of the first three sizes and none the fourth: "1,2,3"
                // fails at the third part, "1,2,3,4,5" at the fourth.
                if (last != (comma == std::string::npos)) return "not four sizes left,top,right,bottom";
                std::string_view part(v.data() + start, (last ? v.size() : comma) - start);
                // An empty part, as in "1,,3,4", fails too, because parseInt refuses empty text.
                if (!parseInt(part, 0, kMaxPixels, n)) return "not four sizes left,top,right,bottom";
                // After the fourth part comma is npos and this wraps to 0, but the loop ends
                // there.
                start = comma + 1;
            }
            return "";
        }
    }
    return "";
}

// State shared by the recursive calls of node. Each failure returns false straight up through the
// callers, so the error kept is that of the first problem met.
struct Parser {
    std::string_view text;
    std::string_view file;
    std::vector<size_t> lineStarts;
    int nodes = 0;
    std::string error;

    int lineOf(ptrdiff_t offset) const {
        if (offset < 0) return 1;
        auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), static_cast<size_t>(offset));
        return static_cast<int>(it - lineStarts.begin());
    }
    // Returns false so that a caller can record the error and leave in one statement.
    bool fail(int line, const std::string& reason) {
        error = std::string(file) + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    // Checks one element and fills out from it, then does the same for its children. inChoice says
    // that the direct parent is a list or combo. After a failure out is half filled and must be
    // dropped, as parseSkin does.
    bool node(const pugi::xml_node& x, SkinNode& out, int depth, bool inChoice) {
        out.kind = x.name();
        // Set before the checks, since their messages need the line.
        out.line = lineOf(x.offset_debug());
        if (++nodes > kMaxNodes) return fail(out.line, "more than 4096 controls");
        if (depth > kMaxDepth) return fail(out.line, "controls nested deeper than 64 levels");
        bool isItem = out.kind == "item";
        // Depth 0 is the root, whose name parseSkin has already checked.
        if (depth > 0 && !kinds().count(out.kind) && !(isItem && inChoice))
            return fail(out.line,
                        isItem ? "item outside a list or combo" : "unknown kind <" + out.kind + ">");
        for (const pugi::xml_attribute& a : x.attributes()) {
            auto it = attributeTypes().find(a.name());
            if (it == attributeTypes().end())
                return fail(out.line, std::string("unknown attribute ") + a.name());
            std::string value = a.value();
            std::string why = checkValue(it->second, value);
            if (!why.empty())
                return fail(out.line, std::string(a.name()) + "=\"" + value.substr(0, 40) + "\": " + why);
            // pugixml keeps repeated attributes, so a refused insertion is what reveals the
            // duplicate.
            if (!out.attributes.emplace(a.name(), std::move(value)).second)
                return fail(out.line, std::string("attribute ") + a.name() + " given twice");
        }
        // Waits until the attributes have been read, so that a bad value or a duplicate is
        // reported first.
        if (out.attributes.count("class") && out.kind != "element")
            return fail(out.line, "class is only for <element>");
        bool choice = out.kind == "list" || out.kind == "combo";
        for (const pugi::xml_node& c : x.children()) {
            if (c.type() == pugi::node_comment) continue;
            if (c.type() != pugi::node_element) {
                // White space between elements is layout and is skipped; other text, and node
                // types such as CDATA, end in the error.
                if (c.type() == pugi::node_pcdata &&
                    std::all_of(c.value(), c.value() + std::strlen(c.value()),
                                [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }))
                    continue;
                return fail(lineOf(c.offset_debug()), "text outside an attribute");
            }
            if (isItem) return fail(out.line, "an item holds no controls");
            // The child is added first and filled in place. The reference stays good during the
            // call, because the recursion adds to the child's own list, not to this one.
            out.children.emplace_back();
            if (!node(c, out.children.back(), depth + 1, choice)) return false;
        }
        return true;
    }
};

}  // namespace

// Falls back when the attribute is absent or not a whole number. The range limits make the cast to
// int lossless.
int SkinNode::number(const std::string& key, int fallback) const {
    const std::string* v = attribute(key);
    long long n = 0;
    if (!v || !parseInt(*v, -1000000000, 1000000000, n)) return fallback;
    return static_cast<int>(n);
}

// An explicit "none" yields kNoColour, not the fallback, so a skin can switch a default colour
// off.
uint32_t SkinNode::colour(const std::string& key, uint32_t fallback) const {
    const std::string* v = attribute(key);
    uint32_t c = 0;
    if (!v || !parseColour(*v, c)) return fallback;
    return c;
}

// Returns the checked tree, or nothing with error set to "file:line: reason". Both views need to
// last just for the call, as the tree holds its own strings.
std::optional<SkinNode> parseSkin(std::string_view text, std::string_view fileName, std::string& error) {
    Parser p{text, fileName, {0}, 0, {}};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') p.lineStarts.push_back(i + 1);
    pugi::xml_document doc;
    // No entity expansion beyond the predefined ones; DOCTYPE is refused below.
    pugi::xml_parse_result r = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!r) {
        p.fail(p.lineOf(r.offset), r.description());
        error = p.error;
        return std::nullopt;
    }
    // The parse_doctype flag keeps declarations as nodes; by default pugixml skips them, and this
    // loop would find nothing to refuse.
    for (const pugi::xml_node& c : doc.children())
        if (c.type() == pugi::node_doctype) {
            p.fail(p.lineOf(c.offset_debug()), "document type declarations are not allowed");
            error = p.error;
            return std::nullopt;
        }
    pugi::xml_node root = doc.document_element();
    if (!root || std::string_view(root.name()) != "skin") {
        p.fail(root ? p.lineOf(root.offset_debug()) : 1, "the root element must be <skin>");
        error = p.error;
        return std::nullopt;
    }
    SkinNode out;
    if (!p.node(root, out, 0, false)) {
        error = p.error;
        return std::nullopt;
    }
    return out;
}

// Guesses the content from its first bytes, without checking that the rest is well formed. The two
// signatures must stand at the very start; a skin may have a byte order mark and white space
// before its first "<".
LuiContent sniffLui(std::string_view b) {
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return LuiContent::Bitmap;
    if (b.size() >= 4 && b.substr(0, 4) == "8BPS") return LuiContent::LayeredPsd;
    size_t i = 0;
    if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF &&
        static_cast<unsigned char>(b[1]) == 0xBB && static_cast<unsigned char>(b[2]) == 0xBF)
        i = 3;
    while (i < b.size() && std::isspace(static_cast<unsigned char>(b[i]))) ++i;
    if (i < b.size() && b[i] == '<') return LuiContent::SkinTree;
    return LuiContent::Unknown;
}

}  // namespace platform::glimfold
