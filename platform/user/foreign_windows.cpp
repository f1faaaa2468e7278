// Other processes' top-level windows in this logon session, shared over a socket.
#include "platform/user/foreign_windows.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/utf16.h"
#include "platform/user/user.h"
#include "platform/user/window_internal.h"
#include "platform/win32/sync.h"

namespace platform::user::detail {

namespace {

// Lets the processes of a session list and activate each other's top-level windows over Unix
// sockets. publishWindows binds a socket named after the process id and starts a detached thread,
// serve, that answers one request line per connection. On the asking side, foreignWindows finds
// the sockets in the session folder, sends "list" through ask and turns each answered window into
// a local handle held by Proxies. activateForeign maps such a handle back to its process and
// remote handle and sends "act". Replies end with a line holding a single dot, which tells a full
// answer from a broken one.
constexpr uintptr_t kForeignBase = 0x7F000000;

std::string windowsFolder() {
    // The result of mkdir is not checked, since the folder usually exists already; mode 0700 keeps
    // it to its owner.
    std::string folder = win32::sessionObjectsFolder() + "/windows";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

bool socketAddress(const std::string& path, sockaddr_un& addr) {
    // The path needs room for its closing zero, so a length equal to the field's size is already
    // too long.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Handles here for the windows of other processes: (process, its handle) by position.
struct Proxies {
    std::mutex lock;
    // Entries are only appended, never removed or reordered, because an entry's position is its
    // handle.
    std::vector<std::pair<DWORD, uint64_t>> entries;

    // Returns the same handle each time for the same pair, which foreignWindow relies on when it
    // compares handles. The fourth entry, index 3, gets 0x7F000000 + 12 = 0x7F00000C.
    HWND handleFor(DWORD pid, uint64_t remote) {
        std::lock_guard g(lock);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == std::make_pair(pid, remote))
                return reinterpret_cast<HWND>(kForeignBase + 4 * i);
        entries.emplace_back(pid, remote);
        return reinterpret_cast<HWND>(kForeignBase + 4 * (entries.size() - 1));
    }
    bool lookup(HWND hwnd, DWORD& pid, uint64_t& remote) {
        uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
        // Handles lie 4 apart from the base, so 0x7F000006 is refused for its remainder of 2.
        if (v < kForeignBase || (v - kForeignBase) % 4) return false;
        std::lock_guard g(lock);
        size_t i = (v - kForeignBase) / 4;
        if (i >= entries.size()) return false;
        pid = entries[i].first;
        remote = entries[i].second;
        return true;
    }
};

Proxies& proxies() {
    static Proxies p;
    return p;
}

// One request to a process; its reply, or false when it does not answer.
bool ask(DWORD pid, const std::string& request, std::string& reply) {
    std::string path = windowsFolder() + "/" + std::to_string(pid) + ".sock";
    sockaddr_un addr;
    if (!socketAddress(path, addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval guard{5, 0};  // a process that hangs must not hang the one asking
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED) ::unlink(path.c_str());  // left by a process that ended
        ::close(fd);
        return false;
    }
    std::string line = request + "\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error instead of a SIGPIPE
    // that would end this process.
    bool ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    reply.clear();
    char buffer[4096];
    // The answering side closes the connection after its reply, so reading goes on until recv
    // returns 0, fails or times out.
    ssize_t n;
    while (ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    // A reply cut off by a timeout or by the other process ending lacks the final dot line and
    // counts as no answer.
    return ok && reply.size() >= 2 && reply.compare(reply.size() - 2, 2, ".\n") == 0;
}

// "HANDLE STYLE ICONIC TITLE" lines, as this process answers "list".
std::string listOwnWindows() {
    // Read under the window table's lock: this runs on the answering thread, not the windows' own.
    std::lock_guard g(state().lock);
    std::string out;
    for (HWND h : state().topLevel) {
        Window* w = find(h);
        if (!w) continue;
        std::string t = base::toUtf8(w->text);
        // A line break in a title would split its entry in two and could even look like the
        // closing dot line.
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        char head[64];
        std::snprintf(head, sizeof head, "%llx %lx %d ",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)),
                      static_cast<unsigned long>(w->style), w->minimized ? 1 : 0);
        out += head + t + "\n";
    }
    return out + ".\n";
}

void serve(int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // One thread serves all the callers in turn, so a caller that connects and stays silent
        // may hold it only until the timeout.
        timeval guard{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        std::string line;
        char c;
        while (line.size() < 128 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
        // An unknown request gets this bare terminator, which reads as an empty list.
        std::string reply = ".\n";
        if (line == "list") {
            reply = listOwnWindows();
        } else if (line.rfind("act ", 0) == 0) {
            HWND h =
                reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(line.c_str() + 4, nullptr, 16)));
            // Only a top-level window of this process; the work is done on its own thread.
            bool top = false;
            {
                // The number came from another process, so it is only compared with known handles
                // before it is used as one.
                std::lock_guard g(state().lock);
                for (HWND t : state().topLevel) top = top || t == h;
            }
            // The message is posted, not sent: "ok" means it was queued, not that the window is
            // already in front.
            reply = top && PostMessageW(h, foreignActivateMessage(), 0, 0) ? "ok\n.\n" : "gone\n.\n";
        }
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
}

std::mutex g_publishLock;
std::vector<std::string> g_socketPaths;

// Runs at normal exit. A process that ends otherwise leaves its socket file behind, and ask
// removes it when a connection is refused.
void removeSockets() {
    for (const std::string& p : g_socketPaths) ::unlink(p.c_str());
}

}  // namespace

void publishWindows() {
    std::string path = windowsFolder() + "/" + std::to_string(::getpid()) + ".sock";
    std::lock_guard g(g_publishLock);
    // Once per folder: a process whose session folder changed (tests) answers in the new one too.
    for (const std::string& p : g_socketPaths)
        if (p == path) return;
    sockaddr_un addr;
    if (!socketAddress(path, addr)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());
    // bind fails on a path that exists, so a file left by an earlier process with the same id had
    // to be unlinked first.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    // Tested before the path is added, so the exit handler is registered only once however many
    // folders are published.
    if (g_socketPaths.empty()) std::atexit(removeSockets);
    g_socketPaths.push_back(path);
    // The thread takes over the listening descriptor. It is detached because it blocks in accept
    // and nobody joins it.
    std::thread(serve, fd).detach();
}

// Looks only in the local table and asks no process, so it stays true after the remote window has
// closed.
bool isForeign(HWND hwnd) {
    DWORD pid;
    uint64_t remote;
    return proxies().lookup(hwnd, pid, remote);
}

std::vector<ForeignWindow> foreignWindows() {
    std::vector<ForeignWindow> out;
    std::string folder = windowsFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    // The ids are gathered first and the folder closed before any process is asked, since ask may
    // delete socket files in it.
    std::vector<DWORD> pids;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        DWORD pid = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
        // strtoul gives 0 for a name that does not start with a number. This process is left out
        // because its windows are not foreign.
        if (pid && pid != static_cast<DWORD>(::getpid())) pids.push_back(pid);
    }
    ::closedir(dir);
    for (DWORD pid : pids) {
        std::string reply;
        if (!ask(pid, "list", reply)) continue;
        size_t pos = 0;
        while (pos < reply.size()) {
            size_t end = reply.find('\n', pos);
            std::string line = reply.substr(pos, end - pos);
            pos = end == std::string::npos ? reply.size() : end + 1;
            if (line == ".") break;
            // Each strto call continues where the last one stopped: "2a0 14c00000 1 My file" gives
            // handle 0x2a0, style 0x14c00000, minimised, and the title "My file".
            char* p = line.data();
            char* next = nullptr;
            uint64_t remote = std::strtoull(p, &next, 16);
            LONG style = static_cast<LONG>(std::strtoul(next, &next, 16));
            int iconic = static_cast<int>(std::strtol(next, &next, 10));
            // Just one space is the separator; further ones belong to the title.
            if (*next == ' ') ++next;
            out.push_back(ForeignWindow{proxies().handleFor(pid, remote), pid, style, iconic != 0,
                                        base::toUtf16(next)});
        }
    }
    return out;
}

// Asks all the sharing processes, not just the owner, and picks the matching handle. out is left
// untouched when the result is false.
bool foreignWindow(HWND hwnd, ForeignWindow& out) {
    DWORD pid;
    uint64_t remote;
    if (!proxies().lookup(hwnd, pid, remote)) return false;
    for (ForeignWindow& w : foreignWindows())
        if (w.hwnd == hwnd) {
            out = std::move(w);
            return true;
        }
    return false;
}

bool activateForeign(HWND hwnd) {
    DWORD pid;
    uint64_t remote;
    if (!proxies().lookup(hwnd, pid, remote)) return false;
    char request[40];
    std::snprintf(request, sizeof request, "act %llx", static_cast<unsigned long long>(remote));
    std::string reply;
    // The whole reply must match, so "gone" and a missing answer both give false.
    return ask(pid, request, reply) && reply == "ok\n.\n";
}

UINT foreignActivateMessage() {
    static const UINT message = RegisterWindowMessageW(u"KovridForeignActivate");
    return message;
}

}  // namespace platform::user::detail

namespace platform::user {

void shareTopLevelWindows() {
    detail::publishWindows();
}

}  // namespace platform::user
