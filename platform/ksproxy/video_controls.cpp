// IAMVideoProcAmp and IAMVideoControl of the proxy over the driver's VideoProcAmp and VideoControl sets.
#include <cstring>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/ks/ksmedia.h"
#include "platform/ksproxy/members_list.h"
#include "platform/ksproxy/proxy_filter_impl.h"

namespace platform::ksproxy {

using namespace platform::com;

namespace {

// Answers picture-control and video-control calls by turning each into a driver property request.
// procAmpRequest or prepare fills a zeroed record that starts with the KSPROPERTY header,
// KsProperty sends it, and results are copied to the caller's pointers after success. Fixed-size
// records serve as both input and output buffer; replies of variable length, such as range
// descriptions and frame-rate lists, go into a separate byte vector. Nothing is cached here, so
// each query asks the driver again.
constexpr size_t kDescriptionBytes = 512;  // room for a description with several members lists
// Sizes the reply buffer of GetFrameRateList: the list head plus 256 * 8 = 2048 bytes of rates. A
// reported count above this limit is answered with E_FAIL.
constexpr ULONG kMaxFrameRates = 256;

// The value-initialised record starts with zero in the fields not set here, so a caller fills in
// just what its request needs. The flags argument is the request type and goes to Property.Flags,
// not to the record's own Flags member.
KSPROPERTY_VIDEOPROCAMP_S procAmpRequest(LONG property, ULONG flags) {
    KSPROPERTY_VIDEOPROCAMP_S s{};
    s.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    s.Property.Id = static_cast<ULONG>(property);
    s.Property.Flags = flags;
    return s;
}

// Callers declare their record uninitialised, so this must run before they set other fields: the
// memset would wipe them. Record must be a plain structure with a Property header, as it is
// cleared bytewise.
template <typename Record>
void prepare(Record* r, const GUID& set, ULONG id, ULONG flags) {
    std::memset(r, 0, sizeof(*r));
    r->Property.Set = set;
    r->Property.Id = id;
    r->Property.Flags = flags;
}

}  // namespace

// Gathers the answer from three requests in turn: the stepped range, the default value, then the
// current record for its capabilities. The outputs are written after the last one succeeds, so a
// failure midway leaves the caller's variables untouched.
HRESULT KsProxyFilter::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* steppingDelta,
                                LONG* defaultValue, LONG* capsFlags) {
    if (!minimum || !maximum || !steppingDelta || !defaultValue || !capsFlags) return E_POINTER;
    std::vector<BYTE> answer(kDescriptionBytes);
    KSPROPERTY_VIDEOPROCAMP_S request = procAmpRequest(property, KSPROPERTY_TYPE_BASICSUPPORT);
    ULONG returned = 0;
    HRESULT hr = KsProperty(&request.Property, sizeof(request), answer.data(),
                            static_cast<ULONG>(answer.size()), &returned);
    if (FAILED(hr)) return hr;
    const BYTE* stepping = findMembersList(answer.data(), returned, KSPROPERTY_MEMBER_STEPPEDRANGES,
                                           sizeof(KSPROPERTY_STEPPING_LONG));
    if (!stepping) return E_FAIL;
    KSPROPERTY_STEPPING_LONG range;
    // Copied out now because the next request reuses answer, the buffer stepping points into.
    // memcpy also avoids assuming that the list is aligned for the structure.
    std::memcpy(&range, stepping, sizeof(range));

    request = procAmpRequest(property, KSPROPERTY_TYPE_DEFAULTVALUES);
    hr = KsProperty(&request.Property, sizeof(request), answer.data(), static_cast<ULONG>(answer.size()),
                    &returned);
    if (FAILED(hr)) return hr;
    const BYTE* value = findMembersList(answer.data(), returned, KSPROPERTY_MEMBER_VALUES, sizeof(LONG));
    if (!value) return E_FAIL;
    LONG def;
    std::memcpy(&def, value, sizeof(def));

    // The capabilities come with the current value.
    request = procAmpRequest(property, KSPROPERTY_TYPE_GET);
    hr = KsProperty(&request.Property, sizeof(request), &request, sizeof(request), &returned);
    if (FAILED(hr)) return hr;

    *minimum = range.Bounds.SignedMinimum;
    *maximum = range.Bounds.SignedMaximum;
    *steppingDelta = static_cast<LONG>(range.SteppingDelta);
    *defaultValue = def;
    *capsFlags = static_cast<LONG>(request.Capabilities);
    return S_OK;
}

HRESULT KsProxyFilter::Set(LONG property, LONG value, LONG flags) {
    KSPROPERTY_VIDEOPROCAMP_S request = procAmpRequest(property, KSPROPERTY_TYPE_SET);
    request.Value = value;
    // These are the caller's control flags. The request type already sits in Property.Flags, so
    // the two members must not be confused.
    request.Flags = static_cast<ULONG>(flags);
    return KsProperty(&request.Property, sizeof(request), &request, sizeof(request), nullptr);
}

// Value and flags come from one reply and therefore belong together; on failure neither output is
// written.
HRESULT KsProxyFilter::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    KSPROPERTY_VIDEOPROCAMP_S request = procAmpRequest(property, KSPROPERTY_TYPE_GET);
    HRESULT hr = KsProperty(&request.Property, sizeof(request), &request, sizeof(request), nullptr);
    if (FAILED(hr)) return hr;
    *value = request.Value;
    *flags = static_cast<LONG>(request.Flags);
    return S_OK;
}

// The pin argument is ignored here and in the other methods that take one, so the answer does not
// depend on which pin the caller passes.
HRESULT KsProxyFilter::GetCaps(IPin*, LONG* capsFlags) {
    if (!capsFlags) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_CAPS_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_TYPE_GET);
    HRESULT hr = KsProperty(&r.Property, sizeof(r), &r, sizeof(r), nullptr);
    if (SUCCEEDED(hr)) *capsFlags = static_cast<LONG>(r.VideoControlCaps);
    return hr;
}

// The mode is passed on as given, without a check against GetCaps; the result of KsProperty is the
// caller's only word on whether it was accepted.
HRESULT KsProxyFilter::SetMode(IPin*, LONG mode) {
    KSPROPERTY_VIDEOCONTROL_MODE_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_SET);
    r.Mode = mode;
    return KsProperty(&r.Property, sizeof(r), &r, sizeof(r), nullptr);
}

HRESULT KsProxyFilter::GetMode(IPin*, LONG* mode) {
    if (!mode) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_MODE_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_GET);
    HRESULT hr = KsProperty(&r.Property, sizeof(r), &r, sizeof(r), nullptr);
    if (SUCCEEDED(hr)) *mode = r.Mode;
    return hr;
}

HRESULT KsProxyFilter::GetCurrentActualFrameRate(IPin*, LONGLONG* actualFrameRate) {
    if (!actualFrameRate) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
            KSPROPERTY_TYPE_GET);
    HRESULT hr = KsProperty(&r.Property, sizeof(r), &r, sizeof(r), nullptr);
    if (SUCCEEDED(hr)) *actualFrameRate = r.CurrentActualFrameRate;
    return hr;
}

// Sends the same property as GetCurrentActualFrameRate, but selects a range and frame size first
// and reads the other rate from the reply.
HRESULT KsProxyFilter::GetMaxAvailableFrameRate(IPin*, LONG index, SIZE dimensions,
                                                LONGLONG* maxAvailableFrameRate) {
    if (!maxAvailableFrameRate) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
            KSPROPERTY_TYPE_GET);
    r.RangeIndex = static_cast<ULONG>(index);
    r.Dimensions = {dimensions.cx, dimensions.cy};
    HRESULT hr = KsProperty(&r.Property, sizeof(r), &r, sizeof(r), nullptr);
    if (SUCCEEDED(hr)) *maxAvailableFrameRate = r.CurrentMaxAvailableFrameRate;
    return hr;
}

// A null frameRates asks for the count alone. Otherwise the caller receives a CoTaskMemAlloc block
// to release with CoTaskMemFree; the pointer is cleared up front, so it stays null for an empty
// list and when the request fails.
HRESULT KsProxyFilter::GetFrameRateList(IPin*, LONG index, SIZE dimensions, LONG* listSize,
                                        LONGLONG** frameRates) {
    if (!listSize) return E_POINTER;
    if (frameRates) *frameRates = nullptr;
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S r;
    prepare(&r, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET);
    r.RangeIndex = static_cast<ULONG>(index);
    r.Dimensions = {dimensions.cx, dimensions.cy};
    std::vector<BYTE> answer(sizeof(KSMULTIPLE_ITEM) + kMaxFrameRates * sizeof(LONGLONG));
    ULONG returned = 0;
    HRESULT hr =
        KsProperty(&r.Property, sizeof(r), answer.data(), static_cast<ULONG>(answer.size()), &returned);
    if (FAILED(hr)) return hr;
    KSMULTIPLE_ITEM head;
    std::memcpy(&head, answer.data(), sizeof(head));
    // The driver's count is trusted only as far as the answer carries it.
    if (head.Count > kMaxFrameRates || head.Count * sizeof(LONGLONG) > answer.size() - sizeof(head))
        return E_FAIL;
    *listSize = static_cast<LONG>(head.Count);
    if (!frameRates || head.Count == 0) return S_OK;
    // Count is at most 256 by now, so the product cannot overflow. listSize has already been
    // written, even if this allocation fails.
    auto* list = static_cast<LONGLONG*>(CoTaskMemAlloc(head.Count * sizeof(LONGLONG)));
    if (!list) return E_OUTOFMEMORY;
    // The rates follow the head directly: a count of 3 copies 24 bytes starting at offset
    // sizeof(head).
    std::memcpy(list, answer.data() + sizeof(head), head.Count * sizeof(LONGLONG));
    *frameRates = list;
    return S_OK;
}

}  // namespace platform::ksproxy
