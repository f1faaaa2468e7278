// Shared set-up of the mail job tests: a private folder with its own settings, data and drive
// roots (so the data protection key and drafts stay inside it), job files, and runs of a program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace jobtest {

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s += k[c >> 4];
        s += k[c & 15];
    }
    return s;
}

inline std::string randomBytes(std::size_t n, unsigned seed) {
    std::string b(n, '\0');
    std::mt19937 rng(seed);
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
}

inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs a program with an argument vector (no shell) and waits for it.
inline RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                     const std::string& cwd = {}) {
    RunResult r;
    int out[2];
    if (::pipe(out) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = extraEnv;
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    for (char** p = environ; *p; ++p) envp.push_back(*p);
    envp.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (spawned != 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Every test gets a fresh folder; the environment points the platform's per-user folders into it.
class JobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = folder_.path();
        for (const char* sub : {"/config", "/data", "/state", "/files", "/temp"})
            ASSERT_EQ(::mkdir((dir_ + sub).c_str(), 0700), 0);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        ::setenv("KV_STATE_DIR", (dir_ + "/state").c_str(), 1);
        ::setenv("KV_FILE_ROOT", (dir_ + "/files").c_str(), 1);
        ::setenv("KV_TEMP_DIR", (dir_ + "/temp").c_str(), 1);
        platform::win32::resetDriveMap();
    }
    // A job file holding the lines of the section "MAIL".
    std::string Job(const std::string& name, const std::string& lines, mode_t mode = 0600) {
        std::string path = dir_ + "/" + name;
        writeFile(path, "[MAIL]\n" + lines, mode);
        return path;
    }
    kv::testing::TempFolder folder_{"mailjob"};
    std::string dir_;
};

inline bool aiosmtpdAvailable() {
    return std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") == 0;
}

}  // namespace jobtest
