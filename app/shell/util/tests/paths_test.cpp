// Paths and special folders: the three ways of finding a folder, the per-user data folder, folder
// trees, and splitting and joining paths.
#include "app/shell/util/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

using namespace hubvane;
namespace win32 = platform::win32;

namespace {

// The tests call the path helpers with fixed inputs and compare the results, mostly as UTF-8 text.
// Those that reach the disk or the registry create a Sandbox first, whose c() turns a path below
// C: into the host path to inspect. The folder lookups also depend on which functions the shell
// libraries export. ShellLibraries changes those process-wide registrations for one scope, and its
// destructor must run before a test that counts on Shell32 again.
std::string utf8(const char16_t* s) {
    return platform::base::toUtf8(s);
}

// The low byte of the folder number becomes the last part of the path, so 26 gives "C:\Fake\26"
// whatever flag bits the caller adds above it. A test can thus tell both that this function
// answered and which folder was asked for. The buffer must hold the path and its terminator.
HRESULT fakeFolderPath(HWND, int csidl, HANDLE, DWORD, LPWSTR buffer) {
    std::u16string p = u"C:\\Fake\\" + platform::base::toUtf16(std::to_string(csidl & 0xFF));
    p.copy(buffer, p.size());
    buffer[p.size()] = 0;
    return 0;
}

// Which of the system's folder functions the shell libraries offer, undone at the end.
class ShellLibraries {
  public:
    // An empty export list takes both folder functions away from Shell32, not only the
    // special-folder one. With `special` true, Shell32 stays as it was, and shfolder.dll is
    // registered only on request.
    ShellLibraries(bool special, bool shfolder) {
        if (!special) win32::registerBuiltinModule(u"shell32.dll", {});
        if (shfolder)
            win32::registerBuiltinModule(u"shfolder.dll",
                                         {{"SHGetFolderPathW", 0, reinterpret_cast<void*>(&fakeFolderPath)}});
    }
    // Restores a fixed state, both Shell32 functions and an empty shfolder.dll, rather than the
    // one found at construction. Objects of this class must therefore not be nested: the inner one
    // would end the outer one's setup early.
    ~ShellLibraries() {
        win32::registerBuiltinModule(
            u"shell32.dll",
            {{"SHGetSpecialFolderPathW", 0, reinterpret_cast<void*>(&win32::SHGetSpecialFolderPathW)},
             {"SHGetFolderPathW", 0, reinterpret_cast<void*>(&win32::SHGetFolderPathW)}});
        win32::registerBuiltinModule(u"shfolder.dll", {});
    }
};

}  // namespace

// The cases fix the joining rules. A missing colon, backslash or dot is added, so "C", "dir\",
// "a", ".txt" gives "C:\dir\a.txt". An empty extension still leaves its dot ("a."), while a null
// one adds nothing ("a"). A drive with a null folder ends the path at the drive, and name and
// extension are dropped.
TEST(HubvanePaths, MakePathJoinsItsParts) {
    struct Case {
        const char16_t *drive, *folder, *name, *ext;
        const char* want;
    } cases[] = {
        {u"C:", u"\\dir", u"a", u"txt", "C:\\dir\\a.txt"},
        {nullptr, nullptr, u"a", u"", "a."},
        {u"C", u"dir\\", u"a", u".txt", "C:\\dir\\a.txt"},
        {u"C:", nullptr, u"a", u"txt", "C:"},
        {u"\\", u"\\srv\\share\\", u"f", u"txt", "\\\\srv\\share\\f.txt"},
        {nullptr, nullptr, u"a", nullptr, "a"},
    };
    for (const Case& c : cases) {
        char16_t out[kPathChars];
        ASSERT_EQ(MakePath(out, c.drive, c.folder, c.name, c.ext), 1);
        EXPECT_EQ(utf8(out), c.want);
    }
}

// For a network path the first backslash counts as the drive and the second one starts the folder.
// Drive plus folder then give "\\srv\share\" again, which is the form MakePath accepts in its
// network case.
TEST(HubvanePaths, SplitPathOfLocalAndNetworkPaths) {
    char16_t d[kPathChars], f[kPathChars], n[kPathChars], e[kPathChars];
    SplitPath(u"\\\\srv\\share\\f.txt", d, f, n, e);
    EXPECT_EQ(utf8(d), "\\");
    EXPECT_EQ(utf8(f), "\\srv\\share\\");
    EXPECT_EQ(utf8(n), "f");
    EXPECT_EQ(utf8(e), ".txt");
    SplitPath(u"C:\\dir\\sub\\pic.jpeg", d, f, n, e);
    EXPECT_EQ(utf8(d), "C:");
    EXPECT_EQ(utf8(f), "\\dir\\sub\\");
    EXPECT_EQ(utf8(n), "pic");
    EXPECT_EQ(utf8(e), ".jpeg");

    PathParts parts(u"\\\\srv\\share\\f.txt");
    parts.SetName(u"g");
    // SetName changes one part, and the path is read only after Rebuild has joined the parts
    // again. The network prefix and ".txt" must come through unchanged.
    parts.Rebuild();
    EXPECT_EQ(utf8(parts.GetPath()), "\\\\srv\\share\\g.txt");
}

TEST(HubvanePaths, TextHelpersCutToTheBuffer) {
    char16_t out[kPathChars];
    ASSERT_EQ(GetFileNameOf(u"C:\\a\\b.jpg", out, kPathChars), 1);
    EXPECT_EQ(utf8(out), "b.jpg");
    ASSERT_EQ(ReplaceExtension(u"C:\\a\\b.jpg", u".bmp", out, kPathChars), 1);
    EXPECT_EQ(utf8(out), "C:\\a\\b.bmp");
    ASSERT_EQ(GetFolderOf(u"C:\\a\\b.jpg", out, kPathChars), 1);
    EXPECT_EQ(utf8(out), "C:\\a\\");
    // Without its extension the path is "C:\a\b", six units. A buffer of five takes the first four
    // and the terminator, and the cut still counts as success.
    ASSERT_EQ(GetPathWithoutExtension(u"C:\\a\\b.jpg", out, 5), 1);
    EXPECT_EQ(utf8(out), "C:\\a");  // cut to size - 1
    EXPECT_EQ(JoinPath(out, u"a", u"b", 0), 0);
    EXPECT_EQ(GetPathExtension(nullptr, out, kPathChars), 0);

    // "b.jpg" occurs at 3, as a folder, and at 11, as the file. The answer must be the later one,
    // and it points into the caller's own text, not to a copy.
    const char16_t* path = u"C:\\b.jpg\\x\\b.jpg";
    EXPECT_EQ(FindFileNamePart(path), path + 11);
    EXPECT_EQ(FindFileNamePart(u"C:\\dir\\"), nullptr);

    for (const char16_t* bad : {u"", u"a:b", u"a?", u"a|b", u"x\"", u"a/b"})
        EXPECT_EQ(IsValidFileTitle(bad), 0);
    EXPECT_EQ(IsValidFileTitle(u"Picture 12"), 1);
    // Each letter here is allowed, so only the length of 260 can make the title invalid.
    EXPECT_EQ(IsValidFileTitle(std::u16string(260, u'a').c_str()), 0);
}

// Folders that exist already count as success, with or without a closing backslash. A null path or
// a bare drive gives -1, as there is no level to make, and -2 means a level could not be made,
// here because a plain file has the name "file".
TEST(HubvanePaths, CreateFolderTreeMakesEachLevel) {
    Sandbox box;
    EXPECT_EQ(CreateFolderTree(u"C:\\a\\b\\c"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(box.c("a/b/c")));
    EXPECT_EQ(CreateFolderTree(u"C:\\a\\b\\c\\"), 0);  // all there already
    EXPECT_EQ(CreateFolderTree(u"C:"), -1);
    EXPECT_EQ(CreateFolderTree(nullptr), -1);
    box.write(box.c("file"), "x");
    EXPECT_EQ(CreateFolderTree(u"C:\\file\\sub"), -2);
}

// The argument holds two things: the folder where the search starts and, as its last part, the
// name to look for. With 0 only C:\top itself is searched, so the file two levels down is found
// only with 1.
TEST(HubvanePaths, FindFileInTreeLooksInSubFolders) {
    Sandbox box;
    box.write(box.c("top/one/two/wanted.txt"), "x");
    EXPECT_EQ(FindFileInTree(u"C:\\top\\wanted.txt", 0), 0);
    EXPECT_EQ(FindFileInTree(u"C:\\top\\wanted.txt", 1), 1);
    EXPECT_EQ(FindFileInTree(u"C:\\top\\missing.txt", 1), 0);
}

// The answer is inverted: 0 means the file can be written. A file that the probe has to create
// must be gone afterwards, and one that was there must keep its contents, so the probe may not
// truncate it.
TEST(HubvanePaths, WritableProbeLeavesNoFileBehind) {
    Sandbox box;
    EXPECT_EQ(IsFileNotWritable(u"C:\\probe.txt"), 0);
    EXPECT_FALSE(std::filesystem::exists(box.c("probe.txt")));
    box.write(box.c("kept.txt"), "data");
    EXPECT_EQ(IsFileNotWritable(u"C:\\kept.txt"), 0);
    EXPECT_EQ(Sandbox::read(box.c("kept.txt")), "data");
    EXPECT_EQ(IsFileNotWritable(u"C:\\no\\such\\folder\\x.txt"), 1);
}

TEST(HubvanePaths, FolderLookupTakesEachOfItsThreeRoads) {
    Sandbox box;
    char16_t buffer[kPathChars];
    {
        // Shell32's function.
        EXPECT_EQ(GetFolderPath(buffer, kFolderMyDocuments, 1), kFolderFromSystem);
        EXPECT_EQ(buffer, win32::specialFolderPath(kFolderMyDocuments));
        // For an unknown folder number the buffer is emptied, so a caller that ignores the result
        // does not go on with the path of the previous call.
        EXPECT_EQ(GetFolderPath(buffer, 77, 0), kFolderUnknown);
        EXPECT_EQ(buffer[0], 0);
    }
    {
        // shfolder's function when Shell32 lacks its own.
        ShellLibraries libs(false, true);
        EXPECT_EQ(GetFolderPath(buffer, kFolderAppData, 1), kFolderFromSystem);
        EXPECT_EQ(utf8(buffer), "C:\\Fake\\26");
    }
    {
        // Neither: composed here.
        ShellLibraries libs(false, false);
        // With 0 as the last argument the path is only composed, and the disk stays untouched.
        // This has to be checked before the next call, which creates My Documents as the parent of
        // My Pictures.
        EXPECT_EQ(GetFolderPath(buffer, kFolderMyDocuments, 0), kFolderComposedNotCreated);
        EXPECT_EQ(utf8(buffer), "C:\\My Documents");
        EXPECT_FALSE(std::filesystem::exists(box.c("My Documents")));
        EXPECT_EQ(GetFolderPath(buffer, kFolderMyPictures, 1), kFolderComposedCreated);
        EXPECT_EQ(utf8(buffer), "C:\\My Documents\\My Pictures");
        EXPECT_TRUE(std::filesystem::is_directory(box.c("My Documents/My Pictures")));
        // The common data folder has no composed path of its own, so the program's folder stands
        // in for it and a separate result code says so.
        EXPECT_EQ(GetFolderPath(buffer, kFolderCommonAppData, 1), kFolderProgramInstead);
        char16_t program[kPathChars];
        GetProgramFolder(program);
        EXPECT_EQ(std::u16string(buffer), program);
        EXPECT_EQ(GetFolderPath(buffer, kFolderProgramFiles, 1), kFolderUnknown);
        // The data folder stays the program folder, without the product's sub-folders.
        EXPECT_EQ(GetUserDataFolder(buffer), 1);
        EXPECT_EQ(std::u16string(buffer), program);
    }
}

TEST(HubvanePaths, UserDataFolderIsMadeUnderTheApplicationData) {
    Sandbox box;
    char16_t buffer[kPathChars];
    ASSERT_EQ(GetUserDataFolder(buffer), 1);
    std::u16string appData = win32::specialFolderPath(kFolderAppData);
    EXPECT_EQ(std::u16string(buffer), appData + u"\\Lumora\\Orvane Hubvane\\1.0");
    EXPECT_TRUE(std::filesystem::is_directory(win32::hostPathFromWindowsPath(std::u16string_view(buffer))));

    char16_t file[kPathChars] = u"D:\\elsewhere\\OHubvane.ini";
    // Only the folder is replaced: "OHubvane.ini" stays and "D:\elsewhere" goes. The text is
    // rewritten in place and may grow, which is why the array has the full kPathChars units.
    MakeUserDataPath(file);
    EXPECT_EQ(std::u16string(file), std::u16string(buffer) + u"\\OHubvane.ini");
    EXPECT_EQ(GetUserDataFolder(nullptr), 0);
}

TEST(HubvanePaths, PicturesFolderFromShfolderRegistryOrShell) {
    Sandbox box;
    char16_t buffer[kPathChars];
    // Shell32 answers when shfolder and the registry have nothing.
    ASSERT_EQ(GetMyPicturesFolder(buffer, 1), 1);
    EXPECT_EQ(buffer, win32::specialFolderPath(kFolderMyPictures));

    HKEY key;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER,
                                     u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                     0, nullptr, 0, win32::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const std::u16string value = u"C:\\From\\Registry";
    // The size is in bytes and includes the terminator: 16 units and one more, times 2, make 34.
    win32::RegSetValueExW(key, u"My Pictures", 0, win32::REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * 2));
    win32::RegCloseKey(key);
    ASSERT_EQ(GetMyPicturesFolder(buffer, 1), 1);
    EXPECT_EQ(std::u16string(buffer), value);

    ShellLibraries libs(true, true);
    ASSERT_EQ(GetMyPicturesFolder(buffer, 1), 1);
    EXPECT_EQ(utf8(buffer), "C:\\Fake\\39");
}

// With no folder function to ask, both folders are composed under My Documents. The video folder
// is made on disk together with its parent, which did not exist in the sandbox.
TEST(HubvanePaths, MusicAndVideoFallBackUnderMyDocuments) {
    Sandbox box;
    ShellLibraries libs(false, false);
    char16_t buffer[kPathChars];
    ASSERT_EQ(GetMyVideoFolder(buffer), 1);
    EXPECT_EQ(utf8(buffer), "C:\\My Documents\\My Videos");
    EXPECT_TRUE(std::filesystem::is_directory(box.c("My Documents/My Videos")));
    ASSERT_EQ(GetMyMusicFolder(buffer), 1);
    EXPECT_EQ(utf8(buffer), "C:\\My Documents\\My Music");
}
