// The pin base classes: CBasePin with connection and type enumeration, CBaseInputPin, CBaseOutputPin.
#include <cstring>

#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/dshow/base_filter.h"

namespace platform::dshow {

namespace {

// The media types a pin offers, as a snapshot taken when the enumerator is made.
class TypeEnumerator final : public com::RefCounted<IEnumMediaTypes> {
  public:
    // The count starts at zero, so whoever makes one must AddRef it before handing it out, as
    // Clone and EnumMediaTypes do.
    explicit TypeEnumerator(std::vector<CMediaType> types, size_t position = 0)
        : RefCounted(0), types_(std::move(types)), position_(position) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return com::QueryInterfaceTable(iid, object, {{IID_IEnumMediaTypes, this}});
    }
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        // fetched may be null for a request of one, where S_OK or S_FALSE alone tells whether the
        // type arrived.
        if (!types || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < types_.size()) {
            types[n] = CreateMediaType(&types_[position_]);
            // When a type can't be allocated, position_ stays on it and a later call tries it
            // again. The types already written belong to the caller, and the result is S_FALSE.
            if (!types[n]) break;
            ++n;
            ++position_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        position_ += count;
        // With 3 types and position 2, Skip(1) ends at 3 with S_OK, while Skip(5) reaches 7, is
        // set back to 3 and returns S_FALSE.
        if (position_ > types_.size()) {
            position_ = types_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** copy) override {
        if (!copy) return E_POINTER;
        *copy = new TypeEnumerator(types_, position_);
        (*copy)->AddRef();
        return S_OK;
    }

  private:
    std::vector<CMediaType> types_;
    size_t position_;
};

// Decides in Connect whether a type is tried alone or only filters the enumerated ones. The
// subtype is not looked at, so a type with a null subtype still counts as full; a null pointer
// does not.
bool fullySpecified(const AM_MEDIA_TYPE* t) {
    return t && t->majortype != GUID_NULL && t->formattype != GUID_NULL;
}

}  // namespace

// capacity counts characters, terminator included, and must be at least 1 because capacity - 1
// would wrap at 0. A 5-character text in a capacity of 4 gives 3 characters and a zero at index 3.
void CopyName(char16_t* target, size_t capacity, const std::u16string& text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), n * sizeof(char16_t));
    target[n] = 0;
}

// The caller owns the result and frees it as COM task memory. Null means the allocation failed,
// which QueryId reports as E_OUTOFMEMORY.
LPOLESTR TaskString(const std::u16string& text) {
    auto* p = static_cast<char16_t*>(com::CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!p) return nullptr;
    std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    p[text.size()] = 0;
    return p;
}

// The pin takes the filter's owner as its own, so references on the pin keep the filter alive and
// the filter has to delete the pin itself. Without an id the name serves as both; without either,
// both are empty.
CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
                   PIN_DIRECTION direction, LPCWSTR id)
    : CUnknown(objectName, filter->GetOwner(), result),
      filter_(filter),
      lock_(lock),
      name_(name ? name : u""),
      id_(id ? id : (name ? name : u"")),
      direction_(direction) {}

CBasePin::~CBasePin() {
    com::SafeRelease(connected_);
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    // IUnknown is answered through the IPin base: derived pins add interfaces with an IUnknown
    // base of their own, and COM identity needs the same pointer on each query.
    if (iid == IID_IPin || iid == com::IID_IUnknown)
        return com::GetInterface(static_cast<IPin*>(this), object);
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// With no types of its own, a pin can still connect through the peer's list or a full type given
// to Connect.
HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    type_ = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION d;
    HRESULT hr = pin->QueryDirection(&d);
    if (FAILED(hr)) return hr;
    return d == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

// One attempt with one type, run under the lock that Connect holds. The peer and the type are
// stored before ReceiveConnection and CompleteConnect, so overrides and calls back from the peer
// already see them.
HRESULT CBasePin::TryConnect(IPin* receive, const CMediaType* type) {
    HRESULT hr = CheckMediaType(type);
    // Only S_OK accepts. S_FALSE is a success code too, so it is turned into a real error here.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    connected_ = receive;
    receive->AddRef();
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) hr = receive->ReceiveConnection(this, type);
    if (SUCCEEDED(hr)) hr = CompleteConnect(receive);
    if (SUCCEEDED(hr)) return S_OK;
    // The lock is recursive, so a call back on this thread may already have disconnected the pin;
    // then nothing is left to undo.
    if (connected_ == receive) {
        // A failed completion leaves the peer connected; undo it there too.
        receive->Disconnect();
        // Lets a derived pin drop what CompleteConnect acquired, such as input_ in CBaseOutputPin,
        // while connected_ is still held.
        BreakConnect();
        com::SafeRelease(connected_);
    }
    type_ = CMediaType();
    return hr;
}

// Tries the types in the order of the enumerator and stops at the first that connects. `partial`
// may be null; otherwise types that don't match it are skipped without touching the error to
// report.
HRESULT CBasePin::TryTypes(IPin* receive, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types) {
    types->Reset();
    AM_MEDIA_TYPE* t = nullptr;
    ULONG got = 0;
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    while (types->Next(1, &t, &got) == S_OK && got == 1) {
        CMediaType mt(*t);
        // mt is the copy that stays in use, so the enumerator's allocation is freed before a
        // continue or return can leave it behind.
        DeleteMediaType(t);
        if (partial) {
            CMediaType p(*partial);
            if (!mt.MatchesPartial(&p)) continue;
        }
        HRESULT hr = TryConnect(receive, &mt);
        if (SUCCEEDED(hr)) return S_OK;
        last = hr;
    }
    // A plain refusal becomes VFW_E_NO_ACCEPTABLE_TYPES, the code Connect replaces with the result
    // of the peer's list. Other errors from the last attempt pass through.
    return last == VFW_E_TYPE_NOT_ACCEPTED ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

HRESULT CBasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* type) {
    if (!receive) return E_POINTER;
    CAutoLock hold(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(receive);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    // A full type gets a single attempt; its failure does not fall back to enumeration.
    if (fullySpecified(type)) {
        CMediaType mt(*type);
        hr = TryConnect(receive, &mt);
        if (FAILED(hr)) BreakConnect();
        return hr;
    }
    // Our types first, then the peer's.
    IEnumMediaTypes* ours = nullptr;
    hr = VFW_E_NO_ACCEPTABLE_TYPES;
    if (SUCCEEDED(EnumMediaTypes(&ours))) {
        hr = TryTypes(receive, type, ours);
        ours->Release();
    }
    if (FAILED(hr)) {
        IEnumMediaTypes* theirs = nullptr;
        if (SUCCEEDED(receive->EnumMediaTypes(&theirs))) {
            HRESULT h2 = TryTypes(receive, type, theirs);
            theirs->Release();
            // Our own specific error outlives a failure of the peer's list. If ours ended in
            // VFW_E_NO_ALLOCATOR and theirs in VFW_E_NO_ACCEPTABLE_TYPES, the caller gets
            // VFW_E_NO_ALLOCATOR.
            if (SUCCEEDED(h2) || hr == VFW_E_NO_ACCEPTABLE_TYPES) hr = h2;
        }
    }
    // TryConnect may have called BreakConnect already, so overrides must bear being called again
    // with nothing to break.
    if (FAILED(hr)) BreakConnect();
    return hr;
}

// The peer's half of TryConnect. It stores its own reference to the connector and undoes only its
// own side on failure; the connector sees the error and rolls itself back.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    CAutoLock hold(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*type);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = connector;
    connector->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        com::SafeRelease(connected_);
        BreakConnect();
        type_ = CMediaType();
    }
    return hr;
}

// Ends this side only; the other pin needs its own Disconnect. If BreakConnect fails, the
// connection and its type stay as they were.
HRESULT CBasePin::Disconnect() {
    CAutoLock hold(lock_);
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!connected_) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    com::SafeRelease(connected_);
    type_ = CMediaType();
    return S_OK;
}

// The pointer comes with a reference that the caller releases, and is null when unconnected.
HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    CAutoLock hold(lock_);
    *pin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CAutoLock hold(lock_);
    if (!connected_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &type_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    // The filter pointer in the info carries a reference that the caller must release.
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = direction_;
    CopyName(info->achName, MAX_PIN_NAME, name_);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPOLESTR* id) {
    if (!id) return E_POINTER;
    *id = TaskString(id_);
    return *id ? S_OK : E_OUTOFMEMORY;
}

// Refusals and errors both come back as S_FALSE, so callers must compare with S_OK instead of
// using SUCCEEDED.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType mt(*type);
    HRESULT hr = CheckMediaType(&mt);
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    std::vector<CMediaType> list;
    // Ends at the first result other than S_OK, so a derived GetMediaType must refuse some
    // position or this loop would not finish.
    for (int i = 0;; ++i) {
        CMediaType mt;
        if (GetMediaType(i, &mt) != S_OK) break;
        list.push_back(mt);
    }
    *types = new TypeEnumerator(std::move(list));
    (*types)->AddRef();
    return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

HRESULT CBasePin::BeginFlush() {
    // The flag is atomic, so a streaming thread sees it without the lock. Nothing is passed
    // downstream here; that takes DeliverBeginFlush.
    flushing_ = true;
    return S_OK;
}

HRESULT CBasePin::EndFlush() {
    flushing_ = false;
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCWSTR name, LPCWSTR id)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT, id) {}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IMemInputPin) return com::GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Flushing is tested first and gives S_FALSE, a success code: a sender that tests with FAILED
// drops the sample and goes on. A stopped filter gives a real error, which can end the sender's
// loop.
HRESULT CBaseInputPin::CheckStreaming() {
    if (flushing_) return S_FALSE;
    if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
    return S_OK;
}

// Checks only, and takes no reference on the sample. An override that calls this should use the
// sample only on S_OK.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    return CheckStreaming();
}

HRESULT CBaseInputPin::BeginFlush() {
    return CBasePin::BeginFlush();
}

HRESULT CBaseInputPin::EndFlush() {
    return CBasePin::EndFlush();
}

HRESULT CBaseInputPin::EndOfStream() {
    return CheckStreaming();
}

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCWSTR name, LPCWSTR id)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT, id) {}

HRESULT CBaseOutputPin::CompleteConnect(IPin* receive) {
    // A pointer still held would otherwise be overwritten by the query below and its reference
    // lost.
    com::SafeRelease(input_);
    HRESULT hr = receive->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    // A peer without IMemInputPin can't take samples, so the connection fails and TryConnect
    // undoes both sides.
    return FAILED(hr) ? VFW_E_NO_ALLOCATOR : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    com::SafeRelease(input_);
    return S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, LONG size) {
    if (!sample) return E_POINTER;
    *sample = pool_.GetSample(size);
    return *sample ? S_OK : E_OUTOFMEMORY;
}

// The receiver runs on the calling thread, and the caller keeps its own reference. No lock is
// taken: input_ changes on connecting and disconnecting, which need a stopped filter, so streaming
// must have ended by then.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!input_) return VFW_E_NOT_CONNECTED;
    return input_->Receive(sample);
}

// Stream events go through the peer's IPin, samples through its IMemInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!connected_) return VFW_E_NOT_CONNECTED;
    return connected_->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!connected_) return VFW_E_NOT_CONNECTED;
    return connected_->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!connected_) return VFW_E_NOT_CONNECTED;
    return connected_->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!connected_) return VFW_E_NOT_CONNECTED;
    return connected_->NewSegment(start, stop, rate);
}

}  // namespace platform::dshow
