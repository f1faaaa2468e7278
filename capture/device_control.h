// The object VCAP_GET_DEVICE_INTERFACE hands out: the open device's filter as a reference-counted COM
// object answering IKsControl (properties, methods and events on the filter handle). The handle stays
// the device's: requests fail once the device is closed.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win32/windef.h"

namespace capture {

// A new object over `filter` with one reference in *object; E_POINTER / E_INVALIDARG / E_OUTOFMEMORY.
HRESULT CreateDeviceControl(HANDLE filter, platform::com::IUnknown** object);

}  // namespace capture
