// The shell lookups of the item base over a sandbox drive: names of every STRRET kind, parsing, order,
// file-system folders, icons, context-menu messages, shortcut and Internet-shortcut targets, URLs of data
// objects, and failures passed on as no name, no icon or no target.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/albums/shell_item_base.h"
#include "platform/base/utf16.h"
#include "platform/com/hresult.h"
#include "platform/com/runtime.h"
#include "platform/shell/clipboard_format.h"
#include "platform/shell/file_info.h"
#include "platform/shell/tests/link_file_writer.h"
#include "platform/win32/memory.h"
#include "platform/win32/tests/sandbox.h"

namespace hubvane::test {
namespace {

namespace sh = platform::shell;
namespace ole = platform::ole;
using platform::com::HRESULT_FROM_WIN32;

// Gives each test a fresh sandbox drive, an item base and the media folder in two forms: media_ as
// an absolute list and folder_ as the bound folder against which relative lists are parsed.
class ShellItemLookups : public ::testing::Test {
  protected:
    // COM comes up before any shell call, and the files are written before the parsing, because a
    // path that does not exist gives no list.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(platform::com::CoInitialize(nullptr)));
        for (const char* f : {"Media/Trip/beach photo.jpg", "Media/Trip/sea.jpg", "Media/notes.txt"})
            box_.write(box_.c(f), "x");
        box_.write(box_.c("Media/site.url"), "[InternetShortcut]\r\nURL=https://example.test/album?id=7\r\n");
        const auto link =
            shelltest::makeLinkFile({"C:\\", {u"Media", u"Trip", u"beach photo.jpg"}, "", u"", u""});
        // Built from the iterator range, so zero bytes inside the binary link file are kept.
        box_.write(box_.c("Media/beach.lnk"), std::string(link.begin(), link.end()));
        base_ = std::make_unique<CShellItemBase>();
        ASSERT_EQ(base_->ParsePath(u"C:\\Media", &media_), S_OK);
        ASSERT_EQ(desktop()->BindToObject(media_, nullptr, sh::IID_IShellFolder,
                                          reinterpret_cast<void**>(&folder_)),
                  S_OK);
    }
    // The folder and the list go while the item base and COM are still up. folder_ is null when
    // SetUp stopped before binding it.
    void TearDown() override {
        if (folder_) folder_->Release();
        base_->FreeList(media_);
        base_.reset();
        platform::com::CoUninitialize();
    }
    // The caller gets a borrowed pointer and must not release it: held_ owns the reference.
    // Another call replaces held_ and so ends the hold on the earlier pointer.
    IShellFolder* desktop() {
        IShellFolder* d = nullptr;
        EXPECT_EQ(sh::SHGetDesktopFolder(&d), S_OK);
        held_.reset(d);
        return d;
    }
    // A list of the name inside the media folder (relative), or of a whole path (absolute).
    ItemIdList* rel(const char16_t* name) {
        // A failed parse is recorded without stopping the test, so the result may be null. The
        // caller frees the list with FreeList.
        ItemIdList* list = nullptr;
        EXPECT_EQ(base_->ParsePath(name, &list, folder_), S_OK);
        return list;
    }
    ItemIdList* abs(const char16_t* path) {
        ItemIdList* list = nullptr;
        EXPECT_EQ(base_->ParsePath(path, &list), S_OK);
        return list;
    }
    // Takes ownership: the text is copied and then freed, so the caller must not use the pointer
    // again. A null becomes a visible word, because a string cannot be built from null.
    std::u16string take(char16_t* text) {
        std::u16string s = text ? text : u"(none)";
        base_->FreeText(text);
        return s;
    }
    // A COM object is given up through Release, never through delete, so held_ needs its own
    // deleter.
    struct Releaser {
        void operator()(IShellFolder* f) const {
            if (f) f->Release();
        }
    };

    Sandbox box_;
    std::unique_ptr<CShellItemBase> base_;
    ItemIdList* media_ = nullptr;
    IShellFolder* folder_ = nullptr;
    std::unique_ptr<IShellFolder, Releaser> held_;
};

TEST_F(ShellItemLookups, DisplayNamesThroughEveryStrRetKind) {
    // Parsed relative to the media folder and in another letter case. The expected names have the
    // spelling on disk, which shows that they do not simply echo the parsed text.
    ItemIdList* photo = rel(u"Trip\\BEACH PHOTO.jpg");
    ItemIdList* photoAbs = abs(u"c:\\media\\trip\\beach photo.JPG");
    ItemIdList* drive = abs(u"C:\\");
    struct Case {
        IShellFolder* folder;
        ItemIdList* list;
        DWORD flags;
        const char16_t* name;
    } cases[] = {
        {folder_, photo, sh::SHGDN_INFOLDER, u"beach photo.jpg"},  // offset inside the list
        {folder_, photo, sh::SHGDN_FORPARSING, u"C:\\Media\\Trip\\beach photo.jpg"},  // wide
        {nullptr, photoAbs, sh::SHGDN_FORPARSING, u"C:\\Media\\Trip\\beach photo.jpg"},
        {nullptr, drive, sh::SHGDN_NORMAL, u"Local Disk (C:)"},  // inline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.name));
        char16_t* text = nullptr;
        ASSERT_EQ(base_->GetDisplayName(c.folder, c.list, c.flags, &text), S_OK);
        EXPECT_EQ(take(text), c.name);
    }
    std::u16string name;
    EXPECT_TRUE(base_->GetFileInfoName(photoAbs, name));
    EXPECT_EQ(name, u"beach photo.jpg");
    // Ids the shell does not know give no name.
    const uint8_t foreign[] = {6, 0, 0x31, 0, 'a', 0, 0, 0};
    // An impossible pointer value to start with: finding null afterwards proves that the failing
    // call clears its output itself.
    char16_t* text = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(base_->GetDisplayName(nullptr, reinterpret_cast<const ItemIdList*>(foreign), 0, &text),
              E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(base_->GetFileInfoName(reinterpret_cast<const ItemIdList*>(foreign), name));
    // name still held the photo's name from the call above, so a failure must empty it and not
    // leave the old text.
    EXPECT_EQ(name, u"");
    for (ItemIdList* l : {photo, photoAbs, drive}) base_->FreeList(l);
}

TEST_F(ShellItemLookups, StrRetTextStaysInsideItsList) {
    // One id of 9 bytes: its count at 0, two filler bytes at 2, the text at 4 to 7 and its zero at
    // 8. The list's terminator follows at 9, which makes 11 bytes in all.
    const uint8_t list[] = {9, 0, 'x', 'x', 'n', 'a', 'm', 'e', 0, 0, 0};
    const auto* l = reinterpret_cast<const ItemIdList*>(list);
    STRRET ret{};
    ret.uType = sh::STRRET_OFFSET;
    ret.uOffset = 4;
    char16_t* text = nullptr;
    ASSERT_EQ(base_->StrRetToText(&ret, l, &text), S_OK);
    EXPECT_EQ(take(text), u"name");
    // An offset past the list, a list without its text's terminator read only up to the list's end.
    ret.uOffset = 11;
    // 11 equals the list's size, so this offset is the first one outside it.
    EXPECT_EQ(base_->StrRetToText(&ret, l, &text), E_FAIL);
    EXPECT_EQ(text, nullptr);
    ret.uOffset = 4;
    // The offset kind has its text in the list, so without a list there is nothing to read. The
    // inline kind below works with a null list.
    EXPECT_EQ(base_->StrRetToText(&ret, nullptr, &text), E_FAIL);
    // Inline text fills the whole field without a terminator: cut at the field's end.
    ret.uType = sh::STRRET_CSTR;
    // No byte of the field is zero, so the reader has to stop by the field's size and the result
    // is exactly that many characters long.
    std::memset(ret.cStr, 'a', sizeof ret.cStr);
    ASSERT_EQ(base_->StrRetToText(&ret, nullptr, &text), S_OK);
    EXPECT_EQ(take(text).size(), sizeof ret.cStr);
    ret.uType = sh::STRRET_WSTR;
    ret.pOleStr = nullptr;
    EXPECT_EQ(base_->StrRetToText(&ret, nullptr, &text), E_FAIL);
    // A kind that is none of the three STRRET kinds is refused, not treated as one of them.
    ret.uType = 7;
    EXPECT_EQ(base_->StrRetToText(&ret, nullptr, &text), E_FAIL);
    EXPECT_EQ(base_->StrRetToText(nullptr, nullptr, &text), E_FAIL);
}

TEST_F(ShellItemLookups, ParseCompareAndSameItem) {
    // Order goes id by id: a folder comes before its contents, and folders come before files. Trip
    // and everything in it therefore precede beach.lnk, although "beach" sorts before "trip" by
    // name.
    const char16_t* ordered[] = {u"C:\\Media",
                                 u"C:\\Media\\Trip",
                                 u"C:\\Media\\Trip\\beach photo.jpg",
                                 u"C:\\Media\\Trip\\sea.jpg",
                                 u"C:\\Media\\beach.lnk",
                                 u"C:\\Media\\notes.txt"};
    std::vector<ItemIdList*> lists;
    for (const char16_t* p : ordered) lists.push_back(abs(p));
    // Takes every pair in both directions and each list with itself, so the result must change
    // sign when the arguments are swapped. For Trip (1) and beach.lnk (4) it is -1, and the other
    // way round 1.
    for (size_t i = 0; i < lists.size(); ++i)
        for (size_t j = 0; j < lists.size(); ++j) {
            EXPECT_EQ(CompareItemIds(lists[i], lists[j]), i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
            EXPECT_EQ(base_->SameItem(nullptr, lists[i], lists[j]), i == j);
        }
    // The same item parsed in another case, and relative lists in their folder.
    ItemIdList* again = abs(u"c:\\MEDIA\\trip");
    EXPECT_TRUE(base_->SameItem(nullptr, again, lists[1]));
    ItemIdList* a = rel(u"notes.txt");
    ItemIdList* b = rel(u"NOTES.TXT");
    EXPECT_TRUE(base_->SameItem(folder_, a, b));
    // A missing list is never the same item, not even as another missing one.
    EXPECT_FALSE(base_->SameItem(folder_, a, nullptr));
    EXPECT_FALSE(base_->SameItem(nullptr, nullptr, nullptr));
    // Here 0 does not mean equal: a null list gives the same answer as two equal lists, while
    // SameItem says no to a null.
    EXPECT_EQ(CompareItemIds(lists[0], nullptr), 0);
    // A path that is not there gives no list.
    ItemIdList* none = reinterpret_cast<ItemIdList*>(1);
    EXPECT_EQ(base_->ParsePath(u"C:\\Media\\nothing.jpg", &none), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(none, nullptr);
    for (ItemIdList* l : lists) base_->FreeList(l);
    for (ItemIdList* l : {again, a, b}) base_->FreeList(l);
}

TEST_F(ShellItemLookups, FileSystemFoldersAndIcons) {
    ItemIdList* computer = nullptr;
    // My Computer has no file path that could be parsed, so its list comes from the special folder
    // lookup.
    ASSERT_EQ(sh::SHGetSpecialFolderLocation(nullptr, sh::CSIDL_DRIVES, &computer), S_OK);
    // An icon of -2 is a mark of this table, not an index: the icon depends on the file extension,
    // so the loop checks a range instead of one number.
    struct Case {
        const char16_t* path;  // null: My Computer
        bool fileSystemFolder;
        int icon, openIcon;
    } cases[] = {
        {u"C:\\", true, sh::kIconDrive, sh::kIconDrive},
        {u"C:\\Media\\Trip", true, sh::kIconFolder, sh::kIconFolderOpen},
        {u"C:\\Media\\notes.txt", false, -2, -2},
        {nullptr, true, sh::kIconComputer, sh::kIconComputer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? platform::base::toUtf8(c.path) : "My Computer");
        // The computer's list is duplicated so that each pass can free its list in the same way
        // and the original lasts until the end.
        ItemIdList* list = c.path ? abs(c.path) : base_->DuplicateList(computer);
        EXPECT_EQ(IsFileSystemFolder(nullptr, list), c.fileSystemFolder);
        int normal = -1, open = -1;
        EXPECT_TRUE(base_->GetIconIndices(list, normal, open));
        if (c.icon != -2) {
            EXPECT_EQ(normal, c.icon);
            EXPECT_EQ(open, c.openIcon);
        } else {
            EXPECT_GE(normal, sh::kIconFirstExtension);
            // A file has no separate open look, unlike a folder, so both indices agree.
            EXPECT_EQ(open, normal);
        }
        EXPECT_EQ(base_->GetIconIndex(list), normal);
        base_->FreeList(list);
    }
    // A vanished item is no folder and has no icon.
    ItemIdList* trip = abs(u"C:\\Media\\Trip");
    std::filesystem::remove_all(box_.c("Media/Trip"));
    EXPECT_FALSE(IsFileSystemFolder(nullptr, trip));
    // Starts at 0 so that the -1 checked below must come from the failing call.
    int normal = 0, open = 0;
    EXPECT_FALSE(base_->GetIconIndices(trip, normal, open));
    EXPECT_EQ(normal, -1);
    EXPECT_EQ(base_->GetIconIndex(nullptr), -1);
    base_->FreeList(trip);
    base_->FreeList(computer);
    // The system image lists, one per icon size.
    platform::user::HIMAGELIST small = GetSystemImageList(false), large = GetSystemImageList(true);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    // Asking again returns the same handle, not a new list.
    EXPECT_EQ(GetSystemImageList(false), small);
}

TEST_F(ShellItemLookups, ShortcutTargetsAndUrls) {
    // The old text shows that the call replaces the string; further down it shows that a failure
    // empties it.
    std::u16string text = u"old";
    EXPECT_EQ(base_->GetShortcutTarget(u"C:\\Media\\beach.lnk", text), S_OK);
    EXPECT_EQ(text, u"C:\\Media\\Trip\\beach photo.jpg");
    ItemIdList* link = rel(u"beach.lnk");
    char16_t* name = nullptr;
    // Gives just the display name of the target, where GetShortcutTarget above gives its whole
    // path.
    ASSERT_EQ(base_->GetShortcutTargetName(folder_, link, &name), S_OK);
    EXPECT_EQ(take(name), u"beach photo.jpg");
    EXPECT_EQ(base_->GetInternetShortcutUrl(u"C:\\Media\\site.url", text), S_OK);
    EXPECT_EQ(text, u"https://example.test/album?id=7");
    ItemIdList* url = rel(u"site.url");
    text = u"old";
    // Same URL as above, but reached through the folder and the item's list instead of a file
    // path.
    EXPECT_EQ(base_->GetItemUrl(folder_, url, text), S_OK);
    EXPECT_EQ(text, u"https://example.test/album?id=7");

    // No target: not a shortcut, a target gone, a file gone.
    ItemIdList* notes = rel(u"notes.txt");
    EXPECT_TRUE(FAILED(base_->GetShortcutTargetName(folder_, notes, &name)));
    EXPECT_EQ(name, nullptr);
    // A plain text file offers no URL format, and that error is passed on unchanged while the text
    // is emptied.
    EXPECT_EQ(base_->GetItemUrl(folder_, notes, text), ole::DV_E_FORMATETC);
    EXPECT_EQ(text, u"");
    EXPECT_TRUE(FAILED(base_->GetShortcutTarget(u"C:\\Media\\notes.txt", text)));
    // The shortcut file stays and only its target goes, so the failures below come from checking
    // the target, not from reading the link.
    std::filesystem::remove(box_.c("Media/Trip/beach photo.jpg"));
    text = u"old";
    EXPECT_EQ(base_->GetShortcutTarget(u"C:\\Media\\beach.lnk", text), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(text, u"");
    // The same missing target is reported in two ways: the path lookup gives the Win32 "file not
    // found" code, the name lookup a plain E_FAIL.
    EXPECT_EQ(base_->GetShortcutTargetName(folder_, link, &name), E_FAIL);
    EXPECT_EQ(base_->GetInternetShortcutUrl(u"C:\\Media\\gone.url", text), HRESULT_FROM_WIN32(2));
    EXPECT_EQ(base_->GetShortcutTarget(u"C:\\Media\\gone.lnk", text), HRESULT_FROM_WIN32(2));
    for (ItemIdList* l : {link, url, notes}) base_->FreeList(l);
}

// A data object whose URL block holds exactly the given bytes.
class UrlBlockData final : public ole::IDataObject {
  public:
    explicit UrlBlockData(std::string bytes) : bytes_(std::move(bytes)) {}
    // Refuses every interface, so the code under test has to work with the IDataObject pointer it
    // was given.
    HRESULT QueryInterface(platform::com::REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The tests keep the object on the stack, so the counts are fixed and Release never deletes
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Hands out a new block on each call. pUnkForRelease is null, which by the OLE rules makes the
    // receiver free the block.
    HRESULT GetData(const ole::FORMATETC* format, ole::STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return ole::DV_E_FORMATETC;
        // The block is exactly as long as the given bytes, with no terminator added, so a reader
        // has to respect its size. GHND memory is moveable and must be locked to get a pointer.
        HGLOBAL block = platform::win32::GlobalAlloc(platform::win32::GHND, bytes_.size());
        std::memcpy(platform::win32::GlobalLock(block), bytes_.data(), bytes_.size());
        platform::win32::GlobalUnlock(block);
        medium->tymed = ole::TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(const ole::FORMATETC*, ole::STGMEDIUM*) override { return E_NOTIMPL; }
    // Compares the clipboard format alone; the requested medium and aspect do not matter. The
    // global must already be registered when this runs.
    HRESULT QueryGetData(const ole::FORMATETC* format) override {
        return format->cfFormat == g_cfUniformResourceLocator ? S_OK : ole::DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(const ole::FORMATETC*, ole::FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(const ole::FORMATETC*, ole::STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, ole::IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(const ole::FORMATETC*, DWORD, ole::IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(ole::IEnumSTATDATA**) override { return E_NOTIMPL; }

  private:
    std::string bytes_;
};

TEST_F(ShellItemLookups, UrlsOfDataObjectsFromElsewhere) {
    // Has to come first: UrlBlockData compares against the global format id that this call sets.
    // Registering a name again returns the same id, which is how the two checks below can verify
    // the globals.
    RegisterShellClipboardFormats();
    EXPECT_EQ(g_cfUniformResourceLocator, sh::RegisterClipboardFormatW(u"UniformResourceLocator"));
    EXPECT_EQ(g_cfShellIdListArray, sh::RegisterClipboardFormatW(u"Shell IDList Array"));
    // The explicit length 20 is 15 characters of URL, the zero and "junk"; without it the string
    // would end at the zero. A leading zero gives an empty URL that still counts as success, and
    // the bytes C3 A9 are UTF-8 for U+00E9.
    struct Case {
        std::string block;
        const char16_t* url;
    } cases[] = {
        {std::string("http://a.test/x\0junk", 20), u"http://a.test/x"},
        {"http://no-terminator.test", u"http://no-terminator.test"},  // read up to the block's end only
        {std::string("\0", 1), u""},
        {"http://\xC3\xA9t\xC3\xA9.test", u"http://\u00E9t\u00E9.test"},
    };
    for (const Case& c : cases) {
        UrlBlockData data(c.block);
        std::u16string text = u"old";
        EXPECT_EQ(base_->ReadUrlFromDataObject(&data, text), S_OK);
        EXPECT_EQ(text, c.url);
    }
    std::u16string text = u"old";
    // A null data object is refused, and the old text is cleared here too.
    EXPECT_EQ(base_->ReadUrlFromDataObject(nullptr, text), E_INVALIDARG);
    EXPECT_EQ(text, u"");
}

TEST_F(ShellItemLookups, MenuMessagesReachTheItemsMenu) {
    ItemIdList* notes = rel(u"notes.txt");
    // Besides the return value, the shell's record of the last menu message proves that the
    // message reached the menu.
    EXPECT_TRUE(base_->HandleMenuMessage(folder_, notes, 0x002C, 0, 0));
    EXPECT_EQ(sh::lastContextMenuMessage(), 0x002Cu);
    std::filesystem::remove(box_.c("Media/notes.txt"));
    // A different message number is sent on purpose: the record still shows 0x002C afterwards, so
    // for the removed file nothing was forwarded.
    EXPECT_FALSE(base_->HandleMenuMessage(folder_, notes, 0x002B, 0, 0));
    EXPECT_EQ(sh::lastContextMenuMessage(), 0x002Cu);
    base_->FreeList(notes);
}

}  // namespace
}  // namespace hubvane::test
