// Paths and special folders: user, system and per-user data folders, folder trees, path pieces.
#include "app/shell/util/paths.h"

#include <string>
#include <string_view>

#include "app/shell/util/system_info.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/handles.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"

using namespace platform::win32;

namespace hubvane {

namespace {

using SpecialFolderProc = BOOL (*)(HWND, LPWSTR, int, BOOL);
using FolderPathProc = HRESULT (*)(HWND, int, HANDLE, DWORD, LPWSTR);

// Copies at most size - 1 units and ends the text.
void copyCut(std::u16string_view text, char16_t* out, size_t size) {
    // The size must be at least 1, since size - 1 is unsigned and would wrap at 0. Example:
    // "abcdef" into 4 units gives "abc" and the ending zero.
    size_t n = std::min(text.size(), size - 1);
    text.copy(out, n);
    out[n] = 0;
}

// Last step of the functions that take an out buffer with a size. Text that had to be cut still
// gives 1, so the result says only that something was written.
int answer(std::u16string_view text, char16_t* out, size_t size) {
    if (!out || size < 1) return 0;
    copyCut(text, out, size);
    return 1;
}

// A null pointer becomes an empty view, because building a view from null is undefined. This is
// what lets the setters, SplitPath and MakePath take null parts.
std::u16string_view view(const char16_t* s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// These folders share their fallbacks in GetFolderPath: the program's folder when no system
// function is found, a folder under Windows when the function gives nothing.
bool isDataFolder(int folder) {
    return folder == kFolderAppData || folder == kFolderLocalAppData || folder == kFolderCommonAppData;
}

// The search matches files and folders alike and takes wildcards in the last piece. A path ending
// in a backslash is not found by it, which is why CreateFolderTree skips such prefixes.
bool exists(const std::u16string& path) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(path.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// The folder asked from shfolder.dll alone (the first step of the picture, music and video lookups).
bool askShfolder(char16_t* buffer, int folder) {
    // The create flag is added to the number, so the system makes a missing folder here whatever
    // the caller wanted. Success needs both a zero result and a non-empty text.
    bool ok = false;
    if (HMODULE lib = LoadLibraryW(u"shfolder.dll")) {
        if (auto proc = reinterpret_cast<FolderPathProc>(GetProcAddress(lib, "SHGetFolderPathW")))
            ok = proc(nullptr, folder + kFolderCreate, nullptr, 0, buffer) == 0 && buffer[0];
        FreeLibrary(lib);
    }
    return ok;
}

// Second step of the media lookups: the folder as listed in the user's registry. The buffer must
// hold kPathChars units, and it is left empty on every failure after the key has been opened.
bool readShellFolderValue(char16_t* buffer, const char16_t* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // One unit is held back for the ending zero: 259 units, or 518 bytes.
    DWORD type = 0, bytes = (kPathChars - 1) * sizeof(char16_t);
    bool ok = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                  ERROR_SUCCESS &&
              type == REG_SZ;
    RegCloseKey(key);
    if (!ok) {
        buffer[0] = 0;
        return false;
    }
    // Registry text may be stored without its ending zero, so one is written after the bytes
    // received. Example: 14 bytes are 7 units, and the zero goes to index 7.
    buffer[std::min<size_t>(bytes / sizeof(char16_t), kPathChars - 1)] = 0;
    return buffer[0] != 0;
}

// My Documents itself is always asked for with create set; the create argument decides only about
// the composed sub-folder. GetFolderPath calls this for My Pictures and is called back for My
// Documents, a case that never leads here again, so the recursion ends after one level.
int documentsPlus(char16_t* buffer, std::u16string_view tail, int create) {
    char16_t documents[kPathChars];
    GetFolderPath(documents, kFolderMyDocuments, 1);
    copyCut(std::u16string(documents) + std::u16string(tail), buffer, kPathChars);
    if (create) {
        CreateFolderTree(buffer);
        return kFolderComposedCreated;
    }
    return kFolderComposedNotCreated;
}

// Tries three sources in order and stops at the first with a text: shfolder.dll, the registry
// value, then a sub-folder of My Documents. The result is 1 for any buffer that is not null, since
// the last step's code is not passed on.
int mediaFolder(char16_t* buffer, int folder, const char16_t* value, std::u16string_view tail) {
    if (!buffer) return 0;
    buffer[0] = 0;
    if (askShfolder(buffer, folder) || readShellFolderValue(buffer, value)) return 1;
    documentsPlus(buffer, tail, 1);
    return 1;
}

int dataFolder(char16_t* buffer, int folder) {
    if (!buffer) return 0;
    // Any other code means the program's own folder was given instead, and that is returned as it
    // is, without company, name and version below it. The folder composed under Windows still
    // counts as kFolderFromSystem and does get them.
    if (GetFolderPath(buffer, folder, 1) != kFolderFromSystem) return 1;
    char16_t name[kPathChars], version[kPathChars];
    GetOwnProductName(name);
    GetOwnProductVersion(version);
    // The product version may be written with commas and blanks. At depth 2, "1, 2, 0, 5" arrives
    // here cut to "1, 2" and becomes "1.2", which is fit for a folder name.
    NormaliseVersionText(version);
    char16_t company[kPathChars];
    GetCompanyName(company);
    // The whole text is built in a temporary before the copy, so the buffer can be both source and
    // target.
    copyCut(std::u16string(buffer) + u"\\" + company + u"\\" + name + u"\\" + version, buffer, kPathChars);
    CreateFolderTree(buffer);
    return 1;
}

// Keeps only the name and extension of the path and puts them under the folder, in place, so the
// path buffer must hold kPathChars units. Example: "D:\a\b.txt" with folder "C:\App" becomes
// "C:\App\b.txt".
int replaceFolder(char16_t* path, const char16_t* folder) {
    if (!path) return 0;
    char16_t name[kPathChars], ext[kPathChars];
    SplitPath(path, nullptr, nullptr, name, ext);
    copyCut(std::u16string(folder) + u"\\" + name + ext, path, kPathChars);
    return 1;
}

}  // namespace

int GetFolderPath(char16_t* buffer, int folder, int create) {
    if (!buffer) return kFolderUnknown;
    // An empty buffer is the sign of failure further down, because the result of
    // SHGetSpecialFolderPathW is not looked at. It must be cleared before the first call.
    buffer[0] = 0;
    HMODULE lib = LoadLibraryW(u"Shell32.dll");
    SpecialFolderProc special = nullptr;
    FolderPathProc folderPath = nullptr;
    if (lib) special = reinterpret_cast<SpecialFolderProc>(GetProcAddress(lib, "SHGetSpecialFolderPathW"));
    if (!special) {
        // Shell32 is released before the variable is used for the second library, so one handle at
        // most is left for the release at the end.
        if (lib) FreeLibrary(lib);
        lib = LoadLibraryW(u"shfolder.dll");
        if (lib) folderPath = reinterpret_cast<FolderPathProc>(GetProcAddress(lib, "SHGetFolderPathW"));
    }
    int code = kFolderFromSystem;
    // Neither library offers a function, so the path is composed from fixed texts or from the
    // program's folder.
    if (!special && !folderPath) {
        if (folder == kFolderMyDocuments) {
            copyCut(u"C:\\My Documents", buffer, kPathChars);
            if (create) {
                CreateFolderTree(buffer);
                code = kFolderComposedCreated;
            } else {
                code = kFolderComposedNotCreated;
            }
        } else if (isDataFolder(folder)) {
            GetProgramFolder(buffer);
            code = kFolderProgramInstead;
        } else if (folder == kFolderMyPictures) {
            code = documentsPlus(buffer, u"\\My Pictures", create);
        } else {
            code = kFolderUnknown;
        }
    } else {
        // Asks whichever function was found. Only the first obeys the create argument; the second
        // always gets the create flag.
        auto ask = [&](int id) {
            if (special)
                special(nullptr, buffer, id, create);
            else if (folderPath(nullptr, id + kFolderCreate, nullptr, 0, buffer) != 0)
                buffer[0] = 0;
        };
        ask(folder);
        // When there is no folder for all users, the current user's data folder takes its place,
        // and the code remains kFolderFromSystem.
        if (folder == kFolderCommonAppData && !buffer[0]) ask(kFolderAppData);
        if (!buffer[0]) {
            if (isDataFolder(folder)) {
                // The code is left at kFolderFromSystem and the folder is not made here.
                // dataFolder relies on both: it appends its sub-folders and then creates the whole
                // tree.
                char16_t windows[kPathChars];
                GetWindowsDirectoryW(windows, kPathChars);
                copyCut(std::u16string(windows) + u"\\Application Data", buffer, kPathChars);
            } else if (folder == kFolderProgramFiles) {
                copyCut(u"c:\\Program Files", buffer, kPathChars);
            } else if (folder == kFolderMyPictures) {
                code = documentsPlus(buffer, u"\\My Pictures", create);
            } else {
                code = kFolderUnknown;
            }
        }
    }
    // The library has to stay loaded until the last ask, since the function pointers lead into it.
    if (lib) FreeLibrary(lib);
    if (code == kFolderUnknown) buffer[0] = 0;
    return code;
}

// A path that was composed but not created gives 0, although the buffer then holds it. This can
// happen only with create at 0.
int GetSpecialFolder(char16_t* buffer, int create) {
    int code = GetFolderPath(buffer, kFolderMyDocuments, create);
    return code == kFolderFromSystem || code == kFolderComposedCreated || code == kFolderProgramInstead;
}

int GetMyPicturesFolder(char16_t* buffer, int create) {
    if (!buffer) return 0;
    buffer[0] = 0;
    // The create argument has no say in these two steps; it reaches only the GetFolderPath
    // fallback below.
    if (askShfolder(buffer, kFolderMyPictures) || readShellFolderValue(buffer, u"My Pictures")) return 1;
    int code = GetFolderPath(buffer, kFolderMyPictures, create);
    return code == kFolderFromSystem || code == kFolderComposedCreated;
}

int GetMyMusicFolder(char16_t* buffer) {
    return mediaFolder(buffer, kFolderMyMusic, u"My Music", u"\\My Music");
}

int GetMyVideoFolder(char16_t* buffer) {
    // The registry value and the composed folder differ in spelling, so the two texts must not be
    // merged into one.
    return mediaFolder(buffer, kFolderMyVideo, u"My Video", u"\\My Videos");
}

int GetUserDataFolder(char16_t* buffer) {
    return dataFolder(buffer, kFolderAppData);
}

int GetCommonDataFolder(char16_t* buffer) {
    return dataFolder(buffer, kFolderCommonAppData);
}

int GetProgramFolder(char16_t* buffer) {
    if (!buffer) return 0;
    char16_t module[kPathChars];
    GetModuleFileNameW(nullptr, module, kPathChars);
    char16_t drive[kPathChars], folder[kPathChars];
    SplitPath(module, drive, folder, nullptr, nullptr);
    std::u16string f = std::u16string(drive) + folder;
    // Callers add their own backslash. "C:\App\" becomes "C:\App", and a program in the root of a
    // drive gives "C:".
    if (!f.empty() && f.back() == u'\\') f.pop_back();
    copyCut(f, buffer, kPathChars);
    return 1;
}

int MakeProgramFolderPath(char16_t* path) {
    char16_t folder[kPathChars];
    GetProgramFolder(folder);
    return replaceFolder(path, folder);
}

// Besides rewriting the path, this creates the per-user data folder, because GetUserDataFolder
// builds its tree on the way.
int MakeUserDataPath(char16_t* path) {
    char16_t folder[kPathChars];
    GetUserDataFolder(folder);
    return replaceFolder(path, folder);
}

int CreateFolderTree(const char16_t* path) {
    if (!path) return -1;
    std::u16string p(path);
    if (p.size() < 3) return -1;
    // Starts behind the root, as in "C:\", and counts up to the size itself so that the last piece
    // is handled without a trailing backslash. For "C:\a\b" the prefixes are "C:\a" at 4 and
    // "C:\a\b" at 6. Parents come first because CreateDirectoryW makes one level only; those
    // already made stay when a later one fails.
    for (size_t i = 3; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != u'\\') continue;
        std::u16string prefix = p.substr(0, i);
        // A trailing or doubled backslash gives a prefix whose folder was handled one step before.
        if (prefix.empty() || prefix.back() == u'\\') continue;
        // A folder the listing does not show (a mount point) answers that it exists already.
        if (!exists(prefix) && !CreateDirectoryW(prefix.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return -2;
    }
    return 0;
}

int SplitPath(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name, char16_t* extension) {
    std::u16string_view p = view(path);
    if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        // A network path: drive "\" and the rest split as usual.
        char16_t f[kPathChars], n[kPathChars], e[kPathChars];
        // With one backslash dropped, "\\srv\share\f" becomes "\srv\share\f", which the run-time
        // splits like a local path without a drive.
        std::u16string rest(p.substr(1));
        _wsplitpath(rest.c_str(), nullptr, f, n, e);
        // The sizes are fixed, not passed in: a drive buffer needs 3 units and each of the others
        // 256.
        if (drive) copyCut(u"\\", drive, 3);
        if (folder) copyCut(f, folder, 256);
        if (name) copyCut(n, name, 256);
        if (extension) copyCut(e, extension, 256);
        return 1;
    }
    // The copy gives the run-time an ended text, and a null path becomes an empty one, which
    // leaves all parts empty.
    std::u16string whole(p);
    _wsplitpath(whole.c_str(), drive, folder, name, extension);
    return 1;
}

int MakePath(char16_t* out, const char16_t* drive, const char16_t* folder, const char16_t* name,
             const char16_t* extension) {
    if (!out) return 0;
    std::u16string r(view(drive));
    // The backslash test spares the network drive "\" from SplitPath: with folder "\srv\share\" it
    // joins to "\\srv\share\" again. "C" and "C:" both give "C:".
    if (!r.empty() && r.front() != u'\\' && r.back() != u':') r += u':';
    if (folder) {
        std::u16string_view f(folder);
        // The folder's own leading backslash is dropped because one is added next, so "a", "\a"
        // and "\a\" all come out as "\a\".
        if (!f.empty() && f.front() == u'\\') f.remove_prefix(1);
        r += u'\\';
        r += f;
        // A drive with a null folder gives the drive alone, and name and extension are ignored. An
        // empty folder is different: it gives the root, "C:\", and goes on to the name.
        if (r.back() != u'\\') r += u'\\';
    } else if (drive) {
        copyCut(r, out, kPathChars);
        return 1;
    }
    if (name) {
        r += name;
        if (extension) {
            std::u16string_view e(extension);
            // ".txt" and "txt" give the same result. The extension counts only when there is a
            // name.
            if (!e.empty() && e.front() == u'.') e.remove_prefix(1);
            r += u'.';
            r += e;
        }
    }
    copyCut(r, out, kPathChars);
    return 1;
}

PathParts::PathParts(const char16_t* path) {
    SetPath(path);
}

void PathParts::SetPath(const char16_t* path) {
    copyCut(view(path), path_, kPathChars);
    // Splits the stored copy, not the argument, so the parts match the path even when it was cut
    // to 259 units.
    SplitPath(path_, drive_, folder_, name_, extension_);
}

void PathParts::Rebuild() {
    MakePath(path_, drive_, folder_, name_, extension_);
}

// The setters change one part only; GetPath returns the old path until Rebuild is called.
void PathParts::SetDrive(const char16_t* drive) {
    copyCut(view(drive), drive_, kPathChars);
}
void PathParts::SetFolder(const char16_t* folder) {
    copyCut(view(folder), folder_, kPathChars);
}
void PathParts::SetName(const char16_t* name) {
    if (view(name).size() <= kPathChars) copyCut(view(name), name_, kPathChars);
}
void PathParts::SetExtension(const char16_t* extension) {
    copyCut(view(extension), extension_, kPathChars);
}

namespace {

// Splits a path into local buffers for the functions below. One object takes about 2 KB of stack
// (4 x 260 units of 2 bytes), which counts in the recursion of FindFileInTree.
struct Parts {
    char16_t drive[kPathChars] = {}, folder[kPathChars] = {}, name[kPathChars] = {}, ext[kPathChars] = {};
    explicit Parts(const char16_t* path) { SplitPath(path, drive, folder, name, ext); }
};

}  // namespace

int GetPathExtension(const char16_t* path, char16_t* out, size_t size) {
    if (!path) return 0;
    // The dot is part of the answer, as in ".txt". A path without an extension gives an empty text
    // and still 1.
    return answer(Parts(path).ext, out, size);
}

int GetPathWithoutExtension(const char16_t* path, char16_t* out, size_t size) {
    if (!path) return 0;
    Parts p(path);
    // Drive and folder keep their own separators, so plain joining restores the path, network
    // paths included.
    return answer(std::u16string(p.drive) + p.folder + p.name, out, size);
}

int ReplaceExtension(const char16_t* path, const char16_t* extension, char16_t* out, size_t size) {
    if (!path || !extension) return 0;
    Parts p(path);
    // The new extension is appended as given and must bring its dot: "C:\a\b.txt" with ".bak"
    // gives "C:\a\b.bak".
    return answer(std::u16string(p.drive) + p.folder + p.name + extension, out, size);
}

int GetFileNameOf(const char16_t* path, char16_t* out, size_t size) {
    if (!path) return 0;
    Parts p(path);
    // The extension keeps its dot from the splitting.
    return answer(std::u16string(p.name) + p.ext, out, size);
}

int GetFolderOf(const char16_t* path, char16_t* out, size_t size) {
    if (!path) return 0;
    Parts p(path);
    // The folder keeps its trailing backslash, so a file name can be appended directly.
    return answer(std::u16string(p.drive) + p.folder, out, size);
}

int JoinPath(char16_t* out, const char16_t* first, const char16_t* second, size_t size) {
    if (!first || !second) return 0;
    // No separator is put between the parts: "C:\a\" and "b" give "C:\a\b", so the first must end
    // with its backslash.
    return answer(std::u16string(first) + second, out, size);
}

int GetCurrentFolder(char16_t* buffer, size_t size) {
    if (!buffer || size < 1) return 0;
    char16_t current[kPathChars];
    DWORD n = GetCurrentDirectoryW(kPathChars, current);
    // A count of kPathChars or more is the size the system would need, not a length, and the
    // buffer is then not used.
    std::u16string c(current, n < kPathChars ? n : 0);
    // The system returns a root as "C:\" but other folders without the last backslash; the test
    // gives both the same form.
    if (c.empty() || c.back() != u'\\') c += u'\\';
    return answer(c, buffer, size);
}

int MakePathInCurrentFolder(char16_t* out, const char16_t* name, size_t size) {
    if (!name || !out || size < 1) return 0;
    char16_t current[kPathChars];
    DWORD n = GetCurrentDirectoryW(kPathChars, current);
    return answer(std::u16string(current, n < kPathChars ? n : 0) + u"\\" + name, out, size);
}

int MakePathInTempFolder(char16_t* out, const char16_t* name, size_t size) {
    if (!name || !out || size < 1) return 0;
    char16_t temp[kPathChars];
    DWORD n = GetTempPathW(kPathChars, temp);
    // The system's temp path already ends with a backslash, so the name follows directly.
    return answer(std::u16string(temp, n < kPathChars ? n : 0) + name, out, size);
}

const char16_t* FindFileNamePart(const char16_t* path) {
    if (!path) return nullptr;
    std::u16string_view p(path);
    Parts parts(p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\' ? path + 1 : path);
    std::u16string needle = std::u16string(parts.name) + parts.ext;
    // A path ending in a backslash has no name. Without this test the search for an empty text
    // would succeed at the end of the path.
    if (needle.empty()) return nullptr;
    // Searching from the end matters when a folder bears the same name: in "C:\b.txt\b.txt" the
    // answer is index 9, not 3. The pointer leads into the caller's text and lives as long as it
    // does.
    size_t at = p.rfind(needle);
    return at == std::u16string_view::npos ? nullptr : path + at;
}

// Tries the path itself, then the same file name in each sub-folder, depth first, until one is
// found. For "C:\a\f.txt" and a sub-folder x the next try is "C:\a\x\f.txt".
int FindFileInTree(const char16_t* path, int recurse) {
    if (!path) return 0;
    if (exists(path)) return 1;
    if (!recurse) return 0;
    Parts p(path);
    std::u16string folder = std::u16string(p.drive) + p.folder;
    std::u16string file = std::u16string(p.name) + p.ext;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + u"*.*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int found = 0;
    do {
        std::u16string_view n(data.cFileName);
        // The entries "." and ".." must be skipped or the search would descend into itself without
        // end. Here continue jumps to the loop's condition, so the next entry is still fetched.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || n == u"." || n == u"..") continue;
        std::u16string sub = folder + std::u16string(n) + u"\\" + file;
        // Longer paths would not fit the 260 unit part buffers, so such branches are left out.
        if (sub.size() < kPathChars && FindFileInTree(sub.c_str(), 1)) found = 1;
    } while (!found && FindNextFileW(h, &data));
    FindClose(h);
    return found;
}

int IsFileNotWritable(const char16_t* path) {
    if (!path) return 1;
    // Must be asked before the open, because OPEN_ALWAYS creates a missing file and the difference
    // would be lost.
    bool existed = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    // Append access leaves the content alone. Sharing for reading only means that a file another
    // handle has open for writing also counts as not writable.
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(h);
    // The probe leaves no empty file behind.
    if (!existed) DeleteFileW(path);
    return 0;
}

int IsValidFileTitle(const char16_t* name) {
    if (!name) return 0;
    std::u16string_view n(name);
    // 259 units plus the ending zero fill a buffer of kPathChars.
    if (n.empty() || n.size() > 259) return 0;
    return n.find_first_of(u"\\/:*?|<>\"") == std::u16string_view::npos;
}

}  // namespace hubvane
