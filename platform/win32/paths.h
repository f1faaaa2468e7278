// Windows paths inside the programs, Linux paths at the system-call boundary: the drive map.
//
// A drive letter stands for a configured Linux folder (default: C: is folder "c" of platform/kernel's
// file root, the folder the driver's "\DosDevices\C:\" names reach; KV_DRIVE_<L>=<folder> or
// setDriveRoot() add or move drives). Mount points serve a Windows folder from elsewhere (the private
// temporary folder, the XDG folders behind the user's special folders, the program's own folder).
// Resolution: "\\?\" is dropped; '/' counts as '\'; relative paths start at the current directory;
// "." goes, ".." steps up but never above the drive's root (ERROR_ACCESS_DENIED); trailing dots and
// blanks of a component go, as on the platform; control characters and <>:"|?* inside a component
// are ERROR_INVALID_NAME; UNC and device paths are ERROR_BAD_NETPATH. Existing components match
// regardless of case. A symbolic link that leads out of its root is ERROR_ACCESS_DENIED.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/error.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr DWORD MAX_PATH = 260;
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Drive map configuration. An empty root removes the drive.
void setDriveRoot(WCHAR letter, const std::string& linuxRoot, UINT driveType = DRIVE_FIXED);
// Serves the Windows folder (absolute, on a mapped drive) from linuxFolder; the longest match wins.
void setMountPoint(std::u16string_view windowsFolder, const std::string& linuxFolder);
// Forgets every setting: the next call starts from the defaults and the environment again.
void resetDriveMap();

// Normalised absolute Windows path ("C:\a\b", no trailing '\' except a drive root); error code out.
DWORD normalizePath(std::u16string_view path, std::u16string& full);
// The Linux path for a Windows path (the last component need not exist). ERROR_SUCCESS or a code.
DWORD toLinuxPath(std::u16string_view windowsPath, std::string& linuxPath);
// toLinuxPath for callers that only need the answer: "" when the path cannot be mapped (last error set).
// The narrow form takes UTF-8 (the ANSI code page).
std::string hostPathFromWindowsPath(std::u16string_view windowsPath);
std::string hostPathFromWindowsPath(std::string_view windowsPathUtf8);
// The Windows path of a Linux path under a drive or mount point; empty when under none.
std::u16string toWindowsPath(const std::string& linuxPath);
// As toWindowsPath, but a folder under no root gets a mount point of its own below
// "C:\Program Files\Kovrid\" first (how module and program folders become visible).
std::u16string exposeLinuxPath(const std::string& linuxPath);
// The root of a drive letter ("" when not mapped) and its type.
std::string driveRoot(WCHAR letter);

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// Bit n set for each mapped drive 'A' + n.
DWORD GetLogicalDrives();
UINT GetDriveTypeW(LPCWSTR rootPath);

// Copies a result string out as the platform's path calls do: the length without terminator when it
// fits, else the size needed including the terminator (nothing written).
DWORD copyOut(std::u16string_view s, LPWSTR buffer, DWORD bufferLength);

}  // namespace platform::win32
