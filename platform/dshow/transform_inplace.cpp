// The in-place transform base: input and output pins, each sample changed where it lies.
#include "platform/dshow/transform_inplace.h"

namespace platform::dshow {

// Runs each sample from the input pin through the filter's Transform and delivers the same buffer
// from the output pin. Media types are settled across both pins: the input also asks the output's
// peer, and the output takes nothing but the input's type, so the input has to connect first. The
// pins pass type changes and disconnects to the filter's virtual hooks. End of stream, flushes and
// new segments bypass those hooks and go straight from the input pin to a connected output.
CTransInPlaceInputPin::CTransInPlaceInputPin(CTransInPlaceFilter* filter, HRESULT* result)
    : CBaseInputPin("in-place input", filter, filter->FilterLock(), result, u"Input", u"In"),
      owner_(filter) {}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type) {
    // S_FALSE from the hook counts as a refusal and becomes VFW_E_TYPE_NOT_ACCEPTED, so a caller
    // testing with FAILED does not take it for consent.
    HRESULT hr = owner_->CheckInputType(type);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    // With the output already connected, its peer will get these very buffers, so it must accept
    // the new input type too.
    if (out->IsConnected())
        return out->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTransInPlaceInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBasePin::SetMediaType(type);
    return FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransInPlaceInputPin::BreakConnect() {
    return owner_->BreakConnect(PINDIR_INPUT);
}

HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    if (out->IsConnected()) return out->GetConnected()->EnumMediaTypes(types);
    return CBasePin::EnumMediaTypes(types);
}

HRESULT CTransInPlaceInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, S_FALSE included, returns to the sender before the sample is transformed.
    if (hr != S_OK) return hr;
    return owner_->Receive(sample);
}

HRESULT CTransInPlaceInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    return out->IsConnected() ? out->DeliverEndOfStream() : S_OK;
}

HRESULT CTransInPlaceInputPin::BeginFlush() {
    // The pin's own flush state changes before the flush goes downstream. The receive lock is not
    // taken here, so the call need not wait for a Receive that is still inside Deliver.
    CBaseInputPin::BeginFlush();
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    return out->IsConnected() ? out->DeliverBeginFlush() : S_OK;
}

HRESULT CTransInPlaceInputPin::EndFlush() {
    CBaseInputPin::EndFlush();
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    return out->IsConnected() ? out->DeliverEndFlush() : S_OK;
}

HRESULT CTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    CTransInPlaceOutputPin* out = owner_->OutputPin();
    return out->IsConnected() ? out->DeliverNewSegment(start, stop, rate) : S_OK;
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(CTransInPlaceFilter* filter, HRESULT* result)
    : CBaseOutputPin("in-place output", filter, filter->FilterLock(), result, u"Output", u"Out"),
      owner_(filter) {}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type) {
    CTransInPlaceInputPin* in = owner_->InputPin();
    // Without an input type there is nothing to compare with, so the output cannot be connected
    // first.
    if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = owner_->CheckTransform(&in->CurrentMediaType(), type);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // The same buffer goes on, so the type must be the input's.
    return in->CurrentMediaType() == *type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBasePin::SetMediaType(type);
    return FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransInPlaceOutputPin::BreakConnect() {
    CBaseOutputPin::BreakConnect();
    return owner_->BreakConnect(PINDIR_OUTPUT);
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* type) {
    CTransInPlaceInputPin* in = owner_->InputPin();
    if (!in->IsConnected()) return E_UNEXPECTED;
    // Position 0 is the one type on offer; the answer for others is a success code, so callers
    // must compare with S_OK rather than use FAILED.
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = in->CurrentMediaType();
    return S_OK;
}

CTransInPlaceFilter::CTransInPlaceFilter(const char* objectName, IUnknown* outer, REFCLSID clsid,
                                         HRESULT* result)
    : CBaseFilter(objectName, outer, &m_csFilter, clsid, result) {
    // The pins are built in the body, when m_csFilter already exists, because their constructors
    // ask for FilterLock().
    m_pInput = new CTransInPlaceInputPin(this, result);
    m_pOutput = new CTransInPlaceOutputPin(this, result);
}

CTransInPlaceFilter::~CTransInPlaceFilter() {
    // The filter owns both pins. They go while its locks and base class are still alive, since
    // members and bases are destroyed after this body.
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*) {
    return S_OK;
}

HRESULT CTransInPlaceFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) {
    return S_OK;
}

HRESULT CTransInPlaceFilter::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
    // Held through both Transform and Deliver, so samples pass one at a time and in order.
    CAutoLock hold(&m_csReceive);
    HRESULT hr = Transform(sample);
    // A dropped sample is reported as success, so the sender does not see S_FALSE and carries on.
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
}

}  // namespace platform::dshow
