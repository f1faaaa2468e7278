// Files under "\DosDevices\" (or "\??\"), mapped into a sandbox root folder.
#pragma once

#include <string>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/object.h"
#include "platform/kernel/unicode_string.h"

constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
constexpr ACCESS_MASK FILE_READ_ATTRIBUTES = 0x0080;
constexpr ACCESS_MASK FILE_WRITE_ATTRIBUTES = 0x0100;

constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr ULONG FILE_SHARE_READ = 0x00000001;
constexpr ULONG FILE_SHARE_WRITE = 0x00000002;
constexpr ULONG FILE_SHARE_DELETE = 0x00000004;

// Create dispositions.
constexpr ULONG FILE_SUPERSEDE = 0;
constexpr ULONG FILE_OPEN = 1;
constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_OPEN_IF = 3;
constexpr ULONG FILE_OVERWRITE = 4;
constexpr ULONG FILE_OVERWRITE_IF = 5;

// Create options.
constexpr ULONG FILE_DIRECTORY_FILE = 0x00000001;
constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x00000010;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x00000040;

enum FILE_INFORMATION_CLASS { FileStandardInformation = 5, FilePositionInformation = 14 };

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
struct FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
};

using PIO_APC_ROUTINE = void (*)(PVOID apcContext, PIO_STATUS_BLOCK ioStatus, ULONG reserved);

// All Zw calls: PASSIVE_LEVEL only (a violation otherwise; the call fails with STATUS_INVALID_DEVICE_STATE).
// Names: "\DosDevices\" or "\??\" + an optional drive ("C:", a folder "c" of the root) + components
// separated by '\'. Other prefixes, empty, "." or ".." components, '/' ':' or NUL in a component:
// STATUS_OBJECT_NAME_INVALID. A symbolic link anywhere on the way: STATUS_ACCESS_DENIED. With
// OBJ_CASE_INSENSITIVE each existing component matches regardless of ASCII case. Folders are never
// created. Missing file: STATUS_OBJECT_NAME_NOT_FOUND; missing folder: STATUS_OBJECT_PATH_NOT_FOUND.
// Share access is enforced between open handles (STATUS_SHARING_VIOLATION).
// On success ioStatus->Information = FILE_OPENED / FILE_CREATED / FILE_OVERWRITTEN.
NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatus, PLARGE_INTEGER allocationSize, ULONG fileAttributes,
                      ULONG shareAccess, ULONG createDisposition, ULONG createOptions, PVOID eaBuffer,
                      ULONG eaLength);
constexpr ULONG_PTR FILE_SUPERSEDED = 0;
constexpr ULONG_PTR FILE_OPENED = 1;
constexpr ULONG_PTR FILE_CREATED = 2;
constexpr ULONG_PTR FILE_OVERWRITTEN = 3;

// Synchronous; at the current position when byteOffset is null. Information = bytes moved. A read at
// the end gives STATUS_END_OF_FILE (0 bytes); a short read is STATUS_SUCCESS with fewer bytes.
// Reading needs read access, writing write access (STATUS_ACCESS_DENIED).
NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                    PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                    PULONG key);
NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, PVOID apcContext,
                     PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                     PULONG key);
// FileStandardInformation and FilePositionInformation; STATUS_INFO_LENGTH_MISMATCH for a short buffer.
NTSTATUS ZwQueryInformationFile(HANDLE fileHandle, PIO_STATUS_BLOCK ioStatus, PVOID fileInformation,
                                ULONG length, FILE_INFORMATION_CLASS infoClass);
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004);

namespace platform::kernel {
// Sandbox root of "\DosDevices\" (created when needed). Default: $KV_FILE_ROOT, else
// stateDirectory() + "/files".
void setFileRoot(const std::string& path);
std::string fileRoot();
}  // namespace platform::kernel
