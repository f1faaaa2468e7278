// File calls over POSIX I/O behind the drive map.
#include "platform/win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"
#include "platform/win32/sync.h"

namespace platform::win32 {

namespace {

// Open handles per file (device, inode): their access and share modes.
struct ShareEntry {
    DWORD access;
    DWORD share;
    // Identifies the FileObject that added the entry. It is only compared, in that object's
    // destructor, so it neither keeps the object alive nor gets dereferenced.
    const void* owner;
};
// The mutex guards the whole map. A key stays only while some handle has the file open: the
// destructor that removes the last entry also removes the key.
struct ShareTable {
    std::mutex m;
    std::map<std::pair<dev_t, ino_t>, std::vector<ShareEntry>> open;
};
ShareTable& shares() {
    // Allocated once and never freed, so a FileObject destroyed late in process exit still finds a
    // live table.
    static ShareTable* t = new ShareTable;
    return *t;
}

// Generic and specific rights count alike. An access of 0 wants neither reading nor writing, and
// CreateFileW then opens the file O_RDONLY.
bool wantsRead(DWORD a) {
    return a & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
}
bool wantsWrite(DWORD a) {
    return a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

// Checks both directions: the new access against what the open handle shares, then the open
// handle's access against what the new one shares. If a handle reads with FILE_SHARE_READ, a
// second open for GENERIC_WRITE fails on the second test; a second open for GENERIC_READ with
// share 0 passes the first three and fails on the fourth.
bool shareConflict(const ShareEntry& e, DWORD access, DWORD share) {
    if (wantsRead(access) && !(e.share & FILE_SHARE_READ)) return true;
    if (wantsWrite(access) && !(e.share & FILE_SHARE_WRITE)) return true;
    if ((access & DELETE) && !(e.share & FILE_SHARE_DELETE)) return true;
    if (wantsRead(e.access) && !(share & FILE_SHARE_READ)) return true;
    if (wantsWrite(e.access) && !(share & FILE_SHARE_WRITE)) return true;
    if ((e.access & DELETE) && !(share & FILE_SHARE_DELETE)) return true;
    return false;
}

class FileObject final : public detail::Object {
  public:
    ~FileObject() override {
        // A zero inode marks an object that never entered the share table. The entry goes before
        // the descriptor is closed, because the system may reuse the inode number afterwards and a
        // new file would then meet a stale entry.
        if (key.second) {
            std::lock_guard<std::mutex> lock(shares().m);
            auto& v = shares().open[key];
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (it->owner == this) {
                    v.erase(it);
                    break;
                }
            }
            if (v.empty()) shares().open.erase(key);
        }
        if (deleteOnClose) ::unlink(path.c_str());
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    std::string path;
    bool deleteOnClose = false;
    std::pair<dev_t, ino_t> key{0, 0};
};

// A snapshot of the matches, taken when the search starts; files created or removed later do not
// change what the search returns. The field next indexes the entry to hand out on the following
// call.
class FindObject final : public detail::Object {
  public:
    struct Entry {
        std::string name;
        struct stat st;
    };
    std::vector<Entry> entries;
    size_t next = 0;
};

FILETIME fileTimeOf(const struct timespec& ts) {
    // FILETIME counts units of 100 ns, so 1 s and 500 ns after the Unix epoch adds 10,000,000 + 5
    // ticks. A negative second count, for a time before 1970, wraps in the unsigned arithmetic and
    // so subtracts from the epoch value.
    return ticksToFileTime(kUnixEpochFileTime + static_cast<ULONGLONG>(ts.tv_sec) * 10'000'000ULL +
                           static_cast<ULONGLONG>(ts.tv_nsec) / 100);
}

DWORD attributesOf(const struct stat& st, const std::string& name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else
        a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    // The folder entries "." and ".." begin with a dot but are not hidden. The empty test covers a
    // path ending in '/', for which baseName() returns nothing.
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

std::string baseName(const std::string& p) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return p.substr(p.rfind('/') + 1);
}

// Resolves the name; sets the last error and returns false on failure.
bool resolve(LPCWSTR name, std::string& linux) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD e = toLinuxPath(name, linux);
    if (e != ERROR_SUCCESS) {
        SetLastError(e);
        return false;
    }
    return true;
}

std::u16string wide(LPCSTR s) {
    return s ? platform::base::toUtf16(s) : std::u16string();
}

// ENOENT is "file" or "path" not found depending on whether the folder exists.
DWORD missingError(const std::string& path) {
    struct stat st;
    std::string parent = path.substr(0, path.rfind('/'));
    // For "/x" the parent comes out empty, which stands for the root and counts as existing. For
    // "/a/b" with no folder "/a", the answer is ERROR_PATH_NOT_FOUND.
    if (parent.empty() || (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// Must run directly after the failed call, while errno still belongs to it. The code is also
// returned so that a caller can replace it with a more specific one.
DWORD failFromErrno(const std::string& path) {
    // Saved first because the stat() in missingError() may overwrite errno.
    int e = errno;
    DWORD code = e == ENOENT ? missingError(path) : errorFromErrno(e);
    SetLastError(code);
    return code;
}

// Greedy matching with one point of return: star remembers the latest '*' and resume the place in
// the name where its match began. On a mismatch the '*' swallows one more character and matching
// restarts behind it. For "*ab" against "aab", 'b' fails against the second 'a', so the '*' takes
// the first 'a' and "ab" then fits.
bool matchWild(const char16_t* p, const char16_t* s) {
    // "*.*" matches names without a dot too, as the platform's matcher does.
    if (p[0] == u'*' && p[1] == u'.' && p[2] == u'*' && p[3] == 0) return true;
    const char16_t* star = nullptr;
    const char16_t* resume = nullptr;
    while (*s) {
        if (*p == u'?' || (*p && toLowerChar(*p) == toLowerChar(*s))) {
            ++p;
            ++s;
        } else if (*p == u'*') {
            star = p++;
            resume = s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == u'*' || (*p == u'.' && p[1] == u'*')) ++p;
    return *p == 0;
}

// A name without wildcards that the folder's listing cannot show (a folder mounted at a path whose
// parent is not there): the name itself, when it exists.
bool findPlainName(const std::u16string& path, const std::u16string& name, FindObject& find) {
    // A name with wildcards cannot be looked up directly, so it stays with the listing.
    if (name.find_first_of(u"*?") != std::u16string::npos) return false;
    std::string linux;
    if (toLinuxPath(path, linux) != ERROR_SUCCESS) return false;
    FindObject::Entry entry{baseName(linux), {}};
    if (::stat(linux.c_str(), &entry.st) != 0) return false;
    find.entries.push_back(std::move(entry));
    return true;
}

template <typename Data>
void fillFind(const FindObject::Entry& e, Data& d) {
    // Clears the reserved fields and the alternate name too, and leaves the size of a folder at 0.
    std::memset(&d, 0, sizeof d);
    d.dwFileAttributes = attributesOf(e.st, e.name);
    d.ftCreationTime = fileTimeOf(e.st.st_ctim);
    d.ftLastAccessTime = fileTimeOf(e.st.st_atim);
    d.ftLastWriteTime = fileTimeOf(e.st.st_mtim);
    if (!S_ISDIR(e.st.st_mode)) {
        // The 64-bit size is split into halves: 5,368,709,120 bytes give a high part of 1 and a
        // low part of 1,073,741,824.
        d.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(e.st.st_size) >> 32);
        d.nFileSizeLow = static_cast<DWORD>(e.st.st_size);
    }
    // The width of the name's characters selects the form at compile time. The count of 260
    // includes the terminator, so a longer name is cut to 259 characters.
    if constexpr (sizeof(d.cFileName[0]) == 2) {
        std::u16string n = platform::base::toUtf16(e.name);
        lstrcpynW(d.cFileName, n.c_str(), 260);
    } else {
        lstrcpynA(d.cFileName, e.name.c_str(), 260);
    }
}

// The next entry of a search, in either character form.
template <typename Data>
BOOL findNext(HANDLE h, Data* data) {
    auto f = detail::lookup<FindObject>(h);
    if (!f || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index stays at the end, so further calls keep answering ERROR_NO_MORE_FILES.
    if (f->next >= f->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fillFind(f->entries[f->next++], *data);
    return TRUE;
}

const std::u16string gFileSystemName = u"NTFS";
// One value for the whole process, unlike the last error, which each thread has for itself.
UINT gErrorMode = 0;

}  // namespace

// Sees only the number, not the path, so ENOENT becomes "file not found" here; failFromErrno()
// decides between file and path before it calls this. Values without a case, such as EIO, become
// ERROR_INVALID_FUNCTION.
DWORD errorFromErrno(int e) {
    switch (e) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// Works in stages: resolve the name, turn access and disposition into open() flags, open, check
// and register the share modes, and only then truncate and hand out a handle.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
    // "\\.\NAME" opens a registered user-mode device.
    if (name && isUserDevicePath(name)) return openUserDevice(name, access);
    std::string path;
    if (!resolve(name, path)) return INVALID_HANDLE_VALUE;
    // The dispositions run from 1 to 5 without a gap, so a range test is enough; 0 and 6 are
    // refused.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        // Even with the flag, a folder is refused for the dispositions that would create or empty
        // a file.
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW ||
            disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
            SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    int oflags = O_CLOEXEC;
    if (wantsRead(access) && wantsWrite(access))
        oflags |= O_RDWR;
    else if (wantsWrite(access))
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    // Replaces the flags derived from access, because Linux refuses to open a folder for writing.
    if (existed && S_ISDIR(st.st_mode)) oflags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    bool truncate = false;
    switch (disposition) {
        case CREATE_NEW:
            oflags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            oflags |= O_CREAT;
            truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            oflags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            if (!wantsWrite(access)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            truncate = true;
            break;
    }
    // ftruncate() needs a writable descriptor, so CREATE_ALWAYS with read access alone is raised
    // to O_RDWR. The share table still records the access the caller asked for.
    if (truncate && (oflags & O_ACCMODE) == O_RDONLY) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
    // Truncation waits for the share check, so a refused open never destroys data.
    int fd = ::open(path.c_str(), oflags, 0666);
    if (fd < 0) {
        DWORD e = failFromErrno(path);
        if (e == ERROR_FILE_EXISTS && disposition != CREATE_NEW) SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();
    // From here the object owns the descriptor, and an early return closes it through the
    // destructor.
    file->fd = fd;
    file->path = path;
    file->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
    struct stat now;
    // The key comes from the opened descriptor, not from the name, so two hard links or a symbolic
    // link to the same file share one entry list.
    if (::fstat(fd, &now) == 0) {
        // Held from the check through push_back; otherwise two conflicting opens could both pass
        // before either was registered.
        std::lock_guard<std::mutex> lock(shares().m);
        auto key = std::make_pair(now.st_dev, now.st_ino);
        auto& v = shares().open[key];
        for (const ShareEntry& e : v) {
            if (shareConflict(e, access, share)) {
                if (v.empty()) shares().open.erase(key);
                // Cleared so that a refused open does not delete a file others are using. The
                // object's key is still zero at this point, so its destructor does not try to take
                // the mutex already held here, which would deadlock.
                file->deleteOnClose = false;
                file.reset();
                if (!existed) ::unlink(path.c_str());
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        v.push_back(ShareEntry{access, share, file.get()});
        file->key = key;
    }
    // A file that was not there before is already empty. On failure the object is registered and
    // the lock released, so its destructor can remove the share entry.
    if (truncate && existed && ::ftruncate(fd, 0) != 0) {
        failFromErrno(path);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = detail::insertHandle(std::move(file));
    // Set after the handle is inserted, so this value is the one the caller finds.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

namespace {

// A file request ran synchronously: its OVERLAPPED gets the outcome and its event is set.
BOOL finishFileRequest(LPOVERLAPPED ov, BOOL ok, DWORD done) {
    if (!ov) return ok;
    // The length is stored before the status, so a thread that polls Internal and sees the final
    // status also sees the matching length.
    std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(done);
    std::atomic_ref<ULONG_PTR>(ov->Internal)
        .store(static_cast<ULONG_PTR>(static_cast<ULONG>(ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL)));
    if (ov->hEvent) {
        // SetEvent() may change the last error, which must still describe the file request when
        // the caller looks. The event comes after both stores, so a woken waiter finds the outcome
        // in place.
        const DWORD error = GetLastError();
        SetEvent(ov->hEvent);
        SetLastError(error);
    }
    return ok;
}

}  // namespace

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
    auto f = detail::lookup<FileObject>(h);
    if (read) *read = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    // Joins the two halves of the offset: OffsetHigh 1 and Offset 0x10 give 0x100000010. With an
    // OVERLAPPED, pread() leaves the handle's file position alone; without one, read() starts
    // there and advances it.
    off_t at = ov ? static_cast<off_t>((static_cast<ULONGLONG>(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    while (done < toRead) {
        ssize_t n =
            ov ? ::pread(f->fd, p + done, toRead - done, at + done) : ::read(f->fd, p + done, toRead - done);
        // A signal interrupted the call before anything was transferred, so the same piece is
        // requested again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(errorFromErrno(errno));
            // Bytes that arrived before the error are still reported.
            if (read) *read = done;
            return finishFileRequest(ov, FALSE, done);
        }
        // End of file is a success with a short count: a request for 100 bytes with 30 left reads
        // 30, then 0, and returns TRUE with 30.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return finishFileRequest(ov, TRUE, done);
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
    auto f = detail::lookup<FileObject>(h);
    if (written) *written = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    DWORD done = 0;
    off_t at = ov ? static_cast<off_t>((static_cast<ULONGLONG>(ov->OffsetHigh) << 32) | ov->Offset) : 0;
    while (done < toWrite) {
        ssize_t n = ov ? ::pwrite(f->fd, p + done, toWrite - done, at + done)
                       : ::write(f->fd, p + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes also ends the loop, which would otherwise repeat without progress. It
        // sets no errno, hence the fixed error code. A request for 0 bytes never enters the loop
        // and succeeds.
        if (n <= 0) {
            SetLastError(n < 0 ? errorFromErrno(errno) : ERROR_DISK_FULL);
            if (written) *written = done;
            return finishFileRequest(ov, FALSE, done);
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return finishFileRequest(ov, TRUE, done);
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPointer, DWORD method) {
    auto f = detail::lookup<FileObject>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    // The value -1 marks an unknown method; the SEEK constants are not negative.
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A position beyond the end is accepted and does not change the size; a later write there
    // extends the file.
    off_t r = ::lseek(f->fd, distance.QuadPart, whence);
    if (r < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    if (newPointer) newPointer->QuadPart = r;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    LARGE_INTEGER d, out;
    // With a high half, the two parts form one signed 64-bit distance. The low part passes through
    // DWORD so that its sign does not overwrite the high part: -1 and -16 give 0xFFFFFFFFFFFFFFF0,
    // which is -16. Without a high half, distance is sign-extended as it is.
    d.QuadPart =
        distanceHigh
            ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                    static_cast<DWORD>(distance))
            : distance;
    if (!SetFilePointerEx(h, d, &out, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = out.HighPart;
    // Position 0xFFFFFFFF is valid and has the same low half as INVALID_SET_FILE_POINTER. Clearing
    // the last error lets the caller tell it from a failure.
    SetLastError(NO_ERROR);
    return out.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
    auto f = detail::lookup<FileObject>(h);
    struct stat st;
    if (!f || ::fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (size) size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(s.HighPart);
    // Cleared for the same reason as in SetFilePointer(): a file of 4,294,967,295 bytes returns
    // the value of INVALID_FILE_SIZE.
    SetLastError(NO_ERROR);
    return s.LowPart;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto f = detail::lookup<FileObject>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::fsync(f->fd);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
    std::string path;
    if (!resolve(name, path)) return FALSE;
    struct stat st;
    // lstat() does not follow links, so a link to a folder is not taken for a folder, and unlink()
    // removes the link itself.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        failFromErrno(path);
        return FALSE;
    }
    return TRUE;
}
BOOL DeleteFileA(LPCSTR name) {
    std::u16string w = wide(name);
    // wide() turns null into an empty string, so null is passed on separately.
    return DeleteFileW(name ? w.c_str() : nullptr);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    std::string p;
    if (!resolve(path, p)) return FALSE;
    if (::mkdir(p.c_str(), 0777) != 0) {
        // Maps two cases differently from errorFromErrno(): EEXIST becomes ERROR_ALREADY_EXISTS
        // instead of ERROR_FILE_EXISTS, and ENOENT can only concern the parent, as the folder
        // itself is yet to be made.
        int e = errno;
        if (e == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (e == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetLastError(errorFromErrno(e));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string p;
    if (!resolve(path, p)) return FALSE;
    if (::rmdir(p.c_str()) != 0) {
        // ENOTDIR means the path does not name a folder, which has its own error here.
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else
            failFromErrno(p);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string a, b;
    if (!resolve(from, a) || !resolve(to, b)) return FALSE;
    struct stat st;
    // Checked first so that a missing source is reported against its own path; later rename()
    // errors are judged by the target's path.
    if (::lstat(a.c_str(), &st) != 0) {
        failFromErrno(a);
        return FALSE;
    }
    // rename() replaces an existing target without asking, so the refusal has to come from here.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::lstat(b.c_str(), &st) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (::rename(a.c_str(), b.c_str()) != 0) {
        // rename() cannot cross file systems, so the move becomes a copy and a delete. The copy
        // may overwrite, since the replace rule was applied above. If the copy fails, the source
        // remains; if only the delete fails, both files exist and the move reports failure.
        if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
            if (!CopyFileW(from, to, FALSE)) return FALSE;
            return DeleteFileW(from);
        }
        failFromErrno(b);
        return FALSE;
    }
    return TRUE;
}
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail.
    return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string a, b;
    if (!resolve(from, a) || !resolve(to, b)) return FALSE;
    int in = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        failFromErrno(a);
        return FALSE;
    }
    struct stat st;
    ::fstat(in, &st);
    // O_EXCL makes the existence test and the creation a single step in the kernel. The source's
    // permission bits, less the umask, apply only if the target is newly created.
    int out = ::open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                     st.st_mode & 0777);
    if (out < 0) {
        DWORD e = failFromErrno(b);
        if (e == ERROR_FILE_EXISTS) SetLastError(ERROR_FILE_EXISTS);
        ::close(in);
        return FALSE;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write() may accept less than it was given: if it takes 40,000 of 65,536 bytes, the next
        // pass writes the remaining 25,536 from where it stopped.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (!ok) SetLastError(errorFromErrno(errno));
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
}

DWORD GetFileAttributesW(LPCWSTR name) {
    std::string p;
    if (!resolve(name, p)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        failFromErrno(p);
        return INVALID_FILE_ATTRIBUTES;
    }
    // stat() follows links while the name is the one asked for, so a link called ".x" is hidden
    // but otherwise shows its target's attributes.
    return attributesOf(st, baseName(p));
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    std::string p;
    if (!resolve(name, p)) return FALSE;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        failFromErrno(p);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Changes the owner's write bit alone: 0644 becomes 0444 with READONLY and 0644 again without
    // it. Group and other bits stay as they are.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (::chmod(p.c_str(), mode) != 0) {
        failFromErrno(p);
        return FALSE;
    }
    return TRUE;
}

// Reads the whole folder at once, keeps the matches in a FindObject and returns the first; later
// calls walk the stored list, in the order readdir() gave.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string pat(pattern);
    size_t slash = pat.find_last_of(u"\\/");
    // The folder keeps its trailing slash, so "C:\*" searches "C:\" and not "C:", which would mean
    // the current folder of that drive. "C:\logs\*.txt" splits into "C:\logs\" and "*.txt".
    std::u16string folder = slash == std::u16string::npos ? u"." : pat.substr(0, slash + 1);
    std::u16string mask = slash == std::u16string::npos ? pat : pat.substr(slash + 1);
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string dir;
    std::u16string fullFolder;
    if (DWORD e = normalizePath(folder, fullFolder); e != ERROR_SUCCESS) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string plain =
        fullFolder + (!fullFolder.empty() && fullFolder.back() == u'\\' ? u"" : u"\\") + mask;
    auto find = std::make_shared<FindObject>();
    const bool folderResolved = resolve(fullFolder.c_str(), dir);
    DIR* dp = folderResolved ? ::opendir(dir.c_str()) : nullptr;
    // Tried even when the folder could not be resolved or opened, as the full name may still
    // exist.
    if (!dp && findPlainName(plain, mask, *find)) {
        fillFind(find->entries[0], *data);
        find->next = 1;
        return detail::insertHandle(std::move(find));
    }
    if (!folderResolved) return INVALID_HANDLE_VALUE;  // resolve() set the error
    if (!dp) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // A normalized drive root has three characters, as in "C:\".
    bool driveRoot = fullFolder.size() == 3;
    while (dirent* e = ::readdir(dp)) {
        std::string n = e->d_name;
        if (driveRoot && (n == "." || n == "..")) continue;
        std::u16string wn = platform::base::toUtf16(n);
        if (!matchWild(mask.c_str(), wn.c_str())) continue;
        FindObject::Entry entry{n, {}};
        // stat() follows links, so a dangling link is left out, as is a file removed since it was
        // listed.
        if (::stat((dir + "/" + n).c_str(), &entry.st) != 0) continue;
        find->entries.push_back(std::move(entry));
    }
    ::closedir(dp);
    if (find->entries.empty()) findPlainName(plain, mask, *find);
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    fillFind(find->entries[0], *data);
    // Entry 0 has just been returned, so FindNextFileW() continues with entry 1.
    find->next = 1;
    return detail::insertHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
    return findNext(h, data);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::u16string w = wide(pattern);
    WIN32_FIND_DATAW wd;
    // A null data pointer is passed on as null so that the wide call refuses it. Its wide record
    // is otherwise unused: the narrow one is filled from the stored entry, which keeps the name in
    // its original bytes.
    HANDLE h = FindFirstFileW(pattern ? w.c_str() : nullptr, data ? &wd : nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    auto f = detail::lookup<FindObject>(h);
    fillFind(f->entries[0], *data);
    return h;
}

BOOL FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
    return findNext(h, data);
}

BOOL FindClose(HANDLE h) {
    // The typed lookup comes first, so CloseHandle() runs only for a handle that yielded a
    // FindObject.
    if (!detail::lookup<FindObject>(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(h);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    std::string p;
    if (!resolve(directory ? directory : u".", p)) return FALSE;
    struct statvfs vfs;
    if (::statvfs(p.c_str(), &vfs) != 0) {
        failFromErrno(p);
        return FALSE;
    }
    // f_bavail leaves out blocks reserved for privileged users, while f_bfree includes them. With
    // 900 and 1,000 blocks of 4,096 bytes, the caller gets 3,686,400 and totalFree gets 4,096,000.
    // The cast makes the product 64 bits wide.
    if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
    if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
    return TRUE;
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    std::string p;
    if (!resolve(root ? root : u"\\", p)) return FALSE;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
        failFromErrno(p);
        return FALSE;
    }
    if (volumeName && volumeNameSize) volumeName[0] = 0;
    // The product is cut to 32 bits: device 1 gives 2654435761 and device 2 gives 1013904226. The
    // serial stays the same as long as the device number does.
    if (serial) *serial = static_cast<DWORD>(st.st_dev * 2654435761u);
    if (maxComponentLength) *maxComponentLength = 255;
    if (fileSystemFlags) *fileSystemFlags = 0x00000003;  // case-preserved, case-sensitive names
    if (fileSystemName) {
        // By this point the other results are already filled in, even if the call then fails with
        // ERROR_BAD_LENGTH.
        if (copyOut(gFileSystemName, fileSystemName, fileSystemNameSize) > gFileSystemName.size()) {
            SetLastError(ERROR_BAD_LENGTH);
            return FALSE;
        }
    }
    return TRUE;
}

UINT SetErrorMode(UINT mode) {
    // The previous mode is returned so that a caller can restore it later.
    UINT old = gErrorMode;
    gErrorMode = mode;
    return old;
}

int _wstat(LPCWSTR path, struct _stat* buffer) {
    std::string p;
    if (!buffer || !resolve(path, p)) return -1;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return -1;
    // Anything that is neither a folder nor a regular file, such as a pipe, gets no type bit. A
    // regular file with mode 0644 ends up as 0x8000 | 0x0100 | 0x0080 = 0x8180.
    unsigned short mode = S_ISDIR(st.st_mode) ? _S_IFDIR : (S_ISREG(st.st_mode) ? _S_IFREG : 0);
    mode |= _S_IREAD;
    if (st.st_mode & S_IWUSR) mode |= _S_IWRITE;
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR)) mode |= _S_IEXEC;
    buffer->st_mode = mode;
    buffer->st_size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    buffer->st_modified = st.st_mtim.tv_sec;
    return 0;
}

int _stat(LPCSTR path, struct _stat* buffer) {
    std::u16string w = wide(path);
    return path ? _wstat(w.c_str(), buffer) : -1;
}

}  // namespace platform::win32
