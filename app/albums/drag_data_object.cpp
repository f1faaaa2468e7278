// The data object and its format enumerator.
#include "app/albums/drag_data_object.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/runtime.h"

namespace hubvane {

using namespace platform::ole;
using platform::com::CoTaskMemFree;
using platform::com::QueryInterfaceTable;
using platform::com::RefCounted;

namespace {

// Holds drag data in memory as a list of formats, each with its storage medium, and lists those
// formats to whoever asks. SetData takes over a medium and files it under its format; GetData
// hands out the same medium with an added reference instead of a copy. A shared lookup decides for
// both, and for QueryGetData, which entry matches. The enumerator works on its own copy of the
// formats, so later changes to the data object do not reach it.
class FormatEnumerator final : public RefCounted<IEnumFORMATETC> {
  public:
    FormatEnumerator(std::vector<FORMATETC> formats, ULONG position)
        : formats_(std::move(formats)), position_(position) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return QueryInterfaceTable(iid, out, {{IID_IEnumFORMATETC, this}});
    }
    // Copies up to count formats and moves on. With two formats left, a request for three copies
    // two, sets fetched to 2 and returns S_FALSE. fetched may be null only when count is 1.
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count == 0 || !out || (count > 1 && !fetched) || position_ >= formats_.size()) return S_FALSE;
        ULONG n = 0;
        while (n < count && position_ < formats_.size()) out[n++] = formats_[position_++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        if (position_ + count >= formats_.size()) return S_FALSE;
        position_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The clone starts at the current position and moves independently from then on.
    HRESULT Clone(IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) FormatEnumerator(formats_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~FormatEnumerator() override = default;
    std::vector<FORMATETC> formats_;
    ULONG position_;
};

// The data object owns the medium. TYMED_NULL marks an entry that find has just added and SetData
// has yet to fill.
struct Entry {
    FORMATETC format;
    STGMEDIUM medium;
};

class DragDataObject final : public RefCounted<IDataObject> {
  public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return QueryInterfaceTable(iid, out, {{IID_IDataObject, this}});
    }
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        Entry* e = nullptr;
        const HRESULT hr = find(format, &e, false);
        if (hr != S_OK) return hr;
        *medium = e->medium;
        // ReleaseStgMedium releases a stream or storage pointer itself, so the caller's copy needs
        // its own reference. Both pointers share one union field, so pstm serves for either.
        if (medium->tymed == TYMED_ISTREAM || medium->tymed == TYMED_ISTORAGE)
            if (medium->pstm) medium->pstm->AddRef();
        if (!medium->pUnkForRelease) {
            // The caller's release drops our reference, not the stored data.
            medium->pUnkForRelease = static_cast<IDataObject*>(this);
        }
        // This reference belongs to the caller's copy and keeps the shared handle alive until
        // ReleaseStgMedium; the caller must not free the handle directly.
        medium->pUnkForRelease->AddRef();
        return S_OK;
    }
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM*) override {
        return format ? E_NOTIMPL : E_INVALIDARG;
    }
    HRESULT QueryGetData(const FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        Entry* e = nullptr;
        return find(format, &e, false);
    }
    HRESULT GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    // Ownership of the medium passes here only on S_OK; after an error the caller still has to
    // free it. A call that wants to keep its medium (release FALSE) is refused.
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (!release) return E_NOTIMPL;
        if (!format || !medium) return E_INVALIDARG;
        Entry* e = nullptr;
        const HRESULT hr = find(format, &e, true);
        if (hr != S_OK) return hr;
        // A second SetData for the same format replaces the first, so the old medium is released
        // before being overwritten.
        if (e->medium.tymed != TYMED_NULL) ReleaseStgMedium(&e->medium);
        e->medium = *medium;
        // The caller's format may allow several medium types; the entry keeps the one really
        // stored, which later requests are tested against.
        e->format.tymed = medium->tymed;
        // The data object never keeps a reference to itself.
        if (e->medium.pUnkForRelease == static_cast<IUnknown*>(static_cast<IDataObject*>(this))) {
            e->medium.pUnkForRelease = nullptr;
            Release();
        }
        return S_OK;
    }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET && direction != DATADIR_SET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (const Entry& e : entries_) formats.push_back(e.format);
        *out = new (std::nothrow) FormatEnumerator(std::move(formats), 0);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT DAdvise(const FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    ~DragDataObject() override {
        for (Entry& e : entries_) {
            CoTaskMemFree(e.format.ptd);
            ReleaseStgMedium(&e.medium);
        }
    }
    // Format, aspect and lindex identify an entry. Lookups also need a common medium type: stored
    // TYMED_HGLOBAL (1) against requested TYMED_ISTREAM (4) gives DV_E_TYMED. With add set, the
    // type is ignored and a missing entry is created. The returned pointer holds only until the
    // next entry is added.
    HRESULT find(const FORMATETC* format, Entry** out, bool add) {
        if (format->ptd) return DV_E_DVTARGETDEVICE;
        for (Entry& e : entries_)
            if (e.format.cfFormat == format->cfFormat && e.format.dwAspect == format->dwAspect &&
                e.format.lindex == format->lindex) {
                if (!add && !(e.format.tymed & format->tymed)) return DV_E_TYMED;
                *out = &e;
                return S_OK;
            }
        if (!add) return DV_E_FORMATETC;
        // An exception must not cross the COM interface, so a failed allocation becomes an error
        // code.
        try {
            Entry e{*format, {}};
            e.medium.tymed = TYMED_NULL;
            entries_.push_back(e);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *out = &entries_.back();
        return S_OK;
    }
    std::vector<Entry> entries_;
};

}  // namespace

IDataObject* CreateDragDataObject() {
    return new (std::nothrow) DragDataObject;
}

IEnumFORMATETC* CreateFormatEnumerator(const FORMATETC* formats, ULONG count) {
    // A null formats pointer gives an empty list, whatever count says.
    std::vector<FORMATETC> copies(formats, formats + (formats ? count : 0));
    return new (std::nothrow) FormatEnumerator(std::move(copies), 0);
}

}  // namespace hubvane
