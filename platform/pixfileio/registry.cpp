// The provider list and the plug-in loader: plug-ins come only from this library's own folder.
#include "platform/pixfileio/registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>

namespace platform::pixfileio {
namespace {

// The plug-in files looked for beside this library.
constexpr const char* kPlugFiles[] = {"pixLvf.so", "pixFpx.so"};

// Asks dladdr which loaded object holds pixIOLoadPlugsEx and keeps the path up to and including
// the last slash: "/opt/app/lib/libx.so" gives "/opt/app/lib/". An empty result means the folder
// is unknown, and the loader then loads nothing.
std::string ownFolder() {
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&pixIOLoadPlugsEx), &where) == 0 || !where.dli_fname) return {};
    const std::string self = where.dli_fname;
    const size_t slash = self.rfind('/');
    // A relative module path would resolve against the working directory: no folder then.
    if (slash == std::string::npos || self[0] != '/') return {};
    return self.substr(0, slash + 1);
}

}  // namespace

Registry& Registry::instance() {
    // Built once, on the first call, and not deleted, so the pointer stays valid through program
    // exit. RegisterBuiltins gets the new object directly, because calling instance() from inside
    // this initializer would re-enter it.
    static Registry* registry = [] {
        auto* r = new Registry;
        RegisterBuiltins(*r);
        return r;
    }();
    return *registry;
}

void Registry::addBuiltin(GetPlugInfoFn getInfo, GetPlugStructFn getStruct) {
    // A successful add() appends, so back() is the entry just made. The flag is what keeps
    // remove() from taking it out.
    if (add(getInfo, getStruct, nullptr)) providers_.back().builtin = true;
}

bool Registry::add(GetPlugInfoFn getInfo, GetPlugStructFn getStruct, void* module) {
    // dlsym gives null for a missing export, so a plug-in lacking either entry point is turned
    // down here.
    if (!getInfo || !getStruct) return false;
    Provider p{};
    p.info.size = sizeof(PlugInfo);
    if (getInfo(&p.info) == 0 || p.info.formatId == 0) return false;
    // The provider has written into the struct by now, so the size is set again and both texts are
    // cut at index 259, whether or not they were terminated.
    p.info.size = sizeof(PlugInfo);
    p.info.filter[259] = 0;
    p.info.patterns[259] = 0;
    p.getStruct = getStruct;
    p.module = module;
    providers_.push_back(p);
    return true;
}

bool Registry::remove(GetPlugStructFn getStruct) {
    const auto it = std::find_if(providers_.begin(), providers_.end(),
                                 [&](const Provider& p) { return p.getStruct == getStruct && !p.builtin; });
    if (it == providers_.end()) return false;
    providers_.erase(it);
    return true;
}

void Registry::unloadModules() {
    std::vector<void*> modules;
    // The entries go before the modules are closed, so the list holds no function pointer into
    // unmapped code.
    std::erase_if(providers_, [&](const Provider& p) {
        if (p.module) modules.push_back(p.module);
        return p.module != nullptr;
    });
    for (void* m : modules) dlclose(m);
}

int32_t pixIOLoadPlugsEx(int32_t) {
    Registry& registry = Registry::instance();
    const std::string folder = ownFolder();
    if (folder.empty()) return 0;
    int32_t loaded = 0;
    for (const char* file : kPlugFiles) {
        const std::string path = folder + file;
        // Opening a loaded file again would only raise its reference count and list the provider
        // twice, so a path already behind a provider is skipped and not counted.
        const bool already =
            std::any_of(registry.providers().begin(), registry.providers().end(), [&](const Provider& p) {
                Dl_info where{};
                return p.module && dladdr(reinterpret_cast<void*>(p.getStruct), &where) && where.dli_fname &&
                       path == where.dli_fname;
            });
        if (already) continue;
        // RTLD_NOW makes an unresolved symbol fail here rather than in a later call; RTLD_LOCAL
        // keeps the equally named exports of the plug-ins apart.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        auto getInfo = reinterpret_cast<GetPlugInfoFn>(dlsym(module, "GetPlugInfo"));
        auto getStruct = reinterpret_cast<GetPlugStructFn>(dlsym(module, "GetPlugStruct"));
        if (!registry.add(getInfo, getStruct, module)) {
            dlclose(module);
            continue;
        }
        ++loaded;
    }
    return loaded;
}

int32_t pixIOUnloadPlugs(int32_t) {
    Registry::instance().unloadModules();
    return 0;
}

void pixIOEnumPlugsInfo(PixIOEnumPlugProc callback, intptr_t user) {
    if (!callback) return;
    // A callback result of 0 ends the walk. The callback must not add or remove providers, as this
    // iterates over the live list.
    for (const Provider& p : Registry::instance().providers()) {
        if (callback(&p.info, user) == 0) break;
    }
}

int32_t pixIORegisterProvider(GetPlugInfoFn getInfo, GetPlugStructFn getStruct) {
    return Registry::instance().add(getInfo, getStruct, nullptr) ? 0 : kPixIOErrFormat;
}

int32_t pixIOUnregisterProvider(GetPlugStructFn getStruct) {
    return Registry::instance().remove(getStruct) ? 0 : kPixIOErrFormat;
}

}  // namespace platform::pixfileio
