// Processes over posix_spawn; a reaper thread per child signals its handle when it ends.
#include "platform/win32/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/kernel/sync.h"
#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

extern char** environ;

namespace platform::win32 {

namespace {

constexpr DWORD kStillActive = 259;

class ProcessObject final : public detail::Object {
  public:
    ProcessObject() { KeInitializeEvent(&done, NotificationEvent, FALSE); }
    DISPATCHER_HEADER* waitHeader() override { return &done.Header; }
    KEVENT done;
    std::mutex m;
    pid_t pid = 0;
    DWORD exitCode = kStillActive;
    bool terminated = false;
    DWORD terminateCode = 0;
};

struct Programs {
    std::mutex m;
    std::map<std::u16string, std::string> byName;  // folded file name
    std::u16string commandLine;
};
Programs& programs() {
    static Programs* p = new Programs;
    return *p;
}

std::u16string fold(std::u16string s) {
    for (auto& c : s) c = toLowerChar(c);
    return s;
}

bool isExecutable(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Linux executable for a program name or Windows path; empty when none.
std::string findProgram(const std::u16string& name) {
    std::u16string base =
        name.substr(name.find_last_of(u"\\/") == std::u16string::npos ? 0 : name.find_last_of(u"\\/") + 1);
    {
        std::lock_guard<std::mutex> lock(programs().m);
        auto& map = programs().byName;
        for (const std::u16string& n : {fold(base), fold(base + u".exe")}) {
            if (auto it = map.find(n); it != map.end()) return it->second;
        }
    }
    for (const std::u16string& candidate : {name, name + u".exe"}) {
        std::string linux;
        if (toLinuxPath(candidate, linux) == ERROR_SUCCESS && isExecutable(linux)) return linux;
        // A Windows "x.exe" may stand for the Linux program "x".
        if (candidate.size() > 4 && fold(candidate.substr(candidate.size() - 4)) == u".exe" &&
            toLinuxPath(candidate.substr(0, candidate.size() - 4), linux) == ERROR_SUCCESS &&
            isExecutable(linux)) {
            return linux;
        }
    }
    return {};
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view s) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i >= s.size()) return args;
    // The program name: quotes group, backslashes are plain.
    std::u16string first;
    bool quoted = false;
    for (; i < s.size(); ++i) {
        if (s[i] == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isBlank(s[i])) break;
        first += s[i];
    }
    args.push_back(first);
    for (;;) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i >= s.size()) break;
        std::u16string arg;
        quoted = false;
        while (i < s.size()) {
            if (s[i] == u'\\') {
                size_t n = 0;
                while (i < s.size() && s[i] == u'\\') {
                    ++n;
                    ++i;
                }
                if (i < s.size() && s[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
                continue;
            }
            if (s[i] == u'"') {
                if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(s[i])) break;
            arg += s[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::u16string joinCommandLine(const std::vector<std::u16string>& args) {
    std::u16string out;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::u16string& a = args[k];
        if (k) out += u' ';
        if (k == 0) {
            // The program name cannot hold a quote; blanks are protected by quotes.
            bool needs = a.empty() || a.find_first_of(u" \t") != std::u16string::npos;
            out += needs ? u"\"" + a + u"\"" : a;
            continue;
        }
        if (!a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos) {
            out += a;
            continue;
        }
        out += u'"';
        size_t slashes = 0;
        for (char16_t c : a) {
            if (c == u'\\') {
                ++slashes;
                continue;
            }
            if (c == u'"')
                out.append(slashes * 2 + 1, u'\\');
            else
                out.append(slashes, u'\\');
            slashes = 0;
            out += c;
        }
        out.append(slashes * 2, u'\\');
        out += u'"';
    }
    return out;
}

void setCommandLine(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) args.push_back(platform::base::toUtf16(argv[i]));
    std::lock_guard<std::mutex> lock(programs().m);
    programs().commandLine = joinCommandLine(args);
}

LPWSTR GetCommandLineW() {
    std::lock_guard<std::mutex> lock(programs().m);
    return programs().commandLine.data();
}

void setProgramPath(std::u16string_view programName, const std::string& linuxExecutable) {
    std::lock_guard<std::mutex> lock(programs().m);
    programs().byName[fold(std::u16string(programName))] = linuxExecutable;
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD flags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION info) {
    if (!info || (!applicationName && !commandLine) || (flags & 0x00000004 /* CREATE_SUSPENDED */)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::u16string> args = splitCommandLine(commandLine ? std::u16string_view(commandLine) : u"");
    std::u16string program =
        applicationName ? std::u16string(applicationName) : (args.empty() ? u"" : args[0]);
    if (args.empty()) args.push_back(program);
    std::string exe = program.empty() ? std::string() : findProgram(program);
    if (exe.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string cwd;
    if (currentDirectory) {
        DWORD e = toLinuxPath(currentDirectory, cwd);
        struct stat st;
        if (e != ERROR_SUCCESS || ::stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(e != ERROR_SUCCESS ? e : ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::vector<std::string> argStore;
    for (const auto& a : args) argStore.push_back(platform::base::toUtf8(a));
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** env = environ;
    if (environment) {
        if (flags & CREATE_UNICODE_ENVIRONMENT) {
            for (auto* p = static_cast<const char16_t*>(environment); *p;
                 p += platform::base::u16len(p) + 1) {
                envStore.push_back(platform::base::toUtf8(p));
            }
        } else {
            for (auto* p = static_cast<const char*>(environment); *p; p += std::strlen(p) + 1)
                envStore.push_back(p);
        }
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid;
    int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(rc));
        return FALSE;
    }
    auto p = std::make_shared<ProcessObject>();
    p->pid = pid;
    std::thread([p] {
        int status = 0;
        while (::waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lk(p->m);
            if (p->terminated)
                p->exitCode = p->terminateCode;
            else if (WIFEXITED(status))
                p->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
            else
                p->exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
        }
        KeSetEvent(&p->done, 0, FALSE);
    }).detach();
    info->hProcess = detail::insertHandle(p);
    info->hThread = detail::insertHandle(p);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE h, LPDWORD exitCode) {
    auto p = detail::lookup<ProcessObject>(h);
    if (!p || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(p->m);
    *exitCode = p->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE h, UINT exitCode) {
    auto p = detail::lookup<ProcessObject>(h);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(p->m);
    if (p->exitCode != kStillActive) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    p->terminated = true;
    p->terminateCode = exitCode;
    ::kill(p->pid, SIGKILL);
    return TRUE;
}

DWORD GetProcessId(HANDLE h) {
    auto p = detail::lookup<ProcessObject>(h);
    return p ? static_cast<DWORD>(p->pid) : 0;
}

}  // namespace platform::win32
