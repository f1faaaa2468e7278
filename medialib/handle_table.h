// HandleTable: the owner of the objects behind stream and player handles. 5000 slots; a handle is
// slot index + 1. Entries are kept in insertion order; removing one destroys its object.
#pragma once

#include "platform/win32/windef.h"

namespace medialib {

class HandleTable {
  public:
    static constexpr int kSlots = 5000;
    // How the table destroys an object, and how ClearStopping stops it first.
    struct Ops {
        void (*destroy)(void* object) = nullptr;
        void (*stop)(void* object) = nullptr;
    };

    explicit HandleTable(Ops ops);
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    void Create();
    // Index of the lowest free slot the object now holds; -1 for null or a full table.
    int Add(void* object);
    void* Get(int index) const;
    // The position-th object in insertion order (below 1: the oldest).
    void* GetAt(int position) const;
    // 1 when the entry was found, unlinked and its object destroyed.
    int Remove(int index);
    void Clear();
    void ClearStopping();
    int count() const { return count_; }

  private:
    struct Entry {
        void* object;
        Entry* next;
        Entry* prev;
        int index;
    };
    void clear(bool stopping);
    int freeSlot() const;

    Ops ops_;
    LONG occupied_[kSlots];
    Entry* head_ = nullptr;
    Entry* tail_ = nullptr;
    int count_ = 0;
};

// A typed view for a table whose objects are all T (destroyed through T's virtual destructor).
template <class T>
HandleTable::Ops deletingOps() {
    return {[](void* o) { delete static_cast<T*>(o); }, nullptr};
}

}  // namespace medialib
