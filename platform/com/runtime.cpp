// The COM runtime: apartment counting, class lookup, server modules, task memory.
#include "platform/com/runtime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/object.h"
#include "platform/com/registration.h"
#include "platform/win32/error.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace platform::com {

namespace {

// Creates COM objects from built-in creator functions or from server modules named in the
// registry. CoGetClassObject and CoCreateInstance require an initialised thread, try the built-ins
// first, and otherwise take a path from FindInprocServer and let loadServer load and cache the
// module. Built-ins, ProgIDs and loaded servers share one Registry and its mutex, while the
// initialisation count belongs to each thread. CoFreeUnusedLibraries drops cached modules that
// agree to be unloaded.
thread_local int tInitCount = 0;

struct Builtin {
    CLSID clsid;
    BuiltinCreator create;
};

struct ProgId {
    std::u16string name;
    CLSID clsid;
};

// Each entry owns one LoadLibraryW reference to its module, given back with FreeLibrary after the
// entry is erased. The path is the cache key and is compared exactly, including case.
struct Server {
    std::u16string path;
    HMODULE module;
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow;  // may be null: such a module stays loaded
};

// `lock` guards all three vectors. It is not recursive, so code that holds it must not call a
// function here that takes it again.
struct Registry {
    std::mutex lock;
    std::vector<Builtin> builtins;
    std::vector<ProgId> progIds;
    std::vector<Server> servers;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives static destructors of server modules
    return *r;
}

// A factory for a built-in class, for CoGetClassObject.
class BuiltinFactory final : public RefCounted<IClassFactory> {
  public:
    // Starts with no reference; CoGetClassObject adds the first one.
    explicit BuiltinFactory(BuiltinCreator create) : RefCounted(0), create_(create) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object, {{IID_IClassFactory, this}});
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        return create_(outer, iid, object);
    }
    // A built-in class has no Server entry that could be unloaded, so there is no lock count to
    // keep.
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    BuiltinCreator create_;
};

// Returns the function pointer rather than calling it, so the creator runs after the lock is
// released and may use the registry itself.
BuiltinCreator findBuiltin(const CLSID& clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const Builtin& b : r.builtins) {
        if (b.clsid == clsid) return b.create;
    }
    return nullptr;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The Windows path of a registered server, or "" when the entry is not an absolute path.
std::u16string absoluteServerPath(const std::u16string& entry) {
    // "C:\dir\s.dll" and "C:/dir/s.dll" pass; "s.dll" and "C:s.dll" do not, so the result never
    // depends on a current folder or a search path.
    if (entry.size() >= 3 && isAsciiLetter(entry[0]) && entry[1] == u':' &&
        (entry[2] == u'\\' || entry[2] == u'/'))
        return entry;
    // The form ModulePathOf gives for a module outside every drive folder.
    if (!entry.empty() && entry[0] == u'/')
        return platform::win32::exposeLinuxPath(platform::base::toUtf8(entry));
    return {};
}

HRESULT loadServer(const std::u16string& entry, DllGetClassObjectFn* getClassObject) {
    std::u16string path = absoluteServerPath(entry);
    if (path.empty()) return HRESULT_FROM_WIN32(platform::win32::ERROR_MOD_NOT_FOUND);
    Registry& r = registry();
    // Call with r.lock held. It runs once before the load and again after it.
    auto cached = [&r, &path, getClassObject] {
        for (const Server& s : r.servers) {
            if (s.path == path) {
                *getClassObject = s.getClassObject;
                return true;
            }
        }
        return false;
    };
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (cached()) return S_OK;
    }
    // Loading runs the module's initialisers, which may call back into COM: not under the lock.
    HMODULE module = platform::win32::LoadLibraryW(path.c_str());
    if (!module) return HRESULT_FROM_WIN32(platform::win32::ERROR_MOD_NOT_FOUND);
    auto get =
        reinterpret_cast<DllGetClassObjectFn>(platform::win32::GetProcAddress(module, "DllGetClassObject"));
    auto canUnload =
        reinterpret_cast<DllCanUnloadNowFn>(platform::win32::GetProcAddress(module, "DllCanUnloadNow"));
    bool keep = false;
    if (get) {
        std::lock_guard<std::mutex> guard(r.lock);
        // The lock was free during the load, so another thread may have added this path meanwhile.
        // Its entry is then used, and cached() has already filled *getClassObject.
        if (!cached()) {
            r.servers.push_back({path, module, get, canUnload});
            *getClassObject = get;
            keep = true;
        }
    }
    if (!keep) platform::win32::FreeLibrary(module);  // no entry point, or another thread was first
    // In the lost race `get` is set as well, so the caller sees S_OK with the other entry's
    // function.
    return get ? S_OK : CO_E_ERRORINDLL;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD) {
    // Three calls on one thread answer S_OK, S_FALSE, S_FALSE and leave the count at 3. S_FALSE is
    // a success too and needs its own CoUninitialize. The requested threading mode is ignored.
    return tInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Surplus calls stop at 0, so they cannot cancel a later CoInitialize. No module is unloaded
    // here.
    if (tInitCount > 0) --tInitCount;
}

int CoInitializeCount() {
    return tInitCount;
}

void registerBuiltinClass(const CLSID& clsid, BuiltinCreator create) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (Builtin& b : r.builtins) {
        if (b.clsid == clsid) {
            // Replaces the creator for later lookups; a BuiltinFactory already handed out keeps
            // the one it copied.
            b.create = create;
            return;
        }
    }
    r.builtins.push_back({clsid, create});
}

void registerBuiltinProgID(const char16_t* progId, const CLSID& clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (ProgId& p : r.progIds) {
        // The same case-blind comparison as in CLSIDFromProgID, so names differing only in case
        // share one entry.
        if (platform::base::equalsNoCase(p.name, progId)) {
            p.clsid = clsid;
            return;
        }
    }
    r.progIds.push_back({progId, clsid});
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    *clsid = CLSID{};
    if (!progId) return CO_E_CLASSSTRING;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const ProgId& p : r.progIds) {
        if (platform::base::equalsNoCase(p.name, progId)) {
            *clsid = p.clsid;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (tInitCount == 0) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
    // A built-in class wins over a registry entry with the same id.
    if (BuiltinCreator create = findBuiltin(clsid)) {
        auto* factory = new (std::nothrow) BuiltinFactory(create);
        if (!factory) return E_OUTOFMEMORY;
        // The count goes from 0 to 1 here, to 2 on a successful query and back to 1 at Release,
        // leaving the caller's reference. After a failed query, Release reaches 0 and deletes the
        // factory.
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    std::u16string entry;
    // A class key with an empty path counts as not registered.
    if (!FindInprocServer(clsid, &entry) || entry.empty()) return REGDB_E_CLASSNOTREG;
    DllGetClassObjectFn get = nullptr;
    HRESULT hr = loadServer(entry, &get);
    if (FAILED(hr)) return hr;
    return get(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (tInitCount == 0) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
    // Built-ins are created directly, without a temporary factory; the creator receives `outer`
    // and decides itself whether it can be aggregated.
    if (BuiltinCreator create = findBuiltin(clsid)) return create(outer, iid, object);
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory was needed only for this one call; the new object lives on its own references.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    std::vector<HMODULE> idle;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto it = r.servers.begin(); it != r.servers.end();) {
            // The module is asked while the lock is held, so its DllCanUnloadNow must not call
            // back into functions here that take the lock.
            if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
                idle.push_back(it->module);
                // Erased in the same locked section as the question, so a later loadServer finds
                // no pointer into a module about to go and loads it afresh.
                it = r.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Freed only after the lock is released, since unloading can run the module's finalisers, and
    // these may call COM functions that take it.
    for (HMODULE m : idle) platform::win32::FreeLibrary(m);
}

void* CoTaskMemAlloc(size_t size) {
    // malloc(0) may return null; asking for at least 1 byte makes null mean only that memory ran
    // out.
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, size_t size) {
    // A size of 0 shrinks the block to 1 byte, because realloc with 0 may free it. A null block
    // acts as a new allocation.
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int size) {
    std::u16string text = platform::base::toUtf16(platform::base::formatGuid(guid));
    // Sizes count characters with the terminator: a 38-character GUID needs a size of 39 and
    // returns 39, while 38 returns 0 and writes nothing.
    if (!buffer || size < static_cast<int>(text.size()) + 1) return 0;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    std::u16string t(text);
    // 38 is 32 hex digits, 4 hyphens and 2 braces, so the 36-character form without braces is
    // refused. On failure *clsid stays untouched, whereas CLSIDFromProgID zeroes it first.
    if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return CO_E_CLASSSTRING;
    auto guid = platform::base::parseGuid(platform::base::toUtf8(t));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

}  // namespace platform::com
