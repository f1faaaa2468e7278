// The in-place transform base: one input pin "Input" (id "In"), one output pin "Output" (id "Out"); every
// sample is changed where it lies and delivered on. The filter lock guards state and connections, the
// receive lock the streaming path.
#pragma once

#include "platform/dshow/base_filter.h"

namespace platform::dshow {

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
  public:
    CTransInPlaceInputPin(CTransInPlaceFilter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    // The output's peer's types come first when it is connected.
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  private:
    CTransInPlaceFilter* owner_;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
  public:
    CTransInPlaceOutputPin(CTransInPlaceFilter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    // The type the input is connected with.
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    CTransInPlaceFilter* owner_;
};

class CTransInPlaceFilter : public CBaseFilter {
  public:
    CTransInPlaceFilter(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result);
    ~CTransInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // Whether the input may connect with `type`.
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    // Whether the output may go on with `out` when the input has `in`; everything by default.
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out);
    // Told of each connection's type.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    // The sample's bytes, changed in place, under the receive lock.
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    // Transform, then delivery of the same sample (S_FALSE from Transform drops it).
    virtual HRESULT Receive(IMediaSample* sample);

    CTransInPlaceInputPin* InputPin() const { return m_pInput; }
    CTransInPlaceOutputPin* OutputPin() const { return m_pOutput; }

  protected:
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransInPlaceInputPin* m_pInput = nullptr;
    CTransInPlaceOutputPin* m_pOutput = nullptr;
};

}  // namespace platform::dshow
