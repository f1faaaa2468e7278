// Shell, file and text helpers: media kinds, extensions, name checks, file tests, program and browser starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/shell/util/file_helpers.h"
#include "app/shell/util/launch.h"
#include "app/shell/util/media_kind.h"
#include "app/shell/util/text_helpers.h"
#include "platform/base/utf16.h"
#include "platform/shell/shell_execute.h"
#include "platform/win32/error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/strings.h"
#include "platform/win32/tests/sandbox.h"
#include "platform/win32/time.h"

using namespace hubvane;
using namespace platform::win32;

namespace {

std::string utf8(const std::u16string& s) {
    return platform::base::toUtf8(s);
}

// A program that writes its arguments, one a line, to `out` (first replacing it).
void writeRecorder(const std::string& path, const std::string& out) {
    // An ofstream makes no folders, so the parent has to exist before the script is written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The script fills a .tmp file and renames it at the end. waitForFile looks only for the final
    // name, so it cannot read a half-written record.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out
                        << ".tmp'\nmv '" << out << ".tmp' '" << out << "'\n";
    ::chmod(path.c_str(), 0755);
}

// Waits (as a hang guard only) for a file that a started program writes.
std::string waitForFile(const std::string& path) {
    // 3000 rounds of 10 ms give up after about 30 seconds. The read then happens anyway, so a
    // program that never ran shows up as a text mismatch in the caller.
    for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Sandbox::read(path);
}

}  // namespace

// Case does not matter in an extension, and only the last path part counts: the dot in
// C:\dir.jpg\file belongs to a folder, so that path has no kind.
TEST(AppShellHelpers, MediaKindTable) {
    struct Case {
        const char16_t* path;
        MediaKind kind;
    } cases[] = {
        {u"clip.Mov", kMediaVideoMov},
        {u"clip.qt", kMediaVideo},
        {u"song.asf", kMediaVideo},
        {u"pic.lvf", kMediaPicture},
        {u"C:\\a\\b.JPEG", kMediaPicture},
        {u"x.tiff", kMediaPicture},
        {u"x.wmf", kMediaPicture},
        {u"x.mpv", kMediaVideo},
        {u"x.vob", kMediaVideo},
        {u"x.mp3", kMediaAudio},
        {u"x.AIFF", kMediaAudio},
        {u"x.wma", kMediaAudio},
        {u"x.mpa", kMediaAudio},
        {u"x.txt", kMediaNone},
        {u"noext", kMediaNone},
        {u"C:\\dir.jpg\\file", kMediaNone},
        {u"", kMediaNone},
        {nullptr, kMediaNone},
    };
    for (const Case& c : cases) {
        // A u16string cannot be built from a null pointer, so the null case needs its own trace
        // text.
        SCOPED_TRACE(c.path ? utf8(c.path) : "null");
        EXPECT_EQ(GetMediaKind(c.path), c.kind);
    }
    // 255 letters and the 4 units of ".bmp" make 259, which with the terminator fills a 260-unit
    // buffer. One more letter gives kMediaNone although the extension is the same.
    std::u16string longPath(255, u'a');
    longPath += u".bmp";  // 259 units
    EXPECT_EQ(GetMediaKind(longPath.c_str()), kMediaPicture);
    longPath.insert(0, u"a");  // 260 units
    EXPECT_EQ(GetMediaKind(longPath.c_str()), kMediaNone);
    // The .mov kind has a value of its own but shares a bit with kMediaVideo. Callers that want
    // any video must test with &, since == would miss .mov files.
    EXPECT_TRUE(GetMediaKind(u"a.mov") & kMediaVideo);
}

// A dot at the very start of the text begins no extension, yet one right after a backslash does:
// ".profile" gives 0 and "C:\a\.x" gives "x". A dot at the end gives 1 with empty text, so the
// result and the text must be read separately.
TEST(AppShellHelpers, ExtensionsAndBackslashes) {
    struct Case {
        const char16_t* path;
        int result;
        const char16_t* ext;
    } cases[] = {
        {u"C:\\dir.d\\file", 0, u""},   {u"photo.JPG", 1, u"JPG"}, {u".profile", 0, u""},
        {u"C:\\a\\b.tar.gz", 1, u"gz"}, {u"C:\\a\\b.", 1, u""},    {u"C:\\a\\.x", 1, u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.path));
        // The buffer starts with text in it so that a helper that writes nothing cannot pass for
        // one that writes an empty extension.
        char16_t out[260] = u"junk";
        EXPECT_EQ(GetFileExtension(c.path, out), c.result);
        EXPECT_EQ(std::u16string(out), c.ext);
    }
    // An empty path is the exception to the table above: the result is 0 too, but the buffer keeps
    // its old text.
    char16_t untouched[260] = u"keep";
    EXPECT_EQ(GetFileExtension(u"", untouched), 0);
    EXPECT_EQ(std::u16string(untouched), u"keep");

    char16_t empty[260] = u"";
    EXPECT_EQ(CheckTrailingBackslash(empty, 1), 0);
    EXPECT_EQ(std::u16string(empty), u"");
    // The result tells whether the backslash was there before the call, not whether it is there
    // now. With 1 as the second argument the first call appends and still answers 0; the next one
    // finds it and answers 1.
    char16_t path[260] = u"C:\\a";
    EXPECT_EQ(CheckTrailingBackslash(path, 0), 0);
    EXPECT_EQ(std::u16string(path), u"C:\\a");
    EXPECT_EQ(CheckTrailingBackslash(path, 1), 0);
    EXPECT_EQ(std::u16string(path), u"C:\\a\\");
    EXPECT_EQ(CheckTrailingBackslash(path, 1), 1);
    EXPECT_EQ(CheckTrailingBackslash(nullptr, 1), 0);
    char16_t full[260];  // 259 units: no room for one more
    // copy() writes no terminator, so the last of the 260 units is set by hand below.
    std::u16string(259, u'x').copy(full, 259);
    full[259] = 0;
    EXPECT_EQ(CheckTrailingBackslash(full, 1), 0);
    EXPECT_EQ(std::u16string(full).size(), 259u);
    // The string form follows the same rule for its result: 0 when it had to append, 1 when the
    // backslash was already there.
    std::u16string s = u"C:\\b";
    EXPECT_EQ(CheckTrailingBackslashStr(s, 1), 0);
    EXPECT_EQ(s, u"C:\\b\\");
    EXPECT_EQ(CheckTrailingBackslashStr(s, 1), 1);
}

// Blanks around a name are accepted but a name of blanks alone is not. The longest valid name has
// 259 units, one less than a 260-unit buffer.
TEST(AppShellHelpers, NamesBlanksAndAmpersands) {
    struct Case {
        // A string rather than a pointer, so the 259 and 260 unit names can be built inside the
        // table.
        std::u16string name;
        int valid;
    } cases[] = {
        {u"a;b", 0},
        {u"   ", 0},
        {std::u16string(260, u'n'), 0},
        {std::u16string(259, u'n'), 1},
        {u" a ", 1},
        {u"", 0},
        {u"a/b", 0},
        {u"a\\b", 0},
        {u"a:b", 0},
        {u"a*b", 0},
        {u"a?b", 0},
        {u"a\"b", 0},
        {u"a<b", 0},
        {u"a>b", 0},
        {u"a|b", 0},
        {u"Holiday 2007", 1},
        {u"\u00e9t\u00e9", 1},
    };
    for (const Case& c : cases) {
        // Cut to 20 units so the long names do not flood a failure message.
        SCOPED_TRACE(utf8(c.name.substr(0, 20)));
        EXPECT_EQ(IsValidFileName(c.name.c_str()), c.valid);
    }
    EXPECT_EQ(IsValidFileName(nullptr), 0);

    // Stripping works in place and only at the two ends; the blank between the words stays.
    char16_t text[32] = u"  two words  ";
    StripBlanks(text);
    EXPECT_EQ(std::u16string(text), u"two words");
    char16_t blanks[8] = u"   ";
    StripBlanks(blanks);
    EXPECT_EQ(std::u16string(blanks), u"");
    char16_t tabs[8] = u"\tx\t";  // only U+0020 goes
    StripBlanks(tabs);
    EXPECT_EQ(std::u16string(tabs), u"\tx\t");

    // Each ampersand is doubled with no check for pairs that are already escaped, so "&&" becomes
    // "&&&&". Calling it twice on the same text would therefore double again.
    std::u16string amp = u"Tom & Jerry &&";
    EscapeAmpersands(amp);
    EXPECT_EQ(amp, u"Tom && Jerry &&&&");
}

TEST(AppShellHelpers, FilesFoldersAndTheReadOnlyProbe) {
    Sandbox box;
    box.write(box.c("media/a.jpg"), "x");
    // This empty file is made write-only further down, to show that existing is not enough to
    // count as readable.
    box.write(box.c("media/ab"), "");
    std::filesystem::create_directories(box.c("empty"));
    EXPECT_EQ(IsReadableFile(u"C:\\media\\a.jpg"), 1);
    EXPECT_EQ(IsReadableFile(u"C:\\media"), 0);
    EXPECT_EQ(IsReadableFile(u"C:\\media\\none.jpg"), 0);
    EXPECT_EQ(IsReadableFile(u"C"), 0);
    ::chmod(box.c("media/ab").c_str(), 0200);
    // Root may read a file whatever its mode bits say, so the check means something only for an
    // ordinary user.
    if (::geteuid() != 0) {
        EXPECT_EQ(IsReadableFile(u"C:\\media\\ab"), 0);
    }

    EXPECT_EQ(FolderExists(u"C:\\"), 1);
    EXPECT_EQ(FolderExists(u"Q:\\"), 1);  // a drive root is not looked at
    EXPECT_EQ(FolderExists(u"C:\\media\\"), 1);
    EXPECT_EQ(FolderExists(u"C:\\media"), 1);
    // A plain file answers 1 as well, so this result alone does not tell a caller that the path is
    // a folder.
    EXPECT_EQ(FolderExists(u"C:\\media\\a.jpg"), 1);
    EXPECT_EQ(FolderExists(u"C:\\nothing"), 0);
    EXPECT_EQ(FolderExists(u""), 0);

    // The probe never touches a file of the user's that happens to have its name, and leaves nothing.
    SYSTEMTIME t;
    // The user's file gets a name made from the current UTC time down to the second. If the clock
    // moves on before the probe runs, the names no longer meet, but the checks below still hold.
    GetSystemTime(&t);
    char16_t name[64];
    wsprintfW(name, u"%d-%d-%d-%d-%d-%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    std::string userFile = box.c("empty/") + utf8(name);
    box.write(userFile, "precious");
    EXPECT_EQ(IsFolderReadOnly(u"C:\\empty"), 0);
    EXPECT_EQ(Sandbox::read(userFile), "precious");
    // One regular file left means the user's own is still there and the probe's is gone.
    size_t count = 0;
    for (auto& e : std::filesystem::directory_iterator(box.c("empty"))) count += e.is_regular_file();
    EXPECT_EQ(count, 1u);
    // A folder that is missing counts as read-only, while an empty or null path answers 0. A
    // caller cannot take 0 as proof that a folder exists.
    EXPECT_EQ(IsFolderReadOnly(u"C:\\missing\\"), 1);
    EXPECT_EQ(IsFolderReadOnly(u""), 0);
    EXPECT_EQ(IsFolderReadOnly(nullptr), 0);
    ::chmod(box.c("empty").c_str(), 0500);
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. Root is not
    // held by that, hence the guard.
    if (::geteuid() != 0) {
        EXPECT_EQ(IsFolderReadOnly(u"C:\\empty"), 1);
    }
    ::chmod(box.c("empty").c_str(), 0700);

    HANDLE w = CreateFileForWrite(u"C:\\media\\new.txt");
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(w, "abc", 3, &written, nullptr);
    EXPECT_EQ(OpenFileForRead(u"C:\\media\\new.txt"), INVALID_HANDLE_VALUE);  // not shared while written
    CloseHandle(w);
    HANDLE r = OpenFileForRead(u"C:\\media\\new.txt");
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    // Two readers may hold the file at once; only the open writer above kept a reader out.
    HANDLE r2 = OpenFileForRead(u"C:\\media\\new.txt");
    EXPECT_NE(r2, INVALID_HANDLE_VALUE);
    CloseHandle(r2);
    CloseHandle(r);
    EXPECT_EQ(OpenFileForRead(u"C:\\media\\none.txt"), INVALID_HANDLE_VALUE);
    // Opening an existing file for writing empties it: the "abc" written earlier is gone though
    // nothing is written this time.
    w = CreateFileForWrite(u"C:\\media\\new.txt");
    CloseHandle(w);
    EXPECT_EQ(Sandbox::read(box.c("media/new.txt")), "");
}

// The folder keeps its closing backslash, so a file name can be appended directly. A bare "f.txt"
// still answers 1 and gives an empty folder, and "C:f.txt" keeps just the drive part.
TEST(AppShellHelpers, FolderOfPathAndAppFolder) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
    } cases[] = {
        {u"C:\\dir\\sub\\f.txt", u"C:\\dir\\sub\\"},
        {u"\\\\srv\\share\\f.txt", u"\\\\srv\\share\\"},
        {u"f.txt", u""},
        {u"C:f.txt", u"C:"},
        {u"C:\\f", u"C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.path));
        char16_t out[260] = u"junk";
        EXPECT_EQ(GetFolderOfPath(c.path, out), 1);
        EXPECT_EQ(std::u16string(out), c.folder);
    }
    char16_t module[260];
    // The expected folder is worked out from the running module's own path, cut after its last
    // backslash.
    GetModuleFileNameW(nullptr, module, 260);
    std::u16string m(module);
    const char16_t* app = GetAppFolder();
    EXPECT_EQ(std::u16string(app), m.substr(0, m.rfind(u'\\') + 1));
    // Both sides are pointers, so this compares addresses and not text.
    EXPECT_EQ(GetAppFolder(), app);  // one process-wide buffer
}

TEST(AppShellHelpers, RunProcessStartsInItsOwnFolderAndWaits) {
    Sandbox box;
    box.write(box.c("tools/show.sh"),
              "#!/bin/sh\npwd > '" + box.c("out.txt") + "'\necho \"$@\" >> '" + box.c("out.txt") + "'\n");
    ::chmod(box.c("tools/show.sh").c_str(), 0755);
    // The first word of the command line stands for the program name and is not among the script's
    // arguments, so "one two" is all it prints. The last argument asks for the wait, which is why
    // the output can be read at once without polling.
    EXPECT_NE(RunProcessAndWait(u"C:\\tools\\show.sh", u"show.sh one two", 1), 0);
    std::string out = Sandbox::read(box.c("out.txt"));
    // canonical() resolves symbolic links, so the real folder is compared with what the script's
    // pwd printed.
    EXPECT_EQ(out, std::filesystem::canonical(box.c("tools")).string() + "\none two\n");
    EXPECT_EQ(RunProcessAndWait(u"", u"x", 1), 0);
    EXPECT_EQ(RunProcessAndWait(nullptr, u"x", 1), 0);
    // A program that cannot be started gives 0 even when no wait is asked for.
    EXPECT_EQ(RunProcessAndWait(u"C:\\tools\\missing.exe", u"x", 0), 0);
}

TEST(AppShellHelpers, BrowserPathAndUrlOpening) {
    Sandbox box;
    char16_t path[260] = u"junk";
    EXPECT_EQ(GetDefaultBrowserPath(path), 0);  // nothing registered
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"HTTP\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null value name sets the key's default value. The size is in bytes and counts the
    // terminator, hence (units + 1) * 2.
    auto setCommand = [&](const std::u16string& v, DWORD type = REG_SZ) {
        RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * 2));
    };
    setCommand(u"C:\\Browser\\web.exe %1");  // no quotes
    EXPECT_EQ(GetDefaultBrowserPath(path), 0);
    setCommand(u"\"C:\\Browser\\web.exe\" -- \"%1\"", REG_EXPAND_SZ);  // not a plain string
    EXPECT_EQ(GetDefaultBrowserPath(path), 0);
    setCommand(u"\"C:\\Browser\\web.exe\" -- \"%1\"");
    EXPECT_EQ(GetDefaultBrowserPath(path), 1);
    EXPECT_EQ(std::u16string(path), u"C:\\Browser\\web.exe");

    // The browser gets the URL as one argument, whatever it holds.
    writeRecorder(box.c("Browser/web.exe"), box.c("browser.txt"));
    // The & and ? reach the program untouched. The recorder prints one argument a line, so a
    // single line shows that the URL was not split and that the registered "--" was not passed on.
    EXPECT_EQ(OpenUrlInBrowser(u"http://www.example.com/a?b=1&c=2"), 1);
    EXPECT_EQ(waitForFile(box.c("browser.txt")), "http://www.example.com/a?b=1&c=2\n");

    // Only web addresses are opened: a settings text naming a program, a file or an option is refused.
    std::filesystem::remove(box.c("browser.txt"));
    // The refused texts cover a missing web scheme, a blank with more text after the address, and
    // a scheme with no host behind it.
    for (const char16_t* bad : {u"C:\\Windows\\evil.exe", u"file:///etc/passwd", u"--new-window http://x",
                                u"http://x --flag", u"javascript:alert(1)", u"", u"http://"}) {
        SCOPED_TRACE(utf8(bad));
        EXPECT_EQ(OpenUrlInBrowser(bad), 0);
    }
    EXPECT_EQ(OpenUrlInBrowser(nullptr), 0);

    // Without a browser that starts, the shell's opener gets the URL.
    RegDeleteValueW(key, nullptr);
    // setCommand holds this key by reference, so it must not be called from here on.
    RegCloseKey(key);
    writeRecorder(box.c("opener.sh"), box.c("opener.txt"));
    platform::shell::setShellOpener(box.c("opener.sh"));
    // The scheme is matched without regard to case, and the URL is handed over as it was typed.
    EXPECT_EQ(OpenUrlInBrowser(u"HTTPS://example.org/x"), 1);
    EXPECT_EQ(waitForFile(box.c("opener.txt")), "HTTPS://example.org/x\n");
    // With neither a browser nor an opener that starts, the failure reaches the caller as 0.
    platform::shell::setShellOpener(box.root() + "/no-such-opener");
    EXPECT_EQ(OpenUrlInBrowser(u"https://example.org/y"), 0);
    // The opener was last set to a path under this test's box, so it is pointed elsewhere before
    // later tests in the process run.
    platform::shell::setShellOpener("/usr/bin/xdg-open");
}
