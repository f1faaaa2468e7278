// The task allocator, the namespace's folders and their enumerators.
#include "platform/shell/shell_folder.h"

#include <algorithm>
#include <cstring>

#include "platform/com/hresult.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "platform/shell/namespace_internal.h"
#include "platform/shell/shell_link.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

namespace platform::shell {

using namespace platform::win32;
using detail::Item;
using detail::Items;
using detail::Kind;

namespace {

// Offers the namespace as COM objects: a task allocator, folders and enumerators of their
// children. A folder keeps nothing but its absolute location; most methods join it with the
// caller's relative list through absoluteOf and then ask the item helpers about the resulting
// chain. Callers start at SHGetDesktopFolder, get relative lists from ParseDisplayName or
// EnumObjects, and pass them to BindToObject to go deeper. Lists handed out are new blocks of task
// memory that the caller frees.
class TaskAllocator final : public IMalloc {
  public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == com::IID_IUnknown || iid == IID_IMalloc) {
            *out = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One object for the process: references are not counted.
    ULONG AddRef() override { return 1; }
    // Never reaches 0: the object is a static inside SHGetMalloc and must outlast any caller's
    // Release.
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T size) override { return com::CoTaskMemAlloc(size); }
    void* Realloc(void* block, SIZE_T size) override { return com::CoTaskMemRealloc(block, size); }
    void Free(void* block) override { com::CoTaskMemFree(block); }
    SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    // In IMalloc, -1 means "cannot tell", as opposed to 1 for yes and 0 for no.
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

// Walks a copy of the children made when the folder was enumerated, so later changes on disk do
// not show. Each item leaves as a list of one id, relative to that folder.
class IdEnumerator final : public com::RefCounted<IEnumIDList> {
  public:
    IdEnumerator(Items children, size_t position) : children_(std::move(children)), position_(position) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out, {{IID_IEnumIDList, this}});
    }
    HRESULT Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) override {
        // Only a caller asking for at most one item may omit `fetched`, as the return code alone
        // then tells whether it got one.
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < children_.size()) {
            LPITEMIDLIST one = detail::encodeList(Items{children_[position_]});
            // When memory runs out the items already made are still delivered with S_FALSE. The
            // position stays at the child that failed, so another call tries it again.
            if (!one) break;
            items[n++] = one;
            ++position_;
        }
        if (fetched) *fetched = n;
        // With 5 children and position 3, a request for 4 delivers 2 and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = children_.size() - position_;
        // Stops at the end: with 5 children and position 3, skipping 4 moves to 5 and returns
        // S_FALSE.
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList** out) override {
        // The clone gets its own children and starts at the current position; afterwards the two
        // move independently.
        if (!out) return E_POINTER;
        *out = new IdEnumerator(children_, position_);
        return S_OK;
    }

  private:
    Items children_;
    // Index of the next child, at most children_.size(). Skip subtracts it from the size without
    // sign, so a larger value would wrap.
    size_t position_;
};

// The length of location_ tells what the folder is: 0 the desktop, 1 My Computer, 2 a drive, more
// a directory. It is set once by the constructor, and the methods choose their behaviour by it.
class Folder final : public com::RefCounted<IShellFolder> {
  public:
    explicit Folder(Items location) : location_(std::move(location)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out, {{IID_IShellFolder, this}});
    }

    // The desktop and My Computer take a full path, and the desktop also the parsing name of My
    // Computer. Deeper folders read the name relative to their own path. In each case an absolute
    // chain is built first, and the part below this folder is returned.
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPWSTR name, ULONG* eaten, LPITEMIDLIST* list,
                             ULONG* attributes) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!name || !*name) return E_INVALIDARG;
        const std::u16string text(name);
        Items absolute;
        if (location_.empty() &&
            lstrcmpiW(name, detail::displayNameOf(Items{{Kind::Computer, {}}}, SHGDN_FORPARSING).c_str()) ==
                0) {
            absolute.push_back({Kind::Computer, {}});
        } else if (location_.size() < 2) {
            // The chain holds at least My Computer and a drive, so cutting off the 0 or 1 items of
            // this location always leaves something to return.
            if (HRESULT hr = detail::itemsOfPath(text, absolute); FAILED(hr)) return hr;
        } else {
            std::u16string base = detail::pathOf(location_);
            if (base.back() != u'\\') base += u'\\';
            // In C:\a the name "b\c.txt" gives a chain of five items; the first three are this
            // folder, and the list returned holds the last two.
            if (HRESULT hr = detail::itemsOfPath(base + text, absolute); FAILED(hr)) return hr;
            // ".." may not lead out of this folder.
            if (absolute.size() <= location_.size() ||
                !std::equal(location_.begin(), location_.end(), absolute.begin(),
                            [](const Item& a, const Item& b) { return detail::compareItem(a, b) == 0; }))
                return E_INVALIDARG;
        }
        // The caller passes in the bits it wants to know; those the item lacks are cleared.
        if (attributes) *attributes &= detail::attributesOf(absolute, *attributes);
        *list = detail::encodeList(absolute, location_.size());
        if (!*list) return E_OUTOFMEMORY;
        // A name is parsed whole or not at all, so success means that all of it was used.
        if (eaten) *eaten = static_cast<ULONG>(text.size());
        return S_OK;
    }

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Items children;
        const bool folders = flags & SHCONTF_FOLDERS, files = flags & SHCONTF_NONFOLDERS;
        if (location_.empty()) {
            if (folders) children.push_back({Kind::Computer, {}});
        } else if (location_.size() == 1) {
            // Bit 0 stands for A:, so a mask of 0x4 lists C: alone.
            const DWORD drives = GetLogicalDrives();
            for (int d = 0; d < 26 && folders; ++d)
                if (drives & (1u << d))
                    children.push_back({Kind::Drive, std::string{static_cast<char>('A' + d), ':'}});
        } else {
            // A drive's path already ends in a backslash: "C:\*" for the drive, "C:\a\*" for a
            // directory.
            const std::u16string pattern =
                detail::pathOf(location_) + (location_.size() == 2 ? u"*" : u"\\*");
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW(pattern.c_str(), &data);
            if (find == INVALID_HANDLE_VALUE) {
                const DWORD e = GetLastError();
                // Finding nothing is no failure; the caller then gets an enumerator without items.
                if (e != ERROR_FILE_NOT_FOUND) return com::HRESULT_FROM_WIN32(e);
            } else {
                do {
                    const std::u16string_view n = data.cFileName;
                    // These name the folder itself and its parent, and validChain would refuse
                    // them in a list.
                    if (n == u"." || n == u"..") continue;
                    if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(flags & SHCONTF_INCLUDEHIDDEN))
                        continue;
                    const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                    if (folder ? folders : files)
                        children.push_back({folder ? Kind::Folder : Kind::File, detail::toNarrow(n)});
                } while (FindNextFileW(find, &data));
                FindClose(find);
            }
            // Find calls promise no order, so the children are sorted: folders first, then by
            // name.
            std::sort(children.begin(), children.end(),
                      [](const Item& a, const Item& b) { return detail::compareItem(a, b) < 0; });
        }
        *out = new IdEnumerator(std::move(children), 0);
        return S_OK;
    }

    HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx*, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Items absolute;
        if (HRESULT hr = absoluteOf(list, absolute); FAILED(hr)) return hr;
        // An empty list means this folder itself, which cannot be bound to from here.
        if (absolute.size() == location_.size()) return E_INVALIDARG;
        // Asking for no bits skips the sub-folder scan. The result lacks SFGAO_FOLDER for a file
        // and for an item that is gone; the kind in the list then selects the error.
        if (!(detail::attributesOf(absolute, 0) & SFGAO_FOLDER))
            return com::HRESULT_FROM_WIN32(absolute.back().kind == Kind::File ? ERROR_DIRECTORY
                                                                              : ERROR_FILE_NOT_FOUND);
        return detail::createFolder(absolute, iid, out);
    }
    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override {
        Items ia, ib;
        if (!detail::decodeList(a, ia) || !detail::decodeList(b, ib)) return E_INVALIDARG;
        int order = 0;
        // Compares level by level from the left, and the first difference decides. The lists are
        // taken as given, without this folder's location.
        for (size_t i = 0; order == 0 && i < ia.size() && i < ib.size(); ++i)
            order = detail::compareItem(ia[i], ib[i]);
        // When one list is the beginning of the other, the shorter comes first, so a folder
        // precedes its contents.
        if (order == 0 && ia.size() != ib.size()) order = ia.size() < ib.size() ? -1 : 1;
        // The order travels as a signed 16-bit value in the low half of a success code: -1 becomes
        // 0x0000FFFF. Cast directly, -1 would be 0xFFFFFFFF and read as a failure.
        return static_cast<HRESULT>(static_cast<uint16_t>(static_cast<int16_t>(order)));
    }

    HRESULT CreateViewObject(HWND, REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* items, ULONG* inOut) override {
        if (!inOut || (count && !items)) return E_POINTER;
        // Without items the question is about this folder. Otherwise the start is all bits, and
        // each item removes those it lacks.
        ULONG common = count ? ~0u : detail::attributesOf(location_, *inOut);
        for (UINT i = 0; i < count; ++i) {
            Items absolute;
            if (HRESULT hr = absoluteOf(items[i], absolute); FAILED(hr)) return hr;
            const ULONG a = detail::attributesOf(absolute, *inOut);
            // No bits at all means that the item no longer exists. The caller's value is left
            // untouched on this and other failures.
            if (a == 0) return com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            // For a folder and a file asked about SFGAO_FOLDER and SFGAO_CANCOPY, only
            // SFGAO_CANCOPY remains.
            common &= a;
        }
        *inOut &= common;
        return S_OK;
    }

    HRESULT GetUIObjectOf(HWND, UINT count, LPCITEMIDLIST* items, REFIID iid, UINT*, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (count == 0 || !items) return E_INVALIDARG;
        std::vector<Items> relative;
        for (UINT i = 0; i < count; ++i) {
            Items absolute;
            if (HRESULT hr = absoluteOf(items[i], absolute); FAILED(hr)) return hr;
            // An empty list would be the folder itself, not one of its items.
            if (absolute.size() == location_.size()) return E_INVALIDARG;
            if (detail::attributesOf(absolute, 0) == 0) return com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            relative.emplace_back(absolute.begin() + static_cast<ptrdiff_t>(location_.size()),
                                  absolute.end());
        }
        if (iid == IID_IContextMenu || iid == IID_IContextMenu2)
            return detail::createContextMenu(location_, relative, iid, out);
        if (iid == ole::IID_IDataObject) return detail::createDataObject(location_, relative, iid, out);
        if (iid == IID_IShellLinkW) {
            Items absolute = location_;
            absolute.insert(absolute.end(), relative[0].begin(), relative[0].end());
            // A link object stands for exactly one file, so several items or a folder have no such
            // interface.
            if (count != 1 || absolute.back().kind != Kind::File) return E_NOINTERFACE;
            return detail::createShellLinkFor(detail::pathOf(absolute), iid, out);
        }
        return E_NOINTERFACE;
    }

    HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) override {
        if (!name) return E_POINTER;
        Items absolute;
        if (HRESULT hr = absoluteOf(list, absolute); FAILED(hr)) return hr;
        const std::u16string text = detail::displayNameOf(absolute, flags);
        // The desktop has no last item to ask, so it is treated like My Computer here.
        const Kind kind = absolute.empty() ? Kind::Computer : absolute.back().kind;
        const bool ownItem =
            absolute.size() > location_.size() && (kind == Kind::Folder || kind == Kind::File);
        const std::string narrow = detail::toNarrow(text);
        // When the text equals the stored name, the answer can point into the caller's list
        // without allocating. A full path differs from the name and takes the copy below.
        if (ownItem && narrow == absolute.back().name) {
            // The name inside the caller's list: the last id's text.
            const auto* p = reinterpret_cast<const uint8_t*>(list);
            size_t last = 0;
            // Finds the start of the last id. For "C:" followed by "ab" the ids start at 0 and 7,
            // so the offset of the name is 7 + 4 = 11. absoluteOf has already decoded this list,
            // so the counts can be followed.
            for (size_t at = 0;;) {
                uint16_t cb;
                std::memcpy(&cb, p + at, sizeof cb);
                if (cb == 0) break;
                last = at;
                at += cb;
            }
            name->uType = STRRET_OFFSET;
            name->uOffset = static_cast<UINT>(last + detail::kNameOffset);
            return S_OK;
        }
        // Strictly smaller, to leave room for the terminator in the fixed buffer.
        if (!ownItem && narrow.size() < sizeof name->cStr) {
            name->uType = STRRET_CSTR;
            std::memcpy(name->cStr, narrow.c_str(), narrow.size() + 1);
            return S_OK;
        }
        // The text is handed over in task memory, and the caller frees it.
        auto* copy = static_cast<char16_t*>(com::CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        name->uType = STRRET_WSTR;
        name->pOleStr = copy;
        return S_OK;
    }

    HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST* out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

  private:
    // This folder's location followed by a relative list of this layer, as a chain the namespace has.
    HRESULT absoluteOf(LPCITEMIDLIST list, Items& absolute) const {
        Items relative;
        if (!detail::decodeList(list, relative)) return E_INVALIDARG;
        absolute = location_;
        absolute.insert(absolute.end(), relative.begin(), relative.end());
        // Decoding checks each id alone; this checks their order below this folder. A file id
        // directly under My Computer decodes but fails here. An empty list passes and gives the
        // folder itself, so callers that need an item compare sizes.
        return detail::validChain(absolute) ? S_OK : E_INVALIDARG;
    }

    Items location_;
};

}  // namespace

namespace detail {

HRESULT createFolder(const Items& location, REFIID iid, void** out) {
    auto* folder = new Folder(location);
    const HRESULT hr = folder->QueryInterface(iid, out);
    // Drops the creator's reference. After a successful query the caller's reference keeps the
    // folder alive; after a failed one this deletes it.
    folder->Release();
    return hr;
}

}  // namespace detail

HRESULT SHGetMalloc(IMalloc** out) {
    static TaskAllocator allocator;
    if (!out) return E_POINTER;
    *out = &allocator;
    return S_OK;
}

HRESULT SHGetDesktopFolder(IShellFolder** out) {
    if (!out) return E_POINTER;
    detail::registerShellClasses();
    return detail::createFolder({}, IID_IShellFolder, reinterpret_cast<void**>(out));
}

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (folder == CSIDL_DESKTOP)
        *out = detail::encodeList({});
    else if (folder == CSIDL_DRIVES)
        *out = detail::encodeList({{Kind::Computer, {}}});
    else
        return E_INVALIDARG;
    // The desktop's list is still an allocated block holding only the closing count, so null can
    // only mean that memory ran out.
    return *out ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path) {
    if (!path) return FALSE;
    // Cleared before any check, so a failed call leaves an empty string.
    path[0] = 0;
    Items items;
    if (!detail::decodeList(list, items) || !detail::validChain(items) || items.size() < 2) return FALSE;
    const std::u16string p = detail::pathOf(items);
    // The caller's buffer is taken to hold MAX_PATH characters including the terminator, so a path
    // of exactly that length is refused.
    if (p.size() >= MAX_PATH) return FALSE;
    std::memcpy(path, p.c_str(), (p.size() + 1) * sizeof(char16_t));
    return TRUE;
}

}  // namespace platform::shell
