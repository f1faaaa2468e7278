// Property bags: store, fetch, enumerate and clone entries; a replacement keeps the old value until
// the new entry exists.
#include "imaging/engine/property_bag.h"

#include <cstring>

#include "imaging/engine/property_bag_entry.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// The value bytes follow the entry; 4 spare bytes stay zero. Entries of more than 2 GiB are refused,
// so a size is always a valid result.
constexpr uint64_t kSpare = 4;
constexpr uint64_t kMaxBlock = INT32_MAX;

}  // namespace

PropertyBagEntry::PropertyBagEntry(const ObjectBlock& block, int32_t entryId, const void* value,
                                   uint32_t valueSize, uint32_t extraWord)
    : EngineObject(block, kTagNone), id(entryId), size(valueSize), extra(extraWord) {
    if (value && valueSize > 0) {
        std::memcpy(this->value(), value, valueSize);
    }
}

PixHandle PropertyBagEntry::Make(int32_t id, const void* value, uint32_t size, uint32_t extra) {
    // The sum is taken in 64 bits: a size near UINT32_MAX would wrap in 32 bits and pass the test
    // as a tiny block. Because of the test, the cast below loses nothing.
    const uint64_t bytes = sizeof(PropertyBagEntry) + uint64_t{size} + kSpare;
    if (bytes > kMaxBlock) {
        return 0;
    }
    auto* entry = Allocate<PropertyBagEntry>(static_cast<uint32_t>(bytes), 0, id, value, size, extra);
    return entry ? entry->Release(1) : 0;
}

PropertyBagEntry* PropertyBagEntry::Lock(PixHandle entry) {
    return entry ? static_cast<PropertyBagEntry*>(pixHeapLock(0, entry, 0)) : nullptr;
}

void PropertyBagEntry::Unlock(PixHandle entry, int32_t flag) {
    pixHeapUnlock(0, entry, flag);
}

void PropertyBagEntry::DestroyHandle(PixHandle entry) {
    if (PropertyBagEntry* e = Lock(entry)) {
        e->Destroy();
    }
}

// A zero-size entry is stored like any other, and its result of 0 then equals the one for failure.
int32_t PropertyBag::Set(int32_t id, const void* value, uint32_t size, uint32_t extra) {
    if (uint64_t{size} > kMaxBlock) {
        return 0;
    }
    // The entry with the id, found in one walk of the list.
    const PixHandle* items = entries_.lockItems();
    // The count serves as the not-found mark and ends the walk at the first match. With 3 entries
    // and the id at position 1, index goes from 3 to 1 and the loop stops; without a match it
    // stays 3 and h becomes 0.
    uint32_t index = entries_.count();
    for (uint32_t i = 0; i < entries_.count() && index == entries_.count(); ++i) {
        if (PropertyBagEntry* e = PropertyBagEntry::Lock(items[i])) {
            if (e->id == id) {
                index = i;
            }
            PropertyBagEntry::Unlock(items[i], 0);
        }
    }
    const PixHandle h = index < entries_.count() ? items[index] : 0;
    entries_.unlockItems();

    if (PropertyBagEntry* e = PropertyBagEntry::Lock(h)) {
        // An equal size is overwritten in place: the handle and its position stay, and there is no
        // allocation that could fail.
        if (e->size == size) {
            e->extra = extra;
            if (value && size > 0) {
                std::memcpy(e->value(), value, size);
            }
            // Flag 1 follows a change to the entry; the paths that only read it pass 0.
            PropertyBagEntry::Unlock(h, 1);
            return static_cast<int32_t>(size);
        }
        PropertyBagEntry::Unlock(h, 0);
        // The new entry first: when it cannot be made the old value stays.
        const PixHandle replacement = PropertyBagEntry::Make(id, value, size, extra);
        if (!replacement) {
            return 0;
        }
        PropertyBagEntry::DestroyHandle(h);
        // The replacement takes the old index, so the property keeps its place in the insertion
        // order.
        entries_.set(index, replacement);
        return static_cast<int32_t>(size);
    }
    const PixHandle fresh = PropertyBagEntry::Make(id, value, size, extra);
    if (!fresh) {
        return 0;
    }
    // Until the list takes it, only this local holds the new handle, so a refused append must
    // destroy the entry or it would leak.
    if (!entries_.append(fresh)) {
        PropertyBagEntry::DestroyHandle(fresh);
        return -2;
    }
    return static_cast<int32_t>(size);
}

int32_t PropertyBag::Get(int32_t id, void* out, uint32_t capacity, uint32_t* extraOut) const {
    const PixHandle* items = entries_.lockItems();
    int32_t result = 0;
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        const PixHandle h = items[i];
        PropertyBagEntry* e = PropertyBagEntry::Lock(h);
        if (!e) {
            continue;
        }
        if (e->id != id) {
            PropertyBagEntry::Unlock(h, 0);
            continue;
        }
        // A short buffer gets the leading bytes: 8 stored and a capacity of 4 copy and return 4.
        // Without out the same number is returned though nothing is copied.
        const uint32_t n = capacity < e->size ? capacity : e->size;
        if (out && n > 0) {
            std::memcpy(out, e->value(), n);
        }
        if (extraOut) {
            *extraOut = e->extra;
        }
        PropertyBagEntry::Unlock(h, 0);
        result = static_cast<int32_t>(n);
        break;
    }
    entries_.unlockItems();
    return result;
}

int32_t PropertyBag::Enum(PixHandle object, PropertyEnumProc proc, uint32_t user) const {
    if (!proc) {
        return 0;
    }
    int32_t result = 0;
    // The count is read again after every call: a callback may store properties.
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        // The handle is fetched afresh in each pass and the list is not held locked, so the
        // callback can change it.
        const PixHandle h = entries_.at(i);
        PropertyBagEntry* e = PropertyBagEntry::Lock(h);
        if (!e) {
            continue;
        }
        try {
            result = proc(object, e->id, e->value(), e->size, e->extra, user);
        } catch (...) {
            // The entry must be unlocked on this path too, or a throwing callback would leave it
            // locked; the remaining entries are not visited.
            PropertyBagEntry::Unlock(h, 0);
            return -2;
        }
        // By handle: the callback may have replaced the entry.
        PropertyBagEntry::Unlock(h, 0);
    }
    return result;
}

PixHandle PropertyBag::CloneEntry(PixHandle entry) {
    PropertyBagEntry* e = PropertyBagEntry::Lock(entry);
    if (!e) {
        return 0;
    }
    const PixHandle copy = PropertyBagEntry::Make(e->id, e->value(), e->size, e->extra);
    PropertyBagEntry::Unlock(entry, 0);
    return copy;
}

int32_t PropertyBag::CopyFrom(const PropertyBag& source) {
    HandleList copies;
    int32_t copied = 0;
    // The test comes before the decrement, so the unsigned index stays in range inside the body: 3
    // entries give 2, 1, 0 and an empty source gives none.
    for (uint32_t i = source.entries_.count(); i-- > 0;) {
        const PixHandle copy = CloneEntry(source.entries_.at(i));
        if (!copy) {
            continue;
        }
        if (!copies.append(copy)) {
            PropertyBagEntry::DestroyHandle(copy);
            continue;
        }
        ++copied;
    }
    // The old entries go only after the clones exist, so a bag may be copied from itself; its
    // order is then reversed.
    Clear();
    entries_ = copies;
    return copied;
}

void PropertyBag::Clear() {
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        PropertyBagEntry::DestroyHandle(entries_.at(i));
    }
    entries_.clear();
}

}  // namespace imaging::engine
