// HandleTable: a linear lowest-free-slot search over the occupied flags and a list in insertion order.
#include "medialib/handle_table.h"

#include <cstring>
#include <new>

namespace medialib {

// Keeps owned objects in a doubly linked list in insertion order, with an array of flags marking
// the slots in use. Adding takes the lowest free slot, so an index is reused after its object is
// removed and does not identify an object for good. Lookups walk the list; removing and clearing
// pass the object to the destroy callback, if one is set.
HandleTable::HandleTable(Ops ops) : ops_(ops) {
    Create();
}

HandleTable::~HandleTable() {
    Clear();
}

void HandleTable::Create() {
    std::memset(occupied_, 0, sizeof occupied_);
    head_ = tail_ = nullptr;
    count_ = 0;
}

int HandleTable::freeSlot() const {
    for (int i = 0; i < kSlots; ++i)
        if (!occupied_[i]) return i;
    return -1;
}

int HandleTable::Add(void* object) {
    if (!object) return -1;
    int index = freeSlot();
    if (index < 0) return -1;
    // Allocated before the flag, list or count changes, so a failed allocation leaves the table as
    // it was.
    Entry* e = new (std::nothrow) Entry{object, nullptr, tail_, index};
    if (!e) return -1;
    if (tail_)
        tail_->next = e;
    else
        head_ = e;
    tail_ = e;
    ++count_;
    occupied_[index] = 1;
    return index;
}

void* HandleTable::Get(int index) const {
    for (Entry* e = head_; e; e = e->next)
        if (e->index == index) return e->object;
    return nullptr;
}

void* HandleTable::GetAt(int position) const {
    if (!head_ || position >= count_) return nullptr;
    Entry* e = head_;
    for (int i = 0; i < position && e; ++i) e = e->next;
    return e ? e->object : nullptr;
}

int HandleTable::Remove(int index) {
    if (count_ == 0 || index < 0 || index >= kSlots || !occupied_[index]) return 0;
    Entry* e = head_;
    while (e && e->index != index) e = e->next;
    if (!e) return 0;
    (e->prev ? e->prev->next : head_) = e->next;
    (e->next ? e->next->prev : tail_) = e->prev;
    occupied_[index] = 0;
    --count_;
    // The entry is already unlinked and its slot freed, so a destroy callback that calls back into
    // the table finds it consistent.
    if (ops_.destroy) ops_.destroy(e->object);
    delete e;
    return 1;
}

void HandleTable::clear(bool stopping) {
    Entry* e = head_;
    for (int i = 0; i < count_ && e; ++i) {
        Entry* next = e->next;
        if (stopping && ops_.stop) ops_.stop(e->object);
        if (ops_.destroy) ops_.destroy(e->object);
        delete e;
        e = next;
    }
    Create();
}

void HandleTable::Clear() {
    clear(false);
}
void HandleTable::ClearStopping() {
    clear(true);
}

}  // namespace medialib
