// The system device enumerator and the moniker enumerator.
#include "platform/com/device_enum.h"

#include <mutex>
#include <new>
#include <utility>

#include "platform/com/runtime.h"
#include "platform/com/server.h"

namespace platform::com {

namespace {

// Lists the devices of a category as COM monikers. registerDeviceCategory stores a provider
// function per category in a process-wide list and makes the enumerator class creatable;
// CreateClassEnumerator looks the provider up, lets it fill a vector and wraps that in a
// MonikerEnumerator. Each moniker in the vector carries one reference, which passes from the
// provider to the enumerator and is released by its destructor or on a failure path.
class MonikerEnumerator final : public CUnknown, public IEnumMoniker {
  public:
    explicit MonikerEnumerator(std::vector<IMoniker*> monikers)
        : CUnknown("MonikerEnumerator", nullptr), monikers_(std::move(monikers)) {}
    ~MonikerEnumerator() override {
        for (IMoniker* m : monikers_) m->Release();
    }
    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        // With count 1 the return code alone tells the result, S_OK for one moniker and S_FALSE
        // for none, so fetched may be null only then.
        if (!monikers || (count != 1 && !fetched)) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        ULONG n = 0;
        while (n < count && next_ < monikers_.size()) {
            monikers[n] = monikers_[next_++];
            // The caller gets a reference of its own; the one held by monikers_ stays, so Reset
            // can hand out the same moniker again.
            monikers[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard<std::mutex> guard(lock_);
        size_t left = monikers_.size() - next_;
        // Clamped so that next_ never passes the end: with 5 monikers and next_ at 3, Skip(4)
        // moves to 5 and answers S_FALSE.
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard<std::mutex> guard(lock_);
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** copy) override {
        if (!copy) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        // The copy's destructor will release every moniker once, so each needs a second reference
        // before the copy exists; a failed allocation takes them back.
        for (IMoniker* m : monikers_) m->AddRef();
        auto* e = new (std::nothrow) MonikerEnumerator(monikers_);
        if (!e) {
            for (IMoniker* m : monikers_) m->Release();
            return E_OUTOFMEMORY;
        }
        // A clone continues from the current position, not from the start.
        e->next_ = next_;
        return e->NonDelegatingQueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(copy));
    }

  private:
    std::mutex lock_;
    std::vector<IMoniker*> monikers_;
    size_t next_ = 0;
};

struct Category {
    CLSID category;
    DeviceCategoryProvider provider;
};

std::mutex gCategoriesLock;
std::vector<Category>& categories() {
    // Created on first use and not deleted, so the list can be reached from static initialisers
    // and destructors of other files.
    static std::vector<Category>* c = new std::vector<Category>;
    return *c;
}

DeviceCategoryProvider providerOf(const CLSID& category) {
    std::lock_guard<std::mutex> guard(gCategoriesLock);
    for (const Category& c : categories()) {
        // Only the function pointer leaves the lock, so the provider later runs without
        // gCategoriesLock held.
        if (c.category == category) return c.provider;
    }
    return nullptr;
}

class SystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
  public:
    explicit SystemDeviceEnum(IUnknown* outer) : CUnknown("SystemDeviceEnum", outer) {}
    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) override {
        if (!enumerator) return E_POINTER;
        *enumerator = nullptr;
        DeviceCategoryProvider provider = providerOf(category);
        if (!provider) return S_FALSE;
        std::vector<IMoniker*> monikers;
        HRESULT hr = provider(&monikers);
        if (FAILED(hr) || monikers.empty()) {
            // A provider may have appended monikers before it failed; their references belong to
            // this function by now.
            for (IMoniker* m : monikers) m->Release();
            return FAILED(hr) ? hr : S_FALSE;
        }
        return CreateMonikerEnumerator(std::move(monikers), enumerator);
    }
};

HRESULT createSystemDeviceEnum(IUnknown* outer, REFIID iid, void** object) {
    // COM aggregation rule: an outer object may ask only for the inner IUnknown, through which it
    // controls the inner object's lifetime.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    auto* e = new (std::nothrow) SystemDeviceEnum(outer);
    if (!e) return E_OUTOFMEMORY;
    // This temporary reference keeps the object alive during the query; releasing it afterwards
    // destroys the object if the query gave out none.
    e->NonDelegatingAddRef();
    HRESULT hr = e->NonDelegatingQueryInterface(iid, object);
    e->NonDelegatingRelease();
    return hr;
}

}  // namespace

HRESULT CreateMonikerEnumerator(std::vector<IMoniker*> monikers, IEnumMoniker** enumerator) {
    if (!enumerator) {
        for (IMoniker* m : monikers) m->Release();
        return E_POINTER;
    }
    *enumerator = nullptr;
    // Memory is obtained before the constructor takes the vector, so that on failure `monikers` is
    // still whole and its references can be released.
    void* memory = ::operator new(sizeof(MonikerEnumerator), std::nothrow);
    if (!memory) {
        for (IMoniker* m : monikers) m->Release();
        return E_OUTOFMEMORY;
    }
    auto* e = new (memory) MonikerEnumerator(std::move(monikers));
    return e->NonDelegatingQueryInterface(IID_IEnumMoniker, reinterpret_cast<void**>(enumerator));
}

void registerDeviceCategory(const CLSID& category, DeviceCategoryProvider provider) {
    // Repeated for every category, which leaves a single entry because registerBuiltinClass
    // replaces by class id. It runs before gCategoriesLock is taken, so the two locks are not
    // nested.
    registerBuiltinClass(CLSID_SystemDeviceEnum, createSystemDeviceEnum);
    std::lock_guard<std::mutex> guard(gCategoriesLock);
    for (Category& c : categories()) {
        if (c.category == category) {
            c.provider = provider;
            return;
        }
    }
    categories().push_back({category, provider});
}

}  // namespace platform::com
