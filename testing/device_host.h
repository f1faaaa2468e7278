// A device host of a test's own (kvdevhost on a private socket), stopped at the end; its output in a log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kv::testing {

class DeviceHost {
  public:
    // Starts `program` (kvdevhost) with "--socket <folder>/host.sock" and `extra`, output in
    // <folder>/host.log, and waits (under the hang guard) until the socket takes a connection.
    DeviceHost(const std::string& program, const std::string& folder,
               const std::vector<std::string>& extra = {});
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Whether the host runs and takes connections.
    bool ready() const { return ready_; }
    const std::string& socket() const { return socket_; }
    const std::string& log() const { return log_; }
    pid_t pid() const { return pid_; }
    // Stops the host (SIGTERM) and reaps it; the exit code as WaitExit gives it.
    int stop();

  private:
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Whether a Unix socket at `path` takes a connection.
bool SocketAnswers(const std::string& path);

}  // namespace kv::testing
