// TLS channel over OpenSSL with memory buffers.
#include "mailsender/tls_channel.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>

using namespace platform::net;

namespace {

// Runs the client side of TLS over a connected socket while OpenSSL itself sees only two memory
// buffers. Incoming bytes go from the socket to the input buffer and outgoing records from the
// output buffer to the socket, so the timeouts stay with the socket calls. The handshake, sending
// and receiving share one pattern: try the OpenSSL call, let Advance move the bytes it needs, try
// again. Handshake must succeed before data can be sent or received.
constexpr std::size_t kChunk = 16 * 1024;

bool isIpAddress(const std::string& host) {
    in_addr a{};
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// Takes the oldest queued error and drops the rest. An empty queue, as after a timeout, gives the
// general text.
std::string lastSslError() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "handshake failed";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

}  // namespace

TlsChannel::TlsChannel(SOCKET socket) : socket_(socket) {}

// The socket is not closed here; that is left to its owner.
TlsChannel::~TlsChannel() {
    // The memory buffers belong to the SSL object once set.
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
}

bool TlsChannel::Handshake(const std::string& host, const std::string& caFile, int timeoutMs,
                           std::string* reason) {
    auto fail = [&](std::string why) {
        if (reason) *reason = std::move(why);
        return false;
    };
    // SSL_get_error also looks at the thread's error queue, so old entries would distort its
    // answer.
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) return fail(lastSslError());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    if (!caFile.empty()) {
        if (SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1)
            return fail("cannot load the CA file");
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    }
    ssl_ = SSL_new(context_);
    if (!ssl_) return fail(lastSslError());
    input_ = BIO_new(BIO_s_mem());
    output_ = BIO_new(BIO_s_mem());
    if (!input_ || !output_) {
        // The SSL object does not own the buffers yet, so they must be freed here.
        if (input_) BIO_free(input_);
        if (output_) BIO_free(output_);
        input_ = output_ = nullptr;
        return fail("out of memory");
    }
    SSL_set_bio(ssl_, input_, output_);
    if (isIpAddress(host)) {
        // An address is checked against the certificate's IP entries; server name indication
        // carries host names only, so none is sent for it.
        if (!caFile.empty()) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        if (!caFile.empty()) SSL_set1_host(ssl_, host.c_str());
    }
    SSL_set_connect_state(ssl_);
    for (;;) {
        int r = SSL_do_handshake(ssl_);
        if (r == 1) break;
        if (!Advance(r, timeoutMs)) {
            long verify = SSL_get_verify_result(ssl_);
            if (!caFile.empty() && verify != X509_V_OK)
                return fail(std::string("certificate not accepted: ") +
                            X509_verify_cert_error_string(verify));
            return fail(lastSslError());
        }
    }
    // The last handshake records may still be in the output buffer when OpenSSL reports success.
    return Flush(timeoutMs) ? true : fail("send failed");
}

bool TlsChannel::Flush(int timeoutMs) {
    char buffer[kChunk];
    for (;;) {
        int n = BIO_read(output_, buffer, sizeof buffer);
        if (n <= 0) return true;
        if (sendAll(socket_, buffer, static_cast<std::size_t>(n), timeoutMs) != 0) return false;
    }
}

bool TlsChannel::Fill(int timeoutMs) {
    char buffer[kChunk];
    int n = recvWithTimeout(socket_, buffer, sizeof buffer, timeoutMs);
    if (n <= 0) {
        // Remembered so that Receive can report an end of stream instead of an error.
        if (n == 0) closed_ = true;
        return false;
    }
    return BIO_write(input_, buffer, n) == n;
}

// True means the failed OpenSSL call is worth repeating.
bool TlsChannel::Advance(int result, int timeoutMs) {
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            // Flush first: the peer cannot answer records it has not received, and Fill would wait
            // in vain.
            return Flush(timeoutMs) && Fill(timeoutMs);
        case SSL_ERROR_WANT_WRITE:
            return Flush(timeoutMs);
        default:
            return false;
    }
}

int TlsChannel::Send(const char* data, std::size_t size, int timeoutMs) {
    if (!ssl_) return SOCKET_ERROR;
    while (size > 0) {
        // 40000 bytes go out as 16384, 16384 and 7232.
        int piece = static_cast<int>(size < kChunk ? size : kChunk);
        int r = SSL_write(ssl_, data, piece);
        if (r > 0) {
            data += r;
            size -= static_cast<std::size_t>(r);
            if (!Flush(timeoutMs)) return SOCKET_ERROR;
            continue;
        }
        if (!Advance(r, timeoutMs)) return SOCKET_ERROR;
    }
    return 0;
}

// Returns the bytes read, 0 when the peer closed, or SOCKET_ERROR, which includes a timeout.
int TlsChannel::Receive(char* data, int size, int timeoutMs) {
    if (!ssl_) return SOCKET_ERROR;
    for (;;) {
        // Read before waiting, since one Fill can bring in several records.
        int r = SSL_read(ssl_, data, size);
        if (r > 0) return r;
        int error = SSL_get_error(ssl_, r);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!Advance(r, timeoutMs)) return closed_ ? 0 : SOCKET_ERROR;
    }
}

void TlsChannel::Shutdown(int timeoutMs) {
    if (!ssl_ || closed_) return;
    // Sends the closing alert without waiting for the peer's; 0 means just that.
    if (SSL_shutdown(ssl_) >= 0) Flush(timeoutMs);
    ERR_clear_error();
}
