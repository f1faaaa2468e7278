// The list record of the timeline classes: an ordered list of owned pointers that never throws (a
// failed growth answers false) and answers null for an index out of range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace SLIDESHOW::detail {

template <typename T>
class PointerList {
  public:
    PointerList() = default;
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;
    ~PointerList() = default;  // the owner destroys the entries, in its own order

    uint32_t size() const { return static_cast<uint32_t>(items_.size()); }
    bool empty() const { return items_.empty(); }
    T* at(int64_t index) const {
        return index >= 0 && static_cast<uint64_t>(index) < items_.size() ? items_[static_cast<size_t>(index)]
                                                                          : nullptr;
    }
    // False (the list unchanged) when memory runs out.
    bool append(T* item) noexcept {
        try {
            items_.push_back(item);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Takes the entry out without destroying it.
    T* take(size_t index) {
        T* item = items_[index];
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }
    // Destroys every entry in list order (with `destroy`) and empties the list.
    template <typename Destroy>
    void clear(Destroy destroy) {
        for (T* item : items_) destroy(item);
        items_.clear();
    }
    void clear() {
        clear([](T* item) { delete item; });
    }

  private:
    std::vector<T*> items_;
};

}  // namespace SLIDESHOW::detail
