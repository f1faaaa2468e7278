// The "open" verb over the desktop's opener program.
#include "platform/shell/shell_execute.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/base/utf16.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"

namespace platform::shell {

namespace {

// Opens a target by starting one process and reports the outcome as a number in an HINSTANCE.
// ShellExecuteW checks the verb and the target, then takes one of two ways: with parameters the
// target itself is run by startProgram, without them it becomes the single argument of the opener.
// The opener's path is shared state behind a lock and is registered under this name before each
// start. Neither way waits for the process.
constexpr char16_t kOpenerName[] = u"kv-shell-opener";

std::mutex& openerLock() {
    static std::mutex m;
    return m;
}
// KV_SHELL_OPENER names another opener for a whole run (a recorder, in automation).
std::string& opener() {
    // Set up on first use, so a later change of the environment variable has no effect;
    // setShellOpener still replaces the value. An empty variable counts as unset.
    static std::string path = [] {
        const char* env = std::getenv("KV_SHELL_OPENER");
        return std::string(env && *env ? env : "/usr/bin/xdg-open");
    }();
    return path;
}

// Widened to pointer size first, so that the small code survives the cast to a handle.
HINSTANCE result(int code) {
    return reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(code));
}

// "scheme:" with a scheme of a letter followed by letters, digits, '+', '-' or '.', at least two long so
// that a drive letter is never taken for one.
bool isUrl(std::u16string_view s) {
    size_t colon = s.find(u':');
    // "C:\a" has its colon at index 1 and is a path; "mailto:x" has it at 6 and goes on to the
    // character check.
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = s[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // Digits and signs are accepted only after the first character.
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return false;
    }
    return true;
}

}  // namespace

void setShellOpener(const std::string& linuxExecutable) {
    std::lock_guard<std::mutex> lock(openerLock());
    opener() = linuxExecutable;
}

namespace {

// An existing regular executable with parameters: started itself, its arguments split by the platform's
// rules (never a shell), in `directory` when one is given, else its own folder.
HINSTANCE startProgram(const std::u16string& program, const std::u16string& parameters, LPCWSTR directory) {
    using namespace platform::win32;
    std::string linux;
    struct stat st;
    if (toLinuxPath(program, linux) != 0 || ::stat(linux.c_str(), &st) != 0) return result(SE_ERR_FNF);
    // The file type matters as well as the access right, because a directory can also pass X_OK.
    if (!S_ISREG(st.st_mode) || ::access(linux.c_str(), X_OK) != 0) return result(SE_ERR_NOASSOC);
    // Control characters, tab and line break included, are refused before anything is started.
    for (char16_t c : parameters)
        if (c < 0x20) return result(SE_ERR_ACCESSDENIED);
    std::u16string folder = directory && *directory ? std::u16string(directory) : std::u16string();
    if (folder.empty()) {
        size_t slash = program.find_last_of(u"\\/");
        // The backslash is kept, so a program directly in "C:\" gets "C:\" and not "C:", which
        // would not name the root.
        if (slash != std::u16string::npos) folder = program.substr(0, slash + 1);
    }
    // Only the program name is quoted here. The parameters are appended as given, since the caller
    // has already quoted them for splitting.
    std::u16string commandLine = joinCommandLine({program}) + u" " + parameters;
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return result(SE_ERR_FNF);
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result(42);
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    using namespace platform::win32;
    if (operation && std::u16string_view(operation) != u"open") return result(SE_ERR_NOASSOC);
    if (!file || !*file) return result(SE_ERR_FNF);
    std::u16string target(file);
    if (target[0] == u'-') return result(SE_ERR_ACCESSDENIED);
    for (char16_t c : target) {
        if (c < 0x20) return result(SE_ERR_ACCESSDENIED);
    }
    // An empty string counts as no parameters and goes to the opener.
    if (parameters && *parameters) {
        if (isUrl(target)) return result(SE_ERR_NOASSOC);
        return startProgram(target, parameters, directory);
    }
    if (!isUrl(target)) {
        std::string linux;
        struct stat st;
        if (toLinuxPath(target, linux) != 0 || ::stat(linux.c_str(), &st) != 0) return result(SE_ERR_FNF);
        // The opener is a Linux program, so it gets the Linux path; a URL goes through unchanged.
        target = platform::base::toUtf16(linux);
    }
    {
        // setShellOpener may replace the string from another thread, so it is read under the lock.
        std::lock_guard<std::mutex> lock(openerLock());
        setProgramPath(kOpenerName, opener());
    }
    // The target is quoted as one argument, so spaces in a path do not split it.
    std::u16string commandLine = joinCommandLine({kOpenerName, target});
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(kOpenerName, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &si, &pi)) {
        return result(SE_ERR_FNF);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result(42);
}

}  // namespace platform::shell
