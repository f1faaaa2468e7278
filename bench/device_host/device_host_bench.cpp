// CPU per 640x480 frame: kvcapture with a driver of its own against kvcapture through a device host,
// the host's CPU counted in. Each capture is a whole run (driver bring-up included on both roads); CPU
// is the processes' user and system time.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/device_host_socket.h"

namespace {

constexpr int kFrames = 150;

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> CaptureArgs(const std::string& output) {
    return {KV_CAPTURE, "--frames", std::to_string(kFrames), "--size", "640x480", "--output", output};
}

// One in-process capture, CPU seconds.
double CaptureInProcess(const std::string& output, bool* ok) {
    const double before = ChildrenCpuSeconds();
    *ok = Wait(Spawn(CaptureArgs(output))) == 0 && *ok;
    return ChildrenCpuSeconds() - before;
}

// One capture through a host started for it, CPU seconds of both processes.
double CaptureThroughHost(const std::string& socket, const std::string& output, bool* ok) {
    const double before = ChildrenCpuSeconds();
    const pid_t host = Spawn({KV_DEVHOST, "--socket", socket});
    for (int i = 0; i < 30000; ++i) {
        const int fd = platform::ks::wire::connectTo(socket);
        if (fd >= 0) {
            close(fd);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> args = CaptureArgs(output);
    args.insert(args.begin() + 1, "--device");
    *ok = Wait(Spawn(args)) == 0 && *ok;
    kill(host, SIGTERM);
    Wait(host);
    return ChildrenCpuSeconds() - before;
}

// The two roads alternate within each iteration, so load on the machine falls on both alike; the
// manual time is the host road's CPU, the counters give both per frame and their ratio.
void BM_CpuPerFrame640x480(benchmark::State& state) {
    const std::string socket = "/tmp/kvdevhost_bench.socket";
    const std::string local = "/tmp/kvdevhost_bench_local.y4m", hosted = "/tmp/kvdevhost_bench_host.y4m";
    setenv("KV_DEVICE_SOCKET", socket.c_str(), 1);
    double inProcess = 0, throughHost = 0;
    bool ok = true;
    for (auto _ : state) {
        inProcess += CaptureInProcess(local, &ok);
        const double host = CaptureThroughHost(socket, hosted, &ok);
        throughHost += host;
        state.SetIterationTime(host);
    }
    if (!ok) state.SkipWithError("a capture failed");
    std::remove(local.c_str());
    std::remove(hosted.c_str());
    const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = inProcess * 1000 / frames;
    state.counters["through_host_ms"] = throughHost * 1000 / frames;
    state.counters["ratio"] = inProcess > 0 ? throughHost / inProcess : 0;
}

}  // namespace

BENCHMARK(BM_CpuPerFrame640x480)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
