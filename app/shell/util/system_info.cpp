// System information and registry marks: versions, product names, disks and drives, screen, sound.
#include "app/shell/util/system_info.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/mmsystem.h"
#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/version.h"

using namespace platform::win32;

namespace hubvane {

namespace {

// Buffers without a size argument are taken to hold this many units. The path functions pass
// buffers of kPathChars, so this value must not grow beyond that one.
constexpr size_t kChars = 260;
// How many version fields are kept, 1 to 4. It shapes both the data folder's name and the
// first-run key, so a change while the program runs makes later calls look in other places.
int g_versionDepth = 2;

void copyCut(std::u16string_view text, char16_t* out, size_t size) {
    // Needs a size of at least 1; the calls in this file pass kChars.
    size_t n = std::min(text.size(), size - 1);
    text.copy(out, n);
    out[n] = 0;
}

// A text of the file's version resource through its first translation; empty when missing.
std::u16string versionString(const char16_t* file, const char16_t* name, DWORD limit) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) return {};
    // A limit of 0 reads the whole resource; otherwise only its first bytes are read, up to the
    // limit.
    if (limit && size > limit) size = limit;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(file, handle, size, block.data())) return {};
    void* translation = nullptr;
    UINT length = 0;
    // One translation is a pair of 16-bit numbers, language and code page, so fewer than 4 bytes
    // hold no full pair.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
        return {};
    const auto* pair = static_cast<const WORD*>(translation);
    char key[80];
    // The texts are filed under the pair in hexadecimal: language 0x0409 with code page 0x04b0
    // gives "\StringFileInfo\040904b0\", and the name follows.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\", pair[0], pair[1]);
    std::u16string sub(key, key + std::char_traits<char>::length(key));
    sub += name;
    void* text = nullptr;
    if (!VerQueryValueW(block.data(), sub.c_str(), &text, &length) || !text) return {};
    // The pointer leads into the block, which is freed on return, so the text must be copied out
    // here.
    return std::u16string(static_cast<const char16_t*>(text));
}

std::u16string programPath() {
    char16_t path[kChars];
    GetModuleFileNameW(nullptr, path, kChars);
    return path;
}

// Reads the digits after the prefix and stops at the first other character: "Service Pack 2" gives
// 2, "Service Pack 6a" gives 6. No service pack gives 0.
int servicePackOf(const char16_t* text) {
    std::u16string_view t(text);
    constexpr std::u16string_view kPrefix = u"Service Pack ";
    size_t at = t.find(kPrefix);
    if (at == std::u16string_view::npos) return 0;
    int n = 0;
    for (size_t i = at + kPrefix.size(); i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        n = n * 10 + (t[i] - u'0');
    return n;
}

// The version is cut to the depth, so at depth 2 a step from 1.2.3 to 1.2.4 keeps the key and a
// step to 1.3 gives a new one. Unlike the data folder's name, the version is not normalised here.
std::u16string firstRunKey() {
    char16_t company[kChars], name[kChars], version[kChars];
    GetCompanyName(company);
    GetOwnProductName(name);
    GetOwnProductVersion(version);
    return std::u16string(u"Software\\") + company + u"\\" + name + u"\\" + version;
}

}  // namespace

int IsOsVersionAtLeast(unsigned major9x, unsigned minor9x, unsigned majorNt, unsigned minorNt,
                       unsigned servicePackNt) {
    OSVERSIONINFOW info{};
    // The system call fails unless the structure states its own size first.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return 0;
    // This family is compared by major and minor number only; the service pack argument applies to
    // the NT family.
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return info.dwMajorVersion > major9x ||
               (info.dwMajorVersion == major9x && info.dwMinorVersion >= minor9x);
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // The first number that differs decides, so the service pack counts only when major and
        // minor are equal. Asked for 5.1 with service pack 2, version 6.0 passes without any,
        // while 5.1 needs at least 2.
        if (info.dwMajorVersion != majorNt) return info.dwMajorVersion > majorNt;
        if (info.dwMinorVersion != minorNt) return info.dwMinorVersion > minorNt;
        return static_cast<unsigned>(servicePackOf(info.szCSDVersion)) >= servicePackNt;
    }
    return 0;
}

int SetVersionDepth(int depth) {
    // A depth out of range changes nothing, and the result is the depth in force either way.
    if (depth >= 1 && depth <= 4) g_versionDepth = depth;
    return g_versionDepth;
}

int GetVersionDepth() {
    return g_versionDepth;
}

// This text is part of the data folder's path and of the first-run registry key, so changing it
// cuts the program off from what it stored before.
int GetCompanyName(char16_t* buffer) {
    if (!buffer) return 0;
    copyCut(u"Lumora", buffer, kChars);
    return 1;
}

int GetOwnProductName(char16_t* buffer) {
    if (!buffer) return 0;
    // A program without this resource text leaves the buffer empty, and the result is still 1.
    copyCut(versionString(programPath().c_str(), u"ProductName", 10000), buffer, kChars);
    return 1;
}

int GetOwnProductVersion(char16_t* buffer) {
    if (!buffer) return 0;
    std::u16string v = versionString(programPath().c_str(), u"ProductVersion", 10000);
    if (g_versionDepth >= 0 && g_versionDepth <= 3) {
        // A single comma anywhere makes the comma the separator, and dots are then not counted.
        char16_t separator = v.find(u',') != std::u16string::npos ? u',' : u'.';
        int seen = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == separator && ++seen == g_versionDepth) {
                v.resize(i);
                break;
            }
    }
    copyCut(v, buffer, kChars);
    return 1;
}

// Rewrites the text in place as fields joined by dots. Writing never gets ahead of reading, since
// each character read puts out one at most.
void NormaliseVersionText(char16_t* text) {
    if (!text) return;
    auto isAlnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    size_t out = 0;
    int fields = 0;
    bool inField = false;
    for (size_t i = 0; text[i]; ++i) {
        char16_t c = text[i];
        // Blanks vanish without ending a field, so "1, 2" becomes "1.2" and "1 2" becomes "12".
        if (c == u' ' || c == u'\t') continue;
        if (isAlnum(c)) {
            // Only a field that starts with a digit counts towards the depth. "3.1b.7" at depth 2
            // gives "3.1b": the b stays in the second field, and the next separator ends the text.
            if (!inField && c >= u'0' && c <= u'9') ++fields;
            inField = true;
            text[out++] = c;
            continue;
        }
        // A separator: the text ends at the one after the depth's last numeric field.
        if (fields >= g_versionDepth) break;
        inField = false;
        text[out++] = u'.';
    }
    text[out] = 0;
}

int GetFileVersionText(const char16_t* file, char16_t* buffer) {
    if (!file || !buffer) return 0;
    std::u16string v = versionString(file, u"FileVersion", 0);
    copyCut(v, buffer, kChars);
    // A file without a version text gives 0 and an empty buffer.
    return v.empty() ? 0 : 1;
}

uint64_t GetFreeDiskBytes(const char16_t* path) {
    if (!path || !path[0]) return 0;
    // Only the first two units are used, so "C:\Data\x" asks about "C:\". The path must therefore
    // begin with its drive letter.
    std::u16string root(path, std::min<size_t>(2, std::u16string_view(path).size()));
    root += u"\\";
    ULARGE_INTEGER free{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &free, &total, &totalFree)) return 0;
    // This is the space open to the calling user, which a quota can make smaller than the disk's
    // total free space. A failed query also gives 0, the same as a full disk.
    return free.QuadPart;
}

uint32_t GetFixedDrivesMask() {
    uint32_t mask = GetLogicalDrives();
    for (int n = 0; n < 31; ++n) {
        if (!(mask & (1u << n))) continue;
        char16_t root[4] = {static_cast<char16_t>(u'a' + n), u':', u'\\', 0};
        // Bit 0 stands for drive a, bit 2 for c. Bits of drives that are not fixed disks are
        // cleared.
        if (GetDriveTypeW(root) != DRIVE_FIXED) mask &= ~(1u << n);
    }
    return mask;
}

char16_t PickDriveWithMostFreeSpace() {
    uint32_t mask = GetFixedDrivesMask();
    char16_t last = u'c';
    for (int n = 3; n < 26; ++n)
        if (mask & (1u << n)) last = static_cast<char16_t>(u'a' + n);
    char16_t best = u'c';
    char16_t root[3] = {u'c', u':', 0};
    uint64_t bestFree = GetFreeDiskBytes(root);
    for (char16_t d = u'c'; d <= last; ++d) {
        root[0] = d;
        uint64_t f = GetFreeDiskBytes(root);
        // Only a strictly larger value wins, so equal drives go to the lower letter: with 10 on c
        // and 20 on both d and e the answer is d. When no drive answers, c remains.
        if (f > bestFree) {
            bestFree = f;
            best = d;
        }
    }
    return best;
}

int IsCdromReady(char16_t drive) {
    if (drive >= u'A' && drive <= u'Z') drive = static_cast<char16_t>(drive - u'A' + u'a');
    uint32_t drives = GetLogicalDrives();
    for (int n = 0; n < 31; ++n) {
        char16_t letter = static_cast<char16_t>(u'a' + n);
        // With drive 0 each present drive from d upwards is tried; otherwise just the given
        // letter, which was turned to lower case above to match.
        bool tried = drive ? letter == drive : (drives & (1u << n)) && letter >= u'd';
        if (!tried) continue;
        char16_t root[4] = {letter, u':', u'\\', 0};
        if (GetDriveTypeW(root) != DRIVE_CDROM) continue;
        // Keeps the system from showing a message box when the drive is empty. The mode belongs to
        // the whole process, so the old one is put back right after the probe.
        UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
        // The root's attributes can be read only when a disc is in the drive.
        bool ready = GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES;
        SetErrorMode(old);
        if (ready) return 1;
    }
    return 0;
}

int GetScreenInfo(int* width, int* height, int* bits) {
    if (!width || !height || !bits) return 0;
    *width = platform::user::GetSystemMetrics(0);
    *height = platform::user::GetSystemMetrics(1);
    // A null window means the whole screen. The context is borrowed from the system and has to be
    // given back.
    HDC dc = platform::user::GetDC(nullptr);
    *bits = platform::gdi::GetDeviceCaps(dc, platform::gdi::BITSPIXEL);
    platform::user::ReleaseDC(nullptr, dc);
    return 1;
}

int HasSoundDevice() {
    return platform::audio::waveOutGetNumDevs() != 0 ? 1 : 0;
}

int HasDefaultPrinter() {
    // The spooler's default printer, asked for without a dialog.
    platform::print::PRINTDLGA dialog{};
    dialog.lStructSize = sizeof(dialog);
    // This flag requires both handles to be null on entry, which the zeroed structure provides. On
    // success the call allocates them and the caller has to free them.
    dialog.Flags = platform::print::PD_RETURNDEFAULT;
    if (!platform::print::PrintDlgA(&dialog)) return 0;
    if (dialog.hDevMode) platform::win32::GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) platform::win32::GlobalFree(dialog.hDevNames);
    return 1;
}

int GetInternetExplorerVersion(char16_t* buffer) {
    if (!buffer) return 0;
    buffer[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Explorer", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    // At most 49 units are read, so the buffer needs 50 with the ending zero. A longer value makes
    // the query fail, and the result is then 0 with an empty text.
    DWORD type = 0, bytes = 49 * sizeof(char16_t);
    bool ok = RegQueryValueExW(key, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                  ERROR_SUCCESS &&
              type == REG_SZ;
    RegCloseKey(key);
    buffer[ok ? std::min<DWORD>(bytes / 2, 49) : 0] = 0;
    return ok ? 1 : 0;
}

// Answers 1 once for each user and key, because the mark is written before returning. If the key
// cannot be opened or created the answer is 0.
int IsFirstRun() {
    std::u16string path = firstRunKey();
    DWORD mark = IsOsVersionAtLeast(5, 0, 5, 0, 0) ? 2 : 1;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return 0;
    auto store = [&](DWORD v) {
        RegSetValueExW(key, u"HasBeenRun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    int first = 0;
    if (disposition == REG_CREATED_NEW_KEY) {
        store(mark);
        first = 1;
    } else {
        DWORD stored = 0, type = 0, bytes = sizeof stored;
        if (RegQueryValueExW(key, u"HasBeenRun", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &bytes) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            stored = 0;
        // Mark 1 is satisfied by any stored value from 1 up, mark 2 only by 2. A stored 1
        // therefore gives one more first run once the system reaches version 5.0, while a stored 2
        // is accepted under both marks.
        if ((mark == 1 && stored < 1) || (mark == 2 && stored != 2)) {
            store(mark);
            first = 1;
        }
    }
    RegCloseKey(key);
    return first;
}

// Finds out by trying: creating a key with full access under the machine's branch succeeds only
// when the user has the rights for it.
int CanWriteMachineSettings() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Temp0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    // Only a key this probe made is deleted; one that was there already stays as it was.
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Temp0");
    return 1;
}

}  // namespace hubvane
