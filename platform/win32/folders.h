// Folders the platform names: the private temporary folder, the system and Windows folders, and the
// user's special folders (served from the XDG folders through mount points of the drive map).
//
// The user's profile is "C:\Users\<login>"; Documents, Pictures, Videos, Music and Desktop are the
// XDG user folders (XDG_*_DIR from the environment or ~/.config/user-dirs.dirs, else ~/<Name>),
// AppData\Roaming is $XDG_CONFIG_HOME/kovrid, AppData\Local is $XDG_DATA_HOME/kovrid, and
// AppData\Local\Temp the private temporary folder: $KV_TEMP_DIR, else $XDG_RUNTIME_DIR/kovrid-temp,
// else /tmp/kovrid-<uid>; created with mode 0700 and refused when another user owns it or others
// may enter it. Windows, system32, Program Files and ProgramData are folders of drive C:.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr HRESULT S_OK_FOLDER = 0;

// "...\Temp\" with its trailing separator; the folder exists when this returns (0 on failure).
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// unique 0: creates "<path>\<first 3 of prefix><hex>.tmp" exclusively (never an existing file) and
// returns its number; otherwise only builds the name.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

// buffer holds MAX_PATH units. create makes the folder when missing. FALSE for an unknown folder.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR buffer, int csidl, BOOL create);
// S_OK, or E_FAIL (0x80004005) / E_INVALIDARG for an unknown folder.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR buffer);

// The Windows path of a special folder ("" when unknown), without creating it.
std::u16string specialFolderPath(int csidl);
// The private temporary folder's Linux path (created, checked), "" when none can be had.
std::string privateTempFolder();

namespace detail {
// Windows folder -> Linux folder pairs the drive map serves from outside drive C:'s root.
std::vector<std::pair<std::u16string, std::string>> standardMounts();
}  // namespace detail

}  // namespace platform::win32
