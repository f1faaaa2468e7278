// Version records: GetFileVersionInfo* / VerQueryValueW over a sidecar "<file>.version" (there are no
// version resources in Linux files).
//
// The sidecar is a profile file beside the file (its Windows path + ".version"):
//   [Version]  FileVersion=6.0.2600.0  ProductVersion=6.0.2600.0  Translation=0409 04b0, 0407 04e4
//   [040904b0] ProductName=...  ProductVersion=...  FileVersion=...   (one section per translation)
// VerQueryValueW answers "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (language | code page << 16
// per entry) and "\StringFileInfo\<lang><cp>\<name>" (text, length in units with the terminator).
// No sidecar: GetFileVersionInfoSizeW gives 0 with ERROR_RESOURCE_TYPE_NOT_FOUND (file exists) or
// ERROR_FILE_NOT_FOUND.
#pragma once

#include "platform/win32/windef.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

namespace platform::win32 {

using PUINT = UINT*;

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
// *buffer points into `block`. FALSE when the item is missing.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

}  // namespace platform::win32
