// The control interface's object: a plug-in that the camera's proxy aggregates; every method is one
// synchronous IOCTL_KS_PROPERTY request on the filter handle the proxy gives.
#pragma once

#include "camext/io_control.h"
#include "platform/com/server.h"

namespace camext {

class CIOControlInterface final : public platform::com::CUnknown, public IOControlInterface {
  public:
    static platform::com::CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    CIOControlInterface(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT AccessCameraProperty(ULONG flags, ULONG item, void* value, LONG setSelector) override;
    HRESULT GetCameraPropertyRange(ULONG item, LONG* minimum, LONG* maximum) override;
    HRESULT AccessCameraProperty2(ULONG flags, ULONG item, LONG* value) override;
    HRESULT GetCameraProperty2Range(ULONG item, LONG* minimum, LONG* maximum) override;

  private:
    // HRESULT of one request; *eventFailed tells that nothing was sent.
    HRESULT Request(void* in, ULONG inLength, void* out, ULONG outLength, bool* eventFailed = nullptr);
    HRESULT Range(const GUID& set, ULONG item, LONG* minimum, LONG* maximum);

    HANDLE handle_ = nullptr;
};

// Computes the version code from GetVersionExA (kept unchanged when that fails).
void ComputeWindowsVersionCode();

}  // namespace camext
