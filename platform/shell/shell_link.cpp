// The shell link and Internet shortcut objects: loaded from their files, read only.
#include "platform/shell/shell_link.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/shell/namespace_internal.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"

namespace platform::shell {

using namespace platform::win32;

namespace {

// Copies text into a caller's buffer of `size` characters, cut to fit.
void copyText(const std::u16string& text, LPWSTR out, int size) {
    if (!out || size <= 0) return;
    // The size counts the terminator, so at most size - 1 characters are copied: with size 4,
    // "C:\Temp" becomes "C:\" plus the zero.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    out[n] = 0;
}

// Hands out a zero-terminated copy that the caller owns and frees with CoTaskMemFree. On failure
// `out` is not written, so callers null it first.
HRESULT taskCopy(const std::u16string& text, LPWSTR* out) {
    auto* p = static_cast<char16_t*>(com::CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *out = p;
    return S_OK;
}

HRESULT lastErrorResult() {
    const DWORD e = GetLastError();
    // A last error of zero still becomes a failure, so a failed call is not reported as success.
    return e ? com::HRESULT_FROM_WIN32(e) : E_FAIL;
}

// The file's bytes, refused past `limit`.
HRESULT readFile(LPCWSTR path, size_t limit, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorResult();
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    // Both halves of the size count: a file of 0x100000010 bytes has a low half of only 0x10 and
    // would pass the limit on that alone. Checking before the resize also keeps the allocation
    // within `limit`.
    if (high != 0 || low > limit) {
        CloseHandle(file);
        return com::HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    bytes.resize(low);
    DWORD read = 0;
    // An empty file skips the read and yields an empty vector, leaving the verdict to the parser.
    const BOOL ok = low == 0 || ReadFile(file, bytes.data(), low, &read, nullptr);
    CloseHandle(file);
    if (!ok) return lastErrorResult();
    // A read may return fewer bytes than asked; shrinking keeps the zero padding from being parsed
    // as file content.
    bytes.resize(read);
    return S_OK;
}

// IPersistFile beside a main interface: the unknown's calls go to the main one.
template <typename Self, typename Main>
class PersistedObject : public com::RefCounted<Main, IPersistFile> {
  public:
    // The casts pick the right base subobject, since the two interfaces have different addresses
    // in one object. Self is still incomplete when this base is instantiated, but its constants
    // are only needed once this body is.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out,
                                        {{Self::kMainIid, static_cast<Main*>(this)},
                                         {IID_IPersistFile, static_cast<IPersistFile*>(this)}});
    }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Self::kClassId;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Save(LPCWSTR, BOOL) override { return E_NOTIMPL; }
    HRESULT SaveCompleted(LPCWSTR) override { return S_OK; }
    HRESULT GetCurFile(LPWSTR* fileName) override {
        if (!fileName) return E_POINTER;
        *fileName = nullptr;
        return file_.empty() ? S_FALSE : taskCopy(file_, fileName);
    }

  protected:
    // Written by a derived Load only after the whole load succeeded; empty means nothing has been
    // loaded. ShellLink also takes from it the folder its relative path starts from.
    std::u16string file_;
};

// Load fills `link_` from the file, and the getters and setters then work on that copy in memory.
// Changes never reach the file, as Save is not implemented.
class ShellLink final : public PersistedObject<ShellLink, IShellLinkW> {
  public:
    static constexpr IID kMainIid = IID_IShellLinkW;
    static constexpr CLSID kClassId = CLSID_ShellLink;

    HRESULT Load(LPCWSTR fileName, DWORD) override {
        if (!fileName) return E_POINTER;
        std::u16string full;
        if (DWORD e = normalizePath(fileName, full); e != ERROR_SUCCESS) return com::HRESULT_FROM_WIN32(e);
        std::vector<uint8_t> bytes;
        if (HRESULT hr = readFile(full.c_str(), kMaxShellLinkBytes, bytes); FAILED(hr)) return hr;
        auto link = parseShellLink(bytes);
        if (!link) return com::HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        // Members change only after reading and parsing have both succeeded, so a failed Load
        // leaves the earlier link and file name in place.
        link_ = std::move(*link);
        file_ = full;
        return S_OK;
    }

    HRESULT GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD) override {
        if (!file || size <= 0) return E_INVALIDARG;
        if (data) std::memset(data, 0, sizeof *data);
        const std::u16string target = targetPath();
        // Copied before the empty test so that the S_FALSE case still leaves an empty string in
        // the caller's buffer.
        copyText(target, file, size);
        if (target.empty()) return S_FALSE;
        if (data) {
            // The search uses the full target, not the possibly shortened copy in `file`. A target
            // that is not found does not fail the call.
            HANDLE find = FindFirstFileW(target.c_str(), data);
            if (find != INVALID_HANDLE_VALUE) FindClose(find);
        }
        return S_OK;
    }
    HRESULT GetIDList(LPITEMIDLIST* list) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        const std::u16string target = targetPath();
        detail::Items items;
        if (target.empty() || FAILED(detail::itemsOfPath(target, items))) return S_FALSE;
        *list = detail::encodeList(items);
        return *list ? S_OK : E_OUTOFMEMORY;
    }
    // Only the path is kept, not the list, so a list that has no file-system path is refused.
    // GetIDList builds a new list from the target each time.
    HRESULT SetIDList(LPCITEMIDLIST list) override {
        char16_t path[MAX_PATH];
        if (!SHGetPathFromIDListW(list, path)) return E_INVALIDARG;
        link_.targetPath = path;
        return S_OK;
    }
    HRESULT GetDescription(LPWSTR name, int size) override { return get(link_.description, name, size); }
    HRESULT SetDescription(LPCWSTR name) override { return set(link_.description, name); }
    HRESULT GetWorkingDirectory(LPWSTR dir, int size) override { return get(link_.workingDir, dir, size); }
    HRESULT SetWorkingDirectory(LPCWSTR dir) override { return set(link_.workingDir, dir); }
    HRESULT GetArguments(LPWSTR args, int size) override { return get(link_.arguments, args, size); }
    HRESULT SetArguments(LPCWSTR args) override { return set(link_.arguments, args); }
    HRESULT GetHotkey(WORD* hotkey) override {
        if (!hotkey) return E_POINTER;
        *hotkey = link_.hotkey;
        return S_OK;
    }
    HRESULT SetHotkey(WORD hotkey) override {
        link_.hotkey = hotkey;
        return S_OK;
    }
    HRESULT GetShowCmd(int* showCmd) override {
        if (!showCmd) return E_POINTER;
        *showCmd = link_.showCommand;
        return S_OK;
    }
    HRESULT SetShowCmd(int showCmd) override {
        link_.showCommand = showCmd;
        return S_OK;
    }
    HRESULT GetIconLocation(LPWSTR path, int size, int* icon) override {
        if (!icon) return E_POINTER;
        *icon = link_.iconIndex;
        return get(link_.iconLocation, path, size);
    }
    HRESULT SetIconLocation(LPCWSTR path, int icon) override {
        link_.iconIndex = icon;
        return set(link_.iconLocation, path);
    }
    HRESULT SetRelativePath(LPCWSTR path, DWORD) override { return set(link_.relativePath, path); }
    HRESULT Resolve(HWND, DWORD) override {
        const std::u16string target = targetPath();
        if (target.empty()) return E_FAIL;
        // Any failure to get the attributes is reported as file not found, whatever the last error
        // says.
        return GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES
                   ? com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                   : S_OK;
    }
    HRESULT SetPath(LPCWSTR file) override { return set(link_.targetPath, file); }

  private:
    // Text too long for the buffer is cut and still returns S_OK, so callers get no sign of the
    // loss.
    static HRESULT get(const std::u16string& text, LPWSTR out, int size) {
        if (!out || size <= 0) return E_INVALIDARG;
        copyText(text, out, size);
        return S_OK;
    }
    // An empty string is accepted and clears the field; only null is refused.
    static HRESULT set(std::u16string& text, LPCWSTR value) {
        if (!value) return E_INVALIDARG;
        text = value;
        return S_OK;
    }
    // The absolute target, else the relative path from the link's own folder.
    std::u16string targetPath() const {
        // The stored target wins even when a relative path exists. Without a relative path or a
        // loaded file the result is the empty target, which callers must test for.
        if (!link_.targetPath.empty() || link_.relativePath.empty() || file_.empty()) return link_.targetPath;
        std::u16string full;
        // The + 1 keeps the backslash: in "C:\Links\a.lnk" the last one is at index 8, so nine
        // characters, "C:\Links\", go in front of the relative path.
        const std::u16string folder = file_.substr(0, file_.find_last_of(u'\\') + 1);
        return normalizePath(folder + link_.relativePath, full) == ERROR_SUCCESS ? full : std::u16string();
    }

    ShellLinkData link_;
};

class InternetShortcut final : public PersistedObject<InternetShortcut, IUniformResourceLocatorW> {
  public:
    static constexpr IID kMainIid = IID_IUniformResourceLocatorW;
    static constexpr CLSID kClassId = CLSID_InternetShortcut;

    HRESULT Load(LPCWSTR fileName, DWORD) override {
        if (!fileName) return E_POINTER;
        std::u16string full, url;
        if (DWORD e = normalizePath(fileName, full); e != ERROR_SUCCESS) return com::HRESULT_FROM_WIN32(e);
        const HRESULT hr = detail::readInternetShortcutUrl(full, url);
        // S_FALSE, a file without a URL, is not a failure: Load succeeds and GetURL then answers
        // S_FALSE.
        if (FAILED(hr)) return hr;
        url_ = url;
        file_ = full;
        return S_OK;
    }
    HRESULT SetURL(LPCWSTR url, DWORD) override {
        // Null clears the URL, unlike the shell link's setters, which refuse it.
        url_ = url ? url : u"";
        return S_OK;
    }
    HRESULT GetURL(LPWSTR* url) override {
        if (!url) return E_POINTER;
        *url = nullptr;
        return url_.empty() ? S_FALSE : taskCopy(url_, url);
    }
    HRESULT InvokeCommand(URLINVOKECOMMANDINFOW*) override { return E_NOTIMPL; }

  private:
    std::u16string url_;
};

template <typename T>
HRESULT createObject(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    auto* object = new T;
    const HRESULT hr = object->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this destroys it.
    object->Release();
    return hr;
}

}  // namespace

namespace detail {

HRESULT readInternetShortcutUrl(const std::u16string& path, std::u16string& url) {
    url.clear();
    // Checked first because the profile read gives its default for a missing file too, which would
    // look like a shortcut without a URL.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return lastErrorResult();
    // Long enough for the longest URL browsers take.
    std::u16string buffer(2084, u'\0');
    // The count returned leaves out the terminator, so a URL holds at most 2083 characters and a
    // longer one is cut.
    const DWORD n = GetPrivateProfileStringW(u"InternetShortcut", u"URL", u"", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    url.assign(buffer.data(), n);
    return url.empty() ? S_FALSE : S_OK;
}

// Loads before querying, so the caller never receives an interface on an unloaded link. If Load
// fails, `out` is left untouched and the release destroys the object.
HRESULT createShellLinkFor(const std::u16string& path, REFIID iid, void** out) {
    auto* link = new ShellLink;
    HRESULT hr = link->Load(path.c_str(), STGM_READ);
    if (SUCCEEDED(hr)) hr = link->QueryInterface(iid, out);
    link->Release();
    return hr;
}

void registerShellClasses() {
    static std::once_flag once;
    // Repeated or concurrent calls register the classes a single time; a concurrent caller waits
    // until the registration is done.
    std::call_once(once, [] {
        com::registerBuiltinClass(CLSID_ShellLink, &createObject<ShellLink>);
        com::registerBuiltinClass(CLSID_InternetShortcut, &createObject<InternetShortcut>);
    });
}

}  // namespace detail

}  // namespace platform::shell
