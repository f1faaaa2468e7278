// A test's own device host.
#include "testing/device_host.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "testing/process.h"

namespace kv::testing {

// Starts a child device host, waits until its socket accepts a connection, and ends it with
// SIGTERM. The constructor spawns the program and polls SocketAnswers through WaitFor; stop
// signals, reaps and clears the state, and the destructor calls it too.
bool SocketAnswers(const std::string& path) {
    sockaddr_un address{};
    // Room is kept for the terminating NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

DeviceHost::DeviceHost(const std::string& program, const std::string& folder,
                       const std::vector<std::string>& extra)
    : socket_(folder + "/host.sock"), log_(folder + "/host.log") {
    std::vector<std::string> args = {program, "--socket", socket_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = Spawn(args, log_);
    // ready_ stays false and stop has nothing to reap.
    if (pid_ <= 0) return;
    ready_ = WaitFor([&] { return SocketAnswers(socket_); });
}

DeviceHost::~DeviceHost() {
    stop();
}

int DeviceHost::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int code = WaitExit(pid_);
    // A later stop, such as the destructor's, then returns -1 without signalling a reaped pid.
    pid_ = -1;
    ready_ = false;
    return code;
}

}  // namespace kv::testing
