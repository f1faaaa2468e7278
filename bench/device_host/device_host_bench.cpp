// Wall time and CPU per 640x480 frame: kvcapture with a driver of its own against kvcapture through a
// device host. Wall time is the capture loop's as kvcapture reports it (first queued read to last frame
// written); CPU is the processes' user and system time over whole runs, the host's counted in (driver
// bring-up included on both roads).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/device_host_socket.h"

namespace {

constexpr int kFrames = 300;
const char* const kReport = "/tmp/kvdevhost_bench_report.txt";

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `out`: where the child's standard output goes.
pid_t Spawn(const std::vector<std::string>& args, const char* out = "/dev/null") {
    const pid_t pid = fork();
    if (pid == 0) {
        if (FILE* f = std::fopen(out, "w")) dup2(fileno(f), 1);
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

struct Run {
    double cpu = 0;   // seconds
    double wall = 0;  // ms per frame of the capture loop
};

// kvcapture's "<x> ms per frame of wall time", 0 when missing.
double ReportedWallPerFrame() {
    std::ifstream in(kReport);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" ms per frame of wall time");
        if (at == std::string::npos) continue;
        const size_t start = line.rfind(' ', at - 1);
        return std::atof(line.substr(start + 1, at - start - 1).c_str());
    }
    return 0;
}

// One in-process capture.
Run CaptureInProcess(const std::string& output, bool* ok) {
    const double before = ChildrenCpuSeconds();
    *ok = Wait(Spawn(CaptureArgs(output), kReport)) == 0 && *ok;
    return {ChildrenCpuSeconds() - before, ReportedWallPerFrame()};
}

// One capture through a host started for it, CPU of both processes.
Run CaptureThroughHost(const std::string& socket, const std::string& output, bool* ok) {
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
    *ok = Wait(Spawn(args, kReport)) == 0 && *ok;
    const double wall = ReportedWallPerFrame();
    kill(host, SIGTERM);
    Wait(host);
    return {ChildrenCpuSeconds() - before, wall};
}

bool SameFile(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::stringstream sa, sb;
    sa << fa.rdbuf();
    sb << fb.rdbuf();
    return fa && fb && sa.str() == sb.str();
}

// The two roads alternate within each iteration, so load on the machine falls on both alike; the
// manual time is the host road's capture-loop wall time, the counters give both roads' wall time and
// CPU per frame and the ratios (through the host / in-process).
void BM_PerFrame640x480(benchmark::State& state) {
    const std::string socket = "/tmp/kvdevhost_bench.socket";
    const std::string local = "/tmp/kvdevhost_bench_local.y4m", hosted = "/tmp/kvdevhost_bench_host.y4m";
    setenv("KV_DEVICE_SOCKET", socket.c_str(), 1);
    Run inProcess, throughHost;
    bool ok = true, same = true;
    for (auto _ : state) {
        const Run a = CaptureInProcess(local, &ok);
        const Run b = CaptureThroughHost(socket, hosted, &ok);
        same = same && SameFile(local, hosted);
        inProcess.cpu += a.cpu;
        inProcess.wall += a.wall;
        throughHost.cpu += b.cpu;
        throughHost.wall += b.wall;
        state.SetIterationTime(b.wall * kFrames / 1000);
    }
    if (!ok) state.SkipWithError("a capture failed");
    if (!same) state.SkipWithError("the capture through the host differs from the in-process one");
    std::remove(local.c_str());
    std::remove(hosted.c_str());
    std::remove(kReport);
    const auto n = static_cast<double>(state.iterations());
    const double frames = static_cast<double>(kFrames) * n;
    state.counters["in_process_wall_ms"] = inProcess.wall / n;
    state.counters["through_host_wall_ms"] = throughHost.wall / n;
    state.counters["wall_ratio"] = inProcess.wall > 0 ? throughHost.wall / inProcess.wall : 0;
    state.counters["in_process_cpu_ms"] = inProcess.cpu * 1000 / frames;
    state.counters["through_host_cpu_ms"] = throughHost.cpu * 1000 / frames;
    state.counters["cpu_ratio"] = inProcess.cpu > 0 ? throughHost.cpu / inProcess.cpu : 0;
}

}  // namespace

BENCHMARK(BM_PerFrame640x480)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
