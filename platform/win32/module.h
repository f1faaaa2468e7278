// Modules: LoadLibrary = dlopen of the .so that stands for a DLL, found through the module map
// (never from the current directory), GetProcAddress by name or ordinal, module file names, and the
// resource bundle that goes with each module.
//
// LoadLibrary("X.dll") looks, in order: the module map (setModulePath, by file name regardless of
// case); modules registered in-process (registerBuiltinModule: "shell32.dll" with
// SHGetSpecialFolderPathW and SHGetFolderPathW, "kernel32.dll" with GetDiskFreeSpaceExW are built
// in); then "x.so", "libx.so" and "X.res" (a resource-only module) in the folders of
// $KV_MODULE_PATH (':'-separated) and the program's own folder. A full Windows path is tried first
// through the drive map with ".so" (or ".res") in place of its extension. A module's resources are
// the bundle "<module file without extension>.res" beside it (the program's: beside the program).
// Ordinals: a built-in module's table, else the symbol "kv_ordinal_<n>" of the .so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::win32 {

// void (*)(void): casting it to the real signature is what callers do, without a warning.
using FARPROC = void (*)();
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

struct BuiltinExport {
    const char* name;
    WORD ordinal;  // 0: none
    void* address;
};

void setModulePath(std::u16string_view dllName, const std::string& linuxPath);
void registerBuiltinModule(std::u16string_view dllName, std::vector<BuiltinExport> exports);

// Null with ERROR_MOD_NOT_FOUND when no module stands for the name. Loading twice counts twice.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR nameOrOrdinal);
// Null name: the program. Only modules already loaded (or built in) are found.
HMODULE GetModuleHandleW(LPCWSTR name);
// The module's file as a Windows path (its folder is mounted under C:\Program Files\Kovrid\ when no
// drive holds it). Cut to size - 1 and terminated; returns the units copied (size when cut, with
// ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// The module (a .so of this process, or the program) holding an address, e.g. for a DLL's own instance.
HMODULE moduleFromAddress(const void* address);

class ResourceBundle;
// The module's resource bundle, null when it has none (loaded on first use).
const ResourceBundle* moduleResources(HMODULE module);

}  // namespace platform::win32
