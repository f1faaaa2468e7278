// Registry calls: each one reads the store's key files fresh and changes them under the store's lock file.
#include "platform/win32/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/kernel/registry_store.h"
#include "platform/win32/error.h"

namespace platform::win32 {

std::string registryStateDirectory() {
    return platform::kernel::stateDirectory();
}

namespace {

using platform::kernel::detail::foldName;
using platform::kernel::detail::RegistryStore;

// Longest single component of a key path, in UTF-16 units without terminator. joinPath enforces
// it, and RegEnumKeyExA sizes its stack buffer from it, so the two change together.
constexpr DWORD kMaxKeyNameUnits = 255;
constexpr DWORD kMaxValueNameUnits = 16383;

// What a non-predefined HKEY points to. It holds only a path and rights, no open file, so a key
// can be deleted while handles to it remain and every call must look the key up again.
struct KeyObject {
    std::u16string path;
    REGSAM access;
};

// The set of handles currently open in this process. A handle is valid only while its address is
// in the set, and the mutex guards both the set and the lifetime of the objects in it.
struct OpenKeys {
    std::mutex m;
    std::set<KeyObject*> live;
};
OpenKeys& openKeys() {
    // Allocated once and not destroyed, so registry calls made from destructors of other static
    // objects at exit still find it.
    static OpenKeys* o = new OpenKeys;
    return *o;
}

std::string storeFolder() {
    return platform::kernel::stateDirectory() + "/registry";
}

// Creates each missing folder along the path, readable by the owner only. For "/a/b" it makes "/a"
// at i = 2 and "/a/b" at i = 4; starting at 1 skips the leading slash. The result of mkdir is
// ignored because folders that already exist fail with EEXIST.
void makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

// The store's lock file, held for the length of one call (exclusive for changes).
class StoreLock {
  public:
    explicit StoreLock(bool exclusive) {
        // The folder must exist before the lock file can be created in it, so even a read-only
        // call makes the folders.
        std::string folder = storeFolder();
        makeFolders(folder);
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // flock blocks until the lock is granted, and a signal can interrupt the wait, so it
            // is repeated for EINTR.
            while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

  private:
    int fd_ = -1;
};

// Maps the four fixed handle values to their paths and leaves path untouched for other values. The
// trees overlap: the first lies inside the third as Software\Classes, and the second inside the
// fourth as Current, so one key can be reached through two roots.
bool predefinedPath(HKEY key, std::u16string& path) {
    switch (reinterpret_cast<ULONG_PTR>(key)) {
        case 0x80000000:
            path = u"\\Registry\\Machine\\Software\\Classes";
            return true;
        case 0x80000001:
            path = u"\\Registry\\User\\Current";
            return true;
        case 0x80000002:
            path = u"\\Registry\\Machine";
            return true;
        case 0x80000003:
            path = u"\\Registry\\User";
            return true;
        default:
            return false;
    }
}

// Path and rights of a handle; false for a handle that is not open.
bool keyInfo(HKEY key, std::u16string& path, REGSAM& access) {
    if (predefinedPath(key, path)) {
        access = KEY_ALL_ACCESS;
        return true;
    }
    OpenKeys& o = openKeys();
    std::lock_guard<std::mutex> lock(o.m);
    auto* k = reinterpret_cast<KeyObject*>(key);
    // The pointer is compared with the set before it is dereferenced; a closed or made-up handle
    // is therefore rejected without touching its memory.
    if (!o.live.count(k)) return false;
    path = k->path;
    access = k->access;
    return true;
}

// A right is granted by its own bits, by the generic-all bit, or by generic read or write if it
// belongs to KEY_READ or KEY_WRITE. Bit 0x00020000 is in both of those masks and is taken out,
// otherwise generic read would also match through it for writing. The generic tests need just one
// common bit, which suits callers that ask for a single right.
bool hasRight(REGSAM access, REGSAM right) {
    return (access & right) == right || (access & 0x10000000) /* GENERIC_ALL */ ||
           ((right & KEY_READ & ~0x00020000) && (access & 0x80000000)) ||
           ((right & KEY_WRITE & ~0x00020000) && (access & 0x40000000));
}

// Appends a sub-key to a path; false for an empty component or an over-long name.
bool joinPath(const std::u16string& base, std::u16string_view sub, std::u16string& out) {
    // Trailing backslashes are dropped first, so "A\" equals "A", and an empty sub-key yields the
    // base itself.
    out = base;
    while (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);
    if (sub.empty()) return true;
    size_t i = 0;
    while (i <= sub.size()) {
        size_t j = sub.find(u'\\', i);
        if (j == std::u16string_view::npos) j = sub.size();
        // For "A\B" the loop appends "\A" (i = 0, j = 1) and then "\B" (i = 2, j = 3). With "\A"
        // or "A\\B" a component starts on a backslash, so j equals i and the path is refused. On
        // failure out may already hold some components.
        if (j == i || j - i > kMaxKeyNameUnits) return false;
        out += u'\\';
        out.append(sub.substr(i, j - i));
        i = j + 1;
    }
    return true;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link. A failed open gives
    // the same empty result as an empty file, and allKeys leaves it to the parser to accept or
    // reject that.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return out;
    uint8_t buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

// Every stored key: its path as created and its file.
std::vector<std::pair<std::u16string, std::string>> allKeys() {
    std::vector<std::pair<std::u16string, std::string>> out;
    std::string folder = storeFolder();
    DIR* dp = ::opendir(folder.c_str());
    if (!dp) return out;
    while (dirent* e = ::readdir(dp)) {
        std::string n = e->d_name;
        // The shortest accepted name is one character plus ".key". Names starting with a dot are
        // skipped, which covers the lock file.
        if (n.size() < 5 || n[0] == '.' || n.compare(n.size() - 4, 4, ".key") != 0) continue;
        RegistryStore::Key key;
        if (RegistryStore::parse(readFile(folder + "/" + n), key))
            out.emplace_back(key.path, folder + "/" + n);
    }
    ::closedir(dp);
    return out;
}

// True for any depth below the parent, but not for the parent itself. Both arguments must already
// be folded. The separator test keeps siblings with a common prefix apart: "\a\bcd" is not below
// "\a\b", because unit 4 is 'c' and not a backslash.
bool isBelow(const std::u16string& foldedChild, const std::u16string& foldedParent) {
    return foldedChild.size() > foldedParent.size() + 1 &&
           foldedChild.compare(0, foldedParent.size(), foldedParent) == 0 &&
           foldedChild[foldedParent.size()] == u'\\';
}

bool keyFileExists(const std::u16string& path) {
    struct stat st;
    return ::stat((storeFolder() + "/" + RegistryStore::fileNameFor(path)).c_str(), &st) == 0;
}

// A key also exists when only something below it is stored: a file for "\R\A\B" makes "\R\A"
// exist. The file test comes first because it avoids the full scan.
bool keyExists(const std::u16string& path) {
    if (keyFileExists(path)) return true;
    std::u16string folded = foldName(path);
    for (auto& [p, file] : allKeys()) {
        if (isBelow(foldName(p), folded)) return true;
    }
    return false;
}

// Names of the direct sub-keys, each once, in case-insensitive order.
std::vector<std::u16string> subKeys(const std::u16string& path) {
    std::u16string folded = foldName(path);
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    for (auto& [p, file] : allKeys()) {
        std::u16string fp = foldName(p);
        if (!isBelow(fp, folded)) continue;
        // The offset is measured on the folded path but used on the path as created, which relies
        // on foldName keeping the number of units. With parent "\R" and stored path "\R\Ab\C",
        // start is 3, end is 5 and the name is "Ab".
        size_t start = folded.size() + 1;
        size_t end = p.find(u'\\', start);
        std::u16string name =
            p.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // Several stored keys may share the same direct child, so the folded name decides whether
        // it is new; the spelling met first is the one returned.
        if (seen.insert(foldName(name)).second) names.push_back(name);
    }
    // readdir returns files in no fixed order. Sorting gives the index-based enumeration the same
    // order at every call as long as the keys do not change.
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return foldName(a) < foldName(b); });
    return names;
}

// The object's address becomes the handle. It must be in the live set before it is returned, or
// keyInfo would reject it; RegCloseKey frees it.
HKEY newHandle(const std::u16string& path, REGSAM access) {
    auto* k = new KeyObject{path, access};
    OpenKeys& o = openKeys();
    std::lock_guard<std::mutex> lock(o.m);
    o.live.insert(k);
    return reinterpret_cast<HKEY>(k);
}

// Reduces store results to the Win32 codes callers expect; any failure not listed is reported as a
// write error.
LSTATUS fromStatus(NTSTATUS s) {
    if (NT_SUCCESS(s)) return ERROR_SUCCESS;
    if (s == STATUS_OBJECT_NAME_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    if (s == platform::kernel::detail::STATUS_KEY_DELETED) return ERROR_KEY_DELETED;
    if (s == STATUS_INVALID_PARAMETER) return ERROR_INVALID_PARAMETER;
    return ERROR_CANTWRITE;
}

bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Stored data as read back: strings always end in their terminator (two for REG_MULTI_SZ).
std::vector<uint8_t> readable(const RegistryStore::Value& v) {
    std::vector<uint8_t> d = v.data;
    if (!isStringType(v.type)) return d;
    // An odd byte count is padded to whole UTF-16 units before the terminator tests. Three bytes
    // thus become four, and six if the last unit is not zero.
    if (d.size() % 2) d.push_back(0);
    // Tests the unit that lies fromEnd units before the end, 1 being the last. It captures d by
    // reference, so the second test below sees the terminator the first one may have added.
    auto lastUnitZero = [&](size_t fromEnd) {
        return d.size() >= 2 * fromEnd && d[d.size() - 2 * fromEnd] == 0 &&
               d[d.size() - 2 * fromEnd + 1] == 0;
    };
    if (!lastUnitZero(1)) d.insert(d.end(), {0, 0});
    // A list "a" stored with one terminator (4 bytes) grows to 6. Empty data grows to 2 bytes and
    // then to 4, since a buffer of one unit fails the size test in the lambda.
    if (v.type == REG_MULTI_SZ && !lastUnitZero(2)) d.insert(d.end(), {0, 0});
    return d;
}

// Expects the even-sized output of readable. Terminators are ordinary units here and are converted
// along with the text, so they stay part of the data. The bytes are copied into a string because a
// byte vector should not be read through a char16_t pointer.
std::vector<uint8_t> utf16ToUtf8Data(const std::vector<uint8_t>& d) {
    std::u16string s(d.size() / 2, u'\0');
    std::memcpy(s.data(), d.data(), s.size() * 2);
    std::string u = platform::base::toUtf8(s);
    return std::vector<uint8_t>(u.begin(), u.end());
}

std::u16string wideOf(LPCSTR s) {
    return s ? platform::base::toUtf16(s) : std::u16string();
}

// Implements the size protocol shared by the query and enumeration calls. Without data the caller
// learns the size needed; without both data and size it only learns that the value exists.
LSTATUS copyData(const std::vector<uint8_t>& d, LPBYTE data, LPDWORD size) {
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The caller's capacity is saved before size is overwritten, so a buffer that is too small
    // gets ERROR_MORE_DATA together with the size needed, and no partial data.
    DWORD room = *size;
    *size = static_cast<DWORD>(d.size());
    if (!data) return ERROR_SUCCESS;
    if (room < d.size()) return ERROR_MORE_DATA;
    if (!d.empty()) std::memcpy(data, d.data(), d.size());
    return ERROR_SUCCESS;
}

// Common part of the W and A queries. The returned value is a copy, so it can be converted and
// delivered after the lock has been released.
LSTATUS queryValue(HKEY key, std::u16string_view name, LPDWORD type, RegistryStore::Value& out) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!hasRight(access, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    StoreLock lock(false);
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    // No key file can mean two things: the key exists only through its sub-keys and so has no
    // values, or it was deleted after the handle was opened.
    if (!NT_SUCCESS(store.openKey(path, false, false, k, created)))
        return keyExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (!store.getValue(*k, name, out)) return ERROR_FILE_NOT_FOUND;
    // Set before the data is copied, so the caller gets the type even when its buffer turns out
    // too small.
    if (type) *type = out.type;
    return ERROR_SUCCESS;
}

LSTATUS setValue(HKEY key, std::u16string_view name, DWORD type, const void* data, DWORD size) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!hasRight(access, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // A null data pointer is accepted only with size 0, which stores an empty value.
    if (name.size() > kMaxValueNameUnits || (size && !data)) return ERROR_INVALID_PARAMETER;
    StoreLock lock(true);
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    // The second argument is true here, as in RegCreateKeyExW, so a key known only through its
    // sub-keys gets its own file before the value is stored.
    NTSTATUS s = store.openKey(path, true, false, k, created);
    if (!NT_SUCCESS(s)) return fromStatus(s);
    return fromStatus(store.setValue(*k, name, type, data, size));
}

}  // namespace

// Returns an empty string for a handle that is not open.
std::u16string registryPathOf(HKEY key) {
    std::u16string path;
    REGSAM access;
    return keyInfo(key, path, access) ? path : std::u16string();
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string base, path;
    REGSAM baseAccess;
    if (!keyInfo(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
    // A null or empty sub-key leaves the path equal to the base, so the call returns a second,
    // independent handle to the same key, which must be closed separately.
    if (!joinPath(base, subKey ? std::u16string_view(subKey) : std::u16string_view(), path))
        return ERROR_BAD_PATHNAME;
    StoreLock lock(false);
    // The roots always exist.
    if (path != base || !predefinedPath(key, base)) {
        // The existence test also applies when a non-predefined handle is reopened, as its key may
        // have been deleted meanwhile.
        if (!keyExists(path)) return ERROR_FILE_NOT_FOUND;
    }
    *result = newHandle(path, access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    std::u16string w = wideOf(subKey);
    return RegOpenKeyExW(key, subKey ? w.c_str() : nullptr, options, access, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string base, path;
    REGSAM baseAccess;
    if (!keyInfo(key, base, baseAccess)) return ERROR_INVALID_HANDLE;
    if (!subKey) return ERROR_INVALID_PARAMETER;
    if (!joinPath(base, subKey, path)) return ERROR_BAD_PATHNAME;
    // Taken exclusively before the existence test, so no other process using the lock can create
    // or delete the key between the test and the creation, and the disposition is right.
    StoreLock lock(true);
    bool existed = keyExists(path);
    // A key that exists only through its sub-keys gets its file now, but is still reported as
    // REG_OPENED_EXISTING_KEY, because existed was read before.
    if (!existed || !keyFileExists(path)) {
        // Every key on the way gets its own file, so it can be enumerated and opened like any other.
        RegistryStore store(storeFolder());
        std::u16string step = base;
        // With base "\R" and path "\R\A\B", rest is "\A\B". The loop opens "\R\A" (j = 2) and then
        // "\R\A\B" (j = 4), parents first. An empty sub-key makes rest empty and the loop does not
        // run. If a step fails, the parents created before it stay.
        std::u16string_view rest = std::u16string_view(path).substr(base.size());
        size_t i = 1;
        while (i <= rest.size()) {
            size_t j = rest.find(u'\\', i);
            if (j == std::u16string_view::npos) j = rest.size();
            step = std::u16string(path.substr(0, base.size() + j));
            i = j + 1;
            std::shared_ptr<RegistryStore::Key> k;
            bool created;
            NTSTATUS s = store.openKey(step, true, false, k, created);
            if (!NT_SUCCESS(s)) return fromStatus(s);
        }
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = newHandle(path, access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition) {
    std::u16string w = wideOf(subKey);
    // Null has to stay null: RegCreateKeyExW refuses a null sub-key but takes an empty one as the
    // base key.
    return RegCreateKeyExW(key, subKey ? w.c_str() : nullptr, reserved, nullptr, options, access, sa, result,
                           disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    std::u16string path;
    // Predefined handles are constants without an object, so closing them does nothing and they
    // stay usable.
    if (predefinedPath(key, path)) return ERROR_SUCCESS;
    OpenKeys& o = openKeys();
    std::lock_guard<std::mutex> lock(o.m);
    auto* k = reinterpret_cast<KeyObject*>(key);
    // Erasing first decides ownership: only the call that removes the handle from the set deletes
    // the object. A second close finds nothing and returns ERROR_INVALID_HANDLE.
    if (!o.live.erase(k)) return ERROR_INVALID_HANDLE;
    delete k;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    RegistryStore::Value v;
    LSTATUS r = queryValue(key, valueName ? std::u16string_view(valueName) : std::u16string_view(), type, v);
    if (r != ERROR_SUCCESS) return r;
    return copyData(readable(v), data, size);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    RegistryStore::Value v;
    std::u16string w = wideOf(valueName);
    LSTATUS r = queryValue(key, w, type, v);
    if (r != ERROR_SUCCESS) return r;
    std::vector<uint8_t> d = readable(v);
    // The conversion comes before copyData so that sizes are counted in UTF-8 bytes: "é" with its
    // terminator is 4 bytes as stored but 3 here. The test uses v.type because the caller's type
    // pointer may be null.
    if (isStringType(v.type)) d = utf16ToUtf8Data(d);
    return copyData(d, data, size);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    return setValue(key, valueName ? std::u16string_view(valueName) : std::u16string_view(), type, data,
                    size);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::u16string w = wideOf(valueName);
    if (!isStringType(type) || !data) return setValue(key, w, type, data, size);
    // The view covers all size bytes, so the terminators inside a REG_MULTI_SZ do not cut the
    // text. The size passed on is in bytes of UTF-16: "ab" with its terminator goes from 3 bytes
    // to 6.
    std::u16string text =
        platform::base::toUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    return setValue(key, w, type, text.data(), static_cast<DWORD>(text.size() * 2));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!hasRight(access, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    StoreLock lock(true);
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    if (!NT_SUCCESS(store.openKey(path, false, false, k, created))) return ERROR_FILE_NOT_FOUND;
    return fromStatus(
        store.deleteValue(*k, valueName ? std::u16string_view(valueName) : std::u16string_view()));
}

// The index is the position in the key's value list, which is read again at each call, so adding
// or deleting values between calls can shift what an index refers to.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD size) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!hasRight(access, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    StoreLock lock(false);
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    if (!NT_SUCCESS(store.openKey(path, false, false, k, created)) || index >= k->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const RegistryStore::Value& v = k->values[index];
    // On input nameLength counts units including the terminator, on output it excludes it. A name
    // of 3 units needs 4 on input and returns 3. When the name does not fit, nameLength is left
    // unchanged.
    if (v.name.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, v.name.data(), v.name.size() * 2);
    name[v.name.size()] = 0;
    *nameLength = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    // The name and its length are already written when the data proves too large, so a caller that
    // retries must first set nameLength back to its buffer size.
    return copyData(readable(v), data, size);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                      LPDWORD classLength, LPFILETIME lastWrite) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!hasRight(access, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    StoreLock lock(false);
    // The sorted list is rebuilt at every call, so deleting sub-keys while counting upwards skips
    // some; deleting from the highest index down does not.
    std::vector<std::u16string> names = subKeys(path);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::u16string& n = names[index];
    if (n.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, n.data(), n.size() * 2);
    name[n.size()] = 0;
    *nameLength = static_cast<DWORD>(n.size());
    // Classes and write times are not kept for keys, so the class is returned empty and the time
    // as zero.
    if (keyClass && classLength && *classLength) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classLength, LPFILETIME lastWrite) {
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    WCHAR wide[kMaxKeyNameUnits + 1];
    DWORD wlen = kMaxKeyNameUnits + 1;
    // The class pointers are not passed on because the caller's class buffer is narrow; it is
    // cleared below instead.
    LSTATUS r = RegEnumKeyExW(key, index, wide, &wlen, reserved, nullptr, nullptr, lastWrite);
    if (r != ERROR_SUCCESS) return r;
    std::string u = platform::base::toUtf8(std::u16string_view(wide, wlen));
    // Checked again in UTF-8 bytes, since one UTF-16 unit can take up to three bytes and a name
    // that fits in units may not fit here.
    if (u.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, u.c_str(), u.size() + 1);
    *nameLength = static_cast<DWORD>(u.size());
    if (keyClass && classLength && *classLength) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeyCount,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD valueCount,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                         LPFILETIME lastWrite) {
    std::u16string path;
    REGSAM access;
    if (!keyInfo(key, path, access)) return ERROR_INVALID_HANDLE;
    StoreLock lock(false);
    std::vector<std::u16string> names = subKeys(path);
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    std::vector<RegistryStore::Value> values;
    // A key without its own file reports no values, while its sub-keys are still counted.
    if (NT_SUCCESS(store.openKey(path, false, false, k, created))) values = k->values;
    if (keyClass && classLength && *classLength) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeyCount) *subKeyCount = static_cast<DWORD>(names.size());
    if (maxSubKeyLength) {
        *maxSubKeyLength = 0;
        for (auto& n : names)
            *maxSubKeyLength = std::max<DWORD>(*maxSubKeyLength, static_cast<DWORD>(n.size()));
    }
    if (maxClassLength) *maxClassLength = 0;
    if (valueCount) *valueCount = static_cast<DWORD>(values.size());
    if (maxValueNameLength) *maxValueNameLength = 0;
    if (maxValueLength) *maxValueLength = 0;
    for (auto& v : values) {
        if (maxValueNameLength)
            *maxValueNameLength = std::max<DWORD>(*maxValueNameLength, static_cast<DWORD>(v.name.size()));
        if (maxValueLength)
            *maxValueLength = std::max<DWORD>(*maxValueLength, static_cast<DWORD>(readable(v).size()));
    }
    if (securityDescriptor) *securityDescriptor = 0;
    if (lastWrite) *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::u16string base, path;
    REGSAM access;
    if (!keyInfo(key, base, access)) return ERROR_INVALID_HANDLE;
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    if (!joinPath(base, subKey, path)) return ERROR_BAD_PATHNAME;
    StoreLock lock(true);
    if (!keyExists(path)) return ERROR_FILE_NOT_FOUND;
    // Only keys without sub-keys are deleted here; RegDeleteTreeW removes whole branches. Past
    // this test the key must have its own file, since nothing below it can make it exist.
    if (!subKeys(path).empty()) return ERROR_ACCESS_DENIED;
    RegistryStore store(storeFolder());
    std::shared_ptr<RegistryStore::Key> k;
    bool created;
    if (!NT_SUCCESS(store.openKey(path, false, false, k, created))) return ERROR_FILE_NOT_FOUND;
    return fromStatus(store.deleteKey(*k));
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    std::u16string base, path;
    REGSAM access;
    if (!keyInfo(key, base, access)) return ERROR_INVALID_HANDLE;
    if (!joinPath(base, subKey ? std::u16string_view(subKey) : std::u16string_view(), path))
        return ERROR_BAD_PATHNAME;
    StoreLock lock(true);
    if (!keyExists(path)) return ERROR_FILE_NOT_FOUND;
    std::u16string folded = foldName(path);
    // Null and empty differ here: with a null sub-key the key's own file stays and only the keys
    // below go, while an empty one removes the key as well.
    bool keepSelf = !subKey;
    // allKeys has finished reading the folder before the first unlink, so deletions cannot disturb
    // the scan.
    for (auto& [p, file] : allKeys()) {
        std::u16string fp = foldName(p);
        if (isBelow(fp, folded) || (fp == folded && !keepSelf)) {
            // A file that is already gone counts as deleted. Any other failure stops the loop, and
            // the keys removed until then stay removed.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) return ERROR_ACCESS_DENIED;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace platform::win32
