// The "open" verb over the desktop's opener program.
#include "platform/shell/shell_execute.h"

#include <sys/stat.h>

#include <mutex>
#include <string_view>

#include "platform/base/utf16.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"

namespace platform::shell {

namespace {

constexpr char16_t kOpenerName[] = u"kv-shell-opener";

std::mutex& openerLock() {
    static std::mutex m;
    return m;
}
std::string& opener() {
    static std::string path = "/usr/bin/xdg-open";
    return path;
}

HINSTANCE result(int code) {
    return reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(code));
}

// "scheme:" with a scheme of a letter followed by letters, digits, '+', '-' or '.', at least two long so
// that a drive letter is never taken for one.
bool isUrl(std::u16string_view s) {
    size_t colon = s.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = s[i];
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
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

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    using namespace platform::win32;
    if (operation && std::u16string_view(operation) != u"open") return result(SE_ERR_NOASSOC);
    if (parameters && *parameters) return result(SE_ERR_NOASSOC);
    if (!file || !*file) return result(SE_ERR_FNF);
    std::u16string target(file);
    if (target[0] == u'-') return result(SE_ERR_ACCESSDENIED);
    for (char16_t c : target) {
        if (c < 0x20) return result(SE_ERR_ACCESSDENIED);
    }
    if (!isUrl(target)) {
        std::string linux;
        struct stat st;
        if (toLinuxPath(target, linux) != 0 || ::stat(linux.c_str(), &st) != 0) return result(SE_ERR_FNF);
        target = platform::base::toUtf16(linux);
    }
    {
        std::lock_guard<std::mutex> lock(openerLock());
        setProgramPath(kOpenerName, opener());
    }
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
