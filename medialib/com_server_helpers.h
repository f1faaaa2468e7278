// Registry and COM-server helpers: a 32-bit registry value, the text of a class id, the file of an
// in-process server and its registration entry points.
#pragma once

#include "platform/base/guid.h"
#include "platform/win32/registry.h"

namespace medialib {

// Opens or creates the subkey (at most 259 characters) and sets the REG_DWORD value; failures are silent.
void SetRegistryDword(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD value);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case into `text` (39 units).
void ClassIdToText(const CLSID& clsid, WCHAR* text);
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32's default value into `path` (260 units, may be null);
// 1 when read, else 0 with `path` untouched.
int FindInprocServer(const CLSID& clsid, WCHAR* path);
// Calls DllRegisterServer (register != 0) or DllUnregisterServer of the library at an absolute path;
// 1 when it succeeded. A relative path is refused (it would load whatever the search finds).
int CallServerRegistration(LPCWSTR path, int registerServer);
int RegisterServerFile(LPCWSTR path);
int UnregisterServerFile(LPCWSTR path);

}  // namespace medialib
