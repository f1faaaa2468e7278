// A one-connection SMTP peer on loopback that answers each command line by a script.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

class ScriptedServer {
  public:
    // Answer for a command line (CR LF removed); "" sends nothing; an answer starting with '\x01'
    // is sent without that byte and the connection closed; the data block (after 354) is given whole
    // with the command "<DATA>".
    using Script = std::function<std::string(const std::string& line)>;

    // keepReceived false: the data block is scanned for its end and dropped (huge messages).
    ScriptedServer(std::string greeting, Script script, bool byteByByte = false, bool keepReceived = true)
        : greeting_(std::move(greeting)),
          script_(std::move(script)),
          byteByByte_(byteByByte),
          keepReceived_(keepReceived) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 1);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedServer() {
        Join();
        ::close(listen_);
    }
    std::uint16_t Port() const { return port_; }
    // Everything the client sent; read after the session ended.
    const std::string& Received() const { return received_; }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    void Send(int c, const std::string& s) {
        if (!byteByByte_) {
            ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
            return;
        }
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (char ch : s) ::send(c, &ch, 1, MSG_NOSIGNAL);
    }
    void Run() {
        int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        if (!greeting_.empty()) Send(c, greeting_);
        std::string buffer;
        bool data = false;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            if (keepReceived_) received_.append(chunk, static_cast<std::size_t>(n));
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (data && !keepReceived_ && buffer.find("\r\n.\r\n") == std::string::npos) {
                // Keep only what could start the end-of-data line.
                buffer.erase(0, buffer.size() > 4 ? buffer.size() - 4 : 0);
                continue;
            }
            for (;;) {
                std::string answer;
                if (data) {
                    auto end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos) break;
                    buffer.erase(0, end + 5);
                    data = false;
                    answer = script_("<DATA>");
                } else {
                    auto end = buffer.find("\r\n");
                    if (end == std::string::npos) break;
                    std::string line = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    answer = script_(line);
                    data = answer.rfind("354", 0) == 0;
                }
                if (!answer.empty() && answer[0] == '\x01') {
                    Send(c, answer.substr(1));
                    ::close(c);
                    return;
                }
                if (!answer.empty()) Send(c, answer);
            }
        }
        ::close(c);
    }

    std::string greeting_;
    Script script_;
    bool byteByByte_;
    bool keepReceived_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
    std::thread thread_;
};

// A plain ESMTP peer: 250 to everything, 354 to DATA, 221 to QUIT.
inline std::string plainAnswer(const std::string& line) {
    if (line.rfind("EHLO", 0) == 0) return "250-test.invalid\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n";
    if (line == "DATA") return "354 go ahead\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    if (line == "AUTH LOGIN") return "502 no\r\n";
    return "250 ok\r\n";
}
