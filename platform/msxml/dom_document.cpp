// The DOM document class over pugixml: nodes, live child lists, attribute maps, load and save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/msxml/msxml.h"
#include "platform/msxml/xml_input.h"
#include "platform/win32/paths.h"

namespace platform::msxml {

using platform::com::QueryInterfaceTable;
using platform::com::RefCounted;
using platform::com::SysAllocString;
using platform::com::SysStringLen;
using platform::com::VT_BSTR;
using platform::com::VT_I4;
using platform::com::VT_NULL;

namespace {

// The flags left out matter too. Without parse_ws_pcdata, whitespace-only text makes no node;
// without parse_declaration, the XML declaration makes none either, so a loaded document is saved
// without it. parse_doctype keeps a DOCTYPE as a node because pugixml would otherwise skip it
// silently and checkTree could not refuse it.
constexpr unsigned kParseFlags = pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                                 pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_doctype;

// One document's tree, shared by the document object and every node taken from it. Nodes created but
// not yet appended wait under `limbo`, an element of the tree that no list shows and no save writes.
struct Tree {
    pugi::xml_document doc;
    // pugixml makes nodes only inside a tree, so a created node needs a parent from the start. It
    // leaves when appendChild moves it; one that is never appended stays here until the whole tree
    // is freed.
    pugi::xml_node limbo;
    // Moved by appendChild and by put_text on an element. Filling `limbo`, or setting an attribute
    // or a text value, leaves it alone, as no node list can see the difference.
    uint64_t generation = 0;  // moves on with every change of the tree's shape
    Tree() { limbo = doc.append_child(pugi::node_element); }
    void changed() { ++generation; }
};
using TreePtr = std::shared_ptr<Tree>;

// A null BSTR stands for the empty string and is read as one. The stored length is used rather
// than a search for the terminator, which keeps an embedded NUL.
std::u16string textOf(BSTR s) {
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

// Writes to `out` without a test, so callers check it first.
HRESULT answerText(const std::string& utf8, BSTR* out) {
    *out = SysAllocString(platform::base::toUtf16(utf8).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// An XML name as pugixml does not check one: a letter, '_' or ':' first, then also digits, '-', '.'.
bool isXmlName(const std::string& name) {
    // An empty name must fail here: setNamedItem takes an empty detached name as the sign of an
    // attribute that is already in the tree.
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool start =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // Digits, '-' and '.' count only from the second byte: "a-1" passes, "-a" fails at i = 0.
        // Bytes from 0x80 up, the parts of a multi-byte UTF-8 character, pass in any place.
        if (!start && !(i > 0 && more)) return false;
    }
    return true;
}

class NodeList;
class AttributeMap;

// One node: a tree node, an attribute of an element, or an attribute created and not yet added.
class Node : public RefCounted<IXMLDOMNode> {
  public:
    // The constructor used decides which of three states the object is in: node_ set, attribute_
    // set, or detached_ true with name_ and value_. Methods test for the attribute states first,
    // since node_ is null in both.
    Node(TreePtr tree, pugi::xml_node node) : tree_(std::move(tree)), node_(node) {}
    Node(TreePtr tree, pugi::xml_attribute attribute) : tree_(std::move(tree)), attribute_(attribute) {}
    Node(TreePtr tree, std::string name) : tree_(std::move(tree)), detached_(true), name_(std::move(name)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object, {{IID_IXMLDOMNode, this}});
    }
    HRESULT get_nodeName(BSTR* name) override { return nodeName(name); }
    HRESULT get_nodeValue(VARIANT* value) override { return nodeValue(value); }
    HRESULT get_nodeType(DOMNodeType* type) override {
        if (!type) return E_POINTER;
        *type = nodeType();
        return S_OK;
    }
    HRESULT get_firstChild(IXMLDOMNode** child) override;
    HRESULT get_childNodes(IXMLDOMNodeList** list) override;
    HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override;
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override;
    HRESULT get_text(BSTR* text) override;
    HRESULT put_text(BSTR text) override;

    const TreePtr& tree() const { return tree_; }
    pugi::xml_node treeNode() const { return node_; }
    bool isAttribute() const { return detached_ || attribute_; }
    const std::string& detachedName() const { return name_; }
    const std::string& detachedValue() const { return value_; }

  protected:
    HRESULT nodeName(BSTR* name);
    HRESULT nodeValue(VARIANT* value);
    DOMNodeType nodeType() const;

    TreePtr tree_;
    // pugixml handles are bare pointers into the tree's memory and own nothing. tree_ beside them
    // keeps that memory, even after the document object has gone or has loaded something else.
    pugi::xml_node node_;
    pugi::xml_attribute attribute_;
    bool detached_ = false;
    std::string name_, value_;  // a detached attribute's
};

// A new node object for a tree node (null node: none), as *out.
HRESULT answerNode(const TreePtr& tree, pugi::xml_node node, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!node) return S_FALSE;
    // Each answer is a fresh object, so one tree node can have several at once; they copy none of
    // its data and see each other's changes. The reference the object is created with goes to the
    // caller, hence no AddRef.
    auto* n = new (std::nothrow) Node(tree, node);
    if (!n) return E_OUTOFMEMORY;
    *out = n;
    return S_OK;
}

// Children as the lists show them: the document's without its waiting room.
pugi::xml_node firstShown(const Tree& tree, pugi::xml_node parent) {
    pugi::xml_node c = parent.first_child();
    while (c && c == tree.limbo) c = c.next_sibling();
    return c;
}
// The waiting room comes first in a new document and after the parsed nodes in a loaded one, and
// appended nodes land behind it in both. So the first step and every later one must be able to
// skip it.
pugi::xml_node nextShown(const Tree& tree, pugi::xml_node node) {
    pugi::xml_node c = node.next_sibling();
    while (c && c == tree.limbo) c = c.next_sibling();
    return c;
}

class NodeList final : public RefCounted<IXMLDOMNodeList> {
  public:
    // The generation is read through the member because the parameter has been moved from by then.
    // This relies on tree_ being declared before generation_.
    NodeList(TreePtr tree, pugi::xml_node parent)
        : tree_(std::move(tree)), parent_(parent), generation_(tree_->generation) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object, {{IID_IXMLDOMNodeList, this}});
    }
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        refresh();
        // -1 means not counted since the last change; 0 is a real, remembered length.
        if (length_ < 0) {
            LONG n = 0;
            for (pugi::xml_node c = firstShown(*tree_, parent_); c; c = nextShown(*tree_, c)) ++n;
            length_ = n;
        }
        *length = length_;
        return S_OK;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (index < 0) return S_FALSE;
        refresh();
        // Items are mostly taken in order: walk on from the last one.
        pugi::xml_node c;
        LONG at = 0;
        // After item 4, item 5 takes one step, while item 3 starts again at the first child,
        // because the walk only goes forward. A plain loop over all items is therefore linear, not
        // quadratic.
        if (cached_ && index >= cachedIndex_) {
            c = cached_;
            at = cachedIndex_;
        } else {
            c = firstShown(*tree_, parent_);
        }
        for (; c && at < index; ++at) c = nextShown(*tree_, c);
        // Running off the end keeps the old remembered position, so a loop that stops on S_FALSE
        // does not lose it.
        if (!c) return S_FALSE;
        cached_ = c;
        cachedIndex_ = index;
        return answerNode(tree_, c, item);
    }

  private:
    // The remembered length and position hold until the tree changes.
    void refresh() {
        // Has to run before length_ or cached_ is used, because a change may have moved or freed
        // the remembered child. cachedIndex_ may stay stale, as it is read only while cached_ is
        // set.
        if (generation_ == tree_->generation) return;
        generation_ = tree_->generation;
        length_ = -1;
        cached_ = pugi::xml_node();
    }

    TreePtr tree_;
    pugi::xml_node parent_;
    uint64_t generation_ = 0;
    LONG length_ = -1;
    pugi::xml_node cached_;
    LONG cachedIndex_ = 0;
};

class AttributeMap final : public RefCounted<IXMLDOMNamedNodeMap> {
  public:
    // Unlike NodeList, the map remembers no length or position: attribute changes do not move the
    // tree's generation, so a remembered value could not be told from an outdated one. Each call
    // walks from the first attribute.
    AttributeMap(TreePtr tree, pugi::xml_node element) : tree_(std::move(tree)), element_(element) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object, {{IID_IXMLDOMNamedNodeMap, this}});
    }
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        LONG n = 0;
        for (pugi::xml_attribute a = element_.first_attribute(); a; a = a.next_attribute()) ++n;
        *length = n;
        return S_OK;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        pugi::xml_attribute a = element_.first_attribute();
        for (LONG i = 0; a && i < index; ++i) a = a.next_attribute();
        // A negative index skips the loop and leaves `a` on the first attribute, so it has to be
        // refused by itself.
        if (index < 0 || !a) return S_FALSE;
        return answerAttribute(a, item);
    }
    HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        // Names are compared as UTF-8 bytes, so case counts: "Id" does not find "id".
        const std::string wanted = xmlTextOf(textOf(name));
        for (pugi::xml_attribute a = element_.first_attribute(); a; a = a.next_attribute())
            if (wanted == a.name()) return answerAttribute(a, item);
        return S_FALSE;
    }
    HRESULT setNamedItem(IXMLDOMNode* attribute, IXMLDOMNode** outItem) override {
        if (outItem) *outItem = nullptr;
        // The cast gives null for a null pointer and for an object that is not a Node, the
        // document's Face among them. An attribute created before a load still holds the old tree
        // and is refused by the tree comparison.
        auto* n = dynamic_cast<Node*>(attribute);
        if (!n || !n->isAttribute() || n->tree() != tree_) return E_INVALIDARG;
        if (!n->detachedName().empty()) {
            // An existing attribute keeps its place and gets only the new value, so the name does
            // not appear twice. Name and value are copied: the caller's node stays detached, while
            // the object in outItem writes through to the element.
            pugi::xml_attribute a = element_.attribute(n->detachedName().c_str());
            if (!a) a = element_.append_attribute(n->detachedName().c_str());
            if (!a || !a.set_value(n->detachedValue().c_str())) return E_OUTOFMEMORY;
            return outItem ? answerAttribute(a, outItem) : S_OK;
        }
        return E_INVALIDARG;  // an attribute of an element already
    }

  private:
    HRESULT answerAttribute(pugi::xml_attribute a, IXMLDOMNode** out) {
        auto* n = new (std::nothrow) Node(tree_, a);
        if (!n) return E_OUTOFMEMORY;
        *out = n;
        return S_OK;
    }

    TreePtr tree_;
    pugi::xml_node element_;
};

DOMNodeType Node::nodeType() const {
    // Must come before the switch: node_ is null in an attribute and would come out as
    // NODE_INVALID.
    if (isAttribute()) return NODE_ATTRIBUTE;
    switch (node_.type()) {
        case pugi::node_document:
            return NODE_DOCUMENT;
        case pugi::node_element:
            return NODE_ELEMENT;
        case pugi::node_pcdata:
            return NODE_TEXT;
        case pugi::node_cdata:
            return NODE_CDATA_SECTION;
        case pugi::node_comment:
            return NODE_COMMENT;
        case pugi::node_pi:
            return NODE_PROCESSING_INSTRUCTION;
        default:
            return NODE_INVALID;
    }
}

HRESULT Node::nodeName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (detached_) return answerText(name_, name);
    if (attribute_) return answerText(attribute_.name(), name);
    switch (nodeType()) {
        case NODE_DOCUMENT:
            return answerText("#document", name);
        case NODE_TEXT:
            return answerText("#text", name);
        case NODE_CDATA_SECTION:
            return answerText("#cdata-section", name);
        case NODE_COMMENT:
            return answerText("#comment", name);
        default:
            return answerText(node_.name(), name);
    }
}

HRESULT Node::nodeValue(VARIANT* value) {
    if (!value) return E_POINTER;
    platform::com::VariantInit(value);
    const char* text = nullptr;
    if (detached_)
        text = value_.c_str();
    else if (attribute_)
        text = attribute_.value();
    else if (nodeType() != NODE_ELEMENT && nodeType() != NODE_DOCUMENT)
        text = node_.value();
    // Null is left only for elements and documents. pugixml's value() gives an empty string rather
    // than null, so an empty comment answers VT_BSTR, not VT_NULL.
    if (!text) {
        value->vt = VT_NULL;
        return S_OK;
    }
    value->vt = VT_BSTR;
    return answerText(text, &value->bstrVal);
}

HRESULT Node::get_firstChild(IXMLDOMNode** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (isAttribute()) return S_FALSE;
    return answerNode(tree_, firstShown(*tree_, node_), child);
}

HRESULT Node::get_childNodes(IXMLDOMNodeList** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    // Only attributes go without a list; a text or comment node gets one of length 0.
    if (isAttribute()) return S_FALSE;
    auto* l = new (std::nothrow) NodeList(tree_, node_);
    if (!l) return E_OUTOFMEMORY;
    *list = l;
    return S_OK;
}

HRESULT Node::get_attributes(IXMLDOMNamedNodeMap** map) {
    if (!map) return E_POINTER;
    *map = nullptr;
    if (isAttribute() || node_.type() != pugi::node_element) return S_FALSE;
    auto* m = new (std::nothrow) AttributeMap(tree_, node_);
    if (!m) return E_OUTOFMEMORY;
    *map = m;
    return S_OK;
}

HRESULT Node::appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) {
    if (outNewChild) *outNewChild = nullptr;
    auto* n = dynamic_cast<Node*>(newChild);
    // Comparing trees also refuses a node taken from this same document before its last load,
    // since load starts a new tree.
    if (!n || isAttribute() || n->isAttribute() || n->tree() != tree_) return E_INVALIDARG;
    const pugi::xml_node child = n->treeNode();
    if (child.type() == pugi::node_document) return E_INVALIDARG;
    for (pugi::xml_node up = node_; up; up = up.parent())
        if (up == child) return E_INVALIDARG;
    // Counted before the move is tried. If the move then fails, the lists merely count and walk
    // afresh.
    tree_->changed();
    // append_move unlinks the child from its old place, `limbo` included, and puts it last here.
    // It gives a null node when this node cannot have children, as with a text or a comment, and
    // that becomes E_INVALIDARG.
    if (!node_.append_move(child)) return E_INVALIDARG;
    if (outNewChild) {
        // The caller gets the very object it passed in, not a new one, so it needs a reference of
        // its own.
        n->AddRef();
        *outNewChild = n;
    }
    return S_OK;
}

HRESULT Node::get_text(BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (detached_) return answerText(value_, text);
    if (attribute_) return answerText(attribute_.value(), text);
    if (node_.type() != pugi::node_element && node_.type() != pugi::node_document)
        return answerText(node_.value(), text);
    // Walks the subtree in document order without recursion, taking text and CDATA and passing
    // over comments and processing instructions. For <a>x<b>y</b>z</a> it takes "x", goes down
    // into b for "y", climbs back to b, moves on to "z" and answers "xyz".
    std::string all;
    pugi::xml_node c = node_.first_child();
    while (c) {
        // Passing over the waiting room also passes over everything below it, so text of nodes not
        // yet appended stays out of the document's text.
        if (c != tree_->limbo) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) all += c.value();
            if (c.first_child()) {
                c = c.first_child();
                continue;
            }
        }
        while (c != node_ && !c.next_sibling()) c = c.parent();
        // Climbing stops at the node that was asked. Without this test the walk would go on into
        // its siblings.
        if (c == node_) break;
        c = c.next_sibling();
    }
    return answerText(all, text);
}

HRESULT Node::put_text(BSTR text) {
    const std::string value = xmlTextOf(textOf(text));
    if (detached_) {
        value_ = value;
        return S_OK;
    }
    if (attribute_) return attribute_.set_value(value.c_str()) ? S_OK : E_OUTOFMEMORY;
    // Text, comments and processing instructions take the new value in place, which leaves the
    // tree's shape and so the generation alone. The document node has no value in pugixml, so this
    // call fails there and the answer is E_FAIL.
    if (node_.type() != pugi::node_element) return node_.set_value(value.c_str()) ? S_OK : E_FAIL;
    // Lists of this element may remember a child that the loop below frees, so they have to see a
    // new generation.
    tree_->changed();
    while (pugi::xml_node c = node_.first_child()) node_.remove_child(c);
    if (value.empty()) return S_OK;
    // The text is stored as it is and escaped only when printed: "a<b" stays one text node and
    // makes no element.
    pugi::xml_node t = node_.append_child(pugi::node_pcdata);
    return t && t.set_value(value.c_str()) ? S_OK : E_OUTOFMEMORY;
}

// Reading a file for load: a regular file within the size limit, read whole.
bool readDocumentFile(const std::string& path, std::string& bytes, std::string& reason) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting; the
    // file type test then refuses it. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = "cannot open the file";
        return false;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so type and size are those of the file being
    // read even if the path is renamed meanwhile.
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        ok = false;
    } else if (ok && static_cast<unsigned long long>(st.st_size) > kMaxDocumentBytes) {
        reason = "larger than 64 MiB";
        ok = false;
    }
    if (ok) {
        try {
            // The size is fixed here, after the limit was checked. Bytes added to the file later
            // are not read.
            bytes.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
            ok = false;
        }
    }
    size_t got = 0;
    while (ok && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a file that shrank: what was read is parsed
        got += static_cast<size_t>(n);
    }
    // Cuts off the zero bytes that resize() put at the end when fewer bytes arrived than fstat
    // promised.
    if (ok) bytes.resize(got);
    ::close(fd);
    return ok;
}

// Every element at most kMaxElementDepth deep; no DOCTYPE, one element at the top, no text there.
bool checkTree(const pugi::xml_document& doc, std::string& reason) {
    // Has to run before load adds the waiting room, which is an element at the top and would count
    // as a second root.
    int elements = 0;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_doctype) return reason = "a DOCTYPE is not allowed", false;
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            return reason = "text outside the root element", false;
        if (c.type() == pugi::node_element) ++elements;
    }
    if (elements != 1) return reason = elements ? "more than one root element" : "no root element", false;
    int depth = 0;
    for (pugi::xml_node c = doc.first_child(); c;) {
        if (c.first_child()) {
            c = c.first_child();
            if (++depth > kMaxElementDepth) return reason = "elements nested too deeply", false;
            continue;
        }
        // Climbs to the nearest node that has a following sibling. Above the root element comes
        // the document, which has neither sibling nor parent, so `c` turns null and the walk ends.
        while (c && !c.next_sibling()) {
            c = c.parent();
            --depth;
        }
        if (!c || c == doc) break;
        c = c.next_sibling();
    }
    return true;
}

class StringWriter final : public pugi::xml_writer {
  public:
    void write(const void* data, size_t size) override {
        // A carriage return would come back as a line feed: written as a reference it stays.
        const auto* p = static_cast<const char*>(data);
        for (size_t i = 0; i < size; ++i) {
            if (p[i] == '\r')
                out += "&#13;";
            else
                out += p[i];
        }
    }
    std::string out;
};

// Writes the bytes to a temporary sibling of `path` and renames it over the target.
bool writeFileReplacing(const std::string& path, const std::string& bytes) {
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system and replaces the target in a single step. mkstemp writes the chosen name over the
    // X's, and rename and unlink use it from there.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file for its owner alone. It takes over the mode of the file it
    // replaces, or 0644 when there is none yet.
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure; going round again could loop for ever.
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the target's name does not pass to a file whose
    // content is still unwritten.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs after a failure too. The other way
    // round, a failed write would leak the descriptor.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool hostPathOf(const VARIANT& v, std::string& path) {
    // Only a VARIANT holding a string itself will do, not one that refers to a string elsewhere.
    // load turns false into S_FALSE with a reason, save into E_INVALIDARG.
    if (v.vt != VT_BSTR || !v.bstrVal) return false;
    path = platform::win32::hostPathFromWindowsPath(textOf(v.bstrVal));
    return !path.empty();
}

class Document final : public Node {
  public:
    // The base starts without a tree and reset() supplies one before the object can be used. node_
    // then is the document node, so the inherited Node methods work on the whole document.
    Document() : Node(nullptr, pugi::xml_node()) { reset(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Both interfaces are answered with the same Face, so a client sees one pointer whichever
        // it asks for.
        return QueryInterfaceTable(
            iid, object, {{IID_IXMLDOMNode, static_cast<IXMLDOMNode*>(&doc_)}, {IID_IXMLDOMDocument, &doc_}});
    }

    // The document's own interface, forwarding the node operations.
    struct Face final : IXMLDOMDocument {
        explicit Face(Document* owner) : self(owner) {}
        // Not counted: the Face is a member of its owner and lives exactly as long. A counted
        // reference would keep the owner alive for ever.
        Document* self;
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return self->QueryInterface(iid, object);
        }
        ULONG AddRef() override { return self->AddRef(); }
        ULONG Release() override { return self->Release(); }
        HRESULT get_nodeName(BSTR* name) override { return self->get_nodeName(name); }
        HRESULT get_nodeValue(VARIANT* value) override { return self->get_nodeValue(value); }
        HRESULT get_nodeType(DOMNodeType* type) override { return self->get_nodeType(type); }
        HRESULT get_firstChild(IXMLDOMNode** child) override { return self->get_firstChild(child); }
        HRESULT get_childNodes(IXMLDOMNodeList** list) override { return self->get_childNodes(list); }
        HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override { return self->get_attributes(map); }
        HRESULT appendChild(IXMLDOMNode* c, IXMLDOMNode** out) override { return self->appendChild(c, out); }
        HRESULT get_text(BSTR* text) override { return self->get_text(text); }
        HRESULT put_text(BSTR text) override { return self->put_text(text); }
        // Accepted and ignored, since load has finished by the time it returns.
        HRESULT put_async(VARIANT_BOOL) override { return S_OK; }
        HRESULT load(VARIANT source, VARIANT_BOOL* ok) override { return self->load(source, ok); }
        HRESULT save(VARIANT destination) override { return self->save(destination); }
        HRESULT get_documentElement(IXMLDOMNode** element) override { return self->documentElement(element); }
        HRESULT createNode(VARIANT type, BSTR name, BSTR ns, IXMLDOMNode** node) override {
            return self->createNode(type, name, ns, node);
        }
        HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** node) override {
            return self->createLeaf(pugi::node_pi, target, data, node);
        }
        HRESULT createComment(BSTR data, IXMLDOMNode** node) override {
            // The null target is never read, as createLeaf takes a name only for processing
            // instructions.
            return self->createLeaf(pugi::node_comment, nullptr, data, node);
        }
        HRESULT get_parseErrorReason(BSTR* reason) override {
            if (!reason) return E_POINTER;
            return answerText(self->error_, reason);
        }
    };

    IXMLDOMDocument* face() { return &doc_; }

  private:
    // Makes a new tree instead of clearing the old one, because nodes and lists handed out earlier
    // still share that one and go on working on it.
    void reset() {
        tree_ = std::make_shared<Tree>();
        node_ = tree_->doc;
    }

    HRESULT load(VARIANT source, VARIANT_BOOL* ok) {
        if (ok) *ok = platform::com::VARIANT_FALSE;
        std::string path, bytes;
        error_.clear();
        try {
            // The old content goes before the path is even looked at, so every failure below
            // leaves an empty document, not the previous one.
            reset();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!hostPathOf(source, path)) {
            error_ = "no such path";
            return S_FALSE;
        }
        if (!readDocumentFile(path, bytes, error_) || !checkXmlInput(bytes, &error_)) return S_FALSE;
        // The checked bytes start after a byte-order mark; the waiting room follows the parsed nodes.
        const size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        auto tree = std::make_shared<Tree>();  // the parse replaces its waiting room
        const pugi::xml_parse_result r =
            tree->doc.load_buffer(bytes.data() + skip, bytes.size() - skip, kParseFlags, pugi::encoding_utf8);
        if (!r) {
            // The parser counts from behind the byte-order mark, so `skip` is added to give a
            // position in the file: offset 10 after a mark is reported as byte 13.
            error_ = std::string(r.description()) + " at byte " +
                     std::to_string(r.offset + static_cast<ptrdiff_t>(skip));
            return S_FALSE;
        }
        if (!checkTree(tree->doc, error_)) return S_FALSE;
        tree->limbo = tree->doc.append_child(pugi::node_element);
        if (!tree->limbo) return E_OUTOFMEMORY;
        // Parsing went into a separate tree that takes over only now, so a document that failed a
        // check is never visible. node_ has to follow, or the inherited methods would go on using
        // the empty tree.
        tree_ = std::move(tree);
        node_ = tree_->doc;
        if (ok) *ok = platform::com::VARIANT_TRUE;
        return S_OK;
    }

    HRESULT save(VARIANT destination) {
        std::string path;
        if (!hostPathOf(destination, path)) return E_INVALIDARG;
        StringWriter writer;
        try {
            // Top-level nodes are printed one at a time, since printing the document itself would
            // write the waiting room as well. The whole text is built in memory before the file is
            // touched, so running out of memory here leaves the target alone.
            for (pugi::xml_node c = firstShown(*tree_, tree_->doc); c; c = nextShown(*tree_, c))
                c.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return writeFileReplacing(path, writer.out) ? S_OK : E_FAIL;
    }

    HRESULT documentElement(IXMLDOMNode** element) {
        if (!element) return E_POINTER;
        *element = nullptr;
        // Skipping the waiting room is essential here: it is an element itself and in a new
        // document stands first.
        for (pugi::xml_node c = firstShown(*tree_, tree_->doc); c; c = nextShown(*tree_, c))
            if (c.type() == pugi::node_element) return answerNode(tree_, c, element);
        return S_FALSE;
    }

    HRESULT createNode(VARIANT type, BSTR name, BSTR ns, IXMLDOMNode** node) {
        if (!node) return E_POINTER;
        *node = nullptr;
        // An integer of another width than VT_I4 is refused. A null namespace reads as empty and
        // passes.
        if (type.vt != VT_I4 || !textOf(ns).empty()) return E_INVALIDARG;
        const std::string n = xmlTextOf(textOf(name));
        if (!isXmlName(n)) return E_INVALIDARG;
        if (type.lVal == NODE_ATTRIBUTE) {
            // pugixml has no attribute without an element, so the Node itself holds the name, and
            // the value from put_text, until setNamedItem copies both.
            auto* a = new (std::nothrow) Node(tree_, n);
            if (!a) return E_OUTOFMEMORY;
            *node = a;
            return S_OK;
        }
        if (type.lVal != NODE_ELEMENT) return E_INVALIDARG;
        pugi::xml_node e = tree_->limbo.append_child(pugi::node_element);
        if (!e || !e.set_name(n.c_str())) return E_OUTOFMEMORY;
        return answerNode(tree_, e, node);
    }

    HRESULT createLeaf(pugi::xml_node_type kind, BSTR target, BSTR data, IXMLDOMNode** node) {
        if (!node) return E_POINTER;
        *node = nullptr;
        pugi::xml_node e = tree_->limbo.append_child(kind);
        if (!e) return E_OUTOFMEMORY;
        if (kind == pugi::node_pi) {
            const std::string n = xmlTextOf(textOf(target));
            if (!isXmlName(n)) {
                // Takes the half-made node out again, so a refused name leaves nothing behind in
                // the waiting room.
                tree_->limbo.remove_child(e);
                return E_INVALIDARG;
            }
            e.set_name(n.c_str());
        }
        if (!e.set_value(xmlTextOf(textOf(data)).c_str())) return E_OUTOFMEMORY;
        return answerNode(tree_, e, node);
    }

    Face doc_{this};
    std::string error_;
};

HRESULT createDomDocument(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return platform::com::CLASS_E_NOAGGREGATION;
    auto* d = new (std::nothrow) Document;
    if (!d) return E_OUTOFMEMORY;
    const HRESULT hr = d->QueryInterface(iid, object);
    // Drops the reference from creation. On success the one QueryInterface gave the caller keeps
    // the object; on failure this frees it.
    d->Release();
    return hr;
}

}  // namespace

void registerDomDocumentClass() {
    platform::com::registerBuiltinClass(CLSID_DOMDocument, createDomDocument);
    platform::com::registerBuiltinProgID(u"msxml.domdocument", CLSID_DOMDocument);
}

namespace {
// Registers the class during static initialisation; the comma expression only gives the constant a
// value.
[[maybe_unused]] const bool gRegistered = (registerDomDocumentClass(), true);
}  // namespace

}  // namespace platform::msxml
