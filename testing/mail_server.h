// The SMTP peer for tests (mailsender/tests/data/smtp_peer.py, over python3-aiosmtpd) as a child process;
// its report lines are read from a pipe, and closing its input ends it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kv::testing {

class MailServer {
  public:
    // `args` go to the script (e.g. "--tls", "--auth"); the port is the one it reports first.
    explicit MailServer(std::vector<std::string> args = {});
    ~MailServer();
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    // 0 when the peer did not start.
    std::uint16_t Port() const { return port_; }
    // The next report line ("" at the end).
    std::string ReadLine();
    // Whether the peer can run here (python3 with aiosmtpd).
    static bool Available();

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::FILE* stdout_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace kv::testing
