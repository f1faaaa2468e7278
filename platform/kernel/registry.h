// Registry keys and values, backed by a file-backed store under the state directory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/object.h"
#include "platform/kernel/unicode_string.h"

constexpr ULONG REG_NONE = 0;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_EXPAND_SZ = 2;
constexpr ULONG REG_BINARY = 3;
constexpr ULONG REG_DWORD = 4;
constexpr ULONG REG_MULTI_SZ = 7;
constexpr ULONG REG_QWORD = 11;

constexpr ULONG REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr ULONG REG_OPTION_VOLATILE = 0x00000001;
constexpr ULONG REG_CREATED_NEW_KEY = 0x00000001;
constexpr ULONG REG_OPENED_EXISTING_KEY = 0x00000002;

constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
constexpr ACCESS_MASK KEY_READ = 0x00020019;
constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;
static_assert(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12);
static_assert(sizeof(KEY_VALUE_PARTIAL_INFORMATION) == 16);

// All Zw calls: PASSIVE_LEVEL only (a violation otherwise; the call then fails with
// STATUS_INVALID_DEVICE_STATE). Names compare case-insensitively. Key names are absolute
// ("\Registry\Machine\...") or relative to ObjectAttributes->RootDirectory (a key handle); a name
// with an empty component is STATUS_OBJECT_NAME_INVALID.

// Opens or creates the key (its parents need not exist); *disposition (may be null) tells which.
// Non-volatile keys are written to disk at once.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING className, ULONG createOptions, PULONG disposition);
// STATUS_OBJECT_NAME_NOT_FOUND when the key does not exist.
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes);
// Needs KEY_SET_VALUE. The value is on disk (temp file + rename) before the call returns.
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize);
// Needs KEY_QUERY_VALUE; KeyValuePartialInformation only (others: STATUS_INVALID_PARAMETER).
// *resultLength = 12 + data length always. length < 12: STATUS_BUFFER_TOO_SMALL, nothing written;
// length < 12 + data: STATUS_BUFFER_OVERFLOW with TitleIndex, Type, DataLength written;
// missing value: STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                         PVOID keyValueInformation, ULONG length, PULONG resultLength);
NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);
// Deletes the key and its values (needs DELETE); the handle stays open but further use fails.
NTSTATUS ZwDeleteKey(HANDLE keyHandle);

namespace platform::kernel {

// Where the registry store (folder "registry") and the default file root (folder "files") live.
// Default: $KV_STATE_DIR, else $XDG_STATE_HOME/kovrid, else ~/.local/state/kovrid. The folder is
// created when needed. Changing it drops every cached key: the next access reads from disk, as after
// a restart of the process. Open key handles keep working on their old store.
void setStateDirectory(const std::string& path);
std::string stateDirectory();

}  // namespace platform::kernel
