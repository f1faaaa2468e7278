// Zw file calls: "\DosDevices\" names resolved component by component inside the sandbox root.
#include "platform/kernel/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/registry.h"

namespace {

using platform::kernel::detail::HandleLookup;
using platform::kernel::detail::KernelObject;
using platform::kernel::detail::ObjectKind;

constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS STATUS_DISK_FULL = static_cast<NTSTATUS>(0xC000007F);
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA;
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

struct Root {
    std::mutex m;
    std::string path;  // empty: follows the state directory
};
Root& root() {
    // Never destroyed, so file calls made while the process is shutting down still find a valid
    // lock and path.
    static Root* r = new Root;
    return *r;
}

// Open files by identity, for the share-access rules.
struct OpenFile {
    ACCESS_MASK access;
    ULONG share;
};
// Two indexes over the same registered FileObjects, both guarded by m: open finds the objects that
// share one file, modes gives the access and sharing of each. Entries go in together and come out
// together. Keying by device and inode makes two names of one file, such as hard links, meet the
// same sharing rules. The pointers are not owned.
struct Sharing {
    std::mutex m;
    std::multimap<std::pair<dev_t, ino_t>, const void*> open;
    std::map<const void*, OpenFile> modes;
};
Sharing& sharing() {
    static Sharing* s = new Sharing;
    return *s;
}

class FileObject final : public KernelObject {
  public:
    FileObject(int descriptor, ACCESS_MASK granted, dev_t device, ino_t inode)
        : KernelObject(ObjectKind::File), fd(descriptor), access(granted), dev(device), ino(inode) {}
    // Several objects can have the same file open, so the entry is found by pointer within the
    // range for this identity. An object refused for a sharing conflict was never registered and
    // simply finds nothing. The entry goes before the descriptor is closed: once closed, a deleted
    // file's inode number can be reused, and a leftover entry would then clash with an unrelated
    // file.
    ~FileObject() override {
        Sharing& s = sharing();
        {
            std::lock_guard<std::mutex> lock(s.m);
            auto range = s.open.equal_range({dev, ino});
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == this) {
                    s.open.erase(it);
                    break;
                }
            }
            s.modes.erase(this);
        }
        ::close(fd);
    }
    void* body() override { return this; }
    std::mutex io;  // keeps seek and transfer together
    const int fd;
    const ACCESS_MASK access;
    const dev_t dev;
    const ino_t ino;
};

// Adds the specific rights that each generic right stands for and leaves the generic bits set.
// Later checks look only at the specific bits, so GENERIC_READ counts as a read because
// FILE_READ_DATA is added here.
ACCESS_MASK mapAccess(ACCESS_MASK a) {
    if (a & GENERIC_READ) a |= kReadRights | FILE_READ_ATTRIBUTES;
    if (a & GENERIC_WRITE) a |= kWriteRights | FILE_WRITE_ATTRIBUTES;
    if (a & GENERIC_ALL) a |= kReadRights | kWriteRights | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    return a;
}

// The test runs both ways, since the newcomer must allow what the earlier open does and the
// reverse. If one side reads and shares only reading, a second that wants to write conflicts even
// when it shares everything itself. An open with neither read nor write data rights demands
// nothing of the other side.
bool shareConflict(const OpenFile& a, const OpenFile& b) {
    auto reads = [](const OpenFile& f) { return (f.access & kReadRights) != 0; };
    auto writes = [](const OpenFile& f) { return (f.access & kWriteRights) != 0; };
    return (reads(a) && !(b.share & FILE_SHARE_READ)) || (writes(a) && !(b.share & FILE_SHARE_WRITE)) ||
           (reads(b) && !(a.share & FILE_SHARE_READ)) || (writes(b) && !(a.share & FILE_SHARE_WRITE));
}

bool makeFolder(const std::string& path) {
    // Starts at 1 so that a leading slash does not yield an empty name: "/a/b" creates "/a", then
    // "/a/b". EEXIST is accepted at every level, which also covers another thread creating the
    // same folder at that moment.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Keeps each component a single host file name: "/" would add a level, ".." would climb out, and a
// zero character would cut the name short when passed as a C string. A backslash cannot appear
// here because splitName() splits on it.
bool validComponent(std::u16string_view c) {
    if (c.empty() || c == u"." || c == u"..") return false;
    for (char16_t ch : c) {
        if (ch < 0x20 || ch == u'/' || ch == u':' || ch == u'*' || ch == u'?' || ch == u'"' || ch == u'<' ||
            ch == u'>' || ch == u'|') {
            return false;
        }
    }
    return true;
}

// Splits a kernel file name into folder components under the root.
NTSTATUS splitName(std::u16string_view name, std::vector<std::string>& parts) {
    constexpr std::u16string_view kDos = u"\\DosDevices\\";
    constexpr std::u16string_view kShort = u"\\??\\";
    std::u16string_view rest;
    // The name must be longer than the prefix, so a bare prefix is refused.
    if (name.size() > kDos.size() && platform::base::equalsNoCase(name.substr(0, kDos.size()), kDos)) {
        rest = name.substr(kDos.size());
    } else if (name.size() > kShort.size() && name.substr(0, kShort.size()) == kShort) {
        rest = name.substr(kShort.size());
    } else {
        return STATUS_OBJECT_NAME_INVALID;
    }
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t end = rest.find(u'\\', start);
        // "\DosDevices\C:\logs\a.txt" becomes "c", "logs" and "a.txt". A doubled or trailing
        // backslash produces an empty component, which validComponent() refuses. On success there
        // is at least one part, and ZwCreateFile relies on that when it takes the last one.
        std::u16string_view c = rest.substr(start, end == std::u16string_view::npos ? end : end - start);
        // A colon is accepted only here, as a drive letter in first place. Setting bit 0x20 lowers
        // the letter ('C' 0x43 becomes 'c' 0x63), so both spellings lead to the same folder.
        if (first && c.size() == 2 && c[1] == u':' &&
            ((c[0] >= u'A' && c[0] <= u'Z') || (c[0] >= u'a' && c[0] <= u'z'))) {
            parts.push_back(std::string(1, static_cast<char>(c[0] | 0x20)));  // drive letter folder
        } else if (validComponent(c)) {
            parts.push_back(platform::base::toUtf8(c));
        } else {
            return STATUS_OBJECT_NAME_INVALID;
        }
        first = false;
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return STATUS_SUCCESS;
}

// The entry of `dir` that matches `name` ignoring ASCII case, or `name` itself.
std::string matchCase(int dir, const std::string& name) {
    struct stat st;
    // An exact spelling wins over any other entry that differs only in case, and saves reading the
    // folder.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    // fdopendir() takes over the descriptor it is given and closedir() closes it, so the listing
    // needs one of its own; the caller goes on using dir. On failure the name is returned as it
    // stands and the caller's own open decides the outcome.
    int dup = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return name;
    DIR* d = ::fdopendir(dup);
    if (!d) {
        ::close(dup);
        return name;
    }
    std::u16string want = platform::base::toUtf16(name);
    std::string found = name;
    while (dirent* e = ::readdir(d)) {
        if (platform::base::equalsNoCase(platform::base::toUtf16(e->d_name), want)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The last flag says whether the failing name was the final component: a missing file and a
// missing folder on the way to it give different statuses. ELOOP is what O_NOFOLLOW yields for a
// final component that is a link, hence the access-denied result.
NTSTATUS errnoStatus(int e, bool last) {
    switch (e) {
        case ENOENT:
            return last ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
        case ELOOP:
        case EACCES:
        case EPERM:
        case EROFS:
            return STATUS_ACCESS_DENIED;
        case ENOTDIR:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        case EISDIR:
            return STATUS_FILE_IS_A_DIRECTORY;
        case EEXIST:
            return STATUS_OBJECT_NAME_COLLISION;
        case ENOSPC:
            return STATUS_DISK_FULL;
        case ENAMETOOLONG:
            return STATUS_OBJECT_NAME_INVALID;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Closes its descriptor on every early return. Whoever takes the descriptor over must set fd back
// to -1.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool passive(const char* call) {
    return platform::kernel::requireIrqlAtMost(PASSIVE_LEVEL, call);
}

NTSTATUS fileFor(HANDLE handle, HandleLookup& found) {
    return platform::kernel::detail::lookupHandle(handle, ObjectKind::File, found);
}

}  // namespace

NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatus, PLARGE_INTEGER, ULONG, ULONG shareAccess,
                      ULONG createDisposition, ULONG createOptions, PVOID, ULONG) {
    if (!passive("ZwCreateFile")) return STATUS_INVALID_DEVICE_STATE;
    if (!fileHandle || !ioStatus || !objectAttributes || !objectAttributes->ObjectName ||
        objectAttributes->RootDirectory || createDisposition > FILE_OVERWRITE_IF ||
        (createOptions & FILE_DIRECTORY_FILE)) {
        // ioStatus may itself be the null argument, so this error is only returned; the failures
        // further down are also stored in ioStatus->Status.
        return STATUS_INVALID_PARAMETER;
    }
    *fileHandle = nullptr;
    ioStatus->Information = 0;
    std::vector<std::string> parts;
    NTSTATUS s = splitName(platform::kernel::view(objectAttributes->ObjectName), parts);
    if (!NT_SUCCESS(s)) return ioStatus->Status = s;
    bool anyCase = (objectAttributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;

    std::string rootPath = platform::kernel::fileRoot();
    if (!makeFolder(rootPath)) return ioStatus->Status = STATUS_OBJECT_PATH_NOT_FOUND;
    Fd dir;
    dir.fd = ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) return ioStatus->Status = STATUS_OBJECT_PATH_NOT_FOUND;
    // Walk the folders without following any link, so nothing leads out of the root.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string c = anyCase ? matchCase(dir.fd, parts[i]) : parts[i];
        int next = ::openat(dir.fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved at once, because the fstatat() call below can overwrite errno.
            int e = errno;
            struct stat link;
            if (::fstatat(dir.fd, c.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
                return ioStatus->Status = STATUS_ACCESS_DENIED;  // a link to a folder reads as "not a folder"
            }
            return ioStatus->Status = errnoStatus(e, false);
        }
        ::close(dir.fd);
        // dir always holds the folder reached so far. The old descriptor has to be closed before
        // this assignment, since Fd closes only the last one it holds.
        dir.fd = next;
    }
    std::string leaf = anyCase ? matchCase(dir.fd, parts.back()) : parts.back();

    ACCESS_MASK access = mapAccess(desiredAccess);
    bool wantRead = access & kReadRights;
    bool wantWrite = access & kWriteRights;
    // O_NONBLOCK keeps the open from hanging on something like a FIFO with no peer; such files are
    // refused by the type check below, and regular files get the flag cleared again.
    int flags = (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool mayCreate = createDisposition == FILE_CREATE || createDisposition == FILE_OPEN_IF ||
                     createDisposition == FILE_OVERWRITE_IF || createDisposition == FILE_SUPERSEDE;
    bool truncate = createDisposition == FILE_OVERWRITE || createDisposition == FILE_OVERWRITE_IF ||
                    createDisposition == FILE_SUPERSEDE;
    // ftruncate() needs a writable descriptor even when the caller did not ask to write. The
    // handle gains nothing by it: transfer() checks the access stored in the object, not the mode
    // of the descriptor.
    if (truncate && !wantWrite) flags = (flags & ~O_RDONLY) | O_RDWR;
    Fd file;
    bool created = false;
    if (createDisposition != FILE_CREATE) file.fd = ::openat(dir.fd, leaf.c_str(), flags);
    // O_EXCL makes success here mean that this call created the file, which the Information value
    // depends on. For FILE_CREATE an existing name fails with EEXIST and becomes a name collision.
    // When FILE_OPEN finds nothing, no creation is tried and errno still holds ENOENT for the
    // mapping below.
    if (file.fd < 0 && (createDisposition == FILE_CREATE || (errno == ENOENT && mayCreate))) {
        file.fd = ::openat(dir.fd, leaf.c_str(), flags | O_CREAT | O_EXCL, 0644);
        created = file.fd >= 0;
    }
    if (file.fd < 0) return ioStatus->Status = errnoStatus(errno, true);
    struct stat st;
    // Type and identity come from the open descriptor, not the name, so renaming the file
    // meanwhile cannot make them describe another one.
    if (::fstat(file.fd, &st) != 0) return ioStatus->Status = STATUS_UNSUCCESSFUL;
    if (S_ISDIR(st.st_mode)) return ioStatus->Status = STATUS_FILE_IS_A_DIRECTORY;
    if (!S_ISREG(st.st_mode)) return ioStatus->Status = STATUS_ACCESS_DENIED;
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    auto* object = new FileObject(file.fd, access, st.st_dev, st.st_ino);
    file.fd = -1;  // owned by the object now
    {
        Sharing& sh = sharing();
        // The check and the registration share one lock hold; otherwise two conflicting opens
        // could both pass before either was recorded.
        std::lock_guard<std::mutex> lock(sh.m);
        OpenFile mine{access, shareAccess};
        auto range = sh.open.equal_range({st.st_dev, st.st_ino});
        for (auto it = range.first; it != range.second; ++it) {
            if (shareConflict(mine, sh.modes[it->second])) {
                s = STATUS_SHARING_VIOLATION;
                break;
            }
        }
        if (NT_SUCCESS(s)) {
            sh.open.emplace(std::make_pair(st.st_dev, st.st_ino), object);
            sh.modes[object] = mine;
        }
    }
    if (!NT_SUCCESS(s)) {
        // Must happen after the sharing lock is released: the destructor takes the same
        // non-recursive mutex. It also closes the descriptor.
        delete object;
        return ioStatus->Status = s;
    }
    // Truncation waits until the sharing check has passed, so a refused open leaves the contents
    // intact. That is why O_TRUNC is not among the open flags.
    if (truncate && !created && ::ftruncate(object->fd, 0) != 0) {
        delete object;
        return ioStatus->Status = STATUS_ACCESS_DENIED;
    }
    HANDLE h = platform::kernel::detail::insertHandle(
        object, access, (objectAttributes->Attributes & OBJ_KERNEL_HANDLE) != 0);
    if (!h) return ioStatus->Status = STATUS_INSUFFICIENT_RESOURCES;
    *fileHandle = h;
    ioStatus->Status = STATUS_SUCCESS;
    // FILE_OVERWRITE_IF reports FILE_CREATED for a missing file and FILE_OVERWRITTEN for an
    // existing one; FILE_SUPERSEDE gives the same two answers.
    ioStatus->Information = created ? FILE_CREATED : truncate ? FILE_OVERWRITTEN : FILE_OPENED;
    return STATUS_SUCCESS;
}

namespace {

NTSTATUS transfer(bool write, HANDLE fileHandle, PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length,
                  PLARGE_INTEGER byteOffset) {
    if (!ioStatus || (!buffer && length)) return STATUS_INVALID_PARAMETER;
    ioStatus->Information = 0;
    HandleLookup found;
    NTSTATUS s = fileFor(fileHandle, found);
    if (!NT_SUCCESS(s)) return ioStatus->Status = s;
    auto* f = found.object.as<FileObject>();
    if (!(f->access & (write ? kWriteRights : kReadRights))) return ioStatus->Status = STATUS_ACCESS_DENIED;
    std::lock_guard<std::mutex> lock(f->io);
    // With no offset, or a negative one, the transfer goes on from the descriptor's current
    // position. An explicit offset moves that position too, so the next call without one continues
    // after these bytes.
    if (byteOffset && byteOffset->QuadPart >= 0 && ::lseek(f->fd, byteOffset->QuadPart, SEEK_SET) < 0) {
        return ioStatus->Status = STATUS_INVALID_PARAMETER;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // One read or write may move fewer bytes than asked, so the loop goes on until all are moved,
    // the file ends or an error occurs. An interrupted call is repeated, and on an error
    // Information still tells how many bytes got through.
    while (done < length) {
        ssize_t n = write ? ::write(f->fd, p + done, length - done) : ::read(f->fd, p + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ioStatus->Information = done;
            return ioStatus->Status = errnoStatus(errno, true);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ioStatus->Information = done;
    // Reading 64 bytes at offset 60 of a 100-byte file succeeds with 40; only the next read, which
    // gets nothing, reports the end. A read of length 0 succeeds anywhere.
    if (!write && done == 0 && length > 0) return ioStatus->Status = STATUS_END_OF_FILE;
    if (write && done < length) return ioStatus->Status = STATUS_DISK_FULL;
    return ioStatus->Status = STATUS_SUCCESS;
}

}  // namespace

NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK ioStatus,
                    PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG) {
    if (!passive("ZwReadFile")) return STATUS_INVALID_DEVICE_STATE;
    return transfer(false, fileHandle, ioStatus, buffer, length, byteOffset);
}

NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK ioStatus,
                     PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset, PULONG) {
    if (!passive("ZwWriteFile")) return STATUS_INVALID_DEVICE_STATE;
    return transfer(true, fileHandle, ioStatus, buffer, length, byteOffset);
}

NTSTATUS ZwQueryInformationFile(HANDLE fileHandle, PIO_STATUS_BLOCK ioStatus, PVOID fileInformation,
                                ULONG length, FILE_INFORMATION_CLASS infoClass) {
    if (!passive("ZwQueryInformationFile")) return STATUS_INVALID_DEVICE_STATE;
    if (!ioStatus || !fileInformation) return STATUS_INVALID_PARAMETER;
    ioStatus->Information = 0;
    HandleLookup found;
    NTSTATUS s = fileFor(fileHandle, found);
    if (!NT_SUCCESS(s)) return ioStatus->Status = s;
    auto* f = found.object.as<FileObject>();
    std::lock_guard<std::mutex> lock(f->io);
    if (infoClass == FileStandardInformation) {
        if (length < sizeof(FILE_STANDARD_INFORMATION)) return ioStatus->Status = STATUS_INFO_LENGTH_MISMATCH;
        struct stat st;
        if (::fstat(f->fd, &st) != 0) return ioStatus->Status = STATUS_UNSUCCESSFUL;
        auto* info = static_cast<FILE_STANDARD_INFORMATION*>(fileInformation);
        // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 blocks
        // are 4,096 bytes. A sparse file can therefore show less allocated than its EndOfFile.
        info->AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
        info->EndOfFile.QuadPart = st.st_size;
        info->NumberOfLinks = static_cast<ULONG>(st.st_nlink);
        info->DeletePending = FALSE;
        // Constant because ZwCreateFile makes a FileObject only for regular files.
        info->Directory = FALSE;
        ioStatus->Information = sizeof(FILE_STANDARD_INFORMATION);
        return ioStatus->Status = STATUS_SUCCESS;
    }
    if (infoClass == FilePositionInformation) {
        if (length < sizeof(FILE_POSITION_INFORMATION)) return ioStatus->Status = STATUS_INFO_LENGTH_MISMATCH;
        // A seek of 0 from the current position reads it without moving it. The io lock held here
        // keeps a transfer in progress from showing a halfway position.
        off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0) return ioStatus->Status = STATUS_UNSUCCESSFUL;
        static_cast<FILE_POSITION_INFORMATION*>(fileInformation)->CurrentByteOffset.QuadPart = pos;
        ioStatus->Information = sizeof(FILE_POSITION_INFORMATION);
        return ioStatus->Status = STATUS_SUCCESS;
    }
    return ioStatus->Status = STATUS_INVALID_PARAMETER;
}

namespace platform::kernel {

// Affects later opens only, since files already open keep their descriptors. An empty path drops
// the override, and fileRoot() falls back to its other sources.
void setFileRoot(const std::string& path) {
    Root& r = root();
    std::lock_guard<std::mutex> lock(r.m);
    r.path = path;
}

std::string fileRoot() {
    {
        Root& r = root();
        std::lock_guard<std::mutex> lock(r.m);
        if (!r.path.empty()) return r.path;
    }
    // Looked up on every call, so a change takes effect at the next open. A variable set to an
    // empty string counts as unset.
    if (const char* env = std::getenv("KV_FILE_ROOT"); env && *env) return env;
    return stateDirectory() + "/files";
}

}  // namespace platform::kernel
