// Shortcut files: the shell link (".lnk", the public binary shell-link format, read only) and the Internet
// shortcut (".url", an INI file with [InternetShortcut] URL=), both built-in classes of the object runtime,
// loaded through IPersistFile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/shell/shell_folder.h"
#include "platform/win32/files.h"

namespace platform::shell {

constexpr DWORD STGM_READ = 0x0, STGM_WRITE = 0x1, STGM_READWRITE = 0x2;
// Resolve: without user interface, and saving the link when it changed (never done here).
constexpr DWORD SLR_NO_UI = 0x1, SLR_UPDATE = 0x4;
constexpr DWORD SLGP_SHORTPATH = 0x1, SLGP_UNCPRIORITY = 0x2, SLGP_RAWPATH = 0x4;

struct IPersistFile : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCWSTR fileName, DWORD mode) = 0;
    virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCWSTR fileName) = 0;
    // The loaded file's path in task memory.
    virtual HRESULT GetCurFile(LPWSTR* fileName) = 0;

  protected:
    ~IPersistFile() = default;
};

struct IShellLinkW : IUnknown {
    // The target's path (S_FALSE and "" when the link has none); `data` may be null.
    virtual HRESULT GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) = 0;
    // The target as an absolute list of the namespace (S_FALSE and null when it cannot be named).
    virtual HRESULT GetIDList(LPITEMIDLIST* list) = 0;
    virtual HRESULT SetIDList(LPCITEMIDLIST list) = 0;
    virtual HRESULT GetDescription(LPWSTR name, int size) = 0;
    virtual HRESULT SetDescription(LPCWSTR name) = 0;
    virtual HRESULT GetWorkingDirectory(LPWSTR dir, int size) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
    virtual HRESULT GetArguments(LPWSTR args, int size) = 0;
    virtual HRESULT SetArguments(LPCWSTR args) = 0;
    virtual HRESULT GetHotkey(WORD* hotkey) = 0;
    virtual HRESULT SetHotkey(WORD hotkey) = 0;
    virtual HRESULT GetShowCmd(int* showCmd) = 0;
    virtual HRESULT SetShowCmd(int showCmd) = 0;
    virtual HRESULT GetIconLocation(LPWSTR path, int size, int* icon) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR path, int icon) = 0;
    virtual HRESULT SetRelativePath(LPCWSTR path, DWORD reserved) = 0;
    // S_OK when the target exists; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it does not (no search).
    virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCWSTR file) = 0;

  protected:
    ~IShellLinkW() = default;
};

struct URLINVOKECOMMANDINFOW;

struct IUniformResourceLocatorW : IUnknown {
    virtual HRESULT SetURL(LPCWSTR url, DWORD flags) = 0;
    // The URL in task memory; S_FALSE and null when there is none.
    virtual HRESULT GetURL(LPWSTR* url) = 0;
    virtual HRESULT InvokeCommand(URLINVOKECOMMANDINFOW* info) = 0;

  protected:
    ~IUniformResourceLocatorW() = default;
};

constexpr CLSID CLSID_ShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr CLSID CLSID_InternetShortcut{
    0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
constexpr IID IID_IShellLinkW{0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IPersistFile{0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IUniformResourceLocatorW{
    0xCABB0DA0, 0xDA57, 0x11CF, {0x99, 0x74, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x62}};

// What the reader takes from a shell-link file.
struct ShellLinkData {
    std::u16string targetPath;  // from the link info's local path, else the target id list; may be empty
    std::u16string relativePath, workingDir, arguments, description, iconLocation;
    int iconIndex = 0;
    int showCommand = 1;
    WORD hotkey = 0;
};
// Reads a shell-link file's bytes: header, target id list, link info, the strings. Every count is checked
// against the bytes; nullopt for a file that is not a shell link or is cut short.
std::optional<ShellLinkData> parseShellLink(std::span<const uint8_t> bytes);
// Files longer than this are not shell links (the reader refuses them before reading).
constexpr size_t kMaxShellLinkBytes = 1 << 20;

}  // namespace platform::shell
