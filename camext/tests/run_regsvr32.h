// The real registration tool (KV_REGSVR32) run as the tests' installer: a child process that shares the
// test's state directory. Answers its exit code, -1 when it could not run or did not exit.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/win32/registry.h"

extern char** environ;

namespace kvtest {

inline int RunRegsvr32(std::vector<std::string> args) {
    args.insert(args.begin(), KV_REGSVR32);
    std::vector<std::string> env{"KV_STATE_DIR=" + platform::win32::registryStateDirectory()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KV_STATE_DIR=", 0) != 0) env.push_back(*e);
    std::vector<char*> argv, envp;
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

}  // namespace kvtest
