// regsvr32: registers or unregisters an in-process COM server by calling its DllRegisterServer or
// DllUnregisterServer. Exit status 0 on success; 1 bad arguments (a bare file name included), 3 the
// module does not load, 4 the entry point is missing, 5 the call failed.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace {

using namespace platform::win32;
using platform::com::DllRegisterServerFn;

constexpr const char* kUsage =
    "usage: regsvr32 [/s] [/u] MODULE\n"
    "  Registers the in-process COM server MODULE (a .so, by Linux or Windows path) in the shared\n"
    "  registry by calling its DllRegisterServer; /u calls DllUnregisterServer instead; /s prints nothing.\n";

struct Options {
    bool silent = false;
    bool unregister = false;
    std::string module;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() == 2 && (a[0] == '/' || a[0] == '-')) {
            char c = static_cast<char>(a[1] | 0x20);
            if (c == 's') {
                o->silent = true;
                continue;
            }
            if (c == 'u') {
                o->unregister = true;
                continue;
            }
            return false;
        }
        if (!o->module.empty() || a.empty()) return false;
        o->module = a;
    }
    return !o->module.empty();
}

bool isWindowsAbsolute(const std::string& p) {
    return p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

// The Windows name LoadLibrary takes: a Windows path as given, a Linux file by its real path.
std::u16string moduleName(const std::string& arg) {
    if (isWindowsAbsolute(arg)) return platform::base::toUtf16(arg);
    char real[PATH_MAX];
    if (!::realpath(arg.c_str(), real)) return {};
    return exposeLinuxPath(real);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    auto say = [&o](FILE* to, const std::string& text) {
        if (!o.silent) std::fprintf(to, "regsvr32: %s\n", text.c_str());
    };
    const char* entry = o.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (o.module.find_first_of("/\\") == std::string::npos) {
        // A bare name would be looked for in the current folder, where anyone may have put a module.
        say(stderr, "give the module's path (for a file in this folder: ./" + o.module + ")");
        return 1;
    }
    std::u16string name = moduleName(o.module);
    HMODULE module = name.empty() ? nullptr : LoadLibraryW(name.c_str());
    if (!module) {
        say(stderr, "the module " + o.module + " could not be loaded");
        return 3;
    }
    auto call = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, entry));
    if (!call) {
        say(stderr, std::string(entry) + " was not found in " + o.module);
        FreeLibrary(module);
        return 4;
    }
    platform::com::CoInitialize(nullptr);
    HRESULT hr = call();
    platform::com::CoUninitialize();
    FreeLibrary(module);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        say(stderr, std::string(entry) + " in " + o.module + " failed with " + code);
        return 5;
    }
    say(stdout, std::string(entry) + " in " + o.module + " succeeded");
    return 0;
}
