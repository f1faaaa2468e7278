// Shortcut files: shell links written in the public format (target by id list, by link info, by relative
// path), resolved and named through the namespace; damaged links refused at every cut; Internet shortcuts.
#include "platform/shell/shell_link.h"

#include <gtest/gtest.h>

#include <fstream>

#include "link_file_writer.h"
#include "platform/com/hresult.h"
#include "platform/com/runtime.h"
#include "platform/win32/tests/sandbox.h"
#include "shell_test_support.h"

namespace platform::shell {
namespace {

using shelltest::Held;

// Checks the reading of shortcut files through parseShellLink on raw bytes, through link objects
// loaded from disk, and through the link object the namespace gives out for a .lnk item. Links are
// built in memory by makeLinkFile and written to the sandbox's C: drive by writeLink; pathOfLink
// then loads one and reports the load result, the resolve result and the path. COM is started in
// SetUp, where asking for the desktop folder registers the classes that CoCreateInstance needs
// later, and is closed in TearDown.
class ShellLinkFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com::CoInitialize(nullptr)));
        box_.write(box_.c("Pictures/Holiday Album/beach photo.jpg"), "x");
        Held<IShellFolder> desktop;
        ASSERT_EQ(SHGetDesktopFolder(desktop.put()), S_OK);  // makes the classes known
    }
    void TearDown() override { com::CoUninitialize(); }
    void writeLink(const std::string& rel, const std::vector<uint8_t>& bytes) {
        box_.write(box_.c(rel), std::string(bytes.begin(), bytes.end()));
    }
    // Loads the link file and answers its path (empty when loading or the path fails).
    std::u16string pathOfLink(const char16_t* file, HRESULT* load = nullptr, HRESULT* resolve = nullptr) {
        Held<IShellLinkW> link;
        EXPECT_EQ(com::CoCreateInstance(CLSID_ShellLink, nullptr, com::CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        reinterpret_cast<void**>(link.put())),
                  S_OK);
        Held<IPersistFile> persist;
        EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())), S_OK);
        // Loading goes through IPersistFile and the path is read through IShellLinkW; both
        // pointers belong to the same object, so what Load reads is what GetPath answers.
        const HRESULT hr = persist->Load(file, STGM_READ);
        if (load) *load = hr;
        // After a failed load *resolve keeps the caller's value, so it says something only when
        // the load succeeded.
        if (FAILED(hr)) return {};
        if (resolve) *resolve = link->Resolve(nullptr, SLR_NO_UI);
        // The "?" shows up in the comparison if GetPath reports S_OK without writing a path.
        char16_t path[win32::MAX_PATH] = u"?";
        if (link->GetPath(path, win32::MAX_PATH, nullptr, 0) != S_OK) return {};
        return path;
    }
    Sandbox box_;
};

TEST_F(ShellLinkFile, TargetsByIdListLinkInfoAndRelativePath) {
    const std::u16string target = u"C:\\Pictures\\Holiday Album\\beach photo.jpg";
    struct Case {
        const char* name;
        // The values are, in order, the drive and folder names of the id list, the path in the
        // link info, the relative path and the description. An empty one leaves that source out,
        // so a case shows which source gave the target. In the third case the id list says
        // Elsewhere and the link info names the photo; the photo must win.
        shelltest::LinkSpec spec;
    } cases[] = {
        {"id list", {"C:\\", {u"Pictures", u"Holiday Album", u"beach photo.jpg"}, "", u"", u"A beach"}},
        {"link info", {"", {}, "C:\\Pictures\\Holiday Album\\beach photo.jpg", u"", u""}},
        {"both, link info first",
         {"C:\\", {u"Elsewhere"}, "C:\\Pictures\\Holiday Album\\beach photo.jpg", u"", u""}},
        {"relative", {"", {}, "", u"..\\Pictures\\Holiday Album\\beach photo.jpg", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for every case. Its place matters for the relative one: from
        // C:\Links, ..\Pictures leads to C:\Pictures.
        writeLink("Links/go.lnk", shelltest::makeLinkFile(c.spec));
        // Starting from failure codes, a result that was not filled in cannot pass as S_OK.
        HRESULT load = E_FAIL, resolve = E_FAIL;
        EXPECT_EQ(pathOfLink(u"C:\\Links\\go.lnk", &load, &resolve), target);
        EXPECT_EQ(load, S_OK);
        EXPECT_EQ(resolve, S_OK);
    }
    // The description of the first case comes along.
    writeLink("Links/go.lnk", shelltest::makeLinkFile(cases[0].spec));
    auto bytes = shelltest::makeLinkFile(cases[0].spec);
    // pathOfLink does not report the description, so the bytes are parsed directly here.
    auto data = parseShellLink(bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->description, u"A beach");
}

TEST_F(ShellLinkFile, MissingTargetsAndBadFilesFail) {
    writeLink("Links/gone.lnk", shelltest::makeLinkFile({"", {}, "C:\\Pictures\\gone.jpg", u"", u""}));
    HRESULT load = E_FAIL, resolve = S_OK;
    // A link to a missing file still loads and still names its path; it is Resolve that reports
    // error 2, file not found.
    EXPECT_EQ(pathOfLink(u"C:\\Links\\gone.lnk", &load, &resolve), u"C:\\Pictures\\gone.jpg");
    EXPECT_EQ(resolve, com::HRESULT_FROM_WIN32(2));
    box_.write(box_.c("Links/text.lnk"),
               "not a link at all, only some text that is long enough for a header........");
    EXPECT_EQ(pathOfLink(u"C:\\Links\\text.lnk", &load), u"");
    // Damaged content just has to fail, whereas the missing file below must give its exact code.
    EXPECT_TRUE(FAILED(load));
    EXPECT_EQ(pathOfLink(u"C:\\Links\\none.lnk", &load), u"");
    EXPECT_EQ(load, com::HRESULT_FROM_WIN32(2));
}

TEST_F(ShellLinkFile, EveryCutOfALinkIsRefusedOrRead) {
    // Fills every source and the description, so that the cuts below fall inside each part of the
    // format.
    const auto bytes =
        shelltest::makeLinkFile({"C:\\", {u"Pictures", u"x.jpg"}, "C:\\Pictures\\x.jpg", u"..\\x", u"Text"});
    ASSERT_TRUE(parseShellLink(bytes));
    // Cut anywhere before the strings end, the link is refused; nothing is read past the bytes.
    for (size_t n = 0; n + 4 < bytes.size(); ++n) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(parseShellLink(cut)) << n;
    }
    // Counts that point past the end: the id list's, the link info's.
    auto bad = bytes;
    // The id list's size is a 16-bit little-endian number right after the 76-byte header. Both
    // bytes at 0xFF make it 65535, far more than the file holds.
    bad[76] = 0xFF;
    bad[77] = 0xFF;
    EXPECT_FALSE(parseShellLink(bad));
    auto inner = shelltest::makeLinkFile({"C:\\", {u"Pictures"}, "", u"", u""});
    // Skips the header (76), the list's size (2) and the first item (20), which gives byte 98. The
    // list's own size stays right, so the link is still read, but the item inside claims to run
    // past the list and no target path comes out.
    inner[76 + 2 + 20] = 0xF0;  // the volume item's count
    auto read = parseShellLink(inner);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->targetPath, u"");
}

TEST_F(ShellLinkFile, NamespaceHandsOutLinksAndNamesTheirTargets) {
    writeLink("Links/go.lnk",
              shelltest::makeLinkFile({"C:\\", {u"Pictures", u"Holiday Album"}, "", u"", u""}));
    Held<IShellFolder> desktop;
    ASSERT_EQ(SHGetDesktopFolder(desktop.put()), S_OK);
    LPITEMIDLIST list = nullptr;
    std::u16string path = u"C:\\Links\\go.lnk";
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &list, nullptr), S_OK);
    Held<IShellLinkW> link;
    // GetUIObjectOf takes an array of pointers to const lists, and the address of a plain
    // LPITEMIDLIST does not convert to that, hence the copy.
    LPCITEMIDLIST one = list;
    ASSERT_EQ(desktop->GetUIObjectOf(nullptr, 1, &one, IID_IShellLinkW, nullptr,
                                     reinterpret_cast<void**>(link.put())),
              S_OK);
    LPITEMIDLIST target = nullptr;
    // The link was never loaded by hand here: the object from GetUIObjectOf already knows its
    // target. The list it returns belongs to the caller and is freed below along with the parsed
    // one.
    ASSERT_EQ(link->GetIDList(&target), S_OK);
    EXPECT_EQ(shelltest::nameOf(desktop.get(), target, SHGDN_FORPARSING), u"C:\\Pictures\\Holiday Album");
    com::CoTaskMemFree(target);
    com::CoTaskMemFree(list);
}

TEST_F(ShellLinkFile, InternetShortcutsGiveTheirUrl) {
    // BASEURL ends in the letters URL and stands in an earlier section, so a plain search for
    // "URL=" would find the wrong address. The section and the whole key have to match.
    box_.write(box_.c("Links/site.url"),
               "[DEFAULT]\r\nBASEURL=http://other.test/\r\n[InternetShortcut]\r\n"
               "URL=https://example.test/page?q=1\r\n");
    box_.write(box_.c("Links/empty.url"), "[InternetShortcut]\r\nIconIndex=1\r\n");
    struct Case {
        const char16_t* file;
        HRESULT load, get;
        const char16_t* url;
    } cases[] = {
        {u"C:\\Links\\site.url", S_OK, S_OK, u"https://example.test/page?q=1"},
        {u"C:\\Links\\empty.url", S_OK, S_FALSE, nullptr},
        {u"C:\\Links\\missing.url", com::HRESULT_FROM_WIN32(2), S_FALSE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shelltest::narrow(c.file));
        Held<IUniformResourceLocatorW> url;
        ASSERT_EQ(com::CoCreateInstance(CLSID_InternetShortcut, nullptr, com::CLSCTX_INPROC_SERVER,
                                        IID_IUniformResourceLocatorW, reinterpret_cast<void**>(url.put())),
                  S_OK);
        Held<IPersistFile> persist;
        ASSERT_EQ(url->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())), S_OK);
        // GetURL is asked even after a failed load: an object without a URL answers S_FALSE and no
        // text.
        EXPECT_EQ(persist->Load(c.file, STGM_READ), c.load);
        LPWSTR text = nullptr;
        EXPECT_EQ(url->GetURL(&text), c.get);
        if (c.url) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), c.url);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        // Serves both branches, as CoTaskMemFree does nothing with a null pointer.
        com::CoTaskMemFree(text);
    }
}

}  // namespace
}  // namespace platform::shell
