// The proxy filter: creation, plug-in aggregation, IKsControl, IKsPropertySet, property pages.
#include "platform/ksproxy/proxy_filter.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "platform/com/runtime.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/media_registry.h"
#include "platform/ksproxy/proxy_filter_impl.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"

namespace platform::ksproxy {

using namespace platform::com;

namespace {

// Item ids probed to learn whether a filter answers a set (the framework tells an unknown set and an
// unknown item apart by neither).
constexpr ULONG kProbedItems = 64;
// Basic-support requests carry a zeroed record behind the header, for items whose property is a
// whole record (the VideoProcAmp and camera-control items are 40 bytes).
constexpr size_t kSupportRequestBytes = 64;

// Opens a kernel-streaming filter and wraps its handle in a COM object that turns interface calls
// into synchronous device requests. CreateKsProxy opens the handle, constructs the proxy, lets
// buildPlugins aggregate the filter part and the registered plug-ins, and then queries for the
// interface the caller wants. Requests pass through control, which maps the status to an HRESULT;
// answersSet calls the device directly because it needs the status itself. Its cached verdicts
// decide both which plug-ins are created and which property pages are listed.
struct SupportRequest {
    KSPROPERTY header;
    BYTE record[kSupportRequestBytes - sizeof(KSPROPERTY)];
};

// Null until SetFilterPartCreator is called. buildPlugins reads it once per proxy, so a change
// reaches only proxies built afterwards.
std::atomic<FilterPartCreator> gPartCreator{nullptr};

SupportRequest supportRequest(const GUID& set, ULONG id) {
    SupportRequest r{};
    r.header.Set = set;
    r.header.Id = id;
    r.header.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    return r;
}

}  // namespace

// Every success status becomes plain S_OK; informational success codes are not passed on.
HRESULT hresultOf(NTSTATUS status) {
    if (NT_SUCCESS(status)) return S_OK;
    return HRESULT_FROM_WIN32(platform::win32::RtlNtStatusToDosError(status));
}

// Takes over the open handle, which the destructor closes. The null outer makes the proxy the
// controlling object of its own aggregate.
KsProxyFilter::KsProxyFilter(std::string path, HANDLE filter)
    : CUnknown("KsProxyFilter", nullptr), path_(std::move(path)), filter_(filter) {}

KsProxyFilter::~KsProxyFilter() {
    // The filter part and the plug-ins go first: they may use the handle until they are gone.
    if (part_) part_->Release();
    for (IUnknown* p : plugins_) p->Release();
    platform::win32::CloseHandle(filter_);
}

// Kept apart from the constructor because the parts receive the proxy as their outer object and
// may call back into it; the caller must hold a reference meanwhile. The inner pointers stored
// here are owned and released in the destructor.
void KsProxyFilter::buildPlugins() {
    if (FilterPartCreator create = gPartCreator.load()) {
        IUnknown* inner = nullptr;
        if (SUCCEEDED(create(GetOwner(), &inner))) part_ = inner;
    }
    for (const GUID& set : interfaceHandlerSets()) {
        if (!answersSet(set)) continue;
        IUnknown* inner = nullptr;
        // COM lets an aggregated object be created only through IID_IUnknown; the pointer returned
        // is its own inner unknown. A plug-in that fails to create is left out and the proxy works
        // without it.
        if (SUCCEEDED(CoCreateInstance(set, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&inner))) &&
            inner)
            plugins_.push_back(inner);
    }
}

HRESULT KsProxyFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IKsObject) return GetInterface(static_cast<IKsObject*>(this), object);
    if (iid == IID_IKsControl) return GetInterface(static_cast<IKsControl*>(this), object);
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (iid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), object);
    if (iid == IID_IAMVideoControl) return GetInterface(static_cast<IAMVideoControl*>(this), object);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    // Answered before the parts are asked: each would hand out its own inner unknown, and the
    // aggregate would lose its single COM identity.
    if (iid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(iid, object);
    // The proxy's own interfaces win, then the filter part, then the plug-ins in registry key
    // order; the first to succeed supplies the interface.
    if (part_ && SUCCEEDED(part_->QueryInterface(iid, object))) return S_OK;
    for (IUnknown* p : plugins_) {
        if (SUCCEEDED(p->QueryInterface(iid, object))) return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT KsProxyFilter::control(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength,
                               ULONG* bytesReturned) {
    ULONG returned = 0;
    NTSTATUS status =
        platform::ks::KsSynchronousDeviceControl(filter_, code, in, inLength, out, outLength, &returned);
    // Stored on failure as well, since a buffer that is too small reports the needed size this
    // way.
    if (bytesReturned) *bytesReturned = returned;
    return hresultOf(status);
}

HRESULT KsProxyFilter::KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data, ULONG dataLength,
                                  ULONG* bytesReturned) {
    if (!property || propertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
    return control(IOCTL_KS_PROPERTY, property, propertyLength, data, dataLength, bytesReturned);
}

HRESULT KsProxyFilter::KsMethod(KSMETHOD* method, ULONG methodLength, void* data, ULONG dataLength,
                                ULONG* bytesReturned) {
    if (!method || methodLength < sizeof(KSMETHOD)) return E_INVALIDARG;
    return control(IOCTL_KS_METHOD, method, methodLength, data, dataLength, bytesReturned);
}

HRESULT KsProxyFilter::KsEvent(KSEVENT* event, ULONG eventLength, void* data, ULONG dataLength,
                               ULONG* bytesReturned) {
    // Cleared first because the disable path and the length check below return without storing a
    // count.
    if (bytesReturned) *bytesReturned = 0;
    // Disabling one event (its data) or every event of the filter (no data).
    if (!event) return control(IOCTL_KS_DISABLE_EVENT, data, data ? dataLength : 0, nullptr, 0, nullptr);
    if (eventLength < sizeof(KSEVENT)) return E_INVALIDARG;
    return control(IOCTL_KS_ENABLE_EVENT, event, eventLength, data, dataLength, bytesReturned);
}

HRESULT KsProxyFilter::Set(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                           void* propertyData, DWORD dataLength) {
    if (instanceLength && !instanceData) return E_POINTER;
    // The driver expects the header and the instance data as one contiguous input: 16 instance
    // bytes behind the 24-byte header make a 40-byte request.
    std::vector<BYTE> request(sizeof(KSPROPERTY) + instanceLength);
    KSPROPERTY header{};
    header.Set = set;
    header.Id = id;
    header.Flags = KSPROPERTY_TYPE_SET;
    std::memcpy(request.data(), &header, sizeof(header));
    if (instanceLength) std::memcpy(request.data() + sizeof(header), instanceData, instanceLength);
    // The value to set travels in the output buffer argument, as kernel-streaming property
    // requests define it; the input buffer holds only the request.
    return control(IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()), propertyData,
                   dataLength, nullptr);
}

HRESULT KsProxyFilter::Get(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                           void* propertyData, DWORD dataLength, DWORD* bytesReturned) {
    if (instanceLength && !instanceData) return E_POINTER;
    std::vector<BYTE> request(sizeof(KSPROPERTY) + instanceLength);
    KSPROPERTY header{};
    header.Set = set;
    header.Id = id;
    header.Flags = KSPROPERTY_TYPE_GET;
    std::memcpy(request.data(), &header, sizeof(header));
    if (instanceLength) std::memcpy(request.data() + sizeof(header), instanceData, instanceLength);
    ULONG returned = 0;
    HRESULT hr = control(IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()), propertyData,
                         dataLength, &returned);
    // Copied whether or not the request succeeded, so the caller can learn the needed size.
    if (bytesReturned) *bytesReturned = returned;
    return hr;
}

HRESULT KsProxyFilter::QuerySupported(const GUID& set, DWORD id, DWORD* typeSupport) {
    if (!typeSupport) return E_POINTER;
    SupportRequest request = supportRequest(set, id);
    ULONG access = 0;
    HRESULT hr = control(IOCTL_KS_PROPERTY, &request, sizeof(request), &access, sizeof(access), nullptr);
    // Keeps only the get and set bits: an access value of 0x201 is reported as 1. On failure
    // *typeSupport is left untouched.
    if (SUCCEEDED(hr)) *typeSupport = access & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    return hr;
}

// The verdict is remembered for the life of the proxy, so a set is normally probed once. The lock
// is not held during the device requests; two threads may therefore probe the same set and both
// append, and lookups use the first entry.
bool KsProxyFilter::answersSet(const GUID& set) {
    {
        std::lock_guard<std::mutex> guard(setsLock_);
        for (const auto& [s, answers] : sets_) {
            if (s == set) return answers;
        }
    }
    bool answers = false;
    for (ULONG id = 0; id < kProbedItems && !answers; ++id) {
        SupportRequest request = supportRequest(set, id);
        ULONG access = 0, returned = 0;
        NTSTATUS status = platform::ks::KsSynchronousDeviceControl(
            filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), &access, sizeof(access), &returned);
        // Any other status, even a failure, shows that the item exists. If item 0 gives
        // STATUS_NOT_FOUND and item 1 complains about the buffer, the loop stops after two
        // requests with true; 64 misses give false.
        answers = status != STATUS_NOT_FOUND && status != STATUS_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> guard(setsLock_);
    sets_.emplace_back(set, answers);
    return answers;
}

HRESULT KsProxyFilter::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // Cleared up front so that a failed allocation or an empty result still leaves a valid empty
    // array.
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<CLSID> found;
    for (const GUID& set : propertyPageSets()) {
        if (!answersSet(set)) continue;
        for (const CLSID& page : propertyPagesOf(set)) {
            // A page class may be registered under several sets; it is listed once, at its first
            // position.
            bool seen = false;
            for (const CLSID& f : found) seen = seen || f == page;
            if (!seen) found.push_back(page);
        }
    }
    if (found.empty()) return S_OK;
    auto* out = static_cast<GUID*>(CoTaskMemAlloc(found.size() * sizeof(GUID)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, found.data(), found.size() * sizeof(GUID));
    pages->cElems = static_cast<ULONG>(found.size());
    pages->pElems = out;
    return S_OK;
}

void SetFilterPartCreator(FilterPartCreator create) {
    gPartCreator.store(create);
}

HRESULT CreateKsProxy(const std::string& filterPath, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    HANDLE filter = nullptr;
    NTSTATUS status = platform::ks::KsOpenFilter(filterPath, &filter);
    if (!NT_SUCCESS(status)) return hresultOf(status);
    auto* proxy = new (std::nothrow) KsProxyFilter(filterPath, filter);
    if (!proxy) {
        // Without a proxy nothing else owns the handle yet, so it is closed here.
        platform::win32::CloseHandle(filter);
        return E_OUTOFMEMORY;
    }
    // A reference of its own while plug-ins take and drop references on it.
    proxy->NonDelegatingAddRef();
    proxy->buildPlugins();
    // On success the query takes the caller's reference, and the release below drops only the
    // temporary one. On failure that release can be the last, which destroys the proxy and closes
    // the filter.
    HRESULT hr = proxy->NonDelegatingQueryInterface(iid, object);
    proxy->NonDelegatingRelease();
    return hr;
}

}  // namespace platform::ksproxy
