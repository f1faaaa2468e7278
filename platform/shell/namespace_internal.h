// Inside the shell namespace: the items behind the ids, their names, attributes and order, and the objects
// the folders hand out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell_folder.h"

namespace platform::shell::detail {

// An id: [count u16][kind u8][0 u8][name in UTF-8 with its terminator]. The name sits at kNameOffset so
// folders can answer names as STRRET_OFFSET.
enum class Kind : uint8_t { Computer = 1, Drive = 2, Folder = 3, File = 4 };
constexpr size_t kNameOffset = 4;
// Longer lists are refused: no path of the drive map is that deep.
constexpr size_t kMaxIds = 512;

struct Item {
    Kind kind;
    std::string name;  // "" for My Computer, "C:" for a drive, the file-system name otherwise
};
using Items = std::vector<Item>;

// Reads a list of this layer's ids; false for an id of another kind, without its terminator inside its
// count, or a list longer than kMaxIds.
bool decodeList(LPCITEMIDLIST list, Items& out);
// A new list in task memory of items [from, end); null when allocation fails.
LPITEMIDLIST encodeList(const Items& items, size_t from = 0);
// The location is a chain the namespace has: the desktop (empty), My Computer, a drive, then folders
// with at most a file at the end.
bool validChain(const Items& items);
// "C:\", "C:\a\b"; "" for the desktop and My Computer.
std::u16string pathOf(const Items& items);
// The absolute items of an existing file-system path (normalised through the drive map); an HRESULT.
HRESULT itemsOfPath(std::u16string_view windowsPath, Items& out);
// Attributes of the item at the end of an absolute chain (desktop for an empty one); 0 when it is gone.
ULONG attributesOf(const Items& absolute, ULONG asked);
// The display name of the item at the end of an absolute chain in the SHGDN form.
std::u16string displayNameOf(const Items& absolute, DWORD flags);
// Negative, 0 or positive: folders before files, names without case, then with case.
int compareItem(const Item& a, const Item& b);

std::u16string toWide(std::string_view utf8);
std::string toNarrow(std::u16string_view wide);

// A folder at an absolute location (the desktop for an empty one).
HRESULT createFolder(const Items& location, REFIID iid, void** out);
// The context menu and the data object of items of one folder (each relative list as items).
HRESULT createContextMenu(const Items& folder, const std::vector<Items>& items, REFIID iid, void** out);
HRESULT createDataObject(const Items& folder, const std::vector<Items>& items, REFIID iid, void** out);
// A shell link loaded from the shortcut file (read mode) in the interface asked for.
HRESULT createShellLinkFor(const std::u16string& path, REFIID iid, void** out);

// The URL of an Internet shortcut file ([InternetShortcut] URL=); S_FALSE when it has none.
HRESULT readInternetShortcutUrl(const std::u16string& path, std::u16string& url);

// The shortcut classes as built-in classes of the object runtime (once).
void registerShellClasses();

}  // namespace platform::shell::detail
