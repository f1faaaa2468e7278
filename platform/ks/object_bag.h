// Object bag: items owned by a kernel-streaming object, freed with it.
#pragma once

#include <mutex>

#include "platform/ks/ks.h"

namespace platform::ks {

class ObjectBag {
  public:
    ObjectBag() = default;
    ~ObjectBag() { freeAll(); }
    ObjectBag(const ObjectBag&) = delete;
    ObjectBag& operator=(const ObjectBag&) = delete;

    // `size` is the item's byte count when known (KsEdit copies), else 0.
    NTSTATUS add(PVOID item, PFNKSFREE free, ULONG size = 0);
    ULONG remove(PVOID item, bool free);
    // Byte count recorded for `item`, or -1 when it is not in the bag.
    long long sizeOf(PVOID item);
    // Runs every free routine, newest item first.
    void freeAll();

  private:
    struct Entry {
        Entry* next;
        PVOID item;
        PFNKSFREE free;
        ULONG size;
    };
    std::mutex lock_;
    Entry* head_ = nullptr;
};

inline ObjectBag* bagOf(KSOBJECT_BAG bag) {
    return static_cast<ObjectBag*>(bag);
}

}  // namespace platform::ks
