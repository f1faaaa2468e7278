// Property bags: the ordered (id, value) entries of every property an object does not keep itself.
#pragma once

#include <cstdint>

#include "imaging/engine/handle_list.h"
#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// Entries are PropertyBagEntry objects in the default heap, in insertion order; an id occurs once.
// Handles that do not lock are skipped by every operation.
class PropertyBag {
  public:
    // Stores the value (null: zeros for a new entry, the old bytes for one of the same size).
    // Returns the size, 0 when the entry cannot be made (a replaced value is then kept), -2 when the
    // list cannot grow.
    int32_t Set(int32_t id, const void* value, uint32_t size, uint32_t extra);
    // Copies min(capacity, size) bytes of the first entry with the id (when out is given) and its
    // extra word; returns the bytes copied, 0 when no entry has the id (nothing is written then).
    int32_t Get(int32_t id, void* out, uint32_t capacity, uint32_t* extraOut) const;
    // Calls proc for every entry in order without stopping; the last result, 0 when empty, -2 when
    // the callback raised.
    int32_t Enum(PixHandle object, PropertyEnumProc proc, uint32_t user) const;
    // A new entry with the same id, size, extra and bytes; 0 when it cannot be made.
    static PixHandle CloneEntry(PixHandle entry);
    // Replaces this bag with clones of the source's entries taken from the last to the first, so
    // the copy lists them in reverse order; an entry whose clone fails is left out. Returns the
    // number copied.
    int32_t CopyFrom(const PropertyBag& source);
    // Destroys every entry and frees the list.
    void Clear();

    uint32_t count() const { return entries_.count(); }
    PixHandle entryAt(uint32_t index) const { return entries_.at(index); }

  private:
    HandleList entries_;
};

}  // namespace imaging::engine
