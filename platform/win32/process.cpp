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

// Starts Linux programs for callers of the Windows process calls and answers questions about
// running processes. CreateProcessW splits the command line, finds the executable through the
// program map and the drive map, spawns it and hands out handles to one ProcessObject. A detached
// thread shares that object and stores the exit code under its mutex, where GetExitCodeProcess and
// TerminateProcess look for it. Processes opened by number get a ProcessRef that carries only a
// pid, and the module calls accept both kinds.
extern char** environ;

namespace platform::win32 {

namespace {

// Also means that the reaper has stored no result yet. A child's own exit status ends at 255, so
// it cannot be mistaken for this value.
constexpr DWORD kStillActive = 259;

// State of one child. The reaper thread holds a reference of its own, so closing the handles early
// does not leave the child unreaped. `m` guards the exit code and the two terminate fields; pid is
// set before the thread starts and does not change afterwards.
class ProcessObject final : public detail::Object {
  public:
    // A notification event stays signalled once set, so waits that begin after the child has ended
    // return at once.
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
};
Programs& programs() {
    static Programs* p = new Programs;
    return *p;
}

std::u16string fold(std::u16string s) {
    for (auto& c : s) c = toLowerChar(c);
    return s;
}

// Folders carry execute bits too, so the regular-file test keeps a folder with the program's name
// from being taken.
bool isExecutable(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Linux executable for a program name or Windows path; empty when none.
std::string findProgram(const std::u16string& name) {
    // For "C:\bin\Tool.exe" the base is "Tool.exe", so a map entry also takes over a program asked
    // for by its full path.
    std::u16string base =
        name.substr(name.find_last_of(u"\\/") == std::u16string::npos ? 0 : name.find_last_of(u"\\/") + 1);
    {
        std::lock_guard<std::mutex> lock(programs().m);
        auto& map = programs().byName;
        for (const std::u16string& n : {fold(base), fold(base + u".exe")}) {
            if (auto it = map.find(n); it != map.end()) return it->second;
        }
    }
    // For "C:\bin\x.exe" the order is x.exe, x, then x.exe.exe, and the first executable file
    // wins. A path that does not map is passed over without an error.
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

// One position runs through the whole text: first the program name, then one round of the outer
// loop for each argument. An empty or blank command line gives an empty list, so callers must
// check before using element 0.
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
                // Three backslashes before a quote add one backslash and a literal quote, and the
                // quote is consumed. Four add two, and the position stays on the quote, which the
                // next round treats as a quoting mark.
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
        // Pushed even when empty, so that a bare pair of quotes gives an empty argument.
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
        // Backslashes are held back until the next character shows whether they need doubling. One
        // backslash before a quote is written as three and the quote, which splitCommandLine turns
        // back into one backslash and a literal quote.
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
        // These backslashes stand before the closing quote. Without doubling, an argument such as
        // "a b\" would turn that quote into a literal one and run on into the next argument.
        out.append(slashes * 2, u'\\');
        out += u'"';
    }
    return out;
}

// The constants are moved down by 256 and sign-extended: -10 becomes -266. This also keeps them
// apart from -1, which pidOf takes as the calling process.
HANDLE GetStdHandle(DWORD which) {
    if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Distinct values that no handle of the table takes.
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(which) - 0x100));
}

// The name must be a bare file name: findProgram looks up only the part after the last separator,
// so an entry with a folder in it would not match. A second call for the same name replaces the
// first.
void setProgramPath(std::u16string_view programName, const std::string& linuxExecutable) {
    std::lock_guard<std::mutex> lock(programs().m);
    programs().byName[fold(std::u16string(programName))] = linuxExecutable;
}

// A FALSE return means that no child was started and `info` was not written. The unnamed
// parameters have no effect.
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
    // With only an application name, argv[0] still has to name the program. When both are given,
    // argv[0] comes from the command line and the executable from the application name.
    if (args.empty()) args.push_back(program);
    std::string exe = program.empty() ? std::string() : findProgram(program);
    if (exe.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Checked before the spawn, because a missing folder would otherwise come back as ENOENT and
    // look like a missing program.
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
    // Pointers are taken only after argStore is complete, since growing the vector can move the
    // characters of short strings.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** env = environ;
    if (environment) {
        if (flags & CREATE_UNICODE_ENVIRONMENT) {
            // An empty string ends the block, so "A=1", "B=2" and an empty string give two
            // entries. They replace the inherited environment and are not added to it.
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
    // The change of folder happens in the child, so the current directory shared by this process's
    // threads stays as it is.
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
    // Collects the child so that it does not remain a zombie. The exit code is stored before the
    // event is set, so a caller that wakes from a wait reads the final code and not 259.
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
    // A stored result means that the child was already reaped; its pid may by now belong to
    // another process.
    if (p->exitCode != kStillActive) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Set under the lock the reaper also takes, so that it reports the caller's code instead of
    // 128 + 9 = 137. The call does not wait for the child to end.
    p->terminated = true;
    p->terminateCode = exitCode;
    ::kill(p->pid, SIGKILL);
    return TRUE;
}

namespace {

// A process opened by number need not be a child of this one, so waitpid could not collect it;
// hence no event and no exit code here.
class ProcessRef final : public detail::Object {
  public:
    pid_t pid = 0;
};

// Returns 0 when the handle stands for no process, which the module calls report as an invalid
// handle.
pid_t pidOf(HANDLE h) {
    if (auto r = detail::lookup<ProcessRef>(h)) return r->pid;
    if (auto p = detail::lookup<ProcessObject>(h)) return p->pid;
    if (h == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1))) return ::getpid();
    return 0;
}

HMODULE const kMainModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000));

}  // namespace

// The handle keeps just the number and does not hold the process; the access mask and the inherit
// flag are ignored.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    std::string proc = "/proc/" + std::to_string(processId);
    struct stat st;
    if (processId == 0 || ::stat(proc.c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto r = std::make_shared<ProcessRef>();
    r->pid = static_cast<pid_t>(processId);
    return detail::insertHandle(std::move(r));
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded) {
    if (!pidOf(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Filled in even when the array is too small, so a caller can ask for the size first with 0
    // bytes.
    if (bytesNeeded) *bytesNeeded = sizeof(HMODULE);
    if (modules && bytes >= sizeof(HMODULE)) modules[0] = kMainModule;
    return TRUE;
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size) {
    pid_t pid = pidOf(process);
    if (!pid || (module && module != kMainModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    char target[4096];
    ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // This can add a mount point, so a mere query may change the drive map. The length must come
    // from n, as readlink writes no terminator.
    std::u16string w = exposeLinuxPath(std::string(target, static_cast<size_t>(n)));
    if (!buffer || size == 0) return 0;
    DWORD copied = static_cast<DWORD>(w.size() < size - 1 ? w.size() : size - 1);
    std::memcpy(buffer, w.data(), copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return copied;
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size) {
    WCHAR full[4096];
    DWORD n = GetModuleFileNameExW(process, module, full, 4096);
    if (!n || !buffer || size == 0) return 0;
    std::u16string_view f(full, n);
    // Without a backslash, rfind gives npos and adding 1 wraps to 0, so the whole text is the base
    // name.
    std::u16string_view base = f.substr(f.rfind(u'\\') + 1);
    DWORD copied = static_cast<DWORD>(base.size() < size - 1 ? base.size() : size - 1);
    std::memcpy(buffer, base.data(), copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return copied;
}

void _wsplitpath(LPCWSTR path, LPWSTR drive, LPWSTR dir, LPWSTR fname, LPWSTR ext) {
    std::u16string p = path ? std::u16string(path) : std::u16string();
    std::u16string d, rest = p;
    if (p.size() >= 2 && p[1] == u':') {
        d = p.substr(0, 2);
        rest = p.substr(2);
    }
    size_t slash = rest.find_last_of(u"\\/");
    std::u16string folder = slash == std::u16string::npos ? u"" : rest.substr(0, slash + 1);
    std::u16string file = slash == std::u16string::npos ? rest : rest.substr(slash + 1);
    // Searched in the file part alone, so the dot in "\v1.2\tool" is no extension. "a.tar.gz"
    // splits at the last dot into "a.tar" and ".gz".
    size_t dot = file.rfind(u'.');
    std::u16string name = dot == std::u16string::npos ? file : file.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? u"" : file.substr(dot);
    auto put = [](LPWSTR out, const std::u16string& s, size_t limit) {
        if (!out) return;
        size_t n = s.size() < limit - 1 ? s.size() : limit - 1;
        std::memcpy(out, s.data(), n * sizeof(WCHAR));
        out[n] = 0;
    };
    put(drive, d, 3);
    put(dir, folder, 256);
    put(fname, name, 256);
    put(ext, extension, 256);
}

}  // namespace platform::win32
