// The instance lock: the global and local named mutexes that tell whether another copy runs.
#include "app/shell/util/instance_mutex.h"

#include "app/shell/util/system_info.h"
#include "platform/win32/error.h"
#include "platform/win32/module.h"
#include "platform/win32/resource.h"
#include "platform/win32/strings.h"
#include "platform/win32/sync.h"

using namespace platform::win32;

namespace hubvane {

namespace {

// The library is loaded just for this one text and freed again. The text is copied into the
// caller's buffer, so it outlasts the library.
int loadResDllText(unsigned id, char16_t* buffer, int size) {
    if (!buffer) return 0;
    HMODULE lib = LoadLibraryW(u"Res_DLL.DLL");
    if (!lib) return 0;
    LoadStringW(lib, id, buffer, size);
    FreeLibrary(lib);
    return 1;
}

}  // namespace

CInstanceMutex::CInstanceMutex(const char16_t* name) {
    std::u16string base;
    if (name) {
        base = name;
    } else {
        char16_t module[260];
        GetModuleFileNameW(nullptr, module, 260);
        base = module;
    }
    // A backslash in a kernel object name separates the namespace, so those of the path must go:
    // "C:\App\Run.exe" becomes "c__app_run.exe". Lower case makes differently typed paths meet in
    // one name.
    for (char16_t& c : base) {
        c = toLowerChar(c);
        if (c == u':' || c == u'\\') c = u'_';
    }
    localName_ = base + u"local";
    // The prefix is added after the loop because its own backslash has to survive.
    globalName_ = IsOsVersionAtLeast(5, 0, 5, 0, 0) ? u"Global\\" + base : base;
    if (globalName_.size() > 260) globalName_.resize(259);
}

int CInstanceMutex::Test() {
    global_ = CreateMutexW(nullptr, FALSE, globalName_.c_str());
    // The error is read right after each call, because the second CreateMutexW would overwrite the
    // first one's.
    DWORD globalError = GetLastError();
    local_ = CreateMutexW(nullptr, FALSE, localName_.c_str());
    DWORD localError = GetLastError();
    if (globalError == 0 && global_) return 0;
    if (globalError == ERROR_ALREADY_EXISTS && global_) return 1;
    // Access denied means that the global name exists but belongs to someone this user may not
    // share it with. The local name then decides: taken or denied means this session (1), newly
    // made means another account (2).
    if (globalError == ERROR_ACCESS_DENIED && !global_)
        return localError == ERROR_ALREADY_EXISTS || localError == ERROR_ACCESS_DENIED ? 1 : 2;
    return -1;
}

void CInstanceMutex::Release() {
    if (global_) {
        ReleaseMutex(global_);
        global_ = nullptr;
    }
    if (local_) {
        ReleaseMutex(local_);
        local_ = nullptr;
    }
}

int CInstanceMutex::LoadOtherUserText(char16_t* buffer, int size) {
    return loadResDllText(11000, buffer, size);
}

int CInstanceMutex::LoadOtherUserText2(char16_t* buffer, int size) {
    return loadResDllText(11001, buffer, size);
}

}  // namespace hubvane
