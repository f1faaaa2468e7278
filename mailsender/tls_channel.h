// TLS on an SMTP connection after STARTTLS (OpenSSL over memory buffers: the socket stays ours, so
// every wait is bounded and a closed peer never raises SIGPIPE).
#pragma once

#include <cstddef>
#include <string>

#include "platform/net/winsock.h"

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;

class TlsChannel {
  public:
    explicit TlsChannel(platform::net::SOCKET socket);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Client handshake. With a CA file the server's certificate must chain to it and name the
    // host; without one the link is encrypted but the peer is not authenticated (opportunistic TLS,
    // as port 25 peers commonly offer it). False with a reason (no secret in it) on failure.
    bool Handshake(const std::string& host, const std::string& caFile, int timeoutMs, std::string* reason);
    // Every byte or SOCKET_ERROR.
    int Send(const char* data, std::size_t size, int timeoutMs);
    // Like recvWithTimeout: bytes read, 0 when the peer closed, SOCKET_ERROR on failure or time-out.
    int Receive(char* data, int size, int timeoutMs);
    // Sends close_notify, best effort.
    void Shutdown(int timeoutMs);

  private:
    // Hands what OpenSSL wrote to the socket.
    bool Flush(int timeoutMs);
    // Reads from the socket into OpenSSL's input; false on time-out, failure or close.
    bool Fill(int timeoutMs);
    // Continues an operation after SSL_ERROR_WANT_*; false when it cannot.
    bool Advance(int result, int timeoutMs);

    platform::net::SOCKET socket_;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bio_st* input_ = nullptr;   // socket -> OpenSSL
    bio_st* output_ = nullptr;  // OpenSSL -> socket
    bool closed_ = false;
};
