// Registry and COM-server helpers over the registry and module substitutes.
#include "medialib/com_server_helpers.h"

#include <cstdio>
#include <string>

#include "platform/base/utf16.h"
#include "platform/com/hresult.h"
#include "platform/com/registration.h"
#include "platform/win32/module.h"

namespace medialib {

namespace win32 = platform::win32;

// Writes registry numbers, formats class ids, looks up in-process servers and runs a server
// module's own registration. RegisterServerFile and UnregisterServerFile differ only in the flag
// they pass to CallServerRegistration. The functions share no state, and those that return a value
// answer 1 or 0.
void SetRegistryDword(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD value) {
    if (!subKey || platform::base::u16len(subKey, 260) > 259) return;
    HKEY key = nullptr;
    if (win32::RegCreateKeyExW(root, subKey, 0, nullptr, win32::REG_OPTION_NON_VOLATILE,
                               win32::KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return;
    win32::RegSetValueExW(key, valueName, 0, win32::REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
    win32::RegCloseKey(key);
}

void ClassIdToText(const CLSID& c, WCHAR* text) {
    if (!text) return;
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", c.Data1, c.Data2,
                  c.Data3, c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6],
                  c.Data4[7]);
    // The text is 38 characters long; the 39th unit copied is the terminator, so the buffer needs
    // 39.
    for (int i = 0; i < 39; ++i) text[i] = static_cast<WCHAR>(buf[i]);
}

int FindInprocServer(const CLSID& clsid, WCHAR* path) {
    std::u16string server;
    if (!platform::com::FindInprocServer(clsid, &server)) return 0;
    // A caller's buffer must hold 260 units. With a null path the call only tells whether a server
    // is registered.
    if (server.size() > 259) server.resize(259);
    if (path) {
        server.copy(path, server.size());
        path[server.size()] = 0;
    }
    return 1;
}

int CallServerRegistration(LPCWSTR path, int registerServer) {
    if (!path || !*path) return 0;
    const std::u16string p(path);
    // Accepts "/dir/x" and "C:\x", but not "x" or "C:x", which depend on a current folder.
    const bool absolute = p[0] == u'/' || (p.size() > 2 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/'));
    if (!absolute) return 0;
    HMODULE module = win32::LoadLibraryExW(path, nullptr, win32::LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return 0;
    using Entry = HRESULT (*)();
    auto entry = reinterpret_cast<Entry>(
        win32::GetProcAddress(module, registerServer ? "DllRegisterServer" : "DllUnregisterServer"));
    // Any non-negative HRESULT counts as success, S_FALSE included; a missing entry point gives 0.
    // The module is freed only after the call, since the entry's code lies in it.
    const int answer = entry && entry() >= 0 ? 1 : 0;
    win32::FreeLibrary(module);
    return answer;
}

int RegisterServerFile(LPCWSTR path) {
    return CallServerRegistration(path, 1);
}

int UnregisterServerFile(LPCWSTR path) {
    return CallServerRegistration(path, 0);
}

}  // namespace medialib
