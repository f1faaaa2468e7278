// Drive map and path resolution.
#include "platform/win32/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/kernel/file.h"
#include "platform/win32/error.h"
#include "platform/win32/folders.h"

namespace platform::win32 {

namespace {

// Maps Windows paths to Linux ones and back through a table of drive roots and of folders mounted
// inside drives. normalizePath first makes a path absolute and tidy, toLinuxPath then picks the
// root and matches names regardless of case, and toWindowsPath runs the same table in reverse. The
// table and the current directory sit behind one mutex, and the table is filled from defaults and
// the environment on first use. That mutex is not recursive, so functions that combine others call
// them without holding it.
struct Mount {
    std::vector<std::u16string>
        prefix;  // components after the drive, folded, e.g. {"program files", "kovrid"}
    WCHAR drive;
    std::string linux;
};

struct DriveMap {
    std::mutex m;
    bool loaded = false;
    std::map<WCHAR, std::pair<std::string, UINT>> drives;  // upper-case letter -> root, type
    std::vector<Mount> mounts;
    // Kept in the form normalizePath produces, because relative paths are resolved by slicing this
    // string.
    std::u16string current = u"C:\\";
};

DriveMap& map() {
    static DriveMap* d = new DriveMap;
    return *d;
}

WCHAR upper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
}
bool isLetter(WCHAR c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isSep(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Folds ASCII letters only, so other letters in a mount's prefix have to match in case.
std::u16string fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
}

// Splits "C:\a\b" (normalised) into drive and components.
void splitFull(const std::u16string& full, WCHAR& drive, std::vector<std::u16string>& parts) {
    drive = full[0];
    parts.clear();
    // Skips the letter, colon and backslash, so the input must begin with "X:\". "C:\a\b" gives
    // {"a", "b"} and "C:\" gives no components.
    size_t i = 3;
    while (i < full.size()) {
        size_t j = full.find(u'\\', i);
        if (j == std::u16string::npos) j = full.size();
        parts.push_back(full.substr(i, j - i));
        i = j + 1;
    }
}

void loadLocked(DriveMap& d) {
    if (d.loaded) return;
    // Setters load the table before changing it; otherwise the first lookup afterwards would run
    // this and overwrite their entries.
    d.loaded = true;
    d.drives[u'C'] = {platform::kernel::fileRoot() + "/c", DRIVE_FIXED};
    // Runs after the default for C, so KV_DRIVE_C replaces it. Values that do not start with "/"
    // are ignored.
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string var = std::string("KV_DRIVE_") + l;
        if (const char* v = std::getenv(var.c_str()); v && *v == '/')
            d.drives[static_cast<WCHAR>(l)] = {v, DRIVE_FIXED};
    }
    for (auto& [win, linux] : detail::standardMounts()) {
        if (linux.empty()) continue;
        Mount m;
        m.drive = upper(win[0]);
        std::vector<std::u16string> parts;
        splitFull(win, m.drive, parts);
        for (auto& p : parts) m.prefix.push_back(fold(p));
        m.linux = linux;
        d.mounts.push_back(std::move(m));
    }
}

// Separators are already split off when this runs. Refusing the colon also rules out stream names
// such as "a.txt:s".
bool validComponent(std::u16string_view c) {
    for (char16_t ch : c) {
        if (ch < 0x20 || ch == u'<' || ch == u'>' || ch == u':' || ch == u'"' || ch == u'|' || ch == u'?' ||
            ch == u'*') {
            return false;
        }
    }
    return true;
}

// Exact name when it exists, else the first entry equal regardless of case, else the name as given.
std::string matchEntry(const std::string& dir, const std::string& name) {
    struct stat st;
    std::string exact = dir + "/" + name;
    // lstat also accepts a link whose target is gone, as the name itself exists. This exact check
    // comes first so that "A" and "a" in one folder stay distinct when spelled exactly.
    if (::lstat(exact.c_str(), &st) == 0) return name;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return name;
    std::u16string want = platform::base::toUtf16(name);
    // The given name is the fallback, which lets callers build paths for files that are yet to be
    // created.
    std::string found = name;
    while (dirent* e = ::readdir(dp)) {
        if (platform::base::equalsNoCase(platform::base::toUtf16(e->d_name), want)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dp);
    return found;
}

// Creates each level in turn: "/a/b" makes "/a" and then "/a/b". Results are ignored, since levels
// that already exist fail harmlessly.
void makeFolder(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

// The character after the root must be a separator, so "/data/c2" is not within "/data/c". The
// root "/" is special because it already ends in one.
bool within(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

std::string realOrSelf(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

}  // namespace

void setDriveRoot(WCHAR letter, const std::string& linuxRoot, UINT driveType) {
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    // An empty root removes the drive; later lookups on that letter then fail with
    // ERROR_PATH_NOT_FOUND.
    if (linuxRoot.empty())
        d.drives.erase(upper(letter));
    else
        d.drives[upper(letter)] = {linuxRoot, driveType};
}

void setMountPoint(std::u16string_view windowsFolder, const std::string& linuxFolder) {
    std::u16string full;
    // Done before locking, since normalizePath takes the same mutex. A folder it refuses is
    // dropped without an error.
    if (normalizePath(windowsFolder, full) != ERROR_SUCCESS) return;
    Mount mnt;
    std::vector<std::u16string> parts;
    splitFull(full, mnt.drive, parts);
    for (auto& p : parts) mnt.prefix.push_back(fold(p));
    mnt.linux = linuxFolder;
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    // Mounting the same folder again redirects the existing entry, so each drive and prefix pair
    // stays unique.
    for (auto& m : d.mounts) {
        if (m.drive == mnt.drive && m.prefix == mnt.prefix) {
            m.linux = linuxFolder;
            return;
        }
    }
    d.mounts.push_back(std::move(mnt));
}

// Restores the current directory too; the next lookup reads the environment and the standard
// mounts afresh.
void resetDriveMap() {
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    d.loaded = false;
    d.drives.clear();
    d.mounts.clear();
    d.current = u"C:\\";
}

std::string driveRoot(WCHAR letter) {
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    auto it = d.drives.find(upper(letter));
    return it == d.drives.end() ? std::string() : it->second.first;
}

// Works on text alone and touches no file. With "C:\work" as the current directory, "a\..\b"
// becomes "C:\work\b", "\x" becomes "C:\x" and "D:x" becomes "D:\x". The result has no trailing
// backslash unless it is a bare root such as "C:\".
DWORD normalizePath(std::u16string_view path, std::u16string& full) {
    std::u16string p(path);
    if (p.rfind(u"\\\\?\\", 0) == 0) p = p.substr(4);
    if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) return ERROR_BAD_NETPATH;
    std::u16string current;
    {
        DriveMap& d = map();
        std::lock_guard<std::mutex> lock(d.m);
        current = d.current;
    }
    std::u16string base;  // "C:" + components joined
    std::u16string rest;
    if (p.size() >= 2 && isLetter(p[0]) && p[1] == u':') {
        WCHAR drive = upper(p[0]);
        rest = p.substr(2);
        if (rest.empty() || !isSep(rest[0])) {
            // Drive-relative: the current directory when it is on that drive, else its root.
            base = upper(current[0]) == drive ? current : std::u16string(1, drive) + u":\\";
        } else {
            base = std::u16string(1, drive) + u":\\";
        }
    } else if (!p.empty() && isSep(p[0])) {
        base = current.substr(0, 3);
        rest = p;
    } else {
        base = current;
        rest = p;
    }
    if (base.empty() || !isLetter(base[0])) return ERROR_INVALID_NAME;
    std::vector<std::u16string> parts;
    WCHAR drive;
    splitFull(base.size() > 3 && base.back() == u'\\' ? base.substr(0, base.size() - 1) : base, drive, parts);
    size_t i = 0;
    // The bound includes rest.size(), so the last pass may see an empty component, which is
    // skipped like the one between doubled separators.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !isSep(rest[j])) ++j;
        std::u16string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == u".") continue;
        if (c == u"..") {
            // Climbing above the drive's root is an error here; it is not clamped to the root.
            if (parts.empty()) return ERROR_ACCESS_DENIED;
            parts.pop_back();
            continue;
        }
        while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.pop_back();
        // Trailing dots and spaces are dropped, so "a.txt. " becomes "a.txt" and "..." vanishes.
        // The checks for "." and ".." must come before the trimming, which would reduce both to
        // nothing.
        if (c.empty()) continue;
        if (!validComponent(c)) return ERROR_INVALID_NAME;
        parts.push_back(std::move(c));
    }
    full = std::u16string(1, upper(drive)) + u":\\";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) full += u'\\';
        full += parts[k];
    }
    // Leaves room for a terminator: 32766 units pass and 32767 do not.
    if (full.size() >= 32767) return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

DWORD toLinuxPath(std::u16string_view windowsPath, std::string& linuxPath) {
    std::u16string full;
    if (DWORD e = normalizePath(windowsPath, full); e != ERROR_SUCCESS) return e;
    WCHAR drive;
    std::vector<std::u16string> parts;
    splitFull(full, drive, parts);
    std::string root;
    size_t used = 0;
    {
        DriveMap& d = map();
        std::lock_guard<std::mutex> lock(d.m);
        loadLocked(d);
        auto it = d.drives.find(drive);
        if (it == d.drives.end()) return ERROR_PATH_NOT_FOUND;
        root = it->second.first;
        // Kept apart from used because a mount on "C:\" itself has an empty prefix, so used stays
        // 0 although a mount was chosen.
        bool mounted = false;
        for (const Mount& m : d.mounts) {
            // The longest matching prefix wins whatever the order of the mounts, so a mount nested
            // inside another takes over its own subtree.
            if (m.drive != drive || m.prefix.size() > parts.size() || (mounted && m.prefix.size() <= used))
                continue;
            bool match = true;
            for (size_t k = 0; k < m.prefix.size() && match; ++k) match = fold(parts[k]) == m.prefix[k];
            if (match) {
                root = m.linux;
                used = m.prefix.size();
                mounted = true;
            }
        }
        // Only a drive's root is created on demand; the target of a mount is left as it is.
        if (!mounted) makeFolder(root);
    }
    std::string path = root;
    // Components covered by the mount are skipped. With "C:\Apps\X" mounted on "/opt/x", used is 2
    // and "C:\Apps\X\a.txt" becomes "/opt/x/a.txt". Each name is matched inside the folder
    // resolved so far, so the order matters.
    for (size_t k = used; k < parts.size(); ++k)
        path = path + "/" + matchEntry(path, platform::base::toUtf8(parts[k]));
    // Nothing that exists on the way may lead out of the root (links).
    std::string realRoot = realOrSelf(root);
    // realpath fails on names that do not exist yet, so the walk backs up to the nearest existing
    // entry. For root "/r/c" and a new "/r/c/n/f" it ends at "/r/c". The root is resolved as well,
    // so a root that is itself a link still compares equal.
    std::string probe = path;
    while (probe.size() > root.size()) {
        struct stat st;
        if (::lstat(probe.c_str(), &st) == 0) break;
        probe = probe.substr(0, probe.rfind('/'));
    }
    if (!within(realOrSelf(probe), realRoot)) return ERROR_ACCESS_DENIED;
    linuxPath = std::move(path);
    return ERROR_SUCCESS;
}

std::string hostPathFromWindowsPath(std::u16string_view windowsPath) {
    std::string linux;
    DWORD e = toLinuxPath(windowsPath, linux);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return {};
    }
    return linux;
}

std::string hostPathFromWindowsPath(std::string_view windowsPathUtf8) {
    // The converted string is a temporary that lives until the call returns, long enough for the
    // view onto it.
    return hostPathFromWindowsPath(std::u16string_view(platform::base::toUtf16(windowsPathUtf8)));
}

std::u16string toWindowsPath(const std::string& linuxPath) {
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    std::u16string best;
    size_t bestLen = 0;
    auto consider = [&](const std::string& root, std::u16string prefix) {
        // The longest root wins. Equal lengths replace the earlier choice, and as mounts are tried
        // after drives, a mount beats a drive with the same root.
        if (root.empty() || !within(linuxPath, root) || root.size() < bestLen) return;
        std::string tail = linuxPath.substr(root.size());
        std::u16string w = prefix;
        for (char16_t c : platform::base::toUtf16(tail)) {
            w += c == u'/' ? u'\\' : c;
        }
        while (w.size() > 3 && w.back() == u'\\') w.pop_back();
        // When the path is the drive's root itself only "C:" is left, and the backslash makes it
        // an absolute path.
        if (w.size() == 2) w += u'\\';
        best = w;
        bestLen = root.size();
    };
    for (auto& [letter, root] : d.drives) consider(root.first, std::u16string(1, letter) + u":");
    for (const Mount& m : d.mounts) {
        std::u16string prefix = std::u16string(1, m.drive) + u":";
        for (auto& p : m.prefix) prefix += u"\\" + p;
        consider(m.linux, prefix);
    }
    return best;
}

std::u16string exposeLinuxPath(const std::string& linuxPath) {
    std::u16string w = toWindowsPath(linuxPath);
    if (!w.empty()) return w;
    std::string folder = linuxPath.substr(0, linuxPath.rfind('/'));
    if (folder.empty()) folder = "/";
    std::string name = folder.substr(folder.rfind('/') + 1);
    if (name.empty()) name = "root";
    // Tries the folder's own name and then numbered ones: "/opt/tools" becomes "tools", or
    // "tools-1" if that is taken. The mount stays in the table, so other files of the folder
    // resolve through it later.
    for (int n = 0;; ++n) {
        std::u16string win = u"C:\\Program Files\\Kovrid\\" + platform::base::toUtf16(name) +
                             (n ? u"-" + platform::base::toUtf16(std::to_string(n)) : u"");
        std::string existing;
        bool taken = false;
        {
            DriveMap& d = map();
            std::lock_guard<std::mutex> lock(d.m);
            loadLocked(d);
            // 24 is the length of the fixed folder text in win including its last backslash, which
            // leaves just the new folder's name.
            std::vector<std::u16string> want = {u"program files", u"kovrid", fold(win.substr(24))};
            for (const Mount& m : d.mounts) taken = taken || (m.drive == u'C' && m.prefix == want);
        }
        // The lock's block has ended by now, as setMountPoint and toWindowsPath each lock the map
        // themselves.
        if (!taken) {
            setMountPoint(win, folder);
            return toWindowsPath(linuxPath);
        }
    }
}

// "C:\a" with room for 5 units is copied and returns 4; with room for 4 nothing is written and 5
// comes back, the size needed with the terminator. A result below bufferLength therefore means
// success.
DWORD copyOut(std::u16string_view s, LPWSTR buffer, DWORD bufferLength) {
    if (!buffer || s.size() + 1 > bufferLength) return static_cast<DWORD>(s.size() + 1);
    std::memcpy(buffer, s.data(), s.size() * sizeof(WCHAR));
    buffer[s.size()] = 0;
    return static_cast<DWORD>(s.size());
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::u16string full;
    if (DWORD e = normalizePath(fileName, full); e != ERROR_SUCCESS) {
        SetLastError(e);
        return 0;
    }
    // A trailing separator stays, as the platform keeps it.
    size_t n = platform::base::u16len(fileName);
    // normalizePath dropped the separator, so it is added back, except for a bare root, which
    // already ends in one.
    if (n && isSep(fileName[n - 1]) && full.size() > 3) full += u'\\';
    DWORD r = copyOut(full, buffer, bufferLength);
    // copyOut returns full.size() only if it wrote the buffer, so *filePart is left untouched when
    // the buffer was too small. It becomes null when the path ends in a backslash.
    if (filePart && r == full.size()) {
        size_t slash = full.rfind(u'\\');
        *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
    }
    return r;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    DriveMap& d = map();
    std::u16string cur;
    {
        std::lock_guard<std::mutex> lock(d.m);
        cur = d.current;
    }
    return copyOut(cur, buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::u16string full;
    std::string linux;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DWORD e = normalizePath(path, full); e != ERROR_SUCCESS) {
        SetLastError(e);
        return FALSE;
    }
    // Both helpers lock the map, so the mutex is taken only at the end, once the folder is known
    // to exist.
    if (DWORD e = toLinuxPath(full, linux); e != ERROR_SUCCESS) {
        SetLastError(e);
        return FALSE;
    }
    struct stat st;
    if (::stat(linux.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    d.current = full;
    return TRUE;
}

DWORD GetLogicalDrives() {
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    DWORD mask = 0;
    // Bit 0 stands for A, so a map with C and D gives 4 + 8 = 12.
    for (auto& [letter, root] : d.drives) mask |= 1u << (letter - u'A');
    return mask;
}

UINT GetDriveTypeW(LPCWSTR rootPath) {
    WCHAR letter;
    if (!rootPath) {
        // Null means the drive of the current directory. This lock ends with the branch, before
        // the same mutex is taken again below.
        std::lock_guard<std::mutex> lock(map().m);
        letter = map().current[0];
    } else if (isLetter(rootPath[0]) && rootPath[1] == u':') {
        letter = upper(rootPath[0]);
    } else {
        return DRIVE_NO_ROOT_DIR;
    }
    DriveMap& d = map();
    std::lock_guard<std::mutex> lock(d.m);
    loadLocked(d);
    auto it = d.drives.find(letter);
    return it == d.drives.end() ? DRIVE_NO_ROOT_DIR : it->second.second;
}

}  // namespace platform::win32
