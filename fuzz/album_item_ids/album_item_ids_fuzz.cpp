// Hostile item-id lists: only bytes that hold a whole list pass the check, and every operation on a list
// that passed stays inside it and agrees with the others.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/albums/shell_item_base.h"

using hubvane::CShellItemBase;
using hubvane::ItemIdList;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    // An exact-size copy, so reading one byte past the input is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t listSize = CShellItemBase::CheckedListSize(bytes.data(), bytes.size());
    if (listSize == 0) return 0;
    check(listSize <= size);
    const auto* list = reinterpret_cast<const ItemIdList*>(bytes.data());
    check(CShellItemBase::ListSize(list) == listSize);
    const int count = CShellItemBase::CountIds(list);
    check(count >= 0 && static_cast<uint32_t>(count) * 2 + 2 <= listSize);

    CShellItemBase base;
    ItemIdList* copy = base.DuplicateList(list);
    check(copy && CShellItemBase::SameListBytes(copy, list));
    ItemIdList* twice = base.ConcatLists(copy, list);
    check(twice && CShellItemBase::ListSize(twice) == 2 * listSize - 2);
    check(CShellItemBase::CountIds(twice) == 2 * count);
    ItemIdList* first = base.FirstIds(twice, count);
    if (count == 0) {
        check(first == nullptr);
    } else {
        check(first && CShellItemBase::SameListBytes(first, list));
    }
    for (int i = 0; i <= count + 1 && i < 64; ++i) {
        ItemIdList* one = base.CopyId(list, i);
        check((one != nullptr) == (count > 0));
        if (one) check(CShellItemBase::CountIds(one) == 1);
        base.FreeList(one);
    }
    base.FreeList(first);
    base.FreeList(twice);
    base.FreeList(copy);
    return 0;
}
