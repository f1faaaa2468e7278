// The capture filter of a kernel-streaming video device: the filter part of the device's proxy
// (platform/ksproxy), so that one object is both the proxy and the graph filter. One output pin
// "Capture" of the capture category offering the device pin's video formats (IAMStreamConfig: the
// driver's ranges and capabilities, the format the pin connects with), with IKsPropertySet for its
// category and the filter's property sets; it streams the frames it reads from the device while the
// graph runs (through the device host when one serves the device, as the kernel-streaming user calls
// decide).
#pragma once

#include <string>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr CLSID CLSID_CaptureProxy{
    0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// `filterPath` as the device enumerator's moniker names it: the proxy with its filter part, as the
// device moniker's BindToObject gives it; HRESULT_FROM_WIN32 of the open's error.
HRESULT CreateCaptureFilter(const std::string& filterPath, IBaseFilter** filter);

// The proxy's filter part (installed by InstallMediaClasses): null when the device has no video pin.
HRESULT CreateCaptureFilterPart(IUnknown* outer, IUnknown** inner);

}  // namespace platform::dshow
