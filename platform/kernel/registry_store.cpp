// Registry store: keys cached in memory, each non-volatile key kept in its own file (temp + rename).
#include "platform/kernel/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/base/trace.h"
#include "platform/base/utf16.h"

namespace platform::kernel::detail {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'G', '0', '0', '1'};
constexpr uint32_t kMaxNameUnits = 16383;
constexpr uint32_t kMaxValues = 65536;
constexpr uint32_t kMaxData = 64u << 20;
constexpr size_t kMaxFileName = 200;

// Least significant byte first, whatever the host order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length prefix counts units, not bytes, so "ab" becomes 02 00 00 00 61 00 62 00.
void putString(std::vector<uint8_t>& out, std::u16string_view s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// Bounds-checked reader over the file bytes.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    bool u32(uint32_t& v) {
        // pos_ never passes the end, so this subtraction cannot wrap. Each read checks the space
        // left before it advances.
        if (b_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool string(std::u16string& s) {
        uint32_t n;
        // Halves the space left instead of doubling n: with 5 bytes left, at most 2 units fit. The
        // check comes before the resize, so a corrupt length cannot cause a large allocation.
        if (!u32(n) || n > kMaxNameUnits || (b_.size() - pos_) / 2 < n) return false;
        s.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<char16_t>(b_[pos_ + 2 * i] | (b_[pos_ + 2 * i + 1] << 8));
        pos_ += 2 * size_t{n};
        return true;
    }
    bool bytes(std::vector<uint8_t>& d, uint32_t n) {
        if (b_.size() - pos_ < n) return false;
        d.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                 b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return true;
    }
    bool skip(size_t n) {
        if (b_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == b_.size(); }

  private:
    // A view only; the file bytes must outlive the reader.
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

// 64-bit FNV-1a. The result becomes part of file names on disk, so a change here would leave
// existing keys with long names unfound.
uint64_t fnv1a(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Creates each missing parent in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at
// 1 keeps the leading slash from giving an empty name.
bool makeFolder(const std::string& path) {
    if (path.empty()) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// On failure, `missing` separates an absent file from one that could not be read; loadLocked
// treats the first as no key and the second as a key without values.
bool readWhole(const std::string& path, std::vector<uint8_t>& out, bool& missing) {
    missing = false;
    // A symbolic link in place of the key file makes the open fail with an error other than
    // ENOENT, so it counts as unreadable, not missing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    out.clear();
    uint8_t buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        // Stops reading past 128 MiB, so an oversized file cannot fill memory. This too counts as
        // unreadable.
        if (out.size() > kMaxData * 2u) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Writes the file so that a crash leaves either the old or the new contents.
bool writeDurably(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    // Together with the process id this gives concurrent writers separate temporary files. The
    // file sits in the target folder because rename replaces a file atomically only within one
    // file system.
    static std::atomic<unsigned> counter{0};
    std::string tmp =
        folder + "/." + name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the bytes, so the loop continues from what is done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    std::string final = folder + "/" + name;
    // The data has been synced by now. Renaming earlier could let a crash leave the final name on
    // incomplete contents.
    if (::rename(tmp.c_str(), final.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. The write counts as done even when the
    // folder cannot be opened for this.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The pointer refers into the vector and is valid only until values are added or removed.
RegistryStore::Value* findValue(std::vector<RegistryStore::Value>& values, std::u16string_view name) {
    for (auto& v : values) {
        if (platform::base::equalsNoCase(v.name, name)) return &v;
    }
    return nullptr;
}

}  // namespace

// Cache keys and file names both come from this folding, so they must keep using the same one, or
// a key could be cached under one name and stored under another.
std::u16string foldName(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

RegistryStore::RegistryStore(std::string folder) : folder_(std::move(folder)) {}

// "\Registry\My App" becomes "+registry+my%20app.key". A real plus sign is escaped as %2b, so it
// cannot be mistaken for a separator.
std::string RegistryStore::fileNameFor(std::u16string_view fullPath) {
    std::string utf8 = platform::base::toUtf8(foldName(fullPath));
    std::string name;
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name.push_back(static_cast<char>(c));
        } else if (c == '\\') {
            name.push_back('+');
        } else {
            name.push_back('%');
            name.push_back(hex[c >> 4]);
            name.push_back(hex[c & 15]);
        }
    }
    // Long names keep their first 183 characters and gain a 17-character tail, a percent sign and
    // 16 hex digits, for 200 in total. The hash covers the whole path, so paths that differ only
    // after the cut still get distinct names unless their hashes collide.
    if (name.size() > kMaxFileName) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "%%%016llx", static_cast<unsigned long long>(fnv1a(utf8)));
        name = name.substr(0, kMaxFileName - 17) + tail;
    }
    return name + ".key";
}

// Layout: the magic, the path, the value count, then name, type, data size and data for each
// value. The volatile and deleted flags are not stored, as only live non-volatile keys reach the
// disk.
std::vector<uint8_t> RegistryStore::serialize(const Key& key) {
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    putString(out, key.path);
    putU32(out, static_cast<uint32_t>(key.values.size()));
    for (const Value& v : key.values) {
        putString(out, v.name);
        putU32(out, v.type);
        putU32(out, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    return out;
}

// Must read fields in exactly the order serialize writes them. The result is built in a local key,
// so the caller's key is untouched on failure.
bool RegistryStore::parse(const std::vector<uint8_t>& bytes, Key& key) {
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    Reader r(bytes);
    r.skip(sizeof kMagic);
    Key k;
    uint32_t count;
    if (!r.string(k.path) || !r.u32(count) || count > kMaxValues) return false;
    for (uint32_t i = 0; i < count; ++i) {
        Value v;
        uint32_t size;
        if (!r.string(v.name) || !r.u32(v.type) || !r.u32(size) || size > kMaxData ||
            !r.bytes(v.data, size)) {
            return false;
        }
        k.values.push_back(std::move(v));
    }
    // Bytes left after the last value mean damage too.
    if (!r.atEnd()) return false;
    key = std::move(k);
    return true;
}

// The caller holds m_. Null means that no file exists; an unreadable or damaged file still gives a
// key, so the name counts as existing.
std::shared_ptr<RegistryStore::Key> RegistryStore::loadLocked(std::u16string_view fullPath) {
    std::vector<uint8_t> bytes;
    bool missing;
    std::string file = folder_ + "/" + fileNameFor(fullPath);
    if (!readWhole(file, bytes, missing)) {
        if (!missing) platform::base::trace("registry: cannot read %s", file.c_str());
        return missing ? nullptr : std::make_shared<Key>(Key{std::u16string(fullPath), false, false, {}});
    }
    auto key = std::make_shared<Key>();
    // The stored path must match the requested one apart from case. The loaded key then keeps the
    // stored spelling.
    if (!parse(bytes, *key) || foldName(key->path) != foldName(fullPath)) {
        // A damaged key file: the key exists, its values are lost.
        platform::base::trace("registry: damaged key file %s ignored", file.c_str());
        *key = Key{std::u16string(fullPath), false, false, {}};
    }
    return key;
}

// The caller holds m_. Volatile keys succeed without touching the disk. The folder is checked on
// each save, so one removed in between is made again.
NTSTATUS RegistryStore::saveLocked(const Key& key) {
    if (key.isVolatile) return STATUS_SUCCESS;
    if (!makeFolder(folder_)) return STATUS_UNSUCCESSFUL;
    return writeDurably(folder_, fileNameFor(key.path), serialize(key)) ? STATUS_SUCCESS
                                                                        : STATUS_UNSUCCESSFUL;
}

// Looks in the cache, then on disk, and only then creates. An existing key is returned as it is:
// the volatile flag and the spelling of this call are ignored.
NTSTATUS RegistryStore::openKey(std::u16string_view fullPath, bool create, bool isVolatile,
                                std::shared_ptr<Key>& key, bool& created) {
    std::lock_guard<std::mutex> lock(m_);
    created = false;
    std::u16string folded = foldName(fullPath);
    auto it = cache_.find(folded);
    // A deleted key must not be handed out again; dropping its entry lets the name start afresh.
    if (it != cache_.end() && it->second->deleted) {
        cache_.erase(it);
        it = cache_.end();
    }
    if (it == cache_.end()) {
        // Only found keys are cached, so a missing one is looked up on disk again at the next
        // open.
        std::shared_ptr<Key> loaded = loadLocked(fullPath);
        if (loaded) it = cache_.emplace(folded, loaded).first;
    }
    if (it != cache_.end()) {
        key = it->second;
        return STATUS_SUCCESS;
    }
    if (!create) return STATUS_OBJECT_NAME_NOT_FOUND;
    auto fresh = std::make_shared<Key>(Key{std::u16string(fullPath), isVolatile, false, {}});
    // Saved before it is cached, so a failed write leaves no key in memory that the disk lacks.
    NTSTATUS s = saveLocked(*fresh);
    if (!NT_SUCCESS(s)) return s;
    cache_.emplace(folded, fresh);
    key = fresh;
    created = true;
    return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::setValue(Key& key, std::u16string_view name, ULONG type, const void* data,
                                 ULONG size) {
    if (size > kMaxData || name.size() > kMaxNameUnits) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_);
    if (key.deleted) return STATUS_KEY_DELETED;
    // The change is made on a copy and published only after the save succeeds. On a failed write,
    // memory keeps the old values. Each set rewrites the whole key file, not just one value.
    Key updated = key;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Value* v = findValue(updated.values, name);
    if (!v) {
        // New values go to the end. Overwriting an existing one keeps its place and the spelling
        // of its name.
        updated.values.push_back(Value{std::u16string(name), 0, {}});
        v = &updated.values.back();
    }
    v->type = type;
    v->data.assign(bytes, bytes + size);
    NTSTATUS s = saveLocked(updated);
    if (NT_SUCCESS(s)) key.values = std::move(updated.values);
    return s;
}

// Copies under the lock, so the caller can use the result while other threads change the key.
// `out` is left alone when nothing is found.
bool RegistryStore::getValue(const Key& key, std::u16string_view name, Value& out) {
    std::lock_guard<std::mutex> lock(m_);
    if (key.deleted) return false;
    for (const auto& v : key.values) {
        if (platform::base::equalsNoCase(v.name, name)) {
            out = v;
            return true;
        }
    }
    return false;
}

NTSTATUS RegistryStore::deleteValue(Key& key, std::u16string_view name) {
    std::lock_guard<std::mutex> lock(m_);
    if (key.deleted) return STATUS_KEY_DELETED;
    Key updated = key;
    Value* v = findValue(updated.values, name);
    if (!v) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Turns the pointer into an index and then an iterator, all within the copy; the live key is
    // still unchanged here.
    updated.values.erase(updated.values.begin() + (v - updated.values.data()));
    NTSTATUS s = saveLocked(updated);
    if (NT_SUCCESS(s)) key.values = std::move(updated.values);
    return s;
}

NTSTATUS RegistryStore::deleteKey(Key& key) {
    std::lock_guard<std::mutex> lock(m_);
    if (key.deleted) return STATUS_KEY_DELETED;
    if (!key.isVolatile) {
        std::string file = folder_ + "/" + fileNameFor(key.path);
        // The file goes first: if that fails, the key stays fully usable. A file already gone is
        // as good as removed.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return STATUS_UNSUCCESSFUL;
    }
    // Handles that still share this Key see the flag and fail, while erasing the cache entry lets
    // the path be created again as a separate key.
    key.deleted = true;
    key.values.clear();
    cache_.erase(foldName(key.path));
    return STATUS_SUCCESS;
}

}  // namespace platform::kernel::detail
