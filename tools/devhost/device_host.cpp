// Listening on the host's socket: only this user's processes are served.
#include "tools/devhost/device_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/ks/device_host_socket.h"
#include "tools/devhost/client_session.h"

namespace tools::devhost {

namespace {

// The folder of the default path under /tmp is made ours; any other folder must exist already.
bool prepareFolder(const std::string& path, std::string* error) {
    const size_t slash = path.rfind('/');
    // A bare file name or a path directly under the root has no folder to prepare.
    if (slash == std::string::npos || slash == 0) return true;
    const std::string folder = path.substr(0, slash);
    const std::string ours = "/tmp/kvdevhost-" + std::to_string(geteuid());
    if (folder == ours) {
        // A folder left by an earlier run is fine here, but mkdir's mode does not apply to it,
        // hence the check below.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + folder + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        // lstat does not follow links, so a symbolic link fails the directory test. Any group or
        // other permission bit fails too: 0755 leaves 055 under the mask, 0700 leaves 0.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0) {
            *error = folder + " is not a folder of this user's alone";
            return false;
        }
    }
    return true;
}

}  // namespace

DeviceHost::DeviceHost() = default;

DeviceHost::~DeviceHost() {
    // Session threads use lock_ and clients_, so they must be joined before the members go.
    reap(true);
    if (fd_ >= 0) {
        ::close(fd_);
        unlink(path_.c_str());
    }
}

bool DeviceHost::listen(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Room is kept for the terminating zero that the copy below includes.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        *error = "socket path too long: " + path;
        return false;
    }
    if (!prepareFolder(path, error)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        // An answered connection means a live host owns the path. Otherwise the socket file is a
        // leftover, and bind would fail until it is removed.
        const int probe = platform::ks::wire::connectTo(path);
        if (probe >= 0) {
            ::close(probe);
            *error = "a device host already listens on " + path;
            return false;
        }
        unlink(path.c_str());
    }
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Masking with 0177 creates the socket file as 0600 from the start. The mask belongs to the
    // whole process, so it is put back at once.
    const mode_t old = umask(0177);
    const int bound = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    umask(old);
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || ::listen(fd_, 16) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Set only on success, together with a valid fd_, so the destructor removes no socket file but
    // its own.
    path_ = path;
    return true;
}

// Needs a successful listen(). Returning leaves the sessions running until the destructor stops
// them.
void DeviceHost::serve(int stopFd, int signalFd, const std::function<void(char)>& onSignal) {
    for (;;) {
        pollfd fds[3] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        platform::kernel::enterOutsideWait();  // bringing the driver up left this thread counted busy
        if (poll(fds, signalFd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, so closing the other end of a pipe stops the loop as well as writing
        // to it.
        if (fds[1].revents) break;
        if (signalFd >= 0 && (fds[2].revents & POLLIN)) {
            char signals[64];
            const ssize_t n = ::read(signalFd, signals, sizeof(signals));
            // A failed read gives -1 and runs no handler; bytes beyond 64 wake the next poll.
            for (ssize_t i = 0; i < n && onSignal; ++i) onSignal(signals[i]);
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (!platform::ks::wire::peerIsSameUser(client)) {
            std::fprintf(stderr, "kvdevhost: refused a client of another user\n");
            ::close(client);
            continue;
        }
        // Must come before the lock is taken, because reap() locks the same mutex.
        reap(false);
        std::lock_guard<std::mutex> guard(lock_);
        clients_.emplace_back();
        Client& c = clients_.back();
        c.session = std::make_unique<ClientSession>(client);
        // The reference stays valid because list nodes keep their address, even when spliced. The
        // held lock keeps done from being set before c.thread is.
        c.thread = std::thread([this, &c] {
            c.session->run();
            std::lock_guard<std::mutex> inner(lock_);
            c.done = true;
        });
    }
}

// Clients are moved out under the lock but joined after it is released: a session thread needs
// lock_ to set done, so joining under it would deadlock.
void DeviceHost::reap(bool all) {
    std::list<Client> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (all && !it->done) it->session->stop();
            if (all || it->done) {
                // Taken before the splice, after which the iterator would walk the finished list.
                auto next = std::next(it);
                finished.splice(finished.end(), clients_, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    platform::kernel::enterOutsideWait();
    for (Client& c : finished) c.thread.join();
}

}  // namespace tools::devhost
