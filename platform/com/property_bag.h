// IPropertyBag: named values read as VARIANTs (a device's "FriendlyName"), and an in-memory bag.
#pragma once

#include "platform/com/variant.h"

namespace platform::com {

constexpr IID IID_IPropertyBag{0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IErrorLog;

struct IPropertyBag : IUnknown {
    // value->vt VT_EMPTY takes the stored type, any other asks for a conversion (DISP_E_TYPEMISMATCH
    // when there is none). E_INVALIDARG for a property the bag does not hold; E_POINTER for null
    // arguments. The caller owns what is returned (VariantClear).
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

  protected:
    ~IPropertyBag() = default;
};

// A bag that keeps copies of what is written; names compare regardless of ASCII case.
HRESULT CreateMemoryPropertyBag(IPropertyBag** bag);

}  // namespace platform::com
