// kovrid: starts the camera software as a user does. Registers the COM servers on the first start (and
// after an upgrade), starts the device host with the simulated camera unless one answers for this user,
// runs the desktop application and stops the device host it started when the application ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/program_folder.h"
#include "platform/kernel/registry.h"
#include "platform/ks/device_host_socket.h"
#include "tools/kovrid/registration.h"

// Runs two child processes around one application session and returns the application's exit code.
// Start spawns a child, WaitReady holds the application back until the device host reports that it
// serves, and WaitChild collects the exit status. A thread then copies the host's output until the
// pipe closes. Signals sent to this program are passed to the child named in gChild, which is
// first the host and then the application. A host that already answered is used but not stopped.
extern char** environ;

namespace {

// Compared as a prefix, so the host may print anything after it. It has to match the host's own
// text, or the start fails although the host is serving.
constexpr const char* kReadyLine = "kvdevhost: serving the camera on ";
constexpr int kReadySeconds = 120;  // hang guard of the device host's start

void Usage(FILE* to) {
    std::fprintf(
        to,
        "usage: kovrid [options]\n"
        "  Starts the camera's desktop application. On the first start, and after an upgrade, the\n"
        "  COM servers (the camera's property pages, the level meter) are registered for this user.\n"
        "  Unless a device host answers for this user, one is started with the simulated camera\n"
        "  and stopped again when the application ends.\n"
        "options:\n"
        "  --source FILE|pattern|still\n"
        "                       what the simulated camera films: a .y4m clip or a PNG/JPEG picture,\n"
        "                       the moving test pattern (pattern, the default) or the test pattern\n"
        "                       standing still (still)\n"
        "  --headless           no X display (with --script)\n"
        "  --script FILE        drives the application from an automation script\n"
        "  --help               this text\n"
        "  Device host socket: %s (KV_DEVICE_SOCKET)\n",
        platform::ks::wire::socketPath().c_str());
}

// Written by main and read in the signal handler, hence the type. 0 means that there is no child
// to signal.
volatile sig_atomic_t gChild = 0;

// The test for above 0 matters: kill with 0 would signal the whole process group, this program
// included.
void PassOn(int signal) {
    if (gChild > 0) ::kill(static_cast<pid_t>(gChild), signal);
}

// Starts `args` (a path first); its standard output into *out when given. -1 when it cannot start.
pid_t Start(std::vector<std::string> args, int* out) {
    // posix_spawn wants writable char pointers. They point into args, the function's own copy,
    // which lives until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (out) {
        // Both pipe ends close in a child at exec; only the copy made as its standard output stays
        // open, since dup2 clears the flag on it. The application, started later, therefore does
        // not inherit the host's pipe.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    // The children get the default dispositions back (SIGPIPE is ignored here).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the signal set above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // An error comes back as the return value and leaves pid unspecified, so it is set to -1 for
    // the callers.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The write end must be closed here, or reading would never reach the end of the output after
    // the child is gone. The read end passes to the caller, who closes it.
    if (out) {
        ::close(pipeFds[1]);
        if (pid < 0)
            ::close(pipeFds[0]);
        else
            *out = pipeFds[0];
    }
    return pid;
}

// A child ended by a signal gives 128 plus its number, as in a shell: SIGTERM, 15, becomes 143.
int WaitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Reads the host's output until its ready line; false when it ended first or the guard ran out.
bool WaitReady(int fd, pid_t host, std::string* seen) {
    std::string line;
    // Only polls that time out count, 1200 of 100 ms each, so the guard measures 120 seconds
    // without output and not the total time.
    for (int waited = 0; waited < kReadySeconds * 10;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            ++waited;
            if (waitpid(host, nullptr, WNOHANG) == host) return false;
            continue;
        }
        char c;
        // One byte at a time, so nothing behind the ready line is taken from the pipe; the later
        // output is left for the drain thread.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c != '\n') {
            line += c;
            continue;
        }
        *seen += line + "\n";
        if (line.rfind(kReadyLine, 0) == 0) return true;
        line.clear();
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source = "pattern", script;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else if (arg == "--script" && i + 1 < argc) {
            script = argv[++i];
        } else {
            // An option that needs a value but comes last also ends here, because its branch asks
            // for a following argument.
            std::fprintf(stderr, "kovrid: unknown option or missing value: %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    const std::string folder = platform::base::programFolder();
    const std::string state = platform::kernel::stateDirectory();
    // A failed registration is only reported and the start goes on. The stamp is written last, so
    // the next start tries again.
    if (tools::start::NeedsRegistration(state, KV_VERSION, folder)) {
        std::string error;
        if (!tools::start::RegisterComServers(state, KV_VERSION, folder, &error))
            std::fprintf(stderr, "kovrid: the COM servers are not registered: %s\n", error.c_str());
    }

    // Set before any child exists. SA_RESTART lets the waits for a child go on after a signal has
    // been passed on.
    struct sigaction pass {};
    pass.sa_handler = PassOn;
    pass.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &pass, nullptr);
    // When the reader of our output goes away, a write fails instead of ending this program, so
    // the host is still stopped.
    signal(SIGPIPE, SIG_IGN);

    const std::string socket = platform::ks::wire::socketPath();
    pid_t host = -1;
    std::thread drain;
    switch (platform::ks::wire::probe(socket)) {
        case platform::ks::wire::Probe::Answers:
            // host stays -1, which keeps the end of main from stopping a host that was not started
            // here.
            break;
        case platform::ks::wire::Probe::OtherUser:
            std::fprintf(stderr, "kovrid: the device host at %s serves another user\n", socket.c_str());
            return 1;
        case platform::ks::wire::Probe::Nothing: {
            int out = -1;
            host = Start({folder + "/kvdevhost", "--realtime", "--source", source, "--socket", socket}, &out);
            if (host < 0) {
                std::fprintf(stderr, "kovrid: cannot start %s/kvdevhost\n", folder.c_str());
                return 1;
            }
            // From here a signal reaches the host while it is still starting; when it ends,
            // WaitReady sees that and returns false.
            gChild = host;
            std::string seen;
            if (!WaitReady(out, host, &seen)) {
                std::fprintf(stderr, "kovrid: the device host did not start\n%s", seen.c_str());
                ::kill(host, SIGTERM);
                WaitChild(host);
                ::close(out);
                return 1;
            }
            std::fputs(seen.c_str(), stdout);
            // The thread below writes straight to the descriptor, past stdio's buffer, so these
            // lines must be out first to keep their order.
            std::fflush(stdout);
            // The host's later lines (its counters) go on to our output.
            drain = std::thread([out] {
                // Reading on also keeps the pipe from filling up, which would block the host in
                // its own writes.
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::read(out, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    if (::write(STDOUT_FILENO, buffer, static_cast<size_t>(n)) < 0) break;
                }
                ::close(out);
            });
            break;
        }
    }

    std::vector<std::string> app{folder + "/OrvaneHubvane"};
    if (headless) app.push_back("--headless");
    if (!script.empty()) app.insert(app.end(), {"--script", script});
    const pid_t application = Start(app, nullptr);
    int rc = 1;
    if (application < 0) {
        std::fprintf(stderr, "kovrid: cannot start %s/OrvaneHubvane\n", folder.c_str());
    } else {
        // Signals now go to the application; the host is stopped only after it has ended.
        gChild = application;
        rc = WaitChild(application);
    }
    // Cleared because the application has been collected and its process number may be used again.
    gChild = 0;
    if (host > 0) {
        ::kill(host, SIGTERM);
        WaitChild(host);
    }
    // Joined after the host has ended, since only then does the read reach the end of the pipe and
    // the loop stop.
    if (drain.joinable()) drain.join();
    return rc;
}
