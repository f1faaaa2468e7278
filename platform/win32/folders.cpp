// Special folders, temporary folder and system folders.
#include "platform/win32/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/base/ntstatus.h"
#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

namespace platform::win32 {

namespace {

// HOME counts only when it is an absolute path; otherwise the password entry of the effective user
// decides, and /tmp is the last resort. Callers append "/" and a name themselves.
std::string home() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    if (passwd* pw = ::getpwuid(::geteuid())) return pw->pw_dir;
    return "/tmp";
}

// Taken from the password entry of the effective user, not from the environment. The fallback
// keeps the profile path from ending in an empty name.
std::u16string loginName() {
    if (passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return platform::base::toUtf16(pw->pw_name);
    return u"user";
}

// A relative value in the variable is ignored, as if it were unset; fallback is relative to the
// home folder.
std::string xdgBase(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && *v == '/') return v;
    return home() + "/" + fallback;
}

// XDG user folder: the environment, else ~/.config/user-dirs.dirs, else ~/<name>.
std::string xdgUserDir(const char* key, const char* name) {
    // Key "MUSIC" gives XDG_MUSIC_DIR, which serves both as the environment variable and as the
    // name searched for in the file.
    std::string var = std::string("XDG_") + key + "_DIR";
    if (const char* v = std::getenv(var.c_str()); v && *v == '/') return v;
    std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // Only lines of the form NAME="value" that start in the first column count. The length
        // test rejects a bare NAME=", whose last character is the opening quote, and keeps the
        // length computed below from wrapping around.
        if (line.rfind(var + "=\"", 0) != 0 || line.size() < var.size() + 3 || line.back() != '"') continue;
        // Drops NAME=" in front and the closing quote behind: XDG_MUSIC_DIR="$HOME/Music" has 27
        // characters and the name 13, so 11 are taken from position 15, giving $HOME/Music.
        std::string value = line.substr(var.size() + 2, line.size() - var.size() - 3);
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        // A value that is still relative or contains ".." is passed over and the search goes on;
        // the first acceptable line wins.
        if (!value.empty() && value[0] == '/' && value.find("..") == std::string::npos) return value;
    }
    return home() + "/" + name;
}

// A Windows path, not a Linux one. standardMounts and specialFolderPath both build on it, so their
// folder names agree.
std::u16string profile() {
    return u"C:\\Users\\" + loginName();
}

// Creates each level in turn, starting at 1 to skip the root slash: "/a/b" makes "/a", then
// "/a/b". A level that already exists is no error, and an empty path succeeds without doing
// anything.
bool makeFolders(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (::mkdir(path.substr(0, i).c_str(), mode) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// A folder only this user may enter.
bool privateFolderOk(const std::string& path) {
    // An existing entry is accepted for now; the checks below decide whether it can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this path fails the folder test even
    // when it points to a folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Any group or other permission is taken away: 0755 & 077 is 055, so the mode becomes 0700.
    // The folder is refused only if that change fails.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

// Tries the candidates in order and returns the first that passes privateFolderOk. Nothing is
// cached, so each call creates a missing folder again and repeats the checks.
std::string privateTempFolder() {
    std::vector<std::string> candidates;
    if (const char* v = std::getenv("KV_TEMP_DIR"); v && *v == '/') candidates.push_back(v);
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/')
        candidates.push_back(std::string(r) + "/kovrid-temp");
    candidates.push_back("/tmp/kovrid-" + std::to_string(::geteuid()));
    for (const std::string& c : candidates) {
        std::string parent = c.substr(0, c.rfind('/'));
        // The result can be ignored: if the parent is still missing, creating the folder itself
        // fails in privateFolderOk and the next candidate is tried.
        if (!parent.empty()) makeFolders(parent, 0700);
        if (privateFolderOk(c)) return c;
    }
    return {};
}

namespace detail {

// Building the list creates the temporary folder through privateTempFolder, while the other Linux
// folders are only named. The Windows names must match those specialFolderPath returns.
std::vector<std::pair<std::u16string, std::string>> standardMounts() {
    std::u16string p = profile();
    return {
        {p + u"\\Documents", xdgUserDir("DOCUMENTS", "Documents")},
        {p + u"\\Pictures", xdgUserDir("PICTURES", "Pictures")},
        {p + u"\\Videos", xdgUserDir("VIDEOS", "Videos")},
        {p + u"\\Music", xdgUserDir("MUSIC", "Music")},
        {p + u"\\Desktop", xdgUserDir("DESKTOP", "Desktop")},
        {p + u"\\AppData\\Roaming", xdgBase("XDG_CONFIG_HOME", ".config") + "/kovrid"},
        {p + u"\\AppData\\Local", xdgBase("XDG_DATA_HOME", ".local/share") + "/kovrid"},
        {p + u"\\AppData\\Local\\Temp", privateTempFolder()},
    };
}

}  // namespace detail

std::u16string specialFolderPath(int csidl) {
    std::u16string p = profile();
    // Only the create flag is masked off, so 0x801a is looked up as 0x001a. Any other extra bit
    // leads to the default case and an empty path.
    switch (csidl & ~CSIDL_FLAG_CREATE) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            return p + u"\\Desktop";
        case CSIDL_PERSONAL:
            return p + u"\\Documents";
        case CSIDL_MYMUSIC:
            return p + u"\\Music";
        case CSIDL_MYVIDEO:
            return p + u"\\Videos";
        case CSIDL_MYPICTURES:
            return p + u"\\Pictures";
        case CSIDL_APPDATA:
            return p + u"\\AppData\\Roaming";
        case CSIDL_LOCAL_APPDATA:
            return p + u"\\AppData\\Local";
        case CSIDL_PROFILE:
            return p;
        case CSIDL_COMMON_APPDATA:
            return u"C:\\ProgramData";
        case CSIDL_WINDOWS:
            return u"C:\\Windows";
        case CSIDL_SYSTEM:
            return u"C:\\Windows\\system32";
        case CSIDL_FONTS:
            return u"C:\\Windows\\Fonts";
        case CSIDL_PROGRAM_FILES:
            return u"C:\\Program Files";
        default:
            return {};
    }
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR buffer, int csidl, BOOL create) {
    std::u16string w = specialFolderPath(csidl);
    // A length equal to MAX_PATH is refused too, because the terminator needs the last unit.
    if (w.empty() || !buffer || w.size() >= MAX_PATH) return FALSE;
    std::string linux;
    if (toLinuxPath(w, linux) != ERROR_SUCCESS) return FALSE;
    struct stat st;
    if (::stat(linux.c_str(), &st) != 0) {
        // Either the parameter or the flag inside csidl allows creation. The buffer is written
        // only after the folder is known to exist.
        if (!(create || (csidl & CSIDL_FLAG_CREATE)) || !makeFolders(linux, 0700)) return FALSE;
    }
    copyOut(w, buffer, MAX_PATH);
    return TRUE;
}

HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE, DWORD, LPWSTR buffer) {
    // Tested first so that an unknown folder is told apart from a known one that is missing or
    // cannot be created, which gives E_FAIL below.
    if (specialFolderPath(csidl).empty() || !buffer) return E_INVALIDARG;
    return SHGetSpecialFolderPathW(owner, buffer, csidl, (csidl & CSIDL_FLAG_CREATE) != 0) ? S_OK_FOLDER
                                                                                           : E_FAIL;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string w = profile() + u"\\AppData\\Local\\Temp";
    std::string linux;
    // privateTempFolder is called for its effect, so that the folder exists before its Windows
    // name is handed out.
    if (privateTempFolder().empty() || toLinuxPath(w, linux) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return copyOut(w + u"\\", buffer, bufferLength);
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(path);
    // An empty path gets no separator, so the name stays relative instead of pointing at the root.
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : u"";
    auto name = [&](UINT n) {
        WCHAR hex[16];
        // Only the low 16 bits are used, at most four digits: 0x1234A gives "234A".
        wsprintfW(hex, u"%X", n & 0xFFFF);
        return base + pre + hex + u".tmp";
    };
    // With a number from the caller the name is only built; no file is created or looked for.
    if (unique != 0) {
        std::u16string n = name(unique);
        if (n.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        copyOut(n, out, MAX_PATH);
        return unique & 0xFFFF;
    }
    std::random_device rd;
    // The limit ends the search with ERROR_FILE_EXISTS instead of looping forever when names keep
    // colliding.
    for (int attempt = 0; attempt < 65536; ++attempt) {
        // Setting the lowest bit keeps the number from being 0, which would mean failure to the
        // caller.
        UINT n = (rd() & 0xFFFF) | 1;
        std::u16string candidate = name(n);
        std::string linux;
        if (DWORD e = toLinuxPath(candidate, linux); e != ERROR_SUCCESS) {
            SetLastError(e);
            return 0;
        }
        // O_EXCL makes the test for an existing file and its creation one step, so two callers
        // cannot be given the same new file.
        int fd = ::open(linux.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            copyOut(candidate, out, MAX_PATH);
            return n;
        }
        // Only a name already taken is worth another number; other errors would come back on each
        // attempt.
        if (errno != EEXIST) {
            // Since the open creates the file, "not found" can only concern the folder, so it is
            // reported as ERROR_DIRECTORY.
            SetLastError(errorFromErrno(errno) == ERROR_FILE_NOT_FOUND ? ERROR_DIRECTORY
                                                                       : errorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return copyOut(u"C:\\Windows\\system32", buffer, size);
}
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    static const char kDir[] = "C:\\Windows\\system32";
    // sizeof counts the terminator: a missing or short buffer gives the 20 units needed, while
    // success returns 19, the length without it.
    if (!buffer || size < sizeof kDir) return sizeof kDir;
    std::memcpy(buffer, kDir, sizeof kDir);
    return sizeof kDir - 1;
}
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return copyOut(u"C:\\Windows", buffer, size);
}

}  // namespace platform::win32
