// The plain object base: an atomic reference count over an object's interfaces and QueryInterface over
// a table of interface ids (objects without aggregation; CUnknown in server.h is the aggregating one).
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/com/unknown.h"

namespace platform::com {

// One interface an object answers: its id and the object seen as that interface.
struct InterfaceEntry {
    const IID& iid;
    IUnknown* part;
};

// QueryInterface over an object's table: E_POINTER for a null `object`; for IID_IUnknown (the first
// entry) or an entry's id, that entry in *object with a reference added through it; else *object is
// null and the answer E_NOINTERFACE.
inline HRESULT QueryInterfaceTable(REFIID iid, void** object, std::initializer_list<InterfaceEntry> table) {
    if (!object) return E_POINTER;
    const bool unknown = iid == IID_IUnknown;
    for (const InterfaceEntry& e : table) {
        if ((unknown && &e == table.begin()) || e.iid == iid) {
            *object = e.part;
            e.part->AddRef();
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Reference counting of a heap object over its interfaces: atomic, starting at `initial` (1: the creator
// holds the first reference; 0: the creator adds it); the last Release deletes the object.
template <typename... Interfaces>
class RefCounted : public Interfaces... {
  public:
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override {
        const LONG left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

  protected:
    explicit RefCounted(LONG initial = 1) : refs_(initial) {}
    virtual ~RefCounted() = default;

  private:
    std::atomic<LONG> refs_;
};

}  // namespace platform::com
