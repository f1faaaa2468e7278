// Read-only bytes of a media file or memory block for the probes and sniffers.
#include "medialib/media_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/utf16.h"
#include "platform/dshow/media_filters.h"

namespace medialib {

std::string HostPathOf(LPCWSTR path) {
    if (!path || !*path) return {};
    return platform::dshow::MediaHostPath(std::u16string(path));
}

MediaBytes::~MediaBytes() {
    if (fd_ >= 0) ::close(fd_);
}

// The new file replaces the current source only after it has opened and proved to be a regular
// file, so a failed call leaves the object as it was.
bool MediaBytes::open(LPCWSTR path) {
    std::string host = HostPathOf(path);
    if (host.empty()) return false;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    open_ = true;
    return true;
}

size_t MediaBytes::read(uint64_t offset, void* out, size_t count) const {
    if (!open_ || offset >= size_ || count == 0) return 0;
    uint64_t left = size_ - offset;
    // The count is cut to what is left: 20 bytes asked at offset 90 of 100 give 10.
    if (count > left) count = static_cast<size_t>(left);
    // No descriptor on an open object means it was built over a memory block.
    if (fd_ < 0) {
        std::memcpy(out, memory_.data() + offset, count);
        return count;
    }
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(out);
    while (done < count) {
        // pread may deliver less than asked, hence the loop. It takes its own offset, so reads
        // share no file position. An error or early end returns the bytes copied so far.
        ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace medialib
