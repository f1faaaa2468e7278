// The XML DOM of the platform: document, nodes, node lists and attribute maps as reference-counted
// interfaces with BSTR texts, created by CoCreateInstance of CLSID_DOMDocument (ProgID
// "msxml.domdocument"), over pugixml.
//
// Loading takes a regular file of at most 64 MiB through the drive map, in UTF-8 (a UTF-8 byte-order
// mark is allowed); malformed XML, invalid UTF-8, characters XML forbids, a DOCTYPE and elements nested
// deeper than 256 levels fail the load. Comments and processing instructions are kept as nodes,
// whitespace-only text is dropped, and no entity beyond XML's five (and character references) is ever
// expanded. Saving writes UTF-8 without formatting to a temporary sibling and renames it over the
// target, so a failure leaves the old file. Texts cross the boundary as UTF-16; an unpaired surrogate
// is written as U+FFFD.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::msxml {

using platform::com::BSTR;
using platform::com::IUnknown;
using platform::com::REFIID;
using platform::com::VARIANT;
using platform::com::VARIANT_BOOL;

enum DOMNodeType : LONG {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
};

// {2933BF90-7B36-11D2-B20E-00C04F983E60}
constexpr CLSID CLSID_DOMDocument{
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF80-7B36-11D2-B20E-00C04F983E60}
constexpr IID IID_IXMLDOMNode{0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF81-7B36-11D2-B20E-00C04F983E60}
constexpr IID IID_IXMLDOMDocument{
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF82-7B36-11D2-B20E-00C04F983E60}
constexpr IID IID_IXMLDOMNodeList{
    0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {2933BF83-7B36-11D2-B20E-00C04F983E60}
constexpr IID IID_IXMLDOMNamedNodeMap{
    0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

// Out parameters are set to null (or empty) first; E_POINTER for a null out parameter.
struct IXMLDOMNode : IUnknown {
    // Elements, attributes and processing instructions: their name; text "#text", comment "#comment",
    // document "#document".
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // Text, comment, attribute: VT_BSTR with the text; processing instruction: its data; element and
    // document: VT_NULL.
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    // S_FALSE and null when there is none.
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList** list) = 0;
    // Elements only; other nodes S_FALSE and null.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** map) = 0;
    // Moves newChild (a node of the same document) to the end of this node's children; E_INVALIDARG for
    // a node of another document, an attribute, or this node or one of its ancestors.
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    // The concatenated text of the node and its descendants.
    virtual HRESULT get_text(BSTR* text) = 0;
    // Element: its children are replaced by one text node (none for an empty text); attribute, text,
    // comment, processing instruction: the value.
    virtual HRESULT put_text(BSTR text) = 0;

  protected:
    ~IXMLDOMNode() = default;
};

// A live view of a node's children, in document order.
struct IXMLDOMNodeList : IUnknown {
    virtual HRESULT get_length(LONG* length) = 0;
    // S_FALSE and null for an index out of range.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;

  protected:
    ~IXMLDOMNodeList() = default;
};

// An element's attributes, in document order.
struct IXMLDOMNamedNodeMap : IUnknown {
    virtual HRESULT get_length(LONG* length) = 0;
    // S_FALSE and null for an index out of range.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
    // S_FALSE and null when the element has no attribute of that name.
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
    // Adds the attribute node (replacing one of the same name); the answer is the element's attribute.
    virtual HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** outItem) = 0;

  protected:
    ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    // The path is a Windows path (VT_BSTR). S_OK and VARIANT_TRUE when loaded, S_FALSE and
    // VARIANT_FALSE when the file cannot be read or is not a document; the previous content goes.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* ok) = 0;
    // The path is a Windows path (VT_BSTR); E_FAIL when it cannot be written.
    virtual HRESULT save(VARIANT destination) = 0;
    // S_FALSE and null when the document has no element.
    virtual HRESULT get_documentElement(IXMLDOMNode** element) = 0;
    // type: VT_I4 NODE_ELEMENT or NODE_ATTRIBUTE; the name must be an XML name; namespaces other than
    // the empty one are not supported (E_INVALIDARG). The node belongs to the document, outside its tree.
    virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    virtual HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** node) = 0;
    virtual HRESULT createComment(BSTR data, IXMLDOMNode** node) = 0;
    // The reason of the last failed load, in English (empty after a good one).
    virtual HRESULT get_parseErrorReason(BSTR* reason) = 0;

  protected:
    ~IXMLDOMDocument() = default;
};

// Makes "msxml.domdocument" known to CLSIDFromProgID and CLSID_DOMDocument to CoCreateInstance; done by
// the layer at start, callable again.
void registerDomDocumentClass();

// Limits of a load.
constexpr unsigned long long kMaxDocumentBytes = 64ull << 20;
constexpr int kMaxElementDepth = 256;

}  // namespace platform::msxml
