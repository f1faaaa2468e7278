// An enumerator over a snapshot of interface pointers (a filter's pins, a graph's filters), each held
// with a reference while the enumerator lives.
#pragma once

#include <vector>

#include "platform/com/object.h"

namespace platform::dshow {

template <typename Enum, typename Item>
class PointerEnumerator final : public com::RefCounted<Enum> {
  public:
    // Answers IID_IUnknown and `iid` (the enumerator's own, a constant); the creator adds the first
    // reference.
    PointerEnumerator(const IID& iid, std::vector<Item*> items, size_t position = 0)
        : com::RefCounted<Enum>(0), iid_(iid), items_(std::move(items)), position_(position) {
        for (Item* p : items_) p->AddRef();
    }
    ~PointerEnumerator() override {
        for (Item* p : items_) p->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return com::QueryInterfaceTable(iid, object, {{iid_, this}});
    }
    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override {
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < items_.size()) {
            items[n] = items_[position_++];
            items[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        position_ += count;
        if (position_ > items_.size()) {
            position_ = items_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** copy) override {
        if (!copy) return E_POINTER;
        *copy = new PointerEnumerator(iid_, items_, position_);
        (*copy)->AddRef();
        return S_OK;
    }

  private:
    const IID& iid_;
    std::vector<Item*> items_;
    size_t position_;
};

}  // namespace platform::dshow
