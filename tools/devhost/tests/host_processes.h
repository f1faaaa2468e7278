// Test helpers for runs through the device host: child processes with their output in a log, waits
// that poll under a generous hang guard (never a timed assertion), and the growing Y4M clip a
// kvcapture writes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace devhost_test {

inline constexpr int kGuardSeconds = 120;

// Starts `args` (a path first) with stdout and stderr in `log`.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (FILE* f = std::fopen(log.c_str(), "w")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 (after killing it) when the process outlives the guard.
inline int WaitExit(pid_t pid, int seconds = kGuardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls `done`; false when the guard runs out first.
inline bool WaitFor(const std::function<bool()>& done, int seconds = kGuardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Complete I420 frames of a Y4M file that may still be growing, and their mean luma.
struct Clip {
    std::string bytes;
    size_t start = 0;
    size_t frameBytes = 0;
    size_t frames() const {
        return start && bytes.size() > start ? (bytes.size() - start) / (frameBytes + 6) : 0;
    }
    double meanLuma(size_t frame, size_t luma) const {
        const size_t at = start + frame * (frameBytes + 6) + 6;
        double sum = 0;
        for (size_t i = 0; i < luma; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
        return sum / static_cast<double>(luma);
    }
};

inline Clip ReadClip(const std::string& path, int width, int height) {
    Clip c;
    c.bytes = ReadFile(path);
    const size_t eol = c.bytes.find('\n');
    c.start = eol == std::string::npos ? 0 : eol + 1;
    c.frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    return c;
}

}  // namespace devhost_test
