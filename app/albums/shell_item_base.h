// The shared base of the shell browsing views: the shell's allocator and desktop folder, item-id list
// operations (each id starts with its 16-bit byte count, a zero count ends the list) on lists in the
// allocator's memory, the shell lookups the views share (names, icons, parsing, context-menu messages,
// shortcut and Internet-shortcut targets), and the stand-alone helpers of the views and the thumbnail view.
// Every lookup passes the shell's result on; a failure means no name, no icon or no target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ole/ole.h"
#include "platform/shell/shell_folder.h"
#include "platform/user/user_types.h"

namespace hubvane {

// One id of an item-id list: its byte count (the count field included) and its bytes.
using ShellItemId = platform::shell::SHITEMID;
// An item-id list: ids back to back, a 2-byte zero count at the end.
using ItemIdList = platform::shell::ITEMIDLIST;
using platform::shell::IShellFolder;
using platform::shell::STRRET;

// The registered clipboard formats "Shell IDList Array" and "UniformResourceLocator" (0 until registered).
extern UINT g_cfShellIdListArray;
extern UINT g_cfUniformResourceLocator;
// Registers both once; program start-up calls it.
void RegisterShellClipboardFormats();

class CShellItemBase {
  public:
    // Takes the shell allocator (SHGetMalloc) and the desktop folder (SHGetDesktopFolder).
    CShellItemBase();
    virtual ~CShellItemBase();
    CShellItemBase(const CShellItemBase&) = delete;
    CShellItemBase& operator=(const CShellItemBase&) = delete;

    // The id after `id` (id plus its byte count).
    static const ItemIdList* NextId(const ItemIdList* id);
    // Bytes including the terminator; null → 0, an empty list → 2.
    static uint32_t ListSize(const ItemIdList* list);
    // Number of ids; null or empty → 0.
    static int CountIds(const ItemIdList* list);
    // A list from outside (a drop, the clipboard): its size when `available` bytes hold a whole list whose
    // every id counts at least its own count field; 0 otherwise. Only lists that pass go to the rest.
    static uint32_t CheckedListSize(const void* bytes, size_t available);

    // The lists below are task memory of this base, freed with FreeList; null when allocation fails.
    ItemIdList* DuplicateList(const ItemIdList* list) const;
    // i = 0 or 1: the first id; i > 1: the i-th id counting from 1, the last id when the list is shorter.
    ItemIdList* CopyId(const ItemIdList* list, int i) const;
    // The first n ids; n = 0 or an empty list → null.
    ItemIdList* FirstIds(const ItemIdList* list, int n) const;
    // The ids of a (may be null) followed by those of b.
    ItemIdList* ConcatLists(const ItemIdList* a, const ItemIdList* b) const;
    void FreeList(ItemIdList* list) const;
    // The first ListSize(a) bytes are equal; a null list → false.
    static bool SameListBytes(const ItemIdList* a, const ItemIdList* b);
    // The folder's (null: the desktop's) CompareIDs of a and b has 0 in its low 16 bits; a null list → false.
    bool SameItem(IShellFolder* folder, const ItemIdList* a, const ItemIdList* b) const;

    // System image list index of an absolute list; flags 0 = small icon. -1 when the shell has none.
    int GetIconIndex(const ItemIdList* absolute, UINT flags = 0) const;
    // The small icon and the small open icon; false when the shell has none.
    bool GetIconIndices(const ItemIdList* absolute, int& normal, int& open) const;
    // The display name from the file information; false when the shell has none.
    bool GetFileInfoName(const ItemIdList* absolute, std::u16string& text) const;
    // Frees a text handed out by StrRetToText, GetDisplayName or GetShortcutTargetName.
    void FreeText(char16_t* text) const;

    // Owner-drawn submenu messages of a shown context menu passed to the item's menu; true once the
    // folder (null: the desktop) gave the menu.
    virtual bool HandleMenuMessage(IShellFolder* folder, const ItemIdList* relative, UINT message,
                                   WPARAM wParam, LPARAM lParam);
    // The STRRET's text in the allocator's memory: wide text copied (its memory freed), offset text inside
    // `list` and inline text converted from the ANSI code page; E_FAIL when there is none.
    virtual HRESULT StrRetToText(STRRET* ret, const ItemIdList* list, char16_t** text);
    // The desktop's display name of a shortcut item's target.
    virtual HRESULT GetShortcutTargetName(IShellFolder* folder, const ItemIdList* relative, char16_t** text);
    // The URL of an item's data object ("UniformResourceLocator").
    virtual HRESULT GetItemUrl(IShellFolder* folder, const ItemIdList* relative, std::u16string& text);
    // The URL of an Internet shortcut file.
    virtual HRESULT GetInternetShortcutUrl(const char16_t* path, std::u16string& text);
    // The target path (at most 259 characters) of a shortcut file, resolved without user interface.
    virtual HRESULT GetShortcutTarget(const char16_t* path, std::u16string& text);
    // The folder's (null: the desktop's) list of a path.
    virtual HRESULT ParsePath(const char16_t* path, ItemIdList** list, IShellFolder* folder = nullptr);
    // The folder's (null: the desktop's) name of a relative list in a SHGDN form.
    virtual HRESULT GetDisplayName(IShellFolder* folder, const ItemIdList* relative, DWORD flags,
                                   char16_t** text);
    // The ANSI text of the data's "UniformResourceLocator" format as wide text (cleared first).
    virtual HRESULT ReadUrlFromDataObject(platform::ole::IDataObject* data, std::u16string& text);

  protected:
    IShellFolder* Desktop() const { return desktop_; }

  private:
    // Zero-filled bytes of the allocator.
    void* AllocZeroed(size_t bytes) const;

    platform::shell::IMalloc* malloc_ = nullptr;
    IShellFolder* desktop_ = nullptr;
};

// The system image list of small icons, or of large ones.
platform::user::HIMAGELIST GetSystemImageList(bool large);
// The folder's (null: the desktop's) item is a folder or has sub-folders, and is in the file system or an
// ancestor of file-system items.
bool IsFileSystemFolder(IShellFolder* folder, const ItemIdList* relative);
// The desktop's order of two lists as a signed 16-bit number; 0 when the comparison fails.
int CompareItemIds(const ItemIdList* a, const ItemIdList* b);

// The program's file path cut after its last backslash into `buffer` (size units); the pointer to the
// end of the text, null when the path is empty or has no backslash.
char16_t* GetModuleFolder(char16_t* buffer, uint32_t size);
// Size of the file opened for reading; 0 when it cannot be opened.
uint64_t GetFileSize64(const char16_t* path);
// True when the text contains any of \ / : * ? " < > |.
bool HasInvalidNameChar(const char16_t* text);

}  // namespace hubvane
