// WinSock calls on POSIX sockets.
#include "platform/net/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

// One value per thread, as WinSock has it. It is set on failure and not cleared by a later
// success, so it means something only right after a call that failed.
thread_local int lastError = 0;

// EAGAIN counts as a time-out, so a plain recv on a non-blocking socket with no data reports
// WSAETIMEDOUT. Codes without a case become WSAEINVAL.
int fromErrno(int e) {
    switch (e) {
        case ETIMEDOUT:
        case EAGAIN:
            return WSAETIMEDOUT;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EBADF:
        case ENOTSOCK:
            return WSAENOTSOCK;
        default:
            return WSAEINVAL;
    }
}

int fail(int error) {
    // Callers pass the errno already translated. SOCKET_ERROR has the same value as
    // INVALID_SOCKET, so socket can return this result too.
    lastError = error;
    return SOCKET_ERROR;
}

// 1 ready, 0 timed out, -1 error.
int waitFor(SOCKET s, short events, int timeoutMs) {
    pollfd p{s, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // An error or hang-up on the socket also counts as ready, and the call that follows the
        // wait then reports it.
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
}

}  // namespace

int WSAStartup(std::uint16_t version, WSADATA* data) {
    // A null data is accepted. The requested version is echoed back, with 2.2 as the highest.
    if (data) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = version;
        data->wHighVersion = MAKEWORD_NET(2, 2);
        std::strcpy(data->szDescription, "POSIX sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    return 0;
}

int WSACleanup() {
    return 0;
}

int WSAGetLastError() {
    return lastError;
}

SOCKET socket(int family, int type, int protocol) {
    // Close-on-exec keeps the socket from being inherited by programs this process starts.
    int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) return fail(fromErrno(errno));
    return s;
}

int closesocket(SOCKET s) {
    // Not retried after EINTR: on Linux the descriptor is already released, and a second close
    // could hit one just opened by another thread.
    if (::close(s) != 0) return fail(fromErrno(errno));
    return 0;
}

int gethostname(char* name, int size) {
    if (!name || size <= 0 || ::gethostname(name, static_cast<std::size_t>(size)) != 0)
        return fail(WSAEINVAL);
    // A name cut to fit may come back without its terminator, so the last byte is set here. The
    // check above ensures that size is at least 1.
    name[size - 1] = '\0';
    return 0;
}

int send(SOCKET s, const char* data, int size, int flags) {
    ssize_t n;
    do n = ::send(s, data, static_cast<std::size_t>(size), flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(fromErrno(errno));
    // May be less than size. sendAll is the call that goes on until everything is sent.
    return static_cast<int>(n);
}

int recv(SOCKET s, char* data, int size, int flags) {
    ssize_t n;
    do n = ::recv(s, data, static_cast<std::size_t>(size), flags);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(fromErrno(errno));
    return static_cast<int>(n);
}

bool resolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the copy into a sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
        lastError = WSAHOST_NOT_FOUND;
        return false;
    }
    std::memcpy(&out, list->ai_addr, sizeof out);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    out.sin_port = htons(port);
    ::freeaddrinfo(list);
    return true;
}

int connectWithTimeout(SOCKET s, const sockaddr_in& to, int timeoutMs) {
    int flags = ::fcntl(s, F_GETFL);
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait can be
    // bounded by poll.
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return fail(fromErrno(errno));
    int r = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    int error = 0;
    if (r != 0) {
        if (errno != EINPROGRESS) {
            error = fromErrno(errno);
        } else {
            int w = waitFor(s, POLLOUT, timeoutMs);
            if (w == 0) {
                error = WSAETIMEDOUT;
            } else if (w < 0) {
                error = fromErrno(errno);
            } else {
                // Writable means only that the attempt has ended. SO_ERROR tells whether it
                // succeeded, with 0 for a connection.
                int so = 0;
                socklen_t len = sizeof so;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &so, &len);
                if (so != 0) error = fromErrno(so);
            }
        }
    }
    // The socket stays non-blocking: every later wait is bounded by poll.
    if (error != 0) return fail(error);
    return 0;
}

int sendAll(SOCKET s, const char* data, std::size_t size, int timeoutMs) {
    // The time limit starts again for each wait, so the whole transfer may take longer than
    // timeoutMs. After a failure, part of the data may already have been sent.
    while (size > 0) {
        int w = waitFor(s, POLLOUT, timeoutMs);
        if (w == 0) return fail(WSAETIMEDOUT);
        if (w < 0) return fail(fromErrno(errno));
        // MSG_DONTWAIT sends what fits now, even on a blocking socket, so the wait stays in poll
        // and under its limit.
        ssize_t n = ::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(fromErrno(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int recvWithTimeout(SOCKET s, char* data, int size, int timeoutMs) {
    for (;;) {
        int w = waitFor(s, POLLIN, timeoutMs);
        if (w == 0) return fail(WSAETIMEDOUT);
        if (w < 0) return fail(fromErrno(errno));
        ssize_t n = ::recv(s, data, static_cast<std::size_t>(size), MSG_DONTWAIT);
        if (n < 0) {
            // The socket may turn out to have nothing to read after all, in which case the wait
            // begins again.
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(fromErrno(errno));
        }
        return static_cast<int>(n);
    }
}

}  // namespace platform::net
