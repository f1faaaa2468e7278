// IKsControl over the filter handle of the open device.
#include "capture/device_control.h"

#include <new>

#include "platform/com/server.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"

namespace capture {

namespace {

using platform::com::CUnknown;
using platform::com::IUnknown;
using platform::ksproxy::IID_IKsControl;
using platform::ksproxy::IKsControl;

// Forwards IKsControl property, method and event requests to the filter handle through
// DeviceIoControl and returns each outcome as an HRESULT. The three public requests check the
// caller's header and pick the control code, then share control(), which makes the call and
// translates the error. CreateDeviceControl is the way in: it hands the object out as its
// non-delegating IUnknown, from which a caller queries IKsControl. The handle is borrowed; nothing
// here closes it, so it has to stay open for as long as requests are made.
class DeviceControl final : public CUnknown, public IKsControl {
  public:
    explicit DeviceControl(HANDLE filter) : CUnknown("DeviceControl", nullptr), filter_(filter) {}

    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(platform::com::REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IKsControl) return platform::com::GetInterface(static_cast<IKsControl*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* data, ULONG dataLength,
                       ULONG* bytesReturned) override {
        if (!property || propertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
        return control(IOCTL_KS_PROPERTY, property, propertyLength, data, dataLength, bytesReturned);
    }
    HRESULT KsMethod(KSMETHOD* method, ULONG methodLength, void* data, ULONG dataLength,
                     ULONG* bytesReturned) override {
        if (!method || methodLength < sizeof(KSMETHOD)) return E_INVALIDARG;
        return control(IOCTL_KS_METHOD, method, methodLength, data, dataLength, bytesReturned);
    }
    HRESULT KsEvent(KSEVENT* event, ULONG eventLength, void* data, ULONG dataLength,
                    ULONG* bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        // A null event means disable: the data buffer becomes the request's input, with length 0
        // when it is null, and no output is asked for. control() gets no count pointer on this
        // path, which is why *bytesReturned is zeroed beforehand.
        if (!event) return control(IOCTL_KS_DISABLE_EVENT, data, data ? dataLength : 0, nullptr, 0, nullptr);
        if (eventLength < sizeof(KSEVENT)) return E_INVALIDARG;
        return control(IOCTL_KS_ENABLE_EVENT, event, eventLength, data, dataLength, bytesReturned);
    }

  private:
    HRESULT control(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG* bytesReturned) {
        // A size answer keeps its bytes (the size needed) with ERROR_MORE_DATA.
        DWORD returned = 0;
        const BOOL ok =
            platform::win32::DeviceIoControl(filter_, code, in, inLength, out, outLength, &returned, nullptr);
        if (bytesReturned) *bytesReturned = returned;
        if (ok) return S_OK;
        return platform::com::HRESULT_FROM_WIN32(platform::win32::GetLastError());
    }

    HANDLE filter_;
};

}  // namespace

HRESULT CreateDeviceControl(HANDLE filter, IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!filter) return E_INVALIDARG;
    auto* control = new (std::nothrow) DeviceControl(filter);
    if (!control) return E_OUTOFMEMORY;
    // This add-ref supplies the one reference that the caller owns and must release.
    control->NonDelegatingAddRef();
    *object = control->NonDelegatingUnknown();
    return S_OK;
}

}  // namespace capture
