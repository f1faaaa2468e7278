// File and folder tests over the platform's file calls.
#include "app/shell/util/file_helpers.h"

#include <string_view>

#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/strings.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace hubvane {

namespace {

// Zero-filled at start. An empty first unit means that the folder has not been fetched yet.
char16_t g_appFolder[kPathChars];

// The count stops at kPathChars, so a text without a terminator is not read past the size of a
// path buffer.
size_t length(const char16_t* s) {
    return platform::base::u16len(s, kPathChars);
}

}  // namespace

const char16_t* GetAppFolder() {
    if (!g_appFolder[0]) {
        GetModuleFileNameW(nullptr, g_appFolder, kPathChars);
        std::u16string_view p(g_appFolder);
        size_t slash = p.rfind(u'\\');
        // Ending the text one unit after the last backslash keeps that backslash: "C:\App\run.exe"
        // becomes "C:\App\". Callers can append a file name directly.
        if (slash != std::u16string_view::npos) g_appFolder[slash + 1] = 0;
    }
    return g_appFolder;
}

int CheckTrailingBackslash(char16_t* path, int append) {
    if (!path || !*path) return 0;
    size_t n = length(path);
    if (path[n - 1] == u'\\') return 1;
    // Two units are written, the backslash at n and the terminator at n + 1, so n + 1 must still
    // lie inside the buffer. The result stays 0 after appending, because it tells how the path
    // came in.
    if (append && n + 1 < kPathChars) {
        path[n] = u'\\';
        path[n + 1] = 0;
    }
    return 0;
}

int CheckTrailingBackslashStr(std::u16string& path, int append) {
    if (path.empty()) return 0;
    if (path.back() == u'\\') return 1;
    if (append) path += u'\\';
    return 0;
}

int GetFileExtension(const char16_t* path, char16_t* out) {
    if (!path || !*path || !out) return 0;
    std::u16string_view p(path, length(path));
    size_t dot = p.rfind(u'.');
    size_t slash = p.rfind(u'\\');
    // A dot before the last backslash belongs to a folder: "a.b\c" has its dot at 1 and its
    // backslash at 3, so there is no extension. A path ending in a dot does pass and gives 1 with
    // an empty text.
    if (dot == std::u16string_view::npos || dot == 0 || (slash != std::u16string_view::npos && dot < slash)) {
        out[0] = 0;
        return 0;
    }
    std::u16string_view ext = p.substr(dot + 1);
    size_t n = ext.copy(out, kPathChars - 1);
    out[n] = 0;
    return 1;
}

int IsReadableFile(const char16_t* path) {
    if (!path || length(path) < 2) return 0;
    struct _stat st {};
    if (_wstat(path, &st) != 0) return 0;
    // Both bits are required, so a folder fails the regular file test even when it is readable.
    return (st.st_mode & _S_IFREG) && (st.st_mode & _S_IREAD) ? 1 : 0;
}

int FolderExists(const char16_t* path) {
    if (!path || !*path) return 0;
    std::u16string p(path, length(path));
    if (p.back() == u'\\') {
        // Three units ending in a backslash are taken as a drive root. Without its backslash "C:"
        // would no longer name the root, so it is answered before the cut.
        if (p.size() == 3) return 1;
        // FindFirstFileW does not accept a name with a trailing backslash, so it is removed for
        // the search.
        p.pop_back();
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(p.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return 1;
}

int IsFolderReadOnly(const char16_t* folder) {
    if (!folder || !*folder) return 0;
    std::u16string base(folder, length(folder));
    // The probe name is joined straight onto the folder, which therefore needs its backslash.
    CheckTrailingBackslashStr(base, 1);
    SYSTEMTIME t;
    GetSystemTime(&t);
    char16_t name[64];
    wsprintfW(name, u"%d-%d-%d-%d-%d-%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    // The probe is created only when no file of its name exists, so a user's file is never truncated or
    // deleted; a name that is taken gets a number.
    for (int n = 0; n < 100; ++n) {
        // The first try uses the bare time, later ones add a number: "-1" on the second pass and
        // so on up to "-99".
        std::u16string probe = base + name;
        if (n) {
            char16_t suffix[16];
            wsprintfW(suffix, u"-%d", n);
            probe += suffix;
        }
        HANDLE h =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            DeleteFileW(probe.c_str());
            return 0;
        }
        DWORD e = GetLastError();
        // Only a taken name is worth another try. Any other error, such as denied access or a
        // missing folder, counts as read-only, and so do 100 taken names in a row.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return 1;
    }
    return 1;
}

HANDLE OpenFileForRead(const char16_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE CreateFileForWrite(const char16_t* path) {
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int GetFolderOfPath(const char16_t* path, char16_t* out) {
    if (!path || !out) return 0;
    char16_t drive[kPathChars] = {}, dir[kPathChars] = {};
    std::u16string result;
    if (path[0] == u'\\' && path[1] == u'\\') {
        // Skipping one backslash makes "\\srv\share\f" look like the plain path "\srv\share\f",
        // whose folder part is "\srv\share\". The backslash put in front afterwards restores the
        // network form.
        _wsplitpath(path + 1, nullptr, dir, nullptr, nullptr);
        result = u"\\";
        result += dir;
    } else {
        _wsplitpath(path, drive, dir, nullptr, nullptr);
        result = drive;
        result += dir;
    }
    // A longer result is cut to kPathChars - 1 units, which leaves room for the terminator.
    size_t n = result.copy(out, kPathChars - 1);
    out[n] = 0;
    return 1;
}

}  // namespace hubvane
