// A growable list of handles kept in a block of the default heap (property bags, child lists).
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// Lives inside an engine object; moving it is a plain copy of its three words. Every call that
// grows the list may fail (false) and leaves the list as it was.
class HandleList {
  public:
    uint32_t count() const { return count_; }
    PixHandle at(uint32_t index) const;
    void set(uint32_t index, PixHandle handle);
    // Room for `count` entries without another allocation.
    [[nodiscard]] bool reserve(uint32_t count);
    [[nodiscard]] bool append(PixHandle handle);
    [[nodiscard]] bool insert(uint32_t index, PixHandle handle);
    // Takes the entry out and returns it.
    PixHandle removeAt(uint32_t index);
    // Forgets the entries and frees the block (the handles' objects are the caller's).
    void clear();

    // The entries for a walk that does not change the list: count() handles, null when empty. Ended
    // with unlockItems().
    const PixHandle* lockItems() const;
    void unlockItems() const;

  private:
    PixHandle block_ = 0;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace imaging::engine
