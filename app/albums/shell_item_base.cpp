// The shell objects, item-id list operations, shell lookups and stand-alone file helpers of the shell
// browsing views.
#include "app/albums/shell_item_base.h"

#include <cstring>

#include "platform/com/runtime.h"
#include "platform/shell/clipboard_format.h"
#include "platform/shell/file_info.h"
#include "platform/shell/shell_link.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/strings.h"

namespace hubvane {

using namespace platform::win32;
using namespace platform::shell;
using platform::com::CoTaskMemFree;
namespace ole = platform::ole;

// ReadUrlFromDataObject calls the registration itself before it uses its format, so URL lookups do
// not depend on an earlier call.
UINT g_cfShellIdListArray = 0;
UINT g_cfUniformResourceLocator = 0;

// Each format is tested separately, so one whose registration failed is tried again on the next
// call, while one already registered keeps its value.
void RegisterShellClipboardFormats() {
    if (!g_cfShellIdListArray) g_cfShellIdListArray = RegisterClipboardFormatW(u"Shell IDList Array");
    if (!g_cfUniformResourceLocator)
        g_cfUniformResourceLocator = RegisterClipboardFormatW(u"UniformResourceLocator");
}

namespace {

// The count is copied bytewise because ids lie back to back: an id with an odd count puts the next
// one at an odd address. The pointer must not be null and needs two readable bytes.
uint16_t idSize(const ItemIdList* id) {
    uint16_t cb;
    std::memcpy(&cb, id, sizeof cb);
    return cb;
}

// Releases an interface at the end of the scope.
template <typename T>
struct Held {
    // Starting at null means a call that fails without storing an interface leaves nothing to
    // release.
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    // Use it only while p is null: an interface already held would be overwritten without a
    // release.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Wide text from ANSI bytes of at most `limit` (up to a terminator inside them).
std::u16string fromAnsi(const char* text, size_t limit) {
    const void* end = std::memchr(text, 0, limit);
    // With a limit of 260 and a terminator at index 5, n is 5; without a terminator the whole
    // limit is converted.
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
    // MultiByteToWideChar treats a zero length as an error, so empty text is settled before the
    // call.
    if (n == 0) return {};
    // The first call has no output buffer and only returns the number of UTF-16 units. As n leaves
    // out the terminator, the count does too, and the string gets exactly that size.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
    std::u16string out(static_cast<size_t>(wide > 0 ? wide : 0), u'\0');
    if (wide > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), out.data(), wide);
    return out;
}

}  // namespace

CShellItemBase::CShellItemBase() {
    // A failure leaves the member null instead of throwing. AllocZeroed then returns null,
    // FreeList falls back to CoTaskMemFree, and the lookups that default to the desktop test the
    // pointer first.
    if (FAILED(SHGetMalloc(&malloc_))) malloc_ = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop_))) desktop_ = nullptr;
}

CShellItemBase::~CShellItemBase() {
    if (desktop_) desktop_->Release();
    if (malloc_) malloc_->Release();
}

// The zero fill is part of the contract: CopyId, ConcatLists and StrRetToText copy only their
// content and rely on the remaining zero bytes as the terminator.
void* CShellItemBase::AllocZeroed(size_t bytes) const {
    void* p = malloc_ ? malloc_->Alloc(bytes) : nullptr;
    if (p) std::memset(p, 0, bytes);
    return p;
}

// At the terminator the count is 0 and the same address comes back, so a loop must test the count
// before it steps or it never ends.
const ItemIdList* CShellItemBase::NextId(const ItemIdList* id) {
    if (!id) return nullptr;
    return reinterpret_cast<const ItemIdList*>(reinterpret_cast<const uint8_t*>(id) + idSize(id));
}

// Starts at 2 for the terminator: ids of 20 and 14 bytes give 36. The walk trusts the counts, so
// bytes from outside must pass CheckedListSize first.
uint32_t CShellItemBase::ListSize(const ItemIdList* list) {
    if (!list) return 0;
    uint32_t size = 2;
    for (const ItemIdList* id = list; idSize(id) != 0; id = NextId(id)) size += idSize(id);
    return size;
}

int CShellItemBase::CountIds(const ItemIdList* list) {
    if (!list) return 0;
    int n = 0;
    for (const ItemIdList* id = list; idSize(id) != 0; id = NextId(id)) ++n;
    return n;
}

uint32_t CShellItemBase::CheckedListSize(const void* bytes, size_t available) {
    if (!bytes) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t at = 0;
    // A step never exceeds the bytes left, so `at` stays within `available` and the unsigned
    // subtraction cannot wrap. With 10 bytes, one id of 6 and a zero count at offset 6, the result
    // is 8.
    while (available - at >= 2) {
        uint16_t cb;
        std::memcpy(&cb, p + at, sizeof cb);
        if (cb == 0) return at + 2 <= UINT32_MAX ? static_cast<uint32_t>(at + 2) : 0;
        // A count of 1 would not even cover its own field, and a larger one than the bytes left
        // would lead the walk out of the block.
        if (cb < 2 || cb > available - at) return 0;
        at += cb;
    }
    // Fewer than two bytes remain and no terminator was found, so the list is not whole.
    return 0;
}

ItemIdList* CShellItemBase::DuplicateList(const ItemIdList* list) const {
    const uint32_t size = ListSize(list);
    // Size 0 comes from a null list only; an empty list has size 2 and gets a copy of its own.
    if (size == 0) return nullptr;
    ItemIdList* copy = static_cast<ItemIdList*>(AllocZeroed(size));
    if (copy) std::memcpy(copy, list, size);
    return copy;
}

ItemIdList* CShellItemBase::CopyId(const ItemIdList* list, int i) const {
    if (!list || idSize(list) == 0) return nullptr;
    const ItemIdList* id = list;
    // The loop makes i - 1 steps, so 0 and 1 both stay on the first id. It looks ahead before
    // moving and therefore never lands on the terminator.
    for (int k = 1; k < i; ++k) {
        const ItemIdList* next = NextId(id);
        if (idSize(next) == 0) break;
        id = next;
    }
    const uint16_t cb = idSize(id);
    // The two extra bytes stay zero and end the new one-id list.
    ItemIdList* copy = static_cast<ItemIdList*>(AllocZeroed(cb + 2u));
    if (copy) std::memcpy(copy, id, cb);
    return copy;
}

ItemIdList* CShellItemBase::FirstIds(const ItemIdList* list, int n) const {
    ItemIdList* result = nullptr;
    const int count = CountIds(list);
    // The second bound is needed because CopyId repeats the last id past the end: n = 5 on a list
    // of three ids must give three, not five.
    for (int i = 1; i <= n && i <= count; ++i) {
        ItemIdList* one = CopyId(list, i);
        if (!one) break;
        // ConcatLists makes a new list each round, so both inputs are freed afterwards. In the
        // first round result is null, which counts as no ids.
        ItemIdList* joined = ConcatLists(result, one);
        FreeList(one);
        FreeList(result);
        result = joined;
        if (!result) break;
    }
    return result;
}

ItemIdList* CShellItemBase::ConcatLists(const ItemIdList* a, const ItemIdList* b) const {
    // The terminator of a is dropped so that b's ids follow directly: 36 bytes and 22 bytes join
    // into 34 + 22 = 56. A null b adds just two zero bytes, so two nulls give an empty list.
    const uint32_t sa = a ? ListSize(a) - 2 : 0;
    const uint32_t sb = b ? ListSize(b) : 2;
    ItemIdList* joined = static_cast<ItemIdList*>(AllocZeroed(sa + sb));
    if (!joined) return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(joined);
    if (sa) std::memcpy(out, a, sa);
    if (b) std::memcpy(out + sa, b, sb);
    return joined;
}

// The memory must go back to the allocator it came from. Without malloc_ this base allocates
// nothing itself, and what remains is task memory handed out by the shell.
void CShellItemBase::FreeList(ItemIdList* list) const {
    if (!list) return;
    if (malloc_)
        malloc_->Free(list);
    else
        CoTaskMemFree(list);
}

bool CShellItemBase::SameListBytes(const ItemIdList* a, const ItemIdList* b) {
    if (!a || !b) return false;
    // The terminator of a is among the compared bytes, so a longer list that merely begins with
    // the same ids does not match.
    return std::memcmp(a, b, ListSize(a)) == 0;
}

bool CShellItemBase::SameItem(IShellFolder* folder, const ItemIdList* a, const ItemIdList* b) const {
    if (!a || !b) return false;
    IShellFolder* f = folder ? folder : desktop_;
    if (!f) return false;
    const HRESULT hr = f->CompareIDs(0, a, b);
    // CompareIDs puts its order into the low 16 bits of a successful result, so success alone does
    // not mean equal.
    return SUCCEEDED(hr) && (hr & 0xFFFF) == 0;
}

int CShellItemBase::GetIconIndex(const ItemIdList* absolute, UINT flags) const {
    if (!absolute) return -1;
    SHFILEINFOW info{};
    if (flags == 0) flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
    // SHGFI_PIDL makes the shell read the first argument as an item-id list; without it the
    // pointer would be taken for a path string. It is added here, so callers need not pass it.
    if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &info, sizeof info, flags | SHGFI_PIDL))
        return -1;
    return info.iIcon;
}

// Both outputs are written even when the result is false; the one that failed holds -1.
bool CShellItemBase::GetIconIndices(const ItemIdList* absolute, int& normal, int& open) const {
    normal = GetIconIndex(absolute, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    open = GetIconIndex(absolute, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    return normal >= 0 && open >= 0;
}

bool CShellItemBase::GetFileInfoName(const ItemIdList* absolute, std::u16string& text) const {
    text.clear();
    if (!absolute) return false;
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &info, sizeof info,
                        SHGFI_PIDL | SHGFI_DISPLAYNAME))
        return false;
    text = info.szDisplayName;
    return true;
}

// The cast only serves to reach FreeList, which never walks the memory as a list. The texts come
// from the same allocator through StrRetToText.
void CShellItemBase::FreeText(char16_t* text) const {
    FreeList(reinterpret_cast<ItemIdList*>(text));
}

// The item's menu is fetched anew for each message and released on return, so nothing is kept
// between messages.
bool CShellItemBase::HandleMenuMessage(IShellFolder* folder, const ItemIdList* relative, UINT message,
                                       WPARAM wParam, LPARAM lParam) {
    IShellFolder* f = folder ? folder : desktop_;
    if (!f || !relative) return false;
    Held<IContextMenu> menu;
    LPCITEMIDLIST one = relative;
    if (FAILED(f->GetUIObjectOf(nullptr, 1, &one, IID_IContextMenu, nullptr, menu.out())) || !menu.p)
        return false;
    Held<IContextMenu2> menu2;
    // IContextMenu2 is optional for a menu. When it is absent the message goes nowhere, but the
    // result stays true because only getting the menu counts.
    if (SUCCEEDED(menu.p->QueryInterface(IID_IContextMenu2, menu2.out())) && menu2.p)
        (void)menu2.p->HandleMenuMsg(message, wParam, lParam);  // the menu draws or ignores it
    return true;
}

HRESULT CShellItemBase::StrRetToText(STRRET* ret, const ItemIdList* list, char16_t** text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!ret) return E_FAIL;
    std::u16string wide;
    switch (ret->uType) {
        case STRRET_WSTR:
            if (!ret->pOleStr) return E_FAIL;
            wide = ret->pOleStr;
            // The string belongs to the receiver of the STRRET, so it is freed once copied.
            // Clearing the pointer makes a second conversion of the same STRRET fail instead of
            // reading freed memory.
            CoTaskMemFree(ret->pOleStr);
            ret->pOleStr = nullptr;
            break;
        case STRRET_OFFSET: {
            // The text must lie inside the list.
            const uint32_t size = ListSize(list);
            // A null list has size 0, so every offset fails here before the pointer is used. In a
            // list of 36 bytes, offset 4 leaves at most 32 bytes to read.
            if (ret->uOffset >= size) return E_FAIL;
            wide = fromAnsi(reinterpret_cast<const char*>(list) + ret->uOffset, size - ret->uOffset);
            break;
        }
        case STRRET_CSTR:
            wide = fromAnsi(ret->cStr, sizeof ret->cStr);
            break;
        default:
            return E_FAIL;
    }
    // The extra unit is already zero and ends the text. An empty name still yields a valid
    // one-unit buffer that the caller has to free.
    auto* out = static_cast<char16_t*>(AllocZeroed((wide.size() + 1) * sizeof(char16_t)));
    if (!out) return E_FAIL;
    std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
    *text = out;
    return S_OK;
}

HRESULT CShellItemBase::GetShortcutTargetName(IShellFolder* folder, const ItemIdList* relative,
                                              char16_t** text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    IShellFolder* f = folder ? folder : desktop_;
    if (!f || !relative) return E_INVALIDARG;
    Held<IShellLinkW> link;
    LPCITEMIDLIST one = relative;
    HRESULT hr = f->GetUIObjectOf(nullptr, 1, &one, IID_IShellLinkW, nullptr, link.out());
    if (FAILED(hr)) return hr;
    LPITEMIDLIST target = nullptr;
    hr = link.p->GetIDList(&target);
    // A success code other than S_OK also means no usable target; it is turned into E_FAIL so that
    // callers testing with FAILED notice.
    if (hr != S_OK || !target) {
        CoTaskMemFree(target);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The target is an absolute list, so its name is asked of the desktop and not of the folder
    // that holds the shortcut.
    hr = GetDisplayName(nullptr, target, SHGDN_NORMAL, text);
    CoTaskMemFree(target);
    return hr;
}

// Gets the item's data object from its folder and leaves the reading to ReadUrlFromDataObject; the
// object is released on return.
HRESULT CShellItemBase::GetItemUrl(IShellFolder* folder, const ItemIdList* relative, std::u16string& text) {
    text.clear();
    IShellFolder* f = folder ? folder : desktop_;
    if (!f || !relative) return E_INVALIDARG;
    Held<ole::IDataObject> data;
    LPCITEMIDLIST one = relative;
    const HRESULT hr = f->GetUIObjectOf(nullptr, 1, &one, ole::IID_IDataObject, nullptr, data.out());
    if (FAILED(hr)) return hr;
    return ReadUrlFromDataObject(data.p, text);
}

HRESULT CShellItemBase::ReadUrlFromDataObject(ole::IDataObject* data, std::u16string& text) {
    text.clear();
    if (!data) return E_INVALIDARG;
    // The format id must exist before the request is built, since 0 names no registered format.
    RegisterShellClipboardFormats();
    ole::FORMATETC format{static_cast<ole::CLIPFORMAT>(g_cfUniformResourceLocator), nullptr,
                          ole::DVASPECT_CONTENT, -1, ole::TYMED_HGLOBAL};
    HRESULT hr = data->QueryGetData(&format);
    if (FAILED(hr)) return hr;
    ole::STGMEDIUM medium{};
    hr = data->GetData(&format, &medium);
    if (FAILED(hr)) return hr;
    if (medium.tymed == ole::TYMED_HGLOBAL && medium.hGlobal) {
        // The text ends at its terminator or at the end of the block, whichever comes first.
        const SIZE_T size = GlobalSize(medium.hGlobal);
        if (const auto* p = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
            text = fromAnsi(p, size);
            GlobalUnlock(medium.hGlobal);
        }
    } else {
        // Data in another kind of medium is reported as an error, yet the medium is still released
        // below.
        hr = ole::DV_E_TYMED;
    }
    // Once GetData has succeeded the medium belongs to this method, so both branches must come
    // through here, after the block is unlocked.
    ole::ReleaseStgMedium(&medium);
    return hr;
}

HRESULT CShellItemBase::GetInternetShortcutUrl(const char16_t* path, std::u16string& text) {
    text.clear();
    if (!path) return E_INVALIDARG;
    Held<IUniformResourceLocatorW> url;
    HRESULT hr =
        platform::com::CoCreateInstance(CLSID_InternetShortcut, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                        IID_IUniformResourceLocatorW, url.out());
    if (FAILED(hr)) return hr;
    Held<IPersistFile> file;
    hr = url.p->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr)) return hr;
    // The object is empty until its IPersistFile side has loaded the file, so the URL can only be
    // asked for afterwards.
    hr = file.p->Load(path, STGM_READ);
    if (FAILED(hr)) return hr;
    LPWSTR value = nullptr;
    hr = url.p->GetURL(&value);
    // The pointer is tested apart from hr, because the call can succeed without a string; the text
    // then stays empty.
    if (value) text = value;
    CoTaskMemFree(value);
    return hr;
}

HRESULT CShellItemBase::GetShortcutTarget(const char16_t* path, std::u16string& text) {
    text.clear();
    if (!path) return E_INVALIDARG;
    Held<IShellLinkW> link;
    HRESULT hr = platform::com::CoCreateInstance(
        CLSID_ShellLink, nullptr, platform::com::CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
    if (FAILED(hr)) return hr;
    Held<IPersistFile> file;
    hr = link.p->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr)) return hr;
    hr = file.p->Load(path, STGM_READ);
    if (FAILED(hr)) return hr;
    // Resolving comes before GetPath so that a target that has moved can be found again; SLR_NO_UI
    // keeps the search from opening a dialog.
    hr = link.p->Resolve(nullptr, SLR_NO_UI);
    if (FAILED(hr)) return hr;
    // The zero fill leaves an empty text when GetPath succeeds without a path, as it does for a
    // target that is not a file.
    char16_t target[MAX_PATH] = {};
    hr = link.p->GetPath(target, MAX_PATH, nullptr, 0);
    if (SUCCEEDED(hr)) text = target;
    return hr;
}

HRESULT CShellItemBase::ParsePath(const char16_t* path, ItemIdList** list, IShellFolder* folder) {
    if (!list) return E_POINTER;
    *list = nullptr;
    IShellFolder* f = folder ? folder : desktop_;
    if (!f || !path) return E_INVALIDARG;
    // ParseDisplayName takes a writable string, so it is given a private copy instead of the
    // caller's constant text.
    std::u16string name(path);
    return f->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, list, nullptr);
}

HRESULT CShellItemBase::GetDisplayName(IShellFolder* folder, const ItemIdList* relative, DWORD flags,
                                       char16_t** text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    IShellFolder* f = folder ? folder : desktop_;
    if (!f || !relative) return E_INVALIDARG;
    STRRET ret{};
    const HRESULT hr = f->GetDisplayNameOf(relative, flags, &ret);
    if (FAILED(hr)) return hr;
    // An offset STRRET points into the very list the name was asked for, so the same `relative`
    // must be passed on.
    return StrRetToText(&ret, relative, text);
}

platform::user::HIMAGELIST GetSystemImageList(bool large) {
    SHFILEINFOW info{};
    const UINT flags = SHGFI_SYSICONINDEX | (large ? 0 : SHGFI_SMALLICON);
    // With SHGFI_SYSICONINDEX the return value is the system image list itself. The list belongs
    // to the system, so callers must not destroy it.
    return reinterpret_cast<platform::user::HIMAGELIST>(
        SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, flags));
}

bool IsFileSystemFolder(IShellFolder* folder, const ItemIdList* relative) {
    Held<IShellFolder> desktop;
    // Only a desktop folder fetched here goes into the holder; the caller's folder is used without
    // being released.
    if (!folder && FAILED(SHGetDesktopFolder(&desktop.p))) return false;
    IShellFolder* f = folder ? folder : desktop.p;
    if (!relative) return false;
    // GetAttributesOf reads the wanted bits from this variable and writes its answer into it, so
    // it has to be set before the call.
    ULONG attributes = 0xF0000000;
    LPCITEMIDLIST one = relative;
    if (f->GetAttributesOf(1, &one, &attributes) != S_OK) return false;
    // One bit from each group is required: an ordinary file has the file-system bit but neither
    // folder bit and fails, and so does a purely virtual folder, which has only the first.
    return (attributes & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER)) &&
           (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
}

int CompareItemIds(const ItemIdList* a, const ItemIdList* b) {
    Held<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(&desktop.p))) return 0;
    const HRESULT hr = desktop.p->CompareIDs(0, a, b);
    if (FAILED(hr)) return 0;
    // The order is a signed number in the low 16 bits: 0xFFFF has to become -1, which the cast
    // through 16 bits does by restoring the sign.
    return static_cast<int16_t>(static_cast<uint16_t>(hr & 0xFFFF));
}

char16_t* GetModuleFolder(char16_t* buffer, uint32_t size) {
    if (!buffer || size == 0) return nullptr;
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(buffer), size);
    // A result equal to size means the path was cut off, and a cut path could end in the wrong
    // folder.
    if (n == 0 || n >= size) return nullptr;
    char16_t* last = nullptr;
    for (char16_t* p = buffer; *p; ++p)
        if (*p == u'\\') last = p;
    if (!last) return nullptr;
    // The backslash stays, so a file name can be appended at the returned pointer: "C:\App\a.exe"
    // becomes "C:\App\" and the result is buffer + 7.
    last[1] = 0;
    return last + 1;
}

uint64_t GetFileSize64(const char16_t* path) {
    if (!path) return 0;
    // Sharing for reading only means the open fails, and the size is 0, while another program
    // holds the file open for writing.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    // The failure value 0xFFFFFFFF can also be the low half of a real size, so the high half
    // decides: with high = 1 it is a valid 0x1FFFFFFFF.
    if (low == INVALID_FILE_SIZE && high == 0) return 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

bool HasInvalidNameChar(const char16_t* text) {
    if (!text) return false;
    // Null or empty text contains nothing forbidden and gives false, so callers have to reject an
    // empty name themselves.
    for (const char16_t* p = text; *p; ++p)
        for (char16_t bad : u"\\/:*?\"<>|")
            if (bad && *p == bad) return true;
    return false;
}

}  // namespace hubvane
