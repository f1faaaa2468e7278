// Library folders for the Windows Media tests: an anchor module standing for the library with the
// scripted doubles asked for beside it, and the Windows Media runtime's double present or not.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace medialib::test {

struct WmDoubles {
    bool quarnel = false, drosset = false, velbrix = false;
};

// Made once a name (a loaded module's file is never written over).
inline HMODULE wmLibraryFolder(const std::string& name, WmDoubles doubles) {
    static const std::string root = [] {
        char tmpl[] = "/tmp/kv-wm-lib-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    static std::map<std::string, HMODULE> made;
    if (made.count(name)) return made[name];
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string anchor = folder + "/WmAnchor" + name + ".so";
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(KV_SPECTREL_MODULE, anchor, over);
    std::filesystem::copy_file(KV_SPECTREL_MODULE, folder + "/Spectrel.so", over);
    if (doubles.quarnel) std::filesystem::copy_file(KV_Quarnel_DOUBLE, folder + "/Quarnel.so", over);
    if (doubles.drosset) std::filesystem::copy_file(KV_Drosset_DOUBLE, folder + "/Drosset.so", over);
    if (doubles.velbrix) std::filesystem::copy_file(KV_Velbrix_DOUBLE, folder + "/Velbrix2.so", over);
    return made[name] = platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(anchor).c_str());
}

inline void setWmvCore(bool present) {
    platform::win32::setModulePath(u"WMVCORE.DLL", present ? KV_WMVCore_DOUBLE : "/nonexistent/WMVCore.so");
}

// A double's script, through the module the library bound (the same instance).
template <class Script>
Script* wmScript(const char16_t* dll, const char* entry) {
    HMODULE m = platform::win32::LoadLibraryW(dll);
    if (!m) return nullptr;
    auto fn = reinterpret_cast<Script* (*)()>(platform::win32::GetProcAddress(m, entry));
    Script* s = fn ? fn() : nullptr;
    platform::win32::FreeLibrary(m);
    return s;
}

}  // namespace medialib::test
