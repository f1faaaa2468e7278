// Interfaces of the kernel-streaming proxy filter as capture applications and plug-ins see them.
#pragma once

#include "platform/com/unknown.h"
#include "platform/ks/ks_types.h"
#include "platform/win32/windef.h"

namespace platform::ksproxy {

using platform::com::IPin;
using platform::com::IUnknown;
using platform::com::REFIID;

constexpr IID IID_IKsObject{0x423C13A2, 0x2070, 0x11D0, {0x9E, 0xF7, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1}};
constexpr IID IID_IKsControl{0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID IID_IKsPropertySet{
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
constexpr IID IID_IAMVideoProcAmp{
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr IID IID_IAMVideoControl{
    0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr IID IID_ISpecifyPropertyPages{
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IKsObject : IUnknown {
    // The kernel handle of the filter; valid while the proxy lives.
    virtual HANDLE KsGetObjectHandle() = 0;

  protected:
    ~IKsObject() = default;
};

// Requests on the filter handle. Results are HRESULT_FROM_WIN32 of the driver's refusal; a buffer that
// is too small gives HRESULT_FROM_WIN32(ERROR_MORE_DATA) with the needed size in *bytesReturned.
struct IKsControl : IUnknown {
    virtual HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data, ULONG dataLength,
                               ULONG* bytesReturned) = 0;
    virtual HRESULT KsMethod(KSMETHOD* method, ULONG methodLength, void* data, ULONG dataLength,
                             ULONG* bytesReturned) = 0;
    // Enables (event non-null) or disables (event null: data names what was enabled, or null for all).
    virtual HRESULT KsEvent(KSEVENT* event, ULONG eventLength, void* data, ULONG dataLength,
                            ULONG* bytesReturned) = 0;

  protected:
    ~IKsControl() = default;
};

constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                        void* propertyData, DWORD dataLength) = 0;
    virtual HRESULT Get(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                        void* propertyData, DWORD dataLength, DWORD* bytesReturned) = 0;
    virtual HRESULT QuerySupported(const GUID& set, DWORD id, DWORD* typeSupport) = 0;

  protected:
    ~IKsPropertySet() = default;
};

enum VideoProcAmpProperty : LONG {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
enum VideoProcAmpFlags : LONG {
    VideoProcAmp_Flags_Auto = 0x0001,
    VideoProcAmp_Flags_Manual = 0x0002,
};

// The driver's VideoProcAmp set: ranges from its basic-support and default-value answers.
struct IAMVideoProcAmp : IUnknown {
    virtual HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* steppingDelta,
                             LONG* defaultValue, LONG* capsFlags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;

  protected:
    ~IAMVideoProcAmp() = default;
};

// The driver's VideoControl set. The filter has one stream: the pin is not looked at (it may be null).
struct IAMVideoControl : IUnknown {
    virtual HRESULT GetCaps(IPin* pin, LONG* capsFlags) = 0;
    virtual HRESULT SetMode(IPin* pin, LONG mode) = 0;
    virtual HRESULT GetMode(IPin* pin, LONG* mode) = 0;
    virtual HRESULT GetCurrentActualFrameRate(IPin* pin, LONGLONG* actualFrameRate) = 0;
    virtual HRESULT GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions,
                                             LONGLONG* maxAvailableFrameRate) = 0;
    // *frameRates (may be null: only the count) is task memory the caller frees with CoTaskMemFree.
    virtual HRESULT GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* listSize,
                                     LONGLONG** frameRates) = 0;

  protected:
    ~IAMVideoControl() = default;
};

// A counted array of class ids in task memory.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    // pElems is task memory (CoTaskMemFree), null when there are no pages.
    virtual HRESULT GetPages(CAUUID* pages) = 0;

  protected:
    ~ISpecifyPropertyPages() = default;
};

}  // namespace platform::ksproxy
