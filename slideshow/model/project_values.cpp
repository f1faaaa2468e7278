// The project file's value elements, attributes and text forms.
#include "slideshow/model/project_values.h"

#include <string>

#include "platform/com/runtime.h"

namespace SLIDESHOW {

using platform::com::BSTR;
using platform::com::SysAllocString;
using platform::com::SysFreeString;
using platform::com::VARIANT;
using namespace platform::msxml;

namespace {

// A BSTR for the length of one DOM call.
class Text {
  public:
    // SysAllocString answers null for a null source, which would look like exhausted memory, so
    // null is turned into an empty string first.
    explicit Text(const char16_t* s) : s_(SysAllocString(s ? s : u"")) {
        if (!s_) throw DomFailure{};
    }
    // One owner per BSTR, so that it is freed once.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(s_); }
    BSTR get() const { return s_; }

  private:
    BSTR s_;
};

// The text forms that the readers below take back: "true" or "false", decimal digits with a
// leading minus if negative, or the text itself. A null text becomes an empty one.
std::u16string textOfValue(const Value& v) {
    switch (v.kind) {
        case ValueKind::kNone:
            return {};
        case ValueKind::kBool:
            return v.flag ? u"true" : u"false";
        case ValueKind::kText:
            return v.text ? std::u16string(v.text) : std::u16string();
        case ValueKind::kInteger:
            break;
    }
    const std::string digits = std::to_string(v.integer);
    return std::u16string(digits.begin(), digits.end());
}

// The node is created but belongs to no parent yet; the callers attach it.
DomNode createNode(const DomDocument& doc, DOMNodeType type, const char16_t* name) {
    if (!doc) throw DomFailure{};
    VARIANT kind{};
    kind.vt = platform::com::VT_I4;
    kind.lVal = type;
    const Text n(name), ns(u"");
    DomNode node;
    xml::check(doc->createNode(kind, n.get(), ns.get(), node.put()));
    if (!node) throw DomFailure{};
    return node;
}

}  // namespace

// Failure is reported by throwing DomFailure, so the returned value is always true.
bool AddValueElement(DomDocument doc, DomNode parent, const char16_t* name, const Value& value,
                     DomNode* result) {
    DomNode element = createNode(doc, NODE_ELEMENT, name);
    // A value of kind kNone makes a bare container for children. An empty text is still set, but
    // may leave no child node, a case that readText allows for.
    if (value.kind != ValueKind::kNone) {
        const std::u16string s = textOfValue(value);
        const Text t(s.c_str());
        xml::check(element->put_text(t.get()));
    }
    if (!parent) throw DomFailure{};
    xml::check(parent->appendChild(element.get(), nullptr));
    if (result) *result = element;
    return true;
}

bool AddValueAttribute(DomDocument doc, DomNode element, const char16_t* name, const Value& value,
                       DomNode* result) {
    // As with elements, failures throw and the result is true. Attributes are attached through the
    // element's attribute map and not with appendChild.
    DomNode attribute = createNode(doc, NODE_ATTRIBUTE, name);
    const std::u16string s = textOfValue(value);
    const Text t(s.c_str());
    xml::check(attribute->put_text(t.get()));
    if (!element) throw DomFailure{};
    platform::com::Ptr<IXMLDOMNamedNodeMap> map;
    xml::check(element->get_attributes(map.put()));
    if (!map) throw DomFailure{};
    DomNode added;
    // An attribute already present under the same name is replaced.
    xml::check(map->setNamedItem(attribute.get(), added.put()));
    if (result) *result = added;
    return true;
}

namespace xml {

// Lets S_FALSE through, which MSXML uses for "nothing found", so callers test the returned pointer
// as well.
void check(HRESULT hr) {
    if (FAILED(hr)) throw DomFailure{};
}

std::u16string nameOf(const DomNode& node) {
    BSTR name = nullptr;
    check(node->get_nodeName(&name));
    // The length is taken from the BSTR itself, and the characters are copied before it is freed.
    std::u16string s = name ? std::u16string(name, platform::com::SysStringLen(name)) : std::u16string();
    SysFreeString(name);
    return s;
}

LONG childCount(const DomNode& node) {
    platform::com::Ptr<IXMLDOMNodeList> list;
    check(node->get_childNodes(list.put()));
    if (!list) return 0;
    LONG n = 0;
    check(list->get_length(&n));
    return n;
}

// The walk begins at index first, so 1 skips the first child.
Children::Children(const DomNode& parent, LONG first) : next_(first) {
    check(parent->get_childNodes(list_.put()));
}

bool Children::next() {
    // The length is asked for at each step and not cached. Without a list it stays 0 and the walk
    // ends at once.
    LONG length = 0;
    if (list_) check(list_->get_length(&length));
    if (next_ >= length) return false;
    // Drops the previous child before its pointer is filled again.
    node_.reset();
    check(list_->get_item(next_++, node_.put()));
    if (!node_) throw DomFailure{};
    return true;
}

// Looks at the first child only, so text after a comment or a nested element is not seen. False
// means no child, or a first child without a string value, as an element has.
bool firstChildText(const DomNode& node, std::u16string* text) {
    DomNode child;
    check(node->get_firstChild(child.put()));
    if (!child) return false;
    VARIANT v{};
    check(child->get_nodeValue(&v));
    if (v.vt != platform::com::VT_BSTR) {
        platform::com::VariantClear(&v);
        return false;
    }
    *text = v.bstrVal ? std::u16string(v.bstrVal, platform::com::SysStringLen(v.bstrVal)) : std::u16string();
    platform::com::VariantClear(&v);
    return true;
}

std::u16string readText(const DomNode& node) {
    std::u16string text;
    DomNode child;
    check(node->get_firstChild(child.put()));
    if (!child) return text;  // written so for an empty text: read back so
    // A child that exists but holds no text is an error, unlike no child at all.
    if (!firstChildText(node, &text)) throw DomFailure{};
    return text;
}

// Any text but the exact "true" is false, "TRUE" and "1" included; an element with no text throws.
bool readBool(const DomNode& node) {
    std::u16string text;
    if (!firstChildText(node, &text)) throw DomFailure{};
    return text == u"true";
}

// Accepts an optional minus and decimal digits: "-12" gives -12, while an empty text, a lone "-",
// "+5" and " 5" are refused. On false, value is left untouched.
bool parseNumber(std::u16string_view text, int64_t min, int64_t max, int64_t* value) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) ++at;
    if (at == text.size()) return false;
    int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9') return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Checked after each digit, so the next multiplication by 10 starts from at most 2^40 and
        // cannot overflow 64 bits, however long the text.
        if (magnitude > (int64_t{1} << 40)) return false;  // far beyond every target range
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < min || v > max) return false;
    *value = v;
    return true;
}

int64_t readNumber(const DomNode& node, int64_t min, int64_t max) {
    std::u16string text;
    int64_t v = 0;
    if (!firstChildText(node, &text) || !parseNumber(text, min, max, &v)) throw DomFailure{};
    return v;
}

int32_t readInt32(const DomNode& node) {
    return static_cast<int32_t>(readNumber(node, INT32_MIN, INT32_MAX));
}

// Keeps the low 16 bits instead of refusing a wide value: -1 gives 65535 and 65537 gives 1.
uint16_t readLow16(const DomNode& node) {
    return static_cast<uint16_t>(static_cast<uint32_t>(readInt32(node)) & 0xFFFF);
}

// Unlike readLow16, this throws for a value outside 0 to 255.
uint8_t readByte(const DomNode& node) {
    return static_cast<uint8_t>(readNumber(node, 0, 255));
}

// The caller must already be in a COM apartment and stay there until the document is released.
DomDocument createDocument() {
    // Comes before the lookup, which resolves the class by its ProgID.
    platform::msxml::registerDomDocumentClass();
    CLSID clsid{};
    check(platform::com::CLSIDFromProgID(u"msxml.domdocument", &clsid));
    DomDocument doc;
    check(platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                          IID_IXMLDOMDocument, doc.putVoid()));
    if (!doc) throw DomFailure{};
    // With asynchronous loading off, load returns only when parsing is done, so its result can be
    // tested at once.
    check(doc->put_async(platform::com::VARIANT_FALSE));
    return doc;
}

}  // namespace xml

}  // namespace SLIDESHOW
