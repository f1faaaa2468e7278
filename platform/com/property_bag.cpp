// The in-memory property bag.
#include "platform/com/property_bag.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/server.h"

namespace platform::com {

namespace {

// Keeps named VARIANTs in a vector behind one mutex and serves them as a property bag. Read and
// Write find an entry by the same linear, case-blind search, and Write adds the entry when there
// is none. Values go in and out as copies, so the caller and the bag each clear their own.
class MemoryPropertyBag final : public CUnknown, public IPropertyBag {
  public:
    MemoryPropertyBag() : CUnknown("MemoryPropertyBag", nullptr) {}
    ~MemoryPropertyBag() override {
        for (Entry& e : entries_) VariantClear(&e.value);
    }
    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        const Entry* e = find(name);
        if (!e) return E_INVALIDARG;
        // The result is built in a local, so a failed copy or conversion leaves *value as the
        // caller passed it.
        VARIANT out;
        VariantInit(&out);
        HRESULT hr = value->vt == VT_EMPTY ? VariantCopy(&out, &e->value)
                                           : VariantChangeType(&out, &e->value, 0, value->vt);
        // A plain struct assignment hands whatever `out` owns to the caller, which is why `out` is
        // not cleared here.
        if (SUCCEEDED(hr)) *value = out;
        return hr;
    }

    HRESULT Write(LPCOLESTR name, VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        Entry* e = find(name);
        if (!e) {
            entries_.push_back(Entry{name, {}});
            // Taken after push_back, which may move the entries and would invalidate an earlier
            // pointer.
            e = &entries_.back();
            // VariantCopy first clears its destination, so that must already be a valid, empty
            // VARIANT.
            VariantInit(&e->value);
        }
        return VariantCopy(&e->value, value);
    }

  private:
    struct Entry {
        std::u16string name;
        VARIANT value;
    };
    // Call with lock_ held; the pointer is good only until entries_ grows.
    Entry* find(LPCOLESTR name) {
        for (Entry& e : entries_) {
            if (platform::base::equalsNoCase(e.name, std::u16string_view(name))) return &e;
        }
        return nullptr;
    }
    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace

HRESULT CreateMemoryPropertyBag(IPropertyBag** bag) {
    if (!bag) return E_POINTER;
    *bag = nullptr;
    auto* b = new (std::nothrow) MemoryPropertyBag;
    if (!b) return E_OUTOFMEMORY;
    return b->NonDelegatingQueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(bag));
}

}  // namespace platform::com
