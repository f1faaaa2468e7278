// Program and browser starts.
#include "app/shell/util/launch.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"
#include "platform/shell/shell_execute.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace hubvane {

namespace {

// Web addresses only: a settings text that names a program or a local file is never started.
bool isWebAddress(std::u16string_view url) {
    auto startsNoCase = [&](std::u16string_view prefix) {
        return url.size() > prefix.size() &&
               platform::base::equalsNoCase(url.substr(0, prefix.size()), prefix);
    };
    if (!startsNoCase(u"http://") && !startsNoCase(u"https://")) return false;
    for (char16_t c : url) {
        // Refuses control characters, spaces and quotes, the units that could end or split an
        // argument on a command line.
        if (c <= 0x20 || c == u'"') return false;
    }
    return true;
}

}  // namespace

int RunProcessAndWait(const char16_t* program, const char16_t* commandLine, int wait) {
    if (!program || !*program) return 0;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    char16_t folder[kPathChars];
    // The program's own folder becomes its working directory. When no folder part is found, null
    // is passed and the child inherits the current one.
    GetFolderOfPath(program, folder);
    // CreateProcessW may write into its command line, so it gets a copy of its own and not the
    // caller's constant text.
    std::u16string line = commandLine ? commandLine : u"";
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                             folder[0] ? folder : nullptr, &si, &pi);
    if (ok) {
        // The wait has no time limit: the calling thread is blocked until the program ends.
        if (wait) WaitForSingleObject(pi.hProcess, INFINITE);
        // Closing the handles does not end the program. It only gives up this process's hold on
        // it, so it is right with or without the wait.
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    return ok;
}

int GetDefaultBrowserPath(char16_t* out) {
    if (!out) return 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"HTTP\\shell\\open\\command", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    // The extra unit stays zero because the query may fill kPathChars units at most. A registry
    // string can be stored without a terminator, and this one ends it.
    char16_t value[kPathChars + 1] = {};
    DWORD type = 0, size = kPathChars * sizeof(char16_t);
    LSTATUS rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return 0;
    std::u16string_view v(value, platform::base::u16len(value, kPathChars));
    size_t open = v.find(u'"');
    // The path is what lies between the first two quotes: "C:\b\web.exe" followed by arguments
    // gives C:\b\web.exe alone. With no opening quote `close` takes over npos, so an unquoted
    // command is refused by the same test as an unclosed one.
    size_t close = open == std::u16string_view::npos ? open : v.find(u'"', open + 1);
    if (close == std::u16string_view::npos) return 0;
    std::u16string_view path = v.substr(open + 1, close - open - 1);
    size_t n = path.copy(out, kPathChars - 1);
    out[n] = 0;
    return 1;
}

int IsWebAddress(const char16_t* url) {
    return url && isWebAddress(url) ? 1 : 0;
}

int OpenLinkAddress(const char16_t* address) {
    if (!IsWebAddress(address)) return 0;
    HINSTANCE r = platform::shell::ShellExecuteW(nullptr, u"open", address, nullptr, u"", 1);
    // ShellExecuteW reports success by a value above 32. Smaller values are error codes, not
    // handles.
    return reinterpret_cast<LONG_PTR>(r) > 32 ? 1 : 0;
}

int OpenUrlInBrowser(const char16_t* url) {
    if (!url || !isWebAddress(url)) return 0;
    char16_t browser[kPathChars];
    // Two quotes with nothing between them count as found but leave the path empty, hence the
    // second test.
    if (GetDefaultBrowserPath(browser) && browser[0]) {
        // The URL goes as one quoted argument, so its text can never add arguments of its own.
        std::u16string line = joinCommandLine({browser, url});
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // No program name is passed, so Windows takes it from the first argument of the line, the
        // browser path.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                           nullptr, &si, &pi)) {
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
            return 1;
        }
    }
    // Reached when no browser path was found or its start failed: the shell then picks the program
    // for the address.
    HINSTANCE r = platform::shell::ShellExecuteW(nullptr, u"open", url, nullptr, nullptr, 1);
    return reinterpret_cast<LONG_PTR>(r) > 32 ? 1 : 0;
}

}  // namespace hubvane
