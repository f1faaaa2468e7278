// Modules, resource bundles with language fallback, version records, version answers, date formats.
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/folders.h"
#include "platform/win32/locale.h"
#include "platform/win32/registry.h"
#include "platform/win32/resource.h"
#include "platform/win32/setupapi.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/version.h"
#include "sandbox.h"

using namespace platform::win32;

namespace {

// Serves twice: as the procedure registered under an ordinal, and as an address known to lie in
// the test program itself.
int helpOrdinal15() {
    return 15;
}

// Creates the parent folders first, since an output stream does not make them and would fail to
// open the file.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(Modules, MapBuiltinsAndProcedures) {
    Sandbox box;
    EXPECT_EQ(LoadLibraryW(u"NoSuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Built-in modules are found without regard to case, and below without the .dll extension,
    // always giving the same handle.
    HMODULE shell = LoadLibraryW(u"SHELL32.DLL");
    ASSERT_NE(shell, nullptr);
    using SpecialFolder = BOOL (*)(HWND, LPWSTR, int, BOOL);
    // GetProcAddress returns an untyped address, so this signature must match the real function
    // exactly; a mismatch would compile and then misbehave when called.
    auto special = reinterpret_cast<SpecialFolder>(GetProcAddress(shell, "SHGetSpecialFolderPathW"));
    ASSERT_NE(special, nullptr);
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(special(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(GetProcAddress(shell, "NoSuchCall"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"shell32"), shell);  // the same module, counted twice
    // Each successful load needs its own release, so two loads are paired with two calls.
    EXPECT_TRUE(FreeLibrary(shell));
    EXPECT_TRUE(FreeLibrary(shell));

    registerBuiltinModule(u"hhctrl.ocx", {{"HtmlHelpW", 15, reinterpret_cast<void*>(&helpOrdinal15)}});
    HMODULE help = LoadLibraryW(u"hhctrl.ocx");
    ASSERT_NE(help, nullptr);
    // An ordinal travels in the pointer value itself, not as text: 15 is cast to a string pointer
    // that must never be dereferenced.
    auto byOrdinal =
        reinterpret_cast<int (*)()>(GetProcAddress(help, reinterpret_cast<LPCSTR>(MAKEINTRESOURCEA(15))));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal(), 15);
    FreeLibrary(help);

    // A DLL name standing for a real shared library.
    setModulePath(u"Rastix.dll", "libm.so.6");
    // The mapping was registered for a bare file name, yet it applies to a full path in another
    // case, so the folder part plays no role in this lookup.
    HMODULE m = LoadLibraryExW(u"C:\\Program Files\\x\\RASTIX.DLL", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    FreeLibrary(m);

    // The program's own file name, as a Windows path that maps back to it.
    WCHAR self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 3u);
    std::string linux;
    ASSERT_EQ(toLinuxPath(std::u16string(self, n), linux), ERROR_SUCCESS);
    // Compares file identity and not spelling, since /proc/self/exe is a link to the program.
    EXPECT_TRUE(std::filesystem::equivalent(linux, "/proc/self/exe"));
    WCHAR small[4];
    // With too little room the call returns the buffer size, not the size needed, and still
    // terminates the text: three characters and a NUL at index 3.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(moduleFromAddress(reinterpret_cast<const void*>(&helpOrdinal15)), GetModuleHandleW(nullptr));
}

TEST(Resources, StringsAndBitmapsByIdWithTheLanguageFallback) {
    Sandbox box;
    ResourceBundleWriter w;
    w.addString(1017, 0x0409, u"A folder of that name exists.");
    w.addString(1017, 0x0407, u"Ein Ordner dieses Namens existiert.");
    w.addString(1018, 0x0000, u"Neutral only");
    w.addString(1019, 0x0C07, u"Austrian only");
    w.addString(1020, 0x0809, u"British only");
    // A 40-byte header plus 4 more bytes, 44 in all, the size expected from SizeofResource below.
    // The first byte holds the header's own size and is used to recognise the data.
    std::vector<uint8_t> dib(40 + 4, 0);
    dib[0] = 40;
    w.add(kRtBitmap, 103, 0x0409, dib);
    w.addNamed(kRtRcdata, u"SKIN", 0x0409, {1, 2, 3});
    std::string file = box.root() + "/mods/OHubvaneRes.res";
    writeBytes(file, w.bytes());
    setModulePath(u"OHubvaneRes.dll", file);
    HMODULE res = LoadLibraryW(u"OHubvaneRes.dll");
    ASSERT_NE(res, nullptr);

    struct Case {
        LANGID ui;
        UINT id;
        const char16_t* want;
    };
    // A language id keeps the primary language in its low 10 bits. Swiss German 0x0807 and German
    // 0x0407 share primary 7, so the German text is chosen; French 0x040C has no entry and falls
    // back to English.
    const Case cases[] = {
        {0x0409, 1017, u"A folder of that name exists."},
        {0x0407, 1017, u"Ein Ordner dieses Namens existiert."},
        {0x0807, 1017,
         u"Ein Ordner dieses Namens existiert."},          // Swiss German: German by the default sub-language
        {0x040C, 1017, u"A folder of that name exists."},  // French: English
        {0x0409, 1018, u"Neutral only"},
        {0x0407, 1019, u"Austrian only"},  // nothing closer: any language
        {0x0409, 1020, u"British only"},
        {0x0409, 9999, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The UI language is a setting outside the module, so it must be set before each load and
        // put back to English after the loop for the checks that follow.
        setUILanguage(c.ui);
        WCHAR buf[520];
        int n = LoadStringW(res, c.id, buf, 520);
        EXPECT_EQ(std::u16string(buf), c.want);
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.want).size()));
    }
    setUILanguage(0x0409);
    WCHAR cut[9];
    // Nine units hold eight characters and the terminator, so the text is cut to "A folder" and
    // the count excludes the NUL.
    EXPECT_EQ(LoadStringW(res, 1017, cut, 9), 8);
    EXPECT_EQ(std::u16string(cut), u"A folder");
    const WCHAR* direct = nullptr;
    // A buffer size of 0 changes the meaning of the buffer argument: it receives a pointer to the
    // stored text, and the result is the full length, 29. The text need not end in a NUL, so it is
    // read by length.
    EXPECT_EQ(LoadStringW(res, 1017, reinterpret_cast<LPWSTR>(&direct), 0), 29);
    EXPECT_EQ(std::u16string(direct, 8), u"A folder");
    char narrow[6];
    EXPECT_EQ(LoadStringA(res, 1017, narrow, 6), 5);
    EXPECT_STREQ(narrow, "A fol");

    HRSRC bmp = FindResourceW(res, MAKEINTRESOURCEW(103), RT_BITMAP);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(SizeofResource(res, bmp), 44u);
    auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(res, bmp)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 40);
    EXPECT_EQ(FindResourceW(res, MAKEINTRESOURCEW(104), RT_BITMAP), nullptr);
    // Named resources are found without regard to case: the entry was added as SKIN.
    HRSRC skin = FindResourceW(res, u"skin", RT_RCDATA);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(SizeofResource(res, skin), 3u);
    // The pointers from LockResource and the zero-size LoadStringW refer to the module's own data,
    // so they must not be used after this release.
    FreeLibrary(res);

    // Damaged bundles are refused whole.
    std::vector<uint8_t> good = w.bytes();
    ResourceBundle b;
    EXPECT_TRUE(ResourceBundle::parse(good, b));
    // The cuts leave nothing, stop one byte short of the 12 that precede the first entry, end
    // inside that entry, and drop only the last byte. Even the smallest loss must be refused.
    for (size_t cutAt : {size_t{0}, size_t{11}, size_t{31}, good.size() - 1}) {
        EXPECT_FALSE(ResourceBundle::parse(std::vector<uint8_t>(good.begin(), good.begin() + cutAt), b));
    }
    std::vector<uint8_t> bad = good;
    bad[12 + 16] = 0xFF;  // first entry's size far past the end
    EXPECT_FALSE(ResourceBundle::parse(bad, b));
}

TEST(Resources, EveryAcceptedEntryIsFoundByItsKey) {
    // A key ends at its first NUL: a name holding one could not be found, so the bundle is refused.
    for (const std::u16string& name :
         {std::u16string(u"SKI\0", 4), std::u16string(u"\0", 1), std::u16string(u"A\0B", 3)}) {
        ResourceBundleWriter w;
        // A sound entry goes in beside the bad one, to show that one unusable name rejects the
        // whole bundle and is not just skipped.
        w.add(kRtBitmap, 103, 0x0409, {4});
        w.addNamed(kRtRcdata, name, 0x0409, {1, 2, 3});
        ResourceBundle b;
        EXPECT_FALSE(ResourceBundle::parse(w.bytes(), b)) << name.size();
    }
    // The fuzzer's bundle: a named entry "\u0153KI" followed by a NUL unit.
    const std::vector<uint8_t> found = {
        0x4b, 0x56, 0x52, 0x53, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x67,
        0xfd, 0xff, 0xff, 0xf6, 0x04, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x0a, 0x00,
        0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x09, 0x04, 0x04, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
        0x00, 0x53, 0x01, 0x4b, 0x00, 0x49, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4e, 0x00, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
    ResourceBundle b;
    EXPECT_FALSE(ResourceBundle::parse(found, b));

    ResourceBundleWriter w;
    w.add(kRtBitmap, 103, 0x0409, {4});
    w.addNamed(kRtRcdata, u"SKI", 0x0409, {1, 2, 3});
    // Differs from the entry above in case and language only. As names match without regard to
    // case, the language is what keeps the two apart in the lookup.
    w.addNamed(kRtRcdata, u"ski", 0x0407, {5});
    ASSERT_TRUE(ResourceBundle::parse(w.bytes(), b));
    for (const auto& e : b.entries()) {
        // An entry is keyed either by name or by number. kNamed in the id field marks the first
        // kind; otherwise the number is passed in the pointer value.
        LPCWSTR key =
            e.id == ResourceBundle::kNamed ? e.name.c_str() : MAKEINTRESOURCEW(static_cast<WORD>(e.id));
        const ResourceBundle::Entry* hit = b.find(e.type, key, e.language);
        ASSERT_NE(hit, nullptr);
        // Compares addresses, not contents: find must return this very element, so an entry hidden
        // behind another with an equal key would fail here.
        EXPECT_EQ(hit, &e);
    }
}

TEST(VersionRecords, SidecarAnswersTheQueriesThePartsMake) {
    Sandbox box;
    // The version data comes from a text file named after the DLL with .version added; the DLL
    // itself is not created, and the queries still succeed.
    box.write(
        box.c("Windows/system32/ddraw.dll.version"),
        "[Version]\r\nFileVersion=5.3.2600.2180\r\nProductVersion=5.3.2600.2180\r\nTranslation=0409 04b0\r\n"
        "[040904b0]\r\nProductName=DirectX\r\nProductVersion=5.03.2600.2180\r\nFileVersion=5.03.2600."
        "2180\r\n");
    DWORD handle = 1;
    // Starts from a handle of 1 to show that the call resets it to 0. The returned size is what
    // the buffer for the next call must hold.
    DWORD size = GetFileVersionInfoSizeW(u"C:\\Windows\\system32\\DDRAW.DLL", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Windows\\system32\\ddraw.dll", 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The query hands back a pointer into block, so block must outlive every result taken from it.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
    EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two parts of the version, the first in the high word: 5.3 becomes
    // 0x00050003.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00050003u);
    EXPECT_EQ(fixed->dwFileVersionLS, (2600u << 16) | 2180u);
    DWORD* trans = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&trans), &len));
    EXPECT_EQ(len, 4u);
    // The language is in the low word and the code page in the high word, so 0409 04b0 reads as
    // 0x04b00409, while the string table's key is written language first.
    EXPECT_EQ(trans[0], 0x04b00409u);
    WCHAR* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName",
                               reinterpret_cast<LPVOID*>(&text), &len));
    EXPECT_EQ(std::u16string(text), u"DirectX");
    // For text the length is in characters with the terminator, 7 + 1 for DirectX; for the two
    // binary queries above it is in bytes.
    EXPECT_EQ(len, 8u);
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Comments",
                                reinterpret_cast<LPVOID*>(&text), &len));
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\system32\\d3d9.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // With the DLL present but no version file beside it, the error changes from file not found to
    // no version resource.
    box.write(box.c("Windows/system32/d3d9.dll"), "MZ");
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\system32\\d3d9.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(SystemAnswers, VersionIsConfigurable) {
    OSVERSIONINFOEXW ex{};
    // The structure's size field tells the call which layout it was given, so it must be filled in
    // first; further down a size of 100, which fits neither layout, is refused.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 3");
    EXPECT_EQ(ex.wServicePackMajor, 3);
    VersionAnswer me;
    me.major = 4;
    me.minor = 90;
    me.build = 3000;
    me.platformId = VER_PLATFORM_WIN32_WINDOWS;
    me.servicePack = u" ";
    setVersionAnswer(me);
    OSVERSIONINFOEXA a{};
    a.dwOSVersionInfoSize = sizeof a;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a)));
    EXPECT_EQ(a.dwMinorVersion, 90u);
    EXPECT_EQ(a.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    a.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&a)));
    me.fails = true;
    setVersionAnswer(me);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    // The answer is shared by the whole process, so the default is restored here for the tests
    // that run later.
    setVersionAnswer(VersionAnswer{});
    WCHAR name[64];
    // One character cannot hold a name and its terminator, so the first call fails and stores the
    // size needed, which the second call then passes back.
    DWORD size = 1;
    EXPECT_FALSE(GetUserNameW(name, &size));
    EXPECT_GT(size, 1u);
    EXPECT_TRUE(GetUserNameW(name, &size));
}

TEST(SystemAnswers, GetVersionPacksMajorMinorAndBuildOrThe9xBit) {
    struct Case {
        DWORD major, minor, build, platformId;
        DWORD expected;
    } cases[] = {
        {5, 1, 2600, VER_PLATFORM_WIN32_NT, 0x0A280105},
        {6, 2, 9200, VER_PLATFORM_WIN32_NT, 0x23F00206},
        {10, 0, 0x9C40, VER_PLATFORM_WIN32_NT, 0x1C40000A},     // build cut to 15 bits
        {4, 90, 3000, VER_PLATFORM_WIN32_WINDOWS, 0x80005A04},  // 9x: high bit, no build
        {0x105, 0x1FF, 1, VER_PLATFORM_WIN32_NT, 0x0001FF05},   // a byte each
    };
    // For 5.1 build 2600 the major version fills the lowest byte, the minor the next, and the
    // build, 0x0A28, the high word: 0x0A280105. The build is limited to 15 bits because the top
    // bit marks the 9x family.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VersionAnswer answer;
        answer.major = c.major;
        answer.minor = c.minor;
        answer.build = c.build;
        answer.platformId = c.platformId;
        setVersionAnswer(answer);
        EXPECT_EQ(GetVersion(), c.expected);
    }
    setVersionAnswer(VersionAnswer{});
    EXPECT_EQ(GetVersion(), 0x0A280105u);
}

TEST(DateTimeFormats, PicturesThePartsUse) {
    // The weekday field is left at 0, which would mean Sunday, yet Tuesday is expected: the name
    // is worked out from the date and the field is ignored.
    SYSTEMTIME t{2024, 3, 0, 5, 14, 7, 9, 0};  // Tuesday 5 March 2024, 14:07:09
    SYSTEMTIME midnight{2024, 12, 0, 31, 0, 5, 0, 0};
    struct Case {
        bool date;
        const SYSTEMTIME* t;
        const char16_t* picture;
        DWORD flags;
        const char16_t* want;
    };
    // Text in single quotes is copied as it stands, so 'dd' stays dd, and a doubled quote prints
    // one apostrophe. With no picture the locale's own format is used, and the flags choose the
    // long date or drop the seconds.
    const Case cases[] = {
        {true, &t, u"dd-MM-yy", 0, u"05-03-24"},
        {true, &t, u"d/M/yyyy", 0, u"5/3/2024"},
        {true, &t, u"dddd, MMMM d, yyyy", 0, u"Tuesday, March 5, 2024"},
        {true, &t, u"ddd MMM 'dd' ''yy", 0, u"Tue Mar dd '24"},
        {true, &t, nullptr, 0, u"3/5/2024"},
        {true, &t, nullptr, DATE_LONGDATE, u"Tuesday, March 5, 2024"},
        {false, &t, u"hh:mm tt", 0, u"02:07 PM"},
        {false, &t, u"-hh-mmtt", 0, u"-02-07PM"},
        {false, &midnight, u"hh:mm tt", 0, u"12:05 AM"},
        {false, &t, u"HH:mm:ss", 0, u"14:07:09"},
        {false, &t, nullptr, 0, u"2:07:09 PM"},
        {false, &t, nullptr, TIME_NOSECONDS, u"2:07 PM"},
        {false, &t, u"h:mm t", 0, u"2:07 P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.want));
        WCHAR buf[64];
        int n = c.date ? GetDateFormatW(0x0409, c.flags, c.t, c.picture, buf, 64)
                       : GetTimeFormatW(0x0409, c.flags, c.t, c.picture, buf, 64);
        EXPECT_EQ(std::u16string(buf), c.want);
        // Unlike LoadStringW, these calls count the terminator, hence the extra 1.
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.want).size()) + 1);
    }
    WCHAR buf[4];
    // A size of 0 only asks for the room needed: 8 characters and a NUL. With a real buffer that
    // is too small, the result is 0 and the last error tells why.
    EXPECT_EQ(GetDateFormatW(0, 0, &t, u"dd-MM-yy", nullptr, 0), 9);
    EXPECT_EQ(GetDateFormatW(0, 0, &t, u"dd-MM-yy", buf, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // February has 29 days in 2024, so the 30th is refused. The buffer would hold the two digits,
    // so the failure can only come from the date.
    SYSTEMTIME bad{2024, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_EQ(GetDateFormatW(0, 0, &bad, u"d", buf, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SetupApi, CaptureDevicesFromTheFixture) {
    Sandbox box;
    // One line stands for one device and a bar separates its hardware ids, most specific first.
    // Mixed line endings and the empty line must not produce extra devices, so exactly two are
    // expected below.
    box.write(box.root() + "/devices.txt",
              "USB\\VID_0AC8&PID_307B&REV_0100|USB\\VID_0AC8&PID_307B\r\n\nUSB\\VID_046D&PID_0825\n");
    ::setenv("KV_SETUPAPI_DEVICES", (box.root() + "/devices.txt").c_str(), 1);
    const GUID capture{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    HDEVINFO list = SetupDiGetClassDevsW(&capture, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(list, INVALID_DEVINFO_HANDLE_VALUE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &info));
    DWORD type = 0, need = 0;
    // The first call has no buffer and only learns the size needed; the failure with
    // ERROR_INSUFFICIENT_BUFFER is the expected answer.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &info, SPDRP_HARDWAREID, &type, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    BYTE buf[2080];
    ASSERT_TRUE(
        SetupDiGetDeviceRegistryPropertyW(list, &info, SPDRP_HARDWAREID, &type, buf, sizeof buf, &need));
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The property is a list of NUL-terminated strings, so building a string from its start picks
    // up the first id alone.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"USB\\VID_0AC8&PID_307B&REV_0100");
    // Two ids of 30 and 21 characters, a NUL after each and one more to close the list make 54
    // units, or 108 bytes.
    EXPECT_EQ(need, (30u + 1 + 21 + 1 + 1) * 2);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &info));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 2, &info));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    // The first call ended the list's life, so the same handle must now be refused.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    ::unsetenv("KV_SETUPAPI_DEVICES");
}
