// Files and folders by Windows path: CreateFile with access, share modes and dispositions, reads and
// writes, attributes, find-first/next, free space, volume answers, the C runtime's stat.
//
// Share modes are enforced between the handles of this process (ERROR_SHARING_VIOLATION); other
// processes are not seen. Names resolve through the drive map (paths.h), so a path that would leave
// its root fails with ERROR_ACCESS_DENIED before anything is touched.
#pragma once

#include <string>

#include "platform/kernel/file.h"
#include "platform/kernel/object.h"
#include "platform/win32/handles.h"
#include "platform/win32/overlapped.h"
#include "platform/win32/time.h"
#include "platform/win32/windef.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[260];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[260];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

namespace platform::win32 {

// Shared with the kernel substitute's file calls (same entities, so both headers can be used together).
using ::DELETE;
using ::FILE_APPEND_DATA;
using ::FILE_READ_DATA;
using ::FILE_SHARE_DELETE;
using ::FILE_SHARE_READ;
using ::FILE_SHARE_WRITE;
using ::FILE_WRITE_DATA;
using ::GENERIC_ALL;
using ::GENERIC_EXECUTE;
using ::GENERIC_READ;
using ::GENERIC_WRITE;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
using ::FILE_ATTRIBUTE_NORMAL;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
// Accepted on every open: a request with an OVERLAPPED is asynchronous where the object can be.
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// INVALID_HANDLE_VALUE on failure. Last error after success: ERROR_ALREADY_EXISTS when CREATE_ALWAYS
// or OPEN_ALWAYS found the file, else 0. New files get mode 0666 less the umask; folders open only
// with FILE_FLAG_BACKUP_SEMANTICS.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous; an OVERLAPPED gives the offset and receives the outcome (status, length, its event set),
// so GetOverlappedResult answers for it. Reading at the end succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPointer, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);

BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
// ERROR_ALREADY_EXISTS when it exists; parents are not created (ERROR_PATH_NOT_FOUND).
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);

// READONLY when the owner may not write, HIDDEN for names starting with '.', DIRECTORY, and ARCHIVE
// for files; INVALID_FILE_ATTRIBUTES with the last error when missing.
DWORD GetFileAttributesW(LPCWSTR name);
// Only READONLY has an effect (the owner's write bit).
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

// Wildcards '*' and '?' in the last component, matched regardless of case ("*.*" matches every name);
// "." and ".." are listed for folders other than a drive root, as on the platform.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
// The file-system name answered is configurable (default "NTFS"); serial from the root's device.
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
// Remembered and returned; there are no error boxes here.
UINT SetErrorMode(UINT mode);

// The C runtime's stat over Windows paths (mode bits as the platform's C runtime sets them).
constexpr unsigned short _S_IFDIR = 0x4000;
constexpr unsigned short _S_IFREG = 0x8000;
constexpr unsigned short _S_IREAD = 0x0100;
constexpr unsigned short _S_IWRITE = 0x0080;
constexpr unsigned short _S_IEXEC = 0x0040;
struct _stat {
    unsigned short st_mode;
    LONGLONG st_size;
    LONGLONG st_modified;  // seconds since 1970 (the platform's st_mtime)
};
// 0, or -1 when missing.
int _wstat(LPCWSTR path, struct _stat* buffer);
// The runtime names the call after its record, so the call hides the record's constructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int _stat(LPCSTR path, struct _stat* buffer);
#pragma GCC diagnostic pop

// errno of a failed Linux call as the platform's error code.
DWORD errorFromErrno(int error);

}  // namespace platform::win32
