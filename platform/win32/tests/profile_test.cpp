// Profile functions: a table of reading cases, lists, writing, and a file another process changes.
#include "platform/win32/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "sandbox.h"

using namespace platform::win32;

namespace {

// Checks the Windows profile calls on INI files that a Sandbox places under drive C:. The helpers
// str and list read C:\app\set.ini, which the reading test fills from this text; they create
// nothing, so a caller needs a live Sandbox and the file first. The writing test compares the raw
// bytes on the Linux side with what the calls produced, and the last test forks to show that edits
// by another process are seen and kept. The text mixes line endings, repeated names, stray blanks
// and unpaired quotes to give the table its cases.
constexpr const char* kIni =
    "; settings\r\n"
    "top=ignored\r\n"
    "[General]\r\n"
    "Maximize=1\r\n"
    "  Media Folder  =  C:\\Albums  \r\n"
    "maximize=2\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Count=12abc\r\n"
    "Negative=-40\r\n"
    "Letters=abc\r\n"
    "Empty=\r\n"
    "Bare\r\n"
    ";Comment=1\r\n"
    "[Video]\n"
    "VideoDevice =Cam A\n"
    "VideoDevice=Cam B\n"
    "[ general ]\n"
    "Loop=1\n"
    "[Resolution]\r\n"
    "Image=31457920\r\n";

// Passes size on apart from the real buffer, so a test can force a cut; size must not exceed 128.
// The returned count has to equal the length up to the first NUL, which means it leaves out the
// terminator.
std::u16string str(const char16_t* section, const char16_t* key, const char16_t* def = u"dflt",
                   DWORD size = 64) {
    WCHAR buf[128];
    DWORD n = GetPrivateProfileStringW(section, key, def, buf, size, u"C:\\app\\set.ini");
    std::u16string s(buf);
    EXPECT_EQ(n, s.size());
    return s;
}

// A null key asks for the key names of a section, and a null section for the section names. The
// count leaves out the last terminator, so n + 1 units are taken and NULs are shown as '|': two
// keys named VideoDevice give "VideoDevice|VideoDevice||". The size must not exceed 256.
std::string list(const char16_t* section, DWORD size) {
    WCHAR buf[256];
    DWORD n = GetPrivateProfileStringW(section, nullptr, nullptr, buf, size, u"C:\\app\\set.ini");
    std::u16string s(buf, n + 1);
    std::string out = platform::base::toUtf8(s);
    for (char& c : out) {
        if (c == 0) c = '|';
    }
    return out;
}

}  // namespace

TEST(Profile, ReadingFollowsThePlatformRules) {
    Sandbox box;
    // write also creates the app folder.
    box.write(box.c("app/set.ini"), kIni);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* want;
    };
    const Case cases[] = {
        {u"General", u"Maximize", u"1"},               // first match wins
        {u"GENERAL", u"MAXIMIZE", u"1"},               // regardless of case
        {u"General", u"media folder", u"C:\\Albums"},  // blanks around names and values go
        {u"General", u"Quoted", u"  spaced  "},        // a pair of quotes goes, what is inside stays
        {u"General", u"Single", u"x"},
        {u"General", u"Half", u"\"open"},  // an unpaired quote stays
        {u"General", u"Empty", u""},
        {u"General", u"Bare", u""},            // a line without '=' is a key
        {u"General", u";Comment", u"dflt"},    // comments are no keys
        {u"General", u"Loop", u"dflt"},        // the second [general] is never looked at
        {u"General", u"top", u"dflt"},         // keys before any section belong to none
        {u"Video", u"VideoDevice", u"Cam A"},  // "VideoDevice " is found as "VideoDevice"
        {u"Video", u"VideoDevice ",
         u"Cam A"},  // ...and a key given with its blank finds only lines written so
        {u"Missing", u"x", u"dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.section) + "/" + platform::base::toUtf8(c.key));
        EXPECT_EQ(str(c.section, c.key), c.want);
    }
    // Default: trailing blanks go, null is empty.
    EXPECT_EQ(str(u"General", u"nope", u"def  "), u"def");
    // Reading a null default must give an empty string and not fail.
    EXPECT_EQ(str(u"General", u"nope", nullptr), u"");
    // Cut to the buffer.
    EXPECT_EQ(str(u"General", u"Media Folder", u"", 5), u"C:\\A");
    // One unit has room for the terminator alone, where the size of 5 above kept four characters.
    EXPECT_EQ(str(u"General", u"Media Folder", u"", 1), u"");

    struct IntCase {
        const char16_t* key;
        INT def;
        UINT want;
    };
    // Digits are read up to the first other character, so 12abc gives 12 and abc gives 0. The
    // default serves only for a value that is empty or not there. Negative numbers come back as
    // unsigned: -40 is 4294967256.
    const IntCase ints[] = {
        {u"Maximize", 7, 1}, {u"Count", 7, 12}, {u"Negative", 7, static_cast<UINT>(-40)},
        {u"Letters", 7, 0},  {u"Empty", 7, 7},  {u"Missing", -1, static_cast<UINT>(-1)},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(platform::base::toUtf8(c.key));
        EXPECT_EQ(GetPrivateProfileIntW(u"General", c.key, c.def, u"C:\\app\\set.ini"), c.want);
    }
    EXPECT_EQ(GetPrivateProfileIntA("Resolution", "Image", 0, "C:\\app\\set.ini"), 31457920u);
    char narrow[8];
    // C:\Albums has nine characters; the buffer of 8 keeps seven and the terminator, and the count
    // is that of the kept text.
    EXPECT_EQ(
        GetPrivateProfileStringA("general", "media folder", "", narrow, sizeof narrow, "C:\\app\\set.ini"),
        7u);
    EXPECT_STREQ(narrow, "C:\\Albu");

    // Lists: every name terminated plus one more terminator; a cut list ends in two (size - 2).
    EXPECT_EQ(list(nullptr, 256), "General|Video|general|Resolution||");
    // 12 units hold ten of text, "General|Vi", and two terminators. The count is 10, so list shows
    // 11 units.
    EXPECT_EQ(list(nullptr, 12), "General|Vi|");  // and the 12th unit is the second terminator
    // A key written twice is listed twice, though reading it finds the first alone.
    EXPECT_EQ(list(u"Video", 256), "VideoDevice|VideoDevice||");
    // An unknown section gives a count of 0 and an empty list, shown as its lone terminator.
    EXPECT_EQ(list(u"Nope", 256), "|");
    WCHAR sec[64];
    DWORD n = GetPrivateProfileSectionW(u"resolution", sec, 64, u"C:\\app\\set.ini");
    // "Image=31457920" is 14 units and its terminator makes 15; the terminator that closes the
    // list sits at index 15 and is not counted.
    EXPECT_EQ(n, 15u);
    EXPECT_EQ(std::u16string(sec), u"Image=31457920");
    EXPECT_EQ(sec[15], 0);
    // A file that does not exist behaves like one without the key: the default comes back.
    EXPECT_EQ(GetPrivateProfileIntW(u"General", u"Maximize", 5, u"C:\\app\\missing.ini"), 5u);
}

TEST(Profile, WritingCreatesReplacesAppendsAndDeletes) {
    Sandbox box;
    std::filesystem::create_directories(box.c("app"));
    const char16_t* file = u"C:\\app\\user.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"General", u"Maximize", u"0", file));
    struct stat st;
    ASSERT_EQ(::stat(box.c("app/user.ini").c_str(), &st), 0);
    // A new file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Monitor", u"Host", u"smtp.example", file));
    // Section names match regardless of case, so this key goes to the end of the existing
    // [General], ahead of [Monitor], and starts no new section.
    ASSERT_TRUE(WritePrivateProfileStringW(u"general", u"Loop", u"1", file));
    // The value is replaced in place and the key keeps the spelling it was first written with.
    ASSERT_TRUE(WritePrivateProfileStringW(u"GENERAL", u"MAXIMIZE", u"1", file));
    EXPECT_EQ(Sandbox::read(box.c("app/user.ini")),
              "[General]\r\nMaximize=1\r\nLoop=1\r\n[Monitor]\r\nHost=smtp.example\r\n");
    // A null value deletes the key; on the next line a null key deletes the whole section with its
    // header.
    ASSERT_TRUE(WritePrivateProfileStringW(u"General", u"Loop", nullptr, file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Monitor", nullptr, nullptr, file));
    EXPECT_EQ(Sandbox::read(box.c("app/user.ini")), "[General]\r\nMaximize=1\r\n");
    // Values can never add lines or keys.
    EXPECT_FALSE(WritePrivateProfileStringW(u"MAIL", u"Subject", u"hi\r\nAttach1=C:\\secret", file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An equals sign in a key or a closing bracket in a section name would be read back as
    // something else, so both are refused.
    EXPECT_FALSE(WritePrivateProfileStringW(u"MAIL", u"A=B", u"x", file));
    EXPECT_FALSE(WritePrivateProfileStringW(u"MA]IL", u"A", u"x", file));
    // A refused write leaves the file as it was and creates no [MAIL] section.
    EXPECT_EQ(Sandbox::read(box.c("app/user.ini")), "[General]\r\nMaximize=1\r\n");
    // A write is a new file renamed into place; nothing is left beside it.
    ASSERT_EQ(::stat(box.c("app/user.ini").c_str(), &st), 0);
    // The inode number tells a replaced file from one rewritten in place, which would keep its
    // number.
    ino_t before = st.st_ino;
    // The narrow call takes UTF-8: the bytes C3 A9 are one é, which the wide read below must
    // return as a single unit.
    ASSERT_TRUE(
        WritePrivateProfileStringA("General", "Media Folder", "C:\\\xc3\xa9t\xc3\xa9", "C:\\app\\user.ini"));
    ASSERT_EQ(::stat(box.c("app/user.ini").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.c("app")), {}), 1);
    WCHAR buf[32];
    GetPrivateProfileStringW(u"General", u"Media Folder", u"", buf, 32, file);
    EXPECT_EQ(std::u16string(buf), u"C:\\\u00e9t\u00e9");
    // A bare name lives in the Windows folder.
    std::filesystem::create_directories(box.c("Windows"));
    ASSERT_TRUE(WriteProfileStringW(u"windows", u"load", u"tray.exe"));
    EXPECT_EQ(Sandbox::read(box.c("Windows/win.ini")), "[windows]\r\nload=tray.exe\r\n");
    // The folder of the file is not created on demand, so the write fails.
    EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"b", u"c", u"C:\\nofolder\\x.ini"));
}

TEST(Profile, EveryCallSeesAnotherProcessesEdit) {
    Sandbox box;
    box.write(box.c("app/shared.ini"), "[Motion Detect]\r\nSensitivity=80\r\n");
    const char16_t* file = u"C:\\app\\shared.ini";
    EXPECT_EQ(GetPrivateProfileIntW(u"Motion Detect", u"Sensitivity", 0, file), 80u);
    // The child inherits the environment and the drive map, so the same C: path leads it to the
    // same file.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child from running the rest of the test and the destructors it shares with
    // the parent, Sandbox's among them.
    if (child == 0) _exit(WritePrivateProfileStringW(u"Motion Detect", u"Sensitivity", u"35", file) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A copy cached by the first read would still say 80.
    EXPECT_EQ(GetPrivateProfileIntW(u"Motion Detect", u"Sensitivity", 0, file), 35u);
    // Two processes writing different keys at once lose none.
    child = ::fork();
    ASSERT_GE(child, 0);
    // The prefix keeps the two processes' keys apart, so a key that is gone can only have been
    // lost when one process overwrote the other's file.
    auto writeMany = [&](const char16_t* prefix) {
        for (int i = 0; i < 30; ++i) {
            std::u16string key = prefix + platform::base::toUtf16(std::to_string(i));
            if (!WritePrivateProfileStringW(u"Jobs", key.c_str(), u"1", file)) return false;
        }
        return true;
    };
    if (child == 0) _exit(writeMany(u"c") ? 0 : 1);
    EXPECT_TRUE(writeMany(u"p"));
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // All 60 keys are looked up; the default 0 marks one that was lost.
    for (int i = 0; i < 30; ++i) {
        for (const char16_t* p : {u"c", u"p"}) {
            std::u16string key = p + platform::base::toUtf16(std::to_string(i));
            EXPECT_EQ(GetPrivateProfileIntW(u"Jobs", key.c_str(), 0, file), 1u)
                << platform::base::toUtf8(key);
        }
    }
}
