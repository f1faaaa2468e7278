// Version answer and names.
#include "platform/win32/sysinfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

// Answers version and user-name queries in the Win32 form. The version is one process-wide answer
// that setVersionAnswer replaces; gMutex guards it, so a reader sees a whole answer, old or new.
// The wide GetVersionExW fills the caller's structure from a copy, the narrow form calls the wide
// one and converts its text, and GetVersion packs the same answer into one DWORD.
std::mutex gMutex;
VersionAnswer gAnswer;

// Here size is the capacity going in and the length coming out, both in WCHARs with the
// terminator. For "anna" a capacity of 4 fails and sets size to 5. A null buffer takes the same
// path, so it can be used to ask for the size.
BOOL copyName(const std::u16string& name, LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

}  // namespace

void setVersionAnswer(const VersionAnswer& answer) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswer = answer;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    VersionAnswer a;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        a = gAnswer;
    }
    if (!info || a.fails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = a.major;
    info->dwMinorVersion = a.minor;
    info->dwBuildNumber = a.build;
    info->dwPlatformId = a.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    // At most 127 units go into the 128 zeroed ones, so a terminator remains however long the text
    // is.
    std::memcpy(info->szCSDVersion, a.servicePack.data(),
                std::min<size_t>(a.servicePack.size(), 127) * sizeof(WCHAR));
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = a.servicePackMajor;
        ex->wServicePackMinor = a.servicePackMinor;
        ex->wSuiteMask = 0;
        ex->wProductType = a.productType;
        ex->wReserved = 0;
    }
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOEXW w{};
    // The wide call picks its form by this size; without it the service pack and product fields
    // would not be filled.
    w.dwOSVersionInfoSize = sizeof w;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&w))) return FALSE;
    info->dwMajorVersion = w.dwMajorVersion;
    info->dwMinorVersion = w.dwMinorVersion;
    info->dwBuildNumber = w.dwBuildNumber;
    info->dwPlatformId = w.dwPlatformId;
    std::string csd = platform::base::toUtf8(w.szCSDVersion);
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::memcpy(info->szCSDVersion, csd.data(), std::min<size_t>(csd.size(), 127));
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = w.wServicePackMajor;
        ex->wServicePackMinor = w.wServicePackMinor;
        ex->wSuiteMask = w.wSuiteMask;
        ex->wProductType = w.wProductType;
        ex->wReserved = 0;
    }
    return TRUE;
}

DWORD GetVersion() {
    std::lock_guard<std::mutex> lock(gMutex);
    // Major is the low byte, minor the next, and on NT the build is the high word with the top bit
    // clear: 5.1 build 2600 gives 0x0A280105. Other platforms get the top bit and no build.
    DWORD v = (gAnswer.major & 0xFF) | ((gAnswer.minor & 0xFF) << 8);
    if (gAnswer.platformId == VER_PLATFORM_WIN32_NT)
        v |= (gAnswer.build & 0x7FFF) << 16;
    else
        v |= 0x80000000u;
    return v;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    // The effective user counts, and an account without an entry is called "user".
    passwd* pw = ::getpwuid(::geteuid());
    return copyName(platform::base::toUtf16(pw && pw->pw_name ? pw->pw_name : "user"), buffer, size);
}

}  // namespace platform::win32
