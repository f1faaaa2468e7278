// Class keys of in-process servers.
#include "platform/com/registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"

namespace platform::com {

using namespace platform::win32;

namespace {

// Records which module file serves a COM class, in the registry under HKEY_CLASSES_ROOT.
// RegisterInprocServer writes the class key and its InprocServer32 subkey, FindInprocServer reads
// the path back from that subkey, and UnregisterInprocServer deletes the class key's whole tree.
// ModulePathOf finds the path of a loaded module from an address inside it, in a form that can be
// registered.
std::u16string classKey(const CLSID& clsid) {
    return u"CLSID\\" + platform::base::toUtf16(platform::base::formatGuid(clsid));
}

// A null name sets the key's default value. The size is in bytes and includes the terminator:
// "Both" takes (4 + 1) * 2 = 10.
LSTATUS setString(HKEY key, const char16_t* name, const std::u16string& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

HRESULT RegisterInprocServer(const CLSID& clsid, const char16_t* name, const std::u16string& serverPath) {
    HKEY cls = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, classKey(clsid).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &cls,
                        nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    // From here each step runs only while status is ERROR_SUCCESS, so the first failure skips the
    // remaining writes but still reaches the RegCloseKey calls.
    LSTATUS status = setString(cls, nullptr, name ? name : u"");
    HKEY server = nullptr;
    if (status == ERROR_SUCCESS)
        status = RegCreateKeyExW(cls, u"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (status == ERROR_SUCCESS) status = setString(server, nullptr, serverPath);
    if (status == ERROR_SUCCESS) status = setString(server, u"ThreadingModel", u"Both");
    if (server) RegCloseKey(server);
    RegCloseKey(cls);
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocServer(const CLSID& clsid) {
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey(clsid).c_str());
    if (status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return S_OK;
    return SELFREG_E_CLASS;
}

bool FindInprocServer(const CLSID& clsid, std::u16string* serverPath) {
    HKEY key = nullptr;
    std::u16string path = classKey(clsid) + u"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool found = false;
    // A query without a buffer, only for the type and the size in bytes. REG_EXPAND_SZ text is
    // returned as stored, with its variables unexpanded.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One character more than stored, for data saved without a terminator: 8 bytes give 4 + 1
        // = 5 characters.
        std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
            ERROR_SUCCESS) {
            // The second query may fill the spare character too if the value grew in between, so
            // the end is set again.
            buffer.back() = u'\0';
            *serverPath = buffer.data();
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

std::u16string ModulePathOf(const void* address) {
    Dl_info info;
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char real[PATH_MAX];
    // Resolves symbolic links, so the prefix test below compares real locations; if that fails,
    // the loader's own name is used.
    std::string file = ::realpath(info.dli_fname, real) ? real : info.dli_fname;
    // Mount points are per process; only a drive's own folder gives a name every process resolves.
    for (WCHAR letter = u'A'; letter <= u'Z'; ++letter) {
        std::string root = driveRoot(letter);
        if (root.empty()) continue;
        if (!root.empty() && root.back() == '/') root.pop_back();
        // Comparing with the slash included keeps a root /a/b from matching /a/bc/x.so. The
        // trailing slash was dropped above so that it is not doubled here.
        if (file.compare(0, root.size() + 1, root + "/") == 0) {
            std::u16string w = toWindowsPath(file);
            if (!w.empty()) return w;
        }
    }
    // No drive folder holds the file, so its Linux path is returned; loadServer accepts that form
    // as well.
    return platform::base::toUtf16(file);
}

}  // namespace platform::com
