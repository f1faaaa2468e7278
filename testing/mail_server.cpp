// The SMTP peer for tests as a child process.
#include "testing/mail_server.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/tools.h"

// Runs a Python script as a child with two pipes, one as its input and one as its output. The
// constructor blocks until the first output line, which carries the port; ReadLine then hands out
// the later lines. The destructor closes the input first and then waits for the exit.
extern char** environ;

namespace kv::testing {

MailServer::MailServer(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // If the child kept this write end of its own input, it would not see end of file when the
    // parent closes stdin_.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(KV_SOURCE_DIR) + "/mailsender/tests/data/smtp_peer.py";
    std::vector<std::string> all = {"/usr/bin/python3", script};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent gives up the child's ends after the spawn; holding out[1] would keep ReadLine
    // from reaching the end of output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
    std::string first = ReadLine();
    // "PORT 2525" gives 2525; another first line leaves the port 0.
    if (first.rfind("PORT ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(first.substr(5)));
}

MailServer::~MailServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
        int status;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_) std::fclose(stdout_);
}

std::string MailServer::ReadLine() {
    std::string line;
    if (!stdout_) return line;
    // An int keeps EOF apart from a 0xFF byte.
    int c;
    while ((c = std::fgetc(stdout_)) != EOF && c != '\n') line += static_cast<char>(c);
    return line;
}

bool MailServer::Available() {
    static const bool available = HavePythonModule("aiosmtpd");
    return available;
}

}  // namespace kv::testing
