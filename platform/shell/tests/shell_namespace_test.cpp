// The namespace over a sandbox drive: names in every form and STRRET kind, parsing round trips, binding and
// enumerating, order, attributes, file information and the system image list, context menus, data objects.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/hresult.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "platform/shell/clipboard_format.h"
#include "platform/shell/file_info.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/shell_folder.h"
#include "platform/shell/shell_link.h"
#include "platform/user/controls.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"
#include "platform/win32/tests/sandbox.h"
#include "shell_test_support.h"

namespace platform::shell {
namespace {

using shelltest::Held;
using shelltest::nameOf;

// Runs the shell folders over a small tree of files on the sandbox's C: drive. The fixture writes
// the tree and holds the desktop folder; tests turn paths into absolute id lists with parse, then
// pass them to the desktop or bind one to a folder and use lists relative to it. The lists belong
// to the test and go back through CoTaskMemFree. Where a test needs a vanished item, it parses the
// path first and deletes the file afterwards, because parsing a missing path fails.
class ShellNamespace : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tree carries the cases the tests need: extensions that differ in case, a folder
        // whose leading dot hides it, files beside a folder, and a folder without subfolders
        // (Music).
        for (const char* f : {"Pictures/Holiday/beach.jpg", "Pictures/Holiday/sea.JPG", "Pictures/notes.txt",
                              "Pictures/zebra.jpg", "Pictures/.hidden/x.txt", "Music/a.mp3"})
            box_.write(box_.c(f), "x");
        ASSERT_EQ(SHGetDesktopFolder(desktop_.put()), S_OK);
    }
    // The absolute list of a path through the desktop.
    LPITEMIDLIST parse(const char16_t* path, HRESULT* result = nullptr) {
        LPITEMIDLIST list = nullptr;
        // ParseDisplayName takes a writable string, so it gets a copy of the literal.
        std::u16string text(path);
        const HRESULT hr = desktop_->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &list, nullptr);
        if (result) *result = hr;
        return list;
    }
    Sandbox box_;
    // Declared after box_, so the folder is released before the sandbox goes.
    Held<IShellFolder> desktop_;
};

TEST_F(ShellNamespace, NamesInEveryFormAndKind) {
    // Typed in a different case than on disk, to show that the names come from the disk and not
    // from the typed text.
    LPITEMIDLIST file = parse(u"c:\\pictures\\HOLIDAY\\Beach.jpg");
    ASSERT_NE(file, nullptr);
    LPITEMIDLIST drive = parse(u"C:\\");
    LPITEMIDLIST computer = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    LPITEMIDLIST desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    struct Case {
        LPITEMIDLIST list;
        DWORD flags;
        const char16_t* name;
        // The kind is part of the expectation. STRRET_OFFSET means that the text lies inside the
        // id list itself, so a caller needs the list to read the name; STRRET_WSTR hands over
        // memory that has to be freed.
        UINT kind;
    } cases[] = {
        // Components take the case they have on disk.
        {file, SHGDN_FORPARSING, u"C:\\Pictures\\Holiday\\beach.jpg", STRRET_WSTR},
        {file, SHGDN_NORMAL, u"beach.jpg", STRRET_OFFSET},
        {file, SHGDN_INFOLDER, u"beach.jpg", STRRET_OFFSET},
        {file, SHGDN_INFOLDER | SHGDN_FORPARSING, u"beach.jpg", STRRET_OFFSET},
        {drive, SHGDN_NORMAL, u"Local Disk (C:)", STRRET_CSTR},
        {drive, SHGDN_FORPARSING, u"C:\\", STRRET_CSTR},
        {computer, SHGDN_NORMAL, u"My Computer", STRRET_CSTR},
        {computer, SHGDN_FORPARSING, u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", STRRET_CSTR},
        {desktop, SHGDN_NORMAL, u"Desktop", STRRET_CSTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shelltest::narrow(c.name));
        STRRET ret{};
        ASSERT_EQ(desktop_->GetDisplayNameOf(c.list, c.flags, &ret), S_OK);
        EXPECT_EQ(ret.uType, c.kind);
        // Comes after the check of uType and runs once per result, as it frees the text of the
        // wide kind.
        EXPECT_EQ(shelltest::strRetText(ret, c.list), c.name);
    }
    // A parse of each parsing name gives the same list back.
    for (LPITEMIDLIST list : {file, drive, computer}) {
        const std::u16string parsing = nameOf(desktop_.get(), list, SHGDN_FORPARSING);
        LPITEMIDLIST again = parse(parsing.c_str());
        ASSERT_NE(again, nullptr);
        // S_OK is the value for equal lists; a different order is a success code too, so testing
        // for success would not be enough.
        EXPECT_EQ(desktop_->CompareIDs(0, list, again), S_OK);
        com::CoTaskMemFree(again);
    }
    char16_t path[win32::MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListW(file, path));
    EXPECT_EQ(std::u16string(path), u"C:\\Pictures\\Holiday\\beach.jpg");
    EXPECT_FALSE(SHGetPathFromIDListW(computer, path));
    // The buffer still held the photo's path from the call before; a failure has to empty it.
    EXPECT_EQ(path[0], 0);
    for (LPITEMIDLIST l : {file, drive, computer, desktop}) com::CoTaskMemFree(l);
}

TEST_F(ShellNamespace, ParseFailuresArePassedOn) {
    HRESULT hr = S_OK;
    // Each failure gives a null list and passes on the reason: error 2 for a missing last name,
    // error 3 when something in the middle is no folder, and E_INVALIDARG for empty text.
    EXPECT_EQ(parse(u"C:\\Pictures\\missing.jpg", &hr), nullptr);
    EXPECT_EQ(hr, com::HRESULT_FROM_WIN32(2));
    EXPECT_EQ(parse(u"C:\\Pictures\\notes.txt\\below", &hr), nullptr);
    EXPECT_EQ(hr, com::HRESULT_FROM_WIN32(3));
    EXPECT_EQ(parse(u"Q:\\nothing", &hr), nullptr);
    // For a drive that does not exist the exact code is left open.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(parse(u"", &hr), nullptr);
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(ShellNamespace, FoldersBindParseRelativeAndEnumerate) {
    LPITEMIDLIST pictures = parse(u"C:\\Pictures");
    Held<IShellFolder> folder;
    ASSERT_EQ(
        desktop_->BindToObject(pictures, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder.put())),
        S_OK);
    // Relative names below the folder; ".." may not leave it.
    LPITEMIDLIST rel = nullptr;
    std::u16string name = u"holiday\\sea.jpg";
    // attributes goes in as a question and comes back as the answer: asked about folder and file
    // system, a file keeps the file system bit alone.
    ULONG eaten = 0, attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM;
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, name.data(), &eaten, &rel, &attributes), S_OK);
    // The whole text must be used up: 7 characters for the folder, the backslash and 7 for the
    // file make 15.
    EXPECT_EQ(eaten, name.size());
    EXPECT_EQ(attributes, SFGAO_FILESYSTEM);
    EXPECT_EQ(nameOf(folder.get(), rel, SHGDN_FORPARSING), u"C:\\Pictures\\Holiday\\sea.JPG");
    com::CoTaskMemFree(rel);
    name = u"..\\Music\\a.mp3";
    EXPECT_EQ(folder->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &rel, nullptr), E_INVALIDARG);
    // rel still held the list freed above, so the null has to be written by the failing call.
    EXPECT_EQ(rel, nullptr);

    struct Case {
        DWORD flags;
        std::vector<std::u16string> names;
    } cases[] = {
        {SHCONTF_FOLDERS, {u"Holiday"}},
        {SHCONTF_NONFOLDERS, {u"notes.txt", u"zebra.jpg"}},
        {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
         {u".hidden", u"Holiday", u"notes.txt", u"zebra.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Compares the order as well: folders come before files, each group by name. The .hidden
        // folder appears just in the case that asks for hidden items.
        EXPECT_EQ(shelltest::childNames(folder.get(), c.flags), c.names);
    }
    // The desktop holds My Computer, My Computer the drives.
    EXPECT_EQ(shelltest::childNames(desktop_.get(), SHCONTF_FOLDERS),
              std::vector<std::u16string>{u"My Computer"});
    LPITEMIDLIST computer = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    Held<IShellFolder> drives;
    ASSERT_EQ(
        desktop_->BindToObject(computer, nullptr, IID_IShellFolder, reinterpret_cast<void**>(drives.put())),
        S_OK);
    const auto driveNames = shelltest::childNames(drives.get(), SHCONTF_FOLDERS);
    // Looks for C: among the names instead of comparing the whole list, so further drives do no
    // harm.
    EXPECT_NE(std::find(driveNames.begin(), driveNames.end(), u"Local Disk (C:)"), driveNames.end());

    // A file is not a folder; a vanished folder does not bind.
    LPITEMIDLIST notes = parse(u"C:\\Pictures\\notes.txt");
    void* out = nullptr;
    // Error 267 says that the name is not a directory; it differs from the error 2 of a folder
    // that is gone.
    EXPECT_EQ(desktop_->BindToObject(notes, nullptr, IID_IShellFolder, &out), com::HRESULT_FROM_WIN32(267));
    LPITEMIDLIST music = parse(u"C:\\Music");
    // The list was made while the folder existed and stays a valid list afterwards, so
    // BindToObject has to ask the disk again.
    std::filesystem::remove_all(box_.c("Music"));
    EXPECT_EQ(desktop_->BindToObject(music, nullptr, IID_IShellFolder, &out), com::HRESULT_FROM_WIN32(2));
    // Checks both failed calls at once: neither may leave a pointer behind.
    EXPECT_EQ(out, nullptr);
    com::CoTaskMemFree(music);
    for (LPITEMIDLIST l : {pictures, computer, notes}) com::CoTaskMemFree(l);
}

TEST_F(ShellNamespace, CompareOrdersFoldersFirstWithoutCase) {
    // In the expected order a folder comes before its contents, and Holiday with all its files
    // before notes.txt, since folders precede files.
    const char16_t* ordered[] = {u"C:\\Pictures",
                                 u"C:\\Pictures\\Holiday",
                                 u"C:\\Pictures\\Holiday\\beach.jpg",
                                 u"C:\\Pictures\\Holiday\\sea.JPG",
                                 u"C:\\Pictures\\notes.txt",
                                 u"C:\\Pictures\\zebra.jpg"};
    std::vector<LPITEMIDLIST> lists;
    for (const char16_t* p : ordered) lists.push_back(parse(p));
    for (size_t i = 0; i < lists.size(); ++i)
        for (size_t j = 0; j < lists.size(); ++j) {
            // Takes all 36 pairs, both ways round and each list with itself, so a comparison that
            // is not symmetric shows up.
            const HRESULT hr = desktop_->CompareIDs(0, lists[i], lists[j]);
            ASSERT_TRUE(SUCCEEDED(hr));
            // The order sits in the low 16 bits of a success code as a signed number: 0x0000FFFF
            // becomes -1, 1 stays 1 and 0 means equal.
            const auto order = static_cast<int16_t>(hr & 0xFFFF);
            EXPECT_EQ(order, i < j ? -1 : i > j ? 1 : 0) << i << " " << j;
        }
    EXPECT_EQ(desktop_->CompareIDs(0, lists[0], nullptr), E_INVALIDARG);
    for (LPITEMIDLIST l : lists) com::CoTaskMemFree(l);
}

TEST_F(ShellNamespace, AttributesOfEachKind) {
    // The content is no real link, so the link attribute expected below has to come from the name.
    box_.write(box_.c("Pictures/go.lnk"), "x");
    struct Case {
        const char16_t* path;
        // Bits in set must come back and bits in clear must not; an attribute in neither is left
        // open. Music must lack SFGAO_HASSUBFOLDER because it holds a file but no folder.
        ULONG set, clear;
    } cases[] = {
        {u"C:\\", SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER, SFGAO_LINK},
        {u"C:\\Pictures", SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER, SFGAO_LINK | SFGAO_STREAM},
        {u"C:\\Music", SFGAO_FOLDER | SFGAO_FILESYSTEM, SFGAO_HASSUBFOLDER},
        {u"C:\\Pictures\\notes.txt", SFGAO_FILESYSTEM | SFGAO_STREAM, SFGAO_FOLDER | SFGAO_LINK},
        {u"C:\\Pictures\\go.lnk", SFGAO_FILESYSTEM | SFGAO_LINK, SFGAO_FOLDER},
        {u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", SFGAO_FOLDER | SFGAO_FILESYSANCESTOR, SFGAO_FILESYSTEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shelltest::narrow(c.path));
        LPITEMIDLIST list = parse(c.path);
        ASSERT_NE(list, nullptr);
        // Carries the question in and the answer out, so it is filled anew for every item. It has
        // to ask for all the bits that set expects.
        ULONG a = 0xF00F0000 | SFGAO_STREAM;
        LPCITEMIDLIST one = list;
        ASSERT_EQ(desktop_->GetAttributesOf(1, &one, &a), S_OK);
        EXPECT_EQ(a & c.set, c.set);
        EXPECT_EQ(a & c.clear, 0u);
        com::CoTaskMemFree(list);
    }
    // Several items keep what they all have; a vanished item fails.
    LPITEMIDLIST two[] = {parse(u"C:\\Pictures"), parse(u"C:\\Pictures\\notes.txt")};
    LPCITEMIDLIST both[] = {two[0], two[1]};
    ULONG a = SFGAO_FOLDER | SFGAO_FILESYSTEM;
    ASSERT_EQ(desktop_->GetAttributesOf(2, both, &a), S_OK);
    // The folder has both attributes and the file has one of them; what they share is
    // SFGAO_FILESYSTEM.
    EXPECT_EQ(a, SFGAO_FILESYSTEM);
    std::filesystem::remove(box_.c("Pictures/notes.txt"));
    // The previous call overwrote the question, so it is asked again.
    a = SFGAO_FILESYSTEM;
    EXPECT_EQ(desktop_->GetAttributesOf(2, both, &a), com::HRESULT_FROM_WIN32(2));
    for (LPITEMIDLIST l : two) com::CoTaskMemFree(l);
}

TEST_F(ShellNamespace, FileInfoNamesAndSystemIcons) {
    SHFILEINFOW info{};
    const UINT small = SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
    // Clears info first, so an index left from an earlier call cannot pass for a new answer; -1
    // stands for a failed call. The lambda writes to the shared info, which later checks also use.
    auto iconOf = [&](const char16_t* path, UINT flags) {
        std::memset(&info, 0, sizeof info);
        return SHGetFileInfoW(path, 0, &info, sizeof info, flags) ? info.iIcon : -1;
    };
    EXPECT_EQ(iconOf(u"C:\\Pictures", small), kIconFolder);
    EXPECT_EQ(iconOf(u"C:\\Pictures", small | SHGFI_OPENICON), kIconFolderOpen);
    // A drive has no separate open picture, so the flag changes nothing here, unlike for the
    // folder above.
    EXPECT_EQ(iconOf(u"C:\\", small | SHGFI_OPENICON), kIconDrive);
    const int jpg = iconOf(u"C:\\Pictures\\zebra.jpg", small);
    EXPECT_GE(jpg, kIconFirstExtension);
    // One extension has one index whatever its case, and the link overlay flag leaves that index
    // as it is.
    EXPECT_EQ(iconOf(u"C:\\Pictures\\Holiday\\sea.JPG", small | SHGFI_LINKOVERLAY), jpg);
    EXPECT_NE(iconOf(u"C:\\Pictures\\notes.txt", small), jpg);
    EXPECT_EQ(iconOf(u"C:\\Pictures\\missing.jpg", small), -1);

    // The answer is the image list, small or large, with an image at every index handed out.
    const auto smallList =
        reinterpret_cast<user::HIMAGELIST>(SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, small));
    // Without SHGFI_SMALLICON the call answers with the large list.
    const auto largeList = reinterpret_cast<user::HIMAGELIST>(
        SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX));
    ASSERT_NE(smallList, nullptr);
    ASSERT_NE(largeList, smallList);
    int cx = 0, cy = 0;
    ASSERT_TRUE(user::ImageList_GetIconSize(smallList, &cx, &cy));
    EXPECT_EQ(cx, 16);
    ASSERT_TRUE(user::ImageList_GetIconSize(largeList, &cx, &cy));
    EXPECT_EQ(cx, 32);
    // Indexes count from 0, so the list must hold more than jpg images.
    EXPECT_GT(user::ImageList_GetImageCount(smallList), jpg);
    // An index is used with either list, so both have to grow together.
    EXPECT_EQ(user::ImageList_GetImageCount(smallList), user::ImageList_GetImageCount(largeList));

    // Names and attributes through an id list.
    LPITEMIDLIST file = parse(u"C:\\Pictures\\notes.txt");
    std::memset(&info, 0, sizeof info);
    // With SHGFI_PIDL the first argument is an id list cast to a string pointer. No icon is asked
    // for, so the result is a plain 1 and not an image list.
    ASSERT_EQ(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(file), 0, &info, sizeof info,
                             SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_ATTRIBUTES),
              1u);
    EXPECT_EQ(std::u16string(info.szDisplayName), u"notes.txt");
    EXPECT_EQ(std::u16string(info.szTypeName), u"TXT File");
    EXPECT_TRUE(info.dwAttributes & SFGAO_FILESYSTEM);
    com::CoTaskMemFree(file);
    // Without the disk: a name and the attributes given.
    std::memset(&info, 0, sizeof info);
    // No such file exists: with SHGFI_USEFILEATTRIBUTES the name is enough, and the call still
    // answers with the small image list.
    EXPECT_EQ(SHGetFileInfoW(u"nowhere.txt", 0, &info, sizeof info, small | SHGFI_USEFILEATTRIBUTES),
              reinterpret_cast<DWORD_PTR>(smallList));
    EXPECT_EQ(info.iIcon, iconOf(u"C:\\Pictures\\notes.txt", small));
    // Ids of another layer are not read.
    const uint8_t foreign[] = {6, 0, 0x31, 0, 'a', 0, 0, 0};
    EXPECT_EQ(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(foreign), 0, &info, sizeof info, SHGFI_PIDL | small),
              0u);
}

TEST_F(ShellNamespace, ContextMenusAndDataObjectsOfItems) {
    box_.write(box_.c("Pictures/site.url"), "[InternetShortcut]\r\nURL=http://example.test/a?b=1\r\n");
    LPITEMIDLIST pictures = parse(u"C:\\Pictures");
    Held<IShellFolder> folder;
    ASSERT_EQ(
        desktop_->BindToObject(pictures, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder.put())),
        S_OK);
    LPITEMIDLIST url = nullptr, notes = nullptr;
    std::u16string n1 = u"site.url", n2 = u"notes.txt";
    // Both names are parsed by the Pictures folder, so the lists are relative to it and are valid
    // with folder, not with the desktop.
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, n1.data(), nullptr, &url, nullptr), S_OK);
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, n2.data(), nullptr, &notes, nullptr), S_OK);

    Held<IContextMenu> menu;
    // Kept for the end of the test, where the same item is asked for a shell link and, once
    // deleted, for a menu.
    LPCITEMIDLIST one = notes;
    ASSERT_EQ(folder->GetUIObjectOf(nullptr, 1, &one, IID_IContextMenu, nullptr,
                                    reinterpret_cast<void**>(menu.put())),
              S_OK);
    Held<IContextMenu2> menu2;
    ASSERT_EQ(menu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(menu2.put())), S_OK);
    // The message sent here is read back through lastContextMenuMessage, which shows that it
    // reached the menu.
    EXPECT_EQ(menu2->HandleMenuMsg(0x002B, 0, 0), S_OK);
    EXPECT_EQ(lastContextMenuMessage(), 0x002Bu);

    // The URL format only for an Internet shortcut; the id-list array for every item.
    const UINT urlFormat = RegisterClipboardFormatW(u"UniformResourceLocator");
    const UINT idListFormat = RegisterClipboardFormatW(u"Shell IDList Array");
    // Runs the same checks on both items; only the expectation for the URL format depends on the
    // item.
    for (LPITEMIDLIST item : {url, notes}) {
        Held<ole::IDataObject> data;
        LPCITEMIDLIST it = item;
        ASSERT_EQ(folder->GetUIObjectOf(nullptr, 1, &it, ole::IID_IDataObject, nullptr,
                                        reinterpret_cast<void**>(data.put())),
                  S_OK);
        ole::FORMATETC format{static_cast<ole::CLIPFORMAT>(urlFormat), nullptr, ole::DVASPECT_CONTENT, -1,
                              ole::TYMED_HGLOBAL};
        ole::STGMEDIUM medium{};
        if (item == url) {
            ASSERT_EQ(data->GetData(&format, &medium), S_OK);
            // The URL arrives as narrow text with its terminator, which the string comparison
            // relies on.
            EXPECT_STREQ(static_cast<const char*>(win32::GlobalLock(medium.hGlobal)),
                         "http://example.test/a?b=1");
            win32::GlobalUnlock(medium.hGlobal);
            ole::ReleaseStgMedium(&medium);
        } else {
            EXPECT_EQ(data->GetData(&format, &medium), ole::DV_E_FORMATETC);
        }
        format.cfFormat = static_cast<ole::CLIPFORMAT>(idListFormat);
        // Asks for a format the object has, but as a stream: the refusal must be about the medium
        // (DV_E_TYMED), not about the format. The next step sets the medium back for the real
        // request.
        format.tymed = ole::TYMED_ISTREAM;
        EXPECT_EQ(data->QueryGetData(&format), ole::DV_E_TYMED);
        format.tymed = ole::TYMED_HGLOBAL;
        ASSERT_EQ(data->GetData(&format, &medium), S_OK);
        const auto* block = static_cast<const uint8_t*>(win32::GlobalLock(medium.hGlobal));
        CIDA cida;
        std::memcpy(&cida, block, sizeof cida);
        EXPECT_EQ(cida.cidl, 1u);
        UINT offsets[2];
        // Behind the count stand the offsets, in bytes from the start of the block: first the
        // parent folder's, then one per item. One item therefore means two offsets.
        std::memcpy(offsets, block + sizeof(UINT), sizeof offsets);
        auto parent = reinterpret_cast<LPCITEMIDLIST>(block + offsets[0]);
        auto child = reinterpret_cast<LPCITEMIDLIST>(block + offsets[1]);
        // The parent is an absolute list and is compared by the desktop; the child is relative and
        // is compared by the folder it belongs to.
        EXPECT_EQ(desktop_->CompareIDs(0, parent, pictures), S_OK);
        EXPECT_EQ(folder->CompareIDs(0, child, item), S_OK);
        // parent and child point into the block, so it stays locked until both have been compared.
        win32::GlobalUnlock(medium.hGlobal);
        ole::ReleaseStgMedium(&medium);
    }
    // A shell link of a file that is not one fails; an item that vanished has no menu.
    void* out = nullptr;
    EXPECT_TRUE(FAILED(folder->GetUIObjectOf(nullptr, 1, &one, IID_IShellLinkW, nullptr, &out)));
    std::filesystem::remove(box_.c("Pictures/notes.txt"));
    EXPECT_EQ(folder->GetUIObjectOf(nullptr, 1, &one, IID_IContextMenu, nullptr, &out),
              com::HRESULT_FROM_WIN32(2));
    // out was passed to both failing calls and must still be null.
    EXPECT_EQ(out, nullptr);
    for (LPITEMIDLIST l : {pictures, url, notes}) com::CoTaskMemFree(l);
}

TEST_F(ShellNamespace, ContextMenuOpensItsItem) {
    // A recorder in place of the desktop's opener: it writes its argument, then renames the file into place.
    const std::string script = box_.c("opener.sh"), seen = box_.c("opened.txt");
    box_.write(script,
               "#!/bin/sh\necho \"$1\" > '" + seen + ".tmp' && mv '" + seen + ".tmp' '" + seen + "'\n");
    // The script needs the execute permission to be started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setShellOpener(script);
    LPITEMIDLIST notes = parse(u"C:\\Pictures\\notes.txt");
    Held<IContextMenu> menu;
    LPCITEMIDLIST one = notes;
    ASSERT_EQ(desktop_->GetUIObjectOf(nullptr, 1, &one, IID_IContextMenu, nullptr,
                                      reinterpret_cast<void**>(menu.put())),
              S_OK);
    EXPECT_EQ(menu->QueryContextMenu(nullptr, 0, 1, 100, 0), S_OK);
    // Starts with a verb the menu does not offer: it is refused with E_INVALIDARG, and the same
    // structure then serves for "open".
    CMINVOKECOMMANDINFO info{sizeof info, 0, nullptr, "delete", nullptr, nullptr, 1, 0, nullptr};
    EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG);
    info.lpVerb = "open";
    EXPECT_EQ(menu->InvokeCommand(&info), S_OK);
    // A hang guard only: the opener runs on its own.
    for (int i = 0; i < 3000 && !std::filesystem::exists(seen); ++i) ::usleep(10000);
    // The opener receives the host's path of the file, not the C: form that was parsed.
    EXPECT_EQ(Sandbox::read(seen), box_.c("Pictures/notes.txt") + "\n");
    // The opener setting outlives this test, so the usual program is put back.
    setShellOpener("/usr/bin/xdg-open");
    com::CoTaskMemFree(notes);
}

TEST(ShellClipboardFormat, OneNumberPerNameWithoutCase) {
    const UINT a = RegisterClipboardFormatW(u"Shell IDList Array");
    // Registered formats are numbered from 0xC000 up, which keeps them apart from the predefined
    // ones.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(u"shell idlist array"), a);
    const UINT b = RegisterClipboardFormatW(u"UniformResourceLocator");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    // 0 is not a format number; it reports that an empty or null name was refused.
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
    char16_t name[8];
    // The size of 8 counts the terminator, so a longer name is cut to 7 characters, "Shell I", and
    // the count returned leaves the terminator out.
    EXPECT_EQ(GetClipboardFormatNameW(a, name, 8), 7);
    EXPECT_EQ(std::u16string(name), u"Shell I");
    // 1 is a predefined format and has no registered name, so the count is 0.
    EXPECT_EQ(GetClipboardFormatNameW(1, name, 8), 0);
}

}  // namespace
}  // namespace platform::shell
