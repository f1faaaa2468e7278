// Child processes for tests: started with their output in a log, waited for under a generous hang guard
// (never a timed assertion), and polls that give up only when the guard runs out.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::testing {

inline constexpr int kGuardSeconds = 120;

// Starts `args` (a path first) with stdout and stderr in `log`; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log);
// The exit code (128 + signal when killed), or -1 (after killing it) when the process outlives the guard.
int WaitExit(pid_t pid, int seconds = kGuardSeconds);
// Sends SIGTERM and reaps the process; nothing for pid <= 0.
void Stop(pid_t pid);
// Polls `done`; false when the guard runs out first.
bool WaitFor(const std::function<bool()>& done, int seconds = kGuardSeconds);
// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Runs a shell command; its standard output, and its exit code in *status when given.
std::string RunShell(const std::string& command, int* status = nullptr);
// Runs a shell command with its output passed through; its exit code, -1 when it did not exit.
int ShellStatus(const std::string& command);

}  // namespace kv::testing
