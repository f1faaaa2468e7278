// Device host: one driver with the simulated camera, shared by every program of this user through
// the kernel-streaming calls carried over a Unix socket.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ks/user_api.h"
#include "tools/devhost/device_host.h"
#include "tools/rig/camera_rig.h"
#include "tools/rig/counter_report.h"

namespace {

// Loads one driver with its camera, then serves it to clients until a stop signal arrives. The
// signal handlers only write a byte to a pipe; DeviceHost::serve watches the read ends, so the
// real work happens on the serving thread. main sets things up in a fixed order: options,
// in-process backend, pipes, handlers, camera rig and last the socket. The exit code is 0 after a
// normal run or --help, 1 when startup fails and 2 for a bad command line.
int gStopPipe[2] = {-1, -1};
int gSignalPipe[2] = {-1, -1};  // 'b' for SIGUSR1, 'c' for SIGUSR2

void OnSignal(int) {
    const char byte = 1;
    // A signal handler may call write but not stdio or take locks, hence the pipe.
    [[maybe_unused]] ssize_t n = write(gStopPipe[1], &byte, 1);
}

void OnUserSignal(int signal) {
    const char byte = signal == SIGUSR2 ? 'c' : 'b';
    [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

// The counters of the driver (through a filter handle of its own), the bus and the camera, on standard
// output.
void ReportCounters(const tools::capture::CameraRig& rig) {
    // Stays null when the filter can't be found or opened, which both the report and the close
    // below allow for.
    HANDLE filter = nullptr;
    std::string path;
    if (NT_SUCCESS(platform::ks::KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path)))
        (void)platform::ks::KsOpenFilter(path, &filter);  // without a filter the report says so
    std::printf("kvdevhost: counters\n");
    tools::capture::PrintCounterReport(stdout, filter, rig);
    std::fflush(stdout);
    if (filter) platform::ks::CloseHandle(filter);
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kvdevhost [options]\n"
                 "  Loads the camera driver on the simulated platform with the simulated camera and serves\n"
                 "  it to every program of this user: properties set by one reach the one driver, and the\n"
                 "  capture pin's instance limit holds across programs. Start it in the background, e.g.\n"
                 "      kvdevhost &\n"
                 "  then capture through it with kvcapture --device. It runs until SIGINT or SIGTERM.\n"
                 "  SIGUSR1 presses the simulated camera's still button (kill -USR1 <pid>); SIGUSR2 prints\n"
                 "  the driver's, the bus's and the camera's counters.\n"
                 "  Socket: %s\n"
                 "  (KV_DEVICE_SOCKET, else kvdevhost.socket under $XDG_RUNTIME_DIR, else under\n"
                 "  /tmp/kvdevhost-<uid>/; mode 0600, only this user's processes are served)\n"
                 "options:\n"
                 "%s"
                 "  --socket PATH        listen on PATH instead\n"
                 "  --help               this text\n",
                 platform::ks::KsDeviceHostSocketPath().c_str(), tools::capture::SourceOptionsHelp());
}

}  // namespace

int main(int argc, char** argv) {
    tools::capture::SourceOptions source;
    std::string path = platform::ks::KsDeviceHostSocketPath();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        // Positive means the option was consumed and i already stands on its last argument,
        // negative that error is filled in, zero that it is not a source option.
        if (const int taken = tools::capture::ParseSourceOption(argc, argv, &i, &source, &error);
            taken != 0) {
            if (taken > 0) continue;
            std::fprintf(stderr, "kvdevhost: %s\n", error.c_str());
            return 2;
        }
        if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
            continue;
        }
        std::fprintf(stderr, "kvdevhost: unknown option or missing value: %s (see --help)\n", arg.c_str());
        return 2;
    }
    // The driver is ours: never ask a device host (ourselves) for it.
    platform::ks::KsSetBackend(platform::ks::KsBackend::InProcess);
    // Only the signal pipe is non-blocking: when it is full, a further SIGUSR1 or SIGUSR2 is
    // dropped instead of blocking the handler.
    if (pipe2(gStopPipe, O_CLOEXEC) != 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kvdevhost: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // From here on, a SIGINT during rig.open stays in the pipe as a byte, so serve finds its stop
    // descriptor readable at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction user {};
    user.sa_handler = OnUserSignal;
    user.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &user, nullptr);
    sigaction(SIGUSR2, &user, nullptr);
    // Writing to a client that has hung up then fails with EPIPE instead of killing the host.
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    tools::capture::CameraRig rig;
    if (!rig.open(source, &error)) {
        std::fprintf(stderr, "kvdevhost: %s\n", error.c_str());
        return 1;
    }
    int rc = 0;
    {
        // The socket appears only after the rig is open, so no client can connect to a host
        // without its camera; the inner scope ends the host before the rig it uses.
        tools::devhost::DeviceHost host;
        if (!host.listen(path, &error)) {
            std::fprintf(stderr, "kvdevhost: %s\n", error.c_str());
            rc = 1;
        } else {
            std::printf("kvdevhost: serving the camera on %s\n", path.c_str());
            std::fflush(stdout);
            host.serve(gStopPipe[0], gSignalPipe[0], [&rig](char signal) {
                if (signal == 'c')
                    ReportCounters(rig);
                else
                    rig.camera->pressStillButton();
            });
        }
    }
    return rc;
}
