// The proxy filter object (internal to platform/ksproxy).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/server.h"
#include "platform/ksproxy/interfaces.h"

namespace platform::ksproxy {

using platform::com::CUnknown;

class KsProxyFilter final : public CUnknown,
                            public IKsObject,
                            public IKsControl,
                            public IKsPropertySet,
                            public IAMVideoProcAmp,
                            public IAMVideoControl,
                            public ISpecifyPropertyPages {
  public:
    KsProxyFilter(std::string path, HANDLE filter);
    ~KsProxyFilter() override;
    DECLARE_IUNKNOWN

    // Creates the filter part and the registered plug-ins of the sets the filter answers.
    void buildPlugins();
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IKsObject
    HANDLE KsGetObjectHandle() override { return filter_; }
    // IKsControl
    HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data, ULONG dataLength,
                       ULONG* bytesReturned) override;
    HRESULT KsMethod(KSMETHOD* method, ULONG methodLength, void* data, ULONG dataLength,
                     ULONG* bytesReturned) override;
    HRESULT KsEvent(KSEVENT* event, ULONG eventLength, void* data, ULONG dataLength,
                    ULONG* bytesReturned) override;
    // IKsPropertySet
    HRESULT Set(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength) override;
    HRESULT Get(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength, DWORD* bytesReturned) override;
    HRESULT QuerySupported(const GUID& set, DWORD id, DWORD* typeSupport) override;
    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* steppingDelta, LONG* defaultValue,
                     LONG* capsFlags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;
    // IAMVideoControl
    HRESULT GetCaps(IPin* pin, LONG* capsFlags) override;
    HRESULT SetMode(IPin* pin, LONG mode) override;
    HRESULT GetMode(IPin* pin, LONG* mode) override;
    HRESULT GetCurrentActualFrameRate(IPin* pin, LONGLONG* actualFrameRate) override;
    HRESULT GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions,
                                     LONGLONG* maxAvailableFrameRate) override;
    HRESULT GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* listSize,
                             LONGLONG** frameRates) override;
    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

  private:
    // Whether the filter answers any item of `set` (memoised).
    bool answersSet(const GUID& set);
    // One request on the filter handle, as an HRESULT.
    HRESULT control(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG* bytesReturned);

    const std::string path_;
    const HANDLE filter_;
    IUnknown* part_ = nullptr;        // non-delegating unknown of the filter part
    std::vector<IUnknown*> plugins_;  // non-delegating unknowns of the aggregated plug-ins
    std::mutex setsLock_;
    std::vector<std::pair<GUID, bool>> sets_;
};

// The HRESULT of a kernel-streaming status.
HRESULT hresultOf(NTSTATUS status);

}  // namespace platform::ksproxy
