// File reads and atomic writes on the host file system.
#include "platform/qwikit/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"

namespace platform::qwikit {

// Translates Windows paths to host paths and moves whole files between disk and memory. A path
// that cannot be translated becomes an empty string, which the read and write functions refuse, so
// callers may chain the calls without a check between them. Reads size their buffer from fstat,
// and writes go to a temporary file that is renamed into place.
std::string HostPathOf(LPCWSTR windowsPath) {
    if (!windowsPath || !*windowsPath) return {};
    std::string host;
    if (win32::toLinuxPath(std::u16string_view(windowsPath), host) != 0) return {};
    return host;
}

std::string HostPathOf(LPCSTR windowsPath) {
    if (!windowsPath || !*windowsPath) return {};
    const std::u16string wide = base::toUtf16(windowsPath);
    return HostPathOf(wide.c_str());
}

std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& hostPath, size_t maxBytes) {
    if (hostPath.empty()) return std::nullopt;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The size is checked before the buffer is allocated; a file of exactly maxBytes is still
    // accepted.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // One read may return fewer bytes than asked, so the loop continues until the buffer is full;
    // a call interrupted by a signal is repeated.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Trims the buffer if the file became shorter after fstat.
    bytes.resize(got);
    return bytes;
}

std::optional<std::vector<uint8_t>> ReadHostFilePrefix(const std::string& hostPath, size_t maxBytes) {
    if (hostPath.empty()) return std::nullopt;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Unlike ReadHostFile, a larger file is cut to maxBytes instead of refused.
    std::vector<uint8_t> bytes(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool WriteHostFileAtomically(const std::string& hostPath, std::span<const uint8_t> bytes, bool flush) {
    if (hostPath.empty()) return false;
    const size_t slash = hostPath.rfind('/');
    // The folder is needed for the final sync: "pic.bmp" gives ".", "/pic.bmp" gives "/".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkstemp replaces the six X characters in place, so temp then holds the real name.
    std::string temp = hostPath + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t put = 0;
    while (ok && put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        put += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, hence the chmod. Data is synced before
    // the rename, so the new name cannot reach the disk ahead of its contents.
    ok = ok && ::fchmod(fd, 0644) == 0 && (!flush || ::fsync(fd) == 0);
    // close stands first so that it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), hostPath.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (!flush) return true;
    // Syncing the folder makes the rename itself durable. It is best effort: the new file is
    // already in place, so a failure here does not change the result.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace platform::qwikit
