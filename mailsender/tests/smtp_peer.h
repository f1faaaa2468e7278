// The aiosmtpd test peer (tests/data/smtp_peer.py) as a child process; its report lines are read
// from a pipe.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

class SmtpPeer {
  public:
    explicit SmtpPeer(std::vector<std::string> args = {}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string script = std::string(KV_TEST_DATA) + "/smtp_peer.py";
        std::vector<std::string> all = {"/usr/bin/python3", script};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
        std::string first = ReadLine();
        if (first.rfind("PORT ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(first.substr(5)));
    }
    ~SmtpPeer() {
        // Closing its input ends the peer.
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_) std::fclose(stdout_);
    }
    std::uint16_t Port() const { return port_; }
    // The next report line ("" at the end).
    std::string ReadLine() {
        std::string line;
        if (!stdout_) return line;
        int c;
        while ((c = std::fgetc(stdout_)) != EOF && c != '\n') line += static_cast<char>(c);
        return line;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::FILE* stdout_ = nullptr;
    std::uint16_t port_ = 0;
};
