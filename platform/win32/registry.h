// The registry API over platform/kernel's file-backed store: the value a driver writes with
// ZwSetValueKey is the value a program reads here, and the other way round.
//
// HKEY_LOCAL_MACHINE is "\Registry\Machine", HKEY_CURRENT_USER "\Registry\User\Current",
// HKEY_CLASSES_ROOT "\Registry\Machine\Software\Classes", HKEY_USERS "\Registry\User". Every call
// reads the key from disk (nothing is cached, so another process's writes are seen at once) and
// changes run under a lock file shared by all processes using the store, each change on disk
// (temporary file + rename) before the call returns. A key exists when it was created or when a key
// below it exists (the kernel side creates keys without their parents). Names compare regardless of
// ASCII case. String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is stored as UTF-16 as given and is
// always terminated when read back, even when it was stored without its terminator. The A forms
// convert names and string data between UTF-8 and UTF-16.
#pragma once

#include "platform/kernel/registry.h"
#include "platform/win32/files.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

// The store's folder, shared with the driver side (a child process given it sees the same keys).
std::string registryStateDirectory();

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003));

using REGSAM = ACCESS_MASK;
using LSTATUS = LONG;

// Shared with the kernel substitute's registry calls.
using ::KEY_ALL_ACCESS;
using ::KEY_CREATE_SUB_KEY;
using ::KEY_ENUMERATE_SUB_KEYS;
using ::KEY_NOTIFY;
using ::KEY_QUERY_VALUE;
using ::KEY_READ;
using ::KEY_SET_VALUE;
using ::KEY_WRITE;
using ::REG_BINARY;
using ::REG_CREATED_NEW_KEY;
using ::REG_DWORD;
using ::REG_EXPAND_SZ;
using ::REG_MULTI_SZ;
using ::REG_NONE;
using ::REG_OPENED_EXISTING_KEY;
using ::REG_OPTION_NON_VOLATILE;
using ::REG_OPTION_VOLATILE;
using ::REG_QWORD;
using ::REG_SZ;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

// Results are error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_ACCESS_DENIED for a handle without the right, ERROR_MORE_DATA for a short buffer, ...).
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Creates every missing key on the way; *disposition (may be null) says whether the key is new.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// data null with size non-null asks for the size; a short buffer gives ERROR_MORE_DATA and the size.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Values in stored order; ERROR_NO_MORE_ITEMS past the last. nameLength in units, terminator excluded on
// return.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
// Direct sub-keys sorted by name regardless of case; ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, LPFILETIME lastWrite);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classLength, LPFILETIME lastWrite);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                         LPFILETIME lastWrite);
// A key that still has sub-keys is not deleted (ERROR_ACCESS_DENIED), as on the platform.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// The key with everything below it (subKey null: everything below `key`, the key itself stays).
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// "\Registry\..." path of an open or predefined key ("" for a bad handle), for layers such as COM.
std::u16string registryPathOf(HKEY key);

}  // namespace platform::win32
