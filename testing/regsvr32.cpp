// Runs the registration tool for tests.
#include "testing/regsvr32.h"

#include <spawn.h>
#include <sys/wait.h>

// Runs a program to its end with one environment variable replaced and the rest of this process's
// environment passed on. The change is made in a copy, so the caller's own environment stays as it
// was.
extern char** environ;

namespace kv::testing {

int RunRegsvr32(const std::string& program, const std::string& stateDir, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<std::string> env{"KV_STATE_DIR=" + stateDir};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KV_STATE_DIR=", 0) != 0) env.push_back(*e);
    std::vector<char*> argv, envp;
    // Pointers are taken once both string vectors are complete, since growing them could move the
    // strings.
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kv::testing
