// Item-id list operations and the stand-alone file helpers of the shell browsing views.
#include "app/albums/shell_item_base.h"

#include <cstring>

#include "platform/com/runtime.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/module.h"

namespace hubvane {

using namespace platform::win32;
using platform::com::CoTaskMemAlloc;
using platform::com::CoTaskMemFree;

namespace {

uint16_t idSize(const ItemIdList* id) {
    uint16_t cb;
    std::memcpy(&cb, id, sizeof cb);
    return cb;
}

ItemIdList* allocList(uint32_t bytes) {
    auto* p = static_cast<ItemIdList*>(CoTaskMemAlloc(bytes));
    if (p) std::memset(p, 0, bytes);
    return p;
}

}  // namespace

const ItemIdList* CShellItemBase::NextId(const ItemIdList* id) {
    if (!id) return nullptr;
    return reinterpret_cast<const ItemIdList*>(reinterpret_cast<const uint8_t*>(id) + idSize(id));
}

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
    while (available - at >= 2) {
        uint16_t cb;
        std::memcpy(&cb, p + at, sizeof cb);
        if (cb == 0) return at + 2 <= UINT32_MAX ? static_cast<uint32_t>(at + 2) : 0;
        if (cb < 2 || cb > available - at) return 0;
        at += cb;
    }
    return 0;
}

ItemIdList* CShellItemBase::DuplicateList(const ItemIdList* list) const {
    const uint32_t size = ListSize(list);
    if (size == 0) return nullptr;
    ItemIdList* copy = allocList(size);
    if (copy) std::memcpy(copy, list, size);
    return copy;
}

ItemIdList* CShellItemBase::CopyId(const ItemIdList* list, int i) const {
    if (!list || idSize(list) == 0) return nullptr;
    const ItemIdList* id = list;
    for (int k = 1; k < i; ++k) {
        const ItemIdList* next = NextId(id);
        if (idSize(next) == 0) break;
        id = next;
    }
    const uint16_t cb = idSize(id);
    ItemIdList* copy = allocList(cb + 2u);
    if (copy) std::memcpy(copy, id, cb);
    return copy;
}

ItemIdList* CShellItemBase::FirstIds(const ItemIdList* list, int n) const {
    ItemIdList* result = nullptr;
    const int count = CountIds(list);
    for (int i = 1; i <= n && i <= count; ++i) {
        ItemIdList* one = CopyId(list, i);
        if (!one) break;
        ItemIdList* joined = ConcatLists(result, one);
        FreeList(one);
        FreeList(result);
        result = joined;
        if (!result) break;
    }
    return result;
}

ItemIdList* CShellItemBase::ConcatLists(const ItemIdList* a, const ItemIdList* b) const {
    const uint32_t sa = a ? ListSize(a) - 2 : 0;
    const uint32_t sb = b ? ListSize(b) : 2;
    ItemIdList* joined = allocList(sa + sb);
    if (!joined) return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(joined);
    if (sa) std::memcpy(out, a, sa);
    if (b) std::memcpy(out + sa, b, sb);
    return joined;
}

void CShellItemBase::FreeList(ItemIdList* list) const {
    CoTaskMemFree(list);
}

bool CShellItemBase::SameListBytes(const ItemIdList* a, const ItemIdList* b) {
    if (!a || !b) return false;
    return std::memcmp(a, b, ListSize(a)) == 0;
}

char16_t* GetModuleFolder(char16_t* buffer, uint32_t size) {
    if (!buffer || size == 0) return nullptr;
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(buffer), size);
    if (n == 0 || n >= size) return nullptr;
    char16_t* last = nullptr;
    for (char16_t* p = buffer; *p; ++p)
        if (*p == u'\\') last = p;
    if (!last) return nullptr;
    last[1] = 0;
    return last + 1;
}

uint64_t GetFileSize64(const char16_t* path) {
    if (!path) return 0;
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    CloseHandle(file);
    if (low == INVALID_FILE_SIZE && high == 0) return 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

bool HasInvalidNameChar(const char16_t* text) {
    if (!text) return false;
    for (const char16_t* p = text; *p; ++p)
        for (char16_t bad : u"\\/:*?\"<>|")
            if (bad && *p == bad) return true;
    return false;
}

}  // namespace hubvane
