// The DOM document: creation by ProgID, nodes and attributes as the project files use them, what a load
// keeps and refuses, and what a save writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/msxml/msxml.h"
#include "platform/msxml/xml_input.h"
#include "platform/win32/paths.h"
#include "testing/temp_folder.h"

using namespace platform::msxml;
using platform::com::BSTR;
using platform::com::Ptr;
using platform::com::SysAllocString;
using platform::com::SysFreeString;

namespace {

// A BSTR for one call.
struct Text {
    // The destructor frees what the constructor allocated, so b must not be used after the Text
    // has gone, and a Text must not be copied, since both copies would free the same BSTR.
    explicit Text(const char16_t* s) : b(SysAllocString(s)) {}
    ~Text() { SysFreeString(b); }
    BSTR b;
};

// Takes ownership of b: the characters are copied first and the BSTR freed after, so the caller
// must not free it again. A null b gives an empty string.
std::u16string take(BSTR b) {
    std::u16string s = b ? std::u16string(b) : std::u16string();
    SysFreeString(b);
    return s;
}

// Binary mode keeps the bytes exact for comparison with what a save wrote. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Dom : public ::testing::Test {
  protected:
    // The order matters: COM is started first, and the class is registered before its ProgID is
    // looked up.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(platform::com::CoInitialize(nullptr)));
        registerDomDocumentClass();
        CLSID clsid{};
        ASSERT_EQ(platform::com::CLSIDFromProgID(u"MSXML.DOMDocument", &clsid), S_OK);  // any case
        EXPECT_EQ(clsid, CLSID_DOMDocument);
        ASSERT_EQ(platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                                  IID_IXMLDOMDocument, doc_.putVoid()),
                  S_OK);
        // This lookup comes last because it passes the same clsid, which the creation above still
        // needed.
        EXPECT_EQ(platform::com::CLSIDFromProgID(u"no.such.class", &clsid), platform::com::CO_E_CLASSSTRING);
    }
    void TearDown() override {
        // The document has to be released while COM is still up. Left to the member's destructor,
        // that would happen only after CoUninitialize.
        doc_.reset();
        platform::com::CoUninitialize();
    }
    // The caller owns the BSTR in the result and frees it once the call is done, as load and save
    // do.
    platform::com::VARIANT pathOf(const std::string& linuxPath) {
        platform::com::VARIANT v{};
        v.vt = platform::com::VT_BSTR;
        v.bstrVal = SysAllocString(platform::win32::exposeLinuxPath(linuxPath).c_str());
        return v;
    }
    bool load(const std::string& linuxPath) {
        platform::com::VARIANT v = pathOf(linuxPath);
        platform::com::VARIANT_BOOL ok = 0;
        const HRESULT hr = doc_->load(v, &ok);
        SysFreeString(v.bstrVal);
        // The two results of a load must agree: S_OK with VARIANT_TRUE, or something else with
        // another flag. The test is for S_OK and not SUCCEEDED, because S_FALSE would count as
        // success there.
        EXPECT_EQ(hr == S_OK, ok == platform::com::VARIANT_TRUE);
        return hr == S_OK;
    }
    HRESULT save(const std::string& linuxPath) {
        platform::com::VARIANT v = pathOf(linuxPath);
        const HRESULT hr = doc_->save(v);
        SysFreeString(v.bstrVal);
        return hr;
    }
    std::string reason() {
        BSTR b = nullptr;
        doc_->get_parseErrorReason(&b);
        const std::u16string r = take(b);
        // Narrows each UTF-16 unit to one char, which is enough for comparing the ASCII messages
        // the tests look for.
        return std::string(r.begin(), r.end());
    }
    // The result of get_item is not checked, so an index past the end shows up as a null Ptr,
    // which the load test expects for index 9.
    Ptr<IXMLDOMNode> child(const Ptr<IXMLDOMNode>& node, LONG i) {
        Ptr<IXMLDOMNodeList> list;
        EXPECT_EQ(node->get_childNodes(list.put()), S_OK);
        Ptr<IXMLDOMNode> c;
        list->get_item(i, c.put());
        return c;
    }
    LONG count(const Ptr<IXMLDOMNode>& node) {
        Ptr<IXMLDOMNodeList> list;
        node->get_childNodes(list.put());
        // Stays -1 when no list comes back, which tells that case from an empty list with length
        // 0.
        LONG n = -1;
        if (list) list->get_length(&n);
        return n;
    }
    std::u16string name(const Ptr<IXMLDOMNode>& node) {
        BSTR b = nullptr;
        node->get_nodeName(&b);
        return take(b);
    }
    std::u16string value(const Ptr<IXMLDOMNode>& node) {
        platform::com::VARIANT v{};
        node->get_nodeValue(&v);
        // A node without a value is reported as "<null>", so that it cannot be mistaken for an
        // empty string. The text is copied before VariantClear frees the BSTR.
        std::u16string s = v.vt == platform::com::VT_BSTR ? std::u16string(v.bstrVal) : u"<null>";
        platform::com::VariantClear(&v);
        return s;
    }
    // For nodes that must be creatable: anything but S_OK is recorded as a failure. Tests of a
    // refused node call createNode directly.
    Ptr<IXMLDOMNode> create(DOMNodeType type, const char16_t* n) {
        platform::com::VARIANT t{};
        t.vt = platform::com::VT_I4;
        t.lVal = type;
        Text nm(n), ns(u"");
        Ptr<IXMLDOMNode> node;
        EXPECT_EQ(doc_->createNode(t, nm.b, ns.b, node.put()), S_OK);
        return node;
    }
    Ptr<IXMLDOMDocument> doc_;
    kv::testing::TempFolder folder_{"msxml"};
};

TEST_F(Dom, LoadKeepsCommentsAndInstructionsAndDropsBlankText) {
    ASSERT_TRUE(load(folder_.write("a.xml",
                                   "<?xml version='1.0'?>\n<!--top-->\n<r a=\"1\" b=\"&lt;2&gt;\">\n"
                                   "  <x>one &amp; two</x>\n  <!--inner-->\n  <?pi data?>\n  <y/>\n"
                                   "  <z><![CDATA[<raw>]]></z>\n</r>\n")));
    Ptr<IXMLDOMNode> root;
    ASSERT_EQ(doc_->get_documentElement(root.put()), S_OK);
    EXPECT_EQ(name(root), u"r");
    // The document is used as a node here, so that count and child can walk its top level.
    const Ptr<IXMLDOMNode> docNode(static_cast<IXMLDOMNode*>(doc_.get()));
    EXPECT_EQ(count(docNode), 2);  // the comment and the root; the declaration is not a node
    EXPECT_EQ(name(child(docNode, 0)), u"#comment");
    // The blank runs around the children are dropped. Kept, they would add six text nodes to these
    // five children.
    ASSERT_EQ(count(root), 5);
    const char16_t* names[] = {u"x", u"#comment", u"pi", u"y", u"z"};
    for (LONG i = 0; i < 5; ++i) EXPECT_EQ(name(child(root, i)), names[i]);
    // The text of x is a child node of its own, with the reference already resolved to a plain
    // ampersand.
    EXPECT_EQ(value(child(child(root, 0), 0)), u"one & two");
    EXPECT_EQ(value(child(root, 1)), u"inner");
    EXPECT_EQ(value(child(root, 2)), u"data");
    EXPECT_EQ(value(root), u"<null>");
    Ptr<IXMLDOMNode> none;
    // An element without children answers S_FALSE, not an error code.
    EXPECT_EQ(child(root, 3)->get_firstChild(none.put()), S_FALSE);
    EXPECT_EQ(value(child(child(root, 4), 0)), u"<raw>");
    EXPECT_EQ(child(root, 9), nullptr);
    // Attributes by position and by name.
    Ptr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(root->get_attributes(map.put()), S_OK);
    LONG n = 0;
    map->get_length(&n);
    EXPECT_EQ(n, 2);
    Ptr<IXMLDOMNode> second, byName;
    // Positions follow the order in the tag, so index 1 is b, whose "&lt;2&gt;" reads back as
    // "<2>".
    map->get_item(1, second.put());
    EXPECT_EQ(name(second), u"b");
    EXPECT_EQ(value(second), u"<2>");
    Text a(u"a"), missing(u"c");
    EXPECT_EQ(map->getNamedItem(a.b, byName.put()), S_OK);
    EXPECT_EQ(value(byName), u"1");
    EXPECT_EQ(map->getNamedItem(missing.b, byName.put()), S_FALSE);
    BSTR all = nullptr;
    root->get_text(&all);
    // The element's text joins the text below it in document order: "one & two" from x and "<raw>"
    // from the CDATA section in z. The comment's "inner" and the instruction's "data" are left
    // out.
    EXPECT_EQ(take(all), u"one & two<raw>");
}

TEST_F(Dom, LoadRefusesWhatIsNotAWellFormedFile) {
    // 300 nested elements, to go past the depth limit.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<d>";
    for (int i = 0; i < 300; ++i) deep += "</d>";
    struct {
        const char* what;
        // A std::string, because two cases hold NUL bytes. Their lengths are given explicitly:
        // "<r>", one NUL and "</r>" make 8 bytes, where a plain literal would stop at the NUL.
        std::string bytes;
        // A fragment of the expected message. It is searched for within the reason, so wording and
        // byte position around it may vary.
        const char* reason;
    } cases[] = {
        {"unclosed", "<r><x></r>", "at byte"},
        {"DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "entity"},
        {"DOCTYPE alone", "<!DOCTYPE r><r/>", "DOCTYPE"},
        {"undeclared entity", "<r>&e;</r>", "entity"},
        {"bad character reference", "<r>&#xZZ;</r>", "entity"},
        {"invalid UTF-8", "<r>\xFF</r>", "UTF-8"},
        {"overlong UTF-8", "<r>\xC0\xAF</r>", "UTF-8"},
        {"truncated UTF-8", "<r>\xE2\x82", "UTF-8"},
        {"NUL", std::string("<r>\0</r>", 8), "not allowed"},
        {"U+FFFE", "<r>\xEF\xBF\xBE</r>", "not allowed"},
        {"two roots", "<r/><s/>", "more than one root"},
        {"no root", "<!--c-->", "element"},
        {"too deep", deep, "nested"},
        {"UTF-16", std::string("\xFF\xFE<\0r\0/\0>\0", 10), "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load(folder_.write("bad.xml", c.bytes)));
        EXPECT_NE(reason().find(c.reason), std::string::npos) << reason();
        Ptr<IXMLDOMNode> root;
        // A refused load leaves no root behind, even where part of the input, such as the first of
        // two roots, was well formed.
        EXPECT_EQ(doc_->get_documentElement(root.put()), S_FALSE);  // the previous content went
    }
    // 256 levels load.
    std::string ok;
    for (int i = 0; i < 255; ++i) ok += "<d>";
    for (int i = 0; i < 255; ++i) ok += "</d>";
    EXPECT_TRUE(load(folder_.write("deep.xml", ok)));
    // The byte order mark is skipped, and character references are accepted in hexadecimal and
    // decimal, here one beyond U+FFFF.
    EXPECT_TRUE(load(folder_.write("bom.xml", "\xEF\xBB\xBF<r>&#x1F600;&#65;</r>")));
    const std::string dir = folder_ / "dir";
    ::mkdir(dir.c_str(), 0755);
    EXPECT_FALSE(load(dir));
    EXPECT_EQ(reason(), "not a regular file");
    EXPECT_FALSE(load(folder_ / "none.xml"));
}

TEST_F(Dom, BuildAndSave) {
    const Ptr<IXMLDOMNode> docNode(static_cast<IXMLDOMNode*>(doc_.get()));
    Text target(u"xml"), data(u"version='1.0'"), note(u"note");
    Ptr<IXMLDOMNode> pi, comment;
    ASSERT_EQ(doc_->createProcessingInstruction(target.b, data.b, pi.put()), S_OK);
    ASSERT_EQ(doc_->createComment(note.b, comment.put()), S_OK);
    // The order of the appends is the order in the saved file, so the instruction that becomes the
    // XML declaration goes first.
    ASSERT_EQ(docNode->appendChild(pi.get(), nullptr), S_OK);
    ASSERT_EQ(docNode->appendChild(comment.get(), nullptr), S_OK);
    Ptr<IXMLDOMNode> root = create(NODE_ELEMENT, u"r");
    ASSERT_EQ(docNode->appendChild(root.get(), nullptr), S_OK);
    Ptr<IXMLDOMNode> attribute = create(NODE_ATTRIBUTE, u"id");
    Text seven(u"7");
    // An attribute gets its value through put_text and joins its element through the attribute
    // map, not through appendChild.
    attribute->put_text(seven.b);
    Ptr<IXMLDOMNamedNodeMap> map;
    root->get_attributes(map.put());
    ASSERT_EQ(map->setNamedItem(attribute.get(), nullptr), S_OK);
    Ptr<IXMLDOMNode> x = create(NODE_ELEMENT, u"x");
    // Texts: markup characters escaped, a carriage return kept, an unpaired surrogate and a control
    // character replaced.
    Text tricky(u"a<b>&\"c\"]]>\r\n\xD800\x01\U0001F600");
    x->put_text(tricky.b);
    ASSERT_EQ(root->appendChild(x.get(), nullptr), S_OK);
    Ptr<IXMLDOMNode> empty = create(NODE_ELEMENT, u"e");
    Text nothing(u"");
    // Setting an empty text must leave the element without content, so that it is saved as <e/>.
    empty->put_text(nothing.b);
    ASSERT_EQ(root->appendChild(empty.get(), nullptr), S_OK);
    // Refused: an ancestor under its child, an attribute as a child, a bad name, a namespace.
    EXPECT_EQ(x->appendChild(root.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(root->appendChild(attribute.get(), nullptr), E_INVALIDARG);
    // createNode is called directly from here on, because create would record the refusal as a
    // failure.
    platform::com::VARIANT t{};
    t.vt = platform::com::VT_I4;
    t.lVal = NODE_ELEMENT;
    Text bad(u"1x"), ns(u""), urn(u"urn:x"), good(u"g");
    Ptr<IXMLDOMNode> refused;
    // An XML name cannot begin with a digit.
    EXPECT_EQ(doc_->createNode(t, bad.b, ns.b, refused.put()), E_INVALIDARG);
    // The name g is valid, so the refusal can come only from the namespace.
    EXPECT_EQ(doc_->createNode(t, good.b, urn.b, refused.put()), E_INVALIDARG);
    // A node created and never appended is not written.
    create(NODE_ELEMENT, u"orphan");

    const std::string path = folder_ / "out.xml";
    ASSERT_EQ(save(path), S_OK);
    // Quotes stay as they are in element text. The carriage return is written as &#13; because a
    // parser turns a bare CR LF into a single LF. The unpaired surrogate and the control character
    // each become the three bytes of U+FFFD, while U+1F600 is kept as four bytes. Comparing the
    // whole file also shows that the orphan is absent.
    EXPECT_EQ(readFile(path),
              "<?xml version='1.0'?><!--note--><r id=\"7\"><x>a&lt;b&gt;&amp;\"c\"]]&gt;&#13;\n"
              "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80</x><e/></r>");
    ASSERT_TRUE(load(path));
    Ptr<IXMLDOMNode> back;
    doc_->get_documentElement(back.put());
    // The round trip gives back the text that was set, apart from the two replaced characters.
    EXPECT_EQ(value(child(child(back, 0), 0)), u"a<b>&\"c\"]]>\r\n\xFFFD\xFFFD\U0001F600");
    // A save that cannot be made leaves the old file.
    EXPECT_EQ(save(folder_ / "no-folder/out.xml"), E_FAIL);
    // The mode is set explicitly, so that the check below can tell a kept mode from one given to a
    // new file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(save(path), S_OK);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept
}

TEST(XmlInput, TextForTheDocument) {
    EXPECT_EQ(xmlTextOf(u"plain"), "plain");
    // A low surrogate with nothing before it and a high one at the end of the text: neither has a
    // partner, so each is replaced on its own.
    EXPECT_EQ(xmlTextOf(u"\xDC00x\xD83D"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(xmlTextOf(u"\t\n\x1F\xFFFE"), "\t\n\xEF\xBF\xBD\xEF\xBF\xBD");
    std::string why;
    // The bare ampersands sit in a comment, an instruction and a CDATA section, where they are
    // plain text. Those outside begin complete references.
    EXPECT_TRUE(checkXmlInput("<!-- & --><?p & ?><r a='&amp;'><![CDATA[&]]>&#10;&#x41;</r>", &why)) << why;
    // A character reference needs at least one digit, and in the next line the name lacks its
    // semicolon.
    EXPECT_FALSE(checkXmlInput("<r>&#;</r>", &why));
    EXPECT_FALSE(checkXmlInput("<r>&amp</r>", &why));
}

}  // namespace
