// Module map and dlopen; each module's resource bundle is read when first asked for.
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/program_folder.h"
#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/paths.h"
#include "platform/win32/resource.h"
#include "platform/win32/strings.h"

namespace platform::win32 {

namespace {

// Turns DLL names into handles: an HMODULE is the address of one of these records, created by
// LoadLibraryExW and kept in Modules::loaded until FreeLibrary drops the last reference. A record
// is backed by a dlopen handle, by a copied table of built-in exports, or by a file path alone
// when it only carries resources. GetProcAddress, GetModuleFileNameW and moduleResources check a
// handle against the live records before they use it. They share one mutex, and helpers whose
// names end in Locked expect it to be held.
struct Module {
    std::u16string name;  // folded file name
    std::string path;     // Linux file ("" for built-ins)
    void* dl = nullptr;
    bool builtin = false;
    bool dataOnly = false;
    std::vector<BuiltinExport> exports;
    // Loads not yet matched by FreeLibrary; GetModuleHandleW hands out the record without adding
    // to it.
    int refs = 0;
    bool resourcesLoaded = false;
    std::unique_ptr<ResourceBundle> resources;
};

struct Modules {
    std::mutex m;
    std::map<std::u16string, std::string> paths;  // folded DLL name -> Linux file
    std::map<std::u16string, std::vector<BuiltinExport>> builtins;
    // Owns its records through raw pointers: FreeLibrary must erase the entry and delete the
    // record together, or a dead handle would still pass validModuleLocked.
    std::map<std::u16string, Module*> loaded;  // folded name -> module
    Module* program = nullptr;
    bool builtinsSet = false;
};

// Allocated once and never destroyed, so handles and the mutex stay usable while other static
// objects are being torn down.
Modules& modules() {
    static Modules* m = new Modules;
    return *m;
}

std::u16string fold(std::u16string s) {
    for (auto& c : s) c = toLowerChar(c);
    return s;
}

std::u16string fileNameOf(std::u16string_view p) {
    size_t slash = p.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? p : p.substr(slash + 1));
}

std::u16string stem(const std::u16string& file) {
    size_t dot = file.rfind(u'.');
    return dot == std::u16string::npos ? file : file.substr(0, dot);
}

// Cuts the extension only when the dot lies in the last component: "/opt/x.so" gives "/opt/x",
// while "/opt/v1.2/app" comes back unchanged.
std::string stemOfPath(const std::string& p) {
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? p.substr(0, dot) : p;
}

bool isFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fills the default tables once. registerBuiltinModule calls this before storing its own table,
// because a later first fill would overwrite what was registered.
void builtinsLocked(Modules& m) {
    if (m.builtinsSet) return;
    m.builtinsSet = true;
    m.builtins[u"shell32.dll"] = {
        {"SHGetSpecialFolderPathW", 0, reinterpret_cast<void*>(&SHGetSpecialFolderPathW)},
        {"SHGetFolderPathW", 0, reinterpret_cast<void*>(&SHGetFolderPathW)},
    };
    m.builtins[u"kernel32.dll"] = {
        {"GetDiskFreeSpaceExW", 0, reinterpret_cast<void*>(&GetDiskFreeSpaceExW)},
    };
}

Module* programLocked(Modules& m) {
    if (!m.program) {
        m.program = new Module;
        m.program->path = platform::base::programPath();
        m.program->name =
            fold(platform::base::toUtf16(m.program->path.substr(m.program->path.rfind('/') + 1)));
        // A null file name yields a handle for the program itself, so dlsym on it searches the
        // program's global symbols.
        m.program->dl = ::dlopen(nullptr, RTLD_NOW);
        m.program->refs = 1;
    }
    return m.program;
}

// Compares addresses only and never dereferences the handle, so a stale or made-up value can be
// tested. Null matches neither the program nor a loaded record.
bool validModuleLocked(Modules& m, HMODULE h) {
    auto* mod = reinterpret_cast<Module*>(h);
    if (mod && mod == m.program) return true;
    for (auto& [n, loaded] : m.loaded) {
        if (loaded == mod) return true;
    }
    return false;
}

// Linux file standing for a DLL name, searched as the header says.
std::string locate(const std::u16string& name, Modules& m) {
    std::u16string file = fileNameOf(name);
    if (auto it = m.paths.find(fold(file)); it != m.paths.end()) return it->second;
    // A path with a drive goes through toLinuxPath, which takes the drive map's mutex while the
    // module mutex is held. Code holding the drive map's mutex must therefore not call into this
    // module, or the two could deadlock.
    if (name.size() > 2 && name[1] == u':') {
        std::string linux;
        if (toLinuxPath(name, linux) == ERROR_SUCCESS) {
            for (const char* ext : {".so", ".res"}) {
                if (isFile(stemOfPath(linux) + ext)) return stemOfPath(linux) + ext;
            }
        }
    }
    std::vector<std::string> folders;
    if (const char* env = std::getenv("KV_MODULE_PATH")) {
        std::string list = env;
        size_t i = 0;
        while (i <= list.size()) {
            size_t j = list.find(':', i);
            if (j == std::string::npos) j = list.size();
            // Empty and relative entries are dropped, which keeps the current directory out of the
            // search. "/a::b:/c" yields "/a" and "/c".
            if (j > i && list[i] == '/') folders.push_back(list.substr(i, j - i));
            i = j + 1;
        }
    }
    std::string prog = platform::base::programPath();
    if (!prog.empty()) folders.push_back(prog.substr(0, prog.rfind('/')));
    std::string base = platform::base::toUtf8(stem(file));
    std::string lower = platform::base::toUtf8(fold(stem(file)));
    // Folder order outranks file kind: a ".res" in an earlier folder beats a ".so" in a later one.
    // Within a folder, "Foo.dll" tries foo.so, libfoo.so, Foo.so, Foo.res and then foo.res.
    for (const std::string& f : folders) {
        for (const std::string& cand :
             {f + "/" + lower + ".so", f + "/lib" + lower + ".so", f + "/" + base + ".so",
              f + "/" + base + ".res", f + "/" + lower + ".res"}) {
            if (isFile(cand)) return cand;
        }
    }
    return {};
}

}  // namespace

// The name must be a bare file name, since locate strips folders before it looks here. A module
// that is already loaded keeps its file; the new path counts from the next real load.
void setModulePath(std::u16string_view dllName, const std::string& linuxPath) {
    std::lock_guard<std::mutex> lock(modules().m);
    modules().paths[fold(std::u16string(dllName))] = linuxPath;
}

// Replaces the whole table of that name instead of merging into it. Modules already loaded keep
// the copy they took, and the name pointers inside the entries are not duplicated, so those
// strings must outlive every use.
void registerBuiltinModule(std::u16string_view dllName, std::vector<BuiltinExport> exports) {
    std::lock_guard<std::mutex> lock(modules().m);
    builtinsLocked(modules());
    modules().builtins[fold(std::u16string(dllName))] = std::move(exports);
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.m);
    builtinsLocked(m);
    // Modules are identified by folded file name alone, so "C:\a\X.dll" and "D:\b\x.dll" share one
    // record and the first one loaded wins. A name without a dot gains ".dll": "Shell32" becomes
    // "shell32.dll".
    std::u16string key = fold(fileNameOf(name));
    if (key.find(u'.') == std::u16string::npos) key += u".dll";
    if (auto it = m.loaded.find(key); it != m.loaded.end()) {
        ++it->second->refs;
        return reinterpret_cast<HMODULE>(it->second);
    }
    // Held by unique_ptr until the load has succeeded, so the error returns below free the
    // half-built record.
    auto mod = std::make_unique<Module>();
    mod->name = key;
    std::string path = locate(name, m);
    if (path.empty()) {
        // Built-in tables are consulted only after locate found no file, so a file on disk takes
        // precedence over a table of the same name.
        auto b = m.builtins.find(key);
        if (b == m.builtins.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        mod->builtin = true;
        mod->exports = b->second;
    } else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".res") == 0) {
        mod->path = path;
        mod->dataOnly = true;
    } else if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        mod->path = path;
        // The library is not opened, so its constructors do not run. With dl left null
        // GetProcAddress finds nothing, but moduleResources can still derive the bundle's name
        // from the path.
        mod->dataOnly = true;
    } else {
        mod->dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!mod->dl) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        mod->path = path;
    }
    mod->refs = 1;
    Module* raw = mod.release();
    m.loaded[key] = raw;
    return reinterpret_cast<HMODULE>(raw);
}

HMODULE LoadLibraryW(LPCWSTR name) {
    return LoadLibraryExW(name, nullptr, 0);
}

HMODULE LoadLibraryA(LPCSTR name) {
    // Null is passed on as null, leaving LoadLibraryExW to report ERROR_INVALID_PARAMETER.
    std::u16string w = name ? platform::base::toUtf16(name) : std::u16string();
    return LoadLibraryExW(name ? w.c_str() : nullptr, nullptr, 0);
}

BOOL FreeLibrary(HMODULE h) {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.m);
    if (!validModuleLocked(m, h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* mod = reinterpret_cast<Module*>(h);
    // The program's record is never released, whatever the number of calls.
    if (mod == m.program) return TRUE;
    if (--mod->refs > 0) return TRUE;
    // The entry goes first, while mod->name, its key, still exists. Deleting the record also
    // destroys its resource bundle, so pointers from moduleResources end with the last reference.
    m.loaded.erase(mod->name);
    if (mod->dl) ::dlclose(mod->dl);
    delete mod;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE h, LPCSTR nameOrOrdinal) {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.m);
    if (!h) h = reinterpret_cast<HMODULE>(programLocked(m));
    if (!validModuleLocked(m, h) || !nameOrOrdinal) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* mod = reinterpret_cast<Module*>(h);
    // An ordinal arrives as a small integer in the pointer, so this test must come before anything
    // reads it as a string. Ordinal 0 is a null pointer and was rejected above, which is why table
    // entries marked 0 cannot be reached by ordinal.
    bool byOrdinal = IS_INTRESOURCE(nameOrOrdinal);
    WORD ordinal = LOWORD(reinterpret_cast<ULONG_PTR>(nameOrOrdinal));
    void* p = nullptr;
    if (mod->builtin) {
        for (const BuiltinExport& e : mod->exports) {
            if (byOrdinal ? e.ordinal == ordinal : std::strcmp(e.name, nameOrOrdinal) == 0) p = e.address;
        }
    } else if (mod->dl) {
        // Ordinal 12 is looked up as the symbol "kv_ordinal_12".
        std::string symbol = byOrdinal ? "kv_ordinal_" + std::to_string(ordinal) : std::string(nameOrOrdinal);
        p = ::dlsym(mod->dl, symbol.c_str());
    }
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.m);
    if (!name) return reinterpret_cast<HMODULE>(programLocked(m));
    std::u16string key = fold(fileNameOf(name));
    if (key.find(u'.') == std::u16string::npos) key += u".dll";
    // The count is left alone, so the caller must not balance this with FreeLibrary. A built-in
    // module is found here only once it has been loaded.
    if (auto it = m.loaded.find(key); it != m.loaded.end()) return reinterpret_cast<HMODULE>(it->second);
    Module* prog = programLocked(m);
    // Comparing stems lets "app.exe" or plain "app" (by now "app.dll") find a program whose Linux
    // file is just "app".
    if (key == prog->name || stem(key) == stem(prog->name)) return reinterpret_cast<HMODULE>(prog);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE moduleFromAddress(const void* address) {
    Dl_info info;
    if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
    std::string file = info.dli_fname;
    Modules& m = modules();
    {
        std::lock_guard<std::mutex> lock(m.m);
        Module* prog = programLocked(m);
        char real[PATH_MAX];
        // The loader may report a relative or linked name, so the resolved path is compared as
        // well as the reported one.
        std::string r = ::realpath(file.c_str(), real) ? real : file;
        if (r == prog->path || file.empty()) return reinterpret_cast<HMODULE>(prog);
        for (auto& [n, mod] : m.loaded) {
            if (mod->path == file || mod->path == r) return reinterpret_cast<HMODULE>(mod);
        }
    }
    // A library of this process nobody loaded by name yet: register it under its own file name.
    std::u16string name = platform::base::toUtf16(file.substr(file.rfind('/') + 1));
    // The mutex was released above because setModulePath and LoadLibraryW both take it and it is
    // not recursive. This route creates a counted reference, unlike the matches found above.
    setModulePath(name, file);
    return LoadLibraryW(name.c_str());
}

DWORD GetModuleFileNameW(HMODULE h, LPWSTR buffer, DWORD size) {
    std::string path;
    {
        Modules& m = modules();
        std::lock_guard<std::mutex> lock(m.m);
        if (!h) h = reinterpret_cast<HMODULE>(programLocked(m));
        if (!validModuleLocked(m, h)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        auto* mod = reinterpret_cast<Module*>(h);
        // The path is copied out so that exposeLinuxPath can run after the module mutex is
        // released.
        path = mod->builtin ? std::string() : mod->path;
        if (mod->builtin) {
            // A built-in module has no file, so a system folder path is made up from its folded
            // name.
            std::u16string w = u"C:\\Windows\\system32\\" + mod->name;
            path.clear();
            if (!buffer || size == 0) return 0;
            DWORD n = static_cast<DWORD>(w.size() < size - 1 ? w.size() : size - 1);
            std::memcpy(buffer, w.data(), n * sizeof(WCHAR));
            buffer[n] = 0;
            return n;
        }
    }
    std::u16string w = exposeLinuxPath(path);
    if (!buffer || size == 0) return 0;
    // With a path of 20 units and size 10, 9 units and the terminator are written and 10 is
    // returned. A complete copy returns at most size - 1, so a result equal to size always means
    // it was cut.
    if (w.size() + 1 > size) {
        std::memcpy(buffer, w.data(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, w.data(), w.size() * sizeof(WCHAR));
    buffer[w.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(w.size());
}

const ResourceBundle* moduleResources(HMODULE h) {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.m);
    if (!h) h = reinterpret_cast<HMODULE>(programLocked(m));
    if (!validModuleLocked(m, h)) return nullptr;
    auto* mod = reinterpret_cast<Module*>(h);
    if (!mod->resourcesLoaded) {
        // Set before the attempt, so a missing or unreadable bundle is remembered as null and the
        // disk is not tried again for this record.
        mod->resourcesLoaded = true;
        // "/opt/x.so" leads to "/opt/x.res", and a module that is itself a ".res" is its own
        // bundle. Built-in modules have no path and so no bundle.
        std::string file = mod->path.empty() ? std::string()
                           : (mod->path.size() > 4 && mod->path.compare(mod->path.size() - 4, 4, ".res") == 0)
                               ? mod->path
                               : stemOfPath(mod->path) + ".res";
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            if (in) {
                std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
                auto bundle = std::make_unique<ResourceBundle>();
                if (ResourceBundle::parse(std::move(bytes), *bundle)) mod->resources = std::move(bundle);
            }
        }
    }
    return mod->resources.get();
}

}  // namespace platform::win32
