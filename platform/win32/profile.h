// Private profile (ini) files with the platform's semantics.
//
// Reading: the whole file is read at every call (no cache, so edits by other processes are seen).
// Sections and keys match regardless of case; the first matching section and, inside it, the first
// matching key win. Blanks around names and values go; a value enclosed in a pair of matching quotes
// (" or ') loses them. Lines starting with ';' are comments; a line without '=' is a key without a
// value. Text is UTF-8 (the ANSI code page) or UTF-16 with a byte-order mark. A file name without a
// folder is taken from the Windows folder (C:\Windows).
// Strings: the value, or the default (trailing blanks removed) when the key is missing, cut to
// size - 1 units; with a null section (key) the section (key) names, each terminated, plus a final
// terminator, a list that does not fit being cut and ending in two terminators (result size - 2).
// Integers: the leading decimal digits (an optional sign first) of the value; default when the key
// is missing or the value empty, 0 when it has no leading digits.
// Writing: the file and section are created when missing; an existing key's value is replaced in
// place, a new key goes after the last key of its section; a null value deletes the key, a null key
// the section. The new text is written to a temporary file in the same folder and renamed over the
// old one (a crash never leaves half a file), under a lock shared by all processes; a new file gets
// mode 0600, an existing one keeps its mode and encoding. CR and LF are refused in sections, keys and
// values (ERROR_INVALID_PARAMETER), '=' in keys and ']' in sections likewise, so written text can
// never add lines or keys.
#pragma once

#include "platform/win32/windef.h"

namespace platform::win32 {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// "key=value" lines of the first matching section, each terminated, plus a final terminator.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);

// The same on "win.ini" in the Windows folder.
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size);
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value);

}  // namespace platform::win32
