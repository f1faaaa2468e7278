// SHGetFileInfoW and the system image list.
#include "platform/shell/file_info.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/shell/namespace_internal.h"
#include "platform/user/controls.h"
#include "platform/win32/files.h"
#include "platform/win32/strings.h"

namespace platform::shell {

using namespace platform::win32;
using detail::Item;
using detail::Items;
using detail::Kind;
using user::HIMAGELIST;

namespace {

// A square of the kind's colour with a darker edge (0x00RRGGBB).
void addImage(HIMAGELIST list, int size, uint32_t rgb) {
    // Halves each channel; the mask removes the bit that slides in from the channel above.
    // 0xE8C040 gives 0x746020.
    const uint32_t edge = (rgb >> 1) & 0x7F7F7F;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool border = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            pixels[static_cast<size_t>(y) * size + x] = 0xFF000000u | (border ? edge : rgb);
        }
    HBITMAP bitmap = gdi::CreateBitmap(size, size, 1, 32, pixels.data());
    user::ImageList_Add(list, bitmap, nullptr);
    gdi::DeleteObject(bitmap);
}

// Holds the 16 and 32 pixel lists, built on first use. Every image goes into both in the same
// order, so one index serves either size. The public methods take the lock and call make first;
// make and add rely on the lock being held.
class SystemImageList {
  public:
    HIMAGELIST list(bool small) {
        std::lock_guard guard(lock_);
        make();
        return small ? small_ : large_;
    }
    int extensionIndex(const std::u16string& extension) {
        std::lock_guard guard(lock_);
        make();
        // Lowercased in a copy, so .TXT and .txt share one entry and one icon.
        std::u16string key = extension;
        CharLowerW(key.data());
        auto it = extensions_.find(key);
        if (it != extensions_.end()) return it->second;
        // A colour of its own per extension.
        uint32_t hash = 2166136261u;
        for (char16_t c : key) hash = (hash ^ c) * 16777619u;
        // The colour depends only on the extension, not on the order of requests. The OR sets one
        // bit in each channel so that none falls below 0x40, and the mask drops the hash's top
        // byte.
        const int index = add(0x404040 | (hash & 0xBFBFBF));
        extensions_.emplace(key, index);
        return index;
    }

  private:
    void make() {
        // small_ doubles as the "already built" mark, so the fixed images are added once.
        if (small_) return;
        small_ = user::ImageList_Create(16, 16, user::ILC_COLOR32, 8, 8);
        large_ = user::ImageList_Create(32, 32, user::ILC_COLOR32, 8, 8);
        // In the order of the fixed indices: file, folder, open folder, drive, computer, desktop.
        for (uint32_t rgb : {0xF0F0F0u, 0xE8C040u, 0xF8E088u, 0x9098A0u, 0x4070C0u, 0x30A0A0u}) add(rgb);
    }
    int add(uint32_t rgb) {
        addImage(small_, 16, rgb);
        addImage(large_, 32, rgb);
        // The count after adding, less one, is the new image's index. The six fixed images take 0
        // to 5, so the first extension asked for gets 6.
        return user::ImageList_GetImageCount(small_) - 1;
    }

    std::mutex lock_;
    HIMAGELIST small_ = nullptr, large_ = nullptr;
    std::map<std::u16string, int> extensions_;
};

SystemImageList& imageList() {
    // Never destroyed, so list handles given to callers are not released by static destruction.
    static SystemImageList* lists = new SystemImageList;
    return *lists;
}

std::u16string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    // The result includes its dot: "a.tar.gz" gives ".gz". A name whose only dot comes first, such
    // as ".profile", counts as having no extension.
    return dot == std::string::npos || dot == 0 ? std::u16string() : detail::toWide(name.substr(dot));
}

int iconOf(const Items& items, UINT flags) {
    // An empty chain stands for the desktop; otherwise the last item alone decides the icon.
    if (items.empty()) return kIconDesktop;
    const Item& item = items.back();
    switch (item.kind) {
        case Kind::Computer:
            return kIconComputer;
        case Kind::Drive:
            return kIconDrive;
        case Kind::Folder:
            return flags & SHGFI_OPENICON ? kIconFolderOpen : kIconFolder;
        default: {
            const std::u16string ext = extensionOf(item.name);
            return ext.empty() ? kIconFile : imageList().extensionIndex(ext);
        }
    }
}

std::u16string typeNameOf(const Items& items) {
    if (items.empty() || items.back().kind == Kind::Computer) return u"System Folder";
    switch (items.back().kind) {
        case Kind::Drive:
            return u"Local Disk";
        case Kind::Folder:
            return u"File Folder";
        default: {
            std::u16string ext = extensionOf(items.back().name);
            if (ext.empty()) return u"File";
            // Drops the dot, so "a.txt" becomes "TXT File".
            ext.erase(0, 1);
            CharUpperW(ext.data());
            return ext + u" File";
        }
    }
}

void copyInto(char16_t* out, size_t size, const std::u16string& text) {
    // Cuts long text to leave room for the terminator. The size must be at least 1, or size - 1
    // would wrap around.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    out[n] = 0;
}

// The items of a path given with SHGFI_USEFILEATTRIBUTES: named only, never looked up.
bool itemsByName(std::u16string_view path, DWORD fileAttributes, Items& items) {
    // Trailing backslashes are trimmed down to three characters, so "C:\dir\" becomes "C:\dir"
    // while "C:\" keeps its root.
    std::u16string p(path);
    while (p.size() > 3 && p.back() == u'\\') p.pop_back();
    if (p.size() >= 2 && p[1] == u':' && p.size() <= 3) {
        items = {{Kind::Computer, {}}, {Kind::Drive, detail::toNarrow(p.substr(0, 2))}};
        return true;
    }
    const size_t slash = p.find_last_of(u"\\/");
    const std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
    // An empty path, or one that ends in a forward slash, has no last name and is refused.
    if (name.empty()) return false;
    // The parent is C: whatever the path says, and folders in between are dropped; iconOf and
    // typeNameOf look only at the last item.
    items = {{Kind::Computer, {}},
             {Kind::Drive, "C:"},
             {fileAttributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Folder : Kind::File, detail::toNarrow(name)}};
    return true;
}

}  // namespace

// Turns the path into a chain of items by one of three routes, fills in the fields asked for, and
// returns the image list handle if the icon index was requested, otherwise 1. Every failure
// returns 0 before `info` is changed.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags) {
    if (!path) return 0;
    // `info` may be null only when the icon index is the sole request, since the result is then
    // just the list handle; the flags masked out here merely modify that request.
    const bool onlyList = (flags & ~(SHGFI_SMALLICON | SHGFI_LARGEICON | SHGFI_SHELLICONSIZE | SHGFI_PIDL |
                                     SHGFI_USEFILEATTRIBUTES | SHGFI_OPENICON)) == SHGFI_SYSICONINDEX;
    if (!info && !onlyList) return 0;
    if (info && infoSize < sizeof(SHFILEINFOW)) return 0;
    Items items;
    // Tested first, so with SHGFI_PIDL the path pointer is read as an item list even if
    // SHGFI_USEFILEATTRIBUTES is set too.
    if (flags & SHGFI_PIDL) {
        if (!detail::decodeList(reinterpret_cast<LPCITEMIDLIST>(path), items) || !detail::validChain(items))
            return 0;
    } else if (flags & SHGFI_USEFILEATTRIBUTES) {
        if (!itemsByName(path, fileAttributes, items)) return 0;
    } else if (FAILED(detail::itemsOfPath(path, items))) {
        return 0;
    }
    const bool byName = !(flags & SHGFI_PIDL) && (flags & SHGFI_USEFILEATTRIBUTES);
    // Zero attributes are taken to mean that the item does not exist. Items given by name skip
    // this because they were never looked up, and the desktop and the computer are exempt as well.
    if (!byName && !items.empty() && items.back().kind != Kind::Computer &&
        detail::attributesOf(items, 0) == 0)
        return 0;
    if (info) {
        // dwAttributes carries the caller's mask on entry, so it must be saved before the
        // structure is cleared.
        const ULONG asked = info->dwAttributes;
        std::memset(info, 0, sizeof *info);
        if (flags & SHGFI_DISPLAYNAME)
            copyInto(info->szDisplayName, MAX_PATH, detail::displayNameOf(items, SHGDN_NORMAL));
        if (flags & SHGFI_TYPENAME) copyInto(info->szTypeName, 80, typeNameOf(items));
        if (flags & SHGFI_ATTRIBUTES) {
            // Without SHGFI_ATTR_SPECIFIED all attributes are requested. Items given by name
            // report 0.
            const ULONG mask = flags & SHGFI_ATTR_SPECIFIED ? asked : ~0u;
            info->dwAttributes = byName ? 0 : detail::attributesOf(items, mask) & mask;
        }
        if (flags & SHGFI_SYSICONINDEX) info->iIcon = iconOf(items, flags);
    }
    // The handle is returned even when `info` is null, and iIcon is valid in both the small and
    // the large list.
    if (flags & SHGFI_SYSICONINDEX)
        return reinterpret_cast<DWORD_PTR>(imageList().list(flags & SHGFI_SMALLICON));
    return 1;
}

}  // namespace platform::shell
