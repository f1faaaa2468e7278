// WinSock names over POSIX sockets, plus bounded waits for the callers that need them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAENOTSOCK = 10038;

struct WSADATA {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

constexpr std::uint16_t MAKEWORD_NET(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}

// Always succeeds for versions up to 2.2 (nothing to load on this platform).
int WSAStartup(std::uint16_t version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int gethostname(char* name, int size);
// One send call; SIGPIPE is never raised (MSG_NOSIGNAL).
int send(SOCKET s, const char* data, int size, int flags);
int recv(SOCKET s, char* data, int size, int flags);

// First IPv4 address of a host name or dotted address; false (WSAHOST_NOT_FOUND) when none.
bool resolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& out);
// Connects, waiting at most timeoutMs (negative: as long as the system lets it).
int connectWithTimeout(SOCKET s, const sockaddr_in& to, int timeoutMs);
// Sends every byte or fails (SOCKET_ERROR); each wait for buffer room is bounded by timeoutMs.
int sendAll(SOCKET s, const char* data, std::size_t size, int timeoutMs);
// One receive that waits at most timeoutMs: bytes read, 0 when the peer closed, SOCKET_ERROR
// on failure or time-out (WSAETIMEDOUT).
int recvWithTimeout(SOCKET s, char* data, int size, int timeoutMs);

}  // namespace platform::net
