// The shell namespace over the drive map: the desktop, My Computer under it, the mapped drives under
// My Computer and their folders and files below. Items are named by item-id lists in task memory (each
// id starts with its 16-bit byte count, a zero count ends the list); the ids are this layer's own and
// only its folders read them. The shell's task allocator, folders, their enumerators and context menus.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/win32/folders.h"
#include "platform/win32/windef.h"

namespace platform::shell {

using com::IUnknown;
using com::REFIID;

struct SHITEMID {
    uint16_t cb;  // the id's bytes, this count included
    uint8_t abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// Kinds of STRRET.
constexpr UINT STRRET_WSTR = 0;    // pOleStr: task memory
constexpr UINT STRRET_OFFSET = 1;  // uOffset: ANSI text at that offset inside the item's id list
constexpr UINT STRRET_CSTR = 2;    // cStr: ANSI text inline
struct STRRET {
    UINT uType;
    union {
        char16_t* pOleStr;
        UINT uOffset;
        char cStr[260];
    };
};

// Display-name forms.
constexpr DWORD SHGDN_NORMAL = 0, SHGDN_INFOLDER = 0x1, SHGDN_FOREDITING = 0x1000,
                SHGDN_FORADDRESSBAR = 0x4000, SHGDN_FORPARSING = 0x8000;
// What an enumeration lists.
constexpr DWORD SHCONTF_FOLDERS = 0x20, SHCONTF_NONFOLDERS = 0x40, SHCONTF_INCLUDEHIDDEN = 0x80;
// Item attributes.
constexpr DWORD SFGAO_CANCOPY = 0x1, SFGAO_CANMOVE = 0x2, SFGAO_CANLINK = 0x4, SFGAO_CANRENAME = 0x10,
                SFGAO_CANDELETE = 0x20, SFGAO_LINK = 0x10000, SFGAO_SHARE = 0x20000, SFGAO_READONLY = 0x40000,
                SFGAO_HIDDEN = 0x80000, SFGAO_STREAM = 0x400000, SFGAO_REMOVABLE = 0x2000000,
                SFGAO_BROWSABLE = 0x8000000, SFGAO_FILESYSANCESTOR = 0x10000000, SFGAO_FOLDER = 0x20000000,
                SFGAO_FILESYSTEM = 0x40000000, SFGAO_HASSUBFOLDER = 0x80000000;
// Special folders with an item-id list of their own.
using win32::CSIDL_DESKTOP;
constexpr int CSIDL_DRIVES = 0x0011;

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;
    // (SIZE_T)-1: task memory does not keep its sizes.
    virtual SIZE_T GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;

  protected:
    ~IMalloc() = default;
};

struct IBindCtx;

struct IEnumIDList : IUnknown {
    // Relative one-id lists in task memory; S_FALSE when fewer than asked were left.
    virtual HRESULT Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** out) = 0;

  protected:
    ~IEnumIDList() = default;
};

struct IShellFolder : IUnknown {
    // The item named by the text, relative to this folder (the desktop and My Computer take absolute
    // paths "C:\..."; a folder takes names and paths below itself). The item must exist.
    virtual HRESULT ParseDisplayName(HWND owner, IBindCtx* bind, LPWSTR name, ULONG* eaten,
                                     LPITEMIDLIST* list, ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** out) = 0;
    // IID_IShellFolder for a folder item (one or more ids below this folder).
    virtual HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx* bind, REFIID iid, void** out) = 0;
    virtual HRESULT BindToStorage(LPCITEMIDLIST list, IBindCtx* bind, REFIID iid, void** out) = 0;
    // The low 16 bits hold the order as a signed number: folders before files, names without case.
    virtual HRESULT CompareIDs(LPARAM param, LPCITEMIDLIST a, LPCITEMIDLIST b) = 0;
    virtual HRESULT CreateViewObject(HWND owner, REFIID iid, void** out) = 0;
    // `inOut` asks for attributes and keeps those that every item has.
    virtual HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* items, ULONG* inOut) = 0;
    // IID_IContextMenu / IContextMenu2, IID_IDataObject, and IID_IShellLinkW for one shortcut file.
    virtual HRESULT GetUIObjectOf(HWND owner, UINT count, LPCITEMIDLIST* items, REFIID iid, UINT* reserved,
                                  void** out) = 0;
    virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) = 0;
    virtual HRESULT SetNameOf(HWND owner, LPCITEMIDLIST list, LPCWSTR name, DWORD flags,
                              LPITEMIDLIST* out) = 0;

  protected:
    ~IShellFolder() = default;
};

struct CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    const char* lpVerb;  // a verb text, or a command offset in its low word
    const char* lpParameters;
    const char* lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
};

struct IContextMenu : IUnknown {
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                     UINT flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, char* name, UINT size) = 0;

  protected:
    ~IContextMenu() = default;
};

struct IContextMenu2 : IContextMenu {
    // Messages of owner-drawn menu items (WM_INITMENUPOPUP, WM_DRAWITEM, WM_MEASUREITEM).
    virtual HRESULT HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  protected:
    ~IContextMenu2() = default;
};

// "Shell IDList Array" data: cidl relative lists, offsets of the folder's absolute list (aoffset[0]) and of
// each item's list, counted from the start of the block.
struct CIDA {
    UINT cidl;
    UINT aoffset[1];
};

constexpr IID IID_IMalloc{0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IShellFolder{0x000214E6, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IEnumIDList{0x000214F2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IContextMenu{0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IContextMenu2{0x000214F4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The task allocator (one object; CoTaskMemAlloc underneath).
HRESULT SHGetMalloc(IMalloc** out);
// The desktop folder, root of the namespace; also makes the shortcut classes known to the object runtime.
HRESULT SHGetDesktopFolder(IShellFolder** out);
// The absolute list of the desktop (empty) or of My Computer; other folders: E_INVALIDARG.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* out);
// The file-system path of an absolute list (a drive, folder or file) into MAX_PATH characters.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);

// The last message a context menu's HandleMenuMsg was given (0 before any): what tests look at.
UINT lastContextMenuMessage();

}  // namespace platform::shell
