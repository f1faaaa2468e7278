// Unix-socket plumbing shared by the device host and its clients.
#include "platform/ks/device_host_socket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::ks::wire {

// Finds the socket path, opens stream sockets whose peer has this process's effective uid, and
// moves exact byte counts over them. connectTo hands the open descriptor to its caller, who must
// close it, while probe goes through the same steps only to classify the result and closes its
// socket again. The send and receive loops continue after partial transfers and EINTR, so true
// means the full count was moved. The descriptor variants attach or collect a file descriptor
// alongside ordinary bytes.
std::string socketPath() {
    if (const char* env = std::getenv("KV_DEVICE_SOCKET"); env && *env) return env;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/kvdevhost.socket";
    return "/tmp/kvdevhost-" + std::to_string(geteuid()) + "/kvdevhost.socket";
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    // The kernel records these credentials for the connection, so the peer cannot choose them. A
    // failed call or a length other than a full ucred counts as a different user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) return false;
    return cred.uid == geteuid();
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null: with the 108-byte sun_path of Linux, 107
    // characters pass and 108 are refused. The copy below takes size + 1 bytes and relies on this.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The peer check runs only once connect has succeeded, and failing either one closes the
    // socket, so no descriptor leaks with the -1.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || !peerIsSameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

Probe probe(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return Probe::Nothing;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Probe::Nothing;
    Probe result = Probe::Nothing;
    // A failed connect leaves its reason in errno, which is read before close can overwrite it.
    // Reasons other than EACCES and EPERM, such as a missing socket file, stay Nothing.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        result = peerIsSameUser(fd) ? Probe::Answers : Probe::OtherUser;
    } else if (errno == EACCES || errno == EPERM) {
        // The socket or its folder is closed to us: it is another user's.
        result = Probe::OtherUser;
    }
    close(fd);
    return result;
}

std::string unreachableText(const std::string& path, const std::string& hint) {
    // This makes a fresh connection attempt, so the text reflects the moment of the call and not
    // an earlier failure the client saw.
    if (probe(path) == Probe::OtherUser) return "the device host at " + path + " serves another user";
    return "no device host answers at " + path + (hint.empty() ? "" : " " + hint);
}

bool sendAll(int fd, const void* a, size_t aSize, const void* b, size_t bSize) {
    iovec parts[2] = {{const_cast<void*>(a), aSize}, {const_cast<void*>(b), bSize}};
    int first = 0;
    while (first < 2) {
        // Empty parts are stepped over, so two empty parts return true without a system call.
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = static_cast<size_t>(2 - first);
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; without it SIGPIPE could end the
        // process.
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<size_t>(n);
        // Takes the sent bytes off the front. With parts of 8 and 100 bytes and n = 50, the first
        // part is used up, left becomes 42, and the second resumes at offset 42 with 58 bytes to
        // go. If all 108 went out, first reaches 2 and the check after this loop keeps parts[2]
        // from being touched.
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            parts[first].iov_len = 0;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

bool sendWithDescriptor(int fd, const void* data, size_t size, int pass) {
    // On a stream socket a descriptor has to travel with at least one byte of data.
    if (size == 0) return false;
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts for the buffer.
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pass, sizeof(int));
    ssize_t n;
    do {
        n = sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    const auto sent = static_cast<size_t>(n);
    // The descriptor left with the first chunk, so the rest goes as plain bytes; attaching it
    // again would deliver a second copy. The caller still owns its own `pass`.
    return sent == size || sendAll(fd, static_cast<const char*>(data) + sent, size - sent);
}

bool recvAllWithDescriptor(int fd, void* out, size_t size, int* passed) {
    *passed = -1;
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        iovec part{p, size};
        // Buffer and header are set up anew on each pass because recvmsg overwrites
        // msg_controllen. There is room for several descriptors, so extras can be collected and
        // closed.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // The header part is subtracted before dividing: a payload of 8 bytes means two
            // descriptors.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int got = -1;
                std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // The first descriptor wins across all passes of the outer loop, not just within
                // one recvmsg.
                if (*passed < 0) {
                    *passed = got;
                } else {
                    close(got);
                }
            }
        }
        // A descriptor already received is closed on failure, so the caller owns *passed only when
        // the result is true.
        if (n <= 0) {
            if (*passed >= 0) close(*passed);
            *passed = -1;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A size of 0 succeeds without reading. After false, `out` may already hold part of the data.
bool recvAll(int fd, void* out, size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Keeps the stream at a message boundary when a payload is not wanted. 10000 bytes go as 4096,
// 4096 and 1808.
bool discard(int fd, size_t size) {
    char sink[4096];
    while (size > 0) {
        const size_t n = size < sizeof(sink) ? size : sizeof(sink);
        if (!recvAll(fd, sink, n)) return false;
        size -= n;
    }
    return true;
}

}  // namespace platform::ks::wire
