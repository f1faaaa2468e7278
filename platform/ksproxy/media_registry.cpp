// Plug-in and property-page registration of the proxy.
#include "platform/ksproxy/media_registry.h"

#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace platform::ksproxy {

using namespace platform::win32;

namespace {

// Keeps the registrations as bare registry keys under HKEY_LOCAL_MACHINE: the GUIDs are the key
// names and no values are written. The register functions build a path from one of the two roots
// and hand it to createKey; the list functions turn sub-key names back into GUIDs through
// guidKeys. Nothing is cached here, so a call reads the registry as it stands.
constexpr const char16_t* kInterfaces = u"SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces";
constexpr const char16_t* kSets = u"SYSTEM\\CurrentControlSet\\Control\\MediaSets";

std::u16string text(const GUID& g) {
    return platform::base::toUtf16(platform::base::formatGuid(g));
}

// Missing parent keys are created along the way and an existing key is simply opened, so
// registering twice succeeds.
HRESULT createKey(const std::u16string& path) {
    HKEY key = nullptr;
    LSTATUS s =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (s != ERROR_SUCCESS) return platform::com::HRESULT_FROM_WIN32(static_cast<DWORD>(s));
    RegCloseKey(key);
    return S_OK;
}

// Sub-keys of path that are class ids, in key order.
std::vector<GUID> guidKeys(const std::u16string& path) {
    std::vector<GUID> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        // Capacity going in, length without the terminator coming out, so it is reset for each
        // key.
        DWORD length = 64;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (auto g = platform::base::parseGuid(platform::base::toUtf8(std::u16string(name, length))))
            out.push_back(*g);
    }
    RegCloseKey(key);
    return out;
}

}  // namespace

HRESULT registerInterfaceHandler(const GUID& set) {
    return createKey(std::u16string(kInterfaces) + u"\\" + text(set));
}

HRESULT registerPropertyPage(const GUID& set, const CLSID& page) {
    return createKey(std::u16string(kSets) + u"\\" + text(set) + u"\\PropertyPages\\" + text(page));
}

HRESULT unregisterPropertySet(const GUID& set) {
    for (const char16_t* root : {kInterfaces, kSets}) {
        std::u16string path = std::u16string(root) + u"\\" + text(set);
        LSTATUS s = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        // A root without this set counts as done, so a set with only a plug-in or only pages
        // unregisters too; another error returns at once.
        if (s != ERROR_SUCCESS && s != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
            return platform::com::HRESULT_FROM_WIN32(static_cast<DWORD>(s));
    }
    return S_OK;
}

std::vector<GUID> interfaceHandlerSets() {
    return guidKeys(kInterfaces);
}

std::vector<CLSID> propertyPagesOf(const GUID& set) {
    return guidKeys(std::u16string(kSets) + u"\\" + text(set) + u"\\PropertyPages");
}

std::vector<GUID> propertyPageSets() {
    return guidKeys(kSets);
}

}  // namespace platform::ksproxy
