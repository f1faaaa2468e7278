// Monikers as the device enumerator hands them out (binding and display name only) and their enumerator.
#pragma once

#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace platform::com {

constexpr IID IID_IMoniker{0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IEnumMoniker{0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IBindCtx;

struct IMoniker : IUnknown {
    // The object the moniker names (the bind context and left moniker are not used here).
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // Its storage: IPropertyBag for a device.
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    // In task memory (CoTaskMemFree).
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;

  protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    // S_FALSE when fewer than `count` were left; *fetched may be null only for count 1.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** copy) = 0;

  protected:
    ~IEnumMoniker() = default;
};

// An enumerator over `monikers`, whose references it takes over.
HRESULT CreateMonikerEnumerator(std::vector<IMoniker*> monikers, IEnumMoniker** enumerator);

}  // namespace platform::com
