// The project file's conventions: value elements and attributes written through the DOM, their text
// forms, and the readers of a value element's text as text, bool and range-checked decimal numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "slideshow/model/model_types.h"

namespace SLIDESHOW {

// A DOM call that failed inside a Load or Save; each Load and Save catches it and answers false.
struct DomFailure {};

enum class ValueKind { kNone, kBool, kInteger, kText };

// The value of a value element or attribute, by the kind of its text.
struct Value {
    ValueKind kind = ValueKind::kNone;
    int32_t integer = 0;
    bool flag = false;
    const char16_t* text = nullptr;

    static Value none() { return {}; }
    static Value boolean(bool b) { return {ValueKind::kBool, 0, b, nullptr}; }
    // Written as signed 32-bit text: callers widen 8- and 16-bit fields without sign first, and an
    // unsigned 32-bit value with its top bit set is written negative.
    static Value number(int32_t n) { return {ValueKind::kInteger, n, false, nullptr}; }
    static Value string(const char16_t* s) { return {ValueKind::kText, 0, false, s}; }
};

// Creates element `name` (empty namespace) with the value's text, appends it to parent and returns
// true, the new node in *result when given. Raises DomFailure when the DOM fails.
bool AddValueElement(DomDocument doc, DomNode parent, const char16_t* name, const Value& value,
                     DomNode* result = nullptr);
// Adds attribute `name` with the value's text to element. Raises DomFailure when the DOM fails.
bool AddValueAttribute(DomDocument doc, DomNode element, const char16_t* name, const Value& value,
                       DomNode* result = nullptr);

// The font group "Font" of the editions: appended to parent, or read from the element (members whose
// element is absent keep their values). Both raise DomFailure.
void SaveFontGroup(DomDocument doc, DomNode parent, const LOGFONTW& font);
void LoadFontGroup(const DomNode& element, LOGFONTW& font);

namespace xml {

// Raises DomFailure unless `hr` succeeded.
void check(HRESULT hr);
std::u16string nameOf(const DomNode& node);
// Child nodes by position; the count is read again before each step, as the list is live.
LONG childCount(const DomNode& node);
// The child nodes of a node by position from `first`, through one list: while (walk.next()) walk.node().
class Children {
  public:
    explicit Children(const DomNode& parent, LONG first = 0);
    // Steps on while the position is below the list's current length.
    bool next();
    const DomNode& node() const { return node_; }

  private:
    platform::com::Ptr<platform::msxml::IXMLDOMNodeList> list_;
    LONG next_;
    DomNode node_;
};
// The value of the node's first child: false when the node has no child, or the child has no value.
bool firstChildText(const DomNode& node, std::u16string* text);
// The value element's text: an empty element reads as an empty text.
std::u16string readText(const DomNode& node);
// True exactly for "true"; an element without value raises DomFailure.
bool readBool(const DomNode& node);
// Plain decimal (optional minus, digits) within [min, max]; anything else raises DomFailure.
int64_t readNumber(const DomNode& node, int64_t min, int64_t max);
int32_t readInt32(const DomNode& node);
// A 32-bit number of which the low 16 bits are kept.
uint16_t readLow16(const DomNode& node);
uint8_t readByte(const DomNode& node);
// The same parse on a text; false when it does not convert or fit.
bool parseNumber(std::u16string_view text, int64_t min, int64_t max, int64_t* value);

// Index of `name` in a table of names, or -1.
template <size_t N>
int indexOf(const char16_t* const (&table)[N], std::u16string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] && name == table[i]) return static_cast<int>(i);
    return -1;
}

// A new DOM document (ProgID "msxml.domdocument"), synchronous; raises DomFailure when none.
DomDocument createDocument();

}  // namespace xml

}  // namespace SLIDESHOW
