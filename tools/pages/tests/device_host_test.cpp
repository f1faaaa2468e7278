// The pages through the device host: a slider moved on the Picture page of kvpages --device changes
// the picture that a running kvcapture --device delivers. Waits poll with generous hang guards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kGuardSeconds = 120;

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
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

int WaitExit(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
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

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Complete I420 frames of a Y4M file that may still be growing, and their mean luma.
struct Clip {
    std::string bytes;
    size_t start = 0, frameBytes = 0;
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

Clip ReadClip(const std::string& path, int width, int height) {
    Clip c;
    c.bytes = ReadFile(path);
    const size_t eol = c.bytes.find('\n');
    c.start = eol == std::string::npos ? 0 : eol + 1;
    c.frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    return c;
}

TEST(PagesThroughTheDeviceHost, BrightnessSliderChangesTheRunningCapture) {
    char pattern[] = "/tmp/kvpages_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, socket = dir + "/host.socket";
    setenv("KV_DEVICE_SOCKET", socket.c_str(), 1);
    setenv("KV_STATE_DIR", (dir + "/state").c_str(), 1);  // kvpages installs into the shared registry
    const pid_t host = Spawn({KV_DEVHOST, "--socket", socket}, dir + "/host.log");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket); })) << ReadFile(dir + "/host.log");
    const std::string part = dir + "/clip.y4m.part";
    const pid_t capturing = Spawn({KV_CAPTURE, "--device", "--frames", "1000000", "--size", "160x120",
                                   "--format", "i420", "--output", dir + "/clip.y4m"},
                                  dir + "/capture.log");
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= 5; }))
        << ReadFile(dir + "/capture.log");
    Clip before = ReadClip(part, 160, 120);
    const size_t setAt = before.frames();
    const double lumaBefore = before.meanLuma(setAt - 1, 160 * 120);

    EXPECT_EQ(
        WaitExit(Spawn({KV_PAGES, "--device", "--headless", "--script", KV_SCRIPT}, dir + "/pages.log")), 0)
        << ReadFile(dir + "/pages.log");
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= setAt + 10; }));
    Clip after = ReadClip(part, 160, 120);
    EXPECT_GT(after.meanLuma(after.frames() - 1, 160 * 120), lumaBefore + 5);

    kill(capturing, SIGKILL);
    waitpid(capturing, nullptr, 0);
    kill(host, SIGTERM);
    WaitExit(host);
    std::filesystem::remove_all(dir);
}

}  // namespace
