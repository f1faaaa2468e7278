// File streams: regular files read in place, written through a private sibling renamed on commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

#include "platform/pixfileio/pixfileio.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixfileio {
namespace {

// One open file. procs has to stay the first member: callers hold only a pointer to it, and self()
// casts that back to the whole object. temp is non-empty only while an uncommitted sibling exists
// on disk.
struct StdStream {
    StreamProcs procs;
    int fd = -1;
    bool writing = false;
    bool failed = false;  // a write or seek went wrong: the file must not be committed
    std::string target;
    std::string temp;
};

StdStream* self(StreamProcs* s) {
    return reinterpret_cast<StdStream*>(s);
}

int32_t stdRead(StreamProcs* s, void* buffer, int32_t count) {
    auto* st = self(s);
    if (count <= 0 || !buffer) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    // read() may deliver less than asked, so it is repeated until the count is reached. A short
    // result means end of file or an error; the caller can't tell which from the number.
    while (done < count) {
        const ssize_t n = read(st->fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t stdWrite(StreamProcs* s, const void* buffer, int32_t count) {
    auto* st = self(s);
    if (count <= 0 || !buffer || !st->writing) return 0;
    // Positions are int32: the file may not grow past what a seek can name.
    const off_t at = lseek(st->fd, 0, SEEK_CUR);
    // With the position at 2147483640, 7 bytes still fit, while 8 would end at 2147483648 and are
    // refused before anything is written.
    if (at < 0 || at + count > INT32_MAX) {
        st->failed = true;
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = write(st->fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The bytes that did go out are still reported, but the flag makes the later commit
            // fail.
            st->failed = true;
            break;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t stdSeek(StreamProcs* s, int32_t offset, int32_t origin) {
    auto* st = self(s);
    // An unknown origin becomes -1, which is caught before lseek sees it.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    const off_t at = lseek(st->fd, offset, whence);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

std::string toPath(const char16_t* name) {
    if (!name || *name == 0) return {};
    // Room for four bytes per UTF-16 unit plus a terminator, then cut to the length the conversion
    // returns: a three-unit name starts with 13 bytes.
    std::string out(static_cast<size_t>(platform::pixpltfm::pixStrLen(name)) * 4 + 1, '\0');
    out.resize(static_cast<size_t>(
        platform::pixpltfm::pixStrToCStr(out.data(), static_cast<int32_t>(out.size()), name)));
    return out;
}

int openForReading(const std::string& path) {
    // Without waiting on a pipe or a device before it is known to be a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    // Sizes past INT32_MAX are refused because stream positions are int32. F_SETFL with 0 clears
    // O_NONBLOCK again; the access mode isn't affected by it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The temporary sibling in the target's folder, with the target's permission bits when it exists.
int openSibling(const std::string& target, std::string& temp) {
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    // A file marked read-only is refused even where the caller could write it anyway (root).
    const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (exists && (!S_ISREG(st.st_mode) || readOnly || access(target.c_str(), W_OK) != 0)) return -1;
    // When stat fails, the condition above stops at exists and access() is not run, so errno is
    // still the one from stat. Only a missing file counts as new.
    if (!exists && errno != ENOENT) return -1;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    // "/a/b.png" gives "/a/.b.png.XXXXXX", whose X's mkostemp replaces in place. Sharing the
    // folder keeps the later rename within one file system.
    temp = folder + "." + leaf + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. With 022 a new file
        // gets 0666 & ~022 = 0644, instead of the 0600 mkostemp gives.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

// The caller owns the result and releases it with pixIODestroyStdStream. For writing, the target
// stays untouched until pixIOCommitStdStream.
StreamProcs* pixIOCreateStdStream(const char16_t* fileName, int32_t mode) {
    if (mode != kStreamRead && mode != kStreamWrite) return nullptr;
    const std::string path = toPath(fileName);
    if (path.empty()) return nullptr;
    auto* st = new (std::nothrow) StdStream;
    if (!st) return nullptr;
    st->procs = {stdRead, stdWrite, stdSeek};
    st->writing = mode == kStreamWrite;
    st->target = path;
    st->fd = st->writing ? openSibling(path, st->temp) : openForReading(path);
    if (st->fd < 0) {
        delete st;
        return nullptr;
    }
    return &st->procs;
}

int32_t pixIOCommitStdStream(StreamProcs* stream) {
    auto* st = self(stream);
    if (!st || !st->writing || st->temp.empty()) return kPixIOErrWrite;
    // The data is flushed before the rename, so the target name doesn't move to contents that
    // aren't on disk yet.
    if (st->failed || fsync(st->fd) != 0 || rename(st->temp.c_str(), st->target.c_str()) != 0)
        return kPixIOErrWrite;
    // An empty temp tells the destroy call that there is nothing to unlink, and makes a second
    // commit return an error.
    st->temp.clear();
    return 0;
}

void pixIODestroyStdStream(StreamProcs* stream) {
    auto* st = self(stream);
    if (!st) return;
    if (st->fd >= 0) close(st->fd);
    // Destroying without a commit is the rollback: the sibling goes and the old target remains.
    if (st->writing && !st->temp.empty()) unlink(st->temp.c_str());
    delete st;
}

}  // namespace platform::pixfileio
