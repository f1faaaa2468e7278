// Path helpers: splitting wide paths, extensions, joins and file probes.
#include "medialib/path_helpers.h"

#include <string>

#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/handles.h"

using namespace platform::win32;

namespace medialib {

namespace {

// Cuts wide paths into drive, folder, name and extension, joins them again and probes files on
// disk. The string results go through put, which caps them at 259 characters plus the terminator,
// so output buffers of 260 are large enough; GetPathExtension takes the caller's own count
// instead. It builds on SplitPath, and TempFilePath builds on JoinPath, whose result lives in one
// static buffer.
constexpr size_t kMaxPath = 260;

// Null outputs are skipped, which lets SplitPath's callers ask for single parts. Longer text is
// cut silently, and the terminator is written here because copy adds none.
void put(WCHAR* out, std::u16string_view s) {
    if (!out) return;
    const size_t n = s.size() < kMaxPath - 1 ? s.size() : kMaxPath - 1;
    s.copy(out, n);
    out[n] = 0;
}

bool isSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

}  // namespace

// The parts put together again give the path, as long as none is cut. "C:\media\clip.mp4" becomes
// "C:", "\media\", "clip" and ".mp4".
int SplitPath(const WCHAR* path, WCHAR* drive, WCHAR* folder, WCHAR* name, WCHAR* extension) {
    if (!path) return 0;
    std::u16string_view p(path);
    std::u16string_view d;
    // This split happens only when the caller wants the drive; otherwise both leading backslashes
    // stay in the folder.
    if (drive && p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        // A network path: the drive is "\" and the folder starts at the second backslash.
        d = p.substr(0, 1);
        p.remove_prefix(1);
    } else if (p.size() >= 2 && p[1] == u':') {
        d = p.substr(0, 2);
        p.remove_prefix(2);
    }
    size_t slash = std::u16string_view::npos;
    for (size_t i = 0; i < p.size(); ++i)
        if (isSeparator(p[i])) slash = i;
    const std::u16string_view dir =
        slash == std::u16string_view::npos ? std::u16string_view{} : p.substr(0, slash + 1);
    const std::u16string_view file = slash == std::u16string_view::npos ? p : p.substr(slash + 1);
    // The dot is searched for after the last separator, so dots in folder names do not count. With
    // several dots, the last one starts the extension.
    const size_t dot = file.rfind(u'.');
    put(drive, d);
    put(folder, dir);
    put(name, dot == std::u16string_view::npos ? file : file.substr(0, dot));
    put(extension, dot == std::u16string_view::npos ? std::u16string_view{} : file.substr(dot));
    return 1;
}

// Gives the extension without its dot, cut to count - 1 characters. A path without one gives an
// empty string and still returns 1.
int GetPathExtension(const WCHAR* path, WCHAR* out, int count) {
    if (!path || !out || count < 1) return 0;
    WCHAR ext[kMaxPath]{};
    SplitPath(path, nullptr, nullptr, nullptr, ext);
    const WCHAR* e = ext[0] == u'.' ? ext + 1 : ext;
    int n = 0;
    for (; n < count - 1 && e[n]; ++n) out[n] = e[n];
    out[n] = 0;
    return 1;
}

// The result is overwritten by the next call, so copy it if it must last. The text is assembled in
// a local string first, so an earlier result may be passed back in as an argument.
WCHAR* JoinPath(const WCHAR* folder, const WCHAR* name) {
    static WCHAR buffer[kMaxPath];
    std::u16string s = folder ? folder : u"";
    if (s.empty() || s.back() != u'\\') s += u'\\';
    if (name) s += name;
    put(buffer, s);
    return buffer;
}

void TempFilePath(const WCHAR* name, WCHAR* out) {
    if (!out) return;
    WCHAR temp[kMaxPath]{};
    DWORD n = GetTempPathW(kMaxPath, temp);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; in
    // neither case is the buffer's content used.
    if (n == 0 || n >= kMaxPath) temp[0] = 0;
    put(out, JoinPath(temp, name));
}

int CanOpenForRead(const WCHAR* path) {
    if (!path) return 0;
    // Sharing is limited to reading, so under Win32 rules a file that is open elsewhere for
    // writing counts as unreadable. OPEN_EXISTING keeps the probe from creating anything.
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(f);
    return 1;
}

int FileSizeOfPath(const WCHAR* path, LONGLONG* size) {
    if (!path || !path[0] || !path[1]) return 0;
    struct _stat st {};
    // When the status call fails, the answer comes from trying to open the file and size is left
    // unwritten, so callers should initialize it.
    if (_wstat(path, &st) != 0) return CanOpenForRead(path);
    if (!(st.st_mode & _S_IFREG) || !(st.st_mode & _S_IREAD)) return 0;
    if (st.st_size > 0x7FFFFFFF) {
        // Above 0x7FFFFFFF bytes the value stored is 1, not the length.
        if (size) *size = 1;
        return CanOpenForRead(path);
    }
    if (size) *size = st.st_size;
    return 1;
}

}  // namespace medialib
