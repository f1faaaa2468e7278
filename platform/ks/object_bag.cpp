// Object bags and KsEdit.
#include "platform/ks/object_bag.h"

#include <cstring>

#include "platform/kernel/pool.h"

namespace platform::ks {

namespace {
constexpr ULONG kBagTag = MakeFourCC('K', 's', 'B', 'g');

void freeItem(PVOID item, PFNKSFREE free) {
    // An item without its own free routine is taken to be a pool allocation, so anything else must
    // be added with a routine.
    if (free) {
        free(item);
    } else {
        ExFreePool(item);
    }
}
}  // namespace

NTSTATUS ObjectBag::add(PVOID item, PFNKSFREE free, ULONG size) {
    if (!item) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry* e = head_; e; e = e->next) {
        // Adding an item twice succeeds but keeps the first entry with its free routine and size,
        // so the item is freed only once.
        if (e->item == item) return STATUS_SUCCESS;
    }
    auto* entry = static_cast<Entry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Entry), kBagTag));
    if (!entry) return STATUS_INSUFFICIENT_RESOURCES;
    *entry = Entry{head_, item, free, size};
    head_ = entry;
    return STATUS_SUCCESS;
}

ULONG ObjectBag::remove(PVOID item, bool free) {
    Entry* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Walks the links rather than the entries, so unlinking the head needs no special case.
        for (Entry** link = &head_; *link; link = &(*link)->next) {
            if ((*link)->item == item) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    if (!found) return 0;
    // Runs after the lock is released, because a free routine that calls back into the bag would
    // otherwise block on the non-recursive mutex. With `free` false the item passes back to the
    // caller and only the entry goes.
    if (free) freeItem(found->item, found->free);
    ExFreePoolWithTag(found, kBagTag);
    return 1;
}

long long ObjectBag::sizeOf(PVOID item) {
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry* e = head_; e; e = e->next) {
        if (e->item == item) return e->size;
    }
    return -1;
}

void ObjectBag::freeAll() {
    for (;;) {
        Entry* e;
        {
            std::lock_guard<std::mutex> guard(lock_);
            e = head_;
            if (!e) return;
            // The entry is unlinked before its item is freed, so a free routine cannot find it
            // again. Taking the head anew each round also copes with siblings removed meanwhile.
            head_ = e->next;
        }
        // A free routine may touch the bag (remove a sibling); the lock is not held while it runs.
        freeItem(e->item, e->free);
        ExFreePoolWithTag(e, kBagTag);
    }
}

}  // namespace platform::ks

using platform::ks::bagOf;

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
    if (!ObjectBag) return STATUS_INVALID_PARAMETER;
    return bagOf(ObjectBag)->add(Item, Free);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
    if (!ObjectBag) return 0;
    return bagOf(ObjectBag)->remove(Item, Free != FALSE);
}

NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize, ULONG OldSize,
                 ULONG Tag) {
    if (!ObjectBag || !PointerToPointerToItem || NewSize == 0) return STATUS_INVALID_PARAMETER;
    auto* bag = bagOf(ObjectBag);
    PVOID old = *PointerToPointerToItem;
    long long held = old ? bag->sizeOf(old) : -1;
    // A bag-owned copy that is already large enough is edited in place and the pointer stays
    // unchanged.
    if (held >= static_cast<long long>(NewSize)) return STATUS_SUCCESS;
    PVOID copy = ExAllocatePoolWithTag(NonPagedPool, NewSize, Tag);
    if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(copy, 0, NewSize);
    if (old) {
        // Never read past an older copy of our own.
        unsigned long long take = OldSize < NewSize ? OldSize : NewSize;
        // With a held copy of 100 bytes, OldSize 200 and NewSize 300, 100 bytes are copied and the
        // other 200 stay zero.
        if (held >= 0 && static_cast<unsigned long long>(held) < take)
            take = static_cast<unsigned long long>(held);
        std::memcpy(copy, old, take);
    }
    NTSTATUS status = bag->add(copy, nullptr, NewSize);
    if (!NT_SUCCESS(status)) {
        // The bag did not take the copy, so it is freed here; the caller's pointer and the old
        // item are still untouched.
        ExFreePoolWithTag(copy, Tag);
        return status;
    }
    // An older copy of our own is no longer needed.
    if (held >= 0) bag->remove(old, true);
    *PointerToPointerToItem = copy;
    return STATUS_SUCCESS;
}
