// Files of the file exchange: regular files through POSIX descriptors, paths converted from UTF-16.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {

// Gives whole-transfer reads and writes on regular files through a heap-allocated object that owns
// one descriptor. Opening converts the path, checks the file type and only then creates the
// object. Each transfer that gets past its argument check records its byte count in lastCount,
// which pixFileWait returns without waiting. Closing ends the object's life; deletion works on a
// path alone.
struct PixFileObject {
    int fd = -1;
    uint32_t lastCount = 0;
};

namespace {

bool toPath(const char16_t* path, std::string& out) {
    if (!path || *path == 0) {
        return false;
    }
    // Four bytes of UTF-8 at most for every unit, and the terminator.
    out.assign(static_cast<size_t>(pixStrLen(path)) * 4 + 1, '\0');
    out.resize(static_cast<size_t>(pixStrToCStr(out.data(), static_cast<int32_t>(out.size()), path)));
    return !out.empty();
}

// Asks the open descriptor, not the path, so the answer holds for the very file that will be used.
bool regular(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PixFile pixFileOpen(const char16_t* path, int32_t mode) {
    std::string p;
    if ((mode != kPixFileWrite && mode != kPixFileRead) || !toPath(path, p)) {
        return nullptr;
    }
    // Not truncated, and without waiting on a pipe, before it is known to be a regular file.
    const int flags = mode == kPixFileWrite ? O_WRONLY | O_CREAT : O_RDONLY;
    // The mode 0644 matters only when the call creates the file.
    const int fd = open(p.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // The order matters: truncation comes last, so a rejected file keeps its contents. F_SETFL
    // with 0 restores blocking transfers and leaves close-on-exec set.
    if (!regular(fd) || fcntl(fd, F_SETFL, 0) != 0 || (mode == kPixFileWrite && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    auto* file = new (std::nothrow) PixFileObject;
    if (!file) {
        close(fd);
        return nullptr;
    }
    file->fd = fd;
    return file;
}

int32_t pixFileRead(PixFile file, void* buffer, uint32_t count) {
    if (!file || (!buffer && count > 0)) {
        return 0;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = read(file->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            file->lastCount = done;
            return 0;
        }
        // End of file is a success: 30 bytes left of 100 asked give 1, with lastCount 30.
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    file->lastCount = done;
    return 1;
}

int32_t pixFileWrite(PixFile file, const void* buffer, uint32_t count) {
    if (!file || (!buffer && count > 0)) {
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = write(file->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero progress counts as failure too, otherwise the loop could spin forever.
        if (n <= 0) {
            file->lastCount = done;
            return 0;
        }
        done += static_cast<uint32_t>(n);
    }
    file->lastCount = done;
    return 1;
}

uint32_t pixFileWait(PixFile file) {
    return file ? file->lastCount : 0;
}

int32_t pixFileClose(PixFile file) {
    if (!file) {
        return 0;
    }
    const int rc = close(file->fd);
    // Freed even when close fails, so the handle is dead after either result.
    delete file;
    return rc == 0 ? 1 : 0;
}

int32_t pixFileDelete(const char16_t* path) {
    std::string p;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is refused even when it points to a regular
    // file.
    if (!toPath(path, p) || lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return unlink(p.c_str()) == 0 ? 1 : 0;
}

}  // namespace platform::pixpltfm
