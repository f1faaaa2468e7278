// System answers: the Windows version (a configurable answer, default Windows XP Service Pack 3),
// user and computer names.
#pragma once

#include <string>

#include "platform/win32/windef.h"

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);

namespace platform::win32 {

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;

struct VersionAnswer {
    DWORD major = 5, minor = 1, build = 2600, platformId = VER_PLATFORM_WIN32_NT;
    std::u16string servicePack = u"Service Pack 3";
    WORD servicePackMajor = 3, servicePackMinor = 0;
    BYTE productType = VER_NT_WORKSTATION;
    bool fails = false;  // GetVersionEx then fails (ERROR_INVALID_PARAMETER)
};
void setVersionAnswer(const VersionAnswer& answer);

// The structure size decides the form (plain or EX); any other size fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExA(OSVERSIONINFOA* info);
DWORD GetVersion();

// size in units including the terminator; FALSE with ERROR_INSUFFICIENT_BUFFER (size set) when short.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

}  // namespace platform::win32
