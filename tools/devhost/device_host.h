// The device host's listening socket and its clients, one thread each.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tools::devhost {

class ClientSession;

class DeviceHost {
  public:
    DeviceHost();
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Binds `path` (mode 0600; a stale socket nobody answers on is replaced). False with *error set.
    bool listen(const std::string& path, std::string* error);
    // Accepts clients of this user until `stopFd` becomes readable; then ends every session. Each byte
    // that arrives on `signalFd` (when not -1) is handed to `onSignal` on the serving thread.
    void serve(int stopFd, int signalFd = -1, const std::function<void(char)>& onSignal = {});

  private:
    struct Client {
        std::unique_ptr<ClientSession> session;
        std::thread thread;
        bool done = false;
    };
    void reap(bool all);

    std::string path_;
    int fd_ = -1;
    std::mutex lock_;
    std::list<Client> clients_;
};

}  // namespace tools::devhost
