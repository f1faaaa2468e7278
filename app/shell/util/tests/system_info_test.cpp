// System information: version comparisons, the program's own version texts, the first-run mark and the
// machine write probe.
#include "app/shell/util/system_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/sandbox.h"

using namespace hubvane;
namespace win32 = platform::win32;

namespace {

// The tests set up a system state, call a query and check its answer. The reported Windows version
// and the version depth are process-wide, so SystemVersion and Depth set them for one scope and
// put fixed defaults back when they go, even if an ASSERT leaves the test early. Tests that touch
// the registry, drives or printers work inside a Sandbox.
std::string utf8(const char16_t* s) {
    return platform::base::toUtf8(s);
}

// The destructor sets a default-constructed answer, not the one that was active before, so an
// inner object would also cancel an outer one.
struct SystemVersion {
    explicit SystemVersion(const win32::VersionAnswer& a) { win32::setVersionAnswer(a); }
    ~SystemVersion() { win32::setVersionAnswer(win32::VersionAnswer{}); }
};

win32::VersionAnswer version(DWORD major, DWORD minor, DWORD platformId, const char16_t* sp = u"") {
    win32::VersionAnswer a;
    a.major = major;
    a.minor = minor;
    a.platformId = platformId;
    a.servicePack = sp;
    return a;
}

// Goes back to 2, the depth at which the own product version reads "1.0" in the tests below.
struct Depth {
    explicit Depth(int d) { SetVersionDepth(d); }
    ~Depth() { SetVersionDepth(2); }
};

}  // namespace

// The first two arguments are the minimum for the Windows 9x family, the next two the minimum for
// NT, and the last is the NT service pack. Only the pair of the running family counts: 4.90 passes
// against 4.10 although the NT pair asks for 5.0. On 5.1 with a minimum of 5.1 and pack 3, Service
// Pack 2 fails and 3 passes. Platform 3 belongs to neither family and fails even with version 6.0.
TEST(HubvaneSystemInfo, OsVersionComparesWithinItsFamily) {
    struct Case {
        win32::VersionAnswer system;
        unsigned args[5];
        int want;
    } cases[] = {
        {version(4, 10, win32::VER_PLATFORM_WIN32_WINDOWS), {5, 0, 5, 0, 0}, 0},  // Windows 98
        {version(5, 0, win32::VER_PLATFORM_WIN32_NT), {5, 0, 5, 0, 0}, 1},        // Windows 2000
        {version(4, 0, win32::VER_PLATFORM_WIN32_NT, u"Service Pack 6"), {5, 0, 5, 0, 0}, 0},
        {version(5, 1, win32::VER_PLATFORM_WIN32_NT, u"Service Pack 2"), {5, 0, 5, 1, 3}, 0},
        {version(5, 1, win32::VER_PLATFORM_WIN32_NT, u"Service Pack 3"), {5, 0, 5, 1, 3}, 1},
        {version(4, 90, win32::VER_PLATFORM_WIN32_WINDOWS), {4, 10, 5, 0, 0}, 1},
        {version(6, 0, 3), {5, 0, 5, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SystemVersion v(c.system);
        EXPECT_EQ(IsOsVersionAtLeast(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]), c.want)
            << c.system.major << "." << c.system.minor;
    }
}

TEST(HubvaneSystemInfo, VersionTextsAreCutToTheDepth) {
    struct Case {
        int depth;
        const char16_t* text;
        const char* want;
    } cases[] = {
        {2, u"1.0.0.79", "1.0"}, {3, u"1.0.0.79", "1.0.0"},    {2, u"1, 0, 0, 79", "1.0"},
        {1, u"12.5", "12"},      {4, u"1.0.0.79", "1.0.0.79"}, {2, u"2.1b-7", "2.1b"},
    };
    for (const Case& c : cases) {
        Depth d(c.depth);
        char16_t buffer[260];
        std::u16string(c.text).copy(buffer, 259);
        // copy() writes no terminator, and the text is normalised in place, so it has to be ended
        // here first.
        buffer[std::u16string(c.text).size()] = 0;
        NormaliseVersionText(buffer);
        EXPECT_EQ(utf8(buffer), c.want) << c.depth << " " << utf8(c.text);
    }
    // Depths 7 and 0 are out of range, and the answer is 2 for both.
    EXPECT_EQ(SetVersionDepth(7), 2);
    EXPECT_EQ(SetVersionDepth(0), 2);
}

TEST(HubvaneSystemInfo, OwnNamesComeFromTheVersionRecord) {
    char16_t buffer[260];
    ASSERT_EQ(GetCompanyName(buffer), 1);
    EXPECT_EQ(utf8(buffer), "Lumora");
    ASSERT_EQ(GetOwnProductName(buffer), 1);
    EXPECT_EQ(utf8(buffer), "Orvane Hubvane");
    ASSERT_EQ(GetOwnProductVersion(buffer), 1);
    EXPECT_EQ(utf8(buffer), "1.0");
    {
        // The inner scope ends the deeper setting before the calls that follow.
        Depth d(3);
        GetOwnProductVersion(buffer);
        EXPECT_EQ(utf8(buffer), "1.0.0");
    }
    EXPECT_EQ(GetCompanyName(nullptr), 0);
    EXPECT_EQ(GetFileVersionText(u"C:\\no\\such.dll", buffer), 0);
}

// The call that asks also stores the mark, so two calls in a row answer 1 and then 0. The mark
// holds a number for the Windows family, and a stored number below the current one counts as a
// first run again.
TEST(HubvaneSystemInfo, FirstRunMarkPerUserAndWindowsFamily) {
    Sandbox box;
    EXPECT_EQ(IsFirstRun(), 1);
    EXPECT_EQ(IsFirstRun(), 0);
    // The mark says the program last ran on an older family: once more.
    HKEY key;
    ASSERT_EQ(win32::RegOpenKeyExW(win32::HKEY_CURRENT_USER, u"Software\\Lumora\\Orvane Hubvane\\1.0", 0,
                                   win32::KEY_ALL_ACCESS, &key),
              0);
    DWORD one = 1;
    win32::RegSetValueExW(key, u"HasBeenRun", 0, win32::REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    win32::RegCloseKey(key);
    EXPECT_EQ(IsFirstRun(), 1);
    // The call before has replaced the 1 with the current family's number, so the repeated first
    // run happens once only.
    EXPECT_EQ(IsFirstRun(), 0);
    {
        // On Windows 98 a stored 2 is not below 1: no first run.
        SystemVersion v(version(4, 10, win32::VER_PLATFORM_WIN32_WINDOWS));
        EXPECT_EQ(IsFirstRun(), 0);
    }
}

// The probe uses the key Software\Temp0. When the probe had to create it, the key must be gone
// afterwards; when it was there before, it must survive with its values. The 7 read back at the
// end shows that the key was not deleted and made anew.
TEST(HubvaneSystemInfo, MachineProbeKeepsAKeyThatWasThere) {
    Sandbox box;
    EXPECT_EQ(CanWriteMachineSettings(), 1);
    HKEY key;
    EXPECT_NE(win32::RegOpenKeyExW(win32::HKEY_LOCAL_MACHINE, u"Software\\Temp0", 0, win32::KEY_READ, &key),
              0);

    DWORD disposition = 0;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_LOCAL_MACHINE, u"Software\\Temp0", 0, nullptr, 0,
                                     win32::KEY_ALL_ACCESS, nullptr, &key, &disposition),
              0);
    DWORD v = 7;
    win32::RegSetValueExW(key, u"kept", 0, win32::REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    win32::RegCloseKey(key);
    EXPECT_EQ(CanWriteMachineSettings(), 1);
    ASSERT_EQ(win32::RegOpenKeyExW(win32::HKEY_LOCAL_MACHINE, u"Software\\Temp0", 0, win32::KEY_READ, &key),
              0);
    DWORD got = 0, size = 4;
    EXPECT_EQ(win32::RegQueryValueExW(key, u"kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size),
              0);
    EXPECT_EQ(got, 7u);
    win32::RegCloseKey(key);
}

TEST(HubvaneSystemInfo, ScreenAndDrives) {
    Sandbox box;
    int w = 0, h = 0, bits = 0;
    // One null pointer makes the whole call fail, and the width stays 0 rather than being filled
    // in part.
    EXPECT_EQ(GetScreenInfo(&w, &h, nullptr), 0);
    EXPECT_EQ(w, 0);
    ASSERT_EQ(GetScreenInfo(&w, &h, &bits), 1);
    EXPECT_GT(w, 0);
    EXPECT_GT(bits, 0);
    // Bit 0 stands for A:, so C: is bit 2.
    EXPECT_NE(GetFixedDrivesMask() & (1u << 2), 0u);  // C:
    EXPECT_EQ(PickDriveWithMostFreeSpace(), u'c');
    EXPECT_GT(GetFreeDiskBytes(u"C:\\anything"), 0u);
    EXPECT_EQ(GetFreeDiskBytes(u""), 0u);
    EXPECT_EQ(IsCdromReady(0), 0);
}

TEST(HubvaneSystemInfo, DefaultPrinterComesFromTheSpooler) {
    Sandbox box;
    struct Case {
        const char* what;
        const char* config;
        int expected;
    } cases[] = {
        {"a default printer", "[Office]\nPaper=1,Letter,2159,2794\nDefault=1\n", 1},
        {"printers, none the default", "[Office]\n[Photo]\n", 0},
        {"no printers", "", 0},
    };
    // Each case overwrites the same file, so the answer has to follow its present contents and not
    // an earlier reading. Printers without a "Default=1" entry give 0, just like an empty list.
    for (const auto& c : cases) {
        box.write(box.root() + "/printers.ini", c.config);
        ::setenv("KV_PRINTERS", (box.root() + "/printers.ini").c_str(), 1);
        EXPECT_EQ(hubvane::HasDefaultPrinter(), c.expected) << c.what;
    }
    ::unsetenv("KV_PRINTERS");
}
